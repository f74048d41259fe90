/*
 * Checks copying, converting, scaling and clipped blitting of images, over integer, float and half
 * formats. Pixels supplies the test images, and its Ref views go to ConvertImage, whose results
 * are compared with hand-worked values or with pixels computed row by row through PixelRowJob and
 * the pixel kernels. Positions along a row or column are 16.16 fixed point throughout: the upper
 * 16 bits name the source pixel and the lower 16 the weight of its neighbour. The fixture fills
 * the shared image tables before each test.
 */
#include "images/FloatPixelConversion.h"
#include "images/HalfConversion.h"
#include "images/ImageConversion.h"
#include "images/ImageTables.h"
#include "images/PixelKernels.h"
#include "math/HalfFloat.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

// Pixels of one format in a vector, with a row length of its own.
struct Pixels
{
    // Padding is added to each row in bytes, so a 3-pixel A8 row with padding 5 is 8 bytes long.
    // The fill value covers pixels and padding alike, which lets a test see stray writes.
    Pixels(int32_t w, int32_t h, TextureFormat f, int32_t padding = 0, uint8_t fill = 0)
        : width(w), height(h), format(f), rowBytes(GetTextureRowBytes(w, f) + padding),
          bytes(size_t(rowBytes) * size_t(h), fill)
    {
    }
    // The view points into bytes and owns nothing. Assigning a new vector to bytes may move the
    // storage, so take the view afterwards.
    ImageRef Ref() { return ImageRef(width, height, rowBytes, format, bytes.data()); }
    uint8_t* At(int32_t x, int32_t y) { return bytes.data() + y * rowBytes + x * GetTextureFormatBytesPerPixel(format); }
    // The copy through memcpy allows any alignment, which odd padding can produce. The element
    // index counts in units of T from the start of the pixel, so element 2 of a half pixel is its
    // bytes 4 and 5.
    template <class T> T Get(int32_t x, int32_t y, int element = 0)
    {
        T v;
        std::memcpy(&v, At(x, y) + element * sizeof(T), sizeof(T));
        return v;
    }
    template <class T> void Set(int32_t x, int32_t y, T v, int element = 0)
    {
        std::memcpy(At(x, y) + element * sizeof(T), &v, sizeof(T));
    }
    int32_t width, height;
    TextureFormat format;
    // Must stay declared before bytes, because members are initialized in this order and the size
    // of bytes is computed from rowBytes.
    int32_t rowBytes;
    std::vector<uint8_t> bytes;
};

class ImageConversionTest : public ::testing::Test
{
protected:
    void SetUp() override { InitImageTables(); }
};

TEST_F(ImageConversionTest, SameFormatCopiesTheOverlap)
{
    Pixels source(3, 3, kTexFormatA8, 5);
    // Each byte holds its own index, so with rows of 8 bytes the second row starts at 8 and any
    // mix-up of row lengths shows in the values.
    for (int i = 0; i < 3 * 8; ++i)
        source.bytes[size_t(i)] = uint8_t(i);
    Pixels same(3, 3, kTexFormatA8, 1, 0xEE);
    ConvertImage(source.Ref(), same.Ref(), kImageScaleBilinear);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(*same.At(x, y), *source.At(x, y));
    // The destination rows are 4 bytes long, so byte 3 is padding and must keep its fill.
    EXPECT_EQ(same.bytes[3], 0xEE);

    // Another size in mode 0, and in an unknown mode: the top-left 2 x 2.
    for (int32_t mode : {0, 7})
    {
        Pixels small(2, 2, kTexFormatA8, 0, 0xEE);
        ConvertImage(source.Ref(), small.Ref(), mode);
        EXPECT_EQ(small.bytes, (std::vector<uint8_t>{0, 1, 8, 9}));
    }
}

