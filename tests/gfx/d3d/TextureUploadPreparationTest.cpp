/*
 * Checks how texture data is made ready for upload: whether a format goes up raw or is
 * decompressed, how block data becomes tight pixel rows, and how alpha-scaled colour is decoded
 * through RGBA. The outcome depends on the global graphics capabilities, which the tests overwrite
 * and the fixture puts back. Decoded pixels live in a scratch array owned by the caller and reused
 * from call to call, so a result has to be compared or copied before the next decode. References
 * come from the image layer's decoder or from values worked out by hand.
 */
#include "gfx/d3d/TextureUploadPreparation.h"

#include "gfx/device/GraphicsCaps.h"
#include "images/BlockDecoder.h"
#include "images/HalfConversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{

// Restores the capabilities the tests change.
class TextureUploadPreparationTest : public ::testing::Test
{
protected:
    // The whole support array is saved because tests write to it by format number. Any further
    // capability a test changes needs a saved copy here and a line in TearDown, or it leaks into
    // later tests.
    void SetUp() override
    {
        const GraphicsCaps& caps = GetGraphicsCaps();
        std::memcpy(m_Supported, caps.textureFormatSupported, sizeof m_Supported);
        m_Elsewhere = caps.decodesAlphaScaleElsewhere;
        m_Units = caps.maxTextureUnits;
    }
    // GoogleTest runs this after a failed ASSERT too, so the restore does not depend on a test
    // reaching its end.
    void TearDown() override
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        std::memcpy(caps.textureFormatSupported, m_Supported, sizeof m_Supported);
        caps.decodesAlphaScaleElsewhere = m_Elsewhere;
        caps.maxTextureUnits = m_Units;
    }

    // A fixed seed gives the same bytes on each run, so a failing block can be reproduced.
    static std::vector<uint8_t> Blocks(size_t size, uint8_t seed)
    {
        std::mt19937 random(seed);
        std::vector<uint8_t> bytes(size);
        for (uint8_t& byte : bytes)
            byte = uint8_t(random());
        return bytes;
    }

    // Meant for block formats: whatever is not BC1 or BC4 is taken to have 16-byte blocks.
    static size_t BlockBytes(TextureFormat format)
    {
        return format == kTexFormatBC1 || format == kTexFormatBC4 ? 8 : 16;
    }

private:
    bool m_Supported[kTextureFormatCount] = {};
    bool m_Elsewhere = false;
    int32_t m_Units = 0;
};

TEST_F(TextureUploadPreparationTest, DecideTextureDecompression)
{
    // The first five columns are inputs and the last three the expected results. In these rows raw
    // and decompress are never both true, and the mode comes back as 0 whenever the data goes up
    // raw.
    const struct
    {
        TextureFormat format;
        int32_t mode;
        bool supported;
        bool decodedElsewhere;
        int32_t units;
        int32_t modeOut;
        bool raw, decompress;
    } cases[] = {
        // Supported block formats go up raw, unless alpha-scaled data must be decoded here.
        {10, 0, true, false, 8, 0, true, false},
        {10, 2, true, false, 8, 2, false, true},
        {12, 1, true, false, 8, 0, true, false},
        {11, 7, true, false, 8, 0, true, false},
        {10, 0, false, false, 8, 0, false, true},
        {12, 2, false, false, 8, 2, false, true},
        // Where the decode is done elsewhere, mode 2 drops to 0 (only with more than two units).
        {10, 2, true, true, 8, 0, true, false},
        {10, 2, true, true, 2, 2, false, true},
        {10, 2, true, false, 2, 2, false, true},
        // 24 to 29 are raw-block formats too.
        {24, 0, true, false, 8, 0, true, false},
        {25, 0, true, false, 8, 0, true, false},
        {26, 0, true, false, 8, 0, true, false},
        {27, 0, true, false, 8, 0, true, false},
        {28, 0, true, false, 8, 0, true, false},
        {29, 0, true, false, 8, 0, true, false},
        {25, 0, false, false, 8, 0, false, true},
        // Other compressed formats are never raw; pixel formats are never decompressed.
        {30, 0, true, false, 8, 0, false, false},
        {30, 0, false, false, 8, 0, false, true},
        {4, 0, true, false, 8, 0, false, false},
        {4, 2, true, false, 8, 2, false, false},
        {4, 2, false, false, 8, 2, false, false},
    };
    for (const auto& c : cases)
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        // Each row sets the three capabilities it depends on, because the values of the previous
        // row are still in place.
        caps.textureFormatSupported[c.format] = c.supported;
        caps.decodesAlphaScaleElsewhere = c.decodedElsewhere;
        caps.maxTextureUnits = c.units;
        int32_t mode = c.mode;
        // Both outputs start as the opposite of what is expected, so the function fails the check
        // if it leaves either one unwritten.
        bool raw = !c.raw, decompress = !c.decompress;
        DecideTextureDecompression(c.format, mode, raw, decompress);
        EXPECT_EQ(mode, c.modeOut) << c.format << " mode " << c.mode;
        EXPECT_EQ(raw, c.raw) << c.format << " mode " << c.mode << " supported " << c.supported;
        EXPECT_EQ(decompress, c.decompress) << c.format << " mode " << c.mode << " supported " << c.supported;
    }
}

