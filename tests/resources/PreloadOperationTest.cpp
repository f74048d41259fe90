/*
 * Tests the two queues that hand loaded objects to the main thread: ids that are ready at once,
 * and ids that wait for a texture upload. Drain takes items from both and reports whether it got
 * through; an unfinished upload or a busy object store lock makes it stop and leave the items for
 * a later call. The last test runs a preload that has nothing to load.
 */
#include "resources/upload/TextureUploadQueue.h"
#include "resources/PreloadOperation.h"
#include "object/serialize/ObjectStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Supplies the global object store, whose main lock the drain test holds from a second thread.
class HandOverTest : public ::testing::Test
{
protected:
    void SetUp() override { CreateObjectStore(); }
    void TearDown() override { DestroyObjectStore(); }
};
} // namespace

TEST(HandOverQueuesTest, ReadyIdsGrowByAChunkAsLargeAsAllChunksTogether)
{
    HandOverQueues queues;
    ByteQueue& ready = queues.ReadyIds();
    EXPECT_EQ(ready.GetCapacity(), 4096u);
    EXPECT_EQ(queues.PendingUploads().GetCapacity(), 16384u);
    const struct
    {
        int32_t pushedUpTo;
        // One id less than the capacity allows fits in: 1023 where 4096 bytes would hold 1024, and
        // 2047 where 8192 would hold 2048. The next push adds a chunk.
        uint32_t chunks, capacity;
    } steps[] = {{1023, 1, 4096}, {1024, 2, 8192}, {2047, 2, 8192}, {2048, 3, 16384}};
    int32_t pushed = 0;
    for (const auto& step : steps)
    {
        while (pushed < step.pushedUpTo)
            ASSERT_TRUE(ready.PushId(++pushed));
        EXPECT_EQ(ready.GetChunkCount(), step.chunks) << step.pushedUpTo;
        EXPECT_EQ(ready.GetCapacity(), step.capacity) << step.pushedUpTo;
    }
    for (int32_t id = 1; id <= pushed; ++id)
    {
        const int32_t* item = ready.PopId();
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(*item, id);
        ready.ConsumeId();
    }
    EXPECT_EQ(ready.PopId(), nullptr);
    EXPECT_EQ(ready.GetChunkCount(), 1u);
}

TEST(HandOverQueuesTest, PendingItemsKeepTheirOrderAcrossRingPasses)
{
    HandOverQueues queues;
    TextureUploadCommand command{7};
    for (int32_t round = 0; round < 3; ++round)
    {
        // The sequence restarts at 0 each round while the id goes on, so an item left from an
        // earlier round would show in the id.
        for (int32_t i = 0; i < 1000; ++i)
            ASSERT_TRUE(queues.PushPending(PendingUploadItem{&command, uint32_t(i), round * 1000 + i}));
        for (int32_t i = 0; i < 1000; ++i)
        {
            PendingUploadItem item;
            ASSERT_TRUE(queues.PeekPending(item));
            ASSERT_EQ(item.id, round * 1000 + i);
            ASSERT_EQ(item.sequence, uint32_t(i));
            ASSERT_EQ(item.command, &command);
            queues.ConsumePending();
        }
    }
    PendingUploadItem item;
    EXPECT_FALSE(queues.PeekPending(item));
}

TEST_F(HandOverTest, AnUnfinishedUploadStopsTheDrainAndABusyLockConsumesNothing)
{
    HandOverQueues queues;
    EXPECT_TRUE(queues.Drain(10));

    TextureUploadCommand command{5};
    ASSERT_TRUE(queues.PushPending(PendingUploadItem{&command, 5, 101}));
    ASSERT_TRUE(queues.ReadyIds().PushId(102));
    // The item waits on sequence 5 and the command stands at 5, which is not yet enough; at 6 the
    // upload counts as finished. The ready id stays queued as well.
    EXPECT_FALSE(queues.Drain(10));
    EXPECT_EQ(queues.PendingUploads().GetByteCount(), HandOverQueues::kPendingUploadItemSize);
    EXPECT_EQ(queues.ReadyIds().GetByteCount(), 4u);

    command.sequence = 6;
    std::atomic<int> phase{0};
    // The phase makes the order certain: 1 says the lock is held, and only then does the main
    // thread drain; 2 lets the holder leave.
    std::thread holder(
        [&]
        {
            GetObjectStore()->GetMainLock().Enter();
            phase = 1;
            while (phase != 2)
                std::this_thread::yield();
            GetObjectStore()->GetMainLock().Leave();
        });
    while (phase != 1)
        std::this_thread::yield();
    // The upload is finished by now, so the held lock is the only thing that stops this drain.
    EXPECT_FALSE(queues.Drain(10));
    EXPECT_EQ(queues.PendingUploads().GetByteCount(), HandOverQueues::kPendingUploadItemSize);
    EXPECT_EQ(queues.ReadyIds().GetByteCount(), 4u);
    phase = 2;
    holder.join();

    // Ids with nothing pending integrate harmlessly.
    EXPECT_TRUE(queues.Drain(10));
    EXPECT_EQ(queues.ReadyIds().GetByteCount(), 0u);
}

TEST_F(HandOverTest, AnEmptyPreloadEndsAtFullProgressAndItsStepIsDone)
{
    PreloadOperation operation;
    // With no objects to load, Perform still has to bring the progress to its end value, or a
    // caller polling it would wait on.
    operation.Perform();
    EXPECT_EQ(operation.GetProgress(), 1.0f);
    EXPECT_TRUE(operation.GetObjectIds().empty());
    EXPECT_TRUE(operation.IntegrateStep(4));
}
