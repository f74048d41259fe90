/*
 * Checks the bits per element of each format number from 0 to 120 against a table of ranges, then
 * a few named formats and a number far outside it.
 */
#include "gfx/d3d/DxgiFormatSizes.h"

#include <gtest/gtest.h>

namespace
{

TEST(DxgiFormatSizes, BitsPerElementOverEveryNumber)
{
    const struct
    {
        DXGI_FORMAT first, last;
        uint32_t bits;
    } ranges[] = {
        {0, 0, 0},    {1, 4, 128},  {5, 8, 96},   {9, 22, 64},  {23, 47, 32}, {48, 59, 16}, {60, 65, 8},
        {66, 66, 1},  {67, 69, 32}, {70, 72, 4},  {73, 78, 8},  {79, 81, 4},  {82, 84, 8},  {85, 86, 16},
        {87, 93, 32}, {94, 99, 8},  {100, 120, 0},
    };
    DXGI_FORMAT next = 0;
    for (const auto& r : ranges)
    {
        // Each range must start one past the previous end, so a gap or overlap in the table stops
        // the test.
        ASSERT_EQ(r.first, next) << "the ranges cover every number";
        for (DXGI_FORMAT f = r.first; f <= r.last; ++f)
            EXPECT_EQ(FormatBitsPerPixel(f), r.bits) << f;
        next = r.last + 1;
    }
    EXPECT_EQ(FormatBitsPerPixel(DXGI_FORMAT_B4G4R4A4_UNORM), 0u);
    EXPECT_EQ(FormatBitsPerPixel(0xFFFFFFFFu), 0u);
    EXPECT_EQ(FormatBitsPerPixel(DXGI_FORMAT_R8G8B8A8_UNORM), 32u);
    EXPECT_EQ(FormatBitsPerPixel(DXGI_FORMAT_BC1_UNORM), 4u);
}

} // namespace
