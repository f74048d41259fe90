/*
 * Checks the integer pixel row converters, the image row loop built on them, the luminance tables
 * and the first use of those tables from several threads. Most tests go through ConvertPixels or
 * Convert1, which make a converter for a format pair, run one job and return just the destination
 * bytes. The fixture fills the shared g_ImageTables before its tests, while the threaded test at
 * the end leaves that out on purpose. Expected values are literal bytes, or come from a second
 * route through A8R8G8B8.
 */
#include "images/ImageConversion.h"
#include "images/ImageTables.h"
#include "images/PixelConversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{

// Source must hold count pixels of the from format. The output starts with four bytes per pixel
// plus four spare, enough for the widest integer format used here, and is then cut to the real
// size so results compare with ==. The 0xEE fill makes bytes the converter failed to write show up
// as a mismatch.
std::vector<uint8_t> ConvertPixels(TextureFormat from, TextureFormat to, const std::vector<uint8_t>& source,
                                   uint32_t count)
{
    std::vector<uint8_t> out(size_t(count) * 4 + 4, 0xEE);
    RowConverter converter = MakeIntegerRowConverter(from, to);
    EXPECT_FALSE(converter.IsEmpty()) << from << " -> " << to;
    PixelRowJob job;
    job.source = source.data();
    job.destination = out.data();
    job.count = count;
    converter.Run(job);
    const int32_t bytes = to == kImageFormatL8 ? 1 : GetTextureFormatBytesPerPixel(to);
    out.resize(size_t(count) * size_t(bytes));
    return out;
}

std::vector<uint8_t> Convert1(TextureFormat from, TextureFormat to, std::vector<uint8_t> pixel)
{
    return ConvertPixels(from, to, pixel, 1);
}

// Low byte first, as a 16-bit pixel lies in little-endian memory: Word(0x2188) is {0x88, 0x21}.
std::vector<uint8_t> Word(uint16_t w)
{
    return {uint8_t(w), uint8_t(w >> 8)};
}

class PixelConversionTest : public ::testing::Test
{
protected:
    void SetUp() override { InitImageTables(); }
};

