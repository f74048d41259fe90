/*
 * Checks three block and pixel helpers on small buffers with known bytes. Decoding is compared
 * with DecodeCompressedImage as the reference, while row copying and alpha scaling are compared
 * with values worked out in the tests. Destinations or padding are mostly filled with 0xEE
 * beforehand, so that a byte left alone, or wrongly written, shows up.
 */
#include "images/BlockDecoder.h"
#include "images/Image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// The bytes depend only on size and seed and wrap modulo 256, so a failure can be repeated.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 37 + (i >> 3) * 11);
    return bytes;
}

TEST(UploadBlockHelpers, DecompressTextureBlocksDecodesWholeBlocks)
{
    for (TextureFormat format : {kTexFormatBC1, kTexFormatBC3, kTexFormatBC4, kTexFormatBC7})
    {
        const size_t blockBytes = format == kTexFormatBC1 || format == kTexFormatBC4 ? 8 : 16;
        const std::vector<uint8_t> blocks = Pattern(blockBytes, uint8_t(format));
        // The two buffers start out different, so texels that the call under test skips do not
        // match by accident.
        std::vector<uint8_t> reference(64), decoded(64, 0xEE);
        ASSERT_TRUE(DecodeCompressedImage(format, kTexFormatR8G8B8A8, 4, 4, blocks.data(), blockBytes, 4,
                                          reference.data(), reference.size()));
        // A 2 x 2 level writes the whole 4 x 4 block it lies in.
        ASSERT_TRUE(DecompressTextureBlocks(format, kTexFormatR8G8B8A8, 2, 2, blocks.data(), blockBytes, 4,
                                            decoded.data(), decoded.size()))
            << format;
        EXPECT_EQ(decoded, reference) << format;
        // ... so a destination of only the visible 2 x 2 texels is refused.
        std::vector<uint8_t> small(16);
        EXPECT_FALSE(DecompressTextureBlocks(format, kTexFormatR8G8B8A8, 2, 2, blocks.data(), blockBytes, 2,
                                             small.data(), small.size()));
        EXPECT_FALSE(DecompressTextureBlocks(format, kTexFormatR8G8B8A8, 2, 2, blocks.data(), blockBytes, 4,
                                             small.data(), small.size()));
    }
    std::vector<uint8_t> out(64);
    const std::vector<uint8_t> block = Pattern(8, 1);
    // Refused in turn: a width of zero, a width near the integer limit, where rounding up to whole
    // blocks could overflow, and a source format that has no blocks.
    EXPECT_FALSE(DecompressTextureBlocks(kTexFormatBC1, 4, 0, 4, block.data(), 8, 4, out.data(), 64));
    EXPECT_FALSE(DecompressTextureBlocks(kTexFormatBC1, 4, INT32_MAX, 4, block.data(), 8, 4, out.data(), 64));
    EXPECT_FALSE(DecompressTextureBlocks(kTexFormatR8G8B8A8, 4, 4, 4, block.data(), 8, 4, out.data(), 64));
}

TEST(UploadBlockHelpers, CopyCompressedBlockRowsCopiesWholeBlocksBetweenPitches)
{
    // The last column is the smaller pitch rounded down to whole blocks: format 10 with pitches 24
    // and 20 copies 16 bytes. Format 25 has room for 8 bytes but needs 16 for a block, so nothing
    // is copied.
    const struct
    {
        TextureFormat format;
        int32_t sourcePitch, destinationPitch, copied;
    } cases[] = {
        {10, 24, 20, 16}, {26, 16, 24, 16}, {34, 8, 8, 8},   {35, 20, 20, 16}, {41, 32, 40, 32},
        {42, 8, 12, 8},   {45, 16, 16, 16}, {46, 24, 24, 24}, {11, 40, 48, 32}, {12, 48, 40, 32},
        {24, 20, 20, 16}, {25, 16, 8, 0},   {27, 32, 32, 32},
    };
    for (const auto& c : cases)
    {
        const std::vector<uint8_t> source = Pattern(size_t(c.sourcePitch) * 3, 5);
        std::vector<uint8_t> destination(size_t(c.destinationPitch) * 3, 0xEE);
        CopyCompressedBlockRows(c.format, source.data(), c.sourcePitch, destination.data(), c.destinationPitch, 3);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < c.destinationPitch; ++x)
            {
                // Bytes past the copied part must keep their fill, in each of the three rows.
                const uint8_t expected = x < c.copied ? source[size_t(y * c.sourcePitch + x)] : 0xEE;
                ASSERT_EQ(destination[size_t(y * c.destinationPitch + x)], expected)
                    << c.format << " row " << y << " byte " << x;
            }
    }
}

TEST(UploadBlockHelpers, ApplyAlphaScaleDecodeMultipliesByFactorAndAlpha)
{
    // Two rows of two pixels, 12 bytes apart: the padding stays.
    uint8_t pixels[24] = {40, 20, 100, 128, 60, 1, 0, 255, 0xEE, 0xEE, 0xEE, 0xEE,
                          10, 10, 10, 0,    200, 100, 50, 51, 0xEE, 0xEE, 0xEE, 0xEE};
    // Colour becomes colour * alpha / 255 * 5, cut to a whole number and limited to 255, and alpha
    // becomes 255. With alpha 128, 100 gives 250.98 and so 250; with alpha 255, 60 gives 300 and
    // so 255. Alpha 51 makes the factor exactly 1, and alpha 0 gives black.
    ApplyAlphaScaleDecode(2, 2, pixels, 12, kTexFormatR8G8B8A8, 5);
    const uint8_t expected[24] = {100, 50, 250, 255, 255, 5, 0, 255, 0xEE, 0xEE, 0xEE, 0xEE,
                                  0,   0,  0,   255, 200, 100, 50, 255, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(pixels, expected, sizeof pixels), 0);
    // BGRA keeps its alpha in the same byte: the channels follow the format.
    uint8_t bgra[4] = {20, 40, 100, 128};
    ApplyAlphaScaleDecode(1, 1, bgra, 4, kTexFormatB8G8R8A8, 5);
    EXPECT_EQ(bgra[0], 50);
    EXPECT_EQ(bgra[1], 100);
    EXPECT_EQ(bgra[2], 250);
    EXPECT_EQ(bgra[3], 255);
}

} // namespace
