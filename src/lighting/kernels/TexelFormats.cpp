/*
 * Converts between 8-bit texels and four-float colours, using a square and a square root as the
 * gamma curve. The two fetches share one address calculation and put red first whatever the
 * texture's byte order. The gamma fetch then goes through the common decoder, while the RGBM fetch
 * stays linear and scales colour by alpha.
 */
#include "lighting/kernels/TexelFormats.h"

#include "lighting/kernels/KernelConstants.h"

#include <cstring>

namespace
{
const uint8_t* Texel8Address(const Texture8Descriptor& texture, int32_t x, int32_t y)
{
    // The pitch is cut to whole texels, so a pitch of 1026 bytes steps 1024 per row. The
    // coordinates are used as given, and the caller keeps them inside the texture.
    return texture.data + (ptrdiff_t(x) + ptrdiff_t(y) * (texture.pitch / 4)) * 4;
}
} // namespace

__m128 DecodeGammaColour8(const uint8_t bytes[4])
{
    using lighting_kernels::kByteScaleB8;
    const float r = float(bytes[0]) * kByteScaleB8;
    const float g = float(bytes[1]) * kByteScaleB8;
    const float b = float(bytes[2]) * kByteScaleB8;
    // Alpha is linear and is not squared: a byte of 51 gives 0.04 in a colour lane but 0.2 in lane
    // 3.
    return _mm_setr_ps(r * r, g * g, b * b, float(bytes[3]) * kByteScaleB8);
}

uint32_t EncodeGammaColour8(__m128 colour)
{
    // max with the zero second also turns a NaN lane into 0.
    const __m128 clamped = _mm_max_ps(colour, _mm_setzero_ps());
    const __m128 roots = _mm_sqrt_ps(clamped);
    // Lanes 0 to 2 from the roots, lane 3 as it is.
    const __m128 keepMask = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 gamma = _mm_or_ps(_mm_and_ps(keepMask, roots), _mm_andnot_ps(keepMask, clamped));
    __m128 scaled = _mm_add_ps(_mm_mul_ps(gamma, _mm_set1_ps(lighting_kernels::kByteScaleS8)), _mm_set1_ps(0.5f));
    // The cap must come before the conversion. A float too large for an integer converts to the
    // most negative one, which the packs below would saturate to 0 instead of 255.
    scaled = _mm_min_ps(scaled, _mm_set1_ps(255.0f));
    const __m128i bytes = _mm_cvttps_epi32(scaled);
    const __m128i words = _mm_packs_epi32(bytes, bytes);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

__m128 FetchGammaTexel8(const Texture8Descriptor& texture, int32_t x, int32_t y)
{
    const uint8_t* texel = Texel8Address(texture, x, y);
    const uint8_t ordered[4] = {texture.byteOrderFlag == 1 ? texel[0] : texel[2], texel[1],
                                texture.byteOrderFlag == 1 ? texel[2] : texel[0], texel[3]};
    return DecodeGammaColour8(ordered);
}

__m128 FetchRgbmTexel8(const Texture8Descriptor& texture, int32_t x, int32_t y)
{
    using lighting_kernels::kByteScaleB8;
    const uint8_t* texel = Texel8Address(texture, x, y);
    const float red = float(texture.byteOrderFlag == 1 ? texel[0] : texel[2]);
    const float blue = float(texture.byteOrderFlag == 1 ? texel[2] : texel[0]);
    // Alpha is used up as the multiplier, which is why lane 3 comes back as 1. With range 5 an
    // alpha byte of 51 gives m = 1, so a colour byte of 255 reads as 1.0.
    const float m = float(texel[3]) * kByteScaleB8 * texture.range;
    return _mm_setr_ps(red * kByteScaleB8 * m, float(texel[1]) * kByteScaleB8 * m, blue * kByteScaleB8 * m, 1.0f);
}
