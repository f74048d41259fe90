#include "web/analytics/AnalyticsSession.h"

#include "app/settings/ApplicationSettings.h"
#include "app/settings/RegistryPreferences.h"
#include "core/containers/EventCallbackLists.h"
#include "core/threads/StartupCallbackTable.h"
#include "network/WebHandlers.h"
#include "network/WebRequestTransfer.h"
#include "object/ManagerTable.h"
#include "object/ObjectTestSupport.h"
#include "platform/common/CommandLine.h"
#include "platform/windows/RegistryStore.h"
#include "support/TempDir.h"
#include "support/http/LocalHttpServer.h"
#include "web/analytics/DeviceFacts.h"
#include "web/analytics/SessionEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{

uint64_t g_SessionNow = 0;
uint64_t SessionTestClock()
{
    return g_SessionNow;
}

struct SessionEventWords
{
    int32_t state;
    uint64_t sessionId;
    uint64_t playTimeMs;
};
std::vector<SessionEventWords> g_SessionEvents;

void RecordSessionEvent(int32_t state, uint32_t idLow, uint32_t idHigh, uint32_t playLow, uint32_t playHigh)
{
    g_SessionEvents.push_back(
        {state, uint64_t(idHigh) << 32 | idLow, uint64_t(playHigh) << 32 | playLow});
}

// A request over the libcurl exchange on a thread of its own, as the player's
// web-request module makes them.
class LoopbackPingRequest : public WebRequestOperation
{
public:
    LoopbackPingRequest(const char* url, const void* body, uint32_t size, const WebHeaderMap& headers)
        : WebRequestOperation(0, Hash128{}, 0)
    {
        HeaderMap sent;
        for (const auto& [name, value] : headers)
            sent.Set(std::string_view(name), std::string_view(value), true);
        RawRequestBodySource* upload = RawRequestBodySource::Create(true, body, int32_t(size));
        std::string address = url;
        m_Thread = std::thread([this, address, sent, upload] {
            WebRequestTransfer transfer;
            BufferResponseReceiver* download = NewWebHandler<BufferResponseReceiver>();
            WebTransferResponse response;
            transfer.Perform(address.c_str(), 5000, kWebMethodPost, nullptr, false, false, sent, upload, download,
                             &response);
            download->Release();
            if (upload)
                upload->Release();
            m_Done = true;
        });
    }
    ~LoopbackPingRequest() override
    {
        if (m_Thread.joinable())
            m_Thread.join();
    }
    bool IsDone() override { return m_Done; }
    void Wait()
    {
        if (m_Thread.joinable())
            m_Thread.join();
    }

private:
    std::thread m_Thread;
    std::atomic<bool> m_Done{false};
};

std::atomic<int> g_PingsStarted{0};
WebRequestOperation* LoopbackFactory(const char* url, const void* body, uint32_t size, const WebHeaderMap& headers,
                                     int32_t, const Hash128&, uint32_t)
{
    ++g_PingsStarted;
    return NewTagged<LoopbackPingRequest>(kWebRequestCategory, url, body, size, headers);
}

class AnalyticsSessionTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        SetRegistryStoreRoot(preferences.Path().c_str());
        application.usageReportsEnabled = true;
        application.publisherName = "Maker";
        application.titleName = "Game";
        application.serviceIdentifier = "proj 1&x";
        SetManager(kApplicationSettingsSlot, &application);
        SetAnalyticsSessionClock(&SessionTestClock);
        g_SessionNow = 1'800'000'000'000ull;
        g_SessionEvents.clear();
        g_PingsStarted = 0;
        GetEventCallbackLists().lists[kSessionEventList].Register(&RecordSessionEvent, nullptr);
        SetSwitchFlagA(false);
    }
    void TearDown() override
    {
        session.reset();
        GetEventCallbackLists().lists[kSessionEventList].Unregister(&RecordSessionEvent);
        SetAnalyticsSessionClock(nullptr);
        SetAnalyticsEndpointForTests(kResumePingEndpoint, nullptr);
        SetWebRequestFactory(nullptr);
        SetSwitchFlagA(false);
        SetManager(kApplicationSettingsSlot, nullptr);
        SetRegistryStoreRoot("");
        ObjectSystemTest::TearDown();
    }
    AnalyticsSession& Session()
    {
        if (!session)
            session = std::make_unique<AnalyticsSession>();
        return *session;
    }
    // A new run: a fresh object over the same preferences.
    AnalyticsSession& Restart()
    {
        session.reset();
        return Session();
    }
    void Advance(uint64_t ms) { g_SessionNow += ms; }
    void Raise(int list) { GetEventCallbackLists().lists[list].Invoke(); }
    void Pause(bool paused) { GetEventCallbackLists().lists[kSessionPauseChangedList].Invoke1(paused); }
    void LoadScene(int32_t mode)
    {
        GetEventCallbackLists().lists[kSessionSceneLoadedList].InvokeSceneEvent(int32_t(1), (WakeBuckets*)nullptr,
                                                                                 mode);
    }
    const SessionEventWords& Last() const { return g_SessionEvents.back(); }

    TempDir preferences;
    ApplicationSettings application;
    std::unique_ptr<AnalyticsSession> session;
};

TEST_F(AnalyticsSessionTest, ConstructionRegistersFiveCallbacksAndDestructionRemovesThem)
{
    CallbackList* lists = GetEventCallbackLists().lists;
    const int watched[] = {kSessionPauseChangedList, kSessionQuittingList, kSessionProgramStopList,
                           kSessionScriptReloadList, kSessionSceneLoadedList};
    uint32_t before[5];
    for (int i = 0; i < 5; ++i)
        before[i] = lists[watched[i]].GetCount();
    AnalyticsSession& made = Session();
    EXPECT_TRUE(made.callbacksInstalled);
    EXPECT_EQ(made.state, 0);
    EXPECT_EQ(made.sessionId, 0u);
    EXPECT_EQ(made.lastStopSeconds, 0u);
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_EQ(lists[watched[i]].GetCount(), before[i] + 1) << watched[i];
        const CallbackList::Entry& entry = lists[watched[i]].GetEntry(before[i]);
        EXPECT_TRUE(entry.withUserData);
        EXPECT_EQ(entry.userData, &made);
    }
    made.UnregisterCallbacks();
    EXPECT_FALSE(made.callbacksInstalled);
    made.RegisterCallbacks();
    session.reset();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lists[watched[i]].GetCount(), before[i]) << watched[i];
}

TEST_F(AnalyticsSessionTest, StartUpTableMakesTheSessionOnce)
{
    EXPECT_EQ(GetAnalyticsSession(), nullptr);
    CreateAnalyticsSession(nullptr);
    AnalyticsSession* made = GetAnalyticsSession();
    ASSERT_NE(made, nullptr);
    CreateAnalyticsSession(nullptr);
    EXPECT_EQ(GetAnalyticsSession(), made);
    DestroyAnalyticsSession(nullptr);
    EXPECT_EQ(GetAnalyticsSession(), nullptr);
}

