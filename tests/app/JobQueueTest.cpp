/*
 * Exercises the job queue from fences and wake-ups up to whole queues under load. Work is
 * scheduled as groups; scheduling fills in a fence, a group record plus a sequence number, which
 * later calls take as a dependency or wait for. Jobs get a raw pointer to a probe on the test's
 * stack, so a test must wait for the fence or stop the queue before the probe goes out of scope.
 * Some tests build their own queue and pass fences to it, others use the global queue and shut it
 * down at the end. Group and job records are shared between queues, which is why several tests
 * look at the free lists.
 */
#include "app/FrameHooks.h"
#include "app/GlobalJobQueue.h"
#include "app/JobQueue.h"
#include "shell/CoreLoopHooks.h"

#include "core/sync/ThreadIdentity.h"
#include "core/threads/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

class JobQueueTest : public ::testing::Test
{
protected:
    // The thread running the test becomes the main thread, so main-thread jobs are expected to run
    // on it and a check against CurrentThreadId() is enough.
    void SetUp() override { SetMainThreadId(CurrentThreadId()); }
};

// Polls a condition that another thread will make true; a broken queue fails
// after a generous bound instead of hanging the run.
template <typename Condition> bool WaitUntil(Condition condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        SleepSeconds(0.0005);
    }
    return true;
}

// The data must point to a std::atomic<int>, because several workers may run this at the same
// time.
void Increment(void* data)
{
    static_cast<std::atomic<int>*>(data)->fetch_add(1);
}

// Jobs that append their tag to a shared log, in the order they ran.
struct OrderLog
{
    // Guards the vector while jobs append. The tests read tags without it, after a wait has shown
    // that the jobs are done.
    std::mutex lock;
    std::vector<int> tags;
    void Add(int tag)
    {
        std::lock_guard<std::mutex> guard(lock);
        tags.push_back(tag);
    }
};
struct TaggedJob
{
    OrderLog* log;
    int tag;
};
void LogTag(void* data)
{
    auto* job = static_cast<TaggedJob*>(data);
    job->log->Add(job->tag);
}
void LogIteration(void* data, uint32_t index)
{
    auto* job = static_cast<TaggedJob*>(data);
    // Tag and index share one number: tag 2, index 5 becomes 205, and dividing by 100 gives the
    // tag back. This holds for up to 100 iterations.
    job->log->Add(job->tag * 100 + int(index));
}

TEST_F(JobQueueTest, FenceIsDoneWhenTheSequenceHasMovedPastIt)
{
    EXPECT_TRUE(JobQueue::IsGroupDone(nullptr, 0));
    JobGroupRecord record;
    constexpr uint32_t S = 40;
    // The fence tested is 42. It is open only while the record stands at 40 or 41, the two values
    // just before it; at 42 and above it is done. A record at 39 also reads as done, so the test
    // is for those two values and not a plain "smaller than".
    const struct
    {
        uint32_t sequence;
        bool done;
    } cases[] = {{S, false}, {S + 1, false}, {S + 2, true}, {S + 3, true}, {S - 1, true}, {S + 100, true}};
    for (const auto& c : cases)
    {
        record.state.Store(nullptr, c.sequence);
        EXPECT_EQ(JobQueue::IsGroupDone(&record, S + 2), c.done) << "sequence " << c.sequence;
    }
}

TEST_F(JobQueueTest, FenceOfRecycledRecordReadsAsDone)
{
    // With no workers nothing runs until this thread waits, so the check that the fence is still
    // open does not depend on timing.
    JobQueue queue(0, JobQueue::kDefaultTempAllocatorSize, "test", "worker");
    std::atomic<int> runs{0};
    JobGroup first;
    queue.ScheduleSingle(first, Increment, &runs, nullptr, 0, kJobModeImmediate);
    EXPECT_FALSE(JobQueue::IsGroupDone(first.group, first.sequence));
    queue.WaitForGroup(first.group, first.sequence, false);
    EXPECT_EQ(runs.load(), 1);

    JobGroup second;
    queue.ScheduleSingle(second, Increment, &runs, nullptr, 0, kJobModeImmediate);
    ASSERT_EQ(second.group, first.group) << "the free list hands the record back";
    // Each use of a record moves its sequence on by 2. The old fence therefore stays done although
    // the same record is now busy with the second job.
    EXPECT_EQ(second.sequence, first.sequence + 2);
    EXPECT_TRUE(JobQueue::IsGroupDone(first.group, first.sequence));
    EXPECT_FALSE(JobQueue::IsGroupDone(second.group, second.sequence));
    queue.WaitForGroup(second.group, second.sequence, false);
    EXPECT_EQ(runs.load(), 2);
}

