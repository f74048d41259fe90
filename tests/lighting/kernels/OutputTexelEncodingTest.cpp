/*
 * Encodes single texels with each output encoding and compares the bits with hand-worked fields.
 * Most tests go through EncodeOne, which returns the texel as one integer, so that fields can be
 * picked out by shift and mask. The last two tests call the encoder directly, to check which bytes
 * of a row it touches and that it leaves the caller's floating-point rounding mode alone.
 */
#include "KernelReports.h"

#include "lighting/kernels/KernelConstants.h"
#include "lighting/kernels/OutputTexelEncoding.h"
#include "lighting/kernels/TexelCodecs.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The texel starts at zero, so for a 4-byte encoding the upper 32 bits stay zero and the callers
// can narrow the result without losing anything.
uint64_t EncodeOne(float a, float b, float c, float d, uint32_t encoding, int32_t order = 1)
{
    uint64_t texel = 0;
    EncodeOutputTexel(_mm_setr_ps(a, b, c, d), encoding, 0, &texel, order);
    return texel;
}

uint16_t HalfLane(uint64_t texel, int lane)
{
    return uint16_t(texel >> (16 * lane));
}

struct HalfCase
{
    float value;
    uint16_t bits;
};

TEST(OutputTexelEncoding, Half4LanesFollowBinary16)
{
    // 0x1p-24 is the smallest subnormal and 0x1.ff8p-15 the largest, 1023 * 2^-24. 1 + 2^-11 is a
    // tie that goes down to the even 0x3C00, and 1 + 3 * 2^-11 one that goes up to the even
    // 0x3C02. A NaN becomes an infinity of the same sign, and 1e9 overflows to infinity.
    const HalfCase cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {0x1p-24f, 0x0001},
        {0x1p-15f, 0x0200},
        {0x1.ff8p-15f, 0x03FF},
        {kInf, 0x7C00},
        {-kInf, 0xFC00},
        {kNaN, 0x7C00},
        {-kNaN, 0xFC00},
        {1e9f, 0x7C00},
        {1.0f + 0x1p-11f, 0x3C00},
        {1.0f + 0x3p-11f, 0x3C02},
    };
    for (const HalfCase& c : cases)
    {
        // Channel 3 is encoded like the others.
        const uint64_t texel = EncodeOne(c.value, c.value, c.value, c.value, 0);
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(HalfLane(texel, lane), c.bits) << c.value << " lane " << lane;
    }
    // Four different values fix the lane order: channel 0 is in the lowest 16 bits and channel 3
    // in the highest.
    const uint64_t order = EncodeOne(1.0f, 2.0f, -0.0f, 0.5f, 0);
    EXPECT_EQ(order, 0x3800'8000'4000'3C00ull);
}

TEST(OutputTexelEncoding, EveryFiniteHalfReencodesExactly)
{
    for (uint32_t h = 0; h < 0x10000u; ++h)
    {
        const float f = HalfBitsToFloat(uint16_t(h));
        const bool nan = ((h >> 10) & 0x1F) == 0x1F && (h & 0x3FF) != 0;
        // Infinities come back unchanged like the finite values; a NaN loses its mantissa and
        // keeps its sign.
        const uint16_t expected = nan ? uint16_t((h & 0x8000u) | 0x7C00u) : uint16_t(h);
        const uint64_t texel = EncodeOne(f, 0.0f, 0.0f, f, 0);
        ASSERT_EQ(HalfLane(texel, 0), expected) << std::hex << h;
        ASSERT_EQ(HalfLane(texel, 3), expected) << std::hex << h;
    }
}

