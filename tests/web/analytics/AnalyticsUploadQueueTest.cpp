#include "UploadQueueFixture.h"

#include "app/FrameHooks.h"
#include "app/JobSystem.h"

#include <thread>

namespace
{

using namespace uploadfixture;

TEST_F(UploadQueueTest, OneQueuePerTypeAndOnlyTypesOneAndTwo)
{
    AnalyticsUploadQueue* first = settings->GetQueue(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(settings->GetQueue(1), first);
    EXPECT_EQ(first->GetType(), 1);
    EXPECT_EQ(first->GetRefCount(), 1) << "the map's reference";
    EXPECT_FALSE(first->IsStarted());
    AnalyticsUploadQueue* second = settings->GetQueue(2);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->GetTypeName(), second->GetTypeName());
    for (int32_t type : {-1, 0, 3, 4})
        EXPECT_EQ(settings->GetQueue(type), nullptr) << type;
    EXPECT_EQ(GetFrameHook(kUploadQueuesFrameHook), &AnalyticsUploadSettings::RunUploadQueuesFrame);
}

TEST_F(UploadQueueTest, StartStopAndTheLiveList)
{
    AnalyticsUploadQueue* queue = settings->GetQueue(1);
    String text;
    EXPECT_FALSE(queue->ReadFile("x", text)) << "not started";
    EXPECT_FALSE(queue->WriteFile("x", String("y")));
    EXPECT_FALSE(queue->ReadFileAsync("x"));
    EXPECT_FALSE(queue->QueueFileRequest("x", server.Url("/x").c_str(), nullptr));
    EXPECT_FALSE(queue->FlushNow());
    EXPECT_FALSE(queue->Stop());
    // The name is one folder name: it cannot climb out of the queues' folder.
    ASSERT_TRUE(queue->Start("../escape", 0));
    EXPECT_EQ(fs::path(queue->GetStorageFolder().c_str()).parent_path().parent_path().filename(),
              kUploadQueuesFolderName);
    queue->Stop();
    EXPECT_FALSE(queue->Start("..", 0));

    ASSERT_TRUE(queue->Start("proj", 0));
    EXPECT_FALSE(queue->Start("proj", 0));
    const fs::path storage = fs::path(GetPersistentDataFolder().c_str()) / kUploadQueuesFolderName / "proj" /
                             queue->GetTypeName().c_str();
    EXPECT_EQ(fs::path(queue->GetStorageFolder().c_str()), storage);
    EXPECT_TRUE(fs::is_directory(storage / kUploadBatchFolderName));
    EXPECT_TRUE(settings->IsLive(queue));
    EXPECT_TRUE(queue->GetWorker().IsStarted());
    EXPECT_EQ(queue->GetBatcher().GetState(), 3);
    EXPECT_EQ(queue->GetSender().GetState(), 3);
    AnalyticsUploadSettings::RunUploadQueuesFrame();
    EXPECT_TRUE(settings->IsLive(queue));
    ASSERT_TRUE(queue->Stop());
    EXPECT_FALSE(settings->IsLive(queue));
    EXPECT_EQ(queue->GetBatcher().GetState(), 0);
    EXPECT_EQ(queue->GetSender().GetState(), 0);
    EXPECT_FALSE(queue->Stop());

    AnalyticsUploadQueue* transient = settings->GetQueue(2);
    ASSERT_TRUE(transient->Start("proj", 0));
    EXPECT_TRUE(settings->IsLive(transient));
    AnalyticsUploadSettings::RunUploadQueuesFrame();
    EXPECT_FALSE(settings->IsLive(transient)) << "a type-2 queue leaves the live list";
    EXPECT_TRUE(transient->IsStarted());
}

TEST_F(UploadQueueTest, StartFlagsRemoveWhatAnEarlierRunStored)
{
    AnalyticsUploadQueue* queue = StartQueue();
    ASSERT_TRUE(queue->WriteFile("config", String("{}")));
    const fs::path batches(queue->GetBatchFolder().c_str());
    fs::create_directory(batches / "123-0");
    ASSERT_TRUE(queue->Stop());

    ASSERT_TRUE(queue->Start("proj", kUploadStartDeleteBatches));
    EXPECT_TRUE(fs::is_directory(batches));
    EXPECT_FALSE(fs::exists(batches / "123-0"));
    String text;
    EXPECT_TRUE(queue->ReadFile("config", text));
    EXPECT_EQ(std::string(text.c_str()), "{}");
    fs::create_directory(batches / "123-0");
    ASSERT_TRUE(queue->Stop());

    ASSERT_TRUE(queue->Start("proj", kUploadStartDeleteStorage));
    EXPECT_FALSE(queue->ReadFile("config", text));
    EXPECT_FALSE(fs::exists(batches / "123-0"));
    EXPECT_TRUE(fs::is_directory(batches));
}

TEST_F(UploadQueueTest, FilesReadAndWrittenInTheStorageFolder)
{
    AnalyticsUploadQueue* queue = StartQueue();
    const char bytes[] = {'a', 0, 'b'};
    ASSERT_TRUE(queue->WriteFile("bytes", bytes, sizeof(bytes)));
    String text;
    ASSERT_TRUE(queue->ReadFile("bytes", text));
    EXPECT_EQ(std::string(text.data(), text.size()), std::string(bytes, sizeof(bytes)));
    ASSERT_TRUE(queue->WriteFile("empty", String()));
    EXPECT_FALSE(queue->ReadFile("empty", text)) << "an empty file reads as failure";
    EXPECT_FALSE(queue->WriteFile("no/such/folder", String("x")));

    ASSERT_TRUE(queue->WriteFile("state", String("saved")));
    ASSERT_TRUE(queue->ReadFileAsync("state"));
    ASSERT_TRUE(queue->ReadFileAsync("missing"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(listener.mutex);
            return listener.reads.size() == 2;
        },
        [] { GetJobSystem()->RunMainThreadCallbacks(); }, 30));
    EXPECT_EQ(listener.reads[0], (std::pair<std::string, std::string>{"state", "saved"}));
    EXPECT_EQ(listener.reads[1], (std::pair<std::string, std::string>{"missing", "<failed>"}));
}

