/*
 * Decodes BC1 to BC7 blocks into plain texels, as whole images or one block at a time.
 * DecodeCompressedImage checks both buffers against the image size before a byte is written, then
 * picks the loop for the format. ForEachBlock walks the blocks row by row and hands each one to
 * its decoder with the address of its 4x4 square in the output. BC6H and BC7 blocks are read
 * through a BlockBitReader, whose overrun flag stays set, so a decoder can test it after a run of
 * reads. BC6H yields half-float bit patterns first; InitImageTables is called before they are
 * converted.
 */
#include "images/BlockDecoder.h"

#include "images/HalfConversion.h"
#include "images/ImageTables.h"
#include "images/PixelAccess.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace
{

inline uint32_t LoadTexel(const uint32_t* p)
{
    return Load32(reinterpret_cast<const uint8_t*>(p));
}
// The texel pointers are cast from byte addresses whose alignment is not checked, so texels go
// through Store32 and not through a plain dereference.
inline void StoreTexel(uint32_t* p, uint32_t v)
{
    Store32(reinterpret_cast<uint8_t*>(p), v);
}
// Red lands in the lowest byte and alpha in the highest, which the 0x00FFFFFF masks below rely on.
// Nothing is masked here, so each channel must be at most 255.
inline uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r | (g << 8) | (b << 16) | (a << 24);
}

// ---- shared tables of the BC6H and BC7 formats --------------------------------------------------

// Two-region partitions: bit i set = texel i belongs to the second region.
constexpr uint16_t kPartitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// Three-region partitions, texel 0 first.
constexpr const char* kPartitions3Text[64] = {
    "0011001102210222", "0001001122112221", "0000200122112211", "0222002200110111", "0000000011221122",
    "0011001100220022", "0022002211111111", "0011001122112211", "0000000011112222", "0000111111112222",
    "0000111122222222", "0012001200120012", "0112011201120112", "0122012201220122", "0011011211221222",
    "0011200122002220", "0001001101121122", "0111001120012200", "0000112211221122", "0022002200221111",
    "0111011102220222", "0001000122212221", "0000001101220122", "0000110022102210", "0122012200110000",
    "0012001211222222", "0110122112210110", "0000011012211221", "0022110211020022", "0110011020022222",
    "0011012201220011", "0000200022112221", "0000000211221222", "0222002200120011", "0011001200220222",
    "0120012001200120", "0000111122220000", "0120120120120120", "0120201212010120", "0011220011220011",
    "0011112222000011", "0101010122222222", "0000000021212121", "0022112200221122", "0022001100220011",
    "0220122102201221", "0101222222220101", "0000212121212121", "0101010101012222", "0222011102220111",
    "0002111200021112", "0000211221122112", "0222011101110222", "0002111211120002", "0110011001102222",
    "0000000021122112", "0110011022222222", "0022001100110022", "0022112211220022", "0000000000002112",
    "0002000100020001", "0222122202221222", "0101222222222222", "0111201122012220",
};

// Turns the digit strings into numbers at compile time, so that a lookup is one array read.
struct Partitions3
{
    uint8_t region[64][16];
    constexpr Partitions3() : region()
    {
        for (int p = 0; p < 64; ++p)
        {
            for (int i = 0; i < 16; ++i)
                region[p][i] = uint8_t(kPartitions3Text[p][i] - '0');
        }
    }
};
constexpr Partitions3 kPartitions3;

// The texel whose index is one bit shorter in each region beyond the first.
constexpr uint8_t kAnchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2, 8,
    8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2, 8,  2, 2,
    2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2, 15,
};
// Texel 0 is the anchor of the first region; this table has the second region's and kAnchor3Third
// the third's. Partition 0, "0011001102210222", has its anchors at texel 3, a 1, and texel 15, a
// 2.
constexpr uint8_t kAnchor3Second[64] = {
    3,  3,  15, 15, 8,  3,  15, 15, 8,  8,  6,  6,  6,  5,  3, 3,  3,  3,  8,  15, 3,  3,
    6,  10, 5,  8,  8,  6,  8,  5,  15, 15, 8,  15, 3,  5,  6, 10, 8,  15, 15, 3,  15, 5,
    15, 15, 15, 15, 3,  15, 5,  5,  5,  8,  5,  10, 5,  10, 8, 13, 15, 12, 3,  3,
};
constexpr uint8_t kAnchor3Third[64] = {
    15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,
    15, 8,  3,  15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15,
    3,  6,  6,  8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};

// Weights are in 64ths. Each table starts at 0 and ends at 64, so the first and last index give
// the endpoints exactly.
constexpr uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// A count other than 2 or 3 gets the 4-bit table. That includes the 0 of BC7 modes without
// secondary indices, where the pointer is not used.
const uint8_t* WeightsFor(uint32_t bits)
{
    return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4;
}

// Adding 32 rounds to nearest: from 0 to 255 with weight 21, (5355 + 32) >> 6 = 84. Endpoints of
// 16 bits still fit in 32 bits after the multiplication.
inline uint32_t Interpolate(uint32_t e0, uint32_t e1, uint32_t weight)
{
    return (e0 * (64 - weight) + e1 * weight + 32) >> 6;
}

// Reads up to 32 bits through the 8-bit reader.
uint32_t ReadBits(BlockBitReader& reader, uint32_t count)
{
    // ReadBlockBits looks at two bytes at a time, so longer fields are put together from pieces of
    // at most 8 bits, low piece first: 10 bits are read as 8 and then 2.
    uint32_t value = 0;
    for (uint32_t done = 0; done < count;)
    {
        const uint32_t n = std::min<uint32_t>(8, count - done);
        value |= ReadBlockBits(reader, n) << done;
        done += n;
    }
    return value;
}

// ---- BC7 -------------------------------------------------------------------------------------------

