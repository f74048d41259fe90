/*
 * Tests the codecs that pack a four-channel colour into a texel word and unpack it again. Encoding
 * is checked against the encoder that writes to memory and against bit patterns worked out by
 * hand, and decoding against exact values. A round trip then joins the storing encoder to the
 * decoder, with a tolerance for each encoding. The order argument runs through most tests, since
 * order 0 exchanges bytes 0 and 2 in the byte layouts. Texel sizes and vector normalisation are
 * checked at the end.
 */
#include "KernelReports.h"

#include "lighting/kernels/KernelConstants.h"
#include "lighting/kernels/OutputTexelEncoding.h"
#include "lighting/kernels/TexelCodecs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
const float kCodecInf = std::numeric_limits<float>::infinity();

struct TexelCodecs : KernelReports
{
};

uint64_t Stored(__m128 v, uint32_t encoding, int32_t order)
{
    // Starts at zero so that an encoding which fills only the low four bytes leaves the upper half
    // zero and can be compared with the 64-bit value from EncodeTexel.
    uint64_t texel = 0;
    EncodeOutputTexel(v, encoding, 0, &texel, order);
    return texel;
}

// Mixes black, pure channels, dark values and values far above one. Tests for encodings with a
// limited range have to skip the rows that do not fit.
const float kCodecColours[][4] = {
    {0.0f, 0.0f, 0.0f, 0.0f},    {1.0f, 1.0f, 1.0f, 1.0f},    {1.0f, 0.0f, 0.0f, 0.5f},
    {0.0f, 1.0f, 0.0f, 0.0f},    {0.0f, 0.0f, 1.0f, 2.0f},    {0.2f, 0.5f, 0.7f, 0.25f},
    {1e-3f, 2e-3f, 5e-4f, 0.0f}, {300.0f, 20.0f, 7.0f, 1.0f},
};

