#include "images/BlockDecoder.h"
#include "images/HalfConversion.h"
#include "images/ImageTables.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace
{

using Block = std::array<uint8_t, 16>;
using Texel = std::array<uint8_t, 4>;

// Writes fields least significant bit first, the way the BC6H and BC7 blocks
// store them.
struct BitWriter
{
    Block block{};
    uint32_t position = 0;
    void Put(uint64_t value, uint32_t bits)
    {
        for (uint32_t i = 0; i < bits; ++i, ++position)
        {
            if (i < 64 && ((value >> i) & 1))
                block[position / 8] |= uint8_t(1u << (position % 8));
        }
    }
};

// Decodes one block of a format into 4 x 4 R8G8B8A8 texels.
std::vector<Texel> DecodeBlock(TextureFormat format, const uint8_t* block, size_t bytes)
{
    std::vector<Texel> texels(16);
    EXPECT_TRUE(DecodeCompressedImage(format, kTexFormatR8G8B8A8, 4, 4, block, bytes, 4, texels.data(), 64));
    return texels;
}

std::vector<Texel> DecodeBlock(TextureFormat format, const Block& block)
{
    return DecodeBlock(format, block.data(), 16);
}

uint32_t Pack565(uint32_t r, uint32_t g, uint32_t b)
{
    return (r << 11) | (g << 5) | b;
}

// 8-byte colour block: endpoints, then the same 2-bit index in every texel
// of a row.
std::array<uint8_t, 8> ColorBlock(uint32_t c0, uint32_t c1, std::array<uint8_t, 4> rows)
{
    return {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), rows[0], rows[1], rows[2], rows[3]};
}

class BlockDecoderTest : public ::testing::Test
{
protected:
    void SetUp() override { InitImageTables(); }
};

TEST_F(BlockDecoderTest, DispatchesTheSevenFormatsOnly)
{
    const Block zeros{};
    for (TextureFormat format : {10, 11, 12, 24, 25, 26, 27})
    {
        std::vector<uint8_t> out(64, 0xEE);
        EXPECT_TRUE(DecodeCompressedImage(format, 4, 4, 4, zeros.data(), 16, 4, out.data(), out.size())) << format;
    }
    for (TextureFormat format : {34, 1, 9, 28, 0, -1})
    {
        std::vector<uint8_t> out(64, 0xEE);
        EXPECT_FALSE(DecodeCompressedImage(format, 4, 4, 4, zeros.data(), 16, 4, out.data(), out.size())) << format;
        EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
    }
}

TEST_F(BlockDecoderTest, BC1Palettes)
{
    // c0 = (31, 0, 0) > c1 = (0, 63, 8): four colours; widening repeats the top bits.
    const uint32_t c0 = Pack565(31, 0, 0), c1 = Pack565(0, 63, 8);
    auto four = ColorBlock(c0, c1, {0x00, 0x55, 0xAA, 0xFF});
    std::vector<Texel> t = DecodeBlock(kTexFormatBC1, four.data(), 8);
    EXPECT_EQ(t[0], (Texel{255, 0, 0, 255}));
    EXPECT_EQ(t[4], (Texel{0, 255, 66, 255}));
    EXPECT_EQ(t[8], (Texel{170, 85, 22, 255}));  // (2 c0 + c1) / 3
    EXPECT_EQ(t[12], (Texel{85, 170, 44, 255})); // (c0 + 2 c1) / 3

    // c0 = c1: index 2 is c0, index 3 transparent black.
    const uint32_t c = Pack565(10, 20, 30);
    auto equal = ColorBlock(c, c, {0xAA, 0xFF, 0, 0});
    t = DecodeBlock(kTexFormatBC1, equal.data(), 8);
    EXPECT_EQ(t[0], (Texel{82, 81, 247, 255}));
    EXPECT_EQ(t[4], (Texel{0, 0, 0, 0}));
}

