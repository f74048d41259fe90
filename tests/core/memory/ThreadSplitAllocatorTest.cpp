/*
 * Checks how ThreadSplitAllocator divides work between two heaps by calling thread: the main
 * thread allocates from one heap and all other threads from the shared one. A worker may not free
 * a main-heap block itself, so such a block is put on a deferred list, which the main thread
 * empties at its next allocation or in FrameMaintenance. The main thread frees blocks of either
 * heap directly. Workers are joined before the next step, so the counts are read at rest.
 */
#include "core/memory/ThreadSplitAllocator.h"

#include "core/memory/HeapAllocator.h"
#include "core/sync/ThreadIdentity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t KiB = 1024;

class ThreadSplitAllocatorTest : public ::testing::Test
{
protected:
    // Makes the thread that runs the test the main thread, which decides the heap chosen in every
    // call below.
    void SetUp() override { SetMainThreadId(CurrentThreadId()); }

    // Joins before returning, so f may capture locals by reference and its effects are visible to
    // the caller.
    template <typename F> static void OnWorker(F&& f)
    {
        std::thread worker(std::forward<F>(f));
        worker.join();
    }

    HeapAllocator m_Main{256 * KiB, 1024, false, "main"};
    HeapAllocator m_Shared{64 * KiB, 1024, true, "shared"};
    // Declared last because it holds pointers to both heaps: members are built in this order and
    // destroyed in reverse, so the heaps outlive it.
    ThreadSplitAllocator m_Split{"split", nullptr, &m_Main, &m_Shared};
};

TEST_F(ThreadSplitAllocatorTest, MainThreadUsesTheMainHeapOthersTheSharedHeap)
{
    void* onMain = m_Split.Allocate(64, 16);
    void* onWorker = nullptr;
    OnWorker([&] { onWorker = m_Split.Allocate(64, 16); });
    EXPECT_TRUE(m_Main.Contains(onMain));
    EXPECT_TRUE(m_Shared.Contains(onWorker));
    EXPECT_TRUE(m_Split.Contains(onMain) && m_Split.Contains(onWorker));
    EXPECT_EQ(m_Split.GetAllocatedMemorySize(), m_Main.GetAllocatedMemorySize() + m_Shared.GetAllocatedMemorySize());
    EXPECT_TRUE(m_Split.Deallocate(onWorker)) << "the main thread frees shared-heap blocks directly";
    EXPECT_TRUE(m_Split.Deallocate(onMain));
    EXPECT_EQ(m_Split.GetAllocatedMemorySize(), 0u);
}

TEST_F(ThreadSplitAllocatorTest, MainHeapBlockFreedOnAWorkerWaitsForTheMainThreadsNextAllocation)
{
    void* block = m_Split.Allocate(300, 16);
    bool answered = false;
    OnWorker([&] { answered = m_Split.Deallocate(block); });
    // True means the free was accepted. The block itself is still live in the main heap and only
    // listed.
    EXPECT_TRUE(answered);
    EXPECT_EQ(m_Main.GetLiveAllocations(), 1) << "still allocated";
    EXPECT_EQ(m_Split.GetDeferredCount(), 1);
    // The allocation empties the deferred list as well, so the live count stays at 1: the old
    // block goes and the new one comes.
    void* next = m_Split.Allocate(40, 16);
    EXPECT_EQ(m_Split.GetDeferredCount(), 0);
    EXPECT_EQ(m_Main.GetLiveAllocations(), 1) << "only the new block";
    m_Split.Deallocate(next);
    m_Split.ThreadCleanup();
}

TEST_F(ThreadSplitAllocatorTest, DeferredFreesAreReleasedAtFrameEndAndTheListGrows)
{
    std::vector<void*> blocks;
    for (int i = 0; i < 129; ++i)
        blocks.push_back(m_Split.Allocate(32, 16));
    // The first free sizes the list at max(2 x 0, 128) = 128, which these 128 entries fill
    // exactly. The 129th then doubles it to 256.
    OnWorker([&] {
        for (int i = 0; i < 128; ++i)
            m_Split.Deallocate(blocks[i]);
    });
    EXPECT_EQ(m_Split.GetDeferredCapacity(), 128);
    OnWorker([&] { m_Split.Deallocate(blocks[128]); });
    EXPECT_EQ(m_Split.GetDeferredCapacity(), 256) << "max(2 x capacity, 128)";
    EXPECT_EQ(m_Main.GetLiveAllocations(), 129);
    m_Split.FrameMaintenance(false);
    EXPECT_EQ(m_Main.GetLiveAllocations(), 0);
    // The earlier call has already freed the blocks; this one with true also leaves no list
    // storage behind in the shared heap.
    m_Split.FrameMaintenance(true);
    EXPECT_EQ(m_Split.GetDeferredCount(), 0);
    EXPECT_EQ(m_Shared.GetLiveAllocations(), 0) << "the items array went back to the shared heap";
}

TEST_F(ThreadSplitAllocatorTest, WorkerDoesNotTakeABlockThatNoHeapHolds)
{
    int outside = 0;
    // Starts as true so that the false below must come from Deallocate.
    bool answered = true;
    OnWorker([&] { answered = m_Split.Deallocate(&outside); });
    EXPECT_FALSE(answered);
    EXPECT_EQ(m_Split.GetDeferredCount(), 0);
    EXPECT_FALSE(m_Split.Deallocate(&outside)) << "nor does the main thread";
}

TEST_F(ThreadSplitAllocatorTest, ReallocationMovesABlockIntoTheCallersHeap)
{
    char* block = nullptr;
    OnWorker([&] {
        block = static_cast<char*>(m_Split.Allocate(100, 16));
        std::memcpy(block, "from the worker", 16);
    });
    // The main thread may free the old shared-heap block itself, so nothing is deferred in this
    // direction.
    char* moved = static_cast<char*>(m_Split.Reallocate(block, 2000, 16));
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(m_Main.Contains(moved));
    EXPECT_STREQ(moved, "from the worker");
    EXPECT_EQ(m_Shared.GetLiveAllocations(), 0);

    char* back = nullptr;
    // In the other direction the worker copies into the shared heap but has to defer the free of
    // the old block. The new size of 50 still holds all 16 bytes of text and terminator.
    OnWorker([&] { back = static_cast<char*>(m_Split.Reallocate(moved, 50, 16)); });
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(m_Shared.Contains(back));
    EXPECT_EQ(std::memcmp(back, "from the worker", 16), 0);
    EXPECT_EQ(m_Split.GetDeferredCount(), 1) << "the main-heap block waits for the main thread";
    m_Split.Deallocate(back);
    // Frees the deferred main-heap block and the list's storage, which is what lets both heaps
    // reach zero.
    m_Split.FrameMaintenance(true);
    EXPECT_EQ(m_Main.GetLiveAllocations() + m_Shared.GetLiveAllocations(), 0);
}

} // namespace