TEST(OutputTexelEncoding, IntensityChromaFields)
{
    using namespace texel_encoding;
    // Three zeros: default chromaticity, intensity 0.
    const uint32_t zero = uint32_t(EncodeOne(0, 0, 0, 0, 2, 1));
    EXPECT_EQ(zero, uint32_t(kDefaultChromaD << 8) | uint32_t(kDefaultChromaD << 16));
    // A sum above one is capped at M.
    const uint32_t bright = uint32_t(EncodeOne(1.0f, 1.0f, 2.0f, 0, 2, 1));
    const uint32_t cap = uint32_t(kIntensityScaleM);
    EXPECT_EQ(bright & 0xFFu, cap >> 8);
    EXPECT_EQ(bright >> 24, cap & 0xFFu);
    EXPECT_EQ((bright >> 8) & 0xFFu, uint32_t(1.0f * (kChromaScaleK / 4.0f)));
    EXPECT_EQ((bright >> 16) & 0xFFu, uint32_t(2.0f * (kChromaScaleK / 4.0f)));
    // Order 0 only exchanges bytes 0 and 2.
    const float colours[][3] = {{0.1f, 0.2f, 0.3f}, {0.5f, 0.0f, 0.01f}};
    for (const float* c : colours)
    {
        const uint32_t one = uint32_t(EncodeOne(c[0], c[1], c[2], 0, 2, 1));
        const uint32_t nought = uint32_t(EncodeOne(c[0], c[1], c[2], 0, 2, 0));
        // Without this check a colour whose bytes 0 and 2 happen to be equal would pass even if
        // the order were ignored.
        EXPECT_NE(one, nought);
        EXPECT_EQ(nought, (one & 0xFF00FF00u) | ((one & 0xFFu) << 16) | ((one >> 16) & 0xFFu));
    }
    EXPECT_TRUE(IsValidChannelOrder(0));
    EXPECT_TRUE(IsValidChannelOrder(1));
    for (int32_t bad : {-1, 2, 7, 0x7FFFFFFF})
        EXPECT_FALSE(IsValidChannelOrder(bad));
}

TEST(OutputTexelEncoding, PackedFloatFields)
{
    // For 1.0 the biased exponent is 15 and the mantissa 0: 15 << 6 = 0x3C0 in the 11-bit fields
    // and 15 << 5 = 0x1E0 in the 10-bit one. The fourth input must not matter, which the next line
    // checks with a NaN.
    EXPECT_EQ(uint32_t(EncodeOne(1, 1, 1, 123.0f, 4)), 0x3C0u | (0x3C0u << 11) | (0x1E0u << 22));
    EXPECT_EQ(EncodeOne(1, 1, 1, -7.0f, 4), EncodeOne(1, 1, 1, kNaN, 4));
    struct Channel
    {
        float value;
        uint32_t field11, field10;
    };
    // A channel's two fields round separately. For 0x1p-20 the 11-bit count is exactly 1 and the
    // 10-bit count is 0.5, which rounds up to 1; for 0x1p-21 they are 0.5 and 0.25, giving 1 and
    // 0. Too large values fill the field with ones, and negative values become 0.
    const Channel cases[] = {
        {0.0f, 0, 0},
        // Half a unit of the kept place rounds up: 1 + 2^-7 is half of the 11-bit step.
        {1.0f + 0x1p-7f, 0x3C1, 0x1E0},
        {1.0f + 0x1p-6f, 0x3C1, 0x1E1},
        {0x1p-14f, 0x040, 0x020},
        // Subnormal counts: x 2^20 and x 2^19, rounded half up.
        {0x1p-20f, 1, 1},
        {0x1.8p-20f, 2, 1},
        {0x1p-21f, 1, 0},
        {0x1p-22f, 0, 0},
        {1e9f, 0x7FF, 0x3FF},
        {kInf, 0x7FF, 0x3FF},
        {-1.0f, 0, 0},
    };
    for (const Channel& c : cases)
    {
        const uint32_t word = uint32_t(EncodeOne(c.value, c.value, c.value, 0, 4));
        EXPECT_EQ(word & 0x7FFu, c.field11) << c.value;
        EXPECT_EQ((word >> 11) & 0x7FFu, c.field11) << c.value;
        EXPECT_EQ(word >> 22, c.field10) << c.value;
    }
}

TEST(OutputTexelEncoding, SharedExponentFields)
{
    using texel_encoding::kSharedExponentMax;
    EXPECT_EQ(uint32_t(EncodeOne(0, 0, 0, 0, 5)), 0u);
    // 1.0 is stored as mantissa 256 with exponent 16, since 256 * 2^(16 - 15 - 9) = 1.
    EXPECT_EQ(uint32_t(EncodeOne(1, 1, 1, 0, 5)), 256u | (256u << 9) | (256u << 18) | (16u << 27));
    const uint32_t capped = 511u | (511u << 9) | (511u << 18) | (31u << 27);
    // A NaN channel is treated like one that is too large, so all three inputs end at the cap.
    EXPECT_EQ(uint32_t(EncodeOne(1e30f, kNaN, kInf, 0, 5)), capped);
    EXPECT_EQ(uint32_t(EncodeOne(kSharedExponentMax, kSharedExponentMax, kSharedExponentMax, 0, 5)), capped);
    // 511.75 x 2^-9 rounds to 512: the exponent rises and every rounded
    // mantissa is halved (3 x 2^-9 rounds to 3, halved to 1).
    const uint32_t carry = uint32_t(EncodeOne(511.75f / 512.0f, 3.0f / 512.0f, 0.0f, 0, 5));
    EXPECT_EQ(carry >> 27, 16u);
    EXPECT_EQ(carry & 0x1FFu, 256u);
    EXPECT_EQ((carry >> 9) & 0x1FFu, 1u);
}