struct CombineProbe
{
    std::atomic<int> iterations{0};
    std::atomic<int> combines{0};
    // A plain int, like combineThread below: the combine step alone writes them, and the test
    // reads them after waiting for the fence. The -1 shows a combine step that never ran.
    int iterationsAtCombine = -1;
    uint32_t combineThread = 0;
    std::mutex lock;
    std::set<uint32_t> iterationThreads;
};
void CountIteration(void* data, uint32_t)
{
    auto* probe = static_cast<CombineProbe*>(data);
    {
        // The set of threads needs the lock; the iteration count is atomic and is raised outside
        // it.
        std::lock_guard<std::mutex> guard(probe->lock);
        probe->iterationThreads.insert(CurrentThreadId());
    }
    probe->iterations.fetch_add(1);
}
void CountCombine(void* data)
{
    auto* probe = static_cast<CombineProbe*>(data);
    // Taken at the moment of the combine step, so a step that started early would leave a number
    // below the full count.
    probe->iterationsAtCombine = probe->iterations.load();
    probe->combineThread = CurrentThreadId();
    probe->combines.fetch_add(1);
}

TEST_F(JobQueueTest, EmptyParallelJobGivesEmptyFenceWithoutCombine)
{
    JobQueue queue(2, JobQueue::kDefaultTempAllocatorSize, "test", "worker");
    CombineProbe probe;
    for (int32_t mode : {kJobModeQueued, kJobModeImmediate})
    {
        JobGroup fence;
        // Zero iterations: the fence comes back empty, and waiting for an empty fence returns at
        // once.
        queue.ScheduleForEach(fence, CountIteration, &probe, 0, CountCombine, nullptr, 0, mode);
        EXPECT_TRUE(fence.IsEmpty());
        queue.WaitForGroup(fence.group, fence.sequence, false);
    }
    // Stopping when idle lets any work that was queued after all finish first; only then do counts
    // of 0 prove that nothing was scheduled.
    queue.Stop(JobQueue::kStopWhenIdle);
    EXPECT_EQ(probe.combines.load(), 0);
    EXPECT_EQ(probe.iterations.load(), 0);
}

TEST_F(JobQueueTest, CombineRunsOnceAfterAllIterationsOnAnIterationThread)
{
    // With 0 workers the waiting thread has to do everything itself, including the combine step.
    for (int32_t workers : {0, 1, 4})
    {
        JobQueue queue(workers, JobQueue::kDefaultTempAllocatorSize, "test", "worker");
        for (int32_t mode : {kJobModeQueued, kJobModeImmediate})
        {
            CombineProbe probe;
            JobGroup fence;
            queue.ScheduleForEach(fence, CountIteration, &probe, 1000, CountCombine, nullptr, 0, mode);
            queue.WaitForGroup(fence.group, fence.sequence, false);
            EXPECT_EQ(probe.combines.load(), 1);
            EXPECT_EQ(probe.iterationsAtCombine, 1000);
            // The combine step has to run on one of the threads that took part in the iterations,
            // whichever finished last, and not on a thread of its own.
            EXPECT_EQ(probe.iterationThreads.count(probe.combineThread), 1u) << "workers " << workers;
        }
    }
}

// A waits in the group queue, nobody has started it; B names it as dependency.
TEST_F(JobQueueTest, DependencyThatHasNotStartedRunsFirst)
{
    // Without workers A is certain not to have started when B and C are scheduled; with 3 workers
    // the same order has to hold under real timing.
    for (int32_t workers : {0, 3})
    {
        for (int32_t dependentMode : {kJobModeQueued, kJobModeImmediate})
        {
            JobQueue queue(workers, JobQueue::kDefaultTempAllocatorSize, "test", "worker");
            OrderLog log;
            TaggedJob a{&log, 1}, b{&log, 2}, c{&log, 3};
            JobGroup fenceA, fenceB, fenceC;
            queue.ScheduleForEach(fenceA, LogIteration, &a, 8, nullptr, nullptr, 0, kJobModeQueued);
            queue.ScheduleForEach(fenceB, LogIteration, &b, 8, nullptr, fenceA.group, fenceA.sequence,
                                  dependentMode);
            // C names only B. That A is finished as well follows through B's own dependency.
            queue.ScheduleSingle(fenceC, LogTag, &c, fenceB.group, fenceB.sequence, dependentMode);
            queue.WaitForGroup(fenceC.group, fenceC.sequence, false);
            ASSERT_EQ(log.tags.size(), 17u);
            // Only the blocks are compared: all 8 entries of A come before those of B, while the
            // order inside a group is left open. With C at the end that makes 17 entries.
            for (size_t i = 0; i < 8; ++i)
                EXPECT_EQ(log.tags[i] / 100, 1) << "workers " << workers << " mode " << dependentMode;
            for (size_t i = 8; i < 16; ++i)
                EXPECT_EQ(log.tags[i] / 100, 2) << "workers " << workers << " mode " << dependentMode;
            EXPECT_EQ(log.tags[16], 3);
            EXPECT_TRUE(JobQueue::IsGroupDone(fenceA.group, fenceA.sequence));
        }
    }
}