TEST_F(ImageConversionTest, BilinearAndNearestSteps)
{
    struct Case
    {
        int32_t source, destination;
        uint32_t start, step;
    };
    // Shrinking steps by source / destination and starts at (step - 1) / 2, so 4 -> 2 steps by 2.0
    // from 0.5. Enlarging puts the first and last pixels on the source's ends, so 2 -> 5 steps by
    // 1 / 4 from 0. A single source pixel gives a step of 0.
    const Case bilinear[] = {{4, 2, 0x8000, 0x20000}, {2, 5, 0, 0x4000}, {3, 1, 0x10000, 0x30000}, {1, 1, 0, 0},
                             {4, 1, 0x18000, 0x40000}, {1, 4, 0, 0}};
    for (const Case& c : bilinear)
    {
        const ScaleSteps steps = ComputeBilinearSteps(c.source, c.destination);
        EXPECT_EQ(steps.start, c.start) << c.source << " -> " << c.destination;
        EXPECT_EQ(steps.step, c.step) << c.source << " -> " << c.destination;
    }
    // Nearest sampling starts half a step in: 3 -> 2 steps by 1.5 from 0.75, so it reads positions
    // 0.75 and 2.25, which are pixels 0 and 2.
    const ScaleSteps nearest = ComputeNearestSteps(3, 2);
    EXPECT_EQ(nearest.step, 0x18000u);
    EXPECT_EQ(nearest.start, 0xC000u);
}

TEST_F(ImageConversionTest, BilinearSamplesBetweenPixels)
{
    // 4 -> 2 samples 0.5 and 2.5; 2 -> 5 samples 0, 0.25, ..., 1.
    Pixels wide(4, 1, kTexFormatA8);
    wide.bytes = {0, 100, 200, 40};
    Pixels half(2, 1, kTexFormatA8);
    ConvertImage(wide.Ref(), half.Ref(), kImageScaleBilinear);
    EXPECT_EQ(half.bytes, (std::vector<uint8_t>{50, 120}));

    Pixels two(2, 1, kTexFormatA8);
    two.bytes = {0, 200};
    Pixels five(5, 1, kTexFormatA8);
    ConvertImage(two.Ref(), five.Ref(), kImageScaleBilinear);
    EXPECT_EQ(five.bytes, (std::vector<uint8_t>{0, 50, 100, 150, 200}));

    // Shrinking two pixels to one samples at 0.5, the mean of 0 and 200.
    Pixels one(1, 1, kTexFormatA8);
    ConvertImage(two.Ref(), one.Ref(), kImageScaleBilinear);
    EXPECT_EQ(one.bytes[0], 100);
}

TEST_F(ImageConversionTest, NearestPicksRowsAndConvertsAtTheSmallerWidth)
{
    Pixels source(1, 3, kTexFormatA8);
    // The two rows sampled are at 0.75 and 2.25, so 10 and 30 are kept and the middle row is
    // skipped.
    source.bytes = {10, 20, 30};
    Pixels dest(1, 2, kTexFormatA8);
    ConvertImage(source.Ref(), dest.Ref(), kImageScaleNearest);
    EXPECT_EQ(dest.bytes, (std::vector<uint8_t>{10, 30}));

    // Shrinking into another format works in the source's format first.
    Pixels argb(4, 1, kTexFormatA8R8G8B8);
    // Alpha is the low byte and red the one above it, so the four reds are 0, 64, 128 and 192.
    for (int x = 0; x < 4; ++x)
        argb.Set<uint32_t>(x, 0, 0xFF | uint32_t(x * 64) << 8);
    Pixels narrow(2, 1, kTexFormatR5G6B5);
    Pixels wider(8, 1, kTexFormatR5G6B5);
    // The narrower destination is scaled first, so only 2 pixels are converted instead of 4. For
    // the wider one the 4 source pixels are converted before scaling.
    EXPECT_EQ(ChooseScalingWorkFormat(narrow.Ref(), argb.Ref(), kImageScaleNearest), kTexFormatA8R8G8B8);
    EXPECT_EQ(ChooseScalingWorkFormat(wider.Ref(), argb.Ref(), kImageScaleNearest), kTexFormatR5G6B5);
    ConvertImage(argb.Ref(), narrow.Ref(), kImageScaleNearest);
    // 4 -> 2 steps by 2.0 from 1.0 and picks pixels 1 and 3. Their reds, 64 and 192, lose their
    // low three bits on the way to 5.
    EXPECT_EQ(narrow.Get<uint16_t>(0, 0), uint16_t((64 >> 3) << 11));
    EXPECT_EQ(narrow.Get<uint16_t>(1, 0), uint16_t((192 >> 3) << 11));
}