TEST_F(AnalyticsSessionTest, EventsFollowTheListsAndCarryStateIdAndPlayTime)
{
    Session();
    Pause(true); // no session yet: ignored
    Pause(false);
    LoadScene(1);
    EXPECT_TRUE(g_SessionEvents.empty());

    LoadScene(2);
    ASSERT_EQ(g_SessionEvents.size(), 1u);
    EXPECT_EQ(Last().state, kSessionStarted);
    const uint64_t id = Last().sessionId;
    EXPECT_NE(id, 0u);
    EXPECT_EQ(id >> 63, 0u);
    EXPECT_EQ(uint64_t(ReadPreferenceInt64(kSessionIdPreferenceKey, 0)), id);

    Advance(5000);
    Pause(true);
    Pause(true); // the same state twice: one event
    ASSERT_EQ(g_SessionEvents.size(), 2u);
    EXPECT_EQ(Last().state, kSessionPaused);
    EXPECT_EQ(Last().playTimeMs, 5000u);
    EXPECT_EQ(ReadPreferenceInt64(kSessionPlayTimePreferenceKey, 0), 5000);
    EXPECT_EQ(uint64_t(ReadPreferenceInt64(kSessionStopTimePreferenceKey, 0)), g_SessionNow);

    Advance(60000);
    Pause(false);
    EXPECT_EQ(Last().state, kSessionResumed);
    EXPECT_EQ(Last().sessionId, id);
    Advance(1000);
    Pause(true);
    Advance(9000);
    // Ending a paused session keeps the pause's play time.
    Raise(kSessionQuittingList);
    EXPECT_EQ(Last().state, kSessionEnded);
    EXPECT_EQ(Last().playTimeMs, 6000u);
    EXPECT_EQ(Last().sessionId, id);
    EXPECT_EQ(g_SessionEvents.size(), 5u);

    // Program stop and script reload end a running session as well.
    for (int list : {kSessionProgramStopList, kSessionScriptReloadList})
    {
        LoadScene(4);
        Advance(1000);
        Raise(list);
        EXPECT_EQ(Last().state, kSessionEnded) << list;
    }
    EXPECT_EQ(Last().playTimeMs, 8000u);
}

TEST_F(AnalyticsSessionTest, RestartsContinueWithinThirtyMinutesOfTheStop)
{
    struct Case
    {
        const char* what;
        int64_t gapMs;
        bool continues;
    } cases[] = {{"a minute", 60000, true},
                 {"exactly the limit", kSessionContinueMilliseconds, true},
                 {"one past the limit", kSessionContinueMilliseconds + 1, false},
                 {"a stop time in the future", -3600000, true}};
    for (const Case& c : cases)
    {
        WritePreferenceInt64(kSessionIdPreferenceKey, 0);
        Restart().SetState(kSessionStarted);
        const uint64_t id = Session().sessionId;
        Advance(4000);
        Session().End();
        g_SessionNow = uint64_t(int64_t(g_SessionNow) + c.gapMs);
        Restart().SetState(kSessionStarted);
        EXPECT_EQ(Session().sessionId == id, c.continues) << c.what;
        EXPECT_EQ(Session().playTimeMs, c.continues ? 4000u : 0u) << c.what;
        Advance(1000);
        Session().End();
        EXPECT_EQ(Session().playTimeMs, c.continues ? 5000u : 1000u) << c.what;
        g_SessionNow = 1'800'000'000'000ull;
    }
}

TEST_F(AnalyticsSessionTest, StoredValuesThatGiveANewSession)
{
    struct Case
    {
        const char* id;
        const char* playTime;
    } cases[] = {{"77", "0"}, {"0", "500"}, {"x1", "500"}, {"77", "junk"}};
    for (const Case& c : cases)
    {
        WritePreferenceText(kSessionIdPreferenceKey, c.id);
        WritePreferenceText(kSessionPlayTimePreferenceKey, c.playTime);
        WritePreferenceInt64(kSessionStopTimePreferenceKey, int64_t(g_SessionNow));
        Restart().SetState(kSessionStarted);
        EXPECT_NE(Session().sessionId, 77u) << c.id << " " << c.playTime;
        EXPECT_NE(Session().sessionId, 0u);
        EXPECT_EQ(Session().playTimeMs, 0u);
    }
    // A stored id with play time continues.
    WritePreferenceInt64(kSessionIdPreferenceKey, 77);
    WritePreferenceInt64(kSessionPlayTimePreferenceKey, 500);
    Restart().SetState(kSessionStarted);
    EXPECT_EQ(Session().sessionId, 77u);
    EXPECT_EQ(Session().playTimeMs, 500u);
}