// Each level of a block format comes back tightly laid out: pixel (x, y) at
// y x rowBytes + x x 4, the same texel the image layer's decoder gives for
// the whole blocks.
TEST_F(TextureUploadPreparationTest, DecompressForUploadHandsOutTightRowsOfTheTrueWidth)
{
    const struct
    {
        int32_t width, height;
    } sizes[] = {{2, 2}, {1, 1}, {3, 1}, {6, 6}, {8, 4}, {4, 9}};
    DynamicArray<uint8_t> scratch(MemoryCategory::Temporary);
    for (TextureFormat format : {kTexFormatBC1, kTexFormatBC3, kTexFormatBC7, kTexFormatBC5})
        for (const auto& s : sizes)
        {
            // Rounds up to whole blocks: a 6 x 6 level needs 2 x 2 blocks and a 4 x 9 level 1 x 3.
            const int32_t blocksWide = (s.width + 3) / 4, blocksHigh = (s.height + 3) / 4;
            const std::vector<uint8_t> blocks =
                Blocks(size_t(blocksWide * blocksHigh) * BlockBytes(format), uint8_t(format + s.width));
            // The reference keeps the padded block width while the result has the true width. For
            // a 6-pixel level, pixel (5, 1) is at byte 24 + 20 = 44 of the result but at (8 + 5) *
            // 4 = 52 of the reference.
            const int32_t workWidth = blocksWide * 4;
            std::vector<uint8_t> reference(size_t(workWidth * blocksHigh * 4 * 4));
            ASSERT_TRUE(DecodeCompressedImage(format, kTexFormatR8G8B8A8, workWidth, blocksHigh * 4, blocks.data(),
                                              blocks.size(), workWidth, reference.data(), reference.size()));
            // Starts at a value no level can produce, so the check below shows that the call wrote
            // it.
            int32_t rowBytes = -1;
            const uint8_t* pixels = DecompressForUpload(s.width, s.height, format, blocks.data(), blocks.size(),
                                                        kTextureUploadPlain, scratch, rowBytes);
            ASSERT_NE(pixels, nullptr) << format << " " << s.width << "x" << s.height;
            EXPECT_EQ(rowBytes, s.width * 4);
            for (int32_t y = 0; y < s.height; ++y)
                for (int32_t x = 0; x < s.width; ++x)
                    ASSERT_EQ(std::memcmp(pixels + y * rowBytes + x * 4, &reference[size_t((y * workWidth + x) * 4)], 4),
                              0)
                        << format << " " << s.width << "x" << s.height << " pixel " << x << "," << y;
        }
}