struct Gate
{
    std::atomic<int> started{0};
    std::atomic<bool> open{false};
};
// Reports its arrival before it blocks, so the test can tell how many threads are held here.
// Whoever uses it must open the gate before waiting for the group.
void WaitAtGate(void* data)
{
    auto* gate = static_cast<Gate*>(data);
    gate->started.fetch_add(1);
    while (!gate->open.load())
        SleepSeconds(0.0002);
}

TEST_F(JobQueueTest, SubmittingWakesAtMostOneWorkerPerJob)
{
    constexpr int32_t kWorkers = 4;
    JobQueue queue(kWorkers, JobQueue::kDefaultTempAllocatorSize, "test", "worker");
    // A sleeping worker counts as -1, so the four idle ones stand at -4. One job wakes one and
    // gives -3, two jobs give -2, and eight jobs can wake no more than the four there are and give
    // 0.
    const struct
    {
        uint32_t jobs;
        int32_t mode;
        int32_t countAfter;
    } cases[] = {{1, kJobModeQueued, -3}, {1, kJobModeImmediate, -3}, {2, kJobModeImmediate, -2},
                 {8, kJobModeQueued, 0}};
    for (const auto& c : cases)
    {
        // Each case starts from all workers asleep; one still on its way back to sleep from the
        // last case would shift the count.
        ASSERT_TRUE(WaitUntil([&] { return queue.GetWakeCounter().GetCount() == -kWorkers; }));
        Gate gate;
        JobGroupRecord* group = queue.MakeParallelGroup(
            [](void* data, uint32_t) { WaitAtGate(data); }, &gate, c.jobs, nullptr, nullptr, 0);
        JobGroup fence;
        queue.Submit(fence, group, c.mode);
        // The number of threads that can reach the gate: the jobs, limited by the workers, so 8
        // jobs still give 4.
        int32_t busy = int32_t(c.jobs < uint32_t(kWorkers) ? c.jobs : kWorkers);
        ASSERT_TRUE(WaitUntil([&] { return gate.started.load() == busy; }));
        // Workers held at the gate cannot go back to sleep: the count shows exactly who was woken.
        EXPECT_EQ(queue.GetWakeCounter().GetCount(), c.countAfter) << c.jobs << " jobs";
        gate.open = true;
        queue.WaitForGroup(fence.group, fence.sequence, false);
    }
}

TEST_F(JobQueueTest, WakeCounterNeverPassesItsMaximum)
{
    // The maximum is 3: releasing 10 stops at 3, two waits leave 1, and two single releases bring
    // it back to 3 exactly.
    JobWakeCounter counter(3);
    counter.Release(10);
    EXPECT_EQ(counter.GetCount(), 3);
    counter.Wait();
    counter.Wait();
    EXPECT_EQ(counter.GetCount(), 1);
    counter.Release(1);
    counter.Release(1);
    EXPECT_EQ(counter.GetCount(), 3);
}

// The main thread finds nothing to run and sleeps; the worker's completion wakes it.
struct SleepProbe
{
    JobGroupRecord* group = nullptr;
    std::atomic<bool> started{false};
    std::atomic<bool> sawWaiter{false};
};
void FinishOnceWaiterSleeps(void* data)
{
    auto* probe = static_cast<SleepProbe*>(data);
    probe->started = true;
    // A parked wake-up record is the only thing in a running group's list here.
    while (!probe->group->state.GetPointer())
        SpinPause();
    probe->sawWaiter = true;
}

