/*
 * Checks the tile bit layout, the block pool and the coverage regions built on it, partly with
 * fixed examples and partly against slow reference searches over seeded random input. Scratch
 * requests move the pool's high mark down, persistent ones move its low mark up, and the gap
 * between the marks is what both share. Regions take their words from that pool and fall back on
 * an all-ones buffer when it has no room. The tests set the marks and used bits directly to reach
 * states that would otherwise take many allocations.
 */
#include "culling/runtime/Coverage.h"
#include "culling/runtime/CoverageLayout.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace
{

// The pool keeps the pointer given to Reset, and regions without room point at that buffer, so it
// must stay alive and unmoved. Members are destroyed in reverse order, so the pool goes before the
// words it refers to. The 128 words are one per tile of the largest region, 8 by 16 tiles.
struct CoveragePoolFixture
{
    CoveragePoolFixture()
    {
        full.assign(128, 0xFFFFFFFFu);
        pool = std::make_unique<CoverageBlockPool>();
        pool->Reset(full.data());
    }
    int32_t BlockOf(const void* address) const
    {
        return int32_t((static_cast<const uint8_t*>(address) - pool->blocks) / kCoverageBlockBytes);
    }
    std::vector<uint32_t> full;
    std::unique_ptr<CoverageBlockPool> pool;
};

// Reference for FindFreeRun: tries each start in ascending order, so the lowest fit wins. The
// search ends at the last whole 32-block word below the high mark; a mark of 70 would leave blocks
// 64 to 69 out.
int32_t BruteForceFreeRun(const CoverageBlockPool& pool, int32_t count)
{
    const int32_t end = (pool.highMark / 32) * 32;
    for (int32_t start = 0; start + count <= end; ++start)
    {
        bool free = true;
        for (int32_t b = start; b < start + count && free; ++b)
            free = !pool.IsUsed(b);
        if (free)
            return start;
    }
    return -1;
}

// A tile is 8 pixels wide and 4 high, so pixel (13, 6) is bit (5, 2) of tile (1, 1). Pixels
// outside the region count as closed.
bool PixelOpen(const CoverageRegion& region, int32_t x, int32_t y)
{
    const int32_t tx = x / 8, ty = y / 4;
    if (!region.Contains(tx, ty))
        return false;
    return (region.Word(tx, ty) >> CoverageLayout::PixelBit(x % 8, y % 4)) & 1u;
}

} // namespace

TEST(CoverageLayoutTest, PixelsOfATileFollowTheTwoBlockLayout)
{
    struct Case
    {
        int32_t px, py;
        uint32_t bit;
    };
    // Each half of the tile is a 4 by 4 block stored row by row, the left one in bits 0 to 15 and
    // the right one in bits 16 to 31. Pixel (5, 2) is thus 16 + 2 * 4 + 1 = 25.
    const Case cases[] = {{0, 0, 0}, {3, 0, 3}, {0, 3, 12}, {3, 3, 15}, {4, 0, 16},
                          {7, 0, 19}, {4, 3, 28}, {7, 3, 31}, {2, 1, 6}, {5, 2, 25}};
    for (const Case& c : cases)
        EXPECT_EQ(CoverageLayout::PixelBit(c.px, c.py), c.bit) << c.px << "," << c.py;
    EXPECT_EQ(CoverageLayout::ColumnMask(0, 8), CoverageLayout::kFullTile);
    EXPECT_EQ(CoverageLayout::RowMask(0, 4), CoverageLayout::kFullTile);
    // One column sets one bit in each of four nibbles of its half, while one row sets a whole
    // nibble in both halves.
    EXPECT_EQ(CoverageLayout::ColumnMask(4, 5), 0x11110000u);
    EXPECT_EQ(CoverageLayout::RowMask(1, 2), 0x00F000F0u);
    // Index 0 is the upper 16 bits, not the lower ones.
    EXPECT_EQ(CoverageLayout::PairValue(0x12345678u, 0), 0x1234u);
    EXPECT_EQ(CoverageLayout::PairValue(0x12345678u, 1), 0x5678u);
}

