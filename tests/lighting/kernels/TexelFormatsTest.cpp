/*
 * Pins the texel encoders and decoders to exact bit patterns and known float values, one colour or
 * texel at a time. The packed-format tests go through two small helpers, which keep the low 32
 * bits of an encoded texel or assert that a decode succeeded. Tests that need lane 3 or the whole
 * 64-bit result call the codecs directly.
 */
#include "KernelReports.h"

#include "lighting/kernels/TexelCodecs.h"
#include "lighting/kernels/TexelFormats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
struct TexelFormats : KernelReports
{
};

// Lane 3 is fixed at 0 and the result is cut to its low 32 bits, so use this only for codes whose
// texel fits in 32 bits.
uint32_t EncodeWord(float r, float g, float b, uint32_t code, int32_t order = 1)
{
    return uint32_t(EncodeTexel(_mm_setr_ps(r, g, b, 0.0f), code, order));
}

// ASSERT_TRUE needs a function returning void, which is why the floats come back through out; it
// must have room for four.
void DecodeWord(uint32_t code, int32_t order, uint32_t word, float* out)
{
    ASSERT_TRUE(DecodeTexel(code, order, word, 0, out));
}

TEST_F(TexelFormats, PackedFloatFieldsSurviveDecodeThenEncode)
{
    float out[4];
    // 0x3C0 is 15 << 6, exponent 15 with a zero mantissa, which is 1.0 at a bias of 15; blue has
    // one mantissa bit fewer, so its 1.0 is 15 << 5, or 0x1E0.
    DecodeWord(TexelPackedFloat, 1, 0x3C0u | (0x3C0u << 11) | (0x1E0u << 22), out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(EncodeWord(-5.0f, -5.0f, -5.0f, TexelPackedFloat), 0u);
    EXPECT_EQ(EncodeWord(1e9f, 0, 0, TexelPackedFloat), 2047u);
    DecodeWord(TexelPackedFloat, 1, 2047u | (1u << 11), out);
    // Exponent 31 is an ordinary exponent here, not infinity or NaN: 2^16 * (1 + 63/64) = 130048.
    // Field value 1 has exponent 0 and is denormal: 2^-14 / 64 = 2^-20.
    EXPECT_EQ(out[0], 130048.0f);
    EXPECT_EQ(out[1], 0x1p-20f);

    // Every 11-bit value in the red and green fields and every 10-bit value in blue.
    for (uint32_t field = 0; field < 2048; ++field)
    {
        const uint32_t word = field | ((field & 0x7FFu) << 11) | ((field & 0x3FFu) << 22);
        DecodeWord(TexelPackedFloat, 1, word, out);
        ASSERT_EQ(EncodeWord(out[0], out[1], out[2], TexelPackedFloat), word) << field;
    }
}

TEST_F(TexelFormats, SharedExponentAndItsHalvingStep)
{
    const uint32_t one = EncodeWord(1.0f, 0.0f, 0.0f, TexelSharedExponent);
    EXPECT_EQ(one & 0x1FFu, 256u);
    EXPECT_EQ(one >> 27, 16u);
    float out[4];
    DecodeWord(TexelSharedExponent, 1, one, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
    // 0.999 x 2^9 rounds to 511 and stays; 511.75 / 512 rounds to 512 and halves.
    const uint32_t below = EncodeWord(511.0f / 512.0f, 0.0f, 0.0f, TexelSharedExponent);
    EXPECT_EQ(below & 0x1FFu, 511u);
    EXPECT_EQ(below >> 27, 15u);
    // 512 does not fit the nine mantissa bits, so it becomes 256 and the exponent goes from 15 to
    // 16.
    const uint32_t halved = EncodeWord(511.75f / 512.0f, 0.0f, 0.0f, TexelSharedExponent);
    EXPECT_EQ(halved & 0x1FFu, 256u);
    EXPECT_EQ(halved >> 27, 16u);
}

TEST_F(TexelFormats, LumaChromaBytes)
{
    // Grey: equal chroma bytes; the luminance high byte is byte 2 (flag 0) or 0 (flag 1).
    const uint32_t grey = EncodeWord(0.25f, 0.25f, 0.25f, TexelLumaChroma, 0);
    EXPECT_EQ(grey & 0xFFu, (grey >> 8) & 0xFFu);
    // The grey's channel sum is 0.75, and 0.75 * 65535 truncates to 49151, or 0xBFFF: high byte
    // 0xBF, low byte 0xFF.
    const uint32_t l16 = uint32_t(0.75f * 65535.0f);
    EXPECT_EQ((grey >> 16) & 0xFFu, l16 >> 8);
    EXPECT_EQ(grey >> 24, l16 & 0xFFu);
    const uint32_t greyOne = EncodeWord(0.25f, 0.25f, 0.25f, TexelLumaChroma, 1);
    EXPECT_EQ(greyOne & 0xFFu, l16 >> 8);

    // A sum above one decodes with the sum clamped to one.
    float out[4];
    DecodeWord(TexelLumaChroma, 1, EncodeWord(0.9f, 0.6f, 0.3f, TexelLumaChroma), out);
    EXPECT_NEAR(out[0] + out[1] + out[2], 1.0f, 1e-6f);
    EXPECT_NEAR(out[0], 0.5f, 0.01f);
    EXPECT_EQ(out[3], 0.0f);
}

TEST_F(TexelFormats, RgbmBlackUsesTheMultiplierFloor)
{
    const uint32_t black = EncodeWord(0.0f, 0.0f, 0.0f, TexelRgbm);
    EXPECT_EQ(black & 0x00FFFFFFu, 0u);
    EXPECT_EQ(black >> 24, 1u);
}

TEST_F(TexelFormats, ByteOrderExchangesBytesZeroAndTwoForTwoCodesOnly)
{
    const __m128 colour = _mm_setr_ps(0.6f, 0.3f, 0.1f, 0.5f);
    for (uint32_t code : {0u, 2u, 4u, 5u, 6u})
    {
        const uint64_t one = EncodeTexel(colour, code, 1);
        const uint64_t nought = EncodeTexel(colour, code, 0);
        // 0x44332211 becomes 0x44112233. The mask is 32 bits wide, so this also requires the upper
        // half of the 64-bit result to be 0.
        if (code == TexelLumaChroma || code == TexelRgbm)
            EXPECT_EQ(nought, (one & 0xFF00FF00u) | ((one & 0xFFu) << 16) | ((one >> 16) & 0xFFu)) << code;
        else
            EXPECT_EQ(nought, one) << code;
    }
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(TexelFormats, NaNColoursEncodeAsBlack)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (uint32_t code : {0u, 2u, 4u, 5u, 6u})
        for (int32_t order : {0, 1})
        {
            EXPECT_EQ(EncodeTexel(_mm_setr_ps(nan, 0.0f, 0.0f, 0.0f), code, order),
                      EncodeTexel(_mm_setzero_ps(), code, order))
                << code;
            // NaN is replaced lane by lane: the valid 0.5 in green must survive its NaN
            // neighbours.
            EXPECT_EQ(EncodeTexel(_mm_setr_ps(nan, 0.5f, nan, nan), code, order),
                      EncodeTexel(_mm_setr_ps(0.0f, 0.5f, 0.0f, 0.0f), code, order))
                << code;
        }
}

TEST_F(TexelFormats, GammaAndRgbmBytes)
{
    const uint8_t bytes[4] = {255, 51, 0, 102};
    alignas(16) float out[4];
    _mm_store_ps(out, DecodeGammaColour8(bytes));
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], 0.04f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_FLOAT_EQ(out[3], 0.4f);
    // Lanes 0 to 2 through the square root, lane 3 linear; negatives and NaN at 0, capped at 255.
    EXPECT_EQ(EncodeGammaColour8(_mm_setr_ps(0.25f, -1.0f, 4.0f, 0.5f)), 128u | (0u << 8) | (255u << 16) | (128u << 24));
    EXPECT_EQ(EncodeGammaColour8(_mm_set1_ps(std::numeric_limits<float>::quiet_NaN())), 0u);
    EXPECT_EQ(EncodeGammaColour8(DecodeGammaColour8(bytes)), 0x6600'33FFu);

    // A 3 x 2 texture with a 16-byte pitch (one padding texel per row); texel (2, 1).
    uint8_t texels[32] = {};
    const uint8_t stored[4] = {51, 102, 204, 255};
    std::memcpy(texels + 16 + 8, stored, 4);
    for (int32_t flag : {0, 1})
    {
        const Texture8Descriptor texture{texels, 16, flag, 2.0f};
        const float red = (flag == 1 ? 51.0f : 204.0f) / 255.0f;
        const float blue = (flag == 1 ? 204.0f : 51.0f) / 255.0f;
        _mm_store_ps(out, FetchGammaTexel8(texture, 2, 1));
        EXPECT_FLOAT_EQ(out[0], red * red) << flag;
        EXPECT_FLOAT_EQ(out[1], 0.16f);
        EXPECT_FLOAT_EQ(out[2], blue * blue) << flag;
        EXPECT_EQ(out[3], 1.0f);
        // The same bytes are scaled by the descriptor's 2.0 instead of being squared, so green is
        // 0.4 * 2 = 0.8.
        _mm_store_ps(out, FetchRgbmTexel8(texture, 2, 1));
        EXPECT_FLOAT_EQ(out[0], red * 2.0f) << flag;
        EXPECT_FLOAT_EQ(out[1], 0.8f);
        EXPECT_FLOAT_EQ(out[2], blue * 2.0f) << flag;
        EXPECT_EQ(out[3], 1.0f);
    }
}
} // namespace
