// Categories 1 and 2 through the manager's entry points.
#include "LogCapture.h"
#include "core/memory/BucketAllocator.h"
#include "core/memory/FrameAllocator.h"
#include "core/memory/HeapAllocator.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/StackAllocator.h"
#include "core/memory/ThreadAllocatorTable.h"
#include "core/sync/ThreadIdentity.h"

#include <gtest/gtest.h>
#include "support/ActiveMemoryManager.h"

#include <thread>

namespace {

constexpr uint32_t MiB = 1024 * 1024;

// Calls go through AllocateTagged, ReallocateTagged and FreeTagged with a category, and the tests
// then ask the individual allocators which of them holds the block.
class TemporaryRouting : public ActiveMemoryManagerTest
{
protected:
    // Bound while the fixture is constructed, which is before SetUp runs, so the manager must
    // exist by then.
    MemoryManager& m = *GetMemoryManager();
};

TEST_F(TemporaryRouting, ActivationPlugsTheTemporaryAllocatorsIntoTheirGroups)
{
    // Groups are indexed 0 to 6. Group 1 is the frame allocator and group 6 the table of
    // per-thread stacks; the other five are covered by the loop below.
    ASSERT_EQ(m.GetGroupCount(), 7);
    EXPECT_NE(dynamic_cast<FrameAllocator*>(m.GetGroup(1)), nullptr);
    EXPECT_EQ(m.GetAllocator(MemoryCategory::FrameTemporary), m.GetGroup(1));
    EXPECT_NE(dynamic_cast<ThreadAllocatorTable*>(m.GetGroup(6)), nullptr);
    EXPECT_EQ(m.GetAllocator(MemoryCategory::Temporary), m.GetGroup(6));

    BucketAllocator* buckets = dynamic_cast<BucketAllocator*>(m.GetBuckets());
    ASSERT_NE(buckets, nullptr);
    EXPECT_EQ(buckets->GetMaxSize(), 128u);
    EXPECT_EQ(buckets->GetReservedMemorySize(), 4 * MiB);
    // Every thread-split group shares it.
    const struct
    {
        int group;
        int category;
    } groups[] = {{0, 8}, {2, 13}, {3, 22}, {4, 75}, {5, 57}};
    for (const auto& g : groups)
    {
        // 20 bytes are within the 128-byte bucket limit, so the block comes from the buckets
        // whatever the group. The group then reports 32, the size of the bucket block, not the 20
        // requested.
        void* p = AllocateTagged(20, MemoryCategory(g.category), 16, "", 1);
        EXPECT_TRUE(buckets->Contains(p)) << g.group;
        EXPECT_EQ(m.GetGroup(g.group)->GetPtrSize(p), 32u) << g.group;
        FreeTagged(p, MemoryCategory(g.category));
    }
}

TEST_F(TemporaryRouting, MainThreadStackServesCategoryOneAndOverflowsIntoTheFrameAllocator)
{
    StackAllocator* stack = ThreadAllocatorTable::GetCurrent();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->GetFallbackCategory(), MemoryCategory::FrameTemporary);
    EXPECT_EQ(GetTempAllocatorSize(), MiB);

    // Leaves less than 4096 bytes of the 1 MiB stack, so the 8192 bytes requested next cannot fit.
    void* big = AllocateTagged(MiB - 4096, MemoryCategory::Temporary, 16, "", 2);
    EXPECT_TRUE(stack->InBlock(big));
    FrameAllocator* frame = static_cast<FrameAllocator*>(m.GetGroup(1));
    // Read before the spill, so that the spill is the one new user of the current frame block.
    const int32_t users = int32_t(frame->GetBlockUsers(frame->GetCurrentBlock()));
    void* spill = AllocateTagged(8192, MemoryCategory::Temporary, 16, "", 3);
    EXPECT_FALSE(stack->InBlock(spill));
    EXPECT_EQ(FrameAllocator::TagWord(spill) & FrameAllocator::kTagMask, FrameAllocator::kLiveTag);
    EXPECT_EQ(int32_t(frame->GetBlockUsers(frame->GetCurrentBlock())), users + 1);
    // The caller still names category Temporary, but the block lives in the frame allocator. The
    // live tag shows that the reallocated block is there too.
    spill = ReallocateTagged(spill, 9000, 16, MemoryCategory::Temporary, 0, "", 4);
    EXPECT_EQ(FrameAllocator::TagWord(spill) & FrameAllocator::kTagMask, FrameAllocator::kLiveTag);
    FreeTagged(spill, MemoryCategory::Temporary);
    // The user count falls back only if the free reached the frame allocator, although it was
    // given the category of the stack.
    EXPECT_EQ(int32_t(frame->GetBlockUsers(frame->GetCurrentBlock())), users);
    FreeTagged(big, MemoryCategory::Temporary);
    EXPECT_TRUE(stack->IsEmpty());

