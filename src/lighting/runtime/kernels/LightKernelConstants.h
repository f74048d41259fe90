#pragma once

#include <cstdint>

// The fixed constants that the light kernels and the direct-lighting solve
// share with whatever writes the lighting data (the data tools and the tests'
// layout writer): one definition each.

// A normal or normal-bound code c decodes to c * scale + offset per lane; the
// fourth lane always decodes to 0 so that a transform's translation never
// reaches a direction.
alignas(16) inline constexpr float kNormalCodeScale[4] = {2.0f / 255.0f, 2.0f / 255.0f, 2.0f / 255.0f, 0.0f};
alignas(16) inline constexpr float kNormalCodeOffset[4] = {-1.0f, -1.0f, -1.0f, 0.0f};
// Sample point k of a record lies at min + code * (max - min) * q per axis:
// the largest code lands on the maximum.
constexpr float kSamplePositionFactor = 1.0f / 255.0f;
// The fourth lane of every box corner the solve culls against (the light
// bounds keep theirs at zero, so the lanes always compare equal).
constexpr float kCullBoxFourthLane = 0.0f;
// Four records evaluated as one merged block weigh four times a single
// record: the merged sum weights each lane by a quarter.
constexpr float kDirectionalBlockWeight = 4.0f;

// Falloff sampler: t = s1 * rcp(x^2 + s0) clamped to [0, t_max], so the light's
// own sample (entry 15, repeated in 16) is used at x = 0 and entry 0 far away.
constexpr float kFalloffS0 = 1.0f / 16.0f;
constexpr float kFalloffS1 = 1.0f;
constexpr float kFalloffTMax = 16.0f;
// Cone coordinates are clamped to [0, u_max]: entries 0 to 32 of a cone table.
constexpr float kConeUMax = 32.0f;
// Directional byte mode: a shading byte times the scale.
constexpr float kDirectionalByteScale = 1.0f / 255.0f;
// The merged kernels' weights of their four lanes (an average).
alignas(16) inline constexpr float kMergedLaneWeights[4] = {0.25f, 0.25f, 0.25f, 0.25f};

// Rectangle lights: corners at centre +- s * width * right +- s * height * up
// (width and height are full extents), and the edge sum divided by K.
constexpr float kRectangleExtentScale = 0.5f;
constexpr double kRectangleEdgeSumDivisor = 3.14159265358979323846;

// Elapsed solve times are whole microseconds, rounded to nearest; a time
// beyond the signed 32-bit range reads -1.
constexpr double kSolveTimeUnitsPerSecond = 1e6;
constexpr double kSolveTimeRoundingOffset = 0.5;
constexpr double kSolveTimeBound = 2147483647.0;