TEST_F(BlockDecoderTest, BC2AndBC3AlwaysUseFourColours)
{
    // c0 < c1 in the colour half: index 3 interpolates, it is not black.
    const uint32_t c0 = Pack565(0, 0, 0), c1 = Pack565(31, 63, 31);
    auto colour = ColorBlock(c0, c1, {0xFF, 0xFF, 0xFF, 0xFF});
    Block bc2{};
    bc2[0] = 0x10; // texel 0 alpha 0, texel 1 alpha 1
    bc2[1] = 0xF0;
    std::memcpy(bc2.data() + 8, colour.data(), 8);
    std::vector<Texel> t = DecodeBlock(kTexFormatBC2, bc2);
    EXPECT_EQ(t[0], (Texel{170, 170, 170, 0}));
    EXPECT_EQ(t[1], (Texel{170, 170, 170, 17}));
    EXPECT_EQ(t[3], (Texel{170, 170, 170, 255}));

    Block bc3{};
    bc3[0] = 200;
    bc3[1] = 100;
    bc3[2] = 0x02; // texel 0 index 2
    std::memcpy(bc3.data() + 8, colour.data(), 8);
    t = DecodeBlock(kTexFormatBC3, bc3);
    EXPECT_EQ(t[0], (Texel{170, 170, 170, 186})); // (6 x 200 + 100 + 3) / 7
    EXPECT_EQ(t[1], (Texel{170, 170, 170, 200}));
}

TEST_F(BlockDecoderTest, EightValueBlocksAndTheirByteLanes)
{
    // a0 <= a1: four interpolated values, then 0 and 255. Indices 0..7 in
    // texels 0..7.
    const uint64_t indices = 0xFAC688; // 0,1,2,3,4,5,6,7 in 3-bit fields
    std::array<uint8_t, 8> six = {50, 150};
    for (int i = 0; i < 6; ++i)
        six[size_t(2 + i)] = uint8_t(indices >> (8 * i));
    std::vector<Texel> t = DecodeBlock(kTexFormatBC4, six.data(), 8);
    const uint8_t expected[8] = {50, 150, 70, 90, 110, 130, 0, 255};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(t[size_t(i)], (Texel{expected[i], 0, 0, 0})) << i;

    Block bc5{};
    std::memcpy(bc5.data(), six.data(), 8);
    bc5[8] = 9;
    bc5[9] = 9;
    t = DecodeBlock(kTexFormatBC5, bc5);
    EXPECT_EQ(t[1], (Texel{150, 9, 0, 0}));
    EXPECT_EQ(t[7], (Texel{255, 9, 0, 0}));
}

TEST_F(BlockDecoderTest, BlockRoutinesWriteOnlyTheirByteLane)
{
    // Texels of one block on a row length of 5, with a marker column.
    std::vector<uint32_t> texels(4 * 5, 0x44332211u);
    const uint8_t eight[8] = {200, 100, 0x02, 0, 0, 0, 0, 0};
    DecodeEightValueBlock(eight, texels.data(), 5, 0x00FFFFFFu, 24);
    EXPECT_EQ(texels[0], 0xBA332211u); // 186 in A, R, G, B kept
    EXPECT_EQ(texels[1], 0xC8332211u);
    EXPECT_EQ(texels[4], 0x44332211u);
    DecodeEightValueBlock(eight, texels.data(), 5, 0, 8);
    EXPECT_EQ(texels[0], 0x0000BA00u);

    const uint8_t alpha[8] = {0x21, 0, 0, 0, 0, 0, 0, 0xF0};
    DecodeBC2AlphaBlock(alpha, texels.data(), 5);
    EXPECT_EQ(texels[0], 0x1100BA00u);
    EXPECT_EQ(texels[1], 0x2200C800u);
    EXPECT_EQ(texels[15 + 3], 0xFF00C800u);
}

// Fields of a BC7 block in the stored order.
struct BC7Fields
{
    explicit BC7Fields(uint32_t m) : mode(m) {}
    uint32_t mode, partition = 0, rotation = 0, indexSelection = 0;
    // [channel][subset][endpoint] for R, G, B, A.
    uint32_t endpoints[4][3][2] = {};
    std::vector<uint32_t> pBits;
    uint32_t primary[16] = {};
    uint32_t secondary[16] = {};
};

struct BC7Layout
{
    uint32_t subsets, partitionBits, rotationBits, selectionBits, colorBits, alphaBits, indexBits, secondaryBits;
};
constexpr BC7Layout kLayouts[8] = {{3, 4, 0, 0, 4, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 3, 0}, {3, 6, 0, 0, 5, 0, 2, 0},
                                   {2, 6, 0, 0, 7, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 2, 3}, {1, 0, 2, 0, 7, 8, 2, 2},
                                   {1, 0, 0, 0, 7, 7, 4, 0}, {2, 6, 0, 0, 5, 5, 2, 0}};