TEST_F(ImageConversionTest, WorkFormatOfBilinearScaling)
{
    // R5G6B5 -> A8R8G8B8 in mode 2: the source rows widen first, so the
    // filter sees 8-bit channels.
    Pixels source(2, 1, kTexFormatR5G6B5);
    source.Set<uint16_t>(0, 0, 0x0000);
    source.Set<uint16_t>(1, 0, 0xF800);
    Pixels dest(3, 1, kTexFormatA8R8G8B8);
    Pixels rgb(3, 1, kTexFormatR8G8B8), a8(3, 1, kTexFormatA8);
    // In these three pairs the format with more bytes per pixel is chosen, whichever side it is
    // on.
    EXPECT_EQ(ChooseScalingWorkFormat(dest.Ref(), source.Ref(), kImageScaleBilinear), kTexFormatA8R8G8B8);
    EXPECT_EQ(ChooseScalingWorkFormat(a8.Ref(), rgb.Ref(), kImageScaleBilinear), kTexFormatR8G8B8);
    EXPECT_EQ(ChooseScalingWorkFormat(a8.Ref(), source.Ref(), kImageScaleBilinear), kTexFormatR5G6B5);
    ConvertImage(source.Ref(), dest.Ref(), kImageScaleBilinear);
    // The middle pixel samples at 0.5 between red 0 and 255. The filter truncates, so 127.5
    // becomes 127.
    EXPECT_EQ(dest.Get<uint32_t>(1, 0), 0xFFu | (127u << 8));
    EXPECT_EQ(dest.Get<uint32_t>(2, 0), 0xFFu | (255u << 8));
}

// The bilinear formula per channel, truncating at both stages.
uint32_t Reference(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fx, uint32_t fy, int f)
{
    // The two weights of each blend add up to this value, so equal inputs come out unchanged. With
    // f = 8, blending 0 and 255 at fx = 128 gives 32640 >> 8 = 127.
    const uint32_t one = 1u << f;
    const uint32_t top = (a * (one - fx) + b * fx) >> f;
    const uint32_t bottom = (c * (one - fx) + d * fx) >> f;
    return (top * (one - fy) + bottom * fy) >> f;
}

