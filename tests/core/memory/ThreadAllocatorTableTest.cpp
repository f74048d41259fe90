/*
 * Checks that ThreadAllocatorTable sends each call to the stack registered for the calling thread
 * and refuses calls from a thread that has none. RegisterThreadAllocator makes a stack current for
 * its thread and lists it for the statistics while slots remain; ThreadCleanup removes the current
 * one. A stack given to ThreadCleanup has to come from MakeStack, because the table frees it.
 */
#include "core/memory/ThreadAllocatorTable.h"

#include "LogCapture.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/StackAllocator.h"
#include "core/sync/ThreadIdentity.h"

#include <gtest/gtest.h>
#include "support/ActiveMemoryManager.h"

#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

// The way the manager makes them: category 12, freed by the table's cleanup.
StackAllocator* MakeStack(uint32_t size)
{
    // Construction is split into tagged memory and placement new, so that the cleanup can return
    // the memory under the same category.
    void* memory = AllocateTagged(sizeof(StackAllocator), MemoryCategory::ThreadAllocator, 16, "", 0);
    return new (memory) StackAllocator(size, MemoryCategory::TemporaryOverflow, "test");
}

class ThreadAllocatorTableTest : public ActiveMemoryManagerTest
{
};

// The thread-local slot is shared by every table, so these tests register
// only on threads of their own.
TEST_F(ThreadAllocatorTableTest, EachThreadReachesItsOwnStackAndCleanupRemovesIt)
{
    // Must exist before the table, whose constructor logs the message counted below.
    LogCapture log;
    ThreadAllocatorTable table("test");
    EXPECT_EQ(LogCapture::CountMode(0x11), 1) << "the manager already has a table";
    auto worker = [&table](uint32_t size) {
        EXPECT_EQ(table.Allocate(16, 16), nullptr) << "no stack yet";
        // The address of a local variable belongs to no stack, and with none registered each of
        // these calls has to answer without one.
        EXPECT_FALSE(table.Deallocate(&size));
        EXPECT_FALSE(table.TryDeallocate(&size));
        EXPECT_FALSE(table.Contains(&size));
        StackAllocator* stack = MakeStack(size);
        table.RegisterThreadAllocator(stack);
        EXPECT_EQ(ThreadAllocatorTable::GetCurrent(), stack);
        void* p = table.Allocate(100, 16);
        EXPECT_TRUE(stack->InBlock(p));
        EXPECT_TRUE(table.Contains(p));
        EXPECT_EQ(table.GetPtrSize(p), 100u);
        // p is the only block and therefore the top, so it stays within the stack when it grows.
        p = table.Reallocate(p, 200, 16);
        EXPECT_TRUE(stack->InBlock(p));
        EXPECT_TRUE(table.Deallocate(p));
        EXPECT_TRUE(stack->IsEmpty());
        // Done on the owning thread, since the slot it clears is thread-local. The stack is
        // already empty here.
        table.ThreadCleanup();
        EXPECT_EQ(ThreadAllocatorTable::GetCurrent(), nullptr);
        EXPECT_EQ(table.Allocate(16, 16), nullptr);
    };
    std::thread first(worker, 4096);
    // The two workers may overlap, and each still has to see only the stack it registered itself.
    std::thread second(worker, 8192);
    first.join();
    second.join();
    EXPECT_EQ(table.GetListedCount(), 0);
    EXPECT_EQ(table.GetReservedMemorySize(), 0u);
}

TEST_F(ThreadAllocatorTableTest, StatisticsSumTheListedStacksAndAFullListStillServesTheThread)
{
    ThreadAllocatorTable table("test");
    std::thread([&table] {
        // These stacks belong to the vector, not to the table, so ThreadCleanup must not run while
        // one of them is current.
        std::vector<std::unique_ptr<StackAllocator>> listed;
        for (int i = 0; i < ThreadAllocatorTable::kSlotCount; ++i)
        {
            listed.push_back(std::make_unique<StackAllocator>(256, MemoryCategory::TemporaryOverflow, "listed"));
            // Each registration replaces the thread's current stack, so after the loop the last
            // one serves the allocations.
            table.RegisterThreadAllocator(listed.back().get());
        }
        void* held = table.Allocate(10, 16);
        EXPECT_EQ(table.GetListedCount(), ThreadAllocatorTable::kSlotCount);
        EXPECT_EQ(table.GetReservedMemorySize(), 256u * ThreadAllocatorTable::kSlotCount);
        // Only the last stack holds a block, so the sums over all slots come to 10 bytes and one
        // header.
        EXPECT_EQ(table.GetAllocatedMemorySize(), 10u);
        EXPECT_EQ(table.GetOverheadMemorySize(), StackAllocator::kHeaderSize);

        // Every slot is taken, so this stack becomes current without being listed. It comes from
        // MakeStack because the cleanup below frees it.
        StackAllocator* unlisted = MakeStack(1024);
        table.RegisterThreadAllocator(unlisted);
        EXPECT_EQ(table.GetListedCount(), ThreadAllocatorTable::kSlotCount) << "not listed";
        EXPECT_TRUE(unlisted->InBlock(table.Allocate(10, 16)));
        table.ThreadCleanup();
        EXPECT_EQ(table.GetListedCount(), ThreadAllocatorTable::kSlotCount);
        // The thread has no current stack after the cleanup, so held is returned straight to the
        // stack it came from.
        listed.back()->Deallocate(held);
        // The listed stacks go first; the table is not asked about them again.
    }).join();
    EXPECT_TRUE(table.CheckIntegrity());
}

} // namespace
