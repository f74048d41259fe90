/*
 * Checks a heap that serves ordinary requests from pools taken from the system and gives large
 * requests a system block of their own. The constructor takes the pool size, a threshold that
 * sorts pools into a small and a large list, and whether the heap locks. A pool appears when a
 * request needs it and is returned with its last block, so the tests follow it through the pool
 * counts and the reserved size. Two tests replace the system allocator to make it refuse memory,
 * and put the real one back before they check results.
 */
#include "core/memory/HeapAllocator.h"

#include "LogCapture.h"
#include "core/memory/SystemMemory.h"
#include "core/memory/TlsfHeap.h"
#include "core/sync/ThreadIdentity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t KiB = 1024;

class HeapAllocatorTest : public ::testing::Test
{
protected:
    // Makes the thread that runs the test the main thread before a heap exists, since tests with
    // an unlocked heap allocate from that thread.
    void SetUp() override { SetMainThreadId(CurrentThreadId()); }
};

TEST_F(HeapAllocatorTest, SplitThresholdChoosesThePoolList)
{
    HeapAllocator heap(1024 * KiB, 1024, false, "split");
    void* small = heap.Allocate(1000, 16);
    EXPECT_EQ(heap.CountPools(true), 1);
    EXPECT_EQ(heap.CountPools(false), 0);
    void* large = heap.Allocate(1100, 16);
    EXPECT_EQ(heap.CountPools(false), 1);
    EXPECT_EQ(heap.FindPool(small)->next, heap.FindPool(small)->prev) << "one pool in the small list";
    EXPECT_NE(heap.FindPool(small), heap.FindPool(large));
    EXPECT_TRUE(heap.Deallocate(small));
    EXPECT_TRUE(heap.Deallocate(large));
}

TEST_F(HeapAllocatorTest, PoolGoesBackToTheSystemWithItsLastBlock)
{
    HeapAllocator heap(64 * KiB, 0, true, "pools");
    void* a = heap.Allocate(100, 16);
    void* b = heap.Allocate(200, 16);
    EXPECT_EQ(heap.GetReservedMemorySize(), 64 * KiB);
    EXPECT_EQ(heap.GetLiveAllocations(), 2);
    EXPECT_GE(heap.GetAllocatedMemorySize(), 300u);
    heap.Deallocate(a);
    EXPECT_EQ(heap.CountPools(false), 1);
    heap.Deallocate(b);
    EXPECT_EQ(heap.CountPools(false), 0);
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
    EXPECT_EQ(heap.GetAllocatedMemorySize(), 0u);
    void* c = heap.Allocate(100, 16);
    EXPECT_EQ(heap.CountPools(false), 1) << "the next request makes a new pool";
    heap.Deallocate(c);
}

TEST_F(HeapAllocatorTest, LargeRequestThatTheLastPoolCannotServeBecomesALargeBlock)
{
    const uint32_t poolSize = 64 * KiB;
    HeapAllocator heap(poolSize, 0, true, "last pool");
    // Fill the first pool with blocks below a quarter of the pool until a second pool appears.
    std::vector<void*> first;
    // A quarter of the pool is 16 KiB, so requests of 12 KiB stay in pools. The one that makes the
    // count reach 2 already lies in the second pool, which is why it is taken off this list below.
    while (heap.CountPools(false) < 2)
        first.push_back(heap.Allocate(12 * KiB, 16));
    void* secondStart = first.back();
    first.pop_back();
    // Fill the second pool as the first was filled, then free room in the first.
    std::vector<void*> second{secondStart};
    for (size_t i = 1; i < first.size(); ++i)
        second.push_back(heap.Allocate(12 * KiB, 16));
    ASSERT_EQ(heap.CountPools(false), 2);
    // Keeps one block, because the first pool would go back to the system with its last.
    while (first.size() > 1)
    {
        heap.Deallocate(first.back());
        first.pop_back();
    }

    // 20 KiB would fit in the room freed in the first pool, but the heap does not go back to it
    // and the last pool is full. Being over a quarter of the pool size, the request gets a system
    // block instead of a third pool.
    void* big = heap.Allocate(poolSize / 4 + 4 * KiB, 16);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(heap.CountLargeBlocks(), 1);
    EXPECT_EQ(heap.FindPool(big), nullptr);
    EXPECT_EQ(heap.CountPools(false), 2);
    EXPECT_EQ(heap.GetPtrSize(big), poolSize / 4 + 4 * KiB);

    heap.Deallocate(big);
    EXPECT_EQ(heap.CountLargeBlocks(), 0);
    for (void* p : first)
        heap.Deallocate(p);
    for (void* p : second)
        heap.Deallocate(p);
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
}

