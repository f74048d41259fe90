#include "images/Image.h"
#include "images/PixelAccess.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(ImageTest, ViewsKeepPixelsOnlyForImageFormatsAndPositiveSizes)
{
    uint8_t pixels[64] = {};
    struct Case
    {
        int32_t width, height;
        TextureFormat format;
        bool kept;
    };
    const Case cases[] = {{2, 2, kTexFormatA8R8G8B8, true}, {2, 2, kImageFormat1000, true},
                          {2, 2, kTexFormatR32G32B32F, true}, {2, 2, kTexFormatBC1, false},
                          {2, 2, kTexFormatR16, false},       {2, 2, 1001, false},
                          {0, 2, kTexFormatA8, false},        {2, -1, kTexFormatA8, false}};
    for (const Case& c : cases)
    {
        const ImageRef view(c.width, c.height, 8, c.format, pixels);
        EXPECT_EQ(view.HasData(), c.kept) << c.format << " " << c.width << "x" << c.height;
        EXPECT_EQ(view.GetWidth(), c.width);
    }
}

TEST(ImageTest, SubImagesAreClipped)
{
    uint8_t pixels[4 * 10] = {};
    const ImageRef view(4, 4, 10, kTexFormatR5G6B5, pixels);
    const ImageRef inner = view.GetSubImage(1, 2, 10, 10);
    EXPECT_EQ(inner.GetWidth(), 3);
    EXPECT_EQ(inner.GetHeight(), 2);
    EXPECT_EQ(inner.GetRowBytes(), 10);
    EXPECT_EQ(inner.GetImageData(), pixels + 2 * 10 + 2);
    const ImageRef corner = view.GetSubImage(-1, -1, 2, 2);
    EXPECT_EQ(corner.GetImageData(), pixels);
    EXPECT_EQ(corner.GetWidth(), 1);
    EXPECT_FALSE(view.GetSubImage(4, 0, 1, 1).HasData());
    EXPECT_FALSE(view.GetSubImage(0, 0, 0, 1).HasData());
}

TEST(ImageTest, OwningImagesEndInAZeroedTail)
{
    Image image(3, 2, kTexFormatR8G8B8);
    ASSERT_TRUE(image.HasData());
    EXPECT_EQ(image.GetRowBytes(), 9);
    const uint8_t zeros[kImageTailPadding] = {};
    EXPECT_EQ(0, std::memcmp(image.GetImageData() + 18, zeros, sizeof(zeros)));
    EXPECT_FALSE(Image(1 << 16, 1 << 16, kTexFormatR32G32B32A32F).HasData());
    EXPECT_FALSE(Image(4, 4, kTexFormatBC3).HasData());
}

} // namespace