// Anchors of the partitions used below: one index bit less.
Block BuildBC7(const BC7Fields& f, std::vector<uint32_t> anchors)
{
    const BC7Layout& l = kLayouts[f.mode];
    BitWriter w;
    w.Put(1u << f.mode, f.mode + 1);
    w.Put(f.partition, l.partitionBits);
    w.Put(f.rotation, l.rotationBits);
    w.Put(f.indexSelection, l.selectionBits);
    for (int c = 0; c < 4; ++c)
    {
        const uint32_t bits = c < 3 ? l.colorBits : l.alphaBits;
        for (uint32_t s = 0; s < l.subsets && bits; ++s)
            for (int e = 0; e < 2; ++e)
                w.Put(f.endpoints[c][s][e], bits);
    }
    for (uint32_t p : f.pBits)
        w.Put(p, 1);
    auto anchor = [&](uint32_t i) { return i == 0 || std::find(anchors.begin(), anchors.end(), i) != anchors.end(); };
    for (uint32_t i = 0; i < 16; ++i)
        w.Put(f.primary[i], l.indexBits - (anchor(i) ? 1 : 0));
    for (uint32_t i = 0; l.secondaryBits && i < 16; ++i)
        w.Put(f.secondary[i], l.secondaryBits - (i == 0 ? 1 : 0));
    EXPECT_EQ(w.position, 128u) << "mode " << f.mode;
    return w.block;
}

TEST_F(BlockDecoderTest, BC7InvalidBlocks)
{
    const Block zeros{};
    for (const Texel& t : DecodeBlock(kTexFormatBC7, zeros))
        EXPECT_EQ(t, (Texel{0, 0, 0, 0}));

    // The bit reader marks a read past bit 128 and gives 0.
    BlockBitReader reader{zeros.data(), 125};
    EXPECT_EQ(ReadBlockBits(reader, 3), 0u);
    EXPECT_FALSE(reader.overrun);
    EXPECT_EQ(ReadBlockBits(reader, 1), 0u);
    EXPECT_TRUE(reader.overrun);
}

TEST_F(BlockDecoderTest, BC7ThreeSubsetsPartitionsAnchorsAndEndpointPBits)
{
    // Mode 0, partition 0 ("0011 0011 0221 0222", anchors 0, 3, 15): e0 black,
    // e1 red of 255, 132, 66 per subset; every index at its largest.
    BC7Fields f{0};
    const uint32_t red[3] = {15, 8, 4};
    const uint32_t redP[3] = {1, 0, 0};
    for (int s = 0; s < 3; ++s)
    {
        f.endpoints[0][s][1] = red[s];
        f.pBits.push_back(0);
        f.pBits.push_back(redP[s]);
    }
    for (uint32_t i = 0; i < 16; ++i)
        f.primary[i] = (i == 0 || i == 3 || i == 15) ? 3 : 7;
    const std::vector<Texel> t = DecodeBlock(kTexFormatBC7, BuildBC7(f, {3, 15}));
    const uint8_t expected[16] = {108, 255, 132, 56, 255, 255, 132, 132, 255, 66, 66, 132, 255, 66, 66, 28};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(t[size_t(i)][0], expected[i]) << i;
    // The p-bit reaches every channel: green of subset 0's e1 is 1 of 5 bits.
    EXPECT_EQ(t[1], (Texel{255, 8, 8, 255}));
    EXPECT_EQ(t[0], (Texel{108, 3, 3, 255}));
    EXPECT_EQ(t[2], (Texel{132, 0, 0, 255}));
}

TEST_F(BlockDecoderTest, BC7TwoSubsetsWithSharedPBits)
{
    // Mode 1, partition 0 (columns 2 and 3 second, anchor 15): subset 0 red
    // 2..255, subset 1 a flat 129.
    BC7Fields f{1};
    f.endpoints[0][0][0] = 0;
    f.endpoints[0][0][1] = 63;
    f.endpoints[0][1][0] = 32;
    f.endpoints[0][1][1] = 32;
    f.pBits = {1, 0};
    for (uint32_t i = 0; i < 16; ++i)
        f.primary[i] = (i == 0 || i == 15) ? 3 : 7;
    f.primary[4] = 2;
    const std::vector<Texel> t = DecodeBlock(kTexFormatBC7, BuildBC7(f, {15}));
    EXPECT_EQ(t[0], (Texel{109, 2, 2, 255}));
    EXPECT_EQ(t[1], (Texel{255, 2, 2, 255}));
    EXPECT_EQ(t[4], (Texel{73, 2, 2, 255}));
    EXPECT_EQ(t[2], (Texel{129, 0, 0, 255}));
    EXPECT_EQ(t[15], (Texel{129, 0, 0, 255}));
}

