#include "UploadQueueFixture.h"

namespace
{

using namespace uploadfixture;

class BatchSenderTest : public UploadQueueTest
{
protected:
    // A queue whose batcher closes a batch after maxEnvelopes, and whose sender
    // sends to /events with perRequest envelopes per request.
    AnalyticsUploadQueue* Running(int32_t maxEnvelopes, int32_t perRequest, UploadParameters* custom = nullptr)
    {
        AnalyticsUploadQueue* queue = StartQueue();
        UploadParameters parameters = custom ? *custom : Parameters("/events", perRequest);
        queue->SetUploadParameters(parameters, WebHeaderMap());
        EXPECT_TRUE(queue->ConfigureBatcher("{\"device\":1}", maxEnvelopes, 1000));
        return queue;
    }
};

TEST_F(BatchSenderTest, DefaultParameters)
{
    const UploadParameters parameters;
    EXPECT_EQ(parameters.mode, 1);
    EXPECT_EQ(parameters.secondValue, 1);
    EXPECT_EQ(parameters.retentionSeconds, 2592000);
    EXPECT_EQ(parameters.countLimit, 20);
    EXPECT_EQ(parameters.intervalSeconds, 60);
    for (const String* text : {&parameters.firstText, &parameters.secondText, &parameters.thirdText})
        EXPECT_EQ(text->size(), 6u);
    EXPECT_TRUE(parameters.eventUrl.empty() && parameters.secondUrl.empty() && parameters.intervals.empty());
}

TEST_F(BatchSenderTest, States)
{
    BatchSender sender;
    UploadParameters parameters = Parameters("/events", 0);
    EXPECT_FALSE(sender.Configure(&parameters)) << "not initialised";
    sender.Kick(); // nothing to schedule on
    UploadWorker worker;
    ASSERT_TRUE(worker.Start());
    char buffer[64];
    ASSERT_TRUE(sender.Init("/nonexistent", buffer, sizeof(buffer), &worker));
    EXPECT_FALSE(sender.Init("/nonexistent", buffer, sizeof(buffer), &worker)) << "only from 0";
    EXPECT_EQ(sender.GetState(), 3);
    ASSERT_TRUE(sender.Configure(&parameters));
    EXPECT_EQ(sender.GetState(), 1);
    EXPECT_EQ(std::string(sender.GetRequest().GetHeader(kContentTypeHeader)->c_str()), kJsonContentType);
    EXPECT_EQ(std::string(sender.GetRequest().GetHeader(kAcceptHeader)->c_str()), kAcceptValue);
    UploadParameters other = parameters;
    EXPECT_TRUE(sender.Configure(&other)) << "no change while running";
    sender.Stop();
    EXPECT_EQ(sender.GetState(), 3);
    sender.Stop();
    EXPECT_EQ(sender.GetState(), 3);
    sender.Disable();
    EXPECT_EQ(sender.GetState(), 0);
    worker.Stop();
    EXPECT_TRUE(sender.IsIdle());
}

TEST_F(BatchSenderTest, FiveEnvelopesTwoPerRequestGoInThreeRequestsThenTheFolderGoes)
{
    AnalyticsUploadQueue* queue = Running(5, 2);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Post(queue, "{\"n\":" + std::to_string(i) + "}"));
    ASSERT_TRUE(Frames([&] { return server.Requests().size() == 3 && queue->GetSender().IsIdle(); }));
    const auto requests = server.Requests();
    const char* bodies[3] = {"{\"common\":{\"device\":1},\"events\":[{\"n\":0},{\"n\":1}]}",
                             "{\"common\":{\"device\":1},\"events\":[{\"n\":2},{\"n\":3}]}",
                             "{\"common\":{\"device\":1},\"events\":[{\"n\":4}]}"};
    const char* counts[3] = {"2", "2", "1"};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].target, "/events");
        EXPECT_EQ(requests[i].body, bodies[i]);
        EXPECT_EQ(HeaderOf(requests[i], kEventCountHeader), counts[i]);
        EXPECT_EQ(HeaderOf(requests[i], kAttemptHeader), "1");
        EXPECT_EQ(HeaderOf(requests[i], kRequestsInTurnHeader), std::to_string(i + 1));
        EXPECT_EQ(HeaderOf(requests[i], kDroppedForAgeHeader), "0");
        EXPECT_EQ(HeaderOf(requests[i], kContentTypeHeader), kJsonContentType);
        EXPECT_EQ(HeaderOf(requests[i], kAcceptHeader), kAcceptValue);
        uint64_t halves[2] = {0, 0};
        SpookyHash128(requests[i].body.data(), requests[i].body.size(), &halves[0], &halves[1]);
        Hash128 digest;
        std::memcpy(&digest, halves, sizeof(halves));
        EXPECT_EQ(HeaderOf(requests[i], kBodyDigestHeader), Hash128ToHexString(digest).c_str());
    }
    EXPECT_TRUE(BatchFolders(queue).empty());
}

