/*
 * Takes blocks from a TLSF heap, a bucket allocator and a fixed-size pool, gives them back, and
 * asks the sanitizer at each step which bytes are off limits. The offsets tested in free blocks
 * lie past the first bytes, since the structures keep their own links there and those stay
 * readable.
 */
#include "core/memory/BucketAllocator.h"
#include "core/memory/FixedSizePool.h"
#include "core/memory/MemoryPoisoning.h"
#include "core/memory/TlsfHeap.h"

#include <gtest/gtest.h>

#include <new>

// What the address sanitizer is told about the manager's own heaps and pools: a block given back is
// poisoned past the words the structure keeps in it, and whatever is handed out is not.

// Only an address-sanitizer build keeps poisoning: elsewhere there is nothing to test.
#if GANNET_ADDRESS_SANITIZER
namespace
{

class MemoryPoisoningTest : public ::testing::Test
{
};

// Looks at each byte, as a poisoned stretch may begin or end in the middle of a block. A size of 0
// yields false.
bool AnyPoisoned(const void* pointer, size_t size)
{
    for (size_t i = 0; i < size; ++i)
    {
        if (IsMemoryPoisoned(static_cast<const char*>(pointer) + i))
            return true;
    }
    return false;
}

TEST_F(MemoryPoisoningTest, SegregatedFitHeapPoisonsFreeBlocksAndMerges)
{
    constexpr uint32_t kBytes = 64 * 1024;
    void* area = ::operator new(kBytes, std::align_val_t{64});
    TlsfHeap* heap = TlsfHeap::Create(area, kBytes);
    ASSERT_NE(heap, nullptr);
    auto* a = static_cast<char*>(heap->AllocateAligned(4, 200));
    auto* b = static_cast<char*>(heap->AllocateAligned(16, 300));
    auto* c = static_cast<char*>(heap->AllocateAligned(4, 100));
    ASSERT_TRUE(a && b && c);
    EXPECT_FALSE(AnyPoisoned(a, 200));
    EXPECT_FALSE(AnyPoisoned(b, 300));
    heap->Free(b);
    EXPECT_TRUE(IsMemoryPoisoned(b + 100)) << "a freed block";
    EXPECT_FALSE(AnyPoisoned(a, 200)) << "its neighbours stay usable";
    EXPECT_FALSE(AnyPoisoned(c, 100));
    // Now a and b form one free block. The part that was b has to stay poisoned, although the
    // merge rewrites the heap's records around it.
    heap->Free(a);
    EXPECT_TRUE(IsMemoryPoisoned(a + 100));
    EXPECT_TRUE(IsMemoryPoisoned(b + 100)) << "merged with the block before it";
    // Growing in place over the free block behind it, then a new block from the merged space.
    auto* grown = static_cast<char*>(heap->ReallocateAligned(c, 4, 2000));
    ASSERT_EQ(grown, c);
    EXPECT_FALSE(AnyPoisoned(c, 2000));
    auto* again = static_cast<char*>(heap->AllocateAligned(4, 400));
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(AnyPoisoned(again, 400));
    EXPECT_EQ(heap->Check(), 0);
    heap->Free(again);
    heap->Free(c);
    EXPECT_EQ(heap->Check(), 0);
    ::operator delete(area, std::align_val_t{64});
}

TEST_F(MemoryPoisoningTest, FreedBucketBlocksArePoisonedPastTheirLink)
{
    BucketAllocator buckets("test", 16, 8, 4 * 1024 * 1024, 1);
    auto* first = static_cast<char*>(buckets.Allocate(40, 16));
    auto* second = static_cast<char*>(buckets.Allocate(40, 16));
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(AnyPoisoned(first, 48)) << "the whole size class is the caller's";
    EXPECT_TRUE(IsMemoryPoisoned(second + 200)) << "blocks nobody took yet";
    buckets.Deallocate(first);
    EXPECT_FALSE(IsMemoryPoisoned(first)) << "the free list's link";
    EXPECT_TRUE(IsMemoryPoisoned(first + 8));
    // 40 and 48 bytes share the 48-byte class, and the block freed last is handed out first, so
    // first comes back. Its poison must be lifted over all 48 bytes.
    auto* reused = static_cast<char*>(buckets.Allocate(48, 16));
    ASSERT_EQ(reused, first);
    EXPECT_FALSE(AnyPoisoned(reused, 48));
    buckets.Deallocate(reused);
    buckets.Deallocate(second);
}

TEST_F(MemoryPoisoningTest, FixedSizePoolPoisonsFreeElementsAndSlack)
{
    FixedSizePool pool(40, 4096, MemoryCategory::Default, 16);
    auto* element = static_cast<char*>(pool.Allocate(40));
    ASSERT_NE(element, nullptr);
    EXPECT_FALSE(AnyPoisoned(element, 40));
    EXPECT_TRUE(IsMemoryPoisoned(element + 40 + 8)) << "the next element is free";
    // 4096 / 40 gives 102 elements, which fill 4080 bytes and leave 16 over. With element at the
    // start of the block, element + 4080 is the first byte of that remainder.
    const int32_t perBlock = 4096 / 40;
    EXPECT_TRUE(IsMemoryPoisoned(element + perBlock * 40)) << "the slack after the last element";
    pool.Free(element);
    EXPECT_TRUE(IsMemoryPoisoned(element + 16));
    // The pool hands out the element freed last, so the same address returns and must be fully
    // usable again.
    EXPECT_EQ(pool.Allocate(40), element);
    EXPECT_FALSE(AnyPoisoned(element, 40));
    pool.Free(element);
}

} // namespace
#endif
