/*
 * Drives the loader with operations whose answers are scripted and which record the calls they
 * get. An operation is queued, performed on the loader's thread, then stepped and completed
 * through Update, IntegrateOnMainThread, WaitForAll or Stop. The tests hold back one of these
 * stages at a time and check what the loader does with the operation and with those queued behind
 * it. The operations live on the test's stack, so the loader has to be finished with them before
 * the test returns.
 */
#include "resources/AsyncLoader.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/StackAllocator.h"
#include "core/memory/ThreadAllocatorTable.h"
#include "support/ActiveMemoryManager.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
// An operation whose every answer the test sets; it records what the loader did.
class ScriptedOperation : public AsyncOperation
{
public:
    ScriptedOperation(std::vector<int>* order, int name, int priority) : m_Order(order), m_Name(name)
    {
        SetPriority(priority);
    }

    void Perform() override
    {
        // Keeps the operation unperformed until the test clears the flag. A test that sets it must
        // clear it before WaitForAll or Stop, or the wait would not end.
        while (holdPerform.load())
            std::this_thread::yield();
        // The vector has no lock: the single loader thread appends to it, and the test reads it
        // only after WaitForAll.
        if (m_Order)
            m_Order->push_back(m_Name);
    }
    bool IntegrateStep(int32_t budgetMs) override
    {
        lastBudget = budgetMs;
        ++steps;
        return stepAnswer;
    }
    void Complete() override
    {
        ++completions;
        // Read during completion because WaitForAll raises the level only while it runs;
        // afterwards the old level is back.
        if (loader)
            priorityAtCompletion = loader->GetPriority();
    }
    bool IsCompletionAllowed() const override { return allowed; }
    bool MustCompleteNow() const override { return mustCompleteNow; }
    bool ContinuesWithoutWaiting() const override { return continues; }

    // Atomic because the test changes it while the loader thread may be spinning on it. The plain
    // switches below are set before the operation is queued.
    std::atomic<bool> holdPerform{false};
    bool stepAnswer = true;
    bool allowed = true;
    bool mustCompleteNow = false;
    bool continues = true;
    int steps = 0;
    int completions = 0;
    int32_t lastBudget = -1;
    int32_t priorityAtCompletion = -1;
    AsyncLoader* loader = nullptr;

private:
    std::vector<int>* m_Order;
    int m_Name;
};

void WaitForState(const AsyncOperation& operation, int32_t state)
{
    WaitUntil([&] { return operation.GetState() == state; }, [] {});
    // ASSERT leaves only this helper, so a test carries on after a failed wait with the failure
    // recorded.
    ASSERT_EQ(operation.GetState(), state);
}
} // namespace

TEST(AsyncLoaderTest, EqualPrioritiesRunInQueueingOrderAndAHigherOneOvertakes)
{
    AsyncLoader loader;
    std::vector<int> order;
    ScriptedOperation first(&order, 1, 0), second(&order, 2, 0), urgent(&order, 3, 5);
    for (ScriptedOperation* operation : {&first, &second, &urgent})
        loader.Queue(operation);
    // Queueing does not start the thread, so all three operations are in the queue before the
    // first is picked and the expected order does not depend on timing.
    EXPECT_FALSE(loader.GetThread().IsRunning());
    loader.WaitForAll();
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
    for (ScriptedOperation* operation : {&first, &second, &urgent})
    {
        EXPECT_EQ(operation->GetState(), kOperationComplete);
        EXPECT_EQ(operation->completions, 1);
        // The one reference left is the test's own from construction; the loader gave back what it
        // held without reaching zero, which matters for objects on the stack.
        EXPECT_EQ(operation->GetRefCount(), 1);
    }
    EXPECT_FALSE(loader.HasWork());
}

TEST(AsyncLoaderTest, UpdateStartsTheThreadOnlyForQueuedWorkAndNotWithFlagBit0)
{
    AsyncLoader loader;
    EXPECT_FALSE(loader.Update(0, 10));
    EXPECT_FALSE(loader.GetThread().IsRunning());

    ScriptedOperation operation(nullptr, 1, 0);
    operation.holdPerform = true;
    loader.Queue(&operation);
    EXPECT_FALSE(loader.Update(kLoaderUpdateNoThreadStart, 10));
    EXPECT_FALSE(loader.GetThread().IsRunning());
    // Starts the thread, then finds nothing integrating yet (or the operation unperformed).
    EXPECT_FALSE(loader.Update(0, 10));
    EXPECT_TRUE(loader.GetThread().IsRunning());
    EXPECT_EQ(loader.GetThread().GetTempAllocatorSize(), AsyncLoader::kThreadTempAllocatorSize);
    operation.holdPerform = false;
    loader.WaitForAll();
    EXPECT_TRUE(operation.IsDone());
}