struct BC7Mode
{
    // Widths in bits, apart from subsets and the two P-bit flags. endpointPBits means one extra
    // low bit per endpoint, sharedPBits one for both endpoints of a subset. A zero
    // secondaryIndexBits means that colour and alpha share one index set.
    uint8_t subsets, partitionBits, rotationBits, indexSelectionBits, colorBits, alphaBits, endpointPBits,
        sharedPBits, indexBits, secondaryIndexBits;
};
// The row is the mode number, and its widths must add up to the 128 bits of a block. Mode 6: 7
// mode bits, 42 colour, 14 alpha, 2 P-bits and 63 index bits, as one index is a bit short.
constexpr BC7Mode kBC7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// Texels count along the rows from the top left. Partition 0 of the two-region table, 0xCCCC, puts
// the two right-hand texels of each row into region 1.
inline uint32_t RegionOf(uint32_t subsets, uint32_t partition, uint32_t texel)
{
    if (subsets == 2)
        return (kPartitions2[partition] >> texel) & 1;
    if (subsets == 3)
        return kPartitions3.region[partition][texel];
    return 0;
}

// The top index bit of an anchor is not stored and counts as 0. A wrong answer here would shift
// each index that follows in the block.
inline bool IsAnchor(uint32_t subsets, uint32_t partition, uint32_t texel)
{
    if (texel == 0)
        return true;
    if (subsets == 2)
        return texel == kAnchor2[partition];
    if (subsets == 3)
        return texel == kAnchor3Second[partition] || texel == kAnchor3Third[partition];
    return false;
}

// Bit replication from `bits` to 8 bits.
inline uint32_t ExpandBC7Endpoint(uint32_t value, uint32_t bits)
{
    // The top bits are repeated below the value so that the full range is reached: 22 in 5 bits
    // becomes 176 | 5 = 181. One repetition fills the byte because the modes give 5 to 8 bits
    // here.
    value <<= 8 - bits;
    return value | (value >> bits);
}

void FillTexels(uint8_t texels[16][4], uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    for (int i = 0; i < 16; ++i)
    {
        texels[i][0] = r;
        texels[i][1] = g;
        texels[i][2] = b;
        texels[i][3] = a;
    }
}

// The 8-bit texels of one BC7 block, R, G, B, A.
void DecodeBC7Texels(const uint8_t* block, uint8_t texels[16][4])
{
    // The mode is the position of the first set bit, so a zero byte has none. Without this exit
    // countr_zero would give 32 and index past the mode table.
    if (block[0] == 0)
    {
        FillTexels(texels, 0, 0, 0, 0);
        return;
    }
    const uint32_t modeIndex = uint32_t(std::countr_zero(uint32_t(block[0])));
    const BC7Mode& mode = kBC7Modes[modeIndex];
    // Reading starts behind the mode's own bits: a first byte of 0x40 is mode 6, and the reader
    // begins at bit 7.
    BlockBitReader reader{block, modeIndex + 1};
    const uint32_t partition = ReadBlockBits(reader, mode.partitionBits);
    const uint32_t rotation = ReadBlockBits(reader, mode.rotationBits);
    const uint32_t indexSelection = ReadBlockBits(reader, mode.indexSelectionBits);

    uint32_t endpoints[3][2][4] = {};
    // The block stores one channel for all subsets and both ends before the next channel, with
    // alpha last, so the channel has to be the outer loop.
    for (int c = 0; c < 3; ++c)
    {
        for (uint32_t s = 0; s < mode.subsets; ++s)
        {
            for (int e = 0; e < 2; ++e)
                endpoints[s][e][c] = ReadBlockBits(reader, mode.colorBits);
        }
    }
    if (mode.alphaBits)
    {
        for (uint32_t s = 0; s < mode.subsets; ++s)
        {
            for (int e = 0; e < 2; ++e)
                endpoints[s][e][3] = ReadBlockBits(reader, mode.alphaBits);
        }
    }
    const uint32_t pBit = (mode.endpointPBits || mode.sharedPBits) ? 1 : 0;
    if (pBit)
    {
        for (uint32_t s = 0; s < mode.subsets; ++s)
        {
            uint32_t bits[2];
            if (mode.endpointPBits)
            {
                bits[0] = ReadBlockBits(reader, 1);
                bits[1] = ReadBlockBits(reader, 1);
            }
            else
                bits[0] = bits[1] = ReadBlockBits(reader, 1);
            // The P-bit becomes the lowest bit of each channel: a 7-bit 100 with a P-bit of 1
            // gives 201. In modes without alpha this also touches channel 3, which is set to 255
            // below.
            for (int e = 0; e < 2; ++e)
            {
                for (int c = 0; c < 4; ++c)
                    endpoints[s][e][c] = (endpoints[s][e][c] << 1) | bits[e];
            }
        }
    }
    for (uint32_t s = 0; s < mode.subsets; ++s)
    {
        for (int e = 0; e < 2; ++e)
        {
            // The precision grows by the P-bit appended above, so the expansion has to count it.
            for (int c = 0; c < 3; ++c)
                endpoints[s][e][c] = ExpandBC7Endpoint(endpoints[s][e][c], mode.colorBits + pBit);
            endpoints[s][e][3] = mode.alphaBits ? ExpandBC7Endpoint(endpoints[s][e][3], mode.alphaBits + pBit) : 255;
        }
    }

    uint32_t primary[16];
    uint32_t secondary[16] = {};
    for (uint32_t i = 0; i < 16; ++i)
        primary[i] = ReadBlockBits(reader, mode.indexBits - (IsAnchor(mode.subsets, partition, i) ? 1 : 0));
    // The modes with a second index set have one subset, so texel 0 is its single anchor.
    if (mode.secondaryIndexBits)
    {
        for (uint32_t i = 0; i < 16; ++i)
            secondary[i] = ReadBlockBits(reader, mode.secondaryIndexBits - (i == 0 ? 1 : 0));
    }
    // Running off the block gives opaque black, unlike the transparent black of a block without a
    // mode.
    if (reader.overrun)
    {
        FillTexels(texels, 0, 0, 0, 255);
        return;
    }

    const uint8_t* primaryWeights = WeightsFor(mode.indexBits);
    const uint8_t* secondaryWeights = WeightsFor(mode.secondaryIndexBits);
    for (uint32_t i = 0; i < 16; ++i)
    {
        const uint32_t s = RegionOf(mode.subsets, partition, i);
        uint32_t colorWeight = primaryWeights[primary[i]];
        uint32_t alphaWeight = colorWeight;
        if (mode.secondaryIndexBits)
        {
            alphaWeight = secondaryWeights[secondary[i]];
            // The weights are swapped after the lookup, not the indices, because the two sets may
            // differ in width and each needs its own table. With the selection bit set, mode 4
            // takes colour from the 3-bit set and alpha from the 2-bit one.
            if (indexSelection)
                std::swap(colorWeight, alphaWeight);
        }
        for (int c = 0; c < 3; ++c)
            texels[i][c] = uint8_t(Interpolate(endpoints[s][0][c], endpoints[s][1][c], colorWeight));
        texels[i][3] = uint8_t(Interpolate(endpoints[s][0][3], endpoints[s][1][3], alphaWeight));
        // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It comes after
        // interpolation, since the stored alpha endpoints and weights belong to the channel that
        // is moved.
        if (rotation)
            std::swap(texels[i][3], texels[i][rotation - 1]);
    }
}