namespace
{

// A colour quantised as each format stores it, channels it lacks read back
// as 1.
struct RoundTripCase
{
    TextureFormat format;
    Color expected;
};

TEST(ImagePixelTest, EveryImageFormatRoundTripsClampedAndQuantised)
{
    const Color input(0.5f, 1.5f, -0.25f, 0.2f);
    const RoundTripCase cases[] = {
        {kTexFormatA8, {1, 1, 1, 51 / 255.0f}},
        {kTexFormatA4R4G4B4, {8 / 15.0f, 1, 0, 3 / 15.0f}},
        {kTexFormatR8G8B8, {128 / 255.0f, 1, 0, 1}},
        {kTexFormatR8G8B8A8, {128 / 255.0f, 1, 0, 51 / 255.0f}},
        {kTexFormatA8R8G8B8, {128 / 255.0f, 1, 0, 51 / 255.0f}},
        {kTexFormatA32R32G32B32F, input},
        {kTexFormatR5G6B5, {16 / 31.0f, 1, 0, 1}},
        {kTexFormatR8G8B8Alt, {128 / 255.0f, 1, 0, 1}},
        {kTexFormatR4G4B4A4, {8 / 15.0f, 1, 0, 3 / 15.0f}},
        {kTexFormatB8G8R8A8, {128 / 255.0f, 1, 0, 51 / 255.0f}},
        {kTexFormatR16F, {0.5f, 1, 1, 1}},
        {kTexFormatR16G16F, {0.5f, 1.5f, 1, 1}},
        {kTexFormatR16G16B16A16F, {0.5f, 1.5f, -0.25f, 0.19995117f}},
        {kTexFormatR32F, {0.5f, 1, 1, 1}},
        {kTexFormatR32G32F, {0.5f, 1.5f, 1, 1}},
        {kTexFormatR32G32B32A32F, input},
        {kTexFormatR32G32B32F, {0.5f, 1.5f, -0.25f, 1}},
    };
    for (const RoundTripCase& c : cases)
    {
        uint8_t pixel[16] = {};
        EncodeColorToPixel(pixel, input, c.format);
        Color out(9, 9, 9, 9);
        DecodePixelToColor(pixel, c.format, out);
        EXPECT_NEAR(out.r, c.expected.r, 1e-6f) << c.format;
        EXPECT_NEAR(out.g, c.expected.g, 1e-6f) << c.format;
        EXPECT_NEAR(out.b, c.expected.b, 1e-6f) << c.format;
        EXPECT_NEAR(out.a, c.expected.a, 1e-6f) << c.format;
    }
}

TEST(ImagePixelTest, PackedReadsWidenFieldsAndUnknownCodesLog)
{
    const uint8_t white565[2] = {0xFF, 0xFF};
    PackedColor c;
    DecodePixelToColor32(white565, kTexFormatR5G6B5, c);
    EXPECT_EQ(c, PackedColor(255, 255, 255, 255));

    uint8_t abgr[4] = {};
    EncodeColor32ToPixel(abgr, PackedColor(1, 2, 3, 4), kImageFormat1000);
    EXPECT_EQ(abgr[0], 4);
    EXPECT_EQ(abgr[3], 1);

    LogCapture log;
    Color untouched(0.25f, 0.25f, 0.25f, 0.25f);
    DecodePixelToColor(abgr, kImageFormat1000, untouched);
    EXPECT_EQ(untouched, Color(0.25f, 0.25f, 0.25f, 0.25f));
    uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EncodeColorToPixel(block, Color(1, 1, 1, 1), kTexFormatBC1);
    EXPECT_EQ(block[0], 1);
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
}

TEST(ImagePixelTest, BlockFormatViewsHoldNoPixelsAndSubImagesClipNegativeOrigins)
{
    uint8_t pixels[100] = {};
    EXPECT_FALSE(ImageRef(4, 4, 16, kTexFormatBC1, pixels).HasData());
    const ImageRef ten(10, 10, 10, kTexFormatA8, pixels);
    const ImageRef sub = ten.GetSubImage(-5, 2, 100, 100);
    EXPECT_EQ(sub.GetImageData(), pixels + 20);
    EXPECT_EQ(sub.GetWidth(), 10);
    EXPECT_EQ(sub.GetHeight(), 8);
}

TEST(ImagePixelTest, ResamplingCopiesEqualSizesAndSkipsPairsWithoutAWorkingFormat)
{
    Image source(4, 4, kTexFormatR16F);
    std::memset(source.GetImageData(), 0x3C, size_t(source.GetRowBytes()) * 4);
    Image same(4, 4, kTexFormatR16F);
    std::memset(same.GetImageData(), 0, size_t(same.GetRowBytes()) * 4);
    ResampleImage(source, same);
    EXPECT_EQ(std::memcmp(same.GetImageData(), source.GetImageData(), size_t(same.GetRowBytes()) * 4), 0);

    Image smaller(2, 2, kTexFormatR16F);
    std::memset(smaller.GetImageData(), 0, 8);
    ResampleImage(source, smaller);
    EXPECT_EQ(Load32(smaller.GetImageData()), 0u);
    EXPECT_EQ(ChooseResampleFormat(kTexFormatR16F, kTexFormatR16F), 0);
    EXPECT_EQ(ChooseResampleFormat(kTexFormatR8G8B8A8, kTexFormatR8G8B8), kTexFormatR8G8B8A8);
    EXPECT_EQ(ChooseResampleFormat(kTexFormatR4G4B4A4, kTexFormatR5G6B5), kTexFormatR8G8B8A8);
}

TEST(ImagePixelTest, ResamplingScalesThroughTheWorkingFormat)
{
    // A flat R5G6B5 image scaled up stays flat after the RGB24 round trip.
    Image source(2, 2, kTexFormatR5G6B5);
    for (int i = 0; i < 4; ++i)
        Store16(source.GetImageData() + 2 * i, 0xF800);
    Image large(5, 3, kTexFormatR8G8B8A8);
    large.CopyPixelsFrom(source, 3);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(Load32(large.GetImageData() + 4 * i), 0xFF0000FFu) << i;
}

TEST(ImagePixelTest, ReformatKeepsOrReplacesTheBlockAndReformatWithCopyConverts)
{
    Image image(4, 4, kTexFormatR8G8B8A8);
    uint8_t* first = image.GetImageData();
    image.Reformat(2, 2, kTexFormatR8G8B8A8, false);
    EXPECT_EQ(image.GetImageData(), first);
    EXPECT_EQ(image.GetRowBytes(), 8);
    image.Reformat(2, 2, kTexFormatR8G8B8A8, true);
    EXPECT_NE(image.GetImageData(), nullptr);
    image.Reformat(3, 3, kTexFormatBC1, true);
    EXPECT_FALSE(image.HasData());

    const uint8_t rgb[6] = {10, 20, 30, 40, 50, 60};
    Image copy(2, 1, 6, kTexFormatR8G8B8, rgb);
    copy.ReformatIfChanged(2, 1, kTexFormatB8G8R8A8, 0);
    EXPECT_EQ(copy.GetFormat(), kTexFormatB8G8R8A8);
    EXPECT_EQ(Load32(copy.GetImageData() + 4), 0xFF28323Cu);
}

TEST(ImagePixelTest, PixelSpansAndBlockHelpers)
{
    const uint8_t argb[8] = {255, 1, 2, 3, 128, 4, 5, 6};
    uint8_t rgba[8] = {};
    ConvertPixelSpan(argb, kTexFormatA8R8G8B8, rgba, kTexFormatR8G8B8A8, 2);
    EXPECT_EQ(rgba[4], 4);
    EXPECT_EQ(rgba[7], 128);

    const uint8_t bc1[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t bc3[3 * 32] = {};
    EXPECT_EQ(ExpandBC1ToBC3Blocks(bc1, 8, 4, bc3, 12), 48);
    EXPECT_EQ(bc3[0], 0xFF);
    EXPECT_EQ(bc3[8], 1);
    EXPECT_EQ(bc3[24], 9);

    uint8_t padded[4 * 8];
    std::memset(padded, 0xAA, sizeof(padded));
    CopyBlocksPadded(kTexFormatBC1, bc1, 8, 4, padded, 8, 8, true);
    EXPECT_EQ(padded[15], 16);
    EXPECT_EQ(padded[16], 0);

    uint8_t edges[9] = {1, 2, 0, 3, 4, 0, 0, 0, 0};
    ExtendImageEdges(ImageRef(3, 3, 3, kTexFormatA8, edges), 2, 2);
    const uint8_t extended[9] = {1, 2, 2, 3, 4, 4, 3, 4, 4};
    EXPECT_EQ(std::memcmp(edges, extended, 9), 0);

    uint8_t premultiplied[4] = {200, 100, 50, 128};
    PremultiplyAlphaOpaque(1, 1, premultiplied, 4, kTexFormatR8G8B8A8, 2);
    EXPECT_EQ(premultiplied[0], 200 * 128 / 255);
    EXPECT_EQ(premultiplied[3], 255);
}

} // namespace