TEST(AsyncLoaderTest, AnOperationIsCompletedOnlyWhenPerformedBeforeItsStep)
{
    AsyncLoader loader;
    ScriptedOperation operation(nullptr, 1, 0);
    operation.holdPerform = true;
    loader.Queue(&operation);
    loader.Update(0, 10);
    // Repeated updates are needed because the thread must first pick the operation up before the
    // main thread can step it.
    WaitUntil([&] { return operation.steps != 0; }, [&] { loader.Update(0, 10); });
    // The step answered "nothing left", but the thread has not performed it.
    EXPECT_GT(operation.steps, 0);
    EXPECT_EQ(operation.completions, 0);
    EXPECT_EQ(operation.GetState(), kOperationQueued);
    operation.holdPerform = false;
    WaitForState(operation, kOperationPerformed);
    EXPECT_TRUE(loader.Update(0, 10));
    EXPECT_EQ(operation.GetState(), kOperationComplete);
    // The budget given to Update reaches the step unchanged.
    EXPECT_EQ(operation.lastBudget, 10);
}

TEST(AsyncLoaderTest, CompletionNotAllowedHoldsBackEveryLaterOperationUntilWaitForAll)
{
    AsyncLoader loader;
    ScriptedOperation held(nullptr, 1, 0), later(nullptr, 2, 0);
    held.allowed = false;
    loader.Queue(&held);
    loader.Queue(&later);
    loader.Update(0, 10);
    WaitForState(held, kOperationPerformed);
    for (int frame = 0; frame < 20; ++frame)
        loader.IntegrateOnMainThread();
    // At least 20 and not exactly 20, because the Update above may already have stepped it once.
    EXPECT_GE(held.steps, 20);
    EXPECT_EQ(held.completions, 0);
    // The later operation is not even stepped: integration does not go past the one in front.
    EXPECT_EQ(later.steps, 0);
    EXPECT_EQ(later.completions, 0);
    // WaitForAll completes the held operation although its IsCompletionAllowed still answers
    // false.
    loader.WaitForAll();
    EXPECT_EQ(held.completions, 1);
    EXPECT_EQ(later.completions, 1);
}

TEST(AsyncLoaderTest, MustCompleteNowTurnsTheFrameStepIntoWaitForAllAtLevel4)
{
    AsyncLoader loader;
    loader.SetPriority(0);
    ScriptedOperation plain(nullptr, 1, 0), urgent(nullptr, 2, 0);
    plain.loader = urgent.loader = &loader;
    urgent.mustCompleteNow = true;
    loader.Queue(&plain);
    loader.Queue(&urgent);
    // Only the second operation is urgent, yet the one queued before it is completed in the same
    // call, as WaitForAll empties the whole queue.
    loader.IntegrateOnMainThread();
    EXPECT_EQ(plain.completions, 1);
    EXPECT_EQ(urgent.completions, 1);
    EXPECT_EQ(urgent.priorityAtCompletion, 4);
    EXPECT_EQ(loader.GetPriority(), 0);
    EXPECT_EQ(urgent.lastBudget, AsyncLoader::kUnlimitedBudget);
}

TEST(AsyncLoaderTest, ThePriorityLevelSetsTheFrameBudget)
{
    const struct
    {
        // Levels 3 and 7 get 4 ms, the same as level 1, so a level outside 0, 2 and 4 falls back
        // to that budget.
        int32_t level, budget;
    } cases[] = {{0, 2}, {1, 4}, {2, 10}, {3, 4}, {4, 50}, {7, 4}};
    for (const auto& c : cases)
    {
        AsyncLoader loader;
        loader.SetPriority(c.level);
        ScriptedOperation operation(nullptr, 1, 0);
        // Without this the Update below could complete the operation, and the frame step would
        // have nothing left to pass its budget to.
        operation.allowed = false;
        loader.Queue(&operation);
        // A budget of 1 is in none of the cases, so a value left over from this call cannot pass
        // for the level's budget.
        loader.Update(0, 1);
        WaitForState(operation, kOperationPerformed);
        loader.IntegrateOnMainThread();
        EXPECT_EQ(operation.lastBudget, c.budget) << "level " << c.level;
        loader.WaitForAll();
    }
    EXPECT_EQ(AsyncLoader().GetPriority(), 1);
}