TEST_F(ImageConversionTest, BilinearKernelsFollowTheTruncatingFormula)
{
    struct Layout
    {
        TextureFormat format;
        int bits;                 // fraction width
        std::vector<std::pair<int, int>> channels; // shift, width
    };
    // R5G6B5 uses 5 fraction bits for all three channels, even for its 6-bit green. The shifts
    // refer to the pixel loaded as a little-endian number.
    const Layout layouts[] = {
        {kTexFormatA8, 8, {{0, 8}}},
        {kTexFormatR8G8B8, 8, {{0, 8}, {8, 8}, {16, 8}}},
        {kTexFormatA8R8G8B8, 8, {{0, 8}, {8, 8}, {16, 8}, {24, 8}}},
        {kTexFormatR5G6B5, 5, {{0, 5}, {5, 6}, {11, 5}}},
        {kTexFormatA4R4G4B4, 4, {{0, 4}, {4, 4}, {8, 4}, {12, 4}}},
    };
    // The fixed seed makes a failing pixel reproducible.
    std::mt19937 random(7);
    for (const Layout& layout : layouts)
    {
        const int32_t bytes = GetTextureFormatBytesPerPixel(layout.format);
        constexpr int32_t kWidth = 17;
        Pixels upper(kWidth, 1, layout.format), lower(kWidth, 1, layout.format);
        for (uint8_t& b : upper.bytes)
            b = uint8_t(random());
        for (uint8_t& b : lower.bytes)
            b = uint8_t(random());
        std::vector<uint8_t> out(size_t(kWidth) * 3 * size_t(bytes));
        PixelRowJob job;
        job.destination = out.data();
        job.source = upper.bytes.data();
        job.secondSource = lower.bytes.data();
        // These are 49 pixels. The last one sits at 0x1234 + 48 x 0x5321, about column 15.66, so
        // column 16, the last in the row, is the furthest neighbour read.
        job.count = kWidth * 3 - 2;
        job.xPosition = 0x1234;
        job.xStep = 0x5321;
        job.yFraction = 0xA5C3;
        job.sourceCount = kWidth;
        GetIntegerPixelKernel(layout.format, layout.format, kPixelKernelBilinear)(job);
        const int f = layout.bits;
        // Only the top f bits of the fraction count. 0xA5C3 becomes 165 with 8 bits, 20 with 5 and
        // 10 with 4.
        const uint32_t fy = job.yFraction >> (16 - f);
        for (uint32_t i = 0; i < job.count; ++i)
        {
            const uint32_t x = job.xPosition + i * job.xStep;
            const uint32_t c = x >> 16, n = std::min<uint32_t>(c + 1, kWidth - 1);
            const uint32_t fx = (x >> (16 - f)) & ((1u << f) - 1);
            auto pixel = [&](Pixels& p, uint32_t column) {
                // Must start at zero, because the copy fills only as many low bytes as the format
                // has and the rest would be undefined.
                uint32_t v = 0;
                std::memcpy(&v, p.At(int32_t(column), 0), size_t(bytes));
                return v;
            };
            uint32_t expected = 0;
            for (auto [shift, width] : layout.channels)
            {
                const uint32_t m = (1u << width) - 1;
                expected |= Reference((pixel(upper, c) >> shift) & m, (pixel(upper, n) >> shift) & m,
                                      (pixel(lower, c) >> shift) & m, (pixel(lower, n) >> shift) & m, fx, fy, f)
                            << shift;
            }
            uint32_t got = 0;
            std::memcpy(&got, out.data() + i * size_t(bytes), size_t(bytes));
            ASSERT_EQ(got, expected) << layout.format << " pixel " << i;
        }
    }
}

// Enlarging filters each source row across once and blends the filtered
// rows; the pixels equal the row kernel's, conversions before and after
// included.
TEST_F(ImageConversionTest, EnlargingMatchesTheRowKernel)
{
    std::mt19937 random(99);
    Pixels source(7, 5, kTexFormatR8G8B8, 3);
    for (uint8_t& b : source.bytes)
        b = uint8_t(random());
    Pixels dest(23, 17, kTexFormatB8G8R8A8);
    ConvertImage(source.Ref(), dest.Ref(), kImageScaleBilinear);

    // The reference repeats the three stages apart: the whole source is converted to A8R8G8B8,
    // each row is scaled there, and the result is converted to the destination format.
    Pixels hub(7, 5, kTexFormatA8R8G8B8);
    RowConverter in = MakeIntegerRowConverter(kTexFormatR8G8B8, kTexFormatA8R8G8B8);
    ConvertImageRows(in, source.Ref(), hub.Ref());
    Pixels scaled(23, 17, kTexFormatA8R8G8B8);
    const ScaleSteps xs = ComputeBilinearSteps(7, 23), ys = ComputeBilinearSteps(5, 17);
    for (int32_t r = 0; r < 17; ++r)
    {
        const uint32_t y = ys.start + uint32_t(r) * ys.step;
        // Row 4 is the last of the five source rows. The final destination row lands exactly on it
        // and has no row below, so the lower row is clamped to it.
        const int32_t upper = int32_t(y >> 16), lower = std::min(upper + 1, 4);
        PixelRowJob job;
        job.destination = scaled.At(0, r);
        job.source = hub.At(0, upper);
        job.secondSource = hub.At(0, lower);
        job.count = 23;
        job.xPosition = xs.start;
        job.xStep = xs.step;
        job.yFraction = y & 0xFFFF;
        job.sourceCount = 7;
        GetIntegerPixelKernel(kTexFormatA8R8G8B8, kTexFormatA8R8G8B8, kPixelKernelBilinear)(job);
    }
    Pixels expected(23, 17, kTexFormatB8G8R8A8);
    RowConverter out = MakeIntegerRowConverter(kTexFormatA8R8G8B8, kTexFormatB8G8R8A8);
    ConvertImageRows(out, scaled.Ref(), expected.Ref());
    // Neither image has padding, so whole buffers can be compared.
    EXPECT_EQ(dest.bytes, expected.bytes);
}

