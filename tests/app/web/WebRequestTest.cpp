/*
 * Runs web requests end to end against a local HTTP server and checks their state, error code, log
 * output and what the server received. The fixture starts the job queues, and most tests build a
 * request with Make, attach handlers, then Run it until a worker has finished it. Other tests act
 * while the transfer is still going, using delayed replies to hold it open. The script handler
 * tests also pump received data on the test's own thread, because the worker depends on that to
 * finish. Requests are counted in a global registry, which shows when the last reference to one is
 * gone.
 */
#include "app/web/WebRequest.h"

#include "app/GlobalJobQueue.h"
#include "app/web/WebTransferModule.h"
#include "network/ScriptResponseReceiver.h"
#include "network/WebHandlers.h"
#include "network/WebTransferState.h"
#include "support/LogCapture.h"
#include "support/http/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{

class WebRequestJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The default job queue comes up first and goes down last; TearDown destroys the web
        // transfer module while that queue still exists.
        StartDefaultJobQueue();
        StartWebTransferSystem();
        CreateWebTransferJobQueue();
    }
    void TearDown() override
    {
        DestroyWebTransferModule();
        ShutdownDefaultJobQueue();
    }

    static WebRequest* Make(const std::string& url)
    {
        WebRequest* request = WebRequest::Create();
        // EXPECT is used because a gtest ASSERT can only stand in a function that returns void. On
        // failure the caller gets null, so the URL is set only on a real request.
        EXPECT_NE(request, nullptr);
        if (request)
        {
            EXPECT_EQ(request->SetUrl(url), 0);
        }
        return request;
    }
    static bool WaitDone(WebRequest* request)
    {
        // The deadline turns a stuck transfer into a test failure instead of a hang. IsDone is
        // read again after the loop, so a request that finishes right at the deadline still
        // counts.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!request->IsDone() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return request->IsDone();
    }
    // Sends, waits and lets the pending operation go.
    static void Run(WebRequest* request)
    {
        void* operation = nullptr;
        // A failed ASSERT leaves only Run, not the test that called it, so the caller's later
        // checks still execute.
        ASSERT_EQ(request->Send(&operation), 0);
        ASSERT_TRUE(WaitDone(request));
    }

    LocalHttpServer server;
};

LocalHttpReply Redirect(int status, const std::string& location, const char* headerName = "Location")
{
    LocalHttpReply reply;
    reply.status = status;
    reply.reason = "Moved";
    // An empty location leaves the header out altogether, which is how the reply with no redirect
    // target is made. The header name can be changed to test other spellings, such as lower case.
    if (!location.empty())
        reply.headers.push_back({headerName, location});
    return reply;
}

LocalHttpReply Ok(const std::string& body)
{
    LocalHttpReply reply;
    reply.body = body;
    return reply;
}

// A plain TEST without the fixture, so this test starts no module before calling Create. The
// refusal must give null and exactly one log record.
TEST(WebRequestWithoutModuleTest, CreateIsRefusedAndLogged)
{
    LogCapture log;
    EXPECT_EQ(WebRequest::Create(), nullptr);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].line, kWebRequestCreateWithoutModuleLine);
    EXPECT_EQ(log.Records()[0].mode, kWebRequestCreateWithoutModuleMode);
}

TEST(WebRequestErrorTextTest, TextsCoverTwoToThirtySeven)
{
    EXPECT_EQ(GetWebRequestErrorText(0), nullptr);
    EXPECT_EQ(GetWebRequestErrorText(1), nullptr);
    // Both ends belong to the range, so 36 codes have a text. The neighbours 1 and 38, as well as
    // 0 and -1, must give null.
    for (int32_t code = 2; code <= 37; ++code)
        EXPECT_NE(GetWebRequestErrorText(code), nullptr) << code;
    EXPECT_EQ(GetWebRequestErrorText(38), nullptr);
    EXPECT_EQ(GetWebRequestErrorText(-1), nullptr);
}