uint64_t WordBefore(const void* pointer, int words)
{
    uint64_t word;
    std::memcpy(&word, static_cast<const unsigned char*>(pointer) - words * sizeof word, sizeof word);
    return word;
}

TEST_F(HeapAllocatorTest, LargeBlockHeaderAndPadding)
{
    HeapAllocator heap(64 * KiB, 0, false, "large");
    const uint32_t size = 100 * KiB;
    unsigned char* aligned = static_cast<unsigned char*>(heap.Allocate(size, 64));
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    // The word just below the block holds the size shifted left by one, with the low bit set when
    // there is padding: 102400 gives 204801. The word below that holds the padding in bytes.
    EXPECT_EQ(WordBefore(aligned, 1), (uint64_t(size) << 1) | 1);
    const uint64_t padding = WordBefore(aligned, 2);
    ASSERT_GE(padding, 8u);
    ASSERT_LT(padding, 64u);
    // The padding includes its own 8-byte word. With a padding of 24, the raw block starts 32
    // bytes below the pointer: 16 fill bytes, the padding word, then the size word.
    const unsigned char* raw = aligned - sizeof(uint64_t) - padding;
    for (uint64_t i = 0; i + 8 < padding; ++i)
        EXPECT_EQ(raw[i], HeapAllocator::kLargeBlockPaddingByte);
    EXPECT_EQ(heap.GetReservedMemorySize(), size);
    // 8 bytes for the size word and up to 63 to reach a multiple of 64.
    EXPECT_EQ(heap.GetOverheadMemorySize(), 64u + 7u);

    // A word of alignment needs no padding.
    void* plain = heap.Allocate(size, 4);
    EXPECT_EQ(WordBefore(plain, 1), uint64_t(size) << 1);

    heap.Deallocate(aligned);
    heap.Deallocate(plain);
    EXPECT_EQ(heap.GetOverheadMemorySize(), 0u);
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
}

TEST_F(HeapAllocatorTest, LargeBlockReallocationAlwaysMoves)
{
    HeapAllocator heap(64 * KiB, 0, true, "move");
    char* block = static_cast<char*>(heap.Allocate(200 * KiB, 16));
    std::memset(block, 'x', 200 * KiB);
    // Shrinking moves the block too, and the count of one afterwards shows that the old block was
    // freed.
    char* smaller = static_cast<char*>(heap.Reallocate(block, 150 * KiB, 16));
    ASSERT_NE(smaller, nullptr);
    EXPECT_NE(smaller, block);
    EXPECT_EQ(smaller[0], 'x');
    EXPECT_EQ(smaller[150 * KiB - 1], 'x');
    EXPECT_EQ(heap.CountLargeBlocks(), 1);
    heap.Deallocate(smaller);
}

TEST_F(HeapAllocatorTest, PoolReallocationKeepsContents)
{
    HeapAllocator heap(64 * KiB, 0, false, "grow");
    char* block = static_cast<char*>(heap.Allocate(40, 16));
    std::memcpy(block, "contents", 9);
    char* grown = static_cast<char*>(heap.Reallocate(block, 4000, 16));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "contents");
    EXPECT_EQ(heap.GetLiveAllocations(), 1);
    EXPECT_EQ(heap.GetAllocatedMemorySize(), TlsfHeap::BlockSize(grown));
    // Reallocating to zero frees the block and answers null, so null is no failure here.
    EXPECT_EQ(heap.Reallocate(grown, 0, 16), nullptr);
    EXPECT_EQ(heap.GetLiveAllocations(), 0);
}