TEST_F(TexelCodecs, ValueCodecMatchesTheStoredEncoder)
{
    for (const float* c : kCodecColours)
        for (int32_t order : {0, 1})
        {
            // An unaligned load, because rows of a float array are not guaranteed the 16-byte
            // alignment an aligned load requires.
            const __m128 v = _mm_loadu_ps(c);
            for (uint32_t encoding : {0u, 2u, 5u})
                EXPECT_EQ(EncodeTexel(v, encoding, order), Stored(v, encoding, order))
                    << encoding << " " << c[0];
            // Encoding 4 agrees with the stored form for channels of zero or more.
            EXPECT_EQ(EncodeTexel(v, 4, order), Stored(v, 4, order)) << c[0];
        }
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(TexelCodecs, ValueCodecPackedFloatAndMultiplier)
{
    // A negative channel 0; the subnormal and capped ranges.
    EXPECT_EQ(EncodeTexel(_mm_setr_ps(-1.0f, 1.0f, 1.0f, 0), 4, 1), (0x3C0ull << 11) | (0x1E0ull << 22));
    // Here 1.5 * 2^-20 is 1.5 steps of the 11-bit subnormals and rounds to 2, but 0.75 of a step
    // of the 10-bit one and rounds to 1. Truncation would give 1, 1 and 0.
    EXPECT_EQ(EncodeTexel(_mm_setr_ps(0x1.8p-20f, 0x1.8p-20f, 0x1.8p-20f, 0), 4, 1),
              2ull | (2ull << 11) | (1ull << 22));
    EXPECT_EQ(EncodeTexel(_mm_setr_ps(1e10f, kCodecInf, 1e10f, 0), 4, 1),
              0x7FFull | (0x7FFull << 11) | (0x3FFull << 22));
    // Multiplier: ceil(m x S8); channel bytes truncated.
    const uint64_t rgbm = EncodeTexel(_mm_setr_ps(0.5f, 0.25f, 0.1f, 0), 6, 1);
    // The multiplier follows from the brightest channel, 0.5, and lands in the top byte.
    const uint32_t k = uint32_t(std::ceil(0.5f * lighting_kernels::kByteScaleS8));
    EXPECT_EQ(rgbm >> 24, k);
    // If k is 128, the scale is 255 / (128 / 255), about 508, so 0.5 becomes 254 and 0.25 becomes
    // 127. The order of operations matters because the result is truncated: a rearranged formula
    // could land just below a whole number.
    EXPECT_EQ(rgbm & 0xFFu, uint32_t(0.5f * (255.0f / (float(k) / 255.0f))));
    EXPECT_EQ((rgbm >> 8) & 0xFFu, uint32_t(0.25f * (255.0f / (float(k) / 255.0f))));
    const uint64_t swapped = EncodeTexel(_mm_setr_ps(0.5f, 0.25f, 0.1f, 0), 6, 0);
    EXPECT_EQ(swapped, (rgbm & 0xFF00FF00u) | ((rgbm & 0xFFu) << 16) | ((rgbm >> 16) & 0xFFu));
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(TexelCodecs, CodesThatAreNotEncodingsReport)
{
    // The nines are a marker that shows whether a failed decode wrote to its output.
    float out[4] = {9, 9, 9, 9};
    for (uint32_t code : {1u, 3u, 7u, 99u})
    {
        Kinds().clear();
        EXPECT_EQ(EncodeTexel(_mm_set1_ps(1.0f), code, 1), 0u);
        EXPECT_FALSE(DecodeTexel(code, 1, 0x12345678u, 0x9ABCDEF0u, out));
        // The refused encode and the refused decode together leave two reports; the list is
        // cleared for each code so they do not add up.
        EXPECT_EQ(ErrorCount(), 2) << code;
        EXPECT_EQ(out[0], 9.0f);
    }
}

TEST_F(TexelCodecs, DecodesEachLayoutExactly)
{
    float out[4];
    // Half4: sign, subnormal, infinity and NaN kept; lower half first.
    ASSERT_TRUE(DecodeTexel(0, 1, 0x8001'3C00u, 0x7E00'FC00u, out));
    // The low half 0x3C00 has exponent 15 and no mantissa, hence 1. The next half, 0x8001, is the
    // smallest negative subnormal.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], -0x1p-24f);
    EXPECT_EQ(out[2], -kCodecInf);
    EXPECT_TRUE(std::isnan(out[3]));
    // Packed floats: exponent 31 is ordinary, exponent 0 is mantissa x 2^(-14-n).
    ASSERT_TRUE(DecodeTexel(4, 1, 0x7FFu | (0x03Fu << 11) | (0x01Fu << 22), 0, out));
    // Exponent 31 with mantissa 63 gives (1 + 63/64) * 2^16 = 130048, where a half float would
    // read infinity or NaN.
    EXPECT_EQ(out[0], 130048.0f);
    // n is the number of mantissa bits: 6 in the first two channels gives steps of 2^-20, 5 in the
    // third gives 2^-19.
    EXPECT_EQ(out[1], 63.0f * 0x1p-20f);
    EXPECT_EQ(out[2], 31.0f * 0x1p-19f);
    EXPECT_EQ(out[3], 0.0f);
    // Shared exponent: mantissa x 2^(E - 24), E = 0 and 31 at the ends.
    ASSERT_TRUE(DecodeTexel(5, 1, 1u | (511u << 9) | (0u << 27), 0, out));
    EXPECT_EQ(out[0], 0x1p-24f);
    EXPECT_EQ(out[1], 511.0f * 0x1p-24f);
    ASSERT_TRUE(DecodeTexel(5, 1, 3u | (31u << 27), 0, out));
    EXPECT_EQ(out[0], 3.0f * 128.0f);
    // Byte layouts with both orders: bytes 0 and 2 trade places.
    for (uint32_t encoding : {2u, 6u})
    {
        float one[4], nought[4];
        // Four different bytes, so a wrong exchange would show. Swapping bytes 0 and 2 turns the
        // word into 0x40102080.
        const uint32_t word = 0x40'80'20'10u;
        ASSERT_TRUE(DecodeTexel(encoding, 1, word, 0, one));
        const uint32_t swapped = (word & 0xFF00FF00u) | ((word & 0xFFu) << 16) | ((word >> 16) & 0xFFu);
        ASSERT_TRUE(DecodeTexel(encoding, 0, swapped, 0, nought));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(one[i], nought[i]) << encoding << " " << i;
    }
    ASSERT_TRUE(DecodeTexel(6, 1, 0xFF'00'00'FFu, 0, out));
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[2], 0.0f);
}

TEST_F(TexelCodecs, EveryEncodingRoundTripsWithinItsQuantisation)
{
    // Relative tolerance per encoding, plus an absolute floor for dark values.
    const struct
    {
        uint32_t encoding;
        float relative, absolute;
        // Such encodings skip colours out of range: {0.2, 0.5, 0.7} sums to 1.4 and is left out
        // for encoding 2, but its peak of 0.7 keeps it in for encoding 6.
        bool bounded; // holds values in [0, 1] only
    } codes[] = {{0, 1e-3f, 1e-7f, false},
                 {2, 2e-2f, 2e-4f, true},
                 {4, 4e-2f, 1e-6f, false},
                 {5, 4e-3f, 1e-4f, false},
                 {6, 1e-2f, 1e-2f, true}};
    for (const auto& code : codes)
        for (const float* c : kCodecColours)
        {
            // Intensity-chroma holds channel sums up to one, the multiplier bytes channels up to one.
            if (code.bounded &&
                (code.encoding == 2 ? c[0] + c[1] + c[2] : std::max({c[0], c[1], c[2]})) > 1.0f)
                continue;
            for (int32_t order : {0, 1})
            {
                const __m128 v = _mm_loadu_ps(c);
                const uint64_t stored = Stored(v, code.encoding, order);
                alignas(16) float out[4];
                ASSERT_TRUE(DecodeTexel(code.encoding, order, uint32_t(stored), uint32_t(stored >> 32), out));
                const float peak = std::max({c[0], c[1], c[2]});
                // The fourth channel is not compared, as not every layout stores it; encoding 4
                // decodes it as 0.
                for (int i = 0; i < 3; ++i)
                {
                    // Shared-exponent and multiplier formats quantise against the brightest channel.
                    const float reference = code.encoding >= 5 || code.encoding == 2 ? peak : c[i];
                    // For encoding 6 and a peak of 0.7 the allowance is 0.7 * 0.01 + 0.01 = 0.017
                    // on all three channels, however dark the channel itself is.
                    EXPECT_NEAR(out[i], c[i], reference * code.relative + code.absolute)
                        << "code " << code.encoding << " order " << order << " channel " << i << " of "
                        << c[0];
                }
            }
        }
}

TEST(TexelSizes, LayerFormatsAndNormalize)
{
    EXPECT_EQ(GetOutputTexelSize(0), 16u);
    EXPECT_EQ(GetOutputTexelSize(1), 8u);
    EXPECT_EQ(GetOutputTexelSize(2), 0u);
    alignas(16) float out[4];
    // The length is taken over x, y and z, sqrt(9 + 16) = 5, and the fourth channel passes through
    // unscaled.
    _mm_store_ps(out, NormalizeXyz(_mm_setr_ps(3.0f, 0.0f, 4.0f, 7.0f)));
    EXPECT_NEAR(out[0], 0.6f, 1e-6f);
    EXPECT_NEAR(out[2], 0.8f, 1e-6f);
    EXPECT_EQ(out[3], 7.0f);
    // Squares to a quarter of the threshold, so the vector is short enough to be treated like a
    // zero one, which yields zeros instead of a division by nearly nothing.
    const float tiny = 0.5f * std::sqrt(texel_codec::kNormalizeThreshold);
    for (float x : {0.0f, tiny})
    {
        _mm_store_ps(out, NormalizeXyz(_mm_setr_ps(x, 0.0f, 0.0f, -2.0f)));
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[1], 0.0f);
        EXPECT_EQ(out[2], 0.0f);
        EXPECT_EQ(out[3], -2.0f);
    }
}
} // namespace