TEST_F(JobQueueTest, MainThreadSleepsAndIsWokenByTheCompletion)
{
    JobQueue queue(1, JobQueue::kDefaultTempAllocatorSize, "test", "worker");
    for (int round = 0; round < 100; ++round)
    {
        SleepProbe probe;
        // The group is filled in by hand because the job needs the pointer to its own group: it
        // has to be in the probe before Submit lets a worker start.
        JobGroupRecord* group = queue.AllocateGroup(1, nullptr, 0);
        // In a fresh group the state pointer leads to its job records; here there is one.
        auto* job = static_cast<JobRecord*>(group->state.GetPointer());
        job->function = reinterpret_cast<void*>(&FinishOnceWaiterSleeps);
        job->data = &probe;
        job->index = 0;
        probe.group = group;
        JobGroup fence;
        queue.Submit(fence, group, kJobModeImmediate);
        // Once the worker has started the job, the main thread cannot take it over while waiting.
        // It finds nothing else to run and has to sleep.
        ASSERT_TRUE(WaitUntil([&] { return probe.started.load(); }));
        queue.WaitForGroup(fence.group, fence.sequence, false);
        EXPECT_TRUE(probe.sawWaiter.load());
        EXPECT_TRUE(JobQueue::IsGroupDone(fence.group, fence.sequence));
    }
}

TEST_F(JobQueueTest, OneWorkerAndWaitingMainThreadCompleteEverything)
{
    JobQueue queue(1, JobQueue::kDefaultTempAllocatorSize, "test", "worker");
    std::atomic<int> runs{0};
    std::vector<JobGroup> fences(60);
    for (size_t i = 0; i < fences.size(); ++i)
    {
        // Each group depends on the one three places before it, which makes three interleaved
        // chains of 20 groups. The first three have no dependency.
        JobGroupRecord* dependency = i >= 3 ? fences[i - 3].group : nullptr;
        uint32_t sequence = i >= 3 ? fences[i - 3].sequence : 0;
        queue.ScheduleForEach(fences[i], [](void* data, uint32_t) { Increment(data); }, &runs, 20, nullptr,
                              dependency, sequence, int32_t(i % 2));
    }
    // Waits from the last group back, so the first waits already meet long chains of unfinished
    // dependencies. Together the groups make 1200 runs.
    for (size_t i = fences.size(); i-- > 0;)
        queue.WaitForGroup(fences[i].group, fences[i].sequence, false);
    EXPECT_EQ(runs.load(), 60 * 20);
}

void RecordThread(void* data)
{
    *static_cast<uint32_t*>(data) = CurrentThreadId();
}

struct StopProbe
{
    JobQueue* queue;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
};
// Cannot finish before a stop is asked for, and then takes a little longer still. A Stop that did
// not wait for running jobs would return with finished still false.
void RunUntilStopIsAsked(void* data)
{
    auto* probe = static_cast<StopProbe*>(data);
    probe->started = true;
    while (probe->queue->GetQuitMode() == 0)
        SleepSeconds(0.0002);
    SleepSeconds(0.002);
    probe->finished = true;
}

TEST_F(JobQueueTest, StopWhenIdleRunsAllSubmittedWork)
{
    JobQueue queue(2, JobQueue::kDefaultTempAllocatorSize, "test", "worker");
    std::atomic<int> runs{0};
    JobGroup previous;
    for (int i = 0; i < 200; ++i)
    {
        JobGroup fence;
        // One chain of 200 groups of 5, which nobody waits for; the 1000 runs have to come from
        // the stop alone.
        queue.ScheduleForEach(fence, [](void* data, uint32_t) { Increment(data); }, &runs, 5, nullptr,
                              previous.group, previous.sequence, int32_t(i % 2));
        previous = fence;
    }
    uint32_t mainThreadJobRanOn = 0;
    JobGroup mainFence;
    // No hook or wait runs this job, so the thread that calls Stop has to do it.
    queue.ScheduleSingle(mainFence, RecordThread, &mainThreadJobRanOn, nullptr, 0, kJobModeMainThread);
    queue.Stop(JobQueue::kStopWhenIdle);
    EXPECT_EQ(runs.load(), 1000);
    EXPECT_EQ(mainThreadJobRanOn, CurrentThreadId());
}

