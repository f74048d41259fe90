#include "images/ImageFill.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

struct Case
{
    TextureFormat format;
    std::vector<uint8_t> before;
    uint8_t color[4];
    uint32_t flags;
    std::vector<uint8_t> after;
};

TEST(ImageFillTest, WritesTheChosenChannels)
{
    const Case cases[] = {
        {kTexFormatA8R8G8B8, {1, 2, 3, 4, 5, 6, 7, 8}, {0x10, 0x20, 0x30, 0x40}, 3, {0x40, 0x10, 0x20, 0x30, 0x40, 0x10, 0x20, 0x30}},
        {kTexFormatA8R8G8B8, {1, 2, 3, 4, 5, 6, 7, 8}, {0x10, 0x20, 0x30, 0x40}, 1, {1, 0x10, 0x20, 0x30, 5, 0x10, 0x20, 0x30}},
        {kTexFormatR5G6B5, {0, 0, 0, 0}, {0xFF, 0x80, 0x08, 0x77}, 1, {0x01, 0xFC, 0x01, 0xFC}},
        {kTexFormatA4R4G4B4, {0x34, 0x12, 0x34, 0x12}, {0xFF, 0xFF, 0xFF, 0xA7}, 2, {0x34, 0xA2, 0x34, 0xA2}},
        {kTexFormatA8, {1, 2}, {9, 9, 9, 0x5C}, 2, {0x5C, 0x5C}},
        {kTexFormatA8, {1, 2}, {9, 9, 9, 0x5C}, 1, {1, 2}},
        {kTexFormatR8G8B8, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10}, 3, {7, 8, 9, 7, 8, 9}},
        {kTexFormatR8G8B8A8, {1, 2, 3, 4, 5, 6, 7, 8}, {7, 8, 9, 10}, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> pixels = c.before;
        const int32_t bytes = GetTextureFormatBytesPerPixel(c.format);
        const ImageRef image(int32_t(pixels.size()) / bytes, 1, int32_t(pixels.size()), c.format, pixels.data());
        FillImage(image, c.color, c.flags);
        EXPECT_EQ(pixels, c.after) << c.format << " flags " << c.flags;
    }
}

TEST(ImageFillTest, FloatImagesAreRefused)
{
    LogCapture log;
    std::vector<float> pixels = {0.25f, 0.5f};
    const uint8_t color[4] = {1, 2, 3, 4};
    FillImage(ImageRef(2, 1, 8, kTexFormatR32F, pixels.data()), color, 3);
    EXPECT_EQ(pixels, (std::vector<float>{0.25f, 0.5f}));
    EXPECT_EQ(LogCapture::Records().size(), 1u);
}

TEST(ImageFillTest, ChannelMappingKeepsTheTopBits)
{
    const ChannelMapping green = ComputeChannelMapping(0xFF00, 0x07E0);
    EXPECT_EQ(green.rightShift, 5);
    EXPECT_EQ(green.leftShift, 0);
    EXPECT_EQ(green.effectiveMask, 0x07E0u);
    EXPECT_EQ(green.bitCount, 8);
    EXPECT_EQ(green.Place(0x8000), 0x0400u);
    const ChannelMapping none = ComputeChannelMapping(0xFF, 0);
    EXPECT_EQ(none.Place(0xFFFFFFFF), 0u);
}

TEST(ImageFillTest, FlipSwapsRowsByElement)
{
    // Three rows of 3-byte pixels with padding that must stay in place.
    std::vector<uint8_t> pixels = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE, 7, 8, 9, 0xEE};
    FlipImageVertically(ImageRef(1, 3, 4, kTexFormatR8G8B8, pixels.data()));
    EXPECT_EQ(pixels, (std::vector<uint8_t>{7, 8, 9, 0xEE, 4, 5, 6, 0xEE, 1, 2, 3, 0xEE}));

    std::vector<uint8_t> one = {1, 2, 3, 4};
    FlipImageVertically(ImageRef(1, 1, 4, kTexFormatA8R8G8B8, one.data()));
    EXPECT_EQ(one, (std::vector<uint8_t>{1, 2, 3, 4}));

    std::vector<uint16_t> halves = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    FlipImageVertically(ImageRef(2, 2, 16, kTexFormatR16G16B16A16F, halves.data()));
    EXPECT_EQ(halves, (std::vector<uint16_t>{9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8}));

    std::vector<float> floats = {1, 2, 3, 4, 5, 6};
    FlipImageVertically(ImageRef(1, 2, 12, kTexFormatR32G32B32F, floats.data()));
    EXPECT_EQ(floats, (std::vector<float>{4, 5, 6, 1, 2, 3}));
}

} // namespace

TEST(ImageFill, ExpandingAPackedNormalMapRebuildsZAndOpaqueAlpha)
{
    // x in alpha, y in green: a flat normal (0, 0) gives z = 1; a tilted one
    // (1, 0) gives z = 0; three-byte pixels are left alone.
    std::vector<uint8_t> pixels = {9, 128, 9, 128, 9, 128, 9, 255};
    ExpandNormalMap(ImageRef(2, 1, 8, kTexFormatR8G8B8A8, pixels.data()));
    EXPECT_EQ(pixels, (std::vector<uint8_t>{128, 128, 255, 255, 255, 128, 128, 255}));
    std::vector<uint8_t> rgb = {1, 2, 3};
    ExpandNormalMap(ImageRef(1, 1, 3, kTexFormatR8G8B8, rgb.data()));
    EXPECT_EQ(rgb, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(ImageFill, AnOwnedImageFillsEveryChannelWithTheColour)
{
    // Format 5 keeps alpha first.
    Image image(2, 2, kTexFormatA8R8G8B8);
    ASSERT_TRUE(image.HasData());
    const uint8_t colour[4] = {10, 20, 30, 40};
    image.FillWithColor(colour);
    for (int32_t y = 0; y < 2; ++y)
        EXPECT_EQ(std::vector<uint8_t>(image.GetRowPtr(y), image.GetRowPtr(y) + 8),
                  (std::vector<uint8_t>{40, 10, 20, 30, 40, 10, 20, 30}));
}
