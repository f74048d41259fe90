/*
 * Checks which formats and sizes an image view or an owning image accepts, how sub-images are
 * clipped to their parent, and that owned pixels are followed by zeroed padding. A refused image
 * is recognised by HasData being false.
 */
#include "gfx/images/Image.h"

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
        // The width is kept as given even when the pixels are refused, so a size alone does not
        // prove that there is data.
        EXPECT_EQ(view.GetWidth(), c.width);
    }
}

TEST(ImageTest, SubImagesAreClipped)
{
    uint8_t pixels[4 * 10] = {};
    // Four 16-bit pixels take 8 bytes, so a row pitch of 10 leaves 2 bytes of padding that the
    // sub-image address must step over.
    const ImageRef view(4, 4, 10, kTexFormatR5G6B5, pixels);
    const ImageRef inner = view.GetSubImage(1, 2, 10, 10);
    EXPECT_EQ(inner.GetWidth(), 3);
    EXPECT_EQ(inner.GetHeight(), 2);
    EXPECT_EQ(inner.GetRowBytes(), 10);
    // Two rows of 10 bytes plus one pixel of 2 bytes give offset 22.
    EXPECT_EQ(inner.GetImageData(), pixels + 2 * 10 + 2);
    // A negative origin loses the part outside: 2 by 2 from (-1, -1) keeps one pixel at the
    // parent's origin.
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
    // Two rows of 9 bytes fill offsets 0 to 17, so the tail starts at 18.
    EXPECT_EQ(0, std::memcmp(image.GetImageData() + 18, zeros, sizeof(zeros)));
    // 65536 * 65536 pixels of 16 bytes are 2^36 bytes, more than 32 bits can count.
    EXPECT_FALSE(Image(1 << 16, 1 << 16, kTexFormatR32G32B32A32F).HasData());
    EXPECT_FALSE(Image(4, 4, kTexFormatBC3).HasData());
}

} // namespace
