#pragma once

#include "animation/pose/RigDescription.h"
#include "animation/pose/TRSTransform.h"

#include <cstdint>

// The limb of each goal (0, 1 feet; 2, 3 hands): end, top, middle and end bone.
inline constexpr int32_t kLimbChainTable[4][4] = {
    {5, 1, 3, 5}, {6, 2, 4, 6}, {17, 13, 15, 17}, {18, 14, 16, 18}};

// A bone's global rotation as its goal rotation (q times the post-rotation of
// its axes) and back. A bone without axes has the identity post-rotation.
Float4 ToGoalRotation(const HumanoidDescription& description, int32_t bone, const Float4& rotation);
Float4 FromGoalRotation(const HumanoidDescription& description, int32_t bone, const Float4& goalRotation);
// The fixed turn the animator puts on goal k's rotations (k 0..3).
Float4 GetGoalFrameCorrection(int32_t goal);
