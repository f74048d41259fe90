/*
 * Checks the four-lane random generator against fixed words and a scalar recomputation, then the
 * writers that pull one particle's values out of blocks of four. The generator must be seeded
 * before NextBits, and its lanes must not influence one another. The writers share a cursor that
 * moves past what they wrote, so their calls fill the output back to back.
 */
#include "particles/lanes/LaneWriters.h"
#include "particles/lanes/Random4.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Words
{
    uint32_t lane[4];
};

// Uses the unaligned store because Words only guarantees the alignment of uint32_t.
Words Store(__m128i v)
{
    Words w;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w.lane), v);
    return w;
}

TEST(Random4, SeedZeroGivesTheKnownStateAndFirstWord)
{
    Random4 random;
    const uint32_t zeros[4] = {0, 0, 0, 0};
    random.Seed(zeros);
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ(Store(random.x).lane[lane], 0u);
        EXPECT_EQ(Store(random.y).lane[lane], 1u);
        EXPECT_EQ(Store(random.z).lane[lane], 0x6C078966u);
        EXPECT_EQ(Store(random.w).lane[lane], 0x714ACB3Fu);
    }
    // With x zero only w contributes: 0x714ACB3F ^ (0x714ACB3F >> 19) = 0x714ACB3F ^ 0xE29 =
    // 0x714AC516.
    const Words first = Store(random.NextBits());
    EXPECT_EQ(first.lane[2], 0x714AC516u);
    EXPECT_EQ(first.lane[2] & kRandomFloatMask, 0x4AC516u);
}

TEST(Random4, EachLaneIsTheSingleParticleFormOfItsOwnSeed)
{
    const uint32_t seeds[4] = {7u, 0xFFFFFFFFu, 123456789u, 0x80000000u};
    const uint32_t offset = 0x8D2C8431u;
    uint32_t withOffset[4];
    // The sum wraps modulo 2^32: 0xFFFFFFFF + 0x8D2C8431 gives 0x8D2C8430.
    for (int i = 0; i < 4; ++i)
        withOffset[i] = seeds[i] + offset;
    float lanes[4];
    RandomFloat4FromSeeds(withOffset, lanes);
    Random4 stream;
    stream.Seed(withOffset);
    const Words bits = Store(stream.NextBits());
    for (int i = 0; i < 4; ++i)
    {
        // The folded form: s3 from the seed and the offset in one multiply-add.
        const uint32_t s0 = seeds[i] + offset;
        // Multiplication distributes over the wrapped sum, so the bracketed part is the same for
        // every seed. For a sum of zero this leaves 1900727103, the 0x714ACB3F expected for w
        // above.
        const uint32_t s3 = seeds[i] * 1790253981u + (offset * 1790253981u + 1900727103u);
        const uint32_t t = s0 ^ (s0 << 11);
        const uint32_t x = s3 ^ (s3 >> 19) ^ t ^ (t >> 8);
        EXPECT_EQ(bits.lane[i], x) << i;
        EXPECT_EQ(lanes[i], float(x & kRandomFloatMask) * kRandomFloatScale) << i;
        EXPECT_GE(lanes[i], 0.0f);
        EXPECT_LE(lanes[i], 1.0f);
    }
}

TEST(LaneWriters, GatherAndCopyFromFourParticleBlocks)
{
    // Two components of four lanes: component k of lane j at 4k + j.
    const float block[8] = {0, 1, 2, 3, 10, 11, 12, 13};
    uint32_t out[8] = {};
    uint32_t* cursor = out;
    // Lane 2 takes block[2] and block[6], so 2 and 12.
    GatherLane(2, 2, cursor, block);
    // The count of 2 includes the extra word: one float from lane 1, then 0xABCD.
    GatherLane(2, 1, cursor, block, 0xABCDu);
    const uint32_t words[2] = {5, 6};
    CopyWords(2, words, cursor);
    EXPECT_EQ(cursor, out + 6);
    float lane2[2];
    // The floats were written as raw words, so memcpy reads them back without breaking aliasing
    // rules.
    std::memcpy(lane2, out, 8);
    EXPECT_EQ(lane2[0], 2.0f);
    EXPECT_EQ(lane2[1], 12.0f);
    float lane1;
    std::memcpy(&lane1, out + 2, 4);
    EXPECT_EQ(lane1, 1.0f);
    EXPECT_EQ(out[3], 0xABCDu);
    EXPECT_EQ(out[4], 5u);

    // Corner blocks through the table: vertex 0 of lane 3 reads corner 2.
    float corners[4 * 8];
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 8; ++k)
            corners[c * 8 + k] = float(100 * c + k);
    CornerTable table{};
    table.corner[0][3] = 2;
    cursor = out;
    // Corner 2 starts at index 16, and lane 3 reads 16 + 3 and 16 + 7, giving 203 and 207. A zero
    // table entry would have given 3 and 7.
    GatherLane(2, 0, 3, cursor, corners, table);
    float picked[2];
    std::memcpy(picked, out, 8);
    EXPECT_EQ(picked[0], 203.0f);
    EXPECT_EQ(picked[1], 207.0f);

    const float xs[3] = {1, 2, 3}, ys[3] = {4, 5, 6}, zs[3] = {7, 8, 9};
    const Vector3 v = Vector3AtIndex(xs, ys, zs, 1);
    EXPECT_EQ(v, Vector3(2, 5, 8));
    EXPECT_EQ(Vector3FromLanes(_mm_setr_ps(1, 2, 3, 4)), Vector3(1, 2, 3));
}

} // namespace
