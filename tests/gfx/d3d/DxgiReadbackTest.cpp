#include "gfx/d3d/DxgiReadback.h"

#include "images/TextureFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

TEST(DxgiReadbackTest, FormatsShareTheirGroupsTypelessFamily)
{
    struct Case
    {
        uint32_t format;
        uint32_t family;
    } const cases[] = {{28, 27}, {29, 27}, {27, 27}, {87, 90}, {91, 90}, {10, 9},  {2, 1},   {19, 19},
                       {20, 21}, {26, 26}, {66, 66}, {85, 85}, {89, 89}, {98, 97}, {100, 100}};
    for (const Case& c : cases)
        EXPECT_EQ(GetDxgiTypelessFamily(c.format), c.family) << c.format;
    EXPECT_NE(GetDxgiTypelessFamily(28), GetDxgiTypelessFamily(10)) << "RGBA8 and RGBA16F are two families";
}

TEST(DxgiReadbackTest, HalfFloatsWidenAndNarrow)
{
    EXPECT_EQ(HalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(HalfToFloat(0xC000), -2.0f);
    EXPECT_EQ(HalfToFloat(0x0001), 1.0f / 16777216.0f) << "the smallest subnormal";
    EXPECT_TRUE(std::isinf(HalfToFloat(0x7C00)));
    EXPECT_TRUE(std::isnan(HalfToFloat(0x7E00)));
    for (uint16_t half : {uint16_t(0x3C00), uint16_t(0xC000), uint16_t(0x0001), uint16_t(0x7BFF), uint16_t(0x3555)})
        EXPECT_EQ(FloatToHalf(HalfToFloat(half)), half) << std::hex << half;
    EXPECT_EQ(FloatToHalf(1.0e6f), 0x7C00) << "too large: infinity";
    EXPECT_EQ(FloatToHalf(1.0e-9f), 0x0000);
}

TEST(DxgiReadbackTest, RowsLandBottomUpInTheImagesLayout)
{
    // Two rows of one pixel: red on top, green below.
    const uint8_t rgba[8] = {255, 0, 0, 10, 0, 255, 0, 20};
    std::vector<uint8_t> pixels(2 * 4, 0);
    ConvertReadbackRows(ImageRef(1, 2, 4, kTexFormatR8G8B8A8, pixels.data()), 1, 2, 0, 0, rgba, 4, false, false);
    EXPECT_EQ(pixels, (std::vector<uint8_t>{0, 255, 0, 20, 255, 0, 0, 10}));

    // BGRA into ARGB and into RGB.
    const uint8_t bgra[4] = {1, 2, 3, 4};
    uint8_t argb[4] = {};
    ConvertReadbackRows(ImageRef(1, 1, 4, kTexFormatA8R8G8B8, argb), 1, 1, 0, 0, bgra, 4, true, false);
    EXPECT_EQ(std::vector<uint8_t>(argb, argb + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
    uint8_t rgb[3] = {};
    ConvertReadbackRows(ImageRef(1, 1, 3, kTexFormatR8G8B8, rgb), 1, 1, 0, 0, bgra, 4, true, false);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 3), (std::vector<uint8_t>{3, 2, 1}));

    // Halves widened into float RGBA, at the image's (1, 0).
    const uint16_t halves[4] = {0x3C00, 0x0000, 0x3800, 0x3C00};
    float floats[8] = {};
    ConvertReadbackRows(ImageRef(2, 1, 32, kTexFormatR32G32B32A32F, floats), 1, 1, 1, 0,
                        reinterpret_cast<const uint8_t*>(halves), 8, false, true);
    EXPECT_EQ(floats[4], 1.0f);
    EXPECT_EQ(floats[6], 0.5f);
    EXPECT_EQ(floats[0], 0.0f) << "column 0 untouched";

    // An image format without a conversion receives nothing.
    uint8_t alpha[1] = {7};
    ConvertReadbackRows(ImageRef(1, 1, 1, kTexFormatA8, alpha), 1, 1, 0, 0, rgba, 4, false, false);
    EXPECT_EQ(alpha[0], 7);
}

} // namespace