TEST_F(BatchSenderTest, OtherModesSendLinesAndKindThreeGoesToItsOwnAddress)
{
    UploadParameters parameters = Parameters("/events", 0);
    parameters.mode = 2;
    AnalyticsUploadQueue* queue = Running(2, 0, &parameters);
    ASSERT_TRUE(Post(queue, "{\"a\":1}"));
    ASSERT_TRUE(Post(queue, "{\"b\":2}"));
    ASSERT_TRUE(Post(queue, "{\"direct\":3}", 3, 0, server.Url("/direct").c_str()));
    ASSERT_TRUE(Idle(queue));
    ASSERT_TRUE(queue->FlushNow()); // nothing else arrives to close it
    ASSERT_TRUE(Frames([&] { return server.Requests().size() == 2 && queue->GetSender().IsIdle(); }));
    const auto requests = server.Requests();
    EXPECT_EQ(requests[0].target, "/events-lines");
    EXPECT_EQ(requests[0].body, "{\"shared\":{\"device\":1}}\n{\"a\":1}\n{\"b\":2}\n");
    EXPECT_EQ(requests[1].target, "/direct");
    EXPECT_EQ(requests[1].body, "{\"direct\":3}");
}

TEST_F(BatchSenderTest, ClientErrorsAreDeliveredAndOtherFailuresWaitTheirInterval)
{
    struct Case
    {
        std::vector<int32_t> intervals;
        std::vector<int32_t> delays; // after the first, second and third failure
    };
    const Case cases[] = {
        {{}, {60, 60, 60}},
        {{7}, {7, 7, 7}},
        {{5, 9, 13}, {9, 13, 13}},
    };
    for (const Case& c : cases)
    {
        LocalHttpReply unavailable;
        unavailable.status = 503;
        unavailable.reason = "Unavailable";
        server.SetReply("/events", unavailable);
        UploadParameters parameters = Parameters("/events", 0);
        parameters.intervals.assign(c.intervals.begin(), c.intervals.end());
        AnalyticsUploadQueue* queue = Running(1, 0, &parameters);
        const size_t before = server.Requests().size();
        ASSERT_TRUE(Post(queue, "{\"e\":1}"));
        for (size_t failure = 0; failure < 3; ++failure)
        {
            ASSERT_TRUE(Frames([&] { return queue->GetSender().GetRetryDelay() != 0; }));
            EXPECT_EQ(queue->GetSender().GetRetryDelay(), c.delays[failure]) << failure;
            const auto requests = server.Requests();
            ASSERT_EQ(requests.size(), before + failure + 1);
            EXPECT_EQ(HeaderOf(requests.back(), kAttemptHeader), std::to_string(failure + 1));
            if (failure == 2)
                server.SetReply("/events", StatusReply(404));
            g_QueueNow += uint32_t(c.delays[failure] - 1);
            for (int i = 0; i < 3; ++i)
                AnalyticsUploadSettings::RunUploadQueuesFrame();
            EXPECT_EQ(queue->GetSender().GetRetryDelay(), c.delays[failure]) << "not yet";
            g_QueueNow += 1;
            ASSERT_TRUE(Frames([&] { return server.Requests().size() == before + failure + 2; }));
        }
        // The 404 is not retried: the batch is delivered and its folder goes.
        ASSERT_TRUE(Frames([&] { return queue->GetSender().IsIdle(); }));
        EXPECT_EQ(queue->GetSender().GetRetryDelay(), 0);
        EXPECT_TRUE(BatchFolders(queue).empty());
        queue->Stop();
    }
}

TEST_F(BatchSenderTest, ResetRetriesStartsTheListAgain)
{
    LocalHttpReply unavailable = StatusReply(503);
    server.SetReply("/events", unavailable);
    UploadParameters parameters = Parameters("/events", 0);
    parameters.intervals = {4, 8};
    AnalyticsUploadQueue* queue = Running(1, 0, &parameters);
    ASSERT_TRUE(Post(queue, "{\"e\":1}"));
    ASSERT_TRUE(Frames([&] { return queue->GetSender().GetRetryDelay() != 0; }));
    EXPECT_EQ(queue->GetSender().GetRetryDelay(), 8);
    queue->ResetRetries();
    EXPECT_EQ(queue->GetSender().GetRetryDelay(), 4);
}

TEST_F(BatchSenderTest, TheTwentyFirstRequestInARowWaitsForThePause)
{
    AnalyticsUploadQueue* queue = Running(21, 1);
    for (int i = 0; i < 21; ++i)
        ASSERT_TRUE(Post(queue, "{\"n\":" + std::to_string(i) + "}"));
    ASSERT_TRUE(Frames([&] { return server.Requests().size() == 20 && queue->GetSender().GetRetryDelay() != 0; }));
    EXPECT_EQ(queue->GetSender().GetRetryDelay(), 60);
    EXPECT_EQ(HeaderOf(server.Requests()[19], kRequestsInTurnHeader), "20");
    g_QueueNow += 59;
    for (int i = 0; i < 5; ++i)
        AnalyticsUploadSettings::RunUploadQueuesFrame();
    EXPECT_EQ(server.Requests().size(), 20u);
    g_QueueNow += 1;
    ASSERT_TRUE(Frames([&] { return server.Requests().size() == 21 && queue->GetSender().IsIdle(); }));
    EXPECT_EQ(HeaderOf(server.Requests()[20], kRequestsInTurnHeader), "1");
    EXPECT_EQ(server.Requests()[20].body, "{\"common\":{\"device\":1},\"events\":[{\"n\":20}]}");
}

