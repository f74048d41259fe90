/*
 * Pins down two small pools by exact numbers: how a fixed-size pool rounds its sizes, grows by
 * blocks and reuses elements, and how a handle pool tells a stale handle from a live one in the
 * same slot. Each test builds its own pool, so counts start from zero, except for the registry,
 * which the whole process shares. A handle carries its slot index in the low 24 bits and a
 * generation in the high 8.
 */
#include "core/memory/FixedSizePool.h"
#include "core/memory/HandlePool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

constexpr MemoryCategory kCategory = MemoryCategory(21);

TEST(FixedSizePool, RoundsBlocksToPagesAndFillsThemInOrder)
{
    // 5000 bytes round up to two 4096-byte pages, 8192, and 8192 / 48 leaves room for 170 whole
    // elements.
    FixedSizePool pool(48, 5000, kCategory, 16);
    EXPECT_EQ(pool.GetBlockSize(), 8192);
    EXPECT_EQ(pool.GetElementsPerBlock(), 170);
    EXPECT_EQ(pool.GetBlockCount(), 0u);

    std::vector<char*> elements;
    // One more than a block holds, so the last request has to open a second block.
    for (int i = 0; i < 171; ++i)
    {
        char* element = static_cast<char*>(pool.Allocate());
        ASSERT_NE(element, nullptr);
        std::memset(element, i, 48);
        elements.push_back(element);
    }
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    // Stops before element 170, which lies in the second block at an unrelated address.
    for (int i = 1; i < 170; ++i)
        EXPECT_EQ(elements[i], elements[i - 1] + 48) << i;
    EXPECT_EQ(std::set<char*>(elements.begin(), elements.end()).size(), elements.size());

    // A freed element is handed out again before an untouched one, even though the second block
    // still has room.
    pool.Free(elements[42]);
    EXPECT_EQ(pool.Allocate(48), elements[42]);
    pool.Free(nullptr);
    EXPECT_EQ(pool.GetBlockCount(), 2u);
}

TEST(FixedSizePool, RefusesOversizeRequests)
{
    FixedSizePool pool(48, 4096, kCategory, 16);
    EXPECT_EQ(pool.Allocate(49), nullptr);
    EXPECT_EQ(pool.GetBlockCount(), 0u);
    EXPECT_NE(pool.Allocate(12), nullptr);
}

TEST(FixedSizePool, SizesAreRaisedToHoldTheLinkAndOneElement)
{
    FixedSizePool tiny(1, 4096, kCategory, 16);
    EXPECT_EQ(tiny.GetElementSize(), kFixedSizePoolMinimumElementSize);
    EXPECT_EQ(tiny.GetElementsPerBlock(), 4096 / kFixedSizePoolMinimumElementSize);

    // A block smaller than one element would hand out memory past its end.
    FixedSizePool large(5000, 100, kCategory, 16);
    // 100 is first raised to the element size, 5000, and then rounded up to whole pages.
    EXPECT_EQ(large.GetBlockSize(), 8192);
    EXPECT_EQ(large.GetElementsPerBlock(), 1);
    char* a = static_cast<char*>(large.Allocate());
    char* b = static_cast<char*>(large.Allocate());
    ASSERT_TRUE(a && b);
    std::memset(a, 1, 5000);
    std::memset(b, 2, 5000);
    EXPECT_EQ(large.GetBlockCount(), 2u);
}

TEST(FixedSizePool, ClearDropsBlocksAndAFixedPoolStopsAtItsBlocks)
{
    FixedSizePool pool(64, 4096, kCategory, 64);
    void* first = pool.Allocate();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
    pool.Clear();
    EXPECT_EQ(pool.GetBlockCount(), 0u);

    // Clear left no block, and a pool that may not grow cannot make one, so it answers null.
    pool.SetGrowable(false);
    EXPECT_EQ(pool.Allocate(), nullptr);
}

TEST(FixedSizePool, RegistryFreesItsPools)
{
    FixedSizePool* pool = NewFixedSizePool(32, 4096, kCategory, 16);
    ASSERT_NE(pool, nullptr);
    EXPECT_NE(pool->Allocate(), nullptr);
    EXPECT_EQ(GetFixedSizePoolRegistryCount(), 1u);
    EXPECT_EQ(kFixedSizePoolRegistryCategory, MemoryCategory(72));
    // This also ends the life of pool, which must not be touched afterwards; the second call finds
    // an empty registry.
    DestroyFixedSizePoolRegistry();
    EXPECT_EQ(GetFixedSizePoolRegistryCount(), 0u);
    DestroyFixedSizePoolRegistry();
}

TEST(HandlePool, GenerationsTellStaleHandlesApart)
{
    HandlePool pool(kCategory);
    uint32_t first = pool.Allocate();
    EXPECT_EQ(first, 0x01000001u);
    EXPECT_TRUE(pool.IsValid(first));
    pool.Free(first);
    EXPECT_FALSE(pool.IsValid(first));
    uint32_t second = pool.Allocate();
    EXPECT_EQ(second, 0x02000001u);
    EXPECT_FALSE(pool.IsValid(first));
    EXPECT_TRUE(pool.IsValid(second));
    EXPECT_EQ(pool.AllocateIndex(), 2u);

    // The generation wraps at 256.
    for (int i = 0; i < 254; ++i)
    {
        // Free goes by the index here: the handle 1 has generation bits of zero while the slot is
        // at 2 or more. Starting at 2, 254 rounds bring the generation to 256, which is stored as
        // 0.
        pool.Free(1);
        pool.Allocate();
    }
    EXPECT_TRUE(pool.IsValid(0x00000001u));
    pool.Free(1);
    EXPECT_EQ(pool.Allocate(), 0x01000001u);
}

TEST(HandlePool, FreeAllHandsIndicesBackFromTheTop)
{
    HandlePool pool(kCategory);
    for (uint32_t expected = 1; expected <= 3; ++expected)
        EXPECT_EQ(pool.AllocateIndex(), expected);
    pool.FreeAll();
    EXPECT_EQ(pool.AllocateIndex(), 3u);
    EXPECT_EQ(pool.AllocateIndex(), 2u);
    EXPECT_EQ(pool.AllocateIndex(), 1u);
    EXPECT_EQ(pool.AllocateIndex(), 4u);
}

TEST(HandlePool, ForeignAndRepeatedFreesAreRefused)
{
    HandlePool pool(kCategory);
    uint32_t a = pool.Allocate();
    uint32_t b = pool.Allocate();
    // Zero names slot 0, which is not handed out, and the other three carry indices past the two
    // in use; the slot count of 3 is slot 0 plus those two.
    for (uint32_t handle : {0u, 0x00FFFFFFu, 0x01000003u, 0x05ABCDEFu})
    {
        EXPECT_FALSE(pool.IsValid(handle)) << std::hex << handle;
        pool.Free(handle);
    }
    EXPECT_TRUE(pool.IsValid(a));
    EXPECT_TRUE(pool.IsValid(b));
    EXPECT_EQ(pool.GetSlotCount(), 3u);

    // A second free would loop the free list and hand one slot out twice.
    pool.Free(a);
    pool.Free(a);
    uint32_t c = pool.Allocate();
    uint32_t d = pool.Allocate();
    EXPECT_NE(c & kHandleIndexMask, d & kHandleIndexMask);
    EXPECT_TRUE(pool.IsValid(b));
}

} // namespace
