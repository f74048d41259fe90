/*
 * Checks how timing samples are gathered into last, maximum, minimum, sum and count, both in
 * sixteen global statistics and in three tables keyed by object id. A keyed sample first finds or
 * creates the record for its id and then updates one slot of it, so the tests look at record
 * order, untouched slots and a failed allocation in between. The remaining tests cover tick
 * conversion and a worker that records while another thread reads.
 */
#include "RecordingAllocator.h"

#include "lighting/runtime/base/LightingThread.h"
#include "lighting/runtime/base/LightingTimingStats.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

class LightingTimingStatsTest : public LightingRuntimeTest
{
};

// Compares doubles exactly, which works because the samples and sums passed in are small halves
// and whole numbers that binary floating point holds without rounding.
void ExpectStatistic(const LightingStatistic& s, double last, double maximum, double minimum, double sum,
                     uint64_t count)
{
    EXPECT_EQ(s.last, last);
    EXPECT_EQ(s.maximum, maximum);
    EXPECT_EQ(s.minimum, minimum);
    EXPECT_EQ(s.sum, sum);
    EXPECT_EQ(s.count, count);
}

TEST_F(LightingTimingStatsTest, GlobalStatisticsKeepLastExtremesSumAndCount)
{
    LightingTimingStats stats;
    const LightingStatistic fresh = stats.Global(4);
    ExpectStatistic(fresh, 0.0, 0.0, kLightingStatisticStartMinimum, 0.0, 0);
    // The minimum starts huge so that the first ordinary sample replaces it.
    EXPECT_GT(fresh.minimum, 1.0e20);

    stats.Record(14, 2.5);
    ExpectStatistic(stats.Global(14), 2.5, 2.5, 2.5, 2.5, 1);

    // Feeds the statistic at index 3. The samples 3, 1, 2 leave last 2, maximum 3, minimum 1 and
    // sum 6, so last and the extremes all differ.
    stats.Record3(3.0);
    stats.Record3(1.0);
    stats.Record3(2.0);
    ExpectStatistic(stats.Global(3), 2.0, 3.0, 1.0, 6.0, 3);
    // The other statistics are untouched; an index out of range records nothing.
    stats.Record(16, 9.0);
    // The indices run from 0 to 15, so 16 and -1 lie just outside at either end.
    stats.Record(-1, 9.0);
    ExpectStatistic(stats.Global(2), 0.0, 0.0, kLightingStatisticStartMinimum, 0.0, 0);
}

TEST_F(LightingTimingStatsTest, KeyedTablesCreateRecordsInOrderAndUpdateOneSlot)
{
    LightingTimingStats stats;
    const LightingObjectId a = LightingObjectId::FromWords(1, 2, 3, 4);
    const LightingObjectId b = LightingObjectId::FromWords(9, 0, 0, 0);
    // A sample names the id by pointer, then the slot, then the value.
    stats.RecordKeyed(2, {&a, 1, 4.0});
    ASSERT_EQ(stats.Table2().Count(), 1);
    EXPECT_EQ(stats.Table2()[0].id, a);
    stats.RecordKeyed(2, {&b, 0, 1.0});
    stats.RecordKeyed(2, {&a, 1, 6.0});
    ASSERT_EQ(stats.Table2().Count(), 2);
    EXPECT_EQ(stats.KeyedIndex(2, a), 0);
    EXPECT_EQ(stats.KeyedIndex(2, b), 1);
    // Each table has its own index, so an id known to table 2 is still unknown to table 1.
    EXPECT_EQ(stats.KeyedIndex(1, a), -1);
    // Samples 4 and 6 went into the first record, with the one for b in between: sum 10, count 2.
    ExpectStatistic(stats.Table2()[0].Slot(1), 6.0, 6.0, 4.0, 10.0, 2);
    ExpectStatistic(stats.Table2()[1].Slot(0), 1.0, 1.0, 1.0, 1.0, 1);

    // Slot 5 of table 1 leaves the other seven fresh.
    stats.RecordKeyed(1, {&b, 5, 3.5});
    for (int slot = 0; slot < 8; ++slot)
    {
        LightingStatistic s;
        ASSERT_TRUE(stats.Keyed(1, b, slot, s));
        if (slot == 5)
            ExpectStatistic(s, 3.5, 3.5, 3.5, 3.5, 1);
        else
            ExpectStatistic(s, 0.0, 0.0, kLightingStatisticStartMinimum, 0.0, 0);
    }
    stats.RecordKeyed(3, {&a, 3, 1.0});
    EXPECT_EQ(stats.Table3().Count(), 1);
    EXPECT_EQ(stats.Table1().Count(), 1);
}

