/*
 * Runs a StackAllocator of 4096 bytes through allocation, freeing, reallocation and resizing, and
 * checks addresses and counters along the way. Blocks are stacked upwards, so only a free at the
 * top gives space back at once. A request that does not fit goes to the allocator behind
 * TemporaryOverflow, which the active manager of the fixture supplies, and later calls on that
 * block are passed on to it. InBlock tells the two homes apart, while Contains answers for both.
 */
#include "core/memory/StackAllocator.h"

#include "core/memory/HeapAllocator.h"
#include "core/memory/MemoryManager.h"
#include "core/sync/ThreadIdentity.h"

#include <gtest/gtest.h>
#include "support/ActiveMemoryManager.h"

#include <cstring>

namespace {

// The fallback categories are the manager's.
class StackAllocatorTest : public ActiveMemoryManagerTest
{
};

TEST_F(StackAllocatorTest, FreeingBelowTheTopOnlyMarksUntilTheTopPopsPastIt)
{
    StackAllocator stack(4096, MemoryCategory::TemporaryOverflow, "test");
    char* a = static_cast<char*>(stack.Allocate(100, 16));
    char* b = static_cast<char*>(stack.Allocate(200, 16));
    char* c = static_cast<char*>(stack.Allocate(300, 16));
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(a < b && b < c);
    for (char* p : {a, b, c})
        EXPECT_TRUE(stack.InBlock(p));
    EXPECT_EQ(stack.GetPtrSize(b), 200u);
    EXPECT_EQ(stack.GetAllocatedMemorySize(), 600u);
    EXPECT_EQ(stack.GetOverheadMemorySize(), 3 * StackAllocator::kHeaderSize);

    // With c still above it, b only leaves the byte count: 600 - 200 = 400. Its space stays taken,
    // so d has to go above c.
    stack.Deallocate(b);
    EXPECT_EQ(stack.GetAllocatedMemorySize(), 400u);
    char* d = static_cast<char*>(stack.Allocate(10, 16));
    EXPECT_GT(d, c) << "b's space is not reclaimed while c lies above it";
    stack.Deallocate(d);
    // d is gone, so c is the top. Popping it also passes the already freed b and stops at a, the
    // first live block below.
    stack.Deallocate(c);
    // The top is back to where it stood when b was allocated, and the alignment is the same, so e
    // gets b's address.
    char* e = static_cast<char*>(stack.Allocate(10, 16));
    EXPECT_EQ(e, b) << "the top popped past b to a";
    stack.Deallocate(e);
    stack.Deallocate(a);
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(stack.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(stack.GetLiveAllocations(), 0);
    // The peak was reached with a, b and c live. Later totals stay below it, for example 400 + 10
    // with d.
    EXPECT_EQ(stack.GetPeakAllocatedMemorySize(), 600u);
}

TEST_F(StackAllocatorTest, HeaderSpaceKeepsEveryAlignment)
{
    StackAllocator stack(4096, MemoryCategory::TemporaryOverflow, "test");
    // Neither 3 nor 7 is a multiple of any alignment used here, so the sizes alone cannot bring
    // the following pointers onto a boundary.
    void* first = stack.Allocate(3, 16);
    for (uint32_t alignment : {16u, 32u, 64u, 256u})
    {
        void* p = stack.Allocate(7, alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(stack.InBlock(p));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
}

TEST_F(StackAllocatorTest, RequestThatDoesNotFitGoesToTheFallbackAndIsFreedThroughIt)
{
    MemoryManager& m = *GetMemoryManager();
    BaseAllocator* overflow = m.GetAllocator(MemoryCategory::TemporaryOverflow);
    StackAllocator stack(4096, MemoryCategory::TemporaryOverflow, "test");
    void* inside = stack.Allocate(3000, 16);
    ASSERT_TRUE(stack.InBlock(inside));
    // Taken once the stack and its inner block exist, so that only the overflow block changes the
    // count.
    const int32_t before = m.GetMainHeap(0)->GetLiveAllocations();
    // 3000 + 2000 exceeds the 4096 bytes of the stack, even before headers.
    void* outside = stack.Allocate(2000, 16);
    ASSERT_NE(outside, nullptr);
    EXPECT_FALSE(stack.InBlock(outside));
    EXPECT_TRUE(overflow->Contains(outside));
    EXPECT_TRUE(stack.Contains(outside)) << "the fallback answers for blocks outside";
    EXPECT_EQ(stack.GetPtrSize(outside), overflow->GetPtrSize(outside));
    EXPECT_EQ(m.GetMainHeap(0)->GetLiveAllocations(), before + 1);

    void* grown = stack.Reallocate(outside, 3000, 16);
    EXPECT_FALSE(stack.InBlock(grown));
    EXPECT_TRUE(stack.Deallocate(grown));
    // The reallocation left one overflow block at most, and freeing it through the stack brings
    // the heap back to its starting count.
    EXPECT_EQ(m.GetMainHeap(0)->GetLiveAllocations(), before);
    stack.Deallocate(inside);
}

TEST_F(StackAllocatorTest, TheTopGrowsInPlaceALowerBlockMoves)
{
    StackAllocator stack(4096, MemoryCategory::TemporaryOverflow, "test");
    char* lower = static_cast<char*>(stack.Allocate(64, 16));
    std::memcpy(lower, "lower", 6);
    char* top = static_cast<char*>(stack.Allocate(64, 16));
    // Nothing lies above the top block, so it can be extended where it is. The total becomes 64 +
    // 1000 = 1064.
    EXPECT_EQ(stack.Reallocate(top, 1000, 16), top);
    EXPECT_EQ(stack.GetPtrSize(top), 1000u);
    EXPECT_EQ(stack.GetAllocatedMemorySize(), 1064u);
    EXPECT_EQ(stack.Reallocate(top, 500, 16), top) << "shrinking stays";

    // Growing lower in place would run into top, so the contents are copied to a new block above
    // it. The six bytes include the terminator.
    char* moved = static_cast<char*>(stack.Reallocate(lower, 128, 16));
    EXPECT_NE(moved, lower);
    EXPECT_TRUE(stack.InBlock(moved));
    EXPECT_GT(moved, top);
    EXPECT_STREQ(moved, "lower");
    EXPECT_EQ(stack.Reallocate(moved, 32, 16), moved) << "a lower block shrinks in place";

    // The pointer is only known to be a multiple of 16 and may happen to meet 64 already, so the
    // test checks the alignment and contents but not whether the address changed.
    char* alsoTop = static_cast<char*>(stack.Reallocate(moved, 32, 64));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(alsoTop) % 64, 0u) << "a stricter alignment moves it when needed";
    EXPECT_STREQ(alsoTop, "lower");

    // Growing the top past the end of the block moves it to the fallback.
    char* last = static_cast<char*>(stack.Reallocate(alsoTop, 8000, 16));
    EXPECT_FALSE(stack.InBlock(last));
    EXPECT_STREQ(last, "lower");
    stack.Deallocate(last);
    // lower was released when it moved, and its successors ended in the fallback, so top is the
    // last live block in the stack.
    stack.Deallocate(top);
    EXPECT_TRUE(stack.IsEmpty());
}

TEST_F(StackAllocatorTest, ResizeOfANonEmptyStackWaitsForAnEmptyFrameMaintenance)
{
    StackAllocator stack(4096, MemoryCategory::TemporaryOverflow, "test");
    EXPECT_EQ(stack.GetReservedMemorySize(), 4096u);
    void* p = stack.Allocate(16, 16);
    // p still points into the current block, so the new size is only recorded as requested and the
    // block is kept.
    stack.Resize(8192);
    EXPECT_EQ(stack.GetBlockSize(), 4096u);
    EXPECT_EQ(stack.GetRequestedSize(), 8192u);
    stack.FrameMaintenance(false);
    EXPECT_EQ(stack.GetBlockSize(), 4096u) << "still in use";
    stack.Deallocate(p);
    stack.FrameMaintenance(false);
    EXPECT_EQ(stack.GetBlockSize(), 8192u);
    EXPECT_EQ(stack.GetReservedMemorySize(), 8192u);
    // 6000 bytes would not fit in the old 4096-byte block, so this shows that the larger one is
    // really in use.
    EXPECT_TRUE(stack.InBlock(stack.Allocate(6000, 16)));

    StackAllocator empty(4096, MemoryCategory::TemporaryOverflow, "test");
    empty.Resize(16384);
    EXPECT_EQ(empty.GetBlockSize(), 16384u) << "an empty stack resizes at once";
}

} // namespace
