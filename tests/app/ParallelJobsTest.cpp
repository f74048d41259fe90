#include "app/ParallelJobs.h"

#include "core/sync/ThreadIdentity.h"
#include "core/threads/Thread.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

class ParallelJobsTest : public ::testing::Test
{
protected:
    void SetUp() override { SetMainThreadId(CurrentThreadId()); }
    void TearDown() override { ShutdownDefaultJobQueue(); }
};

TEST_F(ParallelJobsTest, JobCountFollowsWorkersElementsAndTheCap)
{
    const struct
    {
        int32_t n, minimum, workers, jobs;
    } cases[] = {{1000, 256, 3, 4}, {1000, 256, 8, 4}, {100000, 256, 8, 16}, {100000, 256, 2, 6},
                 {100000, 256, 0, 1}, {1, 256, 4, 1},   {256, 256, 4, 1},     {257, 256, 4, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(ComputeJobCountForWorkers(c.n, c.minimum, c.workers), c.jobs)
            << c.n << "/" << c.minimum << " over " << c.workers;
    EXPECT_EQ(ComputeJobCount(100000, 256), 1) << "no global queue, no workers";
    StartBackgroundJobQueue("test", "worker", 3);
    EXPECT_EQ(ComputeJobCount(1000, 256), 4);
    JobRange ranges[kMaximumJobRanges];
    EXPECT_EQ(ComputeJobRanges(ranges, 1000, 256), 4);
    EXPECT_EQ(ranges[3].start + ranges[3].count, 1000);
}

TEST_F(ParallelJobsTest, SplitGivesEqualSharesRoundedUp)
{
    JobRange ranges[kMaximumJobRanges];
    ASSERT_EQ(SplitJobRanges(ranges, 10, 3), 3);
    const JobRange expected[] = {{0, 4, 3}, {4, 4, 3}, {8, 2, 3}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(ranges[i].start, expected[i].start);
        EXPECT_EQ(ranges[i].count, expected[i].count);
        EXPECT_EQ(ranges[i].rangeCount, expected[i].rangeCount);
    }
    EXPECT_EQ(SplitJobRanges(ranges, 10, 4), 4);
    EXPECT_EQ(ranges[3].start, 9);
    EXPECT_EQ(ranges[3].count, 1);
    EXPECT_EQ(SplitJobRanges(ranges, 10, 6), 5) << "fewer ranges than jobs";
    EXPECT_EQ(ranges[4].count, 2);
    EXPECT_EQ(SplitJobRanges(ranges, 0, 3), 0) << "nothing to split";
    EXPECT_EQ(SplitJobRanges(ranges, 5, 0), 0);
}

TEST_F(ParallelJobsTest, CompactingPerJobResults)
{
    // Three jobs wrote 2, 0 and 3 results into ranges of four.
    JobRange ranges[] = {{0, 2, 3}, {4, 0, 3}, {8, 3, 3}};
    EXPECT_EQ(GetJobRangesEnd(ranges, 3), 11);
    EXPECT_EQ(GetJobRangesEnd(ranges, 2), 2) << "an empty range is skipped";
    EXPECT_EQ(TakeFromLaterJobRange(ranges, 3, 0), 10);
    EXPECT_EQ(ranges[2].count, 2);
    EXPECT_EQ(TakeFromLaterJobRange(ranges, 2, 0), -1) << "range 1 is empty and range 0 is the bound";
    JobRange empty[] = {{0, 0, 2}, {4, 0, 2}};
    EXPECT_EQ(GetJobRangesEnd(empty, 2), 0);
}

TEST_F(ParallelJobsTest, ListsArePackedIntoBatchesOfTheCapacity)
{
    DynamicArray<JobRange> ranges(MemoryCategory::Default);
    DynamicArray<int32_t> owners(MemoryCategory::Default);
    JobBatch batches[3] = {};
    JobBatchPacker packer;
    packer.batches = batches;
    packer.capacity = 4;
    JobBatch results[4];
    AppendToJobBatches(results[0], packer, 3, ranges, owners);
    AppendToJobBatches(results[1], packer, 6, ranges, owners);
    AppendToJobBatches(results[2], packer, 1, ranges, owners);
    AppendToJobBatches(results[3], packer, 0, ranges, owners);

    const JobBatch expectedResults[] = {{0, 1}, {1, 3}, {4, 1}, {5, 0}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(results[i].firstRange, expectedResults[i].firstRange) << "list " << i;
        EXPECT_EQ(results[i].rangeCount, expectedResults[i].rangeCount) << "list " << i;
    }
    const JobBatch expectedBatches[] = {{0, 2}, {2, 1}, {3, 2}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(batches[i].firstRange, expectedBatches[i].firstRange) << "batch " << i;
        EXPECT_EQ(batches[i].rangeCount, expectedBatches[i].rangeCount) << "batch " << i;
    }
    const struct
    {
        int32_t start, count, owner;
    } expectedRanges[] = {{0, 3, 0}, {0, 1, 1}, {1, 4, 1}, {5, 1, 1}, {0, 1, 2}};
    ASSERT_EQ(ranges.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(ranges[i].start, expectedRanges[i].start) << "range " << i;
        EXPECT_EQ(ranges[i].count, expectedRanges[i].count) << "range " << i;
        EXPECT_EQ(owners[i], expectedRanges[i].owner) << "range " << i;
    }
    EXPECT_EQ(packer.ownerIndex, 4) << "an empty list still takes an owner index";
    EXPECT_EQ(packer.batchIndex, 2);
}

struct RunCounter
{
    std::atomic<int> runs{0};
    uint32_t thread = 0;
};
void CountRun(void* data)
{
    auto* counter = static_cast<RunCounter*>(data);
    counter->thread = CurrentThreadId();
    counter->runs.fetch_add(1);
}

TEST_F(ParallelJobsTest, BatcherSubmitsEveryMaximumAdds)
{
    StartBackgroundJobQueue("test", "worker", 2);
    std::vector<RunCounter> counters(130);
    std::vector<JobGroup> fences(130);
    JobBatcher batcher(0, 64);
    for (int i = 0; i < 130; ++i)
    {
        batcher.Add(fences[i], CountRun, &counters[i]);
        EXPECT_EQ(batcher.GetGathered(), (i + 1) % 64) << "after add " << i;
    }
    // The first 128 were submitted without a kick.
    for (int i = 0; i < 128; ++i)
        while (!IsJobGroupDone(fences[i]))
            SleepSeconds(0.0002);
    batcher.Kick();
    EXPECT_EQ(batcher.GetGathered(), 0);
    for (auto& fence : fences)
        WaitForJobGroup(fence);
    for (auto& counter : counters)
        EXPECT_EQ(counter.runs.load(), 1);

    JobBatcher never(0, JobBatcher::kNeverSubmit);
    JobGroup fence;
    RunCounter counter;
    for (int i = 0; i < 100; ++i)
        never.Add(fence, CountRun, &counter);
    EXPECT_EQ(never.GetGathered(), 100);
    EXPECT_EQ(counter.runs.load(), 99) << "each add waited for the previous job of its fence";
    never.Kick();
    WaitForJobGroup(fence);
    EXPECT_EQ(counter.runs.load(), 100);
    EXPECT_EQ(JobBatcher(0, JobBatcher::kWorkerCount).GetMaximum(), 2);
}

TEST_F(ParallelJobsTest, WaitingForABatchedFenceBeforeTheKickRunsItHereOnce)
{
    StartBackgroundJobQueue("test", "worker", 2);
    RunCounter counters[3];
    JobGroup fences[3];
    JobBatcher batcher(0, JobBatcher::kNeverSubmit);
    for (int i = 0; i < 3; ++i)
        batcher.Add(fences[i], CountRun, &counters[i]);
    SleepSeconds(0.002);
    EXPECT_EQ(counters[0].runs.load() + counters[2].runs.load(), 0) << "nothing runs before the kick";
    WaitForJobGroupKeep(fences[1]);
    EXPECT_EQ(counters[1].runs.load(), 1);
    EXPECT_EQ(counters[1].thread, CurrentThreadId());
    batcher.Kick();
    for (auto& fence : fences)
        WaitForJobGroup(fence);
    for (auto& counter : counters)
        EXPECT_EQ(counter.runs.load(), 1);
}

struct Staggered
{
    std::atomic<int> finished{0};
    int delayMicroseconds[3];
    std::atomic<int> done[3];
};
struct StaggeredPart
{
    Staggered* all;
    int index;
};
void FinishAfterDelay(void* data, uint32_t)
{
    auto* part = static_cast<StaggeredPart*>(data);
    SleepSeconds(part->all->delayMicroseconds[part->index] * 1e-6);
    part->all->done[part->index].fetch_add(1);
}

TEST_F(ParallelJobsTest, FenceListIsDoneWhenEveryListedGroupIs)
{
    StartBackgroundJobQueue("test", "worker", 3);
    const int orders[][3] = {{1000, 3000, 5000}, {5000, 3000, 1000}, {3000, 0, 5000}};
    for (const auto& order : orders)
    {
        Staggered all;
        StaggeredPart parts[3];
        for (int i = 0; i < 3; ++i)
        {
            all.delayMicroseconds[i] = order[i];
            all.done[i] = 0;
            parts[i] = {&all, i};
        }
        JobGroup holder;
        JobFenceList::Begin(holder, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(JobFenceList::ScheduleParallelJob(holder, FinishAfterDelay, &parts[i], 2, JobGroup{},
                                                          nullptr, kJobModeImmediate));
        JobFenceList::End(holder, 0);
        ASSERT_FALSE(holder.IsEmpty());
        WaitForJobGroup(holder);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(all.done[i].load(), 2);
    }
}

TEST_F(ParallelJobsTest, FenceListRefusesMoreThanItsCapacityAndEmptyListsStayEmpty)
{
    StartBackgroundJobQueue("test", "worker", 1);
    Staggered all{};
    StaggeredPart part{&all, 0};
    JobGroup holder;
    JobFenceList::Begin(holder, 1);
    EXPECT_TRUE(JobFenceList::ScheduleParallelJob(holder, FinishAfterDelay, &part, 1, JobGroup{}, nullptr, 0));
    {
        LogCapture log;
        EXPECT_FALSE(JobFenceList::ScheduleParallelJob(holder, FinishAfterDelay, &part, 1, JobGroup{}, nullptr, 0));
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    }
    JobFenceList::End(holder, 0);
    WaitForJobGroup(holder);
    EXPECT_EQ(all.done[0].load(), 1) << "the refused job never ran";

    JobFenceList::Begin(holder, 4);
    JobFenceList::End(holder, 0);
    EXPECT_TRUE(holder.IsEmpty());
    JobFenceList::Begin(holder, 0);
    EXPECT_TRUE(holder.IsEmpty());
}

} // namespace