TEST_F(AnalyticsSessionTest, LongPauseResumesIntoANewSessionAndARestartRereadsThePreferences)
{
    Session().SetState(kSessionStarted);
    const uint64_t id = Session().sessionId;
    Advance(2000);
    Session().SetState(kSessionPaused);
    Advance(uint64_t(kSessionContinueMilliseconds) + 1);
    Session().SetState(kSessionResumed);
    EXPECT_NE(Session().sessionId, id);
    EXPECT_EQ(Session().playTimeMs, 0u);

    // A start while resumed re-reads the stored values: the interval since the
    // resume is dropped, since only pauses and ends add play time.
    Restart().SetState(kSessionStarted);
    const uint64_t third = Session().sessionId;
    Advance(2000);
    Session().SetState(kSessionPaused);
    Advance(1000);
    Session().SetState(kSessionResumed);
    Advance(3000);
    Session().SetState(kSessionStarted);
    EXPECT_EQ(Session().sessionId, third);
    EXPECT_EQ(Session().playTimeMs, 2000u);
}

TEST_F(AnalyticsSessionTest, StopSecondsNeedTheSettingsConsentAndAnInteractiveRun)
{
    Session().SetState(kSessionStarted);
    Session().SetState(kSessionPaused);
    EXPECT_EQ(Session().lastStopSeconds, uint32_t(g_SessionNow / 1000));

    application.usageReportsEnabled = false;
    Advance(10000);
    Session().SetState(kSessionResumed);
    Session().SetState(kSessionPaused);
    EXPECT_EQ(Session().lastStopSeconds, uint32_t((g_SessionNow - 10000) / 1000));

    application.usageReportsEnabled = true;
    SetSwitchFlagA(true);
    Advance(10000);
    Session().End();
    EXPECT_EQ(Session().lastStopSeconds, uint32_t((g_SessionNow - 20000) / 1000));
    EXPECT_EQ(Last().state, kSessionEnded) << "events work as usual";
    EXPECT_EQ(g_PingsStarted, 0);
}

TEST(AnalyticsFormEncode, KeepsUnreservedBytesAndEscapesTheRest)
{
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {{"aZ09-._~", "aZ09-._~"}, {"a b&c=d", "a+b%26c%3Dd"}, {"\xC3\xA9/+%", "%C3%A9%2F%2B%25"},
                 {"\xE9", "%E9"}, {"\x1F\x7F", "%1F%7F"}, {"", ""}};
    for (const Case& c : cases)
        EXPECT_STREQ(FormEncode(c.in).c_str(), c.out) << c.in;
}

std::map<std::string, std::string> g_StartedHeaders;
std::string g_StartedBody;
WebRequestOperation* CapturingFactory(const char*, const void* body, uint32_t size, const WebHeaderMap& headers,
                                      int32_t, const Hash128&, uint32_t)
{
    g_StartedHeaders.clear();
    for (const auto& [name, value] : headers)
        g_StartedHeaders[name.c_str()] = value.c_str();
    g_StartedBody.assign(static_cast<const char*>(body), size);
    return nullptr;
}

TEST(AnalyticsWebRequest, VersionHeaderGoesIntoACopyForHttpAddressesOnly)
{
    SetWebRequestFactory(&CapturingFactory);
    const std::string version = GetVersionText().c_str();
    struct Case
    {
        const char* url;
        bool versioned;
    } cases[] = {{"http://host/a", true}, {"https://host/a", true}, {"http", true},
                 {"htt", false},          {"ftp://host/a", false},  {"file:///tmp/x", false}};
    for (const Case& c : cases)
    {
        WebHeaderMap headers;
        headers.emplace(String("A"), String("1"));
        StartAnalyticsWebRequest(c.url, String("body"), headers);
        EXPECT_EQ(headers.size(), 1u) << "the caller's map is left as it was";
        EXPECT_EQ(g_StartedHeaders.count(kVersionHeaderName) == 1, c.versioned) << c.url;
        if (c.versioned)
        {
            EXPECT_EQ(g_StartedHeaders[kVersionHeaderName], version) << c.url;
        }
        EXPECT_EQ(g_StartedHeaders["A"], "1");
        EXPECT_EQ(g_StartedBody, "body");
    }
    // A name the map holds keeps its value.
    WebHeaderMap own;
    own.emplace(String(kVersionHeaderName), String("mine"));
    StartAnalyticsWebRequest("http://host/", String(), own);
    EXPECT_EQ(g_StartedHeaders[kVersionHeaderName], "mine");
    SetWebRequestFactory(nullptr);
}

