/*
 * Checks that the byte queue returns items in order while it grows by chunks, skips ring tails,
 * respects a size limit and runs between two threads. Reading takes two steps: a peek or pop gives
 * a pointer into the queue, and a consume call then removes the item.
 */
#include "resources/ByteQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace
{

TEST(ByteQueueTest, FullRingsGrowTheQueueByDoubling)
{
    ByteQueue queue(4096, kHandOverCategory);
    // A 4096-byte ring has room for 1024 ids of 4 bytes, but only 1023 go in before a second chunk
    // is needed.
    for (int32_t id = 1; id <= 1023; ++id)
        ASSERT_TRUE(queue.PushId(id));
    EXPECT_EQ(queue.GetChunkCount(), 1u);
    ASSERT_TRUE(queue.PushId(1024));
    EXPECT_EQ(queue.GetChunkCount(), 2u);
    EXPECT_EQ(queue.GetCapacity(), 8192u);
    for (int32_t id = 1025; id <= 2048; ++id)
        ASSERT_TRUE(queue.PushId(id));
    EXPECT_EQ(queue.GetChunkCount(), 3u);
    EXPECT_EQ(queue.GetCapacity(), 16384u);
    for (int32_t id = 1; id <= 2048; ++id)
    {
        const int32_t* item = queue.PopId();
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(*item, id);
        queue.ConsumeId();
    }
    EXPECT_EQ(queue.PopId(), nullptr);
    EXPECT_EQ(queue.GetByteCount(), 0u);
    // Chunks that were emptied are given up, so the drained queue is back to one.
    EXPECT_EQ(queue.GetChunkCount(), 1u);
}

TEST(ByteQueueTest, ItemsThatWouldWrapSkipTheRingsTail)
{
    // 12-byte items in a 64-byte ring: 4 bytes skipped at the end of each pass.
    ByteQueue queue(64, kHandOverCategory);
    uint32_t next = 0;
    // Five items fill 60 of the 64 bytes, so 60 items over 20 rounds take the ring round about 12
    // times without growth.
    for (int round = 0; round < 20; ++round)
    {
        for (int i = 0; i < 3; ++i)
        {
            uint32_t item[3] = {next + uint32_t(i), 7, 9};
            ASSERT_TRUE(queue.Push(item, 12));
        }
        for (int i = 0; i < 3; ++i)
        {
            const uint32_t* item = static_cast<const uint32_t*>(queue.Peek(12));
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item[0], next++);
            EXPECT_EQ(item[2], 9u);
            queue.Consume(12);
        }
    }
    EXPECT_EQ(queue.GetByteCount(), 0u);
    EXPECT_EQ(queue.GetChunkCount(), 1u);

    // The limit of 8 bytes holds two ids; the third push is refused instead of adding a chunk.
    ByteQueue bounded(64, kHandOverCategory, 8);
    EXPECT_TRUE(bounded.PushId(1));
    EXPECT_TRUE(bounded.PushId(2));
    EXPECT_FALSE(bounded.PushId(3));
}

TEST(ByteQueueTest, OneProducerAndOneConsumerKeepTheOrder)
{
    ByteQueue queue(64, kHandOverCategory);
    constexpr int32_t kCount = 100000;
    std::thread producer(
        [&]
        {
            for (int32_t id = 1; id <= kCount; ++id)
            {
                while (!queue.PushId(id))
                    std::this_thread::yield();
            }
        });
    int32_t expected = 1;
    while (expected <= kCount)
    {
        // Null only means that nothing has arrived yet, so the consumer tries again.
        if (const int32_t* item = queue.PopId())
        {
            ASSERT_EQ(*item, expected);
            queue.ConsumeId();
            ++expected;
        }
    }
    producer.join();
}

} // namespace