TEST_F(WebRequestJobTest, NewRequestDefaultsRegistryAndLibraryUses)
{
    const uint32_t before = GetWebRequestCount();
    // Counts are compared with their values from before Create, so the test does not depend on
    // what the running module already holds. One request adds two library references, and Dispose
    // must give both back.
    const int32_t uses = GetWebTransferState().libraryReferences.load();
    WebRequest* request = WebRequest::Create();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetState(), kWebRequestCreated);
    EXPECT_EQ(request->GetMethod(), kWebMethodGet);
    EXPECT_EQ(request->GetResult(), 0);
    EXPECT_EQ(request->GetTimeout(), 0);
    EXPECT_TRUE(request->GetChunkedTransfer());
    EXPECT_TRUE(request->GetUseContinue());
    EXPECT_EQ(request->GetRedirectLimit(), 32);
    EXPECT_EQ(request->GetRedirectCount(), 0);
    EXPECT_EQ(request->GetResponseCode(), -1);
    EXPECT_EQ(GetWebRequestCount(), before + 1);
    EXPECT_EQ(GetWebTransferState().libraryReferences.load(), uses + 2);
    request->Dispose();
    EXPECT_EQ(GetWebRequestCount(), before);
    EXPECT_EQ(GetWebTransferState().libraryReferences.load(), uses);
}

TEST_F(WebRequestJobTest, RequestWithoutHandlersEndsDone)
{
    LocalHttpReply reply = Ok("discarded");
    // The delay keeps the reply away while the progress is read just after Send, so 0 is expected
    // there and 1 only once the request is done.
    reply.delayMs = 300;
    server.SetReply("/plain", reply);
    WebRequest* request = Make(server.Url("/plain"));
    // Send also accepts null when the caller does not want the pending operation.
    ASSERT_EQ(request->Send(nullptr), 0);
    EXPECT_EQ(request->GetDownloadProgress(), 0.0f);
    ASSERT_TRUE(WaitDone(request));
    EXPECT_EQ(request->GetState(), kWebRequestDone);
    EXPECT_EQ(request->GetResponseCode(), 200);
    EXPECT_EQ(request->GetError(), 0);
    EXPECT_EQ(request->GetErrorText(), nullptr);
    EXPECT_EQ(request->GetDownloadProgress(), 1.0f);
    request->Dispose();
}

TEST_F(WebRequestJobTest, RedirectStatusesDecideBodyAndMethod)
{
    struct Case
    {
        int status;
        const char* secondMethod;
        bool bodyAgain;
    };
    // Every row starts as a POST with a body. Only 307 sends the body again; 308 stays a POST but
    // its second request has an empty body, and 301, 302 and 303 turn into a GET without one.
    const Case cases[] = {{307, "POST", true},
                          {308, "POST", false},
                          {302, "GET", false},
                          {303, "GET", false},
                          {301, "GET", false}};
    for (const Case& c : cases)
    {
        // A server for each case makes its request list start empty, so entry 0 is the first
        // attempt and entry 1 the redirected one.
        LocalHttpServer local;
        local.SetReply("/from", Redirect(c.status, "/to"));
        local.SetReply("/to", Ok("arrived"));
        WebRequest* request = Make(local.Url("/from"));
        ASSERT_EQ(request->SetMethod(kWebMethodPost), 0);
        RawRequestBodySource* body = RawRequestBodySource::Create(true, "payload", 7);
        request->SetUploadHandler(body);
        // The test gives up its reference before sending, so the request has to keep the body
        // source alive by itself. The receiver is released only after its text has been read.
        body->Release();
        BufferResponseReceiver* receiver = NewWebHandler<BufferResponseReceiver>();
        request->SetDownloadHandler(receiver);
        Run(request);
        EXPECT_EQ(request->GetState(), kWebRequestDone) << c.status;
        EXPECT_EQ(request->GetResponseCode(), 200) << c.status;
        EXPECT_EQ(receiver->GetText(), "arrived") << c.status;
        const std::vector<LocalHttpRequest> seen = local.Requests();
        ASSERT_EQ(seen.size(), 2u) << c.status;
        EXPECT_EQ(seen[0].body, "payload");
        EXPECT_EQ(seen[1].method, c.secondMethod) << c.status;
        EXPECT_EQ(seen[1].body, c.bodyAgain ? "payload" : "") << c.status;
        receiver->Release();
        request->Dispose();
    }
}

