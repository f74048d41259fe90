#pragma once

#include "animation/pose/HumanoidTables.h"
#include "animation/pose/RigDescription.h"
#include "object/serialize/BlobAllocator.h"

#include <cstdint>

// Source line of the log entry for bone records beyond the description's array.
constexpr int kBoneRecordsExhaustedLine = 1;

// A hand's 15 node indices (finger f, phalanx k at 3f + k).
struct HandNodeBlock
{
    // Every entry -1 (alignment 4); null when the allocator refuses.
    static int32_t* Create(BlobAllocator& allocator);
    static void Reset(int32_t* block);
};

// Fills the node's axes record from the slot settings: a joint frame along the
// direction to the reference node (scaled by factor) or the settings' axis hint,
// limits in radians, signs and offset mirrored unless keepSides, and pre- and
// post-rotations that make the default pose read as the offset. A node without
// an axes index is left alone.
void SetUpNodeAxes(Skeleton& skeleton, const SkeletonPose& globalDefaultPose,
                   const AxesSlotSettings& settings, int32_t node, int32_t referenceNode, bool keepSides,
                   float factor);
// The root transform (body position and orientation of the default pose), the
// humanoid scale (the body position's height), the local default pose and the
// axes of every mapped body bone.
void SetUpHumanoidAxes(HumanoidDescription& humanoid, const SkeletonPose& globalDefaultPose);
// The four limbs' twist shares, forearms and lower legs before the bones above
// them: local pose a, global work pose b.
void DistributeLimbTwist(const HumanoidDescription& humanoid, SkeletonPose& a, SkeletonPose& b);
