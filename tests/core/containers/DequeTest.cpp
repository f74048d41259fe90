/*
 * Checks the bucket-count formula of the hash table and a ring-buffer deque, which is run in step
 * with std::deque and compared by index and at both ends. The deque is then destroyed and used
 * again, so an emptied one must still accept pops and pushes.
 */
#include "core/containers/Deque.h"
#include "core/containers/HashMap.h"

#include <gtest/gtest.h>

#include <deque>

namespace
{

TEST(HashTableBucketCountTest, PowersOfTwoFromThirtyTwoKeepTheEntriesBelowHalf)
{
    // The result is the smallest power of two, at least 32, above twice the wanted count: 15 gives
    // 32, but 16 needs 64.
    const struct
    {
        size_t wanted;
        size_t buckets;
    } cases[] = {{0, 32}, {15, 32}, {16, 64}, {31, 64}, {32, 128}, {1000, 2048}, {1024, 4096}};
    for (const auto& c : cases)
        EXPECT_EQ(HashTableBucketCount(c.wanted), c.buckets) << c.wanted;
}

TEST(DequeTest, BothEndsAcrossGrowthMatchTheStandardDeque)
{
    Deque<int32_t, MemoryCategory::Default> deque;
    std::deque<int32_t> peer;
    for (int32_t i = 0; i < 100; ++i)
    {
        // Wrap around the ring before it grows.
        if (i % 3 == 0)
        {
            ASSERT_TRUE(deque.PushFront(i));
            peer.push_front(i);
        }
        else
        {
            ASSERT_TRUE(deque.PushBack(i));
            peer.push_back(i);
        }
        if (i % 7 == 0)
        {
            deque.PopFront();
            peer.pop_front();
        }
    }
    ASSERT_EQ(deque.size(), peer.size());
    for (uint32_t i = 0; i < deque.size(); ++i)
        EXPECT_EQ(deque[i], peer[i]) << i;
    EXPECT_EQ(deque.Front(), peer.front());
    EXPECT_EQ(deque.Back(), peer.back());

    deque.Destroy();
    EXPECT_TRUE(deque.empty());
    // Popping an empty deque must change nothing.
    deque.PopFront();
    deque.PopBack();
    EXPECT_TRUE(deque.empty());
    ASSERT_TRUE(deque.PushBack(5));
    EXPECT_EQ(deque.Front(), 5);
}

} // namespace