TEST_F(WebRequestJobTest, GetRedirectWithoutDownloadHandlerWarnsWithNewUrl)
{
    server.SetReply("/from", Redirect(302, "/to"));
    server.SetReply("/to", Ok(""));
    LogCapture log;
    WebRequest* request = Make(server.Url("/from"));
    Run(request);
    bool warned = false;
    // Other records may be logged as well, so the test searches for one that matches in line, mode
    // and the full redirected URL.
    for (const LogCapture::Record& record : log.Records())
        if (record.line == kWebRequestRedirectToGetLine && record.mode == kWebRequestRedirectToGetMode &&
            record.message.find(server.Url("/to")) != std::string::npos)
            warned = true;
    EXPECT_TRUE(warned);
    request->Dispose();
}

TEST_F(WebRequestJobTest, RedirectLimitsAndLocations)
{
    // A chain /r0 -> /r1 -> ... -> /r40 -> 200.
    for (int i = 0; i < 40; ++i)
        server.SetReply("/r" + std::to_string(i), Redirect(302, "r" + std::to_string(i + 1)));
    server.SetReply("/r40", Ok("end"));
    server.SetReply("/loop", Redirect(301, "/loop"));
    server.SetReply("/bare", Redirect(302, ""));
    server.SetReply("/lower", Redirect(303, "/r40", "location"));
    server.SetReply("/notmod", Redirect(304, "/r40"));
    struct Case
    {
        const char* path;
        int32_t limit;
        int32_t state;
        int32_t result;
        size_t requests;
    };
    // A limit of 0 fails on the first redirect, after one request. The loop with limit 32 makes
    // the first request plus 32 followed ones, 33 in all, before the next redirect is refused.
    // With -1 the chain is not limited: /r0 to /r40 gives 41 requests, each relative location
    // being resolved against the current URL. A 304 is not followed even though it has a location,
    // so it ends done at limit 0.
    const Case cases[] = {
        {"/r0", 0, kWebRequestFailed, kWebErrorTooManyRedirects, 1},
        {"/loop", 32, kWebRequestFailed, kWebErrorTooManyRedirects, 33},
        {"/r0", -1, kWebRequestDone, 0, 41},
        {"/bare", 32, kWebRequestFailed, kWebErrorNoLocation, 1},
        {"/lower", 32, kWebRequestDone, 0, 2},
        {"/notmod", 0, kWebRequestDone, 0, 1},
    };
    for (const Case& c : cases)
    {
        // The server is shared by all rows, so each row counts only the requests added since this
        // point.
        const size_t before = server.Requests().size();
        WebRequest* request = Make(server.Url(c.path));
        ASSERT_EQ(request->SetRedirectLimit(c.limit), 0);
        Run(request);
        EXPECT_EQ(request->GetState(), c.state) << c.path << " " << c.limit;
        EXPECT_EQ(request->GetResult(), c.result) << c.path << " " << c.limit;
        EXPECT_EQ(server.Requests().size() - before, c.requests) << c.path << " " << c.limit;
        request->Dispose();
    }
    WebRequest* request = WebRequest::Create();
    // 128 is the highest limit accepted and 129 the first refused. This request is never sent, so
    // the setter's return value is all that is checked.
    EXPECT_EQ(request->SetRedirectLimit(129), kWebErrorRedirectLimitInvalid);
    EXPECT_EQ(request->SetRedirectLimit(128), 0);
    request->Dispose();
}

