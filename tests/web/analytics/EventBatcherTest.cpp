/*
 * Drives the batcher of a started upload queue and reads back the batch folders it leaves on disk.
 * Envelopes go in through the queue, a worker sorts them into slots, and a closed batch appears as
 * a folder with an events file and an extra text. Posting returns before that work is done, so the
 * tests wait for the pending posts to reach zero before they look at slots or folders. Time comes
 * from the fixture's clock, which moves when a test moves it.
 */
#include "UploadQueueFixture.h"

namespace
{

using namespace uploadfixture;

// The sender is left unconfigured, so closed batches stay on disk as folders.
class EventBatcherTest : public UploadQueueTest
{
protected:
    // The long default interval keeps the timer out of tests about counts and keys: the test clock
    // stands still unless a test advances it.
    AnalyticsUploadQueue* Collecting(int32_t maxEnvelopes, int32_t flushSeconds = 1000)
    {
        AnalyticsUploadQueue* queue = StartQueue();
        EXPECT_TRUE(queue->ConfigureBatcher("{\"c\":1}", maxEnvelopes, flushSeconds));
        return queue;
    }
    // The events file and the extra text of every closed batch, oldest first.
    std::vector<std::pair<std::string, std::string>> Closed(AnalyticsUploadQueue* queue)
    {
        // The folder list is sorted by name, and that order becomes the order of the pairs, so
        // index 0 is the first batch closed.
        std::vector<std::pair<std::string, std::string>> closed;
        for (const fs::path& folder : BatchFolders(queue))
            closed.push_back({ReadText(folder / kBatchEventsFileName), ReadText(folder / kBatchExtraFileName)});
        return closed;
    }
};

TEST_F(EventBatcherTest, StatesAndARefusedPost)
{
    AnalyticsUploadQueue* queue = StartQueue();
    EventBatcher& batcher = queue->GetBatcher();
    // A started queue has its batcher in state 3, where posts, suspending and stopping are
    // refused. Configure leads to 1, Suspend to 2 and Stop back to 3.
    EXPECT_EQ(batcher.GetState(), 3);
    EXPECT_FALSE(batcher.Init("x", nullptr)) << "only from state 0";
    EXPECT_FALSE(batcher.Suspend(false));
    EXPECT_FALSE(batcher.Stop());
    EventEnvelope* envelope = EventEnvelope::Create();
    // The refusal must neither take a reference nor set the batcher pointer, or the Release below
    // would not be the last one.
    EXPECT_FALSE(queue->PostEvent(envelope));
    EXPECT_EQ(envelope->refCount.load(), 1) << "a refused post stays with the caller";
    EXPECT_EQ(envelope->batcher, nullptr);
    envelope->Release();

    EXPECT_TRUE(batcher.Configure("{}", 3, 10));
    EXPECT_EQ(batcher.GetState(), 1);
    EXPECT_TRUE(batcher.Configure("other", 9, 9)) << "no change while collecting";
    EXPECT_TRUE(batcher.Suspend(false));
    EXPECT_EQ(batcher.GetState(), 2);
    EXPECT_TRUE(batcher.Stop());
    EXPECT_EQ(batcher.GetState(), 3);
    // Disabling is final for this batcher: the same Configure call that worked from state 3 above
    // is now refused.
    batcher.Disable();
    EXPECT_FALSE(batcher.Configure("{}", 3, 10));
    EXPECT_FALSE(batcher.ScheduleCloseCurrent());
}

TEST_F(EventBatcherTest, FullBatchesClose)
{
    AnalyticsUploadQueue* queue = Collecting(3);
    // With a maximum of 3, e0 to e2 fill the first batch and close it. e3 opens the next one and
    // stays in its slot as the single event.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Post(queue, "e" + std::to_string(i)));
    ASSERT_TRUE(Idle(queue));
    auto closed = Closed(queue);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].first, "e0\ne1\ne2\n");
    EXPECT_EQ(queue->GetBatcher().GetSlot(queue->GetBatcher().GetCurrentSlot()).events.Size(), 1u);

    // Bit 0 closes at once; a maximum of 0 closes after every envelope.
    ASSERT_TRUE(Post(queue, "flagged", 0, 1));
    ASSERT_TRUE(Idle(queue));
    closed = Closed(queue);
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[1].first, "e3\n@1:flagged\n");
}

