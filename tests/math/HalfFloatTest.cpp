#include "math/HalfFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

struct HalfCase
{
    float value;
    uint16_t half;
};

TEST(HalfFloatTest, ConvertsByTableAndTruncatesTheMantissa)
{
    const HalfCase cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        // Just below 1 + one half step: truncated down, not rounded up.
        {1.0f + 0.00097f, 0x3C00},
        {1.0f + 0.000977f * 1.999f, 0x3C01},
        // 65519 would round to infinity; truncation keeps the largest finite.
        {65519.0f, 0x7BFF},
        {65536.0f, 0x7C00},
        {1e10f, 0x7C00},
        {-1e10f, 0xFC00},
        // The smallest normal and the denormals below it.
        {std::ldexp(1.0f, -14), 0x0400},
        {std::ldexp(1.0f, -15), 0x0200},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
    };
    for (const HalfCase& c : cases)
        EXPECT_EQ(FloatToHalfTruncating(c.value), c.half) << c.value;
    // A quiet NaN stays a NaN.
    const uint16_t nan = FloatToHalfTruncating(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x03FF, 0);
}

} // namespace

namespace
{

TEST(HalfFloatTest, TableRowsAtEveryExponentBoundary)
{
    HalfFloatTables tables{};
    BuildHalfFloatTables(tables);
    const struct
    {
        int exponent;
        uint8_t shift;
        uint16_t base;
    } rows[] = {
        {-127, 24, 0x0000}, {-25, 24, 0x0000}, {-24, 23, 0x0001}, {-15, 14, 0x0200}, {-14, 13, 0x0400},
        {0, 13, 0x3C00},    {15, 13, 0x7800},  {16, 24, 0x7C00},  {127, 24, 0x7C00}, {128, 13, 0x7C00},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(tables.shift[row.exponent + 127], row.shift) << row.exponent;
        EXPECT_EQ(tables.base[row.exponent + 127], row.base) << row.exponent;
    }
    // The program's tables are these, ready before anything runs.
    for (int i = 0; i < 256; ++i)
    {
        EXPECT_EQ(g_HalfFloatTables.shift[i], tables.shift[i]) << i;
        EXPECT_EQ(g_HalfFloatTables.base[i], tables.base[i]) << i;
    }
}

} // namespace