TEST_F(WebRequestJobTest, RedirectToLocalFileIsRefused)
{
    // The target is a real file with content, so a redirect that was followed would put bytes into
    // the receiver. The length of 0 shows that none were read.
    const std::string path = ::testing::TempDir() + "webrequest_secret.txt";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("secret", file);
    std::fclose(file);
    server.SetReply("/evil", Redirect(302, "file://" + path));
    LogCapture log;
    WebRequest* request = Make(server.Url("/evil"));
    BufferResponseReceiver* receiver = NewWebHandler<BufferResponseReceiver>();
    request->SetDownloadHandler(receiver);
    Run(request);
    EXPECT_EQ(request->GetState(), kWebRequestFailed);
    EXPECT_EQ(request->GetResult(), kWebErrorUnknown);
    EXPECT_EQ(receiver->GetDataLength(), 0u);
    bool said = false;
    // One record naming the file scheme is enough; its line and mode are not compared.
    for (const LogCapture::Record& record : log.Records())
        said = said || record.message.find("file://") != std::string::npos;
    EXPECT_TRUE(said);
    receiver->Release();
    request->Dispose();
    std::remove(path.c_str());

    // A first attempt may read a local file.
    file = std::fopen(path.c_str(), "wb");
    std::fputs("local", file);
    std::fclose(file);
    // The same kind of URL now succeeds because the request starts with it instead of being
    // redirected to it. The file is written again since the first half removed it.
    request = Make("file://" + path);
    receiver = NewWebHandler<BufferResponseReceiver>();
    request->SetDownloadHandler(receiver);
    Run(request);
    EXPECT_EQ(request->GetState(), kWebRequestDone);
    EXPECT_EQ(receiver->GetText(), "local");
    receiver->Release();
    request->Dispose();
    std::remove(path.c_str());
}

TEST_F(WebRequestJobTest, AbortBeforeStartAndBadMethodsFail)
{
    server.SetReply("/x", Ok("x"));
    WebRequest* aborted = Make(server.Url("/x"));
    // Aborting before Send does not make Send fail: Run still expects 0 from it. The error appears
    // only in the finished request, with response code 0 because no reply was received.
    aborted->Abort();
    Run(aborted);
    EXPECT_EQ(aborted->GetState(), kWebRequestFailed);
    EXPECT_EQ(aborted->GetError(), kWebErrorAborted);
    EXPECT_EQ(aborted->GetResponseCode(), 0);
    EXPECT_STREQ(aborted->GetErrorText(), GetWebRequestErrorText(kWebErrorAborted));
    aborted->Dispose();

    WebRequest* unknown = Make(server.Url("/x"));
    // The setter's result is not checked. What matters is that the finished request reports the
    // unknown method, as it also must for the empty custom method below.
    unknown->SetMethod(5);
    Run(unknown);
    EXPECT_EQ(unknown->GetError(), kWebErrorUnknownMethod);
    unknown->Dispose();

    WebRequest* empty = Make(server.Url("/x"));
    empty->SetCustomMethod("");
    EXPECT_EQ(empty->GetMethod(), kWebMethodCustom);
    Run(empty);
    EXPECT_EQ(empty->GetError(), kWebErrorUnknownMethod);
    empty->Dispose();
    // Checked after all three failures, which shows that none of them reached the server.
    EXPECT_TRUE(server.Requests().empty());

    WebRequest* request = WebRequest::Create();
    request->SetCustomMethod("PATCH");
    // Choosing a standard method must clear the custom text, so that PATCH does not linger beside
    // PUT.
    request->SetMethod(kWebMethodPut);
    EXPECT_TRUE(request->GetCustomMethod().empty());
    request->Dispose();
}

TEST_F(WebRequestJobTest, SentRequestRefusesSecondSendAndSetters)
{
    LocalHttpReply reply = Ok("first");
    // Keeps the transfer open while the second Send and the setters are tried. Without the delay
    // they could run against a request that is already finished.
    reply.delayMs = 200;
    server.SetReply("/once", reply);
    WebRequest* request = Make(server.Url("/once"));
    void* operation = nullptr;
    ASSERT_EQ(request->Send(&operation), 0);
    void* second = nullptr;
    EXPECT_EQ(request->Send(&second), kWebErrorAlreadySent);
    // A refused Send must leave the caller's pointer untouched, so it is still null.
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(request->SetUrl("http://127.0.0.1:1/other"), kWebErrorNotModifiable);
    EXPECT_EQ(request->SetRequestHeader("X-Late", "1"), kWebErrorNotModifiable);
    EXPECT_EQ(request->SetMethod(kWebMethodPost), kWebErrorNotModifiable);
    EXPECT_EQ(request->SetDownloadHandler(nullptr), kWebErrorNotModifiable);
    ASSERT_TRUE(WaitDone(request));
    EXPECT_EQ(request->GetState(), kWebRequestDone);
    EXPECT_EQ(server.Requests().size(), 1u);
    // Header gives null for a name that was not sent, which shows that the refused setter had no
    // effect on the request on the wire.
    EXPECT_EQ(server.Requests()[0].Header("X-Late"), nullptr);
    request->Dispose();
}

