#pragma once

#include <cstdint>

// The fixed numbers of the particle vertex kernels, the same in every instance.

// Half-extent per unit of particle size; also the factor of the size limits.
constexpr float kQuadSizeFactor = 0.5f;
// A particle whose normalised age reaches this has ended and collapses.
constexpr float kQuadAgeLimit = 1.0f;
// Reciprocal square root: the estimate is clamped to this before its Newton
// step, so that a zero vector normalises to zero instead of a NaN.
constexpr float kRsqrtEstimateClamp = 1.0e18f;
constexpr float kRsqrtNewtonHalf = 0.5f;
constexpr float kRsqrtNewtonThreeHalves = 1.5f;
// Squared lengths at or below these take the fallbacks of their step.
constexpr float kStretchedVelocityEpsilon = 1.0e-12f;
constexpr float kFacingEpsilon = 1.0e-12f;
// The reciprocal estimate of a stretched particle's speed is scaled by this.
constexpr float kStretchedReciprocalFactor = 1.0f;
// Sine of a quarter turn: an odd polynomial in the fraction of a turn,
// sin(2 pi x) on [-1/4, 1/4] to about 4e-8.
constexpr float kQuarterTurnSine1 = 6.28318501f;
constexpr float kQuarterTurnSine3 = -41.3416595f;
constexpr float kQuarterTurnSine5 = 81.601265f;
constexpr float kQuarterTurnSine7 = -76.5550232f;
constexpr float kQuarterTurnSine9 = 39.5722046f;
constexpr float kInverseTwoPi = 0.159154943f;
// Facing quads: the forward of a particle at the camera position, and the right
// of one whose forward is parallel to the camera's up.
constexpr float kFacingDefaultForward[3] = {0.0f, 0.0f, 1.0f};
constexpr float kFacingDefaultRight[3] = {1.0f, 0.0f, 0.0f};
// Added to the particle seed for the random flips (u, v) and the four random
// values; r4 also adds its age step.
constexpr uint32_t kQuadFlipUSeedOffset = 0x2F6E2B1Bu;
constexpr uint32_t kQuadFlipVSeedOffset = 0x9A3C5D47u;
constexpr uint32_t kQuadRandomSeedOffset1 = 0x61C88647u;
constexpr uint32_t kQuadRandomSeedOffset2 = 0x3C6EF372u;
constexpr uint32_t kQuadRandomSeedOffset3 = 0xDAA66D2Bu;
// r4 takes a new value this many times over a particle's life.
constexpr float kQuadRandomAgeSteps = 20.0f;
// Size stream: the half-extents times this are the full extents.
constexpr float kQuadSizeStreamFactor = 2.0f;
// AgeAndLifetime stream: the normalised age times this.
constexpr float kQuadAgeStreamFactor = 1.0f;
// Fourth word of the tangent stream.
constexpr float kQuadTangentW = 1.0f;
// Horizontal and vertical quads: added to the particle's angle so that an
// unrotated quad is a square lined up with the axes. With the caller's first
// axis pointing to the view's left the corners come top-left, top-right,
// bottom-right, bottom-left, the order and winding of billboards.
constexpr float kFixedAxisAngleOffset = 0.785398163f;
// V of the top edge of the texture sheet; row 0 is the row just below it.
constexpr double kSheetTopV = 1.0;
// Mesh particles: the w of a mesh position, the age scale of the AgeAndLifetime
// stream and how often lane 3 of the RandomValues stream changes over a life.
constexpr float kMeshHomogeneousW = 1.0f;
constexpr double kMeshAgeStreamScale = 1.0;
constexpr double kMeshRandomRefresh = 20.0;
