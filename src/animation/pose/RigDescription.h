#pragma once

#include "animation/pose/PoseConstants.h"
#include "animation/pose/Skeleton.h"
#include "animation/pose/TRSTransform.h"
#include "object/serialize/RelativePointer.h"

#include <cstdint>

struct HumanoidDescription;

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
};
static_assert(sizeof(HumanoidDescription) == 416 && alignof(HumanoidDescription) == 16);

// A new description from the allocator (alignment 16).
HumanoidDescription* CreateHumanoidDescription(BlobAllocator& allocator);
// A hand block of 15 node indices, each -1 (alignment 4).
int32_t* CreateHandBlock(BlobAllocator& allocator);
