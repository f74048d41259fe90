/*
 * Tests a batch that gathers references and adds them to their atomic counters on Flush or in its
 * destructor, while TakeBack cancels a gathered reference that has not been applied yet.
 */
#include "core/containers/ReferenceBatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace
{

TEST(ReferenceBatchTest, GatheredReferencesCountOnlyWhenFlushedAndOncePerCounter)
{
    std::atomic<int32_t> a{1}, b{1};
    {
        ReferenceBatch batch;
        for (int i = 0; i < 5; ++i)
            batch.Add(a);
        batch.Add(b);
        EXPECT_EQ(a.load(), 1);
        batch.Flush();
        EXPECT_EQ(a.load(), 6);
        EXPECT_EQ(b.load(), 2);
        batch.Add(a);
    }
    // The destructor flushes what is left, and nothing twice.
    EXPECT_EQ(a.load(), 7);
    EXPECT_EQ(b.load(), 2);
}

TEST(ReferenceBatchTest, TakingBackWorksOnlyOnReferencesNotYetApplied)
{
    std::atomic<int32_t> a{1};
    ReferenceBatch batch;
    batch.Add(a);
    batch.Add(a);
    // Two were gathered and one is taken back, so the flush adds 1 to the initial 1.
    EXPECT_TRUE(batch.TakeBack(a));
    batch.Flush();
    EXPECT_EQ(a.load(), 2);
    // Flushed: the caller has to release for real.
    EXPECT_FALSE(batch.TakeBack(a));
    std::atomic<int32_t> never{1};
    EXPECT_FALSE(batch.TakeBack(never));
    EXPECT_EQ(never.load(), 1);
}

TEST(ReferenceBatchTest, MoreCountersThanEntriesFlushTheEarlierOnes)
{
    // Twenty different counters in three rounds are more than the batch has entries for; whenever
    // it flushes in between, each counter must end at exactly 3.
    std::vector<std::atomic<int32_t>> counters(20);
    {
        ReferenceBatch batch;
        for (int round = 0; round < 3; ++round)
            for (auto& counter : counters)
                batch.Add(counter);
    }
    for (size_t i = 0; i < counters.size(); ++i)
        EXPECT_EQ(counters[i].load(), 3) << "counter " << i;
}

} // namespace