class AnalyticsResumePingTest : public AnalyticsSessionTest
{
protected:
    void SetUp() override
    {
        AnalyticsSessionTest::SetUp();
        url = server.Url("/ping");
        SetAnalyticsEndpointForTests(kResumePingEndpoint, url.c_str());
        SetWebRequestFactory(&LoopbackFactory);
    }
    void WaitForPing()
    {
        if (Session().pingRequest)
            static_cast<LoopbackPingRequest*>(Session().pingRequest)->Wait();
    }

    LocalHttpServer server;
    std::string url;
};

TEST_F(AnalyticsResumePingTest, ResumeAfterALongStopPostsTheBody)
{
    Session().SetUserText("player one");
    Session().SetState(kSessionStarted);
    Session().SetState(kSessionPaused);
    Advance(1800 * 1000);
    Session().SetState(kSessionResumed);
    EXPECT_EQ(g_PingsStarted, 0) << "1800 s is not more than 1800 s";

    Session().SetState(kSessionPaused);
    Advance(1801 * 1000);
    Session().SetState(kSessionResumed);
    EXPECT_EQ(g_PingsStarted, 1);
    EXPECT_EQ(Session().lastStopSeconds, 0u);
    WaitForPing();

    const std::vector<LocalHttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const LocalHttpRequest& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/ping");
    const std::string expected = std::string("&version=") + GetVersionText().c_str() + "&os=" +
                                 FormEncode(GetOperatingSystemText()).c_str() + "&user=player+one" +
                                 "&project=proj+1%26x";
    EXPECT_EQ(request.body, expected);
    ASSERT_NE(request.Header(kPingHeaderName), nullptr);
    EXPECT_EQ(*request.Header(kPingHeaderName), kPingHeaderValue);
    ASSERT_NE(request.Header(kVersionHeaderName), nullptr);
    EXPECT_EQ(*request.Header(kVersionHeaderName), GetVersionText().c_str());
}

TEST_F(AnalyticsResumePingTest, ResumeWithoutAPauseOfThisRunPingsAgain)
{
    Session().SetState(kSessionStarted);
    Session().SetState(kSessionResumed); // lastStopSeconds is still 0
    EXPECT_EQ(g_PingsStarted, 1);
    WaitForPing();
    Session().SetState(kSessionStarted);
    Session().SetState(kSessionResumed);
    EXPECT_EQ(g_PingsStarted, 2) << "the previous request is released first";
    WaitForPing();
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(AnalyticsResumePingTest, BatchRunsAndClearedConsentSendNothing)
{
    SetSwitchFlagA(true);
    Session().SetState(kSessionStarted);
    Session().SetState(kSessionResumed);
    Session().SetState(kSessionPaused);
    EXPECT_EQ(Session().lastStopSeconds, 0u);
    SetSwitchFlagA(false);
    application.usageReportsEnabled = false;
    Session().SetState(kSessionResumed);
    EXPECT_EQ(g_PingsStarted, 0);
    EXPECT_EQ(Last().state, kSessionResumed);
}

TEST_F(AnalyticsResumePingTest, FailingServersChangeNothing)
{
    LocalHttpReply failure;
    failure.status = 500;
    failure.reason = "Internal Server Error";
    server.SetReply("/ping", failure);
    Session().SetState(kSessionStarted);
    Session().SetState(kSessionResumed);
    WaitForPing();

    // Nobody listening on the address.
    const std::string closed = "http://127.0.0.1:1/ping";
    SetAnalyticsEndpointForTests(kResumePingEndpoint, closed.c_str());
    Session().SetState(kSessionStarted);
    Session().SetState(kSessionResumed);
    WaitForPing();
    EXPECT_EQ(g_PingsStarted, 2);
    EXPECT_EQ(Session().state, kSessionResumed);
    EXPECT_EQ(Last().state, kSessionResumed);
    EXPECT_EQ(server.Requests().size(), 1u) << "no retry";
}

} // namespace
