/*
 * Tests the worker pool, which runs one work item per worker in each round. A test makes a pool,
 * starts it and passes RunOnAllWorkers an array with an item for each worker; PoolCountingTask
 * counts the steps from whichever thread runs them, and the test reads the counters once the round
 * has returned. Log lines, allocations and log records are caught by plain function hooks, which
 * is why what they collect lives in globals. The fixture clears those collections before a test
 * and removes the hooks after it, once the pool has been destroyed.
 */
#include "core/log/LogRecord.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "core/threads/Thread.h"
#include "lighting/integration/LightingWorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace
{
// A task whose every step counts once per item; stepsPerItem steps each.
struct PoolCountingTask : LightingWorkTask
{
    // An item's argument indexes the arrays below without a check, so it has to stay under 8.
    static constexpr int kMaxItems = 8;
    PoolCountingTask() { step = &Step; }
    // Returns true while the item has more steps to do. The count is never reset, so the end is
    // found by remainder: with stepsPerItem 5, steps 1 to 4 return true and 5 returns false, and a
    // next round ends at 10. With 1, every step is the last.
    static bool Step(LightingWorkTask* task, uint32_t argument)
    {
        PoolCountingTask* self = static_cast<PoolCountingTask*>(task);
        const int done = self->runs[argument].fetch_add(1) + 1;
        self->threadIds[argument].store(CurrentThreadId());
        if (self->onStep)
            self->onStep(self, argument);
        return done % self->stepsPerItem != 0;
    }
    // Atomic because workers write these arrays from their own threads.
    std::atomic<int> runs[kMaxItems] = {};
    std::atomic<uint32_t> threadIds[kMaxItems] = {};
    int stepsPerItem = 1;
    void (*onStep)(PoolCountingTask* task, uint32_t argument) = nullptr;
    void* user = nullptr;
};

// Cancels once asked more than `after` times.
struct PoolCancelToken : LightingCancelToken
{
    // The first `after` questions are answered no: with 2, the third one cancels, and with 0 the
    // very first does.
    bool IsCancelled() override { return ++asked > after; }
    int asked = 0;
    int after = 0;
};

// Item i carries argument i, so its steps are counted in runs[i]. The items point at the task,
// which has to outlive the rounds they are used in.
std::vector<LightingPoolWorkItem> PoolItemsFor(PoolCountingTask& task, int count)
{
    std::vector<LightingPoolWorkItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back({&task, nullptr, uint32_t(i)});
    return items;
}

// Guards g_PoolLog, since workers log from their own threads.
std::mutex g_PoolLogMutex;
std::vector<std::string> g_PoolLog;
// Keeps lines of one level and returns false for them; other levels return true and are not
// stored. Text beyond 255 characters is cut off.
bool KeepPoolLine(int level, const char* format, va_list args)
{
    if (level != kLogFormatPrintLevel)
        return true;
    char line[256];
    std::vsnprintf(line, sizeof(line), format, args);
    std::lock_guard<std::mutex> lock(g_PoolLogMutex);
    g_PoolLog.push_back(line);
    return false;
}

// Has no lock because a single thread appends to it. The two variables that decide this are
// atomic, as other threads read them while they allocate.
std::vector<std::pair<uint32_t, MemoryCategory>> g_PoolAllocations;
std::atomic<bool> g_RecordPoolAllocations{false};
std::atomic<uint32_t> g_PoolRecordingThread{0};
void RecordPoolAllocation(uint32_t size, MemoryCategory category)
{
    // Only the test's own thread records: the workers allocate for themselves as they start.
    if (g_RecordPoolAllocations.load() && CurrentThreadId() == g_PoolRecordingThread.load())
        g_PoolAllocations.push_back({size, category});
}

int CountPoolCategory(MemoryCategory category)
{
    int count = 0;
    for (const auto& allocation : g_PoolAllocations)
        count += allocation.second == category ? 1 : 0;
    return count;
}

// No worker has this index, so the filter refuses nothing until a test picks one.
uint32_t g_RefusedWorker = ~0u;
bool g_RefuseState = false;
// Returns false to refuse. A refusal needs both the worker and the flag to match, so one
// allocation of one worker fails and the others go through.
bool RefusePoolWorker(uint32_t worker, bool state)
{
    return !(worker == g_RefusedWorker && state == g_RefuseState);
}

std::vector<LogRecord> g_PoolRecords;
void KeepPoolRecord(const LogRecord& record)
{
    g_PoolRecords.push_back(record);
}

class LightingWorkerPoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_PoolLog.clear();
        g_PoolAllocations.clear();
        g_PoolRecords.clear();
        SetLogHook(&KeepPoolLine);
    }
    void TearDown() override
    {
        // Destroyed while the hooks are still installed. It is null in tests that make no pool or
        // have destroyed their own.
        if (pool)
            pool->Destroy();
        SetLogHook(nullptr);
        SetAllocationObserver(nullptr);
        SetLightingWorkerAllocationFilterForTesting(nullptr);
        SetLogRecordOutput(nullptr);
    }
    // Stored in the member so that TearDown destroys it even when an assertion ends the test
    // early. A second call overwrites the pointer, so the earlier pool must be destroyed first.
    LightingWorkerPool* Make(int32_t count)
    {
        pool = CreateLightingWorkerPool(count);
        return pool;
    }
    LightingWorkerPool* pool = nullptr;
};