TEST_F(LightingTimingStatsTest, AFailedRecordAllocationSkipsTheSampleAndRetriesLater)
{
    LightingTimingStats stats;
    const LightingObjectId a = LightingObjectId::FromWords(5, 5, 5, 5);
    // Counted from the fixture's first allocation, so it relies on nothing being allocated before
    // RecordKeyed.
    allocator.failAt = 2; // the tree node succeeds, the table's block fails
    stats.RecordKeyed(1, {&a, 0, 1.0});
    EXPECT_EQ(stats.Table1().Count(), 0);
    LightingStatistic s;
    EXPECT_FALSE(stats.Keyed(1, a, 0, s));
    // failAt hits a single allocation, so this attempt succeeds. Count 1 and sum 2 show that the
    // skipped sample 1.0 was not kept for later.
    stats.RecordKeyed(1, {&a, 0, 2.0});
    ASSERT_TRUE(stats.Keyed(1, a, 0, s));
    ExpectStatistic(s, 2.0, 2.0, 2.0, 2.0, 1);
    // The failed attempt must not use up an index: the record made by the retry is still the
    // first.
    EXPECT_EQ(stats.KeyedIndex(1, a), 0);
}

TEST_F(LightingTimingStatsTest, NegativeThirtyTwoBitTickDifferencesAreWidenedWithoutSign)
{
    const double frequency = double(ReadPerformanceFrequency());
    EXPECT_DOUBLE_EQ(TicksToTime(uint64_t(frequency)), kLightingTicksToTimeScale);
    // Sign extension would turn -1 into 0xFFFFFFFFFFFFFFFF. The widened value has to be
    // 0xFFFFFFFF, the difference of a counter that passed 2^31 ticks.
    EXPECT_DOUBLE_EQ(TicksToTime32(-1), TicksToTime(0xFFFFFFFFull));
    EXPECT_DOUBLE_EQ(TicksToTime32(int32_t(0x80000000u)), TicksToTime(0x80000000ull));
    EXPECT_DOUBLE_EQ(TicksToTime32(100), TicksToTime(100));
}

TEST_F(LightingTimingStatsTest, RecordingOnAWorkerWhileTheHostReadsIsRaceFree)
{
    LightingTimingStats stats;
    // Nodes and records come from the allocator, which the test's recorder
    // does not guard: make the records before the threads start.
    const LightingObjectId ids[4] = {LightingObjectId::FromWords(1, 0, 0, 0), LightingObjectId::FromWords(2, 0, 0, 0),
                                     LightingObjectId::FromWords(3, 0, 0, 0), LightingObjectId::FromWords(4, 0, 0, 0)};
    for (const LightingObjectId& id : ids)
        stats.RecordKeyed(1, {&id, 0, 0.0});
    std::thread worker([&] {
        for (int i = 0; i < 20000; ++i)
        {
            // Covers each global index 20000 / 16 = 1250 times.
            stats.Record(i % 16, double(i));
            stats.RecordKeyed(1, {&ids[i % 4], i % 8, 1.0});
        }
    });
    double seen = 0.0;
    for (int i = 0; i < 20000; ++i)
    {
        seen += stats.Global(i % 16).sum;
        LightingStatistic s;
        // The result is ignored: the call is there to read records while the worker updates them.
        stats.Keyed(1, ids[i % 4], 1, s);
    }
    worker.join();
    EXPECT_GE(seen, 0.0);
    // Summed after the join. The records made beforehand went to table 1, so the global counts
    // hold the worker's 20000 samples alone.
    uint64_t total = 0;
    for (int i = 0; i < 16; ++i)
        total += stats.Global(i).count;
    EXPECT_EQ(total, 20000u);
}

} // namespace
