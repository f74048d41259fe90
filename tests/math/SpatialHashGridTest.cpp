/*
 * Checks how positions map to grid cells, how a cell and a direction form a 64-bit key, and how
 * the grid stores and finds entries by that key. Lookups depend on the cell and the main axis of
 * the direction, not on the exact vectors. Storing and finding must therefore use the same cell
 * size. The key test rebuilds the expected hash itself, which fixes the memory layout of the
 * hashed cell.
 */
#include "math/SpatialHashGrid.h"

#include "core/hash/MurmurHash.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
bool SameCell(const SpatialCell& a, const SpatialCell& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
} // namespace

TEST(GetSpatialCell, CellsAreFourTimesTallerThanWide)
{
    struct Case
    {
        Vector3 position;
        float size;
        SpatialCell cell;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Coordinates are divided by the size, y by four times the size, and rounded down. For (5, -1,
    // 10) and size 2.5 that is 5 / 2.5 = 2, -1 / 10 rounded down to -1, and 10 / 2.5 = 4.
    const Case cases[] = {
        {{0.5f, 3.9f, 0.5f}, 1, {0, 0, 0}},
        {{0.9f, 0.1f, 0.9f}, 1, {0, 0, 0}},
        {{0.5f, 4.0f, 0.5f}, 1, {0, 1, 0}},
        {{-0.1f, 0, 0}, 1, {-1, 0, 0}},
        {{5, -1, 10}, 2.5f, {2, -1, 4}},
        // Beyond the 32-bit range the cell is clamped; NaN has cell 0.
        {{1e30f, -inf, std::numeric_limits<float>::quiet_NaN()}, 1, {INT32_MAX, INT32_MIN, 0}},
        {{-1e30f, inf, 3e9f}, 0.5f, {INT32_MIN, INT32_MAX, INT32_MAX}},
    };
    for (const Case& c : cases)
    {
        const SpatialCell cell = GetSpatialCell(c.position, c.size);
        EXPECT_TRUE(SameCell(cell, c.cell)) << c.position.x << ", " << c.position.y << ", " << c.position.z
                                            << " -> " << cell.x << ", " << cell.y << ", " << cell.z;
    }
}

TEST(GetSpatialCellKey, HashOfTheCellWithTheDirectionCodeInTheLowBits)
{
    const Vector3 position(-3.5f, 9.0f, 0.25f);
    // At size 1, -3.5 rounds down to -4, 9 / 4 = 2.25 to 2, and 0.25 to 0.
    const int32_t cell[3] = {-4, 2, 0}; // little-endian in memory, as hashed
    const uint64_t hash = MurmurHash64A(cell, sizeof(cell), 0xDEADBEEF186726FEull);
    struct Case
    {
        Vector3 direction;
        uint64_t code;
    };
    // The code is twice the index of the largest axis, plus one unless that component is positive.
    // A tie between x and y goes to x, so (1, 1, 0) gives 0, and the zero direction counts as x
    // without a positive sign, giving 1.
    const Case cases[] = {
        {{1, 1, 0}, 0},  {{1, 0.5f, 0}, 0}, {{-1, 0.5f, 0}, 1}, {{0, 2, 1}, 2},
        {{0, -2, 1}, 3}, {{0, 0, 1}, 4},    {{0.1f, 0, -1}, 5}, {{0, 0, 0}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetSpatialCellKey(position, c.direction, 1), hash ^ c.code)
            << c.direction.x << ", " << c.direction.y << ", " << c.direction.z;
}

TEST(SpatialHashGrid, StoreAndFind)
{
    SpatialHashGrid grid;
    const Vector3 up(0, 1, 0);
    EXPECT_TRUE(grid.Store(Vector3(0.5f, 0.5f, 0.5f), up, Vector3(1, 2, 3), Vector3(4, 5, 6), 7, 8, 1));

    Vector3 first, second;
    uint32_t firstWord = 0, secondWord = 0;
    // Another point of the same cell travelling the same main way.
    ASSERT_TRUE(grid.Find(Vector3(0.1f, 3.0f, 0.9f), Vector3(0.2f, 5, 0), 1, first, second, firstWord, secondWord));
    EXPECT_EQ(first, Vector3(1, 2, 3));
    EXPECT_EQ(second, Vector3(4, 5, 6));
    EXPECT_EQ(firstWord, 7u);
    EXPECT_EQ(secondWord, 8u);

    // Other direction, other cell, other cell size: nothing, outputs untouched.
    first = Vector3(-1, -1, -1);
    EXPECT_FALSE(grid.Find(Vector3(0.5f, 0.5f, 0.5f), Vector3(0, -1, 0), 1, first, second, firstWord, secondWord));
    EXPECT_FALSE(grid.Find(Vector3(1.5f, 0.5f, 0.5f), up, 1, first, second, firstWord, secondWord));
    // At size 0.25 the same point falls in cell (2, 0, 2), so an entry stored at another size is
    // not found.
    EXPECT_FALSE(grid.Find(Vector3(0.5f, 0.5f, 0.5f), up, 0.25f, first, second, firstWord, secondWord));
    EXPECT_EQ(first, Vector3(-1, -1, -1));
    EXPECT_EQ(firstWord, 7u);
}

TEST(SpatialHashGrid, StoringTwiceKeepsOneEntryWithTheSecondValue)
{
    SpatialHashGrid grid;
    const Vector3 p(2, 2, 2), d(0, 0, 1);
    grid.Store(p, d, Vector3(1, 1, 1), Vector3(1, 1, 1), 1, 1, 1);
    // The same key replaces both vectors and both words, so no part of the first value may remain.
    grid.Store(p, d, Vector3(2, 2, 2), Vector3(3, 3, 3), 4, 5, 1);
    EXPECT_EQ(grid.GetEntryCount(), 1u);
    Vector3 first, second;
    uint32_t a = 0, b = 0;
    ASSERT_TRUE(grid.Find(p, d, 1, first, second, a, b));
    EXPECT_EQ(first, Vector3(2, 2, 2));
    EXPECT_EQ(second, Vector3(3, 3, 3));
    EXPECT_EQ(a, 4u);
    EXPECT_EQ(b, 5u);
}

TEST(SpatialHashGrid, ClearDropsEverythingAndShrinks)
{
    SpatialHashGrid grid;
    // Read before anything is stored, as Clear is expected to return the table to this size and
    // not just empty it.
    const size_t defaultBuckets = grid.GetBucketCount();
    // At size 1 each whole x has its own cell, which gives 1000 separate entries and forces the
    // table to grow.
    for (int i = 0; i < 1000; ++i)
        grid.Store(Vector3(float(i), 0, 0), Vector3(1, 0, 0), Vector3(), Vector3(), uint32_t(i), 0, 1);
    EXPECT_EQ(grid.GetEntryCount(), 1000u);
    EXPECT_GT(grid.GetBucketCount(), defaultBuckets);
    grid.Clear();
    EXPECT_EQ(grid.GetEntryCount(), 0u);
    EXPECT_EQ(grid.GetBucketCount(), defaultBuckets);
    Vector3 first, second;
    uint32_t a = 0, b = 0;
    for (int i : {0, 1, 999})
        EXPECT_FALSE(grid.Find(Vector3(float(i), 0, 0), Vector3(1, 0, 0), 1, first, second, a, b));
}

TEST(SpatialHashGrid, NonFinitePositionsAreStoredSafely)
{
    SpatialHashGrid grid;
    const float inf = std::numeric_limits<float>::infinity();
    const Vector3 far(inf, -inf, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(grid.Store(far, Vector3(1, 0, 0), Vector3(9, 9, 9), Vector3(), 1, 2, 1));
    Vector3 first, second;
    uint32_t a = 0, b = 0;
    // NaN is not equal to itself, but the lookup compares keys made from clamped cells: here
    // (INT32_MAX, INT32_MIN, 0) both times, so the entry is found again.
    ASSERT_TRUE(grid.Find(far, Vector3(1, 0, 0), 1, first, second, a, b));
    EXPECT_EQ(first, Vector3(9, 9, 9));
}