// A stored batch folder as an earlier run left it.
fs::path StoreBatch(const String& batchFolder, uint32_t seconds, uint16_t counter, const std::string& events,
                    bool marker = false)
{
    const fs::path folder =
        fs::path(batchFolder.c_str()) / (std::to_string(uint64_t(seconds) * 100000 + counter) + "-0000abcd");
    fs::create_directories(folder);
    std::ofstream(folder / kBatchEventsFileName) << events;
    std::ofstream(folder / kBatchCommonFileName) << "{\"old\":1}";
    if (marker)
        std::ofstream(folder / kBatchMarkerFileName);
    return folder;
}

TEST_F(BatchSenderTest, StoredBatchesAreSentOldOnesDroppedAndMarkedOnesNeverLoaded)
{
    AnalyticsUploadQueue* queue = StartQueue();
    const uint32_t now = g_QueueNow;
    const fs::path old = StoreBatch(queue->GetBatchFolder(), now - 2592000, 1, "{\"old\":true}\n");
    const fs::path marked = StoreBatch(queue->GetBatchFolder(), now - 10, 2, "{\"marked\":true}\n", true);
    const fs::path kept = StoreBatch(queue->GetBatchFolder(), now - 5, 3, "{\"kept\":1}\n{\"kept\":2}\n");
    queue->SetUploadParameters(Parameters("/events", 0), WebHeaderMap());
    ASSERT_TRUE(Frames([&] { return server.Requests().size() == 1 && queue->GetSender().IsIdle(); }));
    EXPECT_EQ(server.Requests()[0].body, "{\"common\":{\"old\":1},\"events\":[{\"kept\":1},{\"kept\":2}]}");
    // The drop is reported with the next request, whichever the listing gave first.
    ASSERT_TRUE(queue->ConfigureBatcher("{}", 1, 1000));
    ASSERT_TRUE(Post(queue, "{\"new\":1}"));
    ASSERT_TRUE(Frames([&] { return server.Requests().size() == 2 && queue->GetSender().IsIdle(); }));
    const auto requests = server.Requests();
    EXPECT_EQ(std::stoi(HeaderOf(requests[0], kDroppedForAgeHeader)) +
                  std::stoi(HeaderOf(requests[1], kDroppedForAgeHeader)),
              1);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_FALSE(fs::exists(marked)) << "a marked folder is only deleted";
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_TRUE(queue->GetSender().GetKnownNames().empty());
}

TEST_F(BatchSenderTest, TheScanStopsAtTheBatchStillBeingFilled)
{
    AnalyticsUploadQueue* queue = Running(10, 0);
    ASSERT_TRUE(Frames([&] { return queue->GetSender().IsIdle(); }));
    // Bit 1 saves the batch at once and holds it while it stays open.
    ASSERT_TRUE(Post(queue, "{\"saved\":1}", 0, 2));
    ASSERT_TRUE(Idle(queue));
    ASSERT_EQ(BatchFolders(queue).size(), 1u);
    queue->GetSender().Kick();
    for (int i = 0; i < 20; ++i)
    {
        AnalyticsUploadSettings::RunUploadQueuesFrame();
        SleepSeconds(0.002);
    }
    EXPECT_TRUE(server.Requests().empty());
    ASSERT_TRUE(queue->FlushNow());
    ASSERT_TRUE(Frames([&] { return server.Requests().size() == 1 && queue->GetSender().IsIdle(); }));
    EXPECT_EQ(server.Requests()[0].body, "{\"common\":{\"device\":1},\"events\":[{\"saved\":1}]}");
}

TEST_F(BatchSenderTest, AQueueStoppedBeforeSendingLosesNothingOnRestart)
{
    UploadParameters down = Parameters("/events", 0);
    down.eventUrl = "http://127.0.0.1:1/events";
    AnalyticsUploadQueue* queue = Running(2, 0, &down);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Post(queue, "{\"n\":" + std::to_string(i) + "}"));
    ASSERT_TRUE(Frames([&] { return queue->GetSender().GetRetryDelay() != 0; }));
    queue->StopBatcher();
    queue->StopSender();
    ASSERT_TRUE(queue->Stop());

    ASSERT_TRUE(queue->Start("proj", 0));
    queue->SetUploadParameters(Parameters("/events", 0), WebHeaderMap());
    ASSERT_TRUE(Frames([&] { return server.Requests().size() == 3 && queue->GetSender().IsIdle(); }));
    std::string all;
    for (const auto& request : server.Requests())
        all += request.body + "\n";
    for (int i = 0; i < 5; ++i)
    {
        const std::string event = "{\"n\":" + std::to_string(i) + "}";
        EXPECT_EQ(all.find(event), all.rfind(event)) << "exactly once: " << event;
        EXPECT_NE(all.find(event), std::string::npos) << event;
    }
    EXPECT_TRUE(BatchFolders(queue).empty());
}

} // namespace