TEST_F(UploadQueueTest, FileRequestsRunOneAfterTheOtherAndReportTheirTag)
{
    LocalHttpReply config;
    config.body = "{\"config\":1}";
    config.headers = {{"ETag", "\"t1\""}};
    server.SetReply("/config", config);
    server.SetReply("/second", StatusReply(500));
    AnalyticsUploadQueue* queue = StartQueue();
    WebHeaderMap conditional;
    conditional[String(kConditionalTagHeader)] = "\"t1\"";
    conditional[String("X-Extra")] = "1";
    ASSERT_TRUE(queue->QueueFileRequest("config", server.Url("/config").c_str(), nullptr));
    ASSERT_TRUE(queue->QueueFileRequest("again", server.Url("/config").c_str(), &conditional));
    ASSERT_TRUE(queue->QueueFileRequest("second", server.Url("/second").c_str(), nullptr));
    EXPECT_EQ(queue->GetPendingFileRequestCount(), 3u);
    ASSERT_TRUE(Frames([&] { return listener.finished.size() == 3; }));

    const FinishedRequest& first = listener.finished[0];
    EXPECT_EQ(first.name, "config");
    EXPECT_EQ(first.tag, "\"t1\"");
    EXPECT_TRUE(first.changed);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.requestsSeen, 1u) << "heard of before the next request starts";
    EXPECT_EQ(listener.finished[1].name, "again");
    EXPECT_FALSE(listener.finished[1].changed) << "the tag sent came back";
    EXPECT_EQ(listener.finished[1].requestsSeen, 2u);
    EXPECT_EQ(listener.finished[2].status, 500);
    EXPECT_TRUE(listener.finished[2].changed);
    EXPECT_EQ(queue->GetPendingFileRequestCount(), 0u);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(HeaderOf(requests[1], kConditionalTagHeader), "\"t1\"");
    EXPECT_EQ(HeaderOf(requests[1], "X-Extra"), "1");
    String text;
    ASSERT_TRUE(queue->ReadFile("config", text));
    EXPECT_EQ(std::string(text.c_str()), "{\"config\":1}");
    EXPECT_FALSE(queue->ReadFile("second", text)) << "a failed request writes no body";
}

TEST_F(UploadQueueTest, AFileThatCannotBeOpenedAndAStopWithPendingRequests)
{
    AnalyticsUploadQueue* queue = StartQueue();
    ASSERT_TRUE(queue->WriteFile("blocker", String("file")));
    EXPECT_FALSE(queue->QueueFileRequest("blocker/inside", server.Url("/x").c_str(), nullptr));
    EXPECT_EQ(queue->GetPendingFileRequestCount(), 0u);

    LocalHttpReply slow;
    slow.delayMs = 2000;
    server.SetReply("/slow", slow);
    ASSERT_TRUE(queue->QueueFileRequest("a", server.Url("/slow").c_str(), nullptr));
    ASSERT_TRUE(queue->QueueFileRequest("b", server.Url("/slow").c_str(), nullptr));
    ASSERT_TRUE(queue->Stop());
    EXPECT_EQ(queue->GetPendingFileRequestCount(), 0u);
    AnalyticsUploadSettings::RunUploadQueuesFrame();
    EXPECT_TRUE(listener.finished.empty());
}