TEST(AsyncLoaderTest, StopCompletesTheOperationTheThreadWaitsOnAndDropsTheQueuedOnes)
{
    struct Cleanup
    {
        static void Count(void* counter) { ++*static_cast<int*>(counter); }
        static void Never(SceneObject*, void*) {}
    };
    AsyncLoader loader;
    ScriptedOperation waiting(nullptr, 1, 5);
    // After performing this operation the thread waits for its completion instead of taking the
    // next one. With priority 5 it is picked first, so the other is still queued when Stop is
    // called.
    waiting.continues = false;
    waiting.holdPerform = true;
    ScriptedOperation dropped(nullptr, 2, 0);
    int cleanups = 0;
    dropped.SetCallbacks(&Cleanup::Never, nullptr, &cleanups, &Cleanup::Count);
    loader.Queue(&waiting);
    loader.Queue(&dropped);
    loader.Update(0, 10);
    waiting.holdPerform = false;
    WaitForState(waiting, kOperationPerformed);
    loader.Stop();
    EXPECT_EQ(waiting.completions, 1);
    EXPECT_EQ(waiting.GetState(), kOperationComplete);
    EXPECT_FALSE(loader.GetThread().IsRunning());
    EXPECT_EQ(dropped.completions, 0);
    // A dropped operation is not completed, but its clean-up callback runs once and the loader's
    // reference is released, so callers can still free their data.
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(dropped.GetRefCount(), 1);
    EXPECT_FALSE(loader.HasWork());

    // A later queue runs against a fresh count and a restarted thread.
    ScriptedOperation again(nullptr, 3, 0);
    loader.Queue(&again);
    loader.WaitForAll();
    EXPECT_EQ(again.completions, 1);
}

TEST(AsyncLoaderTest, AnOperationThatNeedsNoLoaderCompletesImmediately)
{
    ScriptedOperation operation(nullptr, 1, 0);
    operation.CompleteImmediately();
    EXPECT_TRUE(operation.IsDone());
    EXPECT_EQ(operation.GetProgress(), 1.0f);
}

namespace
{
// On the loader thread: asks for a larger temporary allocator while it holds
// temporary memory (the change must wait), or reads the size the thread has.
class TemporaryMemoryOperation : public AsyncOperation
{
public:
    explicit TemporaryMemoryOperation(uint32_t askedSize) : m_AskedSize(askedSize) {}
    void Perform() override
    {
        // A size of 0 selects the reading role; any other value is the size to ask for.
        if (m_AskedSize == 0)
        {
            const StackAllocator* stack = ThreadAllocatorTable::GetCurrent();
            blockSize = stack ? stack->GetBlockSize() : 0;
            return;
        }
        // This block is still held when the size change is asked for, so the request can only be
        // accepted for later. It is freed before Perform returns, which lets the change take
        // effect.
        void* held = AllocateTagged(64, MemoryCategory::Temporary, 16, __FILE__, __LINE__);
        accepted = GetMemoryManager()->SetTempAllocatorSize(m_AskedSize);
        FreeTagged(held, MemoryCategory::Temporary);
    }
    bool IntegrateStep(int32_t) override { return true; }
    void Complete() override {}

    bool accepted = false;
    uint32_t blockSize = 0;

private:
    uint32_t m_AskedSize;
};
} // namespace

TEST(AsyncLoaderTest, TheThreadsTemporaryMemoryIsReclaimedAfterEveryOperation)
{
    GANNET_REQUIRE_ACTIVE_MEMORY_MANAGER();
    // A size change asked for while memory was held applies once the operation is over.
    const uint32_t asked = 2 * MemoryManager::kMinimumTempAllocatorSize;
    AsyncLoader loader;
    // Both have the same priority, so the growing operation runs first and the reading one sees
    // its effect.
    TemporaryMemoryOperation grow(asked), look(0);
    loader.Queue(&grow);
    loader.Queue(&look);
    loader.WaitForAll();
    ASSERT_TRUE(grow.accepted);
    EXPECT_EQ(look.blockSize, asked);
    loader.Stop();
}