// A handler that is complete without any transfer (served from a cache).
class CachedReceiver final : public BufferResponseReceiver
{
public:
    // Prepare answers before the transfer starts, and this result makes the request end as done
    // without opening a connection.
    int32_t Prepare() override { return kWebSuccessWithoutTransfer; }
};

TEST_F(WebRequestJobTest, PreparedHandlerEndsDoneWithoutTraffic)
{
    server.SetReply("/cached", Ok("never"));
    WebRequest* request = Make(server.Url("/cached"));
    CachedReceiver* receiver = NewWebHandler<CachedReceiver>();
    request->SetDownloadHandler(receiver);
    Run(request);
    EXPECT_EQ(request->GetState(), kWebRequestDone);
    EXPECT_EQ(request->GetResult(), 0);
    // The code is 0 here, not the -1 of a newly created request: the request did run, but there
    // was no HTTP reply.
    EXPECT_EQ(request->GetResponseCode(), 0);
    // Counting connections is stricter than counting requests, because it would also catch a
    // connection that was opened and never used.
    EXPECT_EQ(server.ConnectionCount(), 0u);
    receiver->Release();
    request->Dispose();
}

TEST_F(WebRequestJobTest, ContentTypeAndIdentificationHeaderAdded)
{
    server.SetReply("/post", Ok(""));
    WebRequest* request = Make(server.Url("/post"));
    request->SetMethod(kWebMethodPost);
    request->SetRequestHeader("X-Gannet-Player", "spoofed");
    RawRequestBodySource* body = RawRequestBodySource::Create(true, "{}", 2);
    // The type is set on the body source only. The request has to turn it into a Content-Type
    // header, since the test adds no such header itself.
    body->SetContentType("application/json");
    request->SetUploadHandler(body);
    body->Release();
    Run(request);
    ASSERT_EQ(server.Requests().size(), 1u);
    const LocalHttpRequest seen = server.Requests()[0];
    // Header returns a pointer, so the null check must be an ASSERT: an EXPECT would go on and
    // dereference null.
    ASSERT_NE(seen.Header("Content-Type"), nullptr);
    EXPECT_EQ(*seen.Header("Content-Type"), "application/json");
    ASSERT_NE(seen.Header(std::string(kIdentificationHeaderName)), nullptr);
    EXPECT_EQ(*seen.Header(std::string(kIdentificationHeaderName)), std::string(kIdentificationHeaderValue));
    request->Dispose();
}

TEST_F(WebRequestJobTest, DisposeDuringTransferAbortsAndJobKeepsRequest)
{
    LocalHttpReply reply;
    // Six pieces with 150 ms between them keep the transfer going for most of a second, long
    // enough for Dispose to land in the middle of it.
    reply.pieces = {"a", "b", "c", "d", "e", "f"};
    reply.pieceDelayMs = 150;
    server.SetReply("/slow", reply);
    const uint32_t before = GetWebRequestCount();
    WebRequest* request = Make(server.Url("/slow"));
    void* operation = nullptr;
    ASSERT_EQ(request->Send(&operation), 0);
    // Waits for a worker to pick the request up. Disposing earlier would test a request that had
    // not begun, not a running transfer.
    while (request->GetState() == kWebRequestCreated)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The pointer must not be used after this call, because the worker may drop the last reference
    // at any moment. From here on the test watches only the registry count.
    request->Dispose();
    // The job and the completion let go of it once it ended.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (GetWebRequestCount() != before && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(GetWebRequestCount(), before);
}