TEST_F(JobQueueTest, StopNowWaitsForTheRunningJobAndRunsMainThreadGroups)
{
    JobQueue queue(2, JobQueue::kDefaultTempAllocatorSize, "test", "worker");
    StopProbe probe;
    probe.queue = &queue;
    JobGroup fence;
    queue.ScheduleSingle(fence, RunUntilStopIsAsked, &probe, nullptr, 0, kJobModeQueued);
    // The job must be running already: this test is about a job caught in the middle by the stop,
    // not one still in the queue.
    ASSERT_TRUE(WaitUntil([&] { return probe.started.load(); }));
    uint32_t mainThreadJobRanOn = 0;
    JobGroup mainFence;
    queue.ScheduleSingle(mainFence, RecordThread, &mainThreadJobRanOn, nullptr, 0, kJobModeMainThread);
    // The main-thread job is still run although the mode is to stop now. Both results are read
    // right after the call, so Stop has to finish with them before it returns.
    queue.Stop(JobQueue::kStopNow);
    EXPECT_TRUE(probe.finished.load());
    EXPECT_EQ(mainThreadJobRanOn, CurrentThreadId());
}

TEST_F(JobQueueTest, MainThreadGroupRunsOnlyFromTheFrameHookOrAWait)
{
    JobQueue* queue = StartBackgroundJobQueue("test", "worker", 2);
    ASSERT_NE(queue, nullptr);
    uint32_t ranOn = 0;
    JobGroup fence = ScheduleMainThreadJob(RecordThread, &ranOn, nullptr, 0);
    // Gives the two workers time to take the job wrongly; only then does an unchanged 0 mean
    // something.
    SleepSeconds(0.005);
    EXPECT_EQ(ranOn, 0u) << "no worker runs a main-thread group";
    EXPECT_FALSE(IsJobGroupDone(fence));
    // Connects the main-thread jobs to the frame hooks; the next run of the table picks the job
    // up.
    InstallCoreLoopHooks();
    RunFrameHooks();
    EXPECT_EQ(ranOn, CurrentThreadId());
    EXPECT_TRUE(IsJobGroupDone(fence));
    EXPECT_FALSE(RunMainThreadJob());

    ranOn = 0;
    fence = ScheduleMainThreadJob(RecordThread, &ranOn, nullptr, 0);
    WaitForJobGroup(fence);
    EXPECT_EQ(ranOn, CurrentThreadId());
    // The wait also clears the caller's fence, so the variable can be used again at once.
    EXPECT_TRUE(fence.IsEmpty());
    ShutdownDefaultJobQueue();
}

