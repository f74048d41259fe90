#include "images/BlockDecoder.h"
#include "images/Image.h"
#include "images/ImagePixels.h"
#include "images/PixelAccess.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

TEST(ImagePixelsTest, AddressingClampsOrRepeats)
{
    struct Case
    {
        int32_t value, size;
        bool clamp;
        int32_t expected;
    };
    const Case cases[] = {{-1, 4, false, 3}, {-1, 4, true, 0},  {4, 4, true, 3},   {9, 4, false, 1},
                          {-9, 4, false, 3}, {-4, 4, false, 0}, {5, 0, false, 0},  {5, 0, true, 0},
                          {2, 4, true, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(AddressImageCoordinate(c.value, c.size, c.clamp), c.expected) << c.value << " " << c.size;
}

TEST(ImagePixelsTest, BilinearSamplingBlendsNeighbours)
{
    const uint8_t alpha[4] = {0, 200, 100, 50};
    EXPECT_NEAR(GetImagePixelBilinear(alpha, 4, 1, kTexFormatA8, true, 0.5f / 4, 0).a, 100 / 255.0f, 1e-6f);
    EXPECT_NEAR(GetImagePixelBilinear(alpha, 4, 1, kTexFormatA8, true, 0, 0).a, 0.0f, 1e-6f);
    // Past the right edge: clamp holds texel 3, repeat blends in texel 0.
    EXPECT_NEAR(GetImagePixelBilinear(alpha, 4, 1, kTexFormatA8, true, 3.5f / 4, 0).a, 50 / 255.0f, 1e-6f);
    EXPECT_NEAR(GetImagePixelBilinear(alpha, 4, 1, kTexFormatA8, false, 3.5f / 4, 0).a, 25 / 255.0f, 1e-6f);
}

TEST(ImagePixelsTest, SetImagePixelsTakesOnlyItsFormatsAndChecksTheBlock)
{
    std::vector<uint8_t> pixels(4 * 4 * 16, 0xEE);
    const std::vector<Color> colors(16, Color(1, 0, 0, 1));
    LogCapture log;
    for (TextureFormat refused : {2, 8, 13, 14, 23, 1000, 10})
        EXPECT_FALSE(SetImagePixels(pixels.data(), 4, 4, refused, 0, 0, 2, 2, 4, colors.data())) << refused;
    EXPECT_FALSE(SetImagePixels(pixels.data(), 4, 4, kTexFormatR8G8B8A8, 0, 0, 0, 2, 4, colors.data()));
    EXPECT_FALSE(SetImagePixels(pixels.data(), 4, 4, kTexFormatR8G8B8A8, 0, 0, 2, 2, 3, colors.data()));
    EXPECT_FALSE(SetImagePixels(pixels.data(), 4, 4, kTexFormatR8G8B8A8, 3, 0, 2, 2, 4, colors.data()));
    EXPECT_FALSE(SetImagePixels(pixels.data(), 4, 4, kTexFormatR8G8B8A8, 0, -1, 2, 2, 4, colors.data()));
    EXPECT_FALSE(SetImagePixels(pixels.data(), 4, 4, kTexFormatR8G8B8A8, 0, 0, 65536, 65536, 16, colors.data()));
    EXPECT_EQ(LogCapture::Records().size(), 12u);
    EXPECT_EQ(pixels, std::vector<uint8_t>(pixels.size(), 0xEE));

    SetImagePixel(ImageRef(4, 4, 16, kTexFormatB8G8R8A8, pixels.data()), -1, 0, false, Color(1, 0.5f, 0, 1));
    EXPECT_EQ(Load32(pixels.data() + 12), 0xFFFF8000u);

    ASSERT_TRUE(SetImagePixels(pixels.data(), 4, 4, kTexFormatR32F, 1, 2, 2, 1, 2, colors.data()));
    std::vector<Color> back(2);
    // Format 18 is writable but has no region reader.
    EXPECT_FALSE(GetImagePixels(pixels.data(), 4, 4, kTexFormatR32F, 1, 2, 2, 1, back.data()));
    EXPECT_EQ(GetImagePixel(pixels.data(), 4, 4, kTexFormatR32F, true, 2, 2), Color(1, 1, 1, 1));
}

TEST(ImagePixelsTest, RegionReadsCheckBoundsAndReadPixelFormats)
{
    const uint8_t rgb[4 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    PackedColor out[2];
    ASSERT_TRUE(GetImagePixels32(rgb, 2, 2, kTexFormatR8G8B8, 0, 1, 2, 1, out));
    EXPECT_EQ(out[0], PackedColor(7, 8, 9, 255));
    EXPECT_EQ(out[1], PackedColor(10, 11, 12, 255));

    LogCapture log;
    EXPECT_FALSE(GetImagePixels32(rgb, 2, 2, kTexFormatR8G8B8, 1, 1, 2, 1, out));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_NE(LogCapture::Records()[0].message.find("(1, 1) of 2 x 1"), std::string::npos);
    EXPECT_FALSE(GetImagePixels32(rgb, 2, 2, kTexFormatR8G8B8Alt, 0, 0, 1, 1, out));
}

TEST(ImagePixelsTest, BlockReadsDecodeOnlyTheCoveringBlock)
{
    // An 8 x 8 BC1 image: four blocks of different solid colours (c0 > c1).
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    std::vector<uint8_t> blocks(32);
    for (int b = 0; b < 4; ++b)
    {
        Store16(blocks.data() + 8 * b, colours[b]);
        Store16(blocks.data() + 8 * b + 2, 0);
    }
    Color texel;
    ASSERT_TRUE(GetImagePixels(blocks.data(), 8, 8, kTexFormatBC1, 5, 6, 1, 1, &texel));
    EXPECT_EQ(texel, Color(1, 1, 1, 1));
    EXPECT_EQ(GetImagePixel(blocks.data(), 8, 8, kTexFormatBC1, true, 1, 5), Color(0, 0, 1, 1));
    PackedColor square[4];
    ASSERT_TRUE(GetImagePixels32(blocks.data(), 8, 8, kTexFormatBC1, 3, 3, 2, 2, square));
    EXPECT_EQ(square[0], PackedColor(255, 0, 0, 255));
    EXPECT_EQ(square[1], PackedColor(0, 255, 0, 255));
    EXPECT_EQ(square[2], PackedColor(0, 0, 255, 255));

    LogCapture log;
    uint8_t pvrtc[32] = {};
    EXPECT_EQ(GetImagePixel(pvrtc, 8, 8, kTexFormatPVRTC4RGB, true, 0, 0), Color(1, 1, 1, 1));
    EXPECT_EQ(LogCapture::Records().size(), 1u);
}

TEST(ImagePixelsTest, MipChainsReduceLevelsAndAverageVolumeSlices)
{
    // 2 x 2 x 3 alpha volume: slices 0, 1 and 2 flat at 10, 30 and 250.
    std::vector<uint8_t> volume(12 + 1, 0);
    std::memset(volume.data(), 10, 4);
    std::memset(volume.data() + 4, 30, 4);
    std::memset(volume.data() + 8, 250, 4);
    GenerateMipMaps(volume.data(), 2, 2, 3, kTexFormatA8);
    EXPECT_EQ(volume[12], 20);

    std::vector<uint8_t> flat(CalculateFullMipChainByteSize(4, 4, kTexFormatR8G8B8A8), 0);
    for (int i = 0; i < 16; ++i)
        Store32(flat.data() + 4 * i, 0x80402010u);
    GenerateMipMaps(flat.data(), 4, 4, 1, kTexFormatR8G8B8A8);
    EXPECT_EQ(Load32(flat.data() + 64), 0x80402010u);
    EXPECT_EQ(Load32(flat.data() + 80), 0x80402010u);

    LogCapture log;
    GenerateMipMaps(flat.data(), 0, 4, 1, kTexFormatR8G8B8A8);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 512u);
}

} // namespace

namespace
{

TEST(ImagePixelsTest, Rgba32RegionsReadEveryByteValueAsThePerTexelDecodeDoes)
{
    // 7 x 40 texels: rows with four-texel runs and a remainder, every byte value.
    const int32_t width = 7, height = 40;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 37 + i / 256);
    std::vector<Color> region(size_t(5) * 38);
    ASSERT_TRUE(GetImagePixels(pixels.data(), width, height, kTexFormatR8G8B8A8, 1, 2, 5, 38, region.data()));
    for (int32_t row = 0; row < 38; ++row)
        for (int32_t column = 0; column < 5; ++column)
        {
            Color expected;
            DecodePixelToColor(&pixels[(size_t(row + 2) * width + size_t(column + 1)) * 4], kTexFormatR8G8B8A8,
                               expected);
            const Color& read = region[size_t(row) * 5 + size_t(column)];
            EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << row << " " << column;
        }
    LogCapture log;
    EXPECT_FALSE(GetImagePixels(pixels.data(), width, height, kTexFormatR8G8B8A8, 4, 0, 5, 1, region.data()));
    EXPECT_EQ(LogCapture::Records().size(), 1u);
}

} // namespace
