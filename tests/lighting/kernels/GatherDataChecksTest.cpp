/*
 * Builds small gather blocks in memory, confirms that the cube and texture checks accept them,
 * then damages one value or the size and expects a refusal. CheckedRecord supplies a valid plan,
 * the builder turns it into bytes, and FirstRecord and Coords reach back into those bytes to
 * overwrite them. Damage stays in a block, so each damage case builds a new one and clears the
 * shared report list before counting errors.
 */
#include "../LightingDataBuilder.h"
#include "KernelReports.h"

#include "lighting/kernels/GatherDataChecks.h"
#include "lighting/kernels/GatherRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace lighting_data_builder;

GatherRecordPlan CheckedRecord(uint16_t row)
{
    // The parts must agree: input sample counts 2 + 1 cover the three sample weights and texel
    // indices, and three samples times two texels give the six weights.
    GatherRecordPlan r;
    r.sampleWeight = {100, 200, 300};
    r.texelIndex = {0, 1, 0};
    r.inputSampleCount = {2, 1};
    r.weights = {1, 2, 3, 4, 5, 6};
    r.columns = {0, 1};
    r.rows = {row, uint16_t(row + 1)};
    return r;
}

// Writable views of a built block's first record.
GatherRecord& FirstRecord(Block& b)
{
    return *reinterpret_cast<GatherRecord*>(b.data() + 32);
}
uint16_t* Coords(Block& b)
{
    return const_cast<uint16_t*>(ViewGatherRecord(FirstRecord(b), true).coords);
}

struct GatherDataChecks : KernelReports
{
};

TEST_F(GatherDataChecks, CubeBlocks)
{
    const auto build = [] {
        // The second record uses rows 22 and 23, the last of the 6 * 4 = 24 rows of a cube with
        // face size 4, so the valid block already reaches the upper limit.
        return BuildCubemapGatherData(4, {CheckedRecord(0), CheckedRecord(22)}, {Id(1), Id(2)}, {1, 0},
                                      {2, 1});
    };
    Block good = build();
    int32_t largest = 0;
    EXPECT_TRUE(CheckCubemapGatherData(good.data(), good.size, "test", &largest));
    EXPECT_EQ(largest, 3);
    EXPECT_EQ(ErrorCount(), 0);

    const struct
    {
        // Two cases break agreement between parts: a first sample count of 3 makes the sum 4
        // against three samples, and texel index 1 in the third sample is past the single texel of
        // the second input.
        const char* what;
        std::function<void(Block&, size_t&)> damage;
    } cases[] = {
        {"data past the end", [](Block& b, size_t&) { FirstRecord(b).dataOffset = 1 << 20; }},
        {"data before the block", [](Block& b, size_t&) { FirstRecord(b).dataOffset = -64; }},
        {"sample counts", [](Block& b, size_t&)
         { const_cast<uint16_t*>(ViewGatherRecord(FirstRecord(b), false).inputSampleCount)[0] = 3; }},
        {"weight shift", [](Block& b, size_t&) { FirstRecord(b).weightShift = 1; }},
        {"count region", [](Block& b, size_t&) { FirstRecord(b).countRegionWords = 0; }},
        {"column", [](Block& b, size_t&) { Coords(b)[1] = 4; }},
        {"face", [](Block& b, size_t&) { Coords(b)[2] = 24; }},
        {"texel index", [](Block& b, size_t&)
         { const_cast<uint32_t*>(ViewGatherRecord(FirstRecord(b), false).texelIndex)[2] = 1; }},
        {"face size",
         [](Block& b, size_t&)
         {
             // Stores 3 as a little-endian word; six faces then have 18 rows, too few for rows 22
             // and 23.
             std::memset(b.data() + 16, 0, 4);
             b.data()[16] = 3;
         }},
        {"record count", [](Block& b, size_t&) { b.data()[9] = 0x7F; }},
        {"truncated",
         [](Block& b, size_t& size)
         {
             const GatherRecord& last = reinterpret_cast<const GatherRecord*>(b.data() + 32)[1];
             size = size_t(ViewGatherRecord(last, false).end - b.data()) - 1;
         }},
        {"header only", [](Block&, size_t& size) { size = 16; }},
    };
    for (const auto& c : cases)
    {
        Block b = build();
        size_t size = b.size;
        c.damage(b, size);
        Kinds().clear();
        EXPECT_FALSE(CheckCubemapGatherData(b.data(), size, "test", nullptr)) << c.what;
        EXPECT_EQ(ErrorCount(), 1) << c.what;
    }
}

TEST_F(GatherDataChecks, TextureBlocks)
{
    const auto build = []
    {
        GatherRecordPlan r = CheckedRecord(2);
        r.copyDstX = {3};
        r.copyDstY = {0};
        r.copySrcX = {0};
        r.copySrcY = {2};
        return BuildTextureGatherData(4, 4, 2, {r});
    };
    const int32_t counts[2] = {2, 1};
    Block good = build();
    EXPECT_TRUE(CheckTextureGatherData(good.data(), good.size, counts, "test", nullptr));
    EXPECT_TRUE(CheckTextureGatherData(good.data(), good.size, nullptr, "test", nullptr));
    const int32_t fewer[2] = {1, 1};
    // The first input's second sample reads texel 1, which needs a count of at least 2.
    EXPECT_FALSE(CheckTextureGatherData(good.data(), good.size, fewer, "test", nullptr));
    // texelX, texelY, copy destination x, y, source x, y: one past the texture each.
    const int coordIndex[] = {0, 2, 4, 5, 6, 7};
    for (int i : coordIndex)
    {
        Block b = build();
        // With two texels, slots 0 and 1 hold x, 2 and 3 hold y, and the four copy values follow;
        // 4 is the first value outside a 4 by 4 texture.
        Coords(b)[i] = 4;
        Kinds().clear();
        EXPECT_FALSE(CheckTextureGatherData(b.data(), b.size, counts, "test", nullptr)) << i;
        EXPECT_EQ(ErrorCount(), 1);
    }
    Block b = build();
    const size_t end = size_t(ViewGatherRecord(FirstRecord(b), true).end - b.data());
    // The size may stop exactly where the record's data ends, but not one byte earlier.
    EXPECT_TRUE(CheckTextureGatherData(b.data(), end, counts, "test", nullptr));
    EXPECT_FALSE(CheckTextureGatherData(b.data(), end - 1, counts, "test", nullptr));
}
} // namespace
