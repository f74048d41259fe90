#pragma once

#include <cstdint>

// Scales shared by every kernel of the lighting runtime that reads or writes
// byte and 16-bit encoded texels.
namespace lighting_kernels
{
// One step of an 8-bit channel (byte -> [0, 1]).
constexpr float kByteScaleB8 = 1.0f / 255.0f;
// Bytes per unit: the inverse of B8.
constexpr float kByteScaleS8 = 255.0f;
// One step of a 16-bit position or intensity value.
constexpr float kPositionScaleN16 = 1.0f / 65535.0f;
// The product of two 8-bit scales (channel byte times multiplier byte).
constexpr float kByteProductScale = 1.0f / (255.0f * 255.0f);
// The largest finite binary16 value.
constexpr float kHalfFloatMax = 65504.0f;
} // namespace lighting_kernels
