#pragma once

#include "animation/pose/PoseConstants.h"
#include "animation/pose/Skeleton.h"
#include "animation/pose/TRSTransform.h"
#include "object/serialize/RelativePointer.h"

#include <cstdint>

struct HumanoidDescription;
struct BodyPose;
struct ExtremityPose;
class BlobAllocator;

// The per-character rig description the animator keeps.
struct alignas(16) RigDescription
{
    RelativePointer<Skeleton> skeleton;
    RelativePointer<SkeletonPose> defaultPose;
    RelativePointer<SkeletonPose> secondPose;
    // Path hashes of the transforms an optimised hierarchy exposes.
    RelativeArray<uint32_t> transformIds;
    RelativePointer<HumanoidDescription> humanoid;
    // For each humanoid node, the rig node of the same id (-1 for none).
    RelativeArray<int32_t> humanoidToRig;
    // The inverse (-1 for rig nodes that are no humanoid nodes).
    RelativeArray<int32_t> rigToHumanoid;
    int32_t rootNode = -1;
    TRSTransform rootTransform{};
    RelativePointer<Skeleton> rootSkeleton;
    RelativePointer<SkeletonPose> rootDefaultPose;
    // For each node of the root skeleton, the rig node of the same id.
    RelativeArray<int32_t> rootToRig;
};
static_assert(sizeof(RigDescription) == 112 && alignof(RigDescription) == 16);

// A transform and two node indices that the kernels carry without reading them.
struct alignas(16) HumanoidTransformRecord
{
    TRSTransform transform{};
    int32_t first = -1;
    int32_t second = -1;
};
static_assert(sizeof(HumanoidTransformRecord) == 64);

struct alignas(16) HumanoidBoneRecord
{
    TRSTransform transform{};
    int32_t kind = 1;
    int32_t modes[3] = {0, 0, 0};
    float values[4] = {0, 0, 0, 0};
};
static_assert(sizeof(HumanoidBoneRecord) == 80);

// A rig that maps its skeleton onto the fixed humanoid bone set.
struct alignas(16) HumanoidDescription
{
    TRSTransform rootTransform{};
    RelativePointer<Skeleton> skeleton;
    RelativePointer<SkeletonPose> defaultPose;
    // 15 node indices each, one per hand bone.
    RelativePointer<int32_t> firstHand;
    RelativePointer<int32_t> secondHand;
    RelativeArray<HumanoidTransformRecord> transformRecords;
    RelativeArray<HumanoidBoneRecord> boneRecords;
    int32_t boneNodes[kHumanoidBoneCount];
    float massWeights[kHumanoidBoneCount];
    int32_t boneRecordIndices[kHumanoidBoneCount];
    // Scale, upper-arm, forearm, upper-leg and lower-leg twist shares, arm and
    // leg stretch, foot side offset.
    float tuning[kHumanoidTuningCount];
    uint8_t firstHandMapped = 0;
    uint8_t secondHandMapped = 0;
    uint8_t usesTranslation = 0;

    // -1 in the bone and record tables, the normalised mass table, the tuning defaults.
    HumanoidDescription();

    // A new description (alignment 16) linked to the skeleton and default pose
    // (either may be null), with the given numbers of transform and bone
    // records (null arrays for 0). Null when the allocator refuses.
    static HumanoidDescription* Create(const Skeleton* skeleton, const SkeletonPose* defaultPose,
                                       uint32_t transformRecordCount, uint32_t boneRecordCount,
                                       BlobAllocator& allocator);
    static SkeletonAxes GetBoneAxes(const HumanoidDescription& description, int32_t bone);
    static float GetFootAxesLength(const HumanoidDescription& description, bool first);

    // The humanoid kernels. Their bodies are in animation/humanoid, which every
    // caller links; nothing on this folder's level calls them. Bones are humanoid
    // bone numbers; poses belong to the description's skeleton.
    static void RedistributeWeights(HumanoidDescription& description);
    static void SetUpBoneRecords(HumanoidDescription& description, const SkeletonPose& globalDefaultPose);
    static void SetUpHandAxes(const int32_t* handBlock, const SkeletonPose& globalDefaultPose, Skeleton& skeleton,
                              bool keepSides);

    static Float4 GetSegmentPoint(const HumanoidDescription& description, const SkeletonPose& global, int32_t bone);
    static Float4 ComputeCentreOfMass(const HumanoidDescription& description, const SkeletonPose& global);
    static Float4 ComputeBodyRotation(const HumanoidDescription& description, const SkeletonPose& global);
    static Float4 ComputeHintPosition(const HumanoidDescription& description, const SkeletonPose& global,
                                      int32_t goal);

    static void ReadBoneValues(const HumanoidDescription& description, const SkeletonPose& local, BodyPose& pose,
                               int32_t bone);
    static void ReadFingerValues(const int32_t* handBlock, const Skeleton& skeleton, const SkeletonPose& local,
                                 ExtremityPose& extremity, int32_t offset);
    static void ReadAllValues(const HumanoidDescription& description, const SkeletonPose& local, BodyPose& pose);
    static void WriteBoneRotation(const HumanoidDescription& description, const BodyPose& pose, SkeletonPose& local,
                                  int32_t bone);
    static void WriteFingerRotations(const int32_t* handBlock, const Skeleton& skeleton,
                                     const ExtremityPose& extremity, SkeletonPose& local);
    static void WriteAllRotations(const HumanoidDescription& description, const BodyPose& pose, SkeletonPose& local);

    static void SnapBoneToValues(const HumanoidDescription& description, const SkeletonPose& source, BodyPose& pose,
                                 SkeletonPose& global, SkeletonPose& local, int32_t bone, int32_t stopBone);
    static void ShareTwist(const HumanoidDescription& description, SkeletonPose& local, SkeletonPose& global,
                           int32_t bone, int32_t childBone, float share);
    static void ReaimBone(const HumanoidDescription& description, const SkeletonPose& source, SkeletonPose& global,
                          SkeletonPose& local, int32_t endBone, int32_t bone);
    // Both return the number of iterations that changed the pose.
    static int32_t MoveSwingToParent(const HumanoidDescription& description, SkeletonPose& local,
                                     SkeletonPose& global, int32_t parentBone, int32_t bone, float threshold,
                                     int32_t iterations);
    static int32_t MoveTwistToParent(const HumanoidDescription& description, SkeletonPose& local,
                                     SkeletonPose& global, int32_t parentBone, int32_t bone, float threshold,
                                     int32_t iterations);
    static void SetEndBoneFromGoal(const HumanoidDescription& description, const Float4& rotation, int32_t goal,
                                   SkeletonPose& local, SkeletonPose& global, SkeletonPose& work);
    static void ReadTranslationVectors(const HumanoidDescription& description, const SkeletonPose& global,
                                       const Float3* referenceVectors, BodyPose& pose, SkeletonPose& local,
                                       SkeletonPose& work);
    static void WriteTranslationVectors(const HumanoidDescription& description, const BodyPose& pose,
                                        SkeletonPose& local, SkeletonPose& work);
    static void RedistributeValues(const HumanoidDescription& description, BodyPose& pose);
};
static_assert(sizeof(HumanoidDescription) == 416 && alignof(HumanoidDescription) == 16);

// A new description from the allocator (alignment 16).
HumanoidDescription* CreateHumanoidDescription(BlobAllocator& allocator);
// A hand block of 15 node indices, each -1 (alignment 4).
int32_t* CreateHandBlock(BlobAllocator& allocator);
