#include "core/memory/BucketAllocator.h"

#include "core/memory/SystemMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t MiB = 1024 * 1024;

uintptr_t PageOf(const void* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer) & ~uintptr_t(BucketAllocator::kPageMask);
}

TEST(BucketAllocator, RequestSizesPickTheirClassesAndLargerOnesAreRefused)
{
    BucketAllocator buckets("test", 16, 8, 4 * MiB, 1);
    EXPECT_EQ(buckets.GetMaxSize(), 128u);
    struct Case
    {
        uint32_t size;
        uint32_t alignment;
        uint32_t classSize; // 0 = refused
    };
    const Case cases[] = {{0, 16, 16},  {1, 16, 16},   {16, 16, 16},  {17, 16, 32}, {100, 8, 112},
                          {128, 16, 128}, {129, 16, 0}, {16, 32, 0},  {64, 64, 0}};
    for (const Case& c : cases)
    {
        void* block = buckets.Allocate(c.size, c.alignment);
        if (c.classSize == 0)
        {
            EXPECT_EQ(block, nullptr) << c.size << " / " << c.alignment;
            continue;
        }
        ASSERT_NE(block, nullptr) << c.size;
        EXPECT_EQ(buckets.GetPtrSize(block), c.classSize) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_TRUE(buckets.Contains(block));
        buckets.Deallocate(block);
    }
    EXPECT_EQ(buckets.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(buckets.GetReservedMemorySize(), 4 * MiB);
}

TEST(BucketAllocator, PageWordIsTheClassSizeAndBlocksStartSixteenBytesIn)
{
    BucketAllocator buckets("test", 16, 8, 4 * MiB, 1);
    std::vector<void*> blocks;
    for (int i = 0; i < 1024; ++i)
        blocks.push_back(buckets.Allocate(16, 16));
    const uintptr_t page = PageOf(blocks[0]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[0]), page + BucketAllocator::kPageHeader);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(page), 16u);
    for (int i = 0; i < 1023; ++i)
        EXPECT_EQ(PageOf(blocks[i]), page) << i;
    EXPECT_NE(PageOf(blocks[1023]), page) << "a 16-byte page holds 1023 blocks";
    EXPECT_EQ(buckets.GetClass(0).pagesAdded.load(), 2);
    EXPECT_EQ(buckets.GetClass(0).usedCount.load(), 1024);
    EXPECT_EQ(buckets.GetAllocatedMemorySize(), 1024u * 16);

    void* larger = buckets.Allocate(128, 16);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(PageOf(larger)), 128u);
    buckets.Deallocate(larger);
    for (void* block : blocks)
        buckets.Deallocate(block);
    EXPECT_EQ(buckets.GetClass(0).peakUsed.load(), 1024);
    EXPECT_EQ(buckets.GetPeakAllocatedMemorySize(), 1024u * 16 + 128);
}

TEST(BucketAllocator, FullAllocatorStopsAClassFromGrowingButReusesItsFreedBlocks)
{
    // 64 KiB gives three pages: the carving offset plus a page stays below the block size.
    BucketAllocator buckets("test", 16, 8, 64 * 1024, 1);
    void* small = buckets.Allocate(16, 16);
    std::vector<void*> large;
    while (void* block = buckets.Allocate(128, 16))
        large.push_back(block);
    EXPECT_EQ(large.size(), 2u * 127) << "two pages of 127 blocks of 128 bytes";
    EXPECT_EQ(buckets.GetClass(7).canGrow.load(), 0);

    EXPECT_EQ(buckets.Allocate(32, 16), nullptr) << "an empty class gets no page either";
    EXPECT_EQ(buckets.GetClass(1).canGrow.load(), 0);
    buckets.Deallocate(small);
    EXPECT_EQ(buckets.Allocate(128, 16), nullptr) << "a block freed in another class does not help";

    void* freed = large.back();
    large.pop_back();
    buckets.Deallocate(freed);
    EXPECT_EQ(buckets.Allocate(128, 16), freed);
    EXPECT_EQ(buckets.Allocate(16, 16), small) << "the 16-byte class still has its page";
}