TEST_F(PixelConversionTest, KnownPixels)
{
    struct Case
    {
        TextureFormat from, to;
        std::vector<uint8_t> source, expected;
    };
    const std::vector<uint8_t> argb = {0x11, 0x22, 0x33, 0x44};
    // Widening repeats the top bits in the low ones: 0xAE6D holds red 21, green 51 and blue 13,
    // and red becomes 21 << 3 | 21 >> 2 = 0xAD. Narrowing drops low bits: 0x22, 0x33, 0x44 become
    // 4, 12, 8, packed as 0x2188. A source without alpha reads as opaque, so R5G6B5 to A8 gives
    // 0xFF, while an A8 source has black colour.
    const Case cases[] = {
        {kTexFormatR5G6B5, kTexFormatR8G8B8, Word(0xAE6D), {0xAD, 0xCF, 0x6B}},
        {kTexFormatR5G6B5, kTexFormatA4R4G4B4, Word(0xAE6D), Word(0xFAC6)},
        {kTexFormatR5G6B5, kTexFormatA8R8G8B8, Word(0xAE6D), {0xFF, 0xAD, 0xCF, 0x6B}},
        {kTexFormatA8R8G8B8, kTexFormatR5G6B5, argb, Word(0x2188)},
        {kTexFormatA8R8G8B8, kTexFormatA4R4G4B4, argb, Word(0x1234)},
        {kTexFormatA8R8G8B8, kTexFormatR4G4B4A4, argb, Word(0x2341)},
        {kTexFormatA8R8G8B8, kTexFormatR8G8B8A8, argb, {0x22, 0x33, 0x44, 0x11}},
        {kTexFormatA8R8G8B8, kImageFormat1000, argb, {0x11, 0x44, 0x33, 0x22}},
        {kTexFormatA8R8G8B8, kTexFormatB8G8R8A8, argb, {0x44, 0x33, 0x22, 0x11}},
        {kTexFormatA4R4G4B4, kTexFormatB8G8R8A8, Word(0x1234), {0x44, 0x33, 0x22, 0x11}},
        {kTexFormatA4R4G4B4, kImageFormat1000, Word(0x1234), {0x11, 0x44, 0x33, 0x22}},
        {kTexFormatA8, kTexFormatA8R8G8B8, {0x5A}, {0x5A, 0, 0, 0}},
        {kImageFormatL8, kTexFormatA4R4G4B4, {0x5A}, Word(0xF555)},
        {kTexFormatA8, kTexFormatR5G6B5, {0x5A}, Word(0)},
        {kTexFormatR5G6B5, kTexFormatA8, Word(0xAE6D), {0xFF}},
        {kTexFormatR8G8B8A8, kTexFormatB8G8R8A8, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {kTexFormatR8G8B8Alt, kTexFormatR8G8B8, {1, 2, 3}, {3, 2, 1}},
        {kImageFormatL8, kTexFormatR8G8B8Alt, {7}, {7, 7, 7}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Convert1(c.from, c.to, c.source), c.expected) << c.from << " -> " << c.to;
}

// Whatever the table holds, every pair gives the bytes of the path through
// A8R8G8B8.
TEST_F(PixelConversionTest, EveryPairMatchesTheHubPath)
{
    const TextureFormat formats[] = {kTexFormatA8,        kImageFormatL8,     kTexFormatA4R4G4B4, kTexFormatR8G8B8,
                                     kTexFormatR8G8B8A8,  kTexFormatA8R8G8B8, kTexFormatR5G6B5,   kTexFormatR8G8B8Alt,
                                     kTexFormatR4G4B4A4, kTexFormatB8G8R8A8, kImageFormat1000};
    constexpr uint32_t kCount = 64;
    // The fixed seed gives the same bytes on each run, so a failing pair can be reproduced.
    std::mt19937 random(47);
    // Sized for four-byte pixels; narrower formats read just the front of the same bytes.
    std::vector<uint8_t> source(kCount * 4 + 4);
    for (uint8_t& b : source)
        b = uint8_t(random());
    for (TextureFormat from : formats)
    {
        const std::vector<uint8_t> hub = ConvertPixels(from, kTexFormatA8R8G8B8, source, kCount);
        for (TextureFormat to : formats)
        {
            const std::vector<uint8_t> direct = ConvertPixels(from, to, source, kCount);
            if (from == to)
            {
                // A format to itself copies.
                EXPECT_EQ(0, std::memcmp(direct.data(), source.data(), direct.size())) << from;
                continue;
            }
            EXPECT_EQ(direct, ConvertPixels(kTexFormatA8R8G8B8, to, hub, kCount)) << from << " -> " << to;
        }
    }
    // A8 to R5G6B5 has no direct routine and needs an intermediate row, whereas R5G6B5 to A8R8G8B8
    // is one step. A pair with a format outside the integer set yields an empty converter, which
    // callers have to test for.
    EXPECT_TRUE(MakeIntegerRowConverter(kTexFormatA8, kTexFormatR5G6B5).IsTwoStep());
    EXPECT_FALSE(MakeIntegerRowConverter(kTexFormatR5G6B5, kTexFormatA8R8G8B8).IsTwoStep());
    EXPECT_TRUE(MakeIntegerRowConverter(kTexFormatR32F, kTexFormatA8).IsEmpty());
    EXPECT_TRUE(MakeIntegerRowConverter(kTexFormatA8, kTexFormatPacked422).IsEmpty());
}

TEST_F(PixelConversionTest, IntermediateRowGrowsOnceAndEndsInAZeroPixel)
{
    // A two-step pair is needed here, since it is the kind that uses the intermediate row.
    RowConverter converter = MakeIntegerRowConverter(kTexFormatA8, kTexFormatR5G6B5);
    std::vector<uint8_t> source(100, 0xFF), out(200);
    PixelRowJob job;
    job.source = source.data();
    job.destination = out.data();
    job.count = 1;
    ASSERT_TRUE(converter.Run(job));
    EXPECT_EQ(converter.GetCapacity(), 1u);
    job.count = 100;
    ASSERT_TRUE(converter.Run(job));
    // Capacity counts pixels. A shorter row must keep this buffer, so a changed pointer after the
    // 50-pixel run would mean a needless reallocation.
    const uint8_t* grown = converter.GetBuffer();
    EXPECT_EQ(converter.GetCapacity(), 100u);
    job.count = 50;
    ASSERT_TRUE(converter.Run(job));
    EXPECT_EQ(converter.GetBuffer(), grown);
    job.count = 100;
    ASSERT_TRUE(converter.Run(job));
    const uint8_t zero[4] = {};
    // 100 intermediate pixels of four bytes end at byte 400, so the buffer has to hold one more
    // pixel than GetCapacity reports, and that one stays zero.
    EXPECT_EQ(0, std::memcmp(converter.GetBuffer() + 400, zero, 4));
}

TEST_F(PixelConversionTest, ConvertImageRowsConvertsTheOverlapOnly)
{
    // 3 x 2 source with padded rows, 2 x 3 destination with padded rows.
    std::vector<uint8_t> source(2 * 16, 0), dest(3 * 10, 0xCC);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            std::memcpy(&source[size_t(y * 16 + x * 4)], std::array<uint8_t, 4>{0xFF, uint8_t(y), uint8_t(x), 9}.data(), 4);
    // Strides are 16 and 10 bytes for rows of 12 and 6 pixel bytes, so a loop that stepped by
    // width instead of stride would land in the wrong place.
    const ImageRef from(3, 2, 16, kTexFormatA8R8G8B8, source.data());
    const ImageRef to(2, 3, 10, kTexFormatR8G8B8, dest.data());
    RowConverter converter = MakeIntegerRowConverter(kTexFormatA8R8G8B8, kTexFormatR8G8B8);
    ConvertImageRows(converter, from, to);
    // The overlap is 2 x 2. Source pixel (x, y) is FF, y, x, 9 and loses its alpha, giving y, x,
    // 9. The third source column is dropped, and the 0xCC bytes prove that row padding and the
    // third destination row are untouched.
    const std::vector<uint8_t> expected = {0, 0, 9, 0, 1, 9, 0xCC, 0xCC, 0xCC, 0xCC,
                                           1, 0, 9, 1, 1, 9, 0xCC, 0xCC, 0xCC, 0xCC,
                                           0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
    EXPECT_EQ(dest, expected);

    // An empty converter must leave the destination as it was.
    RowConverter none = MakeIntegerRowConverter(kTexFormatA8R8G8B8, kTexFormatR16);
    const std::vector<uint8_t> before = dest;
    ConvertImageRows(none, from, to);
    EXPECT_EQ(dest, before);
}

TEST_F(PixelConversionTest, LuminanceTablesUseTheWeights)
{
    EXPECT_EQ(g_ImageTables.luminanceRed[255], uint8_t(255 * kLuminanceRedWeight));
    EXPECT_EQ(g_ImageTables.luminanceGreen[100], uint8_t(100 * kLuminanceGreenWeight));
    EXPECT_EQ(g_ImageTables.luminanceBlue[0], 0);
    const std::vector<uint8_t> white = Convert1(kTexFormatR8G8B8, kImageFormatL8, {255, 255, 255});
    // Each weighted part is truncated to a byte before the sum, so white may come out below 255.
    // The expected value has to be built in the same order.
    EXPECT_EQ(white[0], uint8_t(uint8_t(255 * kLuminanceRedWeight) + uint8_t(255 * kLuminanceGreenWeight) +
                                uint8_t(255 * kLuminanceBlueWeight)));
}

} // namespace

namespace
{

// Each test runs in a process of its own, so the threads here are the first
// users of the tables: they must all see them fully built.
TEST(ImageTablesTest, ThreadsConvertingAtOnceShareOneBuild)
{
    std::vector<std::thread> threads;
    std::vector<std::vector<uint8_t>> results(4);
    for (size_t t = 0; t < results.size(); ++t)
    {
        // t is captured by value because the loop changes it. Each thread writes its own element
        // of results, which is never resized meanwhile, so no lock is needed.
        threads.emplace_back([&results, t] {
            float values[4] = {0.5f, 1.0f, -2.0f, 65504.0f};
            uint16_t halves[4] = {};
            ConvertImage(ImageRef(4, 1, 16, kTexFormatR32F, values), ImageRef(4, 1, 8, kTexFormatR16F, halves), 0);
            results[t] = Convert1(kTexFormatR8G8B8, kImageFormatL8, {255, 255, 255});
            for (uint16_t h : halves)
            {
                results[t].push_back(uint8_t(h));
                results[t].push_back(uint8_t(h >> 8));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const std::vector<uint8_t>& result : results)
        EXPECT_EQ(result, results[0]);
    // The halves are 0x3800, 0x3C00, 0xC000 and 0x7BFF, the largest finite half, stored low byte
    // first. The luminance byte is taken from the result itself, so this line pins just the eight
    // bytes after it.
    EXPECT_EQ(results[0], (std::vector<uint8_t>{results[0][0], 0x00, 0x38, 0x00, 0x3C, 0x00, 0xC0, 0xFF, 0x7B}));
}

} // namespace