TEST_F(LightingWorkerPoolTest, CreationStartsNothingAndStoppingANeverStartedPoolOnlyEmptiesItsSlots)
{
    ASSERT_NE(Make(3), nullptr);
    EXPECT_EQ(pool->GetThreadCount(), 3);
    EXPECT_EQ(pool->threads.size(), 0u);
    EXPECT_EQ(pool->workers.size(), 0u);
    pool->Stop();
    EXPECT_EQ(pool->threads.size(), 0u);
    EXPECT_TRUE(g_PoolLog.empty());
}

TEST_F(LightingWorkerPoolTest, StartMakesOneNamedThreadPerWorkerFromTheirCategoriesAndLogsTheCount)
{
    ASSERT_NE(Make(4), nullptr);
    // Set before recording is switched on, as the observer compares against it. Recording then
    // spans just Start, which keeps the count to what starting the pool allocates.
    g_PoolRecordingThread = CurrentThreadId();
    SetAllocationObserver(&RecordPoolAllocation);
    g_RecordPoolAllocations = true;
    pool->Start();
    g_RecordPoolAllocations = false;
    SetAllocationObserver(nullptr);
    ASSERT_EQ(pool->threads.size(), 4u);
    ASSERT_EQ(pool->workers.size(), 4u);
    EXPECT_EQ(pool->threads.GetLabel(), MemoryCategory(68));
    EXPECT_EQ(pool->workers.GetLabel(), MemoryCategory(68));
    // A thread and a state per worker.
    EXPECT_EQ(CountPoolCategory(MemoryCategory(79)), 8);
    for (uint32_t i = 0; i < 4; ++i)
    {
        ASSERT_NE(pool->threads[i], nullptr);
        EXPECT_EQ(pool->workers[i]->thread, pool->threads[i]);
        EXPECT_TRUE(pool->threads[i]->IsRunning());
        EXPECT_STREQ(pool->threads[i]->GetName(), pool->threads[0]->GetName());
    }
    // After one round every body has run its start: the priority is lowered
    // and one line of the pool is followed by one per worker naming its id.
    PoolCountingTask task;
    std::vector<LightingPoolWorkItem> items = PoolItemsFor(task, 4);
    pool->RunOnAllWorkers(items.data());
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(pool->threads[i]->GetPriority(), Thread::kPriorityBelowNormal);
    // The workers are still alive and could log, so reading the lines takes the same lock as
    // adding them.
    std::lock_guard<std::mutex> lock(g_PoolLogMutex);
    // One line from the pool and one from each of the 4 workers.
    ASSERT_EQ(g_PoolLog.size(), 5u);
    EXPECT_NE(g_PoolLog[0].find('4'), std::string::npos);
    for (uint32_t i = 0; i < 4; ++i)
    {
        const std::string id = std::to_string(pool->threads[i]->GetId());
        int lines = 0;
        for (size_t l = 1; l < g_PoolLog.size(); ++l)
            lines += g_PoolLog[l].find(id) != std::string::npos ? 1 : 0;
        // At least one and not exactly one, because an id can occur inside another: 12 would also
        // be found in a line naming 123.
        EXPECT_GE(lines, 1) << "worker " << i;
    }
}

TEST_F(LightingWorkerPoolTest, EveryRoundRunsEachItemExactlyOnceOnItsOwnWorker)
{
    ASSERT_NE(Make(4), nullptr);
    pool->Start();
    PoolCountingTask task;
    std::vector<LightingPoolWorkItem> items = PoolItemsFor(task, 4);
    const uint32_t caller = CurrentThreadId();
    for (int round = 1; round <= 1000; ++round)
    {
        pool->RunOnAllWorkers(items.data());
        // Returned only after every worker finished: each count is up to date.
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(task.runs[i].load(), round) << "item " << i;
    }
    // Four different ids mean that no worker took over another's item, and the caller's absence
    // means that it ran none itself.
    std::set<uint32_t> ids;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(task.threadIds[i].load(), pool->threads[uint32_t(i)]->GetId());
        ids.insert(task.threadIds[i].load());
    }
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids.count(caller), 0u);
}

