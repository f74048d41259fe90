#pragma once

// Every tolerance of the math library. One name is one value: each routine that
// names a tolerance uses the constant below, never a literal of its own.

constexpr float kPi = 3.14159265358979323846f;

// Vector length at or below which a vector counts as zero.
constexpr float kNormalizeEpsilon = 1.0e-5f;
// Small squared length, tolerance of unit length, and the near-parallel test of
// the ray and plane routines.
constexpr float kSmallEpsilon = 1.0e-6f;
// From-to rotation: above this cosine the vectors count as equal, below the
// opposite one as antiparallel.
constexpr float kParallelCosine = 0.999999f;
constexpr float kOppositeCosine = -0.999999f;
// Quaternion slerp falls back to a normalised lerp at or above this cosine.
constexpr float kSlerpCosine = 0.9995f;
// Vector slerp and rotate-towards.
constexpr float kVectorParallelCosine = 0.999999f;
constexpr float kVectorOppositeCosine = -0.999999f;
// Euler extraction: a half-sine of the middle angle at or above this is gimbal lock.
constexpr float kGimbalHalfSine = 0.499999f;
// Affine inverse: a squared 3x3 determinant below this is singular.
constexpr float kAffineDeterminantEpsilon = 1.0e-25f;
// Minimum length of look and from-to rotation inputs; identity tolerance of bounds.
constexpr float kVectorEpsilon = 1.0e-5f;
// Perpendicular-vector branch on the z component (between 1/sqrt(3) and 1).
constexpr float kPerpendicularZ = 0.70710678f;

// Bounds and intersection routines.
// Starting span of the ray-box slab test (tNear = -kRayInfinity, tFar = +kRayInfinity).
constexpr float kRayInfinity = 3.402823466e+38f;
// Starting far parameter of the segment-to-box clip.
constexpr float kRayClipMax = 1.0e30f;
// Direction components within this of zero are parallel to a box face when clipping.
constexpr float kClipEpsilon = 1.0e-7f;
// A projected point whose |w| is not above this has no finite position.
constexpr float kFrustumWEpsilon = 1.0e-7f;
// A 2D segment shorter than this is not normalised.
constexpr float kSegmentEpsilon = 1.0e-6f;
// Largest absolute cosine between two matrix axes still taken as perpendicular.
constexpr float kSkewCosine = 1.0e-4f;
// Start of the search for the negative plane distance closest to zero; anything below is ignored.
constexpr float kPlaneDistanceFloor = -1.0e30f;

// Root solvers.
// A quadratic coefficient of at most this size counts as zero.
constexpr float kQuadraticEpsilon = 1.0e-6f;