TEST_F(BlockDecoderTest, BC7RotationAndIndexSelection)
{
    // Mode 4: red 0..255, alpha 0..255; colour indices 1 (weight 21), alpha
    // indices 2 (weight 18); rotation 1 swaps alpha and red.
    for (uint32_t selection : {0u, 1u})
    {
        BC7Fields f{4};
        f.rotation = 1;
        f.indexSelection = selection;
        f.endpoints[0][0][1] = 31;
        f.endpoints[3][0][1] = 63;
        for (uint32_t i = 0; i < 16; ++i)
        {
            f.primary[i] = 1;
            f.secondary[i] = 2;
        }
        const std::vector<Texel> t = DecodeBlock(kTexFormatBC7, BuildBC7(f, {}));
        // Without the swap: selection 0 gives red 84 and alpha 72, selection 1
        // the other way round.
        EXPECT_EQ(t[5], selection == 0 ? (Texel{72, 0, 0, 84}) : (Texel{84, 0, 0, 72})) << selection;
    }
    // Rotations 2 and 3 swap alpha with green and blue (mode 5).
    for (uint32_t rotation : {2u, 3u})
    {
        BC7Fields f{5};
        f.rotation = rotation;
        for (int s = 0; s < 2; ++s)
            f.endpoints[3][0][s] = 0x40;
        const std::vector<Texel> t = DecodeBlock(kTexFormatBC7, BuildBC7(f, {}));
        EXPECT_EQ(t[9], rotation == 2 ? (Texel{0, 0x40, 0, 0}) : (Texel{0, 0, 0x40, 0})) << rotation;
    }
}