TEST(OutputTexelEncoding, MultiplierBytes)
{
    using namespace lighting_kernels;
    using namespace texel_encoding;
    const uint32_t zero = uint32_t(EncodeOne(0, 0, 0, 0, 6));
    // Black still gets a multiplier: the floor is rounded up to a whole number of steps before it
    // becomes a byte in the top 8 bits.
    const float k = std::ceil(kMultiplierFloorF * kByteScaleS8);
    EXPECT_EQ(zero, uint32_t(std::lround(k * kMultiplierStepE * kByteScaleS8)) << 24);
    // The largest channel is 1, so the multiplier byte is full and the channels are simply scaled:
    // 0.25 * 255 = 63.75 gives 64 and 0.6 * 255 gives 153.
    const uint32_t one = uint32_t(EncodeOne(0.25f, 0.6f, 1.0f, 9.0f, 6, 1));
    EXPECT_EQ(one, 64u | (153u << 8) | (255u << 16) | (255u << 24));
    for (int32_t order : {0, 2})
        EXPECT_EQ(uint32_t(EncodeOne(0.25f, 0.6f, 1.0f, 9.0f, 6, order)),
                  255u | (153u << 8) | (64u << 16) | (255u << 24));
    // Channel bytes round to nearest and saturate.
    const uint32_t odd = uint32_t(EncodeOne(1.0f, 0.0f, 0.0f, 0, 6));
    EXPECT_EQ(odd, 255u | (255u << 24));
    const uint32_t over = uint32_t(EncodeOne(300.0f, 0.0f, 0.0f, 0, 6));
    EXPECT_EQ(over & 0xFFu, 255u);
}

TEST(OutputTexelEncoding, WritesOneTexelOfItsSize)
{
    const struct
    {
        uint32_t encoding;
        // A size of 0 marks an encoding that must write nothing at all.
        int bytes;
    } cases[] = {{0, 8}, {2, 4}, {4, 4}, {5, 4}, {6, 4}, {1, 0}, {3, 0}, {7, 0}};
    for (const auto& c : cases)
    {
        uint8_t row[32];
        std::memset(row, 0xA5, sizeof row);
        // Texel 1 of the row; the values make every byte non-guard.
        const int size = c.bytes ? c.bytes : 4;
        EncodeOutputTexel(_mm_setr_ps(0.3f, 0.6f, 0.9f, 0.7f), c.encoding, 1, row, 1);
        for (int i = 0; i < 32; ++i)
        {
            const bool inside = c.bytes && i >= size && i < 2 * size;
            if (!inside)
            {
                EXPECT_EQ(row[i], 0xA5) << "code " << c.encoding << " byte " << i;
            }
        }
        EXPECT_EQ(GetEncodedTexelSize(c.encoding), uint32_t(c.bytes));
    }
}

TEST(OutputTexelEncoding, KeepsTheCallersRoundingMode)
{
    const int saved = std::fegetround();
    // Rounding down differs from the usual mode, so an encoder that switches to nearest and
    // forgets to switch back is caught.
    ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
    // The control bits of MXCSR (the low six are sticky exception flags).
    const unsigned mxcsr = _mm_getcsr() & ~0x3Fu;
    for (uint32_t encoding : {0u, 2u, 4u, 5u, 6u})
    {
        uint64_t texel = 0;
        EncodeOutputTexel(_mm_setr_ps(0.3f, 1e-6f, 7.5f, 1.0f), encoding, 0, &texel, 1);
        EXPECT_EQ(std::fegetround(), FE_DOWNWARD) << encoding;
        EXPECT_EQ(_mm_getcsr() & ~0x3Fu, mxcsr) << encoding;
    }
    // The checks in the loop do not return early, so this restore is reached even when one of them
    // fails.
    std::fesetround(saved);
}
} // namespace
