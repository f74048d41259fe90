#pragma once

#include <cstdint>
#include <immintrin.h>

// The texel format codes of the lighting textures. EncodeTexel and
// DecodeTexel (TexelCodecs.h) take them; codes 1, 3 and above 6 are invalid.
enum TexelFormatCode : uint32_t
{
    TexelHalf4 = 0,
    TexelLumaChroma = 2,
    TexelPackedFloat = 4,
    TexelSharedExponent = 5,
    TexelRgbm = 6,
};

// An RGBA8 texture as the 8-bit fetches read it. With byteOrderFlag 1 red is
// byte 0 and blue byte 2, otherwise the other way round.
struct Texture8Descriptor
{
    const uint8_t* data;
    int32_t pitch; // bytes per row
    int32_t byteOrderFlag;
    // The RGBM texture's multiplier range.
    float range;
};

// ((b0/255)^2, (b1/255)^2, (b2/255)^2, b3/255).
__m128 DecodeGammaColour8(const uint8_t bytes[4]);
// Lanes clamped below at 0, square roots of lanes 0 to 2, then bytes
// (rounded, capped at 255); byte i is bits 8i..8i+7 of the result.
uint32_t EncodeGammaColour8(__m128 colour);

// The texel at byte offset (x + y * (pitch / 4)) * 4.
__m128 FetchGammaTexel8(const Texture8Descriptor& texture, int32_t x, int32_t y);
__m128 FetchRgbmTexel8(const Texture8Descriptor& texture, int32_t x, int32_t y);