// Halving (a mip level) answers what the row kernel answers for the same
// rows and steps, for widths with and without a tail past whole groups of
// pixels, with padded rows.
TEST_F(ImageConversionTest, HalvingMatchesTheRowKernel)
{
    std::mt19937 random(5);
    for (int32_t width : {1, 3, 4, 5, 8, 13})
    {
        Pixels source(2 * width, 6, kTexFormatR8G8B8A8, 12);
        for (uint8_t& b : source.bytes)
            b = uint8_t(random());
        Pixels dest(width, 3, kTexFormatR8G8B8A8, 4);
        ConvertImage(source.Ref(), dest.Ref(), kImageScaleBilinear);

        Pixels expected(width, 3, kTexFormatR8G8B8A8, 4);
        // Halving starts at 0.5 and steps by 2.0 on both axes, so each pixel blends a 2 x 2 group
        // of its own. Destination row 1 sits at 2.5 and reads source rows 2 and 3.
        const ScaleSteps xs = ComputeBilinearSteps(2 * width, width), ys = ComputeBilinearSteps(6, 3);
        for (int32_t r = 0; r < 3; ++r)
        {
            const SourceRowPair rows = GetSourceRows(ys, r, 6);
            PixelRowJob job;
            job.destination = expected.At(0, r);
            job.source = source.At(0, rows.upper);
            job.secondSource = source.At(0, rows.lower);
            job.count = uint32_t(width);
            job.xPosition = xs.start;
            job.xStep = xs.step;
            job.yFraction = rows.y & 0xFFFF;
            job.sourceCount = uint32_t(2 * width);
            GetIntegerBilinearScaler(kTexFormatR8G8B8A8)(job);
        }
        // Only the pixels of each row are compared, leaving the 4 padding bytes out.
        for (int32_t r = 0; r < 3; ++r)
            EXPECT_EQ(0, std::memcmp(dest.At(0, r), expected.At(0, r), size_t(width) * 4)) << width << " " << r;
    }
}

// A view ending exactly at the end of its memory: the neighbour column of the
// last pixel is never read past the row.
TEST_F(ImageConversionTest, BilinearNeverReadsPastTheRow)
{
    std::vector<uint8_t> row = {10, 20};
    // Asks for storage of exactly two bytes, so that a read past the row would leave the
    // allocation, where a memory checker can catch it.
    row.shrink_to_fit();
    Pixels dest(5, 1, kTexFormatA8);
    const ImageRef exact(2, 1, 2, kTexFormatA8, row.data());
    ConvertImage(exact, dest.Ref(), kImageScaleBilinear);
    // The last of the five samples falls exactly on source pixel 1, which has no right neighbour.
    EXPECT_EQ(dest.bytes.back(), 20);

    std::vector<float> floats = {1.0f, 3.0f};
    Pixels floatDest(3, 1, kTexFormatR32F);
    ConvertImage(ImageRef(2, 1, 8, kTexFormatR32F, floats.data()), floatDest.Ref(), kImageScaleBilinear);
    EXPECT_EQ(floatDest.Get<float>(2, 0), 3.0f);
}

