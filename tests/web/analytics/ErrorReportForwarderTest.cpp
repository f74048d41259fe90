#include "web/analytics/ErrorReportForwarder.h"

#include "core/containers/EventCallbackLists.h"
#include "core/memory/NewTagged.h"
#include "files/FileSystem.h"
#include "network/HttpDownload.h"
#include "network/WebRequest.h"
#include "object/ObjectTestSupport.h"
#include "support/WaitUntil.h"
#include "support/http/LocalHttpServer.h"
#include "web/analytics/BatchSender.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A request that is over at once; the body is kept for the test.
class FinishedRequest final : public WebRequestOperation
{
public:
    FinishedRequest() : WebRequestOperation(0, Hash128{}, 0) {}
    bool IsDone() override { return true; }
};

std::mutex g_PostsLock;
std::vector<std::string> g_Posts;
bool g_RefuseRequests = false;

WebRequestOperation* RecordingFactory(const char*, const void* body, uint32_t size, const WebHeaderMap&, int32_t,
                                      const Hash128&, uint32_t)
{
    if (g_RefuseRequests)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_PostsLock);
    g_Posts.emplace_back(static_cast<const char*>(body), size);
    return NewTagged<FinishedRequest>(kWebRequestCategory);
}

// The count member of each post, in order.
std::vector<int> PostedCounts()
{
    std::lock_guard<std::mutex> lock(g_PostsLock);
    std::vector<int> counts;
    for (const std::string& post : g_Posts)
        counts.push_back(std::stoi(post.substr(post.rfind("\"count\":") + 8)));
    return counts;
}

class ErrorReportForwarderTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        g_Posts.clear();
        g_RefuseRequests = false;
        SetWebRequestFactory(&RecordingFactory);
    }
    void TearDown() override
    {
        SetWebRequestFactory(nullptr);
        ObjectSystemTest::TearDown();
    }
    static void Log(const char* message, const char* stack, int kind = kForwardedLogKind)
    {
        GetEventCallbackLists().lists[kLogMessageEventList].InvokeLogEvent(message, stack, kind, true);
    }
};

TEST_F(ErrorReportForwarderTest, TheFirstOccurrenceGoesAtOnceAndRepeatsAtTheFlush)
{
    ErrorReportForwarder forwarder("https://reports/x", "proj 1");
    EXPECT_EQ(std::string(forwarder.GetEndpoint().c_str()), "https://reports/x?project=proj+1");
    for (int i = 0; i < 5; ++i)
        Log("boom", "at A");
    Log("boom", "at B");
    Log("ignored", "not an exception", 3);
    EXPECT_EQ(PostedCounts(), (std::vector<int>{1, 1}));
    EXPECT_EQ(forwarder.GetReportCount(), 2u);
    EXPECT_EQ(forwarder.Flush(), 1u) << "only the repeats";
    EXPECT_EQ(PostedCounts(), (std::vector<int>{1, 1, 4}));
    EXPECT_EQ(forwarder.GetReportCount(), 0u);
    Log("boom", "at A");
    EXPECT_EQ(PostedCounts().size(), 4u) << "after a flush it is new again";

    // Quitting and the program's stop flush through their event lists.
    for (int list : {kQuittingEventList, kProgramStopEventList})
    {
        forwarder.Flush();
        const size_t before = PostedCounts().size();
        Log("boom", "at A");
        Log("boom", "at A");
        GetEventCallbackLists().lists[list].Invoke();
        ASSERT_EQ(PostedCounts().size(), before + 2) << list;
        EXPECT_EQ(PostedCounts().back(), 1);
    }
}

TEST_F(ErrorReportForwarderTest, ScriptReloadsKeepOneCollectorAndShutdownRemovesIt)
{
    {
        ErrorReportForwarder forwarder("https://reports", "p");
        for (int i = 0; i < 3; ++i)
            GetEventCallbackLists().lists[kScriptDomainReloadEventList].Invoke();
        Log("once", "s");
        EXPECT_EQ(PostedCounts().size(), 1u);
        EXPECT_EQ(forwarder.Flush(), 0u) << "one entry was logged once, not counted again";
        forwarder.Shutdown();
        EXPECT_TRUE(forwarder.IsShutDown());
    }
    // Nothing of the forwarder is left on the lists.
    Log("gone", "s");
    GetEventCallbackLists().lists[kQuittingEventList].Invoke();
    GetEventCallbackLists().lists[kScriptDomainReloadEventList].Invoke();
    Log("still gone", "s");
    EXPECT_EQ(PostedCounts().size(), 1u);
}