TEST(CoverageBlockPoolTest, ScratchTakesFromTheTopAndPersistentFromTheBottom)
{
    CoveragePoolFixture f;
    CoverageBlockPool& pool = *f.pool;
    // The high mark of a fresh pool stands at 1024, so three blocks from the top start at 1021.
    void* scratch = pool.Allocate(3, true);
    EXPECT_EQ(f.BlockOf(scratch), 1021);
    EXPECT_EQ(pool.highMark, 1021);
    EXPECT_FALSE(pool.IsUsed(1021)) << "scratch blocks are not marked";
    void* persistent = pool.Allocate(2, false);
    EXPECT_EQ(f.BlockOf(persistent), 0);
    EXPECT_EQ(pool.lowMark, 2);
    EXPECT_TRUE(pool.IsUsed(0));
    EXPECT_TRUE(pool.IsUsed(1));

    // Freeing scratch leaves the used bits alone; freeing the run below the low mark lowers it.
    pool.Free(scratch, 3);
    // Freeing scratch does not give the blocks back to the gap: the high mark stays where the
    // allocation put it.
    EXPECT_EQ(pool.highMark, 1021);
    pool.Free(persistent, 2);
    EXPECT_FALSE(pool.IsUsed(0));
    EXPECT_EQ(pool.lowMark, 0);
}

