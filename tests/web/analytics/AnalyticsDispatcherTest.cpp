#include "AnalyticsBlockCount.h"
#include "UploadQueueFixture.h"

#include "app/JobSystem.h"
#include "app/settings/RegistryPreferences.h"
#include "core/containers/EventCallbackLists.h"
#include "core/threads/StartupCallbackTable.h"
#include "platform/common/CommandLine.h"
#include "platform/windows/RegistryStore.h"
#include "web/analytics/AnalyticsDispatcher.h"
#include "web/analytics/AnalyticsManager.h"
#include "web/analytics/SessionEvent.h"

namespace
{

using namespace uploadfixture;

constexpr const char* kEnabledDocument =
    "{\"analytics\":{\"enabled\":true,\"configNumber\":0,\"dispatch\":{\"intervals\":[5],"
    "\"queue\":{\"queueValueA\":10,\"secondValue\":0,\"queueValueB\":2,\"countLimit\":0}}}}";
constexpr const char* kDisabledDocument = "{\"analytics\":{\"enabled\":false}}";

class AnalyticsDispatcherTest : public UploadQueueTest
{
protected:
    void SetUp() override
    {
        UploadQueueTest::SetUp();
        SetRegistryStoreRoot(preferences.Path().c_str());
        application.serviceIdentifier = "proj-d";
        SetSwitchFlagA(false);
        RegisterAnalyticsManagerClass();
        GetTypeRegistry()->BuildIdTables();
        DestroyAnalyticsDispatcher();
        GetJobSystem()->RunMainThreadCallbacks();
    }
    void TearDown() override
    {
        DestroyAnalyticsDispatcher();
        GetJobSystem()->RunMainThreadCallbacks();
        if (manager)
            DestroySceneObject(manager);
        SetManager(kAnalyticsManagerSlot, nullptr);
        SetSwitchFlagA(false);
        SetRegistryStoreRoot("");
        UploadQueueTest::TearDown();
    }
    AnalyticsManager* MakeManager()
    {
        manager = static_cast<AnalyticsManager*>(
            CreateObjectOfType(AnalyticsManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        manager->overrideEnabled = true;
        manager->configUrl = server.Url("/config").c_str();
        manager->eventUrl = server.Url("/events").c_str();
        SetManager(kAnalyticsManagerSlot, manager);
        return manager;
    }
    void ServeConfig(const char* document, const char* tag)
    {
        LocalHttpReply reply;
        reply.body = document;
        reply.headers = {{"ETag", tag}};
        server.SetReply("/config", reply);
    }
    // One frame of the player: the queues' step and the main-thread calls.
    static void Frame()
    {
        AnalyticsUploadSettings::RunUploadQueuesFrame();
        GetJobSystem()->RunMainThreadCallbacks();
    }
    static bool FramesUntil(const std::function<bool()>& done)
    {
        return WaitUntil(done, [] { Frame(); }, 30);
    }
    static bool Submit(const char* name, bool sendNow = false)
    {
        AnalyticsDispatcher* dispatcher = GetAnalyticsDispatcher();
        AnalyticsEvent event(name, 0);
        return dispatcher->SubmitEvent(event, dispatcher->programNumber, dispatcher->configNumber, sendNow);
    }
    std::vector<LocalHttpRequest> Requests(const std::string& target)
    {
        std::vector<LocalHttpRequest> matching;
        for (const auto& request : server.Requests())
            if (request.target.rfind(target, 0) == 0)
                matching.push_back(request);
        return matching;
    }
    // The bodies of the event requests from the given one on.
    std::string EventBodies(size_t from)
    {
        std::string all;
        const auto requests = Requests("/events");
        for (size_t i = from; i < requests.size(); ++i)
            all += requests[i].body + "\n";
        return all;
    }
    static size_t Count(const std::string& text, const std::string& piece)
    {
        size_t count = 0;
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
            ++count;
        return count;
    }
    // Runs frames, moving the clock on, until every event request was answered.
    bool DeliverAll()
    {
        return WaitUntil(
            [&] {
                AnalyticsDispatcher* dispatcher = FindAnalyticsDispatcher();
                AnalyticsUploadQueue* queue = dispatcher ? dispatcher->uploadQueue : nullptr;
                return queue && queue->GetSender().IsIdle() && queue->GetBatcher().GetCurrentSlot() == 4 &&
                       BatchFolders(queue).empty();
            },
            [] {
                g_QueueNow += 1;
                Frame();
            },
            30);
    }

    TempDir preferences;
    AnalyticsManager* manager = nullptr;
};

TEST_F(AnalyticsDispatcherTest, WithoutAManagerOrInABatchRunItStaysIdleAndEventsWait)
{
    AnalyticsDispatcher* dispatcher = GetAnalyticsDispatcher();
    ASSERT_TRUE(Submit("early"));
    InvokeSessionEvent(kSessionStarted, 5, 0);
    EXPECT_EQ(dispatcher->GetState(), kDispatcherIdle);
    EXPECT_EQ(dispatcher->GetPendingCount(), 1u);

    MakeManager()->overrideEnabled = false;
    SetSwitchFlagA(true);
    InvokeSessionEvent(kSessionStarted, 6, 0);
    EXPECT_EQ(GetAnalyticsDispatcher()->GetState(), kDispatcherIdle);
    EXPECT_EQ(GetAnalyticsDispatcher()->uploadQueue, nullptr);
}

TEST_F(AnalyticsDispatcherTest, ConfigurationRetriesAndARestartDeliverEveryEventOnce)
{
    AnalyticsBlockCount blocks;
    ServeConfig(kEnabledDocument, "\"tag1\"");
    server.SetReply("/events", StatusReply(503));
    MakeManager();
    AnalyticsDispatcher* dispatcher = GetAnalyticsDispatcher();
    ASSERT_TRUE(Submit("first"));
    ASSERT_TRUE(Submit("second"));
    InvokeSessionEvent(kSessionStarted, 42, 0);
    EXPECT_EQ(dispatcher->GetState(), kDispatcherConfiguring);
    ASSERT_NE(dispatcher->uploadQueue, nullptr);
    EXPECT_EQ(std::string(dispatcher->appKey.c_str()), "proj-d");
    EXPECT_EQ(dispatcher->service.listening, 1) << "the service configuration listens while a queue is used";

    ASSERT_TRUE(FramesUntil([&] { return dispatcher->GetState() == kDispatcherRunning; }));
    EXPECT_EQ(dispatcher->GetPendingCount(), 0u);
    EXPECT_EQ(dispatcher->uploadQueue->GetRefCount(), 2) << "the map's and the dispatcher's";
    const auto configRequests = Requests("/config");
    ASSERT_EQ(configRequests.size(), 1u);
    EXPECT_EQ(configRequests[0].target, "/config?app=proj-d");
    EXPECT_EQ(HeaderOf(configRequests[0], kConfigAppKeyHeader), "proj-d");
    EXPECT_EQ(HeaderOf(configRequests[0], kConfigSessionHeader), "42");
    EXPECT_EQ(HeaderOf(configRequests[0], kConfigPlatformNumberHeader), "2");
    EXPECT_EQ(HeaderOf(configRequests[0], kConditionalTagHeader), "<none>");
    EXPECT_EQ(std::string(dispatcher->persisted.responseTag.c_str()), "\"tag1\"");
    const UploadParameters& parameters = dispatcher->uploadQueue->GetParameters();
    EXPECT_EQ(std::string(parameters.eventUrl.c_str()), server.Url("/events"));
    EXPECT_EQ(parameters.mode, 1);
    EXPECT_EQ(std::vector<int32_t>(parameters.intervals.begin(), parameters.intervals.end()),
              std::vector<int32_t>{5});

    // The first answer is 503: the retry after the interval delivers.
    ASSERT_TRUE(FramesUntil([&] { return dispatcher->uploadQueue->GetSender().GetRetryDelay() != 0; }));
    // Only one request is out at a time: what was sent so far was answered 503.
    const size_t failed = Requests("/events").size();
    server.SetReply("/events", LocalHttpReply());
    ASSERT_TRUE(DeliverAll());
    std::string bodies = EventBodies(failed);
    for (const char* name : {"first", "second", kAppStartEventName, kAppInstallEventName, kAppInfoEventName})
        EXPECT_EQ(Count(bodies, std::string("\"") + name + "\""), 1u) << name;
    EXPECT_LT(bodies.find("\"first\""), bodies.find("\"second\"")) << "in submission order";

    // Events after the stop of this process wait on disk and go with the next one.
    server.SetReply("/events", StatusReply(503));
    InvokeSessionEvent(kSessionEnded, 42, 0);
    EXPECT_EQ(dispatcher->GetState(), kDispatcherStopped);
    EXPECT_EQ(dispatcher->uploadQueue, nullptr);
    EXPECT_EQ(dispatcher->service.listening, 0);
    DestroyAnalyticsDispatcher();
    GetJobSystem()->RunMainThreadCallbacks();

    server.SetReply("/events", LocalHttpReply());
    dispatcher = GetAnalyticsDispatcher();
    InvokeSessionEvent(kSessionStarted, 43, 0);
    ASSERT_TRUE(FramesUntil([&] { return dispatcher->GetState() == kDispatcherRunning; }));
    const auto again = Requests("/config");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(HeaderOf(again[1], kConditionalTagHeader), "\"tag1\"") << "the stored tag goes with the request";
    ASSERT_TRUE(DeliverAll());
    bodies = EventBodies(failed);
    EXPECT_EQ(Count(bodies, std::string("\"") + kAppStopEventName + "\""), 1u);
    EXPECT_EQ(Count(bodies, std::string("\"") + kAppStartEventName + "\""), 2u);
    EXPECT_EQ(Count(bodies, std::string("\"") + kAppInstallEventName + "\""), 1u) << "once per installation";
    EXPECT_EQ(Count(bodies, "\"first\""), 1u);

    // After the second stop, every analytics block of both runs is back.
    InvokeSessionEvent(kSessionEnded, 43, 0);
    DestroyAnalyticsDispatcher();
    GetJobSystem()->RunMainThreadCallbacks();
    DestroySceneObject(manager);
    manager = nullptr;
    SetManager(kAnalyticsManagerSlot, nullptr);
    DestroySceneObject(settings);
    settings = nullptr;
    SetManager(kAnalyticsUploadSettingsSlot, nullptr);
    EXPECT_GT(AnalyticsBlockCount::TakenIn(0), 0);
    EXPECT_EQ(AnalyticsBlockCount::Outstanding(0), 0) << "category 85";
    EXPECT_EQ(AnalyticsBlockCount::Outstanding(1), 0) << "category 5";
}

TEST_F(AnalyticsDispatcherTest, SendNowGoesAheadAndADisabledServiceDiscardsAndSuspends)
{
    ServeConfig(kDisabledDocument, "\"off\"");
    MakeManager();
    AnalyticsDispatcher* dispatcher = GetAnalyticsDispatcher();
    InvokeSessionEvent(kSessionStarted, 7, 0);
    ASSERT_NE(dispatcher->uploadQueue, nullptr);
    ASSERT_TRUE(Submit("waiting"));
    EXPECT_EQ(dispatcher->GetPendingCount(), 1u);
    // Send-now goes to the queue before Running; one that the queue cannot
    // take yet (its batcher waits for the configuration) waits with the rest.
    ASSERT_TRUE(Submit("now", true));
    EXPECT_EQ(dispatcher->GetPendingCount(), 2u);

    ASSERT_TRUE(FramesUntil([&] { return dispatcher->GetState() == kDispatcherSuspended; }));
    EXPECT_FALSE(dispatcher->serviceEnabled);
    EXPECT_EQ(dispatcher->GetPendingCount(), 0u) << "discarded";
    ASSERT_TRUE(Submit("later"));
    EXPECT_EQ(dispatcher->GetPendingCount(), 1u);

    // Less than a second of play time reports no session time.
    const size_t before = dispatcher->GetPendingCount();
    dispatcher->playTimeMs = 999;
    dispatcher->ReportSessionTime();
    EXPECT_EQ(dispatcher->GetPendingCount(), before);
    dispatcher->playTimeMs = 2500;
    dispatcher->ReportSessionTime();
    EXPECT_EQ(dispatcher->GetPendingCount(), before + 1);
}

TEST_F(AnalyticsDispatcherTest, ResumingWithANewSessionFetchesTheConfigurationAgain)
{
    ServeConfig(kEnabledDocument, "\"tag1\"");
    MakeManager();
    AnalyticsDispatcher* dispatcher = GetAnalyticsDispatcher();
    InvokeSessionEvent(kSessionStarted, 1, 0);
    ASSERT_TRUE(FramesUntil([&] { return dispatcher->GetState() == kDispatcherRunning; }));
    InvokeSessionEvent(kSessionPaused, 1, 1500);
    EXPECT_EQ(dispatcher->GetState(), kDispatcherSuspended);
    EXPECT_EQ(dispatcher->uploadQueue->GetBatcher().GetState(), 2);

    InvokeSessionEvent(kSessionResumed, 1, 1500);
    EXPECT_EQ(dispatcher->GetState(), kDispatcherRunning) << "same session, configuration known";
    EXPECT_EQ(Requests("/config").size(), 1u);

    InvokeSessionEvent(kSessionPaused, 1, 1500);
    InvokeSessionEvent(kSessionResumed, 2, 0);
    EXPECT_EQ(dispatcher->GetState(), kDispatcherConfiguring);
    ASSERT_TRUE(FramesUntil([&] { return dispatcher->GetState() == kDispatcherRunning; }));
    ASSERT_EQ(Requests("/config").size(), 2u);
    EXPECT_EQ(HeaderOf(Requests("/config")[1], kConfigSessionHeader), "2");
}

TEST_F(AnalyticsDispatcherTest, TheProgramsCleanupDestroysTheDispatcher)
{
    const StartupCallbackTable& table = GetStartupCallbackTable();
    const StartupCallbackRecord* cleanup = nullptr;
    for (int32_t i = 0; i < table.GetCount(); ++i)
        if (table.GetRecord(i).cleanup == &DestroyAnalyticsDispatcherAtCleanup && !table.GetRecord(i).init)
            cleanup = &table.GetRecord(i);
    ASSERT_NE(cleanup, nullptr) << "the start-up table holds the dispatcher's clean-up";

    const CallbackList& sessionEvents = GetEventCallbackLists().lists[kSessionEventList];
    const uint32_t before = sessionEvents.GetCount();
    ServeConfig(kEnabledDocument, "\"tag1\"");
    MakeManager();
    AnalyticsDispatcher* dispatcher = GetAnalyticsDispatcher();
    EXPECT_EQ(sessionEvents.GetCount(), before + 1);
    InvokeSessionEvent(kSessionStarted, 1, 0);
    ASSERT_TRUE(FramesUntil([&] { return dispatcher->GetState() == kDispatcherRunning; }));

    // A session that never ended: the clean-up still stops and frees it.
    cleanup->cleanup(cleanup->argument);
    EXPECT_EQ(FindAnalyticsDispatcher(), nullptr);
    EXPECT_EQ(sessionEvents.GetCount(), before) << "its session callback went with it";
    InvokeSessionEvent(kSessionEnded, 1, 0);
    EXPECT_EQ(FindAnalyticsDispatcher(), nullptr);
    cleanup->cleanup(cleanup->argument); // nothing left to destroy
}

} // namespace