TEST_F(BlockDecoderTest, BC7EveryModeKnownAnswer)
{
    // Flat blocks: both endpoints equal, so each texel shows the widened
    // endpoint of its subset, whatever the indices.
    struct Case
    {
        uint32_t mode;
        uint32_t partition;
        uint32_t red[3], green[3], alpha[3];
        std::vector<uint32_t> pBits;
        std::vector<uint32_t> anchors;
        Texel first, last; // texel 0 (subset 0) and texel 15 (the last subset)
    };
    const Case cases[] = {
        {2, 13, {31, 0, 16}, {0, 31, 16}, {}, {}, {5, 15}, {255, 0, 0, 255}, {132, 132, 0, 255}},
        {3, 13, {127, 0}, {0, 127}, {}, {1, 1, 0, 0}, {15}, {255, 1, 1, 255}, {0, 254, 0, 255}},
        {6, 0, {100}, {27}, {127}, {1, 1}, {}, {201, 55, 1, 255}, {201, 55, 1, 255}},
        {7, 0, {31, 10}, {0, 0}, {31, 0}, {1, 1, 0, 0}, {15}, {255, 4, 4, 255}, {81, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        BC7Fields f{c.mode};
        f.partition = c.partition;
        const BC7Layout& l = kLayouts[c.mode];
        for (uint32_t s = 0; s < l.subsets; ++s)
            for (int e = 0; e < 2; ++e)
            {
                f.endpoints[0][s][e] = c.red[s];
                f.endpoints[1][s][e] = c.green[s];
                f.endpoints[3][s][e] = c.alpha[s];
            }
        f.pBits = c.pBits;
        for (uint32_t i = 0; i < 16; ++i)
            f.primary[i] = 1;
        const std::vector<Texel> t = DecodeBlock(kTexFormatBC7, BuildBC7(f, c.anchors));
        EXPECT_EQ(t[0], c.first) << "mode " << c.mode;
        EXPECT_EQ(t[15], c.last) << "mode " << c.mode;
    }
}

// BC6H halves of one block in format 17.
std::vector<std::array<uint16_t, 4>> DecodeHalves(const Block& block)
{
    std::vector<std::array<uint16_t, 4>> texels(16);
    EXPECT_TRUE(DecodeCompressedImage(kTexFormatBC6H, kTexFormatR16G16B16A16F, 4, 4, block.data(), 16, 4,
                                      texels.data(), 128));
    return texels;
}

TEST_F(BlockDecoderTest, BC6HReservedModesAreOpaqueBlack)
{
    for (uint32_t code : {0x13u, 0x17u, 0x1Bu, 0x1Fu})
    {
        BitWriter w;
        w.Put(code, 5);
        w.Put(0x3FF, 10);
        for (const auto& t : DecodeHalves(w.block))
            EXPECT_EQ(t, (std::array<uint16_t, 4>{0, 0, 0, 0x3C00})) << code;
    }
}

TEST_F(BlockDecoderTest, BC6HOneRegionUnquantizesAndFillsEveryLayout)
{
    // Mode code 00011: ten-bit endpoints, red 0..1023, green 512 flat, blue 0.
    BitWriter w;
    w.Put(0x03, 5);
    w.Put(0, 10);
    w.Put(512, 10);
    w.Put(0, 10);
    w.Put(1023, 10);
    w.Put(512, 10);
    w.Put(0, 10);
    w.Put(7, 3); // texel 0: weight 30
    for (int i = 1; i < 16; ++i)
        w.Put(i == 15 ? 15 : 0, 4);
    ASSERT_EQ(w.position, 128u);
    const auto halves = DecodeHalves(w.block);
    EXPECT_EQ(halves[0], (std::array<uint16_t, 4>{0x3A20, 0x3E0F, 0, 0x3C00}));
    EXPECT_EQ(halves[1], (std::array<uint16_t, 4>{0, 0x3E0F, 0, 0x3C00}));
    EXPECT_EQ(halves[15], (std::array<uint16_t, 4>{0x7BFF, 0x3E0F, 0, 0x3C00}));

    std::vector<std::array<float, 4>> floats(16);
    ASSERT_TRUE(DecodeCompressedImage(kTexFormatBC6H, kTexFormatR32G32B32A32F, 4, 4, w.block.data(), 16, 4,
                                      floats.data(), 256));
    EXPECT_EQ(floats[15][0], 65504.0f);
    EXPECT_EQ(floats[15][1], HalfToFloat(0x3E0F));
    EXPECT_EQ(floats[15][3], 1.0f);

    const std::vector<Texel> bytes = DecodeBlock(kTexFormatBC6H, w.block);
    EXPECT_EQ(bytes[15], (Texel{255, 255, 0, 255}));
    EXPECT_EQ(bytes[0], (Texel{195, 255, 0, 255})); // 0x3A20 = 0.7656
    EXPECT_EQ(bytes[1], (Texel{0, 255, 0, 255}));

    float block[16][4];
    DecodeBC6HBlock(w.block.data(), block);
    EXPECT_EQ(block[15][0], 65504.0f);
}

TEST_F(BlockDecoderTest, BC6HTransformedModes)
{
    // Mode code 00: red base 100, deltas -1, +1, -16 (five bits each);
    // partition 0 puts columns 2 and 3 in the second region.
    BitWriter w;
    w.Put(0, 2);
    w.Put(0, 3);           // gy4, by4, bz4
    w.Put(100, 10);        // rw
    w.Put(0, 10);          // gw
    w.Put(0, 10);          // bw
    w.Put(0x1F, 5);        // rx = -1
    w.Put(0, 1 + 4 + 5 + 1 + 4 + 5 + 1 + 4);
    w.Put(1, 5);           // ry = +1
    w.Put(0, 1);
    w.Put(0x10, 5);        // rz = -16
    w.Put(0, 1 + 5);       // bz3, partition 0
    ASSERT_EQ(w.position, 82u);
    w.Put(0, 46);          // every index 0: each texel shows its region's first endpoint
    auto halves = DecodeHalves(w.block);
    EXPECT_EQ(halves[0][0], 0x0C2B);  // 100
    EXPECT_EQ(halves[2][0], 0x0C4A);  // 101
    EXPECT_EQ(halves[15][0], 0x0C4A);

    // Mode code 01111: sixteen-bit base whose top six bits are stored in
    // reverse order; red bit 15 only.
    BitWriter big;
    big.Put(0x0F, 5);
    big.Put(0, 30);
    big.Put(0, 4);
    big.Put(1, 1); // rw[15] comes first
    big.Put(0, 5 + 4 + 6 + 4 + 6);
    ASSERT_EQ(big.position, 65u);
    halves = DecodeHalves(big.block);
    EXPECT_EQ(halves[7][0], 0x3E00);
    EXPECT_EQ(halves[7][1], 0);
}

TEST_F(BlockDecoderTest, ImageLayoutAndSizeChecks)
{
    // A 5 x 5 BC1 image is 2 x 2 blocks and writes 8 x 8 texels; with a row
    // length of 10 block (bx, by) lands at (4 bx, 4 by).
    std::vector<uint8_t> blocks(4 * 8, 0);
    for (int b = 0; b < 4; ++b)
    {
        const uint32_t c = Pack565(uint32_t(b * 8), 0, 0);
        auto colour = ColorBlock(c, c, {0, 0, 0, 0});
        std::memcpy(&blocks[size_t(b) * 8], colour.data(), 8);
    }
    constexpr int32_t kRow = 10;
    const size_t needed = size_t((7 * kRow + 8) * 4);
    std::vector<Texel> out(size_t(8 * kRow), Texel{1, 1, 1, 1});
    EXPECT_FALSE(DecodeCompressedImage(kTexFormatBC1, 4, 5, 5, blocks.data(), blocks.size() - 1, kRow, out.data(), needed));
    EXPECT_FALSE(DecodeCompressedImage(kTexFormatBC1, 4, 5, 5, blocks.data(), blocks.size(), kRow, out.data(), needed - 1));
    EXPECT_FALSE(DecodeCompressedImage(kTexFormatBC1, 4, 5, 5, blocks.data(), blocks.size(), 7, out.data(), out.size() * 4));
    EXPECT_FALSE(DecodeCompressedImage(kTexFormatBC1, 4, 0, 5, blocks.data(), blocks.size(), kRow, out.data(), needed));
    EXPECT_EQ(out[0], (Texel{1, 1, 1, 1}));
    ASSERT_TRUE(DecodeCompressedImage(kTexFormatBC1, 4, 5, 5, blocks.data(), blocks.size(), kRow, out.data(), needed));
    auto red = [](int b) { return uint8_t((b * 8) << 3 | (b * 8) >> 2); };
    EXPECT_EQ(out[0][0], red(0));
    EXPECT_EQ(out[7 * kRow + 7][0], red(3));
    EXPECT_EQ(out[3 * kRow + 4][0], red(1));
    EXPECT_EQ(out[4 * kRow + 3][0], red(2));
    EXPECT_EQ(out[8], (Texel{1, 1, 1, 1}));
    EXPECT_EQ(out[7 * kRow + 8], (Texel{1, 1, 1, 1}));
}

// The peer library decodes the same blocks: colours and explicit alpha agree
// exactly; eight-value channels may differ by 1, since it interpolates
// without rounding. Its packaged version decodes eight-value blocks only as
// the alpha half of BC3, so BC4 and BC5 channels are checked through that.
TEST_F(BlockDecoderTest, MatchesThePeerDecoder)
{
    std::mt19937 random(1234);
    auto randomBlock = [&](int n) {
        Block block;
        for (uint8_t& b : block)
            b = uint8_t(random());
        if (n % 4 == 0)
        {
            // Equal endpoints take the other palettes.
            block[1] = block[0];
            block[10] = block[8];
            block[11] = block[9];
        }
        return block;
    };
    for (int n = 0; n < 2000; ++n)
    {
        const Block block = randomBlock(n);
        uint8_t peer[64];
        squish::Decompress(peer, block.data(), squish::kDxt1);
        std::vector<Texel> ours = DecodeBlock(kTexFormatBC1, block.data(), 8);
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(0, std::memcmp(ours[size_t(i)].data(), peer + i * 4, 4)) << "BC1 texel " << i;

        squish::Decompress(peer, block.data(), squish::kDxt3);
        ours = DecodeBlock(kTexFormatBC2, block);
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(0, std::memcmp(ours[size_t(i)].data(), peer + i * 4, 4)) << "BC2 texel " << i;

        squish::Decompress(peer, block.data(), squish::kDxt5);
        ours = DecodeBlock(kTexFormatBC3, block);
        const std::vector<Texel> bc4 = DecodeBlock(kTexFormatBC4, block.data(), 8);
        const std::vector<Texel> bc5 = DecodeBlock(kTexFormatBC5, block);
        Block swapped = block;
        std::memcpy(swapped.data(), block.data() + 8, 8);
        uint8_t second[64];
        squish::Decompress(second, swapped.data(), squish::kDxt5);
        for (int i = 0; i < 16; ++i)
        {
            ASSERT_EQ(0, std::memcmp(ours[size_t(i)].data(), peer + i * 4, 3)) << "BC3 texel " << i;
            ASSERT_NEAR(ours[size_t(i)][3], peer[i * 4 + 3], 1) << "BC3 texel " << i;
            ASSERT_NEAR(bc4[size_t(i)][0], peer[i * 4 + 3], 1) << "BC4 texel " << i;
            ASSERT_NEAR(bc5[size_t(i)][0], peer[i * 4 + 3], 1) << "BC5 texel " << i;
            ASSERT_NEAR(bc5[size_t(i)][1], second[i * 4 + 3], 1) << "BC5 texel " << i;
        }
    }
}

} // namespace
