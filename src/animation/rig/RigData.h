#pragma once

#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/HumanoidTables.h"
#include "animation/pose/PoseConstants.h"
#include "animation/pose/RigDescription.h"
#include "animation/pose/Skeleton.h"
#include "animation/pose/TRSTransform.h"

#include <cstdint>

// The rig's blob is the pose kernels' rig description; these are the names
// the rig code uses for its records.
using RigData = RigDescription;
using SkeletonData = Skeleton;
using NodeTransform = TRSTransform;
using JointLimitFrame = SkeletonAxes;
using HumanoidData = HumanoidDescription;

// A hand's 15 human-skeleton node indices (finger x 3 + phalanx), -1 unmapped.
struct HandData
{
    int32_t slots[kHumanoidHandBoneCount];
};
static_assert(sizeof(HandData) == 60);

static_assert(sizeof(RigData) == 112 && alignof(RigData) == 16);
static_assert(sizeof(SkeletonData) == 20 && sizeof(SkeletonNode) == 8 && sizeof(SkeletonPose) == 8);
static_assert(sizeof(NodeTransform) == 48);
static_assert(sizeof(JointLimitFrame) == 96 && alignof(JointLimitFrame) == 16);
static_assert(sizeof(HumanoidData) == 416 && alignof(HumanoidData) == 16);

// The slot and degree-of-freedom spaces of the humanoid part.
constexpr int32_t kRigBodySlotCount = kHumanoidBoneCount;
constexpr int32_t kRigHandSlotCount = kHumanoidHandBoneCount;
constexpr int32_t kRigSlotCount = kRigBodySlotCount + 2 * kRigHandSlotCount;
constexpr int32_t kRigFirstHandSlot = kRigBodySlotCount;
constexpr int32_t kRigSecondHandSlot = kRigBodySlotCount + kRigHandSlotCount;
constexpr int32_t kRigBodyDofCount = kHumanoidBodyValueCount;
constexpr int32_t kRigHandDofCount = kHumanoidHandValueCount;
constexpr int32_t kRigDofCount = kRigBodyDofCount + 2 * kRigHandDofCount;
constexpr int32_t kRigFirstHandDof = kRigBodyDofCount;
constexpr int32_t kRigSecondHandDof = kRigBodyDofCount + kRigHandDofCount;
static_assert(kRigSlotCount == 54 && kRigDofCount == 92);

// The seven tuning values follow the humanoid scale in the description's tuning words.
constexpr int32_t kRigTuningCount = 7;
constexpr int32_t kRigTuningFirstWord = 1;
static_assert(kRigTuningFirstWord + kRigTuningCount <= kHumanoidTuningCount);

// The humanoid scale a new humanoid part gets, also a new frame's length.
constexpr float kRigDefaultScale = kDefaultAxesLength;

// count words at the alignment, each value; null for count 0.
inline int32_t* AllocateFilledInts(BlobAllocator& allocator, uint32_t count, int32_t value, uint32_t alignment)
{
    return reinterpret_cast<int32_t*>(CreateFilledWordArray(allocator, count, uint32_t(value), alignment));
}

// Empty: links and counts 0, root node -1, the identity root transform.
void InitEmptyRigData(RigData& data);
// A new empty root at the alignment (at least 16); null when the allocator gives none.
RigData* CreateEmptyRigData(BlobAllocator& allocator, uint32_t alignment);