TEST(BucketAllocator, WithoutItsFirstBlockEveryClassRefuses)
{
    SetSystemAllocateForTest([](size_t size) -> void* {
        return size == 4 * MiB ? nullptr : std::aligned_alloc(16, (size + 15) & ~size_t(15));
    });
    BucketAllocator buckets("test", 16, 8, 4 * MiB, 1);
    SetSystemAllocateForTest(nullptr);
    for (uint32_t i = 0; i < buckets.GetClassCount(); ++i)
        EXPECT_EQ(buckets.GetClass(i).canGrow.load(), 0) << i;
    EXPECT_EQ(buckets.Allocate(16, 16), nullptr);
    EXPECT_EQ(buckets.GetReservedMemorySize(), 0u);
}

TEST(BucketAllocator, ReallocateKeepsTheBlockWhileItsClassIsLargeEnough)
{
    BucketAllocator buckets("test", 16, 8, 4 * MiB, 1);
    char* block = static_cast<char*>(buckets.Allocate(20, 16));
    std::memcpy(block, "twenty bytes here..", 20);
    EXPECT_EQ(buckets.Reallocate(block, 30, 16), block);
    char* moved = static_cast<char*>(buckets.Reallocate(block, 40, 16));
    ASSERT_NE(moved, block);
    EXPECT_EQ(buckets.GetPtrSize(moved), 48u);
    EXPECT_STREQ(moved, "twenty bytes here..");
    EXPECT_EQ(buckets.GetClass(1).usedCount.load(), 0) << "the old block went back to its class";
    EXPECT_EQ(buckets.Reallocate(moved, 200, 16), nullptr) << "too large: the old block stays";
    EXPECT_EQ(buckets.Reallocate(moved, 0, 16), nullptr);
    EXPECT_EQ(buckets.GetClass(2).usedCount.load(), 0);
    void* fresh = buckets.Reallocate(nullptr, 10, 16);
    EXPECT_EQ(buckets.GetPtrSize(fresh), 16u);
    buckets.Deallocate(fresh);
}

TEST(BucketAllocator, ForeignPointersAreNotOwned)
{
    BucketAllocator buckets("test", 16, 8, 4 * MiB, 1);
    int local = 0;
    void* heap = std::malloc(64);
    for (void* foreign : {static_cast<void*>(&local), heap})
    {
        EXPECT_FALSE(buckets.Contains(foreign));
        EXPECT_FALSE(buckets.TryDeallocate(foreign));
        EXPECT_EQ(buckets.GetPtrSize(foreign), 0u);
    }
    std::free(heap);
    void* own = buckets.Allocate(50, 16);
    EXPECT_TRUE(buckets.TryDeallocate(own));
    EXPECT_EQ(buckets.GetAllocatedMemorySize(), 0u);
}

// Threads allocate blocks that the next thread frees, while all of them also
// allocate and free their own: no block is ever handed out twice.
TEST(BucketAllocator, AnyThreadFreesAnyBlockWhileOthersAllocate)
{
    BucketAllocator buckets("test", 16, 8, 4 * MiB, 1);
    constexpr int kThreads = 4;
    constexpr int kBlocks = 2000;
    std::vector<std::vector<void*>> made(kThreads);
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i)
            {
                const uint32_t size = 16 + uint32_t(i % 8) * 16;
                auto* block = static_cast<uint32_t*>(buckets.Allocate(size, 16));
                if (!block)
                {
                    ++faults;
                    continue;
                }
                block[1] = uint32_t(t * kBlocks + i);
                made[t].push_back(block);
                if (i % 3 == 0)
                {
                    void* own = made[t].back();
                    made[t].pop_back();
                    if (static_cast<uint32_t*>(own)[1] != uint32_t(t * kBlocks + i))
                        ++faults;
                    buckets.Deallocate(own);
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<void*> distinct;
    for (const auto& list : made)
        distinct.insert(list.begin(), list.end());
    size_t total = 0;
    for (const auto& list : made)
        total += list.size();
    EXPECT_EQ(distinct.size(), total);
    EXPECT_EQ(faults.load(), 0);

    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (void* block : made[(t + 1) % kThreads])
                buckets.Deallocate(block);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(buckets.GetAllocatedMemorySize(), 0u);
}

} // namespace