// The last column of an enlargement sits exactly on the last source pixel:
// its missing neighbour weighs 0 as a zero, so an infinity there stays an
// infinity instead of becoming 0 x infinity = NaN.
TEST_F(ImageConversionTest, AnInfiniteLastColumnStaysInfiniteWhenEnlarged)
{
    const float inf = std::numeric_limits<float>::infinity();
    Pixels source(2, 2, kTexFormatR32F);
    source.Set<float>(0, 0, 1.0f);
    source.Set<float>(1, 0, inf);
    source.Set<float>(0, 1, 1.0f);
    source.Set<float>(1, 1, 2.0f);
    Pixels dest(3, 3, kTexFormatR32F);
    ConvertImage(source.Ref(), dest.Ref(), kImageScaleBilinear);
    // The three samples on each axis are at 0, 0.5 and 1, so this pixel takes source pixel (1, 0)
    // alone.
    EXPECT_EQ(dest.Get<float>(2, 0), inf);
    // This one lies exactly on source row 1, so the infinity in the row above must have no part in
    // it.
    EXPECT_EQ(dest.Get<float>(2, 2), 2.0f);

    Pixels halves(2, 2, kTexFormatR16F);
    halves.Set<uint16_t>(1, 0, 0x7C00);
    Pixels halfDest(3, 3, kTexFormatR16F);
    ConvertImage(halves.Ref(), halfDest.Ref(), kImageScaleBilinear);
    EXPECT_EQ(halfDest.Get<uint16_t>(2, 0), 0x7C00);
}

TEST_F(ImageConversionTest, CachedSourceRowsStayRightWhileEnlarging)
{
    // A4R4G4B4 -> A8R8G8B8 enlarging 2 rows to 7: the two cached converted
    // rows serve every destination row.
    Pixels source(1, 2, kTexFormatA4R4G4B4);
    // The two rows differ only in green, which goes from 0 to 15 in 4 bits and so from 0 to 255
    // after widening.
    source.Set<uint16_t>(0, 0, 0xF000);
    source.Set<uint16_t>(0, 1, 0xF0F0);
    Pixels dest(2, 7, kTexFormatA8R8G8B8);
    ConvertImage(source.Ref(), dest.Ref(), kImageScaleBilinear);
    for (int y = 0; y < 7; ++y)
    {
        // Row y lies y / 6 of the way between the two source rows, so y = 3 expects 127. The
        // tolerance of 1 covers the truncation in the fixed-point step and in the filter.
        const uint32_t g = (255 * uint32_t(y) * 0x10000 / 6) >> 16;
        EXPECT_NEAR(double(dest.Get<uint32_t>(0, y) >> 16 & 0xFF), double(g), 1.0) << y;
    }
}

TEST_F(ImageConversionTest, TooLargeImagesAreNotScaled)
{
    // Has to exist before the call, as the refusal is judged by the record it leaves as well as by
    // the untouched destination.
    LogCapture log;
    uint8_t byte = 7;
    Pixels dest(2, 2, kTexFormatA8, 0, 0xEE);
    // The view claims 32768 pixels over a single byte of memory, so the size must be refused
    // before any pixel is read.
    ConvertImage(ImageRef(32768, 1, 1, kTexFormatA8, &byte), dest.Ref(), kImageScaleBilinear);
    EXPECT_EQ(dest.bytes, std::vector<uint8_t>(4, 0xEE));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
}

TEST_F(ImageConversionTest, BlitImageAtClipsToTheDestination)
{
    Pixels source(4, 1, kTexFormatA8);
    source.bytes = {1, 2, 3, 4};
    Pixels dest(3, 2, kTexFormatA8R8G8B8);
    // An offset of -2 drops the first two source pixels, so 3 and 4 land in columns 0 and 1 of row
    // 1. A8 becomes the alpha in the low byte, with the colour bytes 0, and column 2 is not
    // covered.
    BlitImageAt(source.Ref(), dest.Ref(), -2, 1);
    EXPECT_EQ(dest.Get<uint32_t>(0, 1), 3u);
    EXPECT_EQ(dest.Get<uint32_t>(1, 1), 4u);
    EXPECT_EQ(dest.Get<uint32_t>(2, 1), 0u);
    EXPECT_EQ(dest.Get<uint32_t>(0, 0), 0u);

    const std::vector<uint8_t> before = dest.bytes;
    // These positions are the first that miss on their side: x = 3 is the destination's width, x =
    // -4 the source's width to the left, and y = 2 the destination's height. Nothing may be
    // written.
    BlitImageAt(source.Ref(), dest.Ref(), 3, 0);
    BlitImageAt(source.Ref(), dest.Ref(), -4, 0);
    BlitImageAt(source.Ref(), dest.Ref(), 0, 2);
    EXPECT_EQ(dest.bytes, before);
}

