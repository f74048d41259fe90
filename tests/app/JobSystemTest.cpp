/*
 * Checks a job facade that runs work in two ways: Schedule hands a function and its data to the
 * worker threads of a queue, while AddMainThreadCallback keeps them in an array until
 * RunMainThreadCallbacks drains it. The tests use either the shared facade, which GetJobSystem
 * creates on first use and DestroyJobSystem removes, or one on the stack that they start and stop
 * themselves. Work is observed through an atomic counter where other threads may run it, and
 * through a plain vector where the test's own thread does.
 */
#include "app/FrameHooks.h"
#include "app/JobSystem.h"

#include "core/sync/ThreadIdentity.h"
#include "core/threads/Thread.h"
#include "core/system/SystemInfo.h"
#include "shell/CoreLoopHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// The test bodies drain main-thread callbacks themselves, so their thread is recorded as the main
// thread before each test.
class JobSystemTest : public ::testing::Test
{
protected:
    void SetUp() override { SetMainThreadId(CurrentThreadId()); }
};

// Polls about every half millisecond and gives up after 20 seconds, so a job that never runs fails
// the test instead of hanging it. The comparison is for equality: a counter already past the
// wanted value does not match.
bool WaitFor(const std::atomic<int>& value, int wanted)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (value.load() != wanted)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        SleepSeconds(0.0005);
    }
    return true;
}

void Increment(void* data)
{
    static_cast<std::atomic<int>*>(data)->fetch_add(1);
}

struct Order
{
    std::vector<int> ran;
    JobSystem* system = nullptr;
};
struct Tagged
{
    Order* order;
    int tag;
};
void Record(void* data)
{
    auto* tagged = static_cast<Tagged*>(data);
    tagged->order->ran.push_back(tagged->tag);
}
// Static because the callback that receives it runs in a later drain, after RecordAndAddNested has
// returned. There is one slot, so a second nested callback would overwrite the first.
Tagged s_Nested;
void RecordAndAddNested(void* data)
{
    Record(data);
    auto* tagged = static_cast<Tagged*>(data);
    s_Nested = Tagged{tagged->order, 99};
    tagged->order->system->AddMainThreadCallback(Record, &s_Nested);
}

TEST_F(JobSystemTest, FirstUseCreatesAndStartsTheFacadeOnce)
{
    EXPECT_EQ(FindJobSystem(), nullptr);
    JobSystem* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = GetJobSystem(); });
    for (auto& t : threads)
        t.join();
    JobSystem* system = GetJobSystem();
    for (JobSystem* s : seen)
        EXPECT_EQ(s, system);
    ASSERT_TRUE(system->IsStarted());
    JobQueue* queue = system->GetQueue();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->GetWorkerCount(), GetProcessorCount());
    EXPECT_EQ(queue->GetFirstCore(), -1);
    EXPECT_EQ(queue->GetFlags(), 2u);
    for (int32_t i = 0; i < queue->GetWorkerCount(); ++i)
    {
        EXPECT_EQ(queue->GetWorker(i)->GetTempAllocatorSize(), 0x8000u);
        EXPECT_EQ(queue->GetWorker(i)->GetPriority(), 0);
    }
    EXPECT_FALSE(system->Start());
    EXPECT_EQ(system->GetQueue(), queue);

    std::atomic<int> ran{0};
    system->Schedule(Increment, &ran);
    EXPECT_TRUE(WaitFor(ran, 1));
    DestroyJobSystem();
    EXPECT_EQ(FindJobSystem(), nullptr);
}

TEST_F(JobSystemTest, MainThreadCallbacksRunInOrderAtTheNextDrain)
{
    JobSystem system;
    ASSERT_TRUE(system.Start());
    EXPECT_EQ(system.GetCallbackArrayCategory(), MemoryCategory(68));
    Order order;
    order.system = &system;
    Tagged first{&order, 1}, second{&order, 2};
    system.AddMainThreadCallback(RecordAndAddNested, &first);
    system.AddMainThreadCallback(Record, &second);
    system.RunMainThreadCallbacks();
    EXPECT_EQ(order.ran, (std::vector<int>{1, 2}));
    // The one added while draining waits for the next drain, in a fresh array.
    EXPECT_EQ(system.GetPendingCallbackCount(), 1u);
    EXPECT_EQ(system.GetCallbackArrayCategory(), MemoryCategory(42));
    system.RunMainThreadCallbacks();
    EXPECT_EQ(order.ran, (std::vector<int>{1, 2, 99}));
    system.RunMainThreadCallbacks();
    EXPECT_EQ(order.ran.size(), 3u);
}

TEST_F(JobSystemTest, StoppedFacadeDropsWorkUntilStartedAgain)
{
    JobSystem system;
    ASSERT_TRUE(system.Start());
    JobQueue* first = system.GetQueue();
    Order order;
    Tagged kept{&order, 7}, dropped{&order, 8};
    system.AddMainThreadCallback(Record, &kept);
    system.Stop();
    EXPECT_FALSE(system.IsStarted());
    EXPECT_EQ(system.GetQueue(), nullptr);
    system.Stop();

    std::atomic<int> ran{0};
    system.Schedule(Increment, &ran);
    system.AddMainThreadCallback(Record, &dropped);
    system.RunMainThreadCallbacks();
    EXPECT_TRUE(order.ran.empty());
    // The callback added before the stop is still waiting, neither run nor discarded by the drain
    // above. The one added while stopped was not taken, otherwise this would be 2.
    EXPECT_EQ(system.GetPendingCallbackCount(), 1u);

    ASSERT_TRUE(system.Start());
    EXPECT_NE(system.GetQueue(), nullptr);
    (void)first;
    system.RunMainThreadCallbacks();
    EXPECT_EQ(order.ran, (std::vector<int>{7}));
    system.Schedule(Increment, &ran);
    EXPECT_TRUE(WaitFor(ran, 1));
}

TEST_F(JobSystemTest, ScheduleAndStopFromManyThreads)
{
    JobSystem system;
    ASSERT_TRUE(system.Start());
    std::atomic<int> ran{0};
    std::atomic<bool> go{true};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            while (go.load())
            {
                system.Schedule(Increment, &ran);
                system.AddMainThreadCallback(Increment, &ran);
            }
        });
    for (int i = 0; i < 3; ++i)
    {
        SleepSeconds(0.002);
        system.Stop();
        system.Start();
        system.RunMainThreadCallbacks();
    }
    // Posting must end before ran and system leave scope, as the lambdas hold references to them.
    // Calls made between a Stop and the next Start are dropped, so the total varies from run to
    // run and has just a lower bound.
    go.store(false);
    for (auto& t : posters)
        t.join();
    system.Stop();
    EXPECT_GT(ran.load(), 0);
}

TEST_F(JobSystemTest, FrameHookTwelveDrainsTheFacade)
{
    InstallCoreLoopHooks();
    JobSystem* system = GetJobSystem();
    std::atomic<int> ran{0};
    system->AddMainThreadCallback(Increment, &ran);
    GetFrameHook(12)();
    EXPECT_EQ(ran.load(), 1);
    DestroyJobSystem();
}

} // namespace
