#pragma once

#include <cstdint>
#include <immintrin.h>

// Doubling a half-resolution grid of four-float texels into packed 32-bit
// colours: each input texel owns the 2 x 2 output block at (2x, 2y).
namespace texel_upsample
{
// Centre, side and diagonal weights of one output texel; they add up to one.
constexpr float kCentreWeight = 9.0f / 16.0f;
constexpr float kSideWeight = 3.0f / 16.0f;
constexpr float kDiagonalWeight = 1.0f / 16.0f;
// A component of 1 packs as this byte.
constexpr float kPackByteScale = 255.0f;

// Neighbour flag bits: set when that neighbour's value is valid.
constexpr uint8_t kLeft = 1u << 0;
constexpr uint8_t kRight = 1u << 1;
constexpr uint8_t kAbove = 1u << 2;
constexpr uint8_t kBelow = 1u << 3;
constexpr uint8_t kAboveLeft = 1u << 4;
constexpr uint8_t kBelowLeft = 1u << 5;
constexpr uint8_t kAboveRight = 1u << 6;
constexpr uint8_t kBelowRight = 1u << 7;
} // namespace texel_upsample

// Components clamped to [0, 1], scaled by the byte scale and truncated.
// ARGB: lane 3 in the top byte, then lanes 0, 1, 2. ABGR: lane 3, 2, 1, 0.
uint32_t PackColourARGB(__m128 v);
uint32_t PackColourABGR(__m128 v);

// input: rows of width texels (4 floats each), one readable row before the
// first and after the last; flags and skip: one byte per input texel;
// pitch: output row length in 32-bit units. Both return the pitch.
int32_t UpsampleTexelsARGB(uint32_t* output, int32_t pitch, const float* input, int32_t width, int32_t rows,
                           const uint8_t* flags, const uint8_t* skip);
int32_t UpsampleTexelsABGR(uint32_t* output, int32_t pitch, const float* input, int32_t width, int32_t rows,
                           const uint8_t* flags, const uint8_t* skip);
// Format 0 runs the ARGB kernel, 1 the ABGR one; any other format writes
// nothing and returns format - 1.
int32_t UpsampleTexels(uint32_t* output, int32_t pitch, const float* input, int32_t width, int32_t rows,
                       const uint8_t* flags, const uint8_t* skip, int32_t format);