TEST(CoverageBlockPoolTest, TheLowMarkSinksOverUnusedBlocksBeforeARequestIsRefused)
{
    CoveragePoolFixture f;
    CoverageBlockPool& pool = *f.pool;
    void* a = pool.Allocate(500, false);
    void* b = pool.Allocate(10, false);
    ASSERT_NE(b, nullptr);
    // Freed not at the low mark: the mark stays, the bits clear.
    pool.Free(a, 500);
    EXPECT_EQ(pool.lowMark, 510);
    pool.Free(b, 10);
    // The mark drops by the freed run alone, from 510 to 500, although blocks 0 to 499 are free as
    // well. Sinking further is left to a later request that needs the room.
    EXPECT_EQ(pool.lowMark, 500);
    pool.highMark = 600;
    // 100 free above the mark; the mark sinks to 450 to serve 150.
    void* c = pool.Allocate(150, true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(pool.highMark, 450);
    EXPECT_EQ(f.BlockOf(c), 450);
    EXPECT_EQ(pool.lowMark, 450) << "the mark sank only as far as it had to";
}

TEST(CoverageBlockPoolTest, FindFreeRunIsFirstFitOverMixedWords)
{
    std::mt19937 random(7);
    const uint32_t patterns[] = {0x0u, 0xFFFFFFFFu, 0x80000001u, 0x0F0F0F0Fu, 0x00FF0000u, 0xAAAAAAAAu, 0x7FFFFFFEu};
    for (int32_t trial = 0; trial < 300; ++trial)
    {
        CoveragePoolFixture f;
        CoverageBlockPool& pool = *f.pool;
        // The high mark stays a multiple of 32 here, so the searched range has no partial word.
        // The patterns add full and empty words and runs touching word edges, which purely random
        // words would seldom give; counts above 32 must join runs across words.
        pool.highMark = 32 * (1 + int32_t(random() % 32));
        for (uint32_t& word : pool.used)
            word = random() % 3 == 0 ? uint32_t(random()) : patterns[random() % 7];
        for (int32_t count : {1, 2, 5, 31, 32, 33, 64, 100})
            ASSERT_EQ(pool.FindFreeRun(count), BruteForceFreeRun(pool, count)) << trial << " " << count;
    }
    // A run that ends exactly at the end of the searched words.
    CoveragePoolFixture f;
    f.pool->highMark = 64;
    // Blocks 0 to 47 are used, which leaves exactly 48 to 63. A request for 17 would have to read
    // past the searched words and must fail.
    f.pool->used[0] = 0xFFFFFFFFu;
    f.pool->used[1] = 0x0000FFFFu;
    EXPECT_EQ(f.pool->FindFreeRun(16), 48);
    EXPECT_EQ(f.pool->FindFreeRun(17), -1);
}

TEST(CoverageBlockPoolTest, AScratchRequestServedFromAFreeRunBecomesPersistent)
{
    CoveragePoolFixture f;
    CoverageBlockPool& pool = *f.pool;
    void* low = pool.Allocate(40, false);
    // These four blocks, 40 to 43, stay in use and pin the low mark at 44 once the run below them
    // is freed, so the mark cannot sink to make room.
    ASSERT_NE(pool.Allocate(4, false), nullptr);
    pool.Free(low, 40);
    pool.highMark = 64;
    // 20 free between the low mark (44) and the high mark: 30 come from the freed run.
    void* served = pool.Allocate(30, true);
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(f.BlockOf(served), 0);
    EXPECT_TRUE(pool.IsUsed(0));
    EXPECT_TRUE(pool.IsUsed(29));
    EXPECT_FALSE(pool.IsUsed(30));
    EXPECT_EQ(pool.lowMark, 44);
    // What remains is blocks 30 to 39 and 44 to 63, runs of 10 and 20, so neither the gap nor the
    // search can serve 41.
    EXPECT_EQ(pool.Allocate(41, true), nullptr);
}

TEST(CoverageRegionTest, AllocateWithoutRoomGivesTheFullCoverage)
{
    CoveragePoolFixture f;
    // With the high mark at 0 there is nothing to hand out. The region still takes its rectangle,
    // and its 4 by 4 tiles count as two blocks although none was allocated.
    f.pool->highMark = 0;
    CoverageRegion region;
    const uint8_t rectangle[4] = {1, 2, 5, 6};
    EXPECT_FALSE(CoverageRegion::Allocate(*f.pool, region, rectangle, false));
    EXPECT_EQ(region.words, f.full.data());
    EXPECT_EQ(region.x1, 5);
    EXPECT_EQ(region.BlockCount(), 2);
}

TEST(CoverageRegionTest, GrowCases)
{
    CoveragePoolFixture f;
    CoverageBlockPool& pool = *f.pool;
    const uint8_t first[4] = {2, 2, 4, 4};
    CoverageRegion region;
    // Garbage in the blocks first, so the zeros checked below must have been written by Grow.
    std::fill(reinterpret_cast<uint32_t*>(pool.blocks), reinterpret_cast<uint32_t*>(pool.blocks) + 64, 0xDEADBEEFu);
    EXPECT_TRUE(CoverageRegion::Grow(pool, region, first, false));
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(region.words[i], 0u) << "a new region starts closed";
    // Word 3 is tile (3, 3) of the 2 by 2 region. Growing by a rectangle already inside must keep
    // both the pointer and this value.
    region.words[3] = 7;
    uint32_t* words = region.words;
    const uint8_t inside[4] = {2, 3, 3, 4};
    EXPECT_TRUE(CoverageRegion::Grow(pool, region, inside, false));
    EXPECT_EQ(region.words, words);
    EXPECT_EQ(region.words[3], 7u);

    // A region already on the all-ones buffer stays on it: Grow widens the rectangle to the union,
    // allocates nothing and returns false.
    CoverageRegion open;
    open.x0 = open.y0 = 1;
    open.x1 = open.y1 = 2;
    open.words = f.full.data();
    const uint8_t wider[4] = {0, 0, 6, 6};
    EXPECT_FALSE(CoverageRegion::Grow(pool, open, wider, false));
    EXPECT_EQ(open.words, f.full.data());
    EXPECT_EQ(open.x0, 0);
    EXPECT_EQ(open.y1, 6);
}

TEST(CoverageRegionTest, GrowthKeepsEveryOldBitAtItsTileAndClearsTheNewArea)
{
    std::mt19937 random(11);
    for (int32_t trial = 0; trial < 400; ++trial)
    {
        CoveragePoolFixture f;
        CoverageBlockPool& pool = *f.pool;
        uint8_t a[4];
        a[0] = uint8_t(random() % 8);
        a[2] = uint8_t(a[0] + 1 + random() % (8 - a[0]));
        a[1] = uint8_t(random() % 16);
        a[3] = uint8_t(a[1] + 1 + random() % (16 - a[1]));
        const bool scratch = random() % 2;
        CoverageRegion region;
        ASSERT_TRUE(CoverageRegion::Allocate(pool, region, a, scratch));
        for (int32_t i = 0; i < region.TileCount(); ++i)
            region.words[i] = uint32_t(random());
        const CoverageRegion before = region;
        // The copy is needed because growing may free or rewrite the old words, while the saved
        // region holds just a pointer to them.
        const std::vector<uint32_t> old(region.words, region.words + region.TileCount());
        uint8_t b[4];
        b[0] = uint8_t(random() % 8);
        b[2] = uint8_t(b[0] + 1 + random() % (8 - b[0]));
        b[1] = uint8_t(random() % 16);
        b[3] = uint8_t(b[1] + 1 + random() % (16 - b[1]));
        ASSERT_TRUE(CoverageRegion::Grow(pool, region, b, scratch));
        EXPECT_EQ(region.x0, std::min(a[0], b[0]));
        EXPECT_EQ(region.y1, std::max(a[3], b[3]));
        for (int32_t y = region.y0; y < region.y1; ++y)
            for (int32_t x = region.x0; x < region.x1; ++x)
            {
                // Words are stored row by row from the region's own corner, so a tile's index
                // changes when the origin or the width does. The old index must be formed with the
                // old rectangle.
                const uint32_t expected =
                    before.Contains(x, y) ? old[size_t((y - before.y0) * before.Width() + (x - before.x0))] : 0u;
                ASSERT_EQ(region.Word(x, y), expected) << trial << " tile " << x << "," << y;
            }
        // Scratch blocks carry no used bits, and a region whose block count is unchanged may keep
        // its blocks, so neither case is checked.
        if (region.BlockCount() > before.BlockCount() && !scratch)
        {
            EXPECT_FALSE(pool.IsUsed(f.BlockOf(before.words))) << "the old persistent words are freed";
        }
    }
}

TEST(CoverageRegionTest, MergeFromTellsWhetherABitWasNewlySet)
{
    uint32_t destinationWords[4] = {0x0F, 0, 0, 0};
    uint32_t sourceWords[1] = {0x03};
    // Tile (1, 1) of the 2 by 2 destination is word 3, while in the source, whose corner is that
    // tile, it is word 0.
    CoverageRegion destination{0, 0, 2, 2, destinationWords};
    CoverageRegion source{1, 1, 2, 2, sourceWords};
    EXPECT_TRUE(CoverageRegion::MergeFrom(destination, source));
    EXPECT_EQ(destinationWords[3], 0x03u);
    EXPECT_FALSE(CoverageRegion::MergeFrom(destination, source));
    CoverageRegion same{0, 0, 1, 1, sourceWords};
    EXPECT_FALSE(CoverageRegion::MergeFrom(destination, same)) << "0x03 is already inside 0x0F";
}

TEST(CoverageRegionTest, AnySetInRectMasksTheEdgeColumnsAndRows)
{
    std::mt19937 random(3);
    std::vector<uint32_t> words(128);
    for (int32_t trial = 0; trial < 2000; ++trial)
    {
        CoverageRegion region{uint8_t(random() % 4), uint8_t(random() % 8), 0, 0, words.data()};
        region.x1 = uint8_t(region.x0 + 1 + random() % (8 - region.x0));
        region.y1 = uint8_t(region.y0 + 1 + random() % (16 - region.y0));
        // About three quarters of the tiles are empty and the others hold a single bit, so an edge
        // mask wrong by one column or row changes the answer.
        for (int32_t i = 0; i < region.TileCount(); ++i)
            words[size_t(i)] = random() % 4 ? 0u : 1u << (random() % 32);
        int32_t r[4];
        // The rectangle is in pixels and half-open, and it may miss the region altogether, in
        // which case the expected answer is false.
        r[0] = int32_t(random() % 64);
        r[2] = r[0] + 1 + int32_t(random() % (64 - r[0]));
        r[1] = int32_t(random() % 64);
        r[3] = r[1] + 1 + int32_t(random() % (64 - r[1]));
        bool expected = false;
        for (int32_t y = r[1]; y < r[3]; ++y)
            for (int32_t x = r[0]; x < r[2]; ++x)
                expected = expected || PixelOpen(region, x, y);
        ASSERT_EQ(CoverageRegion::AnySetInRect(region, r), expected)
            << trial << ": " << r[0] << "," << r[1] << " " << r[2] << "," << r[3];
    }
}