TEST_F(UploadQueueTest, TheLastReleaseStopsAndForgetsTheQueue)
{
    AnalyticsUploadQueue* queue = StartQueue();
    queue->AddRef();
    queue->Release();
    EXPECT_TRUE(queue->IsStarted());
    queue->Release();
    EXPECT_EQ(settings->GetLiveQueueCount(), 0u);
    AnalyticsUploadQueue* fresh = settings->GetQueue(1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->IsStarted());
}

TEST(UploadWorkerTest, StartsOnceRunsInOrderAndDrainsOnStop)
{
    UploadWorker worker;
    EXPECT_FALSE(worker.Schedule([](void*) {}, nullptr));
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Start());
    ASSERT_EQ(worker.GetJobQueue()->GetWorkerCount(), 1);
    EXPECT_EQ(worker.GetJobQueue()->GetWorker(0)->GetPriority(), UploadWorker::kPriority);
    struct Record
    {
        std::mutex mutex;
        std::vector<int> order;
        std::thread::id thread;
        bool sameThread = true;
    } record;
    struct Item
    {
        Record* record;
        int value;
    };
    std::vector<Item> items;
    for (int i = 0; i < 200; ++i)
        items.push_back({&record, i});
    for (Item& item : items)
        ASSERT_TRUE(worker.Schedule(
            [](void* data) {
                auto* item = static_cast<Item*>(data);
                std::lock_guard<std::mutex> lock(item->record->mutex);
                if (item->record->order.empty())
                    item->record->thread = std::this_thread::get_id();
                item->record->sameThread =
                    item->record->sameThread && item->record->thread == std::this_thread::get_id();
                item->record->order.push_back(item->value);
            },
            &item));
    ASSERT_TRUE(worker.Stop());
    EXPECT_FALSE(worker.Stop());
    ASSERT_EQ(record.order.size(), 200u) << "every job ran, the last ones after the thread was joined";
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(record.order[size_t(i)], i);
}

// Posts from the main thread while the worker batches, saves and sends, the
// main thread ticking; a stop in the middle. Every envelope is let go.
TEST_F(UploadQueueTest, PostsTicksAndAStopInTheMiddle)
{
    AnalyticsUploadQueue* queue = StartQueue();
    UploadParameters parameters = Parameters("/events", 3);
    parameters.countLimit = 0; // no pause: the clock stands still
    queue->SetUploadParameters(parameters, WebHeaderMap());
    ASSERT_TRUE(queue->ConfigureBatcher("{\"c\":1}", 4, 1));
    std::vector<EventEnvelope*> kept;
    for (int i = 0; i < 60; ++i)
    {
        EventEnvelope* envelope = EventEnvelope::Create();
        envelope->text = ("{\"n\":" + std::to_string(i) + "}").c_str();
        envelope->eventClass = i % 7 == 0 ? 2 : 0;
        kept.push_back(envelope);
        queue->PostEvent(envelope);
        if (i % 5 == 0)
        {
            g_QueueNow += 1;
            AnalyticsUploadSettings::RunUploadQueuesFrame();
        }
        if (i == 40)
            queue->FlushNow();
    }
    for (int i = 0; i < 20; ++i)
        AnalyticsUploadSettings::RunUploadQueuesFrame();
    ASSERT_TRUE(queue->Stop());
    for (EventEnvelope* envelope : kept)
    {
        EXPECT_EQ(envelope->refCount.load(), 1);
        envelope->Release();
    }
    // What was not delivered is on disk for the next run.
    queue->Start("proj", 0);
    queue->SetUploadParameters(parameters, WebHeaderMap());
    ASSERT_TRUE(Frames([&] { return queue->GetSender().IsIdle() && BatchFolders(queue).empty(); }));
    std::string all;
    for (const auto& request : server.Requests())
        all += request.body;
    for (int i = 0; i < 60; ++i)
        EXPECT_NE(all.find("{\"n\":" + std::to_string(i) + "}"), std::string::npos) << i;
}

} // namespace