// ---- BC6H ------------------------------------------------------------------------------------------

// Endpoint fields: channel x 4 + endpoint (w, x, y, z), and the partition.
enum BC6HField : uint8_t
{
    RW = 0, RX, RY, RZ,
    GW, GX, GY, GZ,
    BW, BX, BY, BZ,
    PART,
};

// `count` header bits, least significant first, into bits first.. of a field.
struct BC6HSegment
{
    // {GY, 4, 1} takes the next header bit as bit 4 of GY. Fields are split over several segments,
    // so their order is the order of reading and cannot be rearranged.
    uint8_t field, first, count;
};

// With two regions, w and x are the endpoints of the first and y and z those of the second; with
// one region y and z stay unused.
struct BC6HMode
{
    bool twoRegions;
    bool transformed;
    uint8_t baseBits;
    // Widths for red, green and blue, used when transformed is set.
    uint8_t deltaBits[3];
    // Entries left out are zero, and a count of 0 ends the list.
    BC6HSegment segments[32];
};

// After the mode bits, in the order the header stores them.
constexpr BC6HMode kBC6HModes[14] = {
    {true, true, 10, {5, 5, 5},
     {{GY, 4, 1}, {BY, 4, 1}, {BZ, 4, 1}, {RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 5}, {GZ, 4, 1},
      {GY, 0, 4}, {GX, 0, 5}, {BZ, 0, 1}, {GZ, 0, 4}, {BX, 0, 5}, {BZ, 1, 1}, {BY, 0, 4}, {RY, 0, 5},
      {BZ, 2, 1}, {RZ, 0, 5}, {BZ, 3, 1}, {PART, 0, 5}}},
    {true, true, 7, {6, 6, 6},
     {{GY, 5, 1}, {GZ, 4, 1}, {GZ, 5, 1}, {RW, 0, 7}, {BZ, 0, 1}, {BZ, 1, 1}, {BY, 4, 1}, {GW, 0, 7},
      {BY, 5, 1}, {BZ, 2, 1}, {GY, 4, 1}, {BW, 0, 7}, {BZ, 3, 1}, {BZ, 5, 1}, {BZ, 4, 1}, {RX, 0, 6},
      {GY, 0, 4}, {GX, 0, 6}, {GZ, 0, 4}, {BX, 0, 6}, {BY, 0, 4}, {RY, 0, 6}, {RZ, 0, 6}, {PART, 0, 5}}},
    {true, true, 11, {5, 4, 4},
     {{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 5}, {RW, 10, 1}, {GY, 0, 4}, {GX, 0, 4}, {GW, 10, 1},
      {BZ, 0, 1}, {GZ, 0, 4}, {BX, 0, 4}, {BW, 10, 1}, {BZ, 1, 1}, {BY, 0, 4}, {RY, 0, 5}, {BZ, 2, 1},
      {RZ, 0, 5}, {BZ, 3, 1}, {PART, 0, 5}}},
    {true, true, 11, {4, 5, 4},
     {{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 4}, {RW, 10, 1}, {GZ, 4, 1}, {GY, 0, 4}, {GX, 0, 5},
      {GW, 10, 1}, {GZ, 0, 4}, {BX, 0, 4}, {BW, 10, 1}, {BZ, 1, 1}, {BY, 0, 4}, {RY, 0, 4}, {BZ, 0, 1},
      {BZ, 2, 1}, {RZ, 0, 4}, {GY, 4, 1}, {BZ, 3, 1}, {PART, 0, 5}}},
    {true, true, 11, {4, 4, 5},
     {{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 4}, {RW, 10, 1}, {BY, 4, 1}, {GY, 0, 4}, {GX, 0, 4},
      {GW, 10, 1}, {BZ, 0, 1}, {GZ, 0, 4}, {BX, 0, 5}, {BW, 10, 1}, {BY, 0, 4}, {RY, 0, 4}, {BZ, 1, 1},
      {BZ, 2, 1}, {RZ, 0, 4}, {BZ, 4, 1}, {BZ, 3, 1}, {PART, 0, 5}}},
    {true, true, 9, {5, 5, 5},
     {{RW, 0, 9}, {BY, 4, 1}, {GW, 0, 9}, {GY, 4, 1}, {BW, 0, 9}, {BZ, 4, 1}, {RX, 0, 5}, {GZ, 4, 1},
      {GY, 0, 4}, {GX, 0, 5}, {BZ, 0, 1}, {GZ, 0, 4}, {BX, 0, 5}, {BZ, 1, 1}, {BY, 0, 4}, {RY, 0, 5},
      {BZ, 2, 1}, {RZ, 0, 5}, {BZ, 3, 1}, {PART, 0, 5}}},
    {true, true, 8, {6, 5, 5},
     {{RW, 0, 8}, {GZ, 4, 1}, {BY, 4, 1}, {GW, 0, 8}, {BZ, 2, 1}, {GY, 4, 1}, {BW, 0, 8}, {BZ, 3, 1},
      {BZ, 4, 1}, {RX, 0, 6}, {GY, 0, 4}, {GX, 0, 5}, {BZ, 0, 1}, {GZ, 0, 4}, {BX, 0, 5}, {BZ, 1, 1},
      {BY, 0, 4}, {RY, 0, 6}, {RZ, 0, 6}, {PART, 0, 5}}},
    {true, true, 8, {5, 6, 5},
     {{RW, 0, 8}, {BZ, 0, 1}, {BY, 4, 1}, {GW, 0, 8}, {GY, 5, 1}, {GY, 4, 1}, {BW, 0, 8}, {GZ, 5, 1},
      {BZ, 4, 1}, {RX, 0, 5}, {GZ, 4, 1}, {GY, 0, 4}, {GX, 0, 6}, {GZ, 0, 4}, {BX, 0, 5}, {BZ, 1, 1},
      {BY, 0, 4}, {RY, 0, 5}, {BZ, 2, 1}, {RZ, 0, 5}, {BZ, 3, 1}, {PART, 0, 5}}},
    {true, true, 8, {5, 5, 6},
     {{RW, 0, 8}, {BZ, 1, 1}, {BY, 4, 1}, {GW, 0, 8}, {BY, 5, 1}, {GY, 4, 1}, {BW, 0, 8}, {BZ, 5, 1},
      {BZ, 4, 1}, {RX, 0, 5}, {GZ, 4, 1}, {GY, 0, 4}, {GX, 0, 5}, {BZ, 0, 1}, {GZ, 0, 4}, {BX, 0, 6},
      {BY, 0, 4}, {RY, 0, 5}, {BZ, 2, 1}, {RZ, 0, 5}, {BZ, 3, 1}, {PART, 0, 5}}},
    {true, false, 6, {6, 6, 6},
     {{RW, 0, 6}, {GZ, 4, 1}, {BZ, 0, 1}, {BZ, 1, 1}, {BY, 4, 1}, {GW, 0, 6}, {GY, 5, 1}, {BY, 5, 1},
      {BZ, 2, 1}, {GY, 4, 1}, {BW, 0, 6}, {GZ, 5, 1}, {BZ, 3, 1}, {BZ, 5, 1}, {BZ, 4, 1}, {RX, 0, 6},
      {GY, 0, 4}, {GX, 0, 6}, {GZ, 0, 4}, {BX, 0, 6}, {BY, 0, 4}, {RY, 0, 6}, {RZ, 0, 6}, {PART, 0, 5}}},
    {false, false, 10, {10, 10, 10},
     {{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 10}, {GX, 0, 10}, {BX, 0, 10}}},
    {false, true, 11, {9, 9, 9},
     {{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 9}, {RW, 10, 1}, {GX, 0, 9}, {GW, 10, 1}, {BX, 0, 9},
      {BW, 10, 1}}},
    {false, true, 12, {8, 8, 8},
     {{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 8}, {RW, 11, 1}, {RW, 10, 1}, {GX, 0, 8}, {GW, 11, 1},
      {GW, 10, 1}, {BX, 0, 8}, {BW, 11, 1}, {BW, 10, 1}}},
    {false, true, 16, {4, 4, 4},
     {{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 4}, {RW, 15, 1}, {RW, 14, 1}, {RW, 13, 1}, {RW, 12, 1},
      {RW, 11, 1}, {RW, 10, 1}, {GX, 0, 4}, {GW, 15, 1}, {GW, 14, 1}, {GW, 13, 1}, {GW, 12, 1}, {GW, 11, 1},
      {GW, 10, 1}, {BX, 0, 4}, {BW, 15, 1}, {BW, 14, 1}, {BW, 13, 1}, {BW, 12, 1}, {BW, 11, 1}, {BW, 10, 1}}},
};