TEST_F(JobQueueTest, BackgroundWorkerCountIsClamped)
{
    // A request of -1 means one less than the processors: 8 give 7, a single one still gives 1,
    // and 200 are cut to 128. Other requests are only held between 1 and 128 and may exceed the
    // processors, as 3 on 1 does.
    const struct
    {
        int32_t requested;
        int32_t processors;
        int32_t workers;
    } cases[] = {{-1, 1, 1}, {-1, 8, 7}, {-1, 200, 128}, {500, 4, 128}, {0, 4, 1}, {-5, 4, 1}, {3, 1, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(ComputeBackgroundWorkerCount(c.requested, c.processors), c.workers)
            << c.requested << " on " << c.processors;
}

TEST_F(JobQueueTest, GlobalQueueLifetime)
{
    // Without a queue the global functions answer false instead of needing one to exist.
    EXPECT_FALSE(IsJobQueueRunning());
    EXPECT_FALSE(RunOnePendingJob());
    JobQueue* queue = StartBackgroundJobQueue("test", "worker", 3);
    ASSERT_EQ(GetJobQueue(), queue);
    EXPECT_EQ(GetWorkerThreadCount(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(queue->GetWorker(i)->GetTempAllocatorSize(), 0x40000u);
    ShutdownDefaultJobQueue();
    EXPECT_EQ(GetJobQueue(), nullptr);
    EXPECT_EQ(GetWorkerThreadCount(), 0);
    EXPECT_EQ(JobQueue::CountFreeGroups(), 0u) << "the last queue gave every record back";
    EXPECT_EQ(JobQueue::CountFreeJobs(), 0u);
}

struct SlowJob
{
    std::atomic<bool> done{false};
};
void FinishSlowly(void* data)
{
    SleepSeconds(0.01);
    static_cast<SlowJob*>(data)->done = true;
}

TEST_F(JobQueueTest, SchedulingIntoAHeldFenceWaitsForItsGroup)
{
    StartBackgroundJobQueue("test", "worker", 1);
    SlowJob slow;
    std::atomic<int> runs{0};
    JobGroup fence;
    ScheduleJob(fence, FinishSlowly, &slow, kJobModeImmediate);
    // The fence still holds the slow job's group, so this call first waits for it. That is why
    // done is already true on the next line, with no explicit wait.
    ScheduleJob(fence, Increment, &runs, kJobModeQueued);
    EXPECT_TRUE(slow.done.load());
    WaitForJobGroup(fence);
    EXPECT_EQ(runs.load(), 1);
    ShutdownDefaultJobQueue();
}

struct HeldJob
{
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
};

// Holds its worker until the test lets go. Started is raised first, so the test can be sure the
// job has left the queue.
void RunUntilReleased(void* data)
{
    auto* held = static_cast<HeldJob*>(data);
    held->started = true;
    while (!held->release.load())
        std::this_thread::yield();
}

TEST_F(JobQueueTest, StoppingGivesBackTheRecordsOfGroupsThatNeverRan)
{
    // Another queue keeps the shared free lists alive, so what the stopped queue gives back can be counted.
    auto* keeper = new JobQueue(1, JobQueue::kDefaultTempAllocatorSize, "keeper", "keeper");
    {
        JobQueue queue(1, JobQueue::kDefaultTempAllocatorSize, "short", "short");
        HeldJob held;
        std::atomic<int> runs{0};
        JobGroup first, second;
        queue.ScheduleSingle(first, RunUntilReleased, &held, nullptr, 0, kJobModeImmediate);
        while (!held.started.load())
            std::this_thread::yield();
        // The only worker is busy: this group waits in the queue until the queue stops.
        queue.ScheduleSingle(second, Increment, &runs, nullptr, 0, kJobModeQueued);
        // Counted while both groups and both jobs are in use; the stop then has to add exactly
        // those and the root group.
        const uint32_t groupsBefore = JobQueue::CountFreeGroups();
        const uint32_t jobsBefore = JobQueue::CountFreeJobs();
        // Stop blocks until the running job ends, so another thread has to release it. It does so
        // only once the quit mode is set; released earlier, the worker could still take the second
        // job.
        std::thread releaser([&] {
            while (queue.GetQuitMode() != JobQueue::kStopNow)
                std::this_thread::yield();
            held.release = true;
        });
        queue.Stop(JobQueue::kStopNow);
        releaser.join();
        EXPECT_EQ(runs.load(), 0) << "a queue stopped now runs nothing more";
        // The root group, the finished group and the one that never ran; both jobs.
        EXPECT_EQ(JobQueue::CountFreeGroups(), groupsBefore + 3);
        EXPECT_EQ(JobQueue::CountFreeJobs(), jobsBefore + 2);
    }
    delete keeper;
    // The last queue to go empties the shared lists themselves.
    EXPECT_EQ(JobQueue::CountFreeGroups(), 0u);
    EXPECT_EQ(JobQueue::CountFreeJobs(), 0u);
}

TEST_F(JobQueueTest, SharedRecordsOutliveAQueueWhileAnotherRuns)
{
    auto* keeper = new JobQueue(1, JobQueue::kDefaultTempAllocatorSize, "keeper", "keeper");
    {
        JobQueue shortLived(1, JobQueue::kDefaultTempAllocatorSize, "short", "short");
        std::atomic<int> runs{0};
        JobGroup fence;
        shortLived.ScheduleSingle(fence, Increment, &runs, nullptr, 0, kJobModeImmediate);
        shortLived.WaitForGroup(fence.group, fence.sequence, false);
    }
    EXPECT_GT(JobQueue::CountFreeGroups(), 0u) << "records stay while a queue still runs";
    // New work on the surviving queue shows that it still runs after the other queue has given its
    // records back.
    std::atomic<int> runs{0};
    JobGroup fence;
    keeper->ScheduleForEach(fence, [](void* data, uint32_t) { Increment(data); }, &runs, 50, nullptr, nullptr, 0,
                            kJobModeQueued);
    keeper->WaitForGroup(fence.group, fence.sequence, false);
    EXPECT_EQ(runs.load(), 50);
    delete keeper;
    EXPECT_EQ(JobQueue::CountFreeGroups(), 0u);
}

TEST_F(JobQueueTest, ArrayOfJobsIsOneGroup)
{
    StartBackgroundJobQueue("test", "worker", 2);
    std::atomic<int> a{0}, b{0};
    // The same counter appears twice, so a must reach 2 and b 1. The entries may run in any order
    // or at the same time.
    JobDescription jobs[] = {{Increment, &a}, {Increment, &b}, {Increment, &a}};
    JobGroup fence;
    ScheduleJobArray(fence, jobs, 0, 0);
    EXPECT_TRUE(fence.IsEmpty()) << "no jobs, no group";
    ScheduleJobArray(fence, jobs, 3, kJobModeImmediate);
    WaitForJobGroup(fence);
    EXPECT_EQ(a.load(), 2);
    EXPECT_EQ(b.load(), 1);
    ShutdownDefaultJobQueue();
}

TEST_F(JobQueueTest, SingleJobsRunWhetherTheirThreadWaitsOrNot)
{
    for (int32_t mode : {kJobModeQueued, kJobModeImmediate})
    {
        JobQueue queue(2, JobQueue::kDefaultTempAllocatorSize, "test", "worker");
        // Nobody waits: a worker takes the job from its thread, also once that thread has ended.
        std::atomic<int> unwaited{0};
        // The fence dies with the thread unused. The job must not be lost just because its
        // scheduler can no longer run it.
        std::thread scheduler([&] {
            JobGroup fence;
            queue.ScheduleSingle(fence, Increment, &unwaited, nullptr, 0, mode);
        });
        scheduler.join();
        EXPECT_TRUE(WaitUntil([&] { return unwaited.load() == 1; })) << "mode " << mode;
        queue.ScheduleUnwaited(Increment, &unwaited);
        EXPECT_TRUE(WaitUntil([&] { return unwaited.load() == 2; }));

        // A thread that waits soon after scheduling mostly runs its job itself.
        constexpr int kRounds = 200;
        int ranHere = 0;
        for (int i = 0; i < kRounds; ++i)
        {
            // 0 stands for "has not run"; the assertion after the wait relies on a real thread id
            // not being 0.
            uint32_t ranOn = 0;
            JobGroup fence;
            queue.ScheduleSingle(fence, RecordThread, &ranOn, queue.GetRootGroup(), queue.GetRootSequence(), mode);
            queue.WaitForGroup(fence.group, fence.sequence, false);
            ASSERT_NE(ranOn, 0u) << "round " << i << " mode " << mode;
            // Adds 1 when the job ran on this thread. How often that happens depends on timing, so
            // only one time in 200 is demanded below.
            ranHere += ranOn == CurrentThreadId();
        }
        EXPECT_GT(ranHere, 0) << "the waiter never took its own job back, mode " << mode;

        // A job its thread does not wait for starts on a worker while the thread is busy.
        HeldJob held;
        JobGroup fence;
        queue.ScheduleSingle(fence, RunUntilReleased, &held, nullptr, 0, mode);
        // Polling is not waiting for the group: this thread never offers to run the job, so only a
        // worker can have started it.
        EXPECT_TRUE(WaitUntil([&] { return held.started.load(); })) << "mode " << mode;
        held.release = true;
        queue.WaitForGroup(fence.group, fence.sequence, false);
        EXPECT_EQ(queue.GetPendingJobs(), 0);
    }
}

TEST_F(JobQueueTest, OthersMayStartAStashedJobBeforeItsSlotIsEmptied)
{
    for (int32_t dependentMode : {kJobModeQueued, kJobModeImmediate})
    {
        // One worker held at a gate: the stashed job stays in its slot while others reach it.
        JobQueue queue(1, JobQueue::kDefaultTempAllocatorSize, "test", "worker");
        Gate gate;
        JobGroup held;
        queue.ScheduleSingle(held, WaitAtGate, &gate, nullptr, 0, kJobModeImmediate);
        ASSERT_TRUE(WaitUntil([&] { return gate.started.load() == 1; }));

        OrderLog log;
        TaggedJob a{&log, 1}, b{&log, 2};
        JobGroup fenceA, fenceB;
        queue.ScheduleSingle(fenceA, LogTag, &a, nullptr, 0, kJobModeQueued);
        // Depends on the stashed job, so whoever runs this group has to get at a job that still
        // lies in the slot of the scheduling thread.
        queue.ScheduleForEach(fenceB, LogIteration, &b, 2, nullptr, fenceA.group, fenceA.sequence, dependentMode);
        // Another thread's wait starts the dependent group, which runs the stashed job first.
        std::thread waiter([&] { queue.WaitForGroup(fenceB.group, fenceB.sequence, false); });
        waiter.join();
        // One entry from the stashed job and two from the dependent group; the first has to be the
        // stashed one.
        ASSERT_EQ(log.tags.size(), 3u) << "mode " << dependentMode;
        EXPECT_EQ(log.tags[0], 1);
        EXPECT_TRUE(JobQueue::IsGroupDone(fenceA.group, fenceA.sequence));
        // The slot still refers to the record: the owner's wait returns at once, and
        // the record only comes back to the free list once the worker empties the slot.
        queue.WaitForGroup(fenceA.group, fenceA.sequence, false);
        gate.open = true;
        queue.WaitForGroup(held.group, held.sequence, false);
        std::atomic<int> runs{0};
        // Puts records through the free list again and again after the slot was emptied. A record
        // given back twice, or too early, would show as a wrong number of runs or as extra entries
        // in the log.
        for (int i = 0; i < 50; ++i)
        {
            JobGroup fence;
            queue.ScheduleSingle(fence, Increment, &runs, nullptr, 0, kJobModeQueued);
            queue.WaitForGroup(fence.group, fence.sequence, false);
        }
        EXPECT_EQ(runs.load(), 50);
        EXPECT_EQ(log.tags.size(), 3u) << "nothing ran twice";
    }
}

// A storm: the main thread and three other threads each submit groups of 1 to
// 16 jobs, queued or immediate, some with a combine step, each depending on one
// of the submitter's recent groups, while eight workers run them. Every job
// checks that its dependency had completed (combine included) before it ran.
struct StormGroup
{
    // A default fence stands for "no dependency" and reads as done. The two counters are shared by
    // all submitters.
    JobGroup dependency;
    std::atomic<int>* runs;
    std::atomic<int>* early;
};
void StormIteration(void* data, uint32_t)
{
    auto* group = static_cast<StormGroup*>(data);
    // Counted instead of asserted, since this runs on worker threads; the test expects the total
    // to be 0.
    if (!JobQueue::IsGroupDone(group->dependency.group, group->dependency.sequence))
        group->early->fetch_add(1);
    group->runs->fetch_add(1);
}
// Checks the dependency again at the combine step and counts as one more run, which is why a group
// with a combine step adds n + 1 to the expected total.
void StormCombine(void* data)
{
    StormIteration(data, 0);
}

TEST_F(JobQueueTest, StormOfGroupsWithDependenciesFromSeveralSubmitters)
{
    constexpr int kSubmitters = 4;
    constexpr int kGroups = 300;
    JobQueue queue(8, JobQueue::kDefaultTempAllocatorSize, "test", "worker");
    std::atomic<int> runs{0};
    std::atomic<int> early{0};
    std::atomic<int> expected{0};
    auto submit = [&](uint32_t seed) {
        // The jobs point into this vector, so it is given its full size before the first one is
        // scheduled and must live until the waits below are over.
        std::vector<StormGroup> groups(kGroups);
        std::vector<JobGroup> fences(kGroups);
        uint32_t random = seed;
        // A small generator with its own state per submitter, so the threads share nothing and a
        // seed always gives the same sequence. The low 8 bits are dropped because they repeat
        // after short periods in a generator of this kind.
        auto next = [&random] { return random = random * 1664525u + 1013904223u, random >> 8; };
        for (int i = 0; i < kGroups; ++i)
        {
            StormGroup& group = groups[size_t(i)];
            group.runs = &runs;
            group.early = &early;
            // About three groups in four get a dependency, picked from the last three: group 5 may
            // name 4, 3 or 2, while group 1 can name only 0.
            if (i > 0 && next() % 4 != 0)
                group.dependency = fences[size_t(i - 1 - int(next() % uint32_t(std::min(i, 3))))];
            const uint32_t n = 1 + next() % 16;
            const bool combine = next() % 3 == 0;
            expected.fetch_add(int(n) + (combine ? 1 : 0));
            queue.ScheduleForEach(fences[size_t(i)], StormIteration, &group, n, combine ? StormCombine : nullptr,
                                  group.dependency.group, group.dependency.sequence,
                                  next() % 2 ? kJobModeImmediate : kJobModeQueued);
        }
        // Every fence is waited for before the function returns, as its groups are destroyed with
        // it.
        for (int i = kGroups; i-- > 0;)
            queue.WaitForGroup(fences[size_t(i)].group, fences[size_t(i)].sequence, false);
    };
    std::vector<std::thread> submitters;
    // The seed variable is captured by value; by reference, a thread could read it after the loop
    // had moved on.
    for (int t = 1; t < kSubmitters; ++t)
        submitters.emplace_back([&, t] { submit(uint32_t(t)); });
    submit(0);
    for (std::thread& submitter : submitters)
        submitter.join();
    // Compared after all submitters have joined, so both totals are final.
    EXPECT_EQ(runs.load(), expected.load());
    EXPECT_EQ(early.load(), 0);
    EXPECT_EQ(queue.GetPendingJobs(), 0);
}

} // namespace