    // One byte under 1 MiB is refused on this thread, while exactly 1 MiB is accepted below. The
    // stack was emptied first, because a resize takes effect at once only then.
    EXPECT_FALSE(SetTempAllocatorSize(MiB - 1));
    EXPECT_TRUE(SetTempAllocatorSize(2 * MiB));
    EXPECT_EQ(GetTempAllocatorSize(), 2 * MiB) << "an empty stack resizes at once";
    EXPECT_TRUE(SetTempAllocatorSize(MiB));
}

TEST_F(TemporaryRouting, RegisteredWorkerHasItsOwnStackWithCategoryThreeBehindIt)
{
    // The current stack is kept per thread, so a new thread starts without one and leaves the main
    // thread's stack alone.
    std::thread([this] {
        m.RegisterThread(65536);
        StackAllocator* stack = ThreadAllocatorTable::GetCurrent();
        // A failed ASSERT returns from the lambda only, not from the test body.
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(stack->GetFallbackCategory(), MemoryCategory::TemporaryOverflow);
        EXPECT_EQ(GetTempAllocatorSize(), 65536u);
        void* inside = AllocateTagged(1000, MemoryCategory::Temporary, 16, "", 5);
        EXPECT_TRUE(stack->InBlock(inside));

        HeapAllocator* shared = m.GetSharedHeap(0);
        const int32_t before = shared->GetLiveAllocations();
        // 100000 bytes exceed the 65536-byte stack. On a worker they come from the shared heap,
        // not from the frame allocator as on the main thread.
        void* spill = AllocateTagged(100000, MemoryCategory::Temporary, 16, "", 6);
        EXPECT_FALSE(stack->InBlock(spill));
        EXPECT_TRUE(shared->Contains(spill));
        EXPECT_EQ(shared->GetLiveAllocations(), before + 1);
        FreeTagged(spill, MemoryCategory::Temporary);
        EXPECT_EQ(shared->GetLiveAllocations(), before);
        FreeTagged(inside, MemoryCategory::Temporary);

        // Both blocks are freed before this call, since it takes the thread's stack away.
        // Afterwards the thread counts as unregistered and its temporary size reads 0.
        m.ThreadExit();
        EXPECT_EQ(ThreadAllocatorTable::GetCurrent(), nullptr);
        EXPECT_EQ(GetTempAllocatorSize(), 0u);
    }).join();
    EXPECT_TRUE(m.IsActive()) << "a worker leaving tears nothing down";
}

TEST_F(TemporaryRouting, UnregisteredWorkerGetsCategoryOneFromCategoryThree)
{
    std::thread([this] {
        // Without a stack there is no size to report and nothing to resize, so the setter refuses
        // even a size that the main thread may use.
        EXPECT_EQ(GetTempAllocatorSize(), 0u);
        EXPECT_FALSE(SetTempAllocatorSize(2 * MiB));
        void* p = AllocateTagged(5000, MemoryCategory::Temporary, 16, "", 7);
        EXPECT_TRUE(m.GetSharedHeap(0)->Contains(p));
        // The reallocation names category Temporary as well and must find its way to the shared
        // heap without a stack to ask.
        p = ReallocateTagged(p, 6000, 16, MemoryCategory::Temporary, 0, "", 8);
        EXPECT_TRUE(m.GetSharedHeap(0)->Contains(p));
        FreeTagged(p, MemoryCategory::Temporary);
    }).join();
}

TEST_F(TemporaryRouting, FrameEndRunsTheFrameAllocatorsAccounting)
{
    void* old = AllocateTagged(64, MemoryCategory::FrameTemporary, 16, "", 9);
    EXPECT_EQ(FrameAllocator::TagWord(old) & FrameAllocator::kTagMask, FrameAllocator::kLiveTag);
    // Created after the allocation and before the frame ends, so it covers the messages of the
    // four calls below.
    LogCapture log;
    for (int i = 0; i < 4; ++i)
        m.FrameEnd(false);
    // The block stays live across all four frame ends, yet the message appears once, not once per
    // frame.
    EXPECT_EQ(LogCapture::CountMode(0x200), 1);
    // A block may be freed after several frames have ended; its tag word then changes from live to
    // freed.
    FreeTagged(old, MemoryCategory::FrameTemporary);
    EXPECT_EQ(FrameAllocator::TagWord(old) & FrameAllocator::kTagMask, FrameAllocator::kFreedTag);
}

} // namespace