// The mode of each 5-bit code; -1 for the reserved codes. Codes below 2 are
// read with 2 bits only.
constexpr int8_t kBC6HModeOfCode[32] = {
    0, 1, 2,  10, -1, -1, 3,  11, -1, -1, 4,  12, -1, -1, 5,  13,
    -1, -1, 6, -1, -1, -1, 7, -1, -1, -1, 8, -1, -1, -1, 9, -1,
};

// Flipping the sign bit and subtracting it again spreads it upwards: 31 in 5 bits gives 15 - 16 =
// -1, while 5 gives 21 - 16 = 5. The value must have no bits above the given width, and the width
// must be at least 1.
inline int32_t SignExtend(uint32_t value, uint32_t bits)
{
    const uint32_t sign = 1u << (bits - 1);
    return int32_t((value ^ sign) - sign);
}

// Deltas of the transformed modes become endpoints: base + signed delta,
// masked to the base precision.
void TransformBC6HEndpoints(const BC6HMode& mode, uint32_t fields[12])
{
    // The sum wraps within the base precision: a 10-bit base of 1 with the 5-bit delta 30, which
    // is -2, gives 1023.
    const uint32_t mask = (1u << mode.baseBits) - 1;
    for (int c = 0; c < 3; ++c)
    {
        const uint32_t base = fields[c * 4];
        for (int e = 1; e < 4; ++e)
            fields[c * 4 + e] = uint32_t(int32_t(base) + SignExtend(fields[c * 4 + e], mode.deltaBits[c])) & mask;
    }
}