TEST_F(WebRequestJobTest, ModuleDestroyAbortsSentRequestsOnly)
{
    LocalHttpReply reply;
    // Eight pieces 200 ms apart take at least 1.4 seconds. A destroy that waited for the whole
    // reply would therefore break the one second bound checked below.
    reply.pieces = {"a", "b", "c", "d", "e", "f", "g", "h"};
    reply.pieceDelayMs = 200;
    server.SetReply("/slow", reply);
    WebRequest* running = Make(server.Url("/slow"));
    WebRequest* unsent = Make(server.Url("/slow"));
    void* operation = nullptr;
    ASSERT_EQ(running->Send(&operation), 0);
    while (running->GetState() == kWebRequestCreated)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    DestroyWebTransferModule();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The test still holds its reference, so the request can be read after the module is
    // destroyed. It may end slightly later than the destroy call, hence the wait.
    ASSERT_TRUE(WaitDone(running));
    // Aborted, or refused by the body callback when that reached the library first.
    EXPECT_TRUE(running->GetError() == kWebErrorAborted || running->GetError() == kWebErrorWriteFailed)
        << running->GetError();
    // A request that was never sent is left as it was: no abort flag and still in the created
    // state.
    EXPECT_FALSE(unsent->IsAbortRequested());
    EXPECT_EQ(unsent->GetState(), kWebRequestCreated);
    running->Dispose();
    unsent->Dispose();
}

TEST(WebRedirectResolverTest, PlainResolution)
{
    struct Case
    {
        const char* base;
        const char* location;
        const char* expected;
    };
    // A relative name replaces the last path segment and drops the query, so /a/b?q with c becomes
    // /a/c. A base without a path gains a slash first. A location starting with two slashes takes
    // only the scheme from the base, and one with its own scheme is kept as written, upper case
    // included.
    const Case cases[] = {
        {"http://h:1/a/b?q", "c", "http://h:1/a/c"},  {"http://h:1/a/b", "/c", "http://h:1/c"},
        {"http://h:1", "c", "http://h:1/c"},          {"https://h/a", "//other/x", "https://other/x"},
        {"http://h/a", "HTTPS://x/y", "HTTPS://x/y"},
    };
    for (const Case& c : cases)
    {
        String result;
        ASSERT_TRUE(ResolveRedirectLocation(c.base, c.location, result)) << c.location;
        EXPECT_EQ(std::string_view(result), c.expected);
    }
}

} // namespace