TEST_F(EventBatcherTest, KeysCloseBatchesAndKindThreeTravelsAlone)
{
    // The maximum of 10 is out of reach for five envelopes, so what separates them is the kind and
    // the extra text.
    AnalyticsUploadQueue* queue = Collecting(10);
    ASSERT_TRUE(Post(queue, "a", 1));
    ASSERT_TRUE(Post(queue, "b", 2));
    ASSERT_TRUE(Post(queue, "c", 1));
    ASSERT_TRUE(Post(queue, "d", 3, 0, "http://x/1"));
    // Same kind and same address as the envelope before, yet it must land in a batch of its own.
    ASSERT_TRUE(Post(queue, "e", 3, 0, "http://x/1"));
    ASSERT_TRUE(Idle(queue));
    // Nothing follows the last envelope to push its batch out, so the flush closes what is still
    // open. Draining then waits for the worker to get through the jobs scheduled before.
    ASSERT_TRUE(queue->FlushNow());
    ASSERT_TRUE(Drain(queue));
    const auto closed = Closed(queue);
    const std::pair<std::string, std::string> expected[5] = {
        {"a\n", ""}, {"b\n", "2"}, {"c\n", ""}, {"d\n", "3|http://x/1"}, {"e\n", "3|http://x/1"}};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(closed[i], expected[i]) << i;
}

TEST_F(EventBatcherTest, TheTimerClosesAnIdleBatchOneIntervalAfterItFirstSawIt)
{
    AnalyticsUploadQueue* queue = Collecting(10, 30);
    ASSERT_TRUE(Post(queue, "late"));
    ASSERT_TRUE(Idle(queue));
    EXPECT_TRUE(queue->GetBatcher().IsTimerArmed());
    g_QueueNow += 100; // time before the first tick does not count
    // This first frame starts the interval. The frame at 29 seconds is one short of 30, and the
    // further second below completes it.
    AnalyticsUploadSettings::RunUploadQueuesFrame();
    g_QueueNow += 29;
    AnalyticsUploadSettings::RunUploadQueuesFrame();
    // Gives the worker real time to write a folder, so that a batch closed too early would be seen
    // by the next check.
    SleepSeconds(0.02);
    EXPECT_TRUE(Closed(queue).empty());
    g_QueueNow += 1;
    ASSERT_TRUE(Frames([&] { return Closed(queue).size() == 1; }));
    EXPECT_FALSE(queue->GetBatcher().IsTimerArmed());
}

TEST_F(EventBatcherTest, SuspendedTheTimerClosesNothingButFullBatchesStillClose)
{
    AnalyticsUploadQueue* queue = Collecting(2, 5);
    ASSERT_TRUE(queue->SuspendBatcher(false));
    ASSERT_TRUE(Post(queue, "one"));
    ASSERT_TRUE(Idle(queue));
    AnalyticsUploadSettings::RunUploadQueuesFrame();
    // Ten times the interval of 5 seconds: a batcher that was not suspended would have closed the
    // batch here.
    g_QueueNow += 50;
    AnalyticsUploadSettings::RunUploadQueuesFrame();
    SleepSeconds(0.02);
    EXPECT_TRUE(Closed(queue).empty());
    // The second envelope reaches the maximum of 2, and that closes the batch even in the
    // suspended state.
    ASSERT_TRUE(Post(queue, "two"));
    ASSERT_TRUE(Idle(queue));
    EXPECT_EQ(Closed(queue).size(), 1u);
}

TEST_F(EventBatcherTest, WithEverySlotInUseANewBatchDropsTheEnvelope)
{
    AnalyticsUploadQueue* queue = Collecting(10);
    EventBatcher& batcher = queue->GetBatcher();
    // Every slot held by the sender (in flight), none current.
    for (int i = 0; i < 4; ++i)
        batcher.GetSlot(i).inUse = batcher.GetSlot(i).inFlight = true;
    EventEnvelope* dropped = EventEnvelope::Create();
    dropped->text = "dropped";
    // The post itself succeeds, as the batcher is collecting. The envelope is dropped later, when
    // no slot can be found, so the count is read after the wait.
    ASSERT_TRUE(queue->PostEvent(dropped));
    ASSERT_TRUE(Idle(queue));
    EXPECT_EQ(dropped->refCount.load(), 1) << "the batcher let go of it";
    dropped->Release();
    EXPECT_EQ(batcher.GetCurrentSlot(), EventBatcher::kNoSlot);
    EXPECT_TRUE(Closed(queue).empty());
    // Takes back the faked in-flight marks before the teardown, since no sender will ever finish
    // these slots.
    for (int i = 0; i < 4; ++i)
        batcher.GetSlot(i).Reset();
}

TEST_F(EventBatcherTest, StopWithNothingPendingClosesTheCurrentBatchAtOnce)
{
    AnalyticsUploadQueue* queue = Collecting(10);
    ASSERT_TRUE(Post(queue, "kept"));
    ASSERT_TRUE(Idle(queue));
    EXPECT_TRUE(Closed(queue).empty());
    ASSERT_TRUE(queue->StopBatcher());
    // No wait stands between the stop and this check: with no posts pending, the folder must exist
    // when the call returns.
    ASSERT_EQ(Closed(queue).size(), 1u);
    EXPECT_EQ(Closed(queue)[0].first, "kept\n");
    EXPECT_FALSE(queue->GetBatcher().IsTimerArmed());
}

} // namespace