TEST_F(HeapAllocatorTest, ForeignBlockIsNeitherContainedNorFreed)
{
    HeapAllocator heap(64 * KiB, 0, true, "foreign");
    void* own = heap.Allocate(64, 16);
    int outside = 0;
    EXPECT_FALSE(heap.Contains(&outside));
    EXPECT_FALSE(heap.Deallocate(&outside));
    EXPECT_TRUE(heap.Contains(own));
    EXPECT_TRUE(heap.Deallocate(nullptr));
    heap.Deallocate(own);
}

// The replacement allocator is a lambda without captures, so its counter has to live outside the
// test's locals.
std::atomic<int> g_SystemCalls{0};

TEST_F(HeapAllocatorTest, LargeBlockGivesUpAfterFiveLoggedAttempts)
{
    LogCapture log;
    HeapAllocator heap(64 * KiB, 0, true, "retry");
    g_SystemCalls = 0;
    SetSystemAllocateForTest([](size_t) -> void* {
        ++g_SystemCalls;
        return nullptr;
    });
    void* result = heap.Allocate(1024 * KiB, 16);
    // Restored before the checks, so that a failing one cannot leave the refusal in place for
    // later tests.
    SetSystemAllocateForTest(nullptr);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(g_SystemCalls, HeapAllocator::kLargeBlockAttempts);
    EXPECT_EQ(LogCapture::Lines().size(), size_t(HeapAllocator::kLargeBlockAttempts) + 1)
        << "one line per failed attempt and a final one";
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
}

TEST_F(HeapAllocatorTest, PoolCreationHalvesWhenTheSystemRefusesAFullPool)
{
    HeapAllocator heap(1024 * KiB, 0, true, "halve");
    SetSystemAllocateForTest([](size_t size) -> void* {
        if (size >= 1024 * KiB)
            return nullptr;
        // Uninstalls itself first, as SystemAllocate would otherwise call straight back into this
        // function.
        SetSystemAllocateForTest(nullptr);
        return SystemAllocate(size);
    });
    void* block = heap.Allocate(1000, 16);
    SetSystemAllocateForTest(nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(heap.GetReservedMemorySize(), 512 * KiB);
    heap.Deallocate(block);
}

TEST_F(HeapAllocatorTest, OtherThreadsQueryAnUnlockedHeapWithoutReadingBlockHeaders)
{
    HeapAllocator heap(64 * KiB, 0, false, "main only");
    void* block = heap.Allocate(100, 16);
    const uint32_t ownSize = heap.GetPtrSize(block);
    EXPECT_EQ(ownSize, TlsfHeap::BlockSize(block));
    bool contained = false;
    uint32_t foreignSize = 0;
    // Another thread must not rely on a block header that the owner may be changing without a
    // lock, so it gets an upper bound for the size. The join makes both results visible to the
    // checks.
    std::thread other([&] {
        contained = heap.Contains(block);
        foreignSize = heap.GetPtrSize(block);
    });
    other.join();
    EXPECT_TRUE(contained);
    // The other thread gets the room to the end of the pool, which bounds the block.
    HeapPool* pool = heap.FindPool(block);
    EXPECT_EQ(foreignSize, uint32_t(pool->memory + pool->size - static_cast<unsigned char*>(block)));
    EXPECT_GE(foreignSize, ownSize);
    heap.Deallocate(block);
}

TEST_F(HeapAllocatorTest, LockedHeapServesSeveralThreads)
{
    HeapAllocator heap(256 * KiB, 0, true, "shared");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&heap, t] {
            std::vector<void*> blocks;
            for (int i = 0; i < 500; ++i)
            {
                // Sizes stay between 16 and 3015 bytes. A thread frees its oldest block on every
                // third round, 167 times in 500, so 333 blocks are left for the loop at the end.
                blocks.push_back(heap.Allocate(16 + (i * 37 + t) % 3000, 16));
                if (i % 3 == 0)
                {
                    heap.Deallocate(blocks.front());
                    blocks.erase(blocks.begin());
                }
            }
            for (void* p : blocks)
                heap.Deallocate(p);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(heap.GetLiveAllocations(), 0);
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
    EXPECT_TRUE(heap.CheckIntegrity());
}

} // namespace
