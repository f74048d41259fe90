/*
 * Checks the conversions between 32-bit floats and 16-bit halves against known bit patterns and,
 * for all 65536 halves, against the lookup table. Two float-to-half paths are covered: FloatToHalf
 * rounds half up and raises the overflow flag, while FloatToHalfTruncating cuts the extra bits
 * off. The fixture fills the shared image tables before each test.
 */
#include "images/HalfConversion.h"
#include "images/ImageTables.h"
#include "math/HalfFloat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>

namespace
{

float FromBits(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

class HalfConversionTest : public ::testing::Test
{
protected:
    void SetUp() override { InitImageTables(); }
};

TEST_F(HalfConversionTest, RoundsFloatsToHalves)
{
    struct Case
    {
        float value;
        uint16_t half;
    };
    // A zero result has no sign on this path, so -0.0 gives 0x0000. 2^-25 is half of the smallest
    // denormal and rounds up to 0x0001, while 2^-26 drops to zero. A NaN whose only payload bit is
    // lost comes out as infinity.
    const Case cases[] = {
        {1.0f, 0x3C00},
        {0.5f, 0x3800},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {-0.0f, 0x0000},
        {std::ldexp(1.0f, -26), 0x0000},
        {-std::ldexp(1.0f, -26), 0x0000},
        {std::ldexp(1.0f, -25), 0x0001},
        {std::ldexp(1.0f, -24), 0x0001},
        // Half-up at bit 12: 1 + 2^-11 lies halfway between two halves.
        {1.0f + std::ldexp(1.0f, -11), 0x3C01},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {FromBits(0x7F800001), 0x7C00},
        {FromBits(0xFFC00000), 0xFE00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
}

TEST_F(HalfConversionTest, OverflowRaisesTheProcessorFlag)
{
    // The flag is sticky, so it is cleared before the first check and again at the end. 65520 lies
    // halfway between 65504 and 65536 and rounds up past the largest finite half, to infinity.
    std::feclearexcept(FE_OVERFLOW);
    EXPECT_EQ(FloatToHalf(65504.0f), 0x7BFF);
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW));
    EXPECT_EQ(FloatToHalf(65520.0f), 0x7C00);
    EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
    EXPECT_EQ(FloatToHalf(-1.0e6f), 0xFC00);
    std::feclearexcept(FE_OVERFLOW);
}

TEST_F(HalfConversionTest, EveryHalfSurvivesTheRoundTrip)
{
    for (uint32_t h = 0; h < 65536; ++h)
    {
        const uint16_t half = uint16_t(h);
        EXPECT_EQ(HalfToFloatBits(half), g_ImageTables.halfToFloat[h]);
        const float value = HalfToFloat(half);
        const uint16_t back = FloatToHalf(value);
        // Negative zero is the one half that comes back as another value. A NaN only has to stay a
        // NaN, as its payload may change.
        if (half == 0x8000)
            EXPECT_EQ(back, 0);
        else if ((half & 0x7C00) == 0x7C00 && (half & 0x3FF))
            EXPECT_TRUE((back & 0x7C00) == 0x7C00 && (back & 0x3FF)) << std::hex << h;
        else
            ASSERT_EQ(back, half) << std::hex << h;
    }
    EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(HalfToFloat(0x7BFF), 65504.0f);
    EXPECT_TRUE(std::isinf(HalfToFloat(0xFC00)));
}

// The truncating conversion of the half scalers, at each edge of its tables.
TEST_F(HalfConversionTest, TruncatingConversionAtTableEdges)
{
    struct Case
    {
        float value;
        uint16_t half;
    };
    // A denormal result counts steps of 2^-24: 1.75 x 2^-15 is 896 steps, which is 0x0380.
    const Case cases[] = {
        {std::ldexp(1.9f, -25), 0x0000},             // exponent below -24
        {-std::ldexp(1.0f, -25), 0x8000},            // keeps the sign
        {std::ldexp(1.0f, -24), 0x0001},             // -24: smallest denormal
        {std::ldexp(1.75f, -15), 0x0380},            // -15: denormal, truncated
        {std::ldexp(1.0f, -14), 0x0400},             // -14: smallest normal
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},      // truncates, never rounds
        {65504.0f, 0x7BFF},                          // 15
        {65535.0f, 0x7BFF},
        {65536.0f, 0x7C00},                          // above 15: infinity
        {-1.0e30f, 0xFC00},
        {FromBits(0x7FC00000), 0x7E00},              // NaN keeps its top mantissa bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToHalfTruncating(c.value), c.half) << c.value;
}

} // namespace