TEST_F(LightingWorkerPoolTest, TheWorkLoopStepsUntilTheTaskIsDoneOrItsTokenCancels)
{
    struct Case
    {
        const char* name;
        int stepsPerItem;
        bool withToken;
        int cancelAfter;
        int expectedSteps;
        bool expectedResult;
    };
    // The token is asked after a step, so `after` 2 allows three steps: two refusals to cancel,
    // then the third question cancels. In the last case the single step has finished the item, yet
    // the token is still asked and the result is false.
    const Case cases[] = {
        {"no token: all steps", 5, false, 0, 5, true},
        {"token never cancelling", 5, true, 100, 5, true},
        {"token cancelling after the first step", 5, true, 0, 1, false},
        {"token cancelling after the third step", 5, true, 2, 3, false},
        {"cancelled on the last step still counts as cancelled", 1, true, 0, 1, false},
    };
    for (const Case& c : cases)
    {
        PoolCountingTask task;
        task.stepsPerItem = c.stepsPerItem;
        PoolCancelToken token;
        token.after = c.cancelAfter;
        // Argument 2 makes the steps count in runs[2]. No pool is needed, as the loop runs on the
        // calling thread.
        const LightingPoolWorkItem item{&task, c.withToken ? &token : nullptr, 2};
        EXPECT_EQ(RunWorkItemOnCaller(item), c.expectedResult) << c.name;
        EXPECT_EQ(task.runs[2].load(), c.expectedSteps) << c.name;
    }
}

TEST_F(LightingWorkerPoolTest, AWorkersCancelTokenStopsItsItemAfterOneStep)
{
    ASSERT_NE(Make(2), nullptr);
    pool->Start();
    PoolCountingTask task;
    task.stepsPerItem = 10;
    PoolCancelToken token;
    std::vector<LightingPoolWorkItem> items = PoolItemsFor(task, 2);
    // Just item 1 gets the token, so item 0 shows that a cancelled neighbour does not shorten the
    // other's 10 steps.
    items[1].cancelToken = &token;
    pool->RunOnAllWorkers(items.data());
    EXPECT_EQ(task.runs[0].load(), 10);
    EXPECT_EQ(task.runs[1].load(), 1);
}

TEST_F(LightingWorkerPoolTest, StrayWakeReleasesDuringAnItemLeaveEveryLaterRoundRunningEachItemOnce)
{
    ASSERT_NE(Make(2), nullptr);
    pool->Start();
    PoolCountingTask task;
    // The callback is a plain function pointer and can't capture, so the pool reaches it through
    // this field.
    task.user = pool;
    // Worker 0's item releases its own wake semaphore while it runs.
    task.onStep = [](PoolCountingTask* self, uint32_t argument) {
        if (argument == 0)
            static_cast<LightingWorkerPool*>(self->user)->workers[0]->wakeSemaphore.Signal();
    };
    std::vector<LightingPoolWorkItem> items = PoolItemsFor(task, 2);
    // Each round leaves one surplus release on worker 0's semaphore. If a wake alone were taken
    // for work, the count would run ahead of the round.
    for (int round = 1; round <= 200; ++round)
    {
        pool->RunOnAllWorkers(items.data());
        ASSERT_EQ(task.runs[0].load(), round);
        ASSERT_EQ(task.runs[1].load(), round);
    }
}

TEST_F(LightingWorkerPoolTest, AStoppedPoolKeepsItsArraysAndStartsAgain)
{
    ASSERT_NE(Make(3), nullptr);
    pool->Start();
    pool->Stop();
    ASSERT_EQ(pool->threads.size(), 3u);
    ASSERT_EQ(pool->workers.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(pool->threads[i], nullptr);
        EXPECT_EQ(pool->workers[i], nullptr);
    }
    pool->Start();
    // Starting a running pool again must change nothing: each item still runs once below.
    pool->Start();
    PoolCountingTask task;
    std::vector<LightingPoolWorkItem> items = PoolItemsFor(task, 3);
    pool->RunOnAllWorkers(items.data());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(task.runs[i].load(), 1);
}

TEST_F(LightingWorkerPoolTest, AWorkerThatCouldNotBeMadeIsReportedOnceAndItsItemsRunOnTheCaller)
{
    SetLogRecordOutput(&KeepPoolRecord);
    // Refuses worker 1 one of its two allocations per pass. Whichever fails, both of its slots end
    // up null.
    for (bool state : {false, true})
    {
        g_PoolRecords.clear();
        g_RefusedWorker = 1;
        g_RefuseState = state;
        SetLightingWorkerAllocationFilterForTesting(&RefusePoolWorker);
        ASSERT_NE(Make(3), nullptr);
        pool->Start();
        // Needed just while Start allocates, so it is removed at once.
        SetLightingWorkerAllocationFilterForTesting(nullptr);
        EXPECT_EQ(pool->threads[1], nullptr);
        EXPECT_EQ(pool->workers[1], nullptr) << "freed whole";
        ASSERT_EQ(g_PoolRecords.size(), 1u);
        EXPECT_NE(g_PoolRecords[0].mode & 1u, 0u);
        PoolCountingTask task;
        std::vector<LightingPoolWorkItem> items = PoolItemsFor(task, 3);
        // Twenty rounds with a worker missing: item 1 must neither be dropped nor run twice, and
        // the round must not wait for a thread that doesn't exist.
        for (int round = 1; round <= 20; ++round)
        {
            pool->RunOnAllWorkers(items.data());
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(task.runs[i].load(), round) << "item " << i;
        }
        EXPECT_EQ(task.threadIds[1].load(), CurrentThreadId());
        pool->Destroy();
        // Cleared after the destruction, or TearDown would destroy the last pool a second time.
        pool = nullptr;
    }
}
} // namespace