TEST_F(TextureUploadPreparationTest, DecompressForUploadFormatsModesAndScratch)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    DynamicArray<uint8_t> scratch(MemoryCategory::Temporary);
    const std::vector<uint8_t> bc6 = Blocks(16, 3);
    int32_t rowBytes = 0;

    // Format 24: half-float RGBA where the device samples it, RGBA elsewhere.
    caps.textureFormatSupported[kTexFormatR16G16B16A16F] = true;
    EXPECT_EQ(GetDecompressedUploadFormat(kTexFormatBC6H), kTexFormatR16G16B16A16F);
    const uint8_t* halves = DecompressForUpload(2, 2, kTexFormatBC6H, bc6.data(), bc6.size(), 0, scratch, rowBytes);
    ASSERT_NE(halves, nullptr);
    EXPECT_EQ(rowBytes, 2 * 8);
    std::vector<uint8_t> reference(16 * 8);
    ASSERT_TRUE(DecodeCompressedImage(kTexFormatBC6H, kTexFormatR16G16B16A16F, 4, 4, bc6.data(), 16, 4,
                                      reference.data(), reference.size()));
    // The 2 x 2 level has rows of 16 bytes, while the reference is a full 4 x 4 block whose second
    // row starts at 4 * 8 = 32. The 16 bytes compared are the two visible pixels.
    EXPECT_EQ(std::memcmp(halves + 16, &reference[4 * 8], 16), 0) << "the second row follows at 2 pixels";
    // Clearing the capability must change the announced format and the decoded pixels together:
    // the row shrinks from 16 to 8 bytes. A mismatch would make the uploader read rows at the
    // wrong width.
    caps.textureFormatSupported[kTexFormatR16G16B16A16F] = false;
    EXPECT_EQ(GetDecompressedUploadFormat(kTexFormatBC6H), kTexFormatR8G8B8A8);
    ASSERT_NE(DecompressForUpload(2, 2, kTexFormatBC6H, bc6.data(), bc6.size(), 0, scratch, rowBytes), nullptr);
    EXPECT_EQ(rowBytes, 2 * 4);
    EXPECT_EQ(GetDecompressedUploadFormat(kTexFormatBC3), kTexFormatR8G8B8A8);

    // Mode 2 decodes the alpha-scaled colour with the factor 5.
    const std::vector<uint8_t> bc3 = Blocks(16 * 4, 9);
    std::vector<uint8_t> plain(8 * 8 * 4);
    const uint8_t* decoded = DecompressForUpload(8, 8, kTexFormatBC3, bc3.data(), bc3.size(), 0, scratch, rowBytes);
    ASSERT_NE(decoded, nullptr);
    // The decoded pointer refers to the scratch array, which the mode 2 call below overwrites, so
    // the plain pixels are copied out first.
    std::memcpy(plain.data(), decoded, plain.size());
    ApplyAlphaScaleDecode(8, 8, plain.data(), 32, kTexFormatR8G8B8A8, 5);
    const uint8_t* scaled = DecompressForUpload(8, 8, kTexFormatBC3, bc3.data(), bc3.size(), 2, scratch, rowBytes);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(std::memcmp(scaled, plain.data(), plain.size()), 0);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(scaled[i * 4 + 3], 255);

    // The scratch array keeps its block while it is large enough.
    const uint32_t capacity = scratch.capacity();
    EXPECT_GE(capacity, 256u);
    ASSERT_EQ(DecompressForUpload(2, 2, kTexFormatBC3, bc3.data(), 16, 0, scratch, rowBytes), scratch.data());
    EXPECT_EQ(scratch.data(), scaled);
    EXPECT_EQ(scratch.capacity(), capacity);
    // 16 x 16 pixels are 16 blocks on input and 1024 bytes on output, so the array may have to
    // grow, and pointers taken from it before this call must not be used afterwards.
    const std::vector<uint8_t> large = Blocks(16 * 16, 2);
    ASSERT_NE(DecompressForUpload(16, 16, kTexFormatBC3, large.data(), large.size(), 0, scratch, rowBytes), nullptr);
    EXPECT_GE(scratch.capacity(), 16u * 16u * 4u);

    // Blocks that do not cover the level, or no level at all.
    EXPECT_EQ(DecompressForUpload(8, 8, kTexFormatBC3, bc3.data(), bc3.size() - 1, 0, scratch, rowBytes), nullptr);
    EXPECT_EQ(rowBytes, 0);
    EXPECT_EQ(DecompressForUpload(0, 8, kTexFormatBC3, bc3.data(), bc3.size(), 0, scratch, rowBytes), nullptr);
    // An uncompressed format has no blocks to decode and is refused as well.
    EXPECT_EQ(DecompressForUpload(4, 4, kTexFormatR8G8B8A8, bc3.data(), bc3.size(), 0, scratch, rowBytes), nullptr);
}