TEST_F(ImageConversionTest, FloatConversionsMatchChannelsByName)
{
    Pixels r32(1, 1, kTexFormatR32F);
    r32.Set<float>(0, 0, 0.5f);
    Pixels rgba16(1, 1, kTexFormatR16G16B16A16F);
    ConvertImage(r32.Ref(), rgba16.Ref(), 0);
    EXPECT_EQ(rgba16.Get<uint16_t>(0, 0, 0), 0x3800);
    // Channels that the source lacks, alpha included, are filled with 1.0, which is 0x3C00 as a
    // half.
    for (int c = 1; c < 4; ++c)
        EXPECT_EQ(rgba16.Get<uint16_t>(0, 0, c), 0x3C00);

    const uint16_t halves[4] = {0x3800, 0x3400, 0x3000, 0x2C00}; // 0.5, 0.25, 0.125, 0.0625
    std::memcpy(rgba16.bytes.data(), halves, 8);
    Pixels argb32(1, 1, kTexFormatA32R32G32B32F);
    ConvertImage(rgba16.Ref(), argb32.Ref(), 0);
    // A32R32G32B32F keeps alpha first, so the source's fourth value moves to element 0 and the
    // colours shift up by one.
    EXPECT_EQ(argb32.Get<float>(0, 0, 0), 0.0625f);
    EXPECT_EQ(argb32.Get<float>(0, 0, 1), 0.5f);
    EXPECT_EQ(argb32.Get<float>(0, 0, 2), 0.25f);
    EXPECT_EQ(argb32.Get<float>(0, 0, 3), 0.125f);

    Pixels argb(1, 1, kTexFormatA8R8G8B8);
    argb.bytes = {0, 255, 0, 0};
    ConvertImage(argb.Ref(), r32.Ref(), 0);
    // The expected value is the same product the conversion uses, so the comparison can be exact
    // without assuming that it equals 1.0.
    EXPECT_EQ(r32.Get<float>(0, 0), kByteToFloatScale * 255.0f);

    Pixels rgba32(2, 1, kTexFormatR32G32B32A32F);
    // Values outside 0 to 1 are clamped, so -0.5 gives 0 and 2.0 gives 255. The others round: 0.5
    // is 127.5 and becomes 128, 0.25 is 63.75 and becomes 64. The alphas, 1.0 and -3.0, are
    // dropped.
    const float values[8] = {-0.5f, 2.0f, 0.5f, 1.0f, 0.25f, 0.0f, 1.0f, -3.0f};
    std::memcpy(rgba32.bytes.data(), values, sizeof(values));
    Pixels rgb(2, 1, kTexFormatR8G8B8);
    ConvertImage(rgba32.Ref(), rgb.Ref(), 0);
    EXPECT_EQ(rgb.bytes, (std::vector<uint8_t>{0, 255, 128, 64, 0, 255}));
}

TEST_F(ImageConversionTest, EveryFloatPairConvertsInOnePass)
{
    const TextureFormat formats[] = {kTexFormatR32F,        kTexFormatR32G32F,       kTexFormatR32G32B32F,
                                     kTexFormatR32G32B32A32F, kTexFormatA32R32G32B32F, kTexFormatR16F,
                                     kTexFormatR16G16F,     kTexFormatR16G16B16A16F};
    for (TextureFormat from : formats)
    {
        for (TextureFormat to : formats)
        {
            RowConverter converter = MakeFloatRowConverter(from, to);
            EXPECT_FALSE(converter.IsEmpty());
            // Each pair must have a direct converter, with no intermediate format between the two.
            EXPECT_FALSE(converter.IsTwoStep());
            // R = 0.75 survives into every format's red channel.
            Pixels source(1, 1, from), dest(1, 1, to);
            // 0x3A00 is 0.75 as a half. The value is exact in both widths, so the results can be
            // compared for equality.
            if (IsHalfFloatTextureFormat(from))
                source.Set<uint16_t>(0, 0, 0x3A00);
            else
                source.Set<float>(0, 0, 0.75f, from == kTexFormatA32R32G32B32F ? 1 : 0);
            ConvertImageRows(converter, source.Ref(), dest.Ref());
            const int red = to == kTexFormatA32R32G32B32F ? 1 : 0;
            if (IsHalfFloatTextureFormat(to))
                EXPECT_EQ(dest.Get<uint16_t>(0, 0, red), 0x3A00) << from << " -> " << to;
            else
                EXPECT_EQ(dest.Get<float>(0, 0, red), 0.75f) << from << " -> " << to;
        }
    }
}

