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

TEST(DxgiReadbackTest, RgbaImagesClipTheRectangleToTheImage)
{
    // Three mapped pixels per row (pitch 16), placed at x -1 and y 1 of a
    // 2 x 2 image: the first column and the row below the image are dropped.
    uint8_t rows[2 * 16];
    for (int i = 0; i < 32; ++i)
        rows[i] = uint8_t(i);
    for (bool bgra : {false, true})
    {
        std::vector<uint8_t> pixels(2 * 2 * 4, 0xEE);
        ConvertReadbackRows(ImageRef(2, 2, 8, kTexFormatR8G8B8A8, pixels.data()), 3, 2, -1, 1, rows, 16, bgra, false);
        // Mapped row 0 goes to image row 2 (outside); mapped row 1 to row 1.
        const std::vector<uint8_t> plain = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                            20, 21, 22, 23, 24, 25, 26, 27};
        const std::vector<uint8_t> swapped = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                              22, 21, 20, 23, 26, 25, 24, 27};
        EXPECT_EQ(pixels, bgra ? swapped : plain);
    }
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
    // Floats narrowed into halves, truncating.
    const float wide[4] = {1.0f, -2.0f, 0.5f, 1.0009765625f + 0.0004f};
    uint16_t narrow[4] = {};
    ConvertReadbackRows(ImageRef(1, 1, 8, kTexFormatR16G16B16A16F, narrow), 1, 1, 0, 0,
                        reinterpret_cast<const uint8_t*>(wide), 16, false, false);
    EXPECT_EQ(narrow[0], 0x3C00);
    EXPECT_EQ(narrow[1], 0xC000);
    EXPECT_EQ(narrow[2], 0x3800);
    EXPECT_EQ(narrow[3], 0x3C01) << "truncated, not rounded up";

    // An image format without a conversion receives nothing.
    uint8_t alpha[1] = {7};
    ConvertReadbackRows(ImageRef(1, 1, 1, kTexFormatA8, alpha), 1, 1, 0, 0, rgba, 4, false, false);
    EXPECT_EQ(alpha[0], 7);
}

} // namespace