TEST_F(ErrorReportForwarderTest, KeysLookAtTheFirstBytesOnly)
{
    ErrorReportForwarder forwarder("https://reports", "p");
    const std::string message(255, 'm');
    const std::string stack(4096, 's');
    Log((message + "one").c_str(), (stack + "one").c_str());
    Log((message + "two").c_str(), (stack + "two").c_str());
    EXPECT_EQ(forwarder.GetReportCount(), 1u);
    Log((message.substr(1) + "x").c_str(), stack.c_str());
    EXPECT_EQ(forwarder.GetReportCount(), 2u);
    std::lock_guard<std::mutex> lock(g_PostsLock);
    ASSERT_FALSE(g_Posts.empty());
    EXPECT_NE(g_Posts[0].find("\"message\":\"" + message + "\""), std::string::npos)
        << "the message is cut to 255 bytes";
}

TEST_F(ErrorReportForwarderTest, TheReportText)
{
    ErrorReport report;
    report.projectId = "p";
    report.message = "m \"q\"";
    report.stackTrace = "s";
    report.applicationVersion = "1.0";
    report.operatingSystem = "os";
    report.processor = "cpu";
    report.graphicsDevice = "gpu";
    report.count = 3;
    String text;
    report.ToJsonText(text);
    EXPECT_EQ(std::string(text.c_str()),
              "{\"projectId\":\"p\",\"message\":\"m \\\"q\\\"\",\"stackTrace\":\"s\",\"applicationVersion\":\"1.0\","
              "\"os\":\"os\",\"processor\":\"cpu\",\"graphicsDevice\":\"gpu\",\"count\":3}");
}

TEST_F(ErrorReportForwarderTest, TooManyReportsOrRepeatsSwitchItOff)
{
    {
        ErrorReportForwarder forwarder("https://reports", "p");
        for (int i = 0; i < 101; ++i)
            Log(("distinct " + std::to_string(i)).c_str(), "s");
        EXPECT_FALSE(forwarder.IsEnabled());
        EXPECT_EQ(PostedCounts().size(), 101u) << "the 101st is still posted";
        Log("after", "s");
        EXPECT_EQ(PostedCounts().size(), 101u);
    }
    g_Posts.clear();
    ErrorReportForwarder forwarder("https://reports", "p");
    // The first is posted; 10000 repeats are still counted, the next one is too many.
    for (int i = 0; i < 10001; ++i)
        Log("again", "s");
    EXPECT_TRUE(forwarder.IsEnabled());
    Log("again", "s");
    EXPECT_FALSE(forwarder.IsEnabled());
    EXPECT_EQ(PostedCounts(), (std::vector<int>{1, 10001}));
}

TEST_F(ErrorReportForwarderTest, CaptureOffAndNoWebRequests)
{
    ErrorReportForwarder forwarder("https://reports", "p");
    Log("first", "s");
    Log("first", "s");
    forwarder.SetCaptureEnabled(false);
    Log("first", "s");
    Log("second", "s");
    EXPECT_EQ(forwarder.Flush(), 1u) << "flushes still post";
    EXPECT_EQ(PostedCounts(), (std::vector<int>{1, 1}));

    forwarder.SetCaptureEnabled(true);
    g_RefuseRequests = true;
    Log("dropped", "s");
    Log("dropped", "s");
    g_RefuseRequests = false;
    EXPECT_EQ(forwarder.Flush(), 1u);
    EXPECT_EQ(PostedCounts().back(), 2) << "the count of a report that could not go waits for the flush";
}

TEST_F(ErrorReportForwarderTest, AWorkerThreadLogAndAMainThreadFlushLoseNoCount)
{
    ErrorReportForwarder forwarder("https://reports", "p");
    constexpr int kLogs = 5000;
    std::thread worker([] {
        for (int i = 0; i < kLogs; ++i)
            GetEventCallbackLists().lists[kLogMessageEventList].InvokeLogEvent("busy", "s", kForwardedLogKind, false);
    });
    for (int i = 0; i < 50; ++i)
        forwarder.Flush();
    worker.join();
    forwarder.Flush();
    int total = 0;
    for (int count : PostedCounts())
        total += count;
    EXPECT_EQ(total, kLogs);
}

TEST_F(ErrorReportForwarderTest, ThePostAsTheServerReceivesIt)
{
    CreateFileSystem();
    LocalHttpServer server;
    SetWebRequestFactory(&CreateHttpDownload);
    {
        ErrorReportForwarder forwarder(server.Url("/report").c_str(), "proj");
        Log("server", "stack");
        ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 1; }, [] {}, 30));
        // Shutting down while posts run hands them to the requests' completion list.
    }
    WaitUntil([] { return WebRequestOperation::GetPendingCompletionCount() == 0; },
              [] { WebRequestOperation::RunCompletionCallbacks(); }, 30);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/report?project=proj");
    ASSERT_NE(requests[0].Header(kContentTypeHeader), nullptr);
    EXPECT_EQ(*requests[0].Header(kContentTypeHeader), kJsonContentType);
    EXPECT_EQ(requests[0].body.rfind("{\"projectId\":\"proj\",\"message\":\"server\",\"stackTrace\":\"stack\"", 0),
              0u);
}

} // namespace
