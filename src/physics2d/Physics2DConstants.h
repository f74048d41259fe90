#pragma once

#include "math/Vector3.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

// Fixed bounds and defaults shared by the 2D classes.
constexpr float kMaximumValue2D = 1000000.0f;
constexpr float kMinimumValue2D = -1000000.0f;
constexpr float kMinimumMass2D = 0.0001f;
constexpr float kMinimumExtent2D = kMinimumMass2D;
constexpr float kMinimumAngle2D = -1000000.0f;
constexpr float kMaximumAngle2D = 1000000.0f;
constexpr float kChangeTolerance2D = 0.00001f;
// The smallest length or area treated as non-zero: Box2D's b2_epsilon.
constexpr float kEpsilon2D = FLT_EPSILON;
constexpr float kNoBreakLimit2D = FLT_MAX;

constexpr float kDefaultUnit2D = 1.0f;
constexpr float kDefaultHalfUnit2D = 0.5f;
constexpr float kOffsetTolerance2D = 0.0001f;
constexpr float kRebuildTolerance2D = 0.0001f;
constexpr float kDefaultFriction2D = 0.4f;
// The top of the material values, and the length of an unbounded cast.
constexpr float kLargeValue2D = 100000.0f;
// The depth range of a query given as unbounded (minus and plus the no-break
// limit), and the factor that turns the fractions of an unbounded cast (cast
// over kLargeValue2D) into distances.
constexpr float kMinimumDepth2D = -FLT_MAX;
constexpr float kMaximumDepth2D = FLT_MAX;
constexpr float kUnboundedFractionScale2D = kLargeValue2D;
// A circle query smaller than this is a point query.
constexpr float kPointQueryRadius2D = 0.0001f;
// A 3D ray whose depth changes by no more than this runs along the world's plane.
constexpr float kRayParallelTolerance2D = 0.00001f;
// Two manifold points whose separations differ by no more than this are one
// hit at their midpoint.
constexpr float kHitPointTolerance2D = 0.001f;
// Particles collide with the colliders at any depth, and leave a hit this far
// out along the normal.
constexpr float kParticleDepthBound2D = FLT_MAX;
constexpr float kParticlePushOut2D = 0.01f;
constexpr Vector3 kBody2DFallbackScale = Vector3(1.0f, 1.0f, 1.0f);

constexpr float kDefaultGravity2D = -9.81f;
// Extrapolation does not turn a body spinning faster than this (radians per second).
constexpr float kExtrapolationSpinLimit2D = 100.0f;

constexpr int32_t kLayerCount2D = 32;
constexpr int32_t kBodyDepthListCount2D = 64;

// A finite value clamped to [low, high]; anything not finite becomes low, so
// no stored NaN reaches the solver.
inline float Clamp2D(float value, float low, float high)
{
    if (!std::isfinite(value))
        return low;
    return value < low ? low : value > high ? high : value;
}

// ---- joints ---------------------------------------------------------------------------------------
// The shortest distance a distance or spring joint keeps.
constexpr float kMinimumDistance2D = 0.005f;
// The motor and target joints' default force (and the motors' default torque).
constexpr float kDefaultMaxForce2D = 10000.0f;
constexpr float kDefaultUpperAngle2D = 359.0f;
constexpr float kDefaultSuspensionDamping2D = 0.7f;
constexpr float kDefaultSuspensionFrequency2D = 2.0f;
constexpr float kDefaultSuspensionAngle2D = 90.0f;
// Prismatic axes of the oldest data were measured from the y axis.
constexpr float kPrismaticAngleOffset2D = 90.0f;
constexpr float kDefaultCorrectionFactor2D = 0.3f;
constexpr float kDefaultTargetFrequency2D = 5.0f;
