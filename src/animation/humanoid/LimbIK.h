#pragma once

#include "animation/pose/Skeleton.h"
#include "animation/pose/TRSTransform.h"

#include <cstdint>
#include <emmintrin.h>

// The kernels that reach a limb goal on one limb of three nodes (top, middle,
// end) in a local pose and the global pose that matches it. Each updates the
// local pose and the global transforms it says.

// The angle opposite side c in the triangle of sides a, b, c, in each lane:
// arccos of the cosine clamped to [kLimbCosineLowerBound, 1]. A zero side a or
// b reads as a closed joint (angle 0); no input gives a non-number.
__m128 LawOfCosinesAngle(__m128 a, __m128 b, __m128 c);
float LawOfCosinesAngle(float a, float b, float c);

// The rotation from direction e to direction f, not normalised:
// (e x f, |e| |f| + e . f). Exactly opposite directions give a half turn about
// an axis perpendicular to e.
Float4 ShortestArcUnnormalised(const Float4& e, const Float4& f);

// Lengthens the limb (middle and end local translations times 1 + h s^2) when
// the goal lies beyond (1 - h) of its reach; h in the first lane decides.
void StretchLimb(const Skeleton& skeleton, int32_t top, int32_t middle, int32_t end, const Float4& goal,
                 __m128 stretch, SkeletonPose& local, const SkeletonPose& global);
// Swings the limb's bending plane about its top-end axis toward the hint by w;
// the share e of the limb's length is how far the middle must stand off the
// axis before the swing acts. Updates top's global and local transforms.
void ApplyLimbHint(const Skeleton& skeleton, int32_t top, int32_t middle, int32_t end, const Float4& hint,
                   float weight, SkeletonPose& local, SkeletonPose& global, float activationShare);
// Bends the middle joint to the goal's distance and aims the top joint at the
// goal, both by w. The global pose keeps top's unblended aim: callers recompute
// the chain from the local pose.
void SolveTwoBoneLimb(const Skeleton& skeleton, int32_t top, int32_t middle, int32_t end, const Float4& goal,
                      float weight, SkeletonPose& local, SkeletonPose& global);