namespace
{

// A script download handler whose script side is a recorder: the pump runs
// on the test's thread as the frame hook would.
struct RecordingScript
{
    std::string received;
    bool refuse = false;
    int completions = 0;
    size_t receivedAtCompletion = 0;
};
// The lambdas below capture nothing, so they reach the current recorder through this pointer. It
// has to be set before a handler uses the calls.
RecordingScript* g_Recording = nullptr;
std::vector<std::vector<uint8_t>> g_RecordingArrays;

void InstallRecordingScript(RecordingScript& script)
{
    g_Recording = &script;
    g_RecordingArrays.clear();
    // Pointers to the elements are handed out as script arrays, and a vector that grows moves its
    // elements. Reserving up front keeps those pointers valid for the first 4096 arrays.
    g_RecordingArrays.reserve(4096);
    ScriptReceiverCalls calls = GetScriptReceiverCalls();
    // Reports an override for every method asked about. The pair holds only a placeholder address,
    // which the calls installed here ignore.
    calls.findOverride = [](ScriptObject*, int) { return ManagedMethodPair{&g_Recording, &g_Recording}; };
    calls.objectOf = [](ScriptHandle) { return reinterpret_cast<ScriptObject*>(g_Recording); };
    calls.newByteArray = [](uint32_t length)
    {
        g_RecordingArrays.emplace_back(length);
        return reinterpret_cast<ScriptObject*>(&g_RecordingArrays.back());
    };
    calls.byteArrayData = [](ScriptObject* array)
    { return reinterpret_cast<std::vector<uint8_t>*>(array)->data(); };
    calls.receiveData = [](const ManagedMethodPair&, ScriptObject*, ScriptObject* array, int32_t count)
    {
        const auto* bytes = reinterpret_cast<std::vector<uint8_t>*>(array)->data();
        // Only count bytes are taken, since the array may be longer than the data in it. They are
        // recorded even when the script then refuses by returning 0.
        g_Recording->received.append(reinterpret_cast<const char*>(bytes), size_t(count));
        return g_Recording->refuse ? 0 : 1;
    };
    calls.receiveContentLength = [](const ManagedMethodPair&, ScriptObject*, uint32_t) { return 0; };
    calls.getProgress = [](const ManagedMethodPair&, ScriptObject*, float& progress)
    {
        progress = 0.5f;
        return true;
    };
    calls.completeContent = [](const ManagedMethodPair&, ScriptObject*)
    {
        ++g_Recording->completions;
        // Notes how much had arrived at the moment of completion, so data delivered too late is
        // noticed even if the final text is right.
        g_Recording->receivedAtCompletion = g_Recording->received.size();
    };
    SetScriptReceiverCalls(calls);
}

TEST_F(WebRequestJobTest, ScriptHandlerSeesEveryByteBeforeCompletion)
{
    RecordingScript script;
    InstallRecordingScript(script);
    std::string body;
    // The pattern repeats every 26 bytes, which does not fit evenly into power-of-two blocks, so a
    // swapped or lost block changes the text.
    for (int i = 0; i < 200000; ++i)
        body.push_back(char('a' + i % 26));
    server.SetReply("/big", Ok(body));
    WebRequest* request = Make(server.Url("/big"));
    auto* receiver = NewWebHandler<ScriptResponseReceiver>();
    receiver->SetScriptHandle(1);
    receiver->Attach(reinterpret_cast<ScriptObject*>(&script));
    request->SetDownloadHandler(receiver);
    void* operation = nullptr;
    ASSERT_EQ(request->Send(&operation), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The pump must run on this thread while the worker writes; simply waiting for the request
    // would leave the data undelivered. The handler leaves the list when it is finished, and that
    // ends the loop.
    while (receiver->GetListNode() && std::chrono::steady_clock::now() < until)
    {
        PumpScriptDownloadHandlers();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(WaitDone(request));
    EXPECT_EQ(request->GetState(), kWebRequestDone);
    EXPECT_EQ(script.received, body);
    EXPECT_EQ(script.completions, 1);
    EXPECT_EQ(script.receivedAtCompletion, body.size());
    EXPECT_EQ(request->GetDownloadedBytes(), body.size());
    receiver->Release();
    request->Dispose();
    // The calls refer to the local recorder through the global pointer and TearDown does not reset
    // them, so they are cleared before the test returns.
    SetScriptReceiverCalls(ScriptReceiverCalls{});
}

TEST_F(WebRequestJobTest, RefusingScriptHandlerFailsWithWriteErrorWithoutHanging)
{
    RecordingScript script;
    script.refuse = true;
    InstallRecordingScript(script);
    // More than the ring holds: the writer waits for room that never comes.
    server.SetReply("/big", Ok(std::string(300000, 'x')));
    WebRequest* request = Make(server.Url("/big"));
    auto* receiver = NewWebHandler<ScriptResponseReceiver>();
    receiver->SetScriptHandle(1);
    receiver->Attach(reinterpret_cast<ScriptObject*>(&script));
    request->SetDownloadHandler(receiver);
    void* operation = nullptr;
    ASSERT_EQ(request->Send(&operation), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Loops on the request, not on the list node, because the point is that the worker gets free
    // and reports the refusal as a write error. The list must be empty by then too, and completion
    // must not have been called.
    while (!request->IsDone() && std::chrono::steady_clock::now() < until)
    {
        PumpScriptDownloadHandlers();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(request->IsDone());
    EXPECT_EQ(request->GetError(), kWebErrorWriteFailed);
    EXPECT_EQ(script.completions, 0);
    EXPECT_EQ(receiver->GetListNode(), nullptr);
    receiver->Release();
    request->Dispose();
    SetScriptReceiverCalls(ScriptReceiverCalls{});
}

} // namespace

namespace
{

// Requests die on the workers (the job drops the last reference) and on this
// thread (the script's Dispose) at once; the registry stays whole.
TEST_F(WebRequestJobTest, RegistrySurvivesRequestsDyingOnEveryThread)
{
    server.SetReply("/r", Ok("r"));
    const uint32_t before = GetWebRequestCount();
    for (int i = 0; i < 200; ++i)
    {
        WebRequest* request = Make(server.Url("/r"));
        ASSERT_EQ(request->Send(nullptr), 0);
        // Yielding on every second pass varies the timing, so that sometimes the worker and
        // sometimes this thread is likely to drop the last reference.
        if (i % 2 == 0)
            std::this_thread::yield();
        request->Dispose();
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (GetWebRequestCount() != before && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // A request lost from or left in the registry would keep the count from returning to its
    // starting value.
    EXPECT_EQ(GetWebRequestCount(), before);
}

} // namespace