TEST_F(ImageConversionTest, FloatImagesScaleBilinearlyInBothModes)
{
    Pixels source(4, 4, kTexFormatR32F);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            source.Set<float>(x, y, float(x + 10 * y));
    for (int32_t mode : {kImageScaleNearest, kImageScaleBilinear})
    {
        Pixels dest(2, 2, kTexFormatR32F);
        ConvertImage(source.Ref(), dest.Ref(), mode);
        // 4 -> 2 samples at 0.5 and 2.5 on both axes. With x + 10y as the picture, the first pixel
        // is 0.5 + 5 and the last 2.5 + 25, and the nearest mode gives the same because float
        // images are always filtered.
        EXPECT_FLOAT_EQ(dest.Get<float>(0, 0), 0.5f + 5.0f);
        EXPECT_FLOAT_EQ(dest.Get<float>(1, 1), 2.5f + 25.0f);
    }

    // Half scalers truncate on the way back.
    Pixels halves(2, 1, kTexFormatR16F);
    // 0x3C00 and 0x3C01 are neighbouring halves, so their midpoint fits neither. Truncating gives
    // 0x3C00, where rounding half up would give 0x3C01.
    halves.Set<uint16_t>(0, 0, 0x3C00);
    halves.Set<uint16_t>(1, 0, 0x3C01);
    Pixels three(3, 1, kTexFormatR16F);
    ConvertImage(halves.Ref(), three.Ref(), kImageScaleBilinear);
    EXPECT_EQ(three.Get<uint16_t>(1, 0), FloatToHalfTruncating(float((1.0 + HalfToFloat(0x3C01)) / 2)));

    // Integer into float scales in the float format: R of A8R8G8B8 into R32F.
    Pixels argb(2, 1, kTexFormatA8R8G8B8);
    // The bytes are in the order A, R, G, B, so the reds are 0 and 255 and the middle of the three
    // scaled pixels is 0.5.
    argb.bytes = {255, 0, 0, 0, 255, 255, 0, 0};
    Pixels wide(3, 1, kTexFormatR32F);
    ConvertImage(argb.Ref(), wide.Ref(), kImageScaleBilinear);
    EXPECT_FLOAT_EQ(wide.Get<float>(1, 0), 0.5f);

    // And float into integer.
    Pixels narrow(1, 1, kTexFormatR8G8B8A8);
    ConvertImage(wide.Ref(), narrow.Ref(), kImageScaleBilinear);
    // 3 -> 1 samples exactly on the middle pixel, 0.5, which becomes 128. Green, blue and alpha do
    // not exist in R32F and are filled with 1.0, so they come out as 255.
    EXPECT_EQ(narrow.bytes, (std::vector<uint8_t>{128, 255, 255, 255}));
}

TEST_F(ImageConversionTest, ScalingBetweenTwoFloatFormatsIsRefused)
{
    LogCapture log;
    // Both the size and the float format differ here. The call must leave the destination's fill
    // as it was and write one log record, although the same two formats convert directly at equal
    // size.
    Pixels source(4, 4, kTexFormatR32F, 0, 0x11), dest(2, 2, kTexFormatR16F, 0, 0xEE);
    ConvertImage(source.Ref(), dest.Ref(), kImageScaleBilinear);
    EXPECT_EQ(dest.bytes, std::vector<uint8_t>(8, 0xEE));
    EXPECT_EQ(LogCapture::Records().size(), 1u);
}

} // namespace
