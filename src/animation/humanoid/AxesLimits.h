#pragma once

#include "animation/pose/Skeleton.h"
#include "animation/pose/TRSTransform.h"

#include <cstdint>

// A node's local rotation as three joint values in its axes frame: x the
// twist about the frame's x axis (kinds 1 and 2) or the x angle (kind 3), each
// value scaled by the limit on its side so that the limits lie at -1 and 1.
// The fourth float of every result is 0.
using LimitValues = Float4;

// Per component: negative values over |lower|, others over upper; a limit of
// the wrong sign leaves the value, a limit of 0 gives 0.
Float4 NormalizeToLimits(const Float4& value, const SkeletonAxes& axes);
// The inverse: the same cases with products.
Float4 DenormalizeFromLimits(const Float4& value, const SkeletonAxes& axes);
// tan(a / 2) per lane, a reduced by whole turns first and the half angle kept
// short of a right angle.
Float4 TanHalfAngle(const Float4& angles);
// (2 atan x, 2 atan y, 2 atan z, 0).
Float4 TwiceArcTangent(const Float4& v);
Float4 ToAxesFrame(const Float4& q, const SkeletonAxes& axes);
Float4 FromAxesFrame(const Float4& q, const SkeletonAxes& axes);
// The rotation taking the unit axes onto the orthonormal columns X, Y, Z (sign free).
Float4 QuaternionFromBasis(const Float4& x, const Float4& y, const Float4& z);

LimitValues RotationToLimitValues(const Float4& rotation, const SkeletonAxes& axes);
Float4 LimitValuesToRotation(const LimitValues& values, const SkeletonAxes& axes);

// The node's rotation in the pose as limit values, or its tangent form
// (x / w, y / w, z / w, 1) when the node has no axes.
void GetNodeLimitValues(Float4& out, const Skeleton& skeleton, const SkeletonPose& pose, int32_t node);
void SetNodeRotationFromLimitValues(const Skeleton& skeleton, SkeletonPose& pose, const Float4& values,
                                    int32_t node);
// Turns d so that its bone axis points as g's does, keeping d's twist about it.
void AlignNodeAxis(const Skeleton& skeleton, const Float4& target, Float4& rotation, int32_t node);
void AlignNodeAxisInPoses(const Skeleton& skeleton, const SkeletonPose& target, SkeletonPose& pose,
                          int32_t node);

// The node's axes record, or null.
const SkeletonAxes* GetNodeAxes(const Skeleton& skeleton, int32_t node);
