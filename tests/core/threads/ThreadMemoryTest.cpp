/*
 * Checks that a thread has its own stack allocator for temporary memory while its entry function
 * runs, and that the allocator has left the shared table once the thread is joined. RecordStack
 * runs on the new thread and writes what it finds into a Seen, which the test reads after the
 * join.
 */
#include "core/memory/MemoryManager.h"
#include "core/memory/StackAllocator.h"
#include "core/memory/ThreadAllocatorTable.h"
#include "core/sync/ThreadIdentity.h"
#include "core/threads/Thread.h"

#include <gtest/gtest.h>
#include "support/ActiveMemoryManager.h"

namespace {

struct Seen
{
    StackAllocator* stack = nullptr;
    uint32_t blockSize = 0;
    MemoryCategory fallback = MemoryCategory::Default;
    int listed = 0;
    bool servedFromStack = false;
};

ThreadAllocatorTable* Table()
{
    return static_cast<ThreadAllocatorTable*>(GetMemoryManager()->GetAllocator(MemoryCategory::Temporary));
}

void* RecordStack(void* data)
{
    Seen* seen = static_cast<Seen*>(data);
    seen->stack = ThreadAllocatorTable::GetCurrent();
    if (seen->stack)
    {
        seen->blockSize = seen->stack->GetBlockSize();
        seen->fallback = seen->stack->GetFallbackCategory();
        void* p = AllocateTagged(256, MemoryCategory::Temporary, 16, "", 1);
        seen->servedFromStack = seen->stack->InBlock(p);
        FreeTagged(p, MemoryCategory::Temporary);
    }
    // Counted while this thread's allocator is still listed, which is why the test expects one
    // more than before.
    seen->listed = Table()->GetListedCount();
    return nullptr;
}

TEST(ThreadMemory, StackAllocatorLivesExactlyAsLongAsTheEntryFunction)
{
    GANNET_REQUIRE_ACTIVE_MEMORY_MANAGER();
    const int before = Table()->GetListedCount();

    // 0 stands for a thread that keeps the default size; 131072 is set explicitly.
    for (uint32_t size : {0u, 131072u})
    {
        Thread thread;
        if (size)
            thread.SetTempAllocatorSize(size);
        Seen seen;
        thread.Start(RecordStack, &seen, 0, 0);
        // The new thread writes into seen on this stack frame, so the results may be read after
        // the join, not earlier.
        thread.WaitForExit(false);
        ASSERT_NE(seen.stack, nullptr);
        EXPECT_EQ(seen.blockSize, size ? size : Thread::kDefaultTempAllocatorSize);
        EXPECT_EQ(seen.fallback, MemoryCategory::TemporaryOverflow);
        EXPECT_TRUE(seen.servedFromStack);
        EXPECT_EQ(seen.listed, before + 1);
        EXPECT_EQ(Table()->GetListedCount(), before) << "gone after the join";
    }
    EXPECT_NE(ThreadAllocatorTable::GetCurrent(), nullptr) << "the main thread keeps its own";
}

} // namespace