// Widens an endpoint to 16 bits. Zero and the largest value map exactly to 0 and 0xFFFF, and those
// between go to the middle of their step: 512 in 10 bits gives 32800. From 15 bits up the value is
// used as it is.
inline uint32_t UnquantizeBC6H(uint32_t value, uint32_t bits)
{
    if (bits >= 15)
        return value;
    if (value == 0)
        return 0;
    if (value == (1u << bits) - 1)
        return 0xFFFF;
    return ((value << 16) + 0x8000) >> bits;
}

// The half bit patterns of one BC6H block, R, G, B; false for an invalid
// block (opaque black).
bool DecodeBC6HHalves(const uint8_t* block, uint16_t halves[16][3])
{
    BlockBitReader reader{block};
    uint32_t code = ReadBlockBits(reader, 2);
    // Codes 0 and 1 are complete after two bits; 2 and 3 are the low part of a 5-bit code. Reading
    // three more bits for the short codes would eat into the endpoints.
    if (code >= 2)
        code |= ReadBlockBits(reader, 3) << 2;
    const int modeIndex = kBC6HModeOfCode[code];
    if (modeIndex < 0)
        return false;
    const BC6HMode& mode = kBC6HModes[modeIndex];
    uint32_t fields[13] = {};
    for (const BC6HSegment& segment : mode.segments)
    {
        if (segment.count == 0)
            break;
        // ORed in because a field can arrive in pieces, such as RW with bits 0-9 first and bit 10
        // later. The fields start at zero for this reason.
        fields[segment.field] |= ReadBits(reader, segment.count) << segment.first;
    }
    // Has to wait until the whole header is read, as the high bits of a base can come after its
    // deltas.
    if (mode.transformed)
        TransformBC6HEndpoints(mode, fields);
    uint32_t endpoints[2][2][3];
    const uint32_t regions = mode.twoRegions ? 2 : 1;
    for (uint32_t r = 0; r < regions; ++r)
    {
        for (int e = 0; e < 2; ++e)
        {
            // The index r * 2 + e picks w and x for region 0, y and z for region 1.
            for (int c = 0; c < 3; ++c)
                endpoints[r][e][c] = UnquantizeBC6H(fields[c * 4 + r * 2 + e], mode.baseBits);
        }
    }
    const uint32_t partition = fields[PART];
    const uint32_t indexBits = mode.twoRegions ? 3 : 4;
    const uint8_t* weights = WeightsFor(indexBits);
    for (uint32_t i = 0; i < 16; ++i)
    {
        const bool anchor = i == 0 || (mode.twoRegions && i == kAnchor2[partition]);
        const uint32_t index = ReadBits(reader, indexBits - (anchor ? 1 : 0));
        // Texels before this point are already written when false is returned, so callers must not
        // use the halves of a failed block.
        if (reader.overrun || (mode.twoRegions && index >= 8))
            return false;
        const uint32_t r = mode.twoRegions ? (kPartitions2[partition] >> i) & 1 : 0;
        for (int c = 0; c < 3; ++c)
        {
            const uint32_t value = Interpolate(endpoints[r][0][c], endpoints[r][1][c], weights[index]);
            // Scales 0..0xFFFF to 0..0x7BFF, the largest finite half: 65535 * 31 >> 6 = 31743. The
            // result can therefore be neither infinity nor NaN.
            halves[i][c] = uint16_t((value * 31) >> 6);
        }
    }
    return true;
}

// ---- image loops -----------------------------------------------------------------------------------

// Alpha of texel x of one row of BC2's explicit alpha: the nibble x 17.
inline uint32_t ExplicitAlpha(uint32_t row, int x)
{
    // The factor 17 repeats the nibble in both halves of the byte: 15 gives 255 and 8 gives 136.
    return ((row >> (4 * x)) & 15) * 17;
}