TEST_F(TextureUploadPreparationTest, ConvertViaRGBA32)
{
    DynamicArray<uint8_t> scratch(MemoryCategory::Temporary);
    // The odd starting value shows, together with the 0xEE fill and the empty scratch array, that
    // a refused conversion leaves its outputs alone.
    int32_t rowBytes = -7;
    uint8_t source[2 * 2 * 4] = {40, 20, 100, 128, 60, 1, 0, 255, 10, 10, 10, 0, 200, 100, 50, 51};
    uint8_t destination[2 * 2 * 4];

    // Modes other than 2: nothing is touched.
    for (int32_t mode : {0, 1, 3})
    {
        std::memset(destination, 0xEE, sizeof destination);
        EXPECT_FALSE(ConvertViaRGBA32(ImageRef(2, 2, 8, kTexFormatR8G8B8A8, destination),
                                      ImageRef(2, 2, 8, kTexFormatR8G8B8A8, source), 0, kTexFormatR8G8B8A8, mode, 2,
                                      2, scratch, rowBytes));
        EXPECT_EQ(destination[0], 0xEE);
        EXPECT_EQ(scratch.size(), 0u);
        EXPECT_EQ(rowBytes, -7);
    }

    // RGBA sources go straight into the destination.
    EXPECT_TRUE(ConvertViaRGBA32(ImageRef(2, 2, 8, kTexFormatR8G8B8A8, destination),
                                 ImageRef(2, 2, 8, kTexFormatR8G8B8A8, source), 0, kTexFormatR8G8B8A8, 2, 2, 2,
                                 scratch, rowBytes));
    // Each colour is colour * alpha * 5 / 255, truncated and clamped, and alpha becomes 255. The
    // first pixel's 100 at alpha 128 gives 64000 / 255 = 250, and the second's 60 at alpha 255
    // gives 300, clamped to 255. At alpha 51 the factor is exactly 1, so 200, 100, 50 stay as they
    // are.
    const uint8_t decoded[16] = {100, 50, 250, 255, 255, 5, 0, 255, 0, 0, 0, 255, 200, 100, 50, 255};
    EXPECT_EQ(std::memcmp(destination, decoded, 16), 0);
    EXPECT_EQ(scratch.size(), 0u) << "no scratch for an RGBA source";

    // Format 5 (alpha first) into BGRA.
    const uint8_t argb[4] = {128, 40, 20, 100};
    uint8_t bgra[4] = {};
    EXPECT_TRUE(ConvertViaRGBA32(ImageRef(1, 1, 4, kTexFormatB8G8R8A8, bgra),
                                 ImageRef(1, 1, 4, kTexFormatA8R8G8B8, const_cast<uint8_t*>(argb)), 0,
                                 kTexFormatA8R8G8B8, 2, 1, 1, scratch, rowBytes));
    // Read as RGBA the source is 40, 20, 100 at alpha 128, which decodes to 100, 50, 250 and is
    // then stored with blue first.
    const uint8_t bgraDecoded[4] = {250, 50, 100, 255};
    EXPECT_EQ(std::memcmp(bgra, bgraDecoded, 4), 0);
    EXPECT_EQ(scratch.size(), 0u);

    // Any other source goes through the RGBA view over the scratch array; the
    // destination's padding stays.
    const uint8_t rgb[3 * 3] = {40, 20, 100, 60, 1, 0, 10, 30, 51};
    // Three BGRA pixels fill 12 of the 16 bytes in a row, and the last four must keep their 0xEE.
    uint8_t padded[16];
    std::memset(padded, 0xEE, sizeof padded);
    const ImageRef target(3, 1, 16, kTexFormatB8G8R8A8, padded);
    EXPECT_TRUE(ConvertViaRGBA32(target, ImageRef(3, 1, 9, kTexFormatR8G8B8, const_cast<uint8_t*>(rgb)), 0,
                                 kTexFormatR8G8B8, 2, 3, 1, scratch, rowBytes));
    EXPECT_EQ(rowBytes, 12);
    EXPECT_EQ(scratch.size(), 12u);
    // A source without alpha counts as alpha 255, so each colour is multiplied by 5: 40, 20, 100
    // becomes 200, 100, 255 and is written in BGRA order.
    const uint8_t viaScratch[16] = {255, 100, 200, 255, 0, 5, 255, 255, 255, 150, 50, 255, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(padded, viaScratch, sizeof padded), 0);
    const uint8_t* block = scratch.data();
    EXPECT_TRUE(ConvertViaRGBA32(target, ImageRef(3, 1, 9, kTexFormatR8G8B8, const_cast<uint8_t*>(rgb)), 0,
                                 kTexFormatR8G8B8, 2, 3, 1, scratch, rowBytes));
    EXPECT_EQ(scratch.data(), block) << "the scratch array is reused";
}

} // namespace
