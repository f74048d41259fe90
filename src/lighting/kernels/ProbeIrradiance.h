#pragma once

#include <cstdint>
#include <immintrin.h>

// First-order spherical-harmonic lighting (constant, x, y, z per channel):
// its evaluation in a direction, the packed 8-bit form's decoding, and the
// light-volume sample.
namespace probe_irradiance
{
// Constants at or below this give no light; squared lengths at or below it
// give the zero vector.
constexpr float kEpsilon = 1.0e-6f;
// Packed linear bytes: (byte - offset) x scale x L0, the inverse of the
// probe kernels' (L / (2 L0) + 0.5) x 255.
constexpr float kDecodeOffset = 127.5f;
constexpr float kDecodeScale = 2.0f / 255.0f;
constexpr float kPackedPositionScale = 1.0f / 255.0f;
constexpr float kPackedNormalScale = 2.0f / 255.0f;
} // namespace probe_irradiance

// max(dot((L0, L1x, L1y, L1z), (1, d)), 0).
float EvaluateIrradianceLinear(__m128 coefficients, __m128 direction);
// The non-linear reconstruction, never negative; direction of unit length.
float EvaluateIrradianceNonLinear(__m128 coefficients, __m128 direction);
// The non-linear form per channel, clamped at 0, fourth lane 1.
__m128 EvaluateIrradianceRGB(__m128 red, __m128 green, __m128 blue, __m128 direction);

// One channel's four packed bytes: L0 = (b0 / 255)^2 x decodeRange, then the
// linear terms relative to it.
__m128 DecodePackedCoefficients(const uint8_t bytes[4], float decodeRange);

struct LightVolume
{
    int32_t sizeX, sizeY, sizeZ;
    // World space to the unit grid cube, four columns of four floats.
    float transform[16];
    // sizeX x sizeY x sizeZ cells, x fastest; a cell is red, green, blue
    // coefficient vectors of four floats.
    const float* cells;
};

// Irradiance at a packed point (8 bytes: position bytes 0 to 2 inside the
// box, normal bytes 4 to 6). box: minimum as four floats, then maximum.
__m128 SampleLightVolume(const LightVolume& volume, const uint8_t packedPoint[8], const float box[8]);