// The eight values of an 8-value block, each already moved to its byte lane.
void BuildEightValuePalette(const uint8_t* block, uint32_t placed[8], int32_t shift)
{
    // The order of the two stored values selects the palette. If the first is larger, six values
    // are spaced between them: 255 and 0 give 219 as the third entry. Otherwise, also when they
    // are equal, four are spaced between them and 0 and 255 complete the palette. The added 3 and
    // 2 round to nearest.
    const uint32_t a0 = block[0], a1 = block[1];
    uint32_t values[8] = {a0, a1};
    if (a0 > a1)
    {
        for (uint32_t i = 1; i < 7; ++i)
            values[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    }
    else
    {
        for (uint32_t i = 1; i < 5; ++i)
            values[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        values[6] = 0;
        values[7] = 255;
    }
    for (int i = 0; i < 8; ++i)
        placed[i] = values[i] << shift;
}

// The 16 three-bit indices, texel 0 lowest.
inline uint64_t EightValueIndices(const uint8_t* block)
{
    // The indices take the six bytes behind the two palette values, 48 bits in all. Callers use
    // the lowest three bits and shift by 3 for each texel.
    uint64_t indices = 0;
    for (int i = 0; i < 6; ++i)
        indices |= uint64_t(block[2 + i]) << (8 * i);
    return indices;
}

// The input blocks lie tightly packed, while output rows are rowLength texels apart, which may be
// more than the image's width.
struct BlockImage
{
    const uint8_t* blocks;
    int32_t blocksWide, blocksHigh;
    int32_t rowLength;
    uint8_t* output;
    int32_t texelBytes;

    uint8_t* BlockOrigin(int32_t bx, int32_t by) const
    {
        // Widened to size_t before multiplying, so that large images do not overflow 32 bits.
        // Block (2, 1) with a row length of 16 and 4-byte texels starts at (64 + 8) * 4 = 288.
        return output + (size_t(by) * 4 * size_t(rowLength) + size_t(bx) * 4) * size_t(texelBytes);
    }
};

// Each index byte covers one row, its lowest two bits the leftmost texel. The last index needs no
// mask, as nothing is left above it in the byte.
void WritePaletteBlock(const uint8_t* indices, const uint32_t palette[4], uint32_t* out, int32_t rowLength)
{
    for (int y = 0; y < 4; ++y)
    {
        const uint32_t row = indices[y];
        uint32_t* line = out + size_t(y) * size_t(rowLength);
        StoreTexel(line + 0, palette[row & 3]);
        StoreTexel(line + 1, palette[(row >> 2) & 3]);
        StoreTexel(line + 2, palette[(row >> 4) & 3]);
        StoreTexel(line + 3, palette[row >> 6]);
    }
}

// Blocks on the right and bottom edges are written as full 4x4 squares too, so the output must
// have room for the dimensions rounded up to 4.
template <class Decode> void ForEachBlock(const BlockImage& image, size_t blockBytes, Decode decode)
{
    const uint8_t* block = image.blocks;
    for (int32_t by = 0; by < image.blocksHigh; ++by)
    {
        for (int32_t bx = 0; bx < image.blocksWide; ++bx, block += blockBytes)
            decode(block, image.BlockOrigin(bx, by));
    }
}

void DecodeBC1Image(const BlockImage& image)
{
    ForEachBlock(image, 8, [&](const uint8_t* block, uint8_t* origin) {
        uint32_t palette[4];
        // In BC1 the order of the endpoints may select the three-colour palette, whose last entry
        // is transparent black.
        DecodeBC1ColorBlock(block, palette, true);
        WritePaletteBlock(block + 4, palette, reinterpret_cast<uint32_t*>(origin), image.rowLength);
    });
}

// BC2: the colour palette without its alpha, ORed with the explicit alpha;
// one store per texel.
void DecodeBC2Image(const BlockImage& image)
{
    ForEachBlock(image, 16, [&](const uint8_t* block, uint8_t* origin) {
        uint32_t palette[4];
        // Colour data fills the second half of a BC2 block and uses the four-colour palette
        // whatever the order of its endpoints.
        DecodeBC1ColorBlock(block + 8, palette, false);
        // The palette comes with alpha 255, and ORing onto that would leave each texel opaque.
        for (uint32_t& entry : palette)
            entry &= 0x00FFFFFFu;
        auto* out = reinterpret_cast<uint32_t*>(origin);
        for (int y = 0; y < 4; ++y)
        {
            const uint32_t colours = block[12 + y];
            const uint32_t alphas = uint32_t(block[y * 2]) | uint32_t(block[y * 2 + 1]) << 8;
            uint32_t* line = out + size_t(y) * size_t(image.rowLength);
            for (int x = 0; x < 4; ++x)
                StoreTexel(line + x, palette[(colours >> (2 * x)) & 3] | (ExplicitAlpha(alphas, x) << 24));
        }
    });
}

// BC3: the colour palette without its alpha, ORed with the 8-value alpha.
void DecodeBC3Image(const BlockImage& image)
{
    ForEachBlock(image, 16, [&](const uint8_t* block, uint8_t* origin) {
        uint32_t palette[4];
        DecodeBC1ColorBlock(block + 8, palette, false);
        for (uint32_t& entry : palette)
            entry &= 0x00FFFFFFu;
        uint32_t alpha[8];
        // A shift of 24 puts the values straight into the alpha byte, so a texel needs one OR and
        // one store.
        BuildEightValuePalette(block, alpha, 24);
        uint64_t indices = EightValueIndices(block);
        auto* out = reinterpret_cast<uint32_t*>(origin);
        for (int y = 0; y < 4; ++y)
        {
            const uint32_t colours = block[12 + y];
            uint32_t* line = out + size_t(y) * size_t(image.rowLength);
            // The indices run on from row to row: a row takes 12 bits and does not end on a byte,
            // so the shift must not be restarted for each y.
            for (int x = 0; x < 4; ++x, indices >>= 3)
                StoreTexel(line + x, palette[(colours >> (2 * x)) & 3] | alpha[indices & 7]);
        }
    });
}

// BC4 texels are (value, 0, 0, 0), BC5 texels (first, second, 0, 0).
void DecodeBC4BC5Image(const BlockImage& image, int channels)
{
    ForEachBlock(image, size_t(8 * channels), [&](const uint8_t* block, uint8_t* origin) {
        auto* out = reinterpret_cast<uint32_t*>(origin);
        if (channels == 1)
        {
            // A keep mask of 0 means the old texels are not read and the other three bytes become
            // zero.
            DecodeEightValueBlock(block, out, image.rowLength, 0, 0);
            return;
        }
        uint32_t first[8], second[8];
        BuildEightValuePalette(block, first, 0);
        // The second half of a BC5 block is built in the green byte, so the two palettes can be
        // ORed without overlapping.
        BuildEightValuePalette(block + 8, second, 8);
        uint64_t a = EightValueIndices(block), b = EightValueIndices(block + 8);
        for (int y = 0; y < 4; ++y)
        {
            uint32_t* line = out + size_t(y) * size_t(image.rowLength);
            for (int x = 0; x < 4; ++x, a >>= 3, b >>= 3)
                StoreTexel(line + x, first[a & 7] | second[b & 7]);
        }
    });
}

void DecodeBC7Image(const BlockImage& image)
{
    ForEachBlock(image, 16, [&](const uint8_t* block, uint8_t* origin) {
        uint8_t texels[16][4];
        DecodeBC7Texels(block, texels);
        // Sixteen bytes are one row of four RGBA texels.
        for (int y = 0; y < 4; ++y)
            std::memcpy(origin + size_t(y) * size_t(image.rowLength) * 4, texels[y * 4], 16);
    });
}

// A NaN fails the first comparison and becomes 0. Adding 0.5 rounds to nearest: 0.5 gives 128.
inline uint8_t UnitToByte(float value)
{
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    return uint8_t(clamped * 255.0f + 0.5f);
}

// The branches must agree with GetDecodedTexelBytes, whose size is used here to place the texels
// and in DecodeCompressedImage to check the output.
void DecodeBC6HImage(const BlockImage& image, TextureFormat outputFormat)
{
    ForEachBlock(image, 16, [&](const uint8_t* block, uint8_t* origin) {
        uint16_t halves[16][3];
        // An invalid block becomes black, and alpha is still written as one below.
        if (!DecodeBC6HHalves(block, halves))
            std::memset(halves, 0, sizeof(halves));
        for (int i = 0; i < 16; ++i)
        {
            uint8_t* texel = origin + (size_t(i / 4) * size_t(image.rowLength) + size_t(i % 4)) * image.texelBytes;
            if (outputFormat == kTexFormatR16G16B16A16F)
            {
                // 0x3C00 is 1.0 as a half. The colours are copied as bit patterns, so nothing is
                // lost on this path.
                const uint16_t value[4] = {halves[i][0], halves[i][1], halves[i][2], 0x3C00};
                std::memcpy(texel, value, 8);
            }
            else if (outputFormat == kTexFormatR32G32B32A32F)
            {
                const float value[4] = {HalfToFloat(halves[i][0]), HalfToFloat(halves[i][1]),
                                        HalfToFloat(halves[i][2]), 1.0f};
                std::memcpy(texel, value, 16);
            }
            else
            {
                // Byte output cannot hold values above 1, so they are clamped to 255.
                const uint8_t value[4] = {UnitToByte(HalfToFloat(halves[i][0])), UnitToByte(HalfToFloat(halves[i][1])),
                                          UnitToByte(HalfToFloat(halves[i][2])), 255};
                std::memcpy(texel, value, 4);
            }
        }
    });
}

// The answer 0 marks a format that is not handled here, and DecodeCompressedImage refuses it on
// that ground.
int32_t GetBlockBytes(TextureFormat format)
{
    switch (format)
    {
    case kTexFormatBC1:
    case kTexFormatBC4:
        return 8;
    case kTexFormatBC2:
    case kTexFormatBC3:
    case kTexFormatBC5:
    case kTexFormatBC6H:
    case kTexFormatBC7:
        return 16;
    default:
        return 0;
    }
}

} // namespace

// Takes at most 8 bits at a time, because the window holds two bytes and the start may be up to 7
// bits into the first. Six bits from position 7 come from bit 7 of byte 0 and bits 0-4 of byte 1.
// A count of 0 reads nothing, so callers can pass the width of an absent field.
uint32_t ReadBlockBits(BlockBitReader& reader, uint32_t count)
{
    if (count == 0)
        return 0;
    if (reader.position + count > 128)
    {
        reader.overrun = true;
        // Parked at the end so that further reads fail as well instead of picking up leftover
        // bits.
        reader.position = 128;
        return 0;
    }
    const uint32_t byte = reader.position >> 3, shift = reader.position & 7;
    uint32_t window = reader.block[byte];
    // The last byte has no neighbour; reading one would leave the 16-byte block.
    if (byte + 1 < 16)
        window |= uint32_t(reader.block[byte + 1]) << 8;
    reader.position += count;
    return (window >> shift) & ((1u << count) - 1);
}

// Fills the four colours of a block from its two 5:6:5 endpoints; the index bytes are left to the
// caller. BC2 and BC3 pass false for allowThreeColor.
void DecodeBC1ColorBlock(const uint8_t* block, uint32_t palette[4], bool allowThreeColor)
{
    const uint32_t c0 = uint32_t(block[0]) | uint32_t(block[1]) << 8;
    const uint32_t c1 = uint32_t(block[2]) | uint32_t(block[3]) << 8;
    uint32_t channels[2][3];
    for (int e = 0; e < 2; ++e)
    {
        const uint32_t c = e == 0 ? c0 : c1;
        const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
        // Repeats the top bits below, so that 31 reaches 255 and 16 becomes 132. Green has 6 bits
        // and needs the shorter shifts.
        channels[e][0] = (r << 3) | (r >> 2);
        channels[e][1] = (g << 2) | (g >> 4);
        channels[e][2] = (b << 3) | (b >> 2);
    }
    const uint32_t* a = channels[0];
    const uint32_t* b = channels[1];
    palette[0] = Rgba(a[0], a[1], a[2], 255);
    palette[1] = Rgba(b[0], b[1], b[2], 255);
    // The raw 16-bit endpoints are compared, not the expanded channels. Equal endpoints count as
    // three-colour where that is allowed.
    if (c0 > c1 || !allowThreeColor)
    {
        // The divisions truncate: between 255 and 0 the two middle values are 170 and 85.
        palette[2] = Rgba((2 * a[0] + b[0]) / 3, (2 * a[1] + b[1]) / 3, (2 * a[2] + b[2]) / 3, 255);
        palette[3] = Rgba((a[0] + 2 * b[0]) / 3, (a[1] + 2 * b[1]) / 3, (a[2] + 2 * b[2]) / 3, 255);
    }
    else
    {
        palette[2] = Rgba((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2, 255);
        palette[3] = 0;
    }
}

// Replaces the alpha byte and keeps the colour already in the output, so the colour must be
// decoded first.
void DecodeBC2AlphaBlock(const uint8_t* block, uint32_t* output, int32_t rowLength)
{
    for (int y = 0; y < 4; ++y)
    {
        const uint32_t row = uint32_t(block[y * 2]) | uint32_t(block[y * 2 + 1]) << 8;
        uint32_t* line = output + size_t(y) * size_t(rowLength);
        for (int x = 0; x < 4; ++x)
        {
            StoreTexel(line + x, (LoadTexel(line + x) & 0x00FFFFFFu) | (ExplicitAlpha(row, x) << 24));
        }
    }
}

// Writes one 8-value channel into the byte chosen by shift and keeps the old bits named by
// keepMask. That mask must leave the chosen byte out, or old and new values are ORed together. For
// alpha over decoded colours the pair is 0x00FFFFFF and 24.
void DecodeEightValueBlock(const uint8_t* block, uint32_t* output, int32_t rowLength, uint32_t keepMask,
                           int32_t shift)
{
    uint32_t placed[8];
    BuildEightValuePalette(block, placed, shift);
    uint64_t indices = EightValueIndices(block);
    for (int y = 0; y < 4; ++y)
    {
        uint32_t* line = output + size_t(y) * size_t(rowLength);
        for (int x = 0; x < 4; ++x, indices >>= 3)
        {
            // With a mask of 0 the output is not read, so it may be uninitialised.
            const uint32_t old = keepMask ? LoadTexel(line + x) & keepMask : 0;
            StoreTexel(line + x, old | placed[indices & 7]);
        }
    }
}

void DecodeBC7Block(const uint8_t* block, float texels[16][4])
{
    uint8_t bytes[16][4];
    DecodeBC7Texels(block, bytes);
    for (int i = 0; i < 16; ++i)
    {
        for (int c = 0; c < 4; ++c)
            texels[i][c] = float(bytes[i][c]) / 255.0f;
    }
}

void DecodeBC6HBlock(const uint8_t* block, float texels[16][4])
{
    // Has to come before the HalfToFloat calls below.
    InitImageTables();
    uint16_t halves[16][3];
    const bool valid = DecodeBC6HHalves(block, halves);
    for (int i = 0; i < 16; ++i)
    {
        // A failed decode can leave halves unset, so they are not looked at unless the block is
        // valid.
        for (int c = 0; c < 3; ++c)
            texels[i][c] = valid ? HalfToFloat(halves[i][c]) : 0.0f;
        texels[i][3] = 1.0f;
    }
}

// The output format matters for BC6H alone; the other formats decode to four bytes per texel.
int32_t GetDecodedTexelBytes(TextureFormat format, TextureFormat outputFormat)
{
    if (format == kTexFormatBC6H)
        return outputFormat == kTexFormatR16G16B16A16F ? 8 : outputFormat == kTexFormatR32G32B32A32F ? 16 : 4;
    return 4;
}

bool DecodeCompressedImage(TextureFormat format, TextureFormat outputFormat, int32_t width, int32_t height,
                           const uint8_t* blocks, size_t blockBytes, int32_t outputRowLength, void* output,
                           size_t outputBytes)
{
    const int32_t bytesPerBlock = GetBlockBytes(format);
    if (bytesPerBlock == 0 || width <= 0 || height <= 0 || !blocks || !output)
        return false;
    // Partial blocks count as whole ones: a width of 5 gives 2. The sum is taken in 64 bits
    // because adding 3 could overflow a width near INT32_MAX.
    const int64_t blocksWide = (int64_t(width) + 3) / 4, blocksHigh = (int64_t(height) + 3) / 4;
    // With shorter rows the right-hand blocks would write over the start of the following rows.
    if (int64_t(outputRowLength) < blocksWide * 4)
        return false;
    using Wide = unsigned __int128;
    // The output size can pass 64 bits with the largest dimensions, and a wrapped value could slip
    // through the check below.
    const Wide needBlocks = Wide(blocksWide) * Wide(blocksHigh) * Wide(bytesPerBlock);
    const int32_t texelBytes = GetDecodedTexelBytes(format, outputFormat);
    // The last row needs its own texels and not the full row length. For 5x4 texels, a row length
    // of 16 and 4-byte texels, that is (3 * 16 + 8) * 4 = 224 bytes.
    const Wide needOutput =
        (Wide(blocksHigh * 4 - 1) * Wide(outputRowLength) + Wide(blocksWide * 4)) * Wide(texelBytes);
    if (needBlocks > blockBytes || needOutput > outputBytes)
        return false;
    InitImageTables();
    const BlockImage image{blocks, int32_t(blocksWide), int32_t(blocksHigh), outputRowLength,
                           static_cast<uint8_t*>(output), texelBytes};
    switch (format)
    {
    case kTexFormatBC1:
        DecodeBC1Image(image);
        break;
    case kTexFormatBC2:
        DecodeBC2Image(image);
        break;
    case kTexFormatBC3:
        DecodeBC3Image(image);
        break;
    case kTexFormatBC6H:
        DecodeBC6HImage(image, outputFormat);
        break;
    case kTexFormatBC7:
        DecodeBC7Image(image);
        break;
    case kTexFormatBC4:
        DecodeBC4BC5Image(image, 1);
        break;
    default:
        // BC5 is what remains here, since unsupported formats were refused above by their block
        // size of 0.
        DecodeBC4BC5Image(image, 2);
        break;
    }
    return true;
}

bool DecompressTextureBlocks(TextureFormat sourceFormat, TextureFormat destinationFormat, int32_t width,
                             int32_t height, const uint8_t* blocks, size_t blockBytes, int32_t destinationRowLength,
                             void* destination, size_t destinationBytes)
{
    // Keeps the rounding below from overflowing.
    if (width <= 0 || height <= 0 || width > INT32_MAX - 3 || height > INT32_MAX - 3)
        return false;
    // Passes whole-block dimensions, so 5x3 is decoded as 8x4. The blocks read and the space
    // needed are the same as for the unrounded size.
    return DecodeCompressedImage(sourceFormat, destinationFormat, (width + 3) & ~3, (height + 3) & ~3, blocks,
                                 blockBytes, destinationRowLength, destination, destinationBytes);
}
