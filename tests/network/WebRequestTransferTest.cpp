#include "network/WebRequestTransfer.h"

#include "network/WebHandlers.h"
#include "network/WebTransferState.h"
#include "platform/network/ProxySource.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/http/LocalHttpServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A buffer handler that records what the transfer tells it.
class RecordingReceiver final : public BufferResponseReceiver
{
public:
    size_t ReceiveData(const void* data, size_t length) override
    {
        ++dataCalls;
        if (abortOnData)
            abortOnData->Abort();
        if (acceptLess)
            return length - 1;
        return BufferResponseReceiver::ReceiveData(data, length);
    }
    void ReceiveContentLength(uint32_t length) override
    {
        lengths.push_back(length);
        lengthBeforeData = lengthBeforeData || dataCalls == 0;
        BufferResponseReceiver::ReceiveContentLength(length);
    }

    std::vector<uint32_t> lengths;
    bool lengthBeforeData = false;
    int dataCalls = 0;
    bool acceptLess = false;
    WebRequestTransfer* abortOnData = nullptr;
};

// A body whose length is fixed and whose reads can fail or abort the transfer.
class ScriptedBody final : public RequestBodySource
{
public:
    void Reset() override {}
    size_t Read(void* buffer, size_t size, size_t count) override
    {
        if (abortOnRead)
            abortOnRead->Abort();
        if (failRead)
            return kBodySourceReadFailure;
        const size_t n = std::min(size * count, text.size() - position);
        std::memcpy(buffer, text.data() + position, n);
        position += n;
        return n;
    }
    uint32_t GetDataLength() const override
    {
        // Asked while the attempt builds its header list.
        if (abortOnLength)
            abortOnLength->Abort();
        return uint32_t(text.size());
    }
    const uint8_t* GetData() const override { return reinterpret_cast<const uint8_t*>(text.data()); }
    uint32_t GetBytesSent() const override { return uint32_t(position); }
    float GetProgress() const override { return 0.0f; }

    std::string text = "scripted body";
    size_t position = 0;
    bool failRead = false;
    WebRequestTransfer* abortOnRead = nullptr;
    WebRequestTransfer* abortOnLength = nullptr;
};

template <class T> struct HandlerRelease
{
    void operator()(T* handler) const { handler->Release(); }
};
template <class T> using HandlerPointer = std::unique_ptr<T, HandlerRelease<T>>;
template <class T> HandlerPointer<T> MakeHandler()
{
    return HandlerPointer<T>(NewWebHandler<T>());
}

struct Attempt
{
    std::string url;
    int32_t timeoutMs = 0;
    int32_t method = kWebMethodGet;
    const char* custom = nullptr;
    bool chunked = false;
    bool useContinue = false;
    HeaderMap headers;
    RequestBodySource* upload = nullptr;
    ResponseReceiver* download = nullptr;
};

int32_t PerformAttempt(WebRequestTransfer& transfer, const Attempt& attempt, WebTransferResponse* response = nullptr)
{
    WebTransferResponse own;
    return transfer.Perform(attempt.url.c_str(), attempt.timeoutMs, attempt.method, attempt.custom, attempt.chunked,
                            attempt.useContinue, attempt.headers, attempt.upload, attempt.download,
                            response ? response : &own);
}

RawRequestBodySource* RawBody(const std::string& text)
{
    return RawRequestBodySource::Create(true, text.data(), int32_t(text.size()));
}

// The proxy source filled by the test; libcurl's own reading of the
// environment is kept off the loopback server.
struct FilledProxySource
{
    ScopedEnvironment plainProxy{"http_proxy", nullptr};
    ScopedEnvironment secureProxy{"https_proxy", nullptr};
    ScopedEnvironment secureProxyCaps{"HTTPS_PROXY", nullptr};
    ScopedEnvironment allProxy{"all_proxy", nullptr};
    ScopedEnvironment allProxyCaps{"ALL_PROXY", nullptr};

    static inline std::string exceptions;
    static inline std::string proxy;
    static inline std::string systemList;
    static inline bool hasExceptions = false;
    static inline bool hasProxy = false;
    static inline bool hasSystemList = false;

    FilledProxySource()
    {
        hasExceptions = hasProxy = hasSystemList = false;
        SetProxySource({[](const char* name, String& value) {
                            const std::string wanted = name;
                            if (wanted == "no_proxy" && hasExceptions)
                                value.assign(exceptions.c_str());
                            else if (wanted == "http_proxy" && hasProxy)
                                value.assign(proxy.c_str());
                            else
                                return false;
                            return true;
                        },
                        [](String& list) {
                            if (hasSystemList)
                                list.assign(systemList.c_str());
                            return hasSystemList;
                        }});
    }
    ~FilledProxySource() { SetProxySource({}); }
};

class WebRequestTransferTest : public ::testing::Test
{
protected:
    FilledProxySource proxies;
    LocalHttpServer server;
    WebRequestTransfer transfer;
};

} // namespace

TEST_F(WebRequestTransferTest, MethodsReachTheServerWithTheirBodyFraming)
{
    struct Case
    {
        int32_t method;
        const char* custom;
        bool chunked;
        const char* wantMethod;
        bool wantChunked;
        const char* wantLength; // null: no Content-Length line
        const char* wantBody;
    };
    const Case cases[] = {
        {kWebMethodGet, nullptr, false, "GET", false, nullptr, ""},
        {kWebMethodPost, nullptr, false, "POST", false, "4", "body"},
        {kWebMethodPost, nullptr, true, "POST", true, nullptr, "body"},
        {kWebMethodPut, nullptr, false, "PUT", false, "4", "body"},
        {kWebMethodHead, nullptr, false, "HEAD", false, nullptr, ""},
        {kWebMethodCustom, "DELETE", false, "DELETE", false, "4", "body"},
        {kWebMethodCustom, "PATCH", false, "PATCH", false, "4", "body"},
    };
    for (const Case& c : cases)
    {
        WebRequestTransfer own;
        HandlerPointer<RawRequestBodySource> body(RawBody("body"));
        Attempt attempt;
        attempt.url = server.Url("/m");
        attempt.method = c.method;
        attempt.custom = c.custom;
        attempt.chunked = c.chunked;
        attempt.upload = c.method == kWebMethodGet || c.method == kWebMethodHead ? nullptr : body.get();
        EXPECT_EQ(PerformAttempt(own, attempt), 0) << c.wantMethod;
        EXPECT_EQ(own.GetResponseCode(), 200);
    }
    const std::vector<LocalHttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (size_t i = 0; i < requests.size(); ++i)
    {
        const Case& c = cases[i];
        const LocalHttpRequest& request = requests[i];
        EXPECT_EQ(request.method, c.wantMethod);
        EXPECT_EQ(request.target, "/m");
        EXPECT_EQ(request.chunkedBody, c.wantChunked) << c.wantMethod;
        const std::string* length = request.Header("Content-Length");
        EXPECT_EQ(length ? *length : std::string("<none>"), c.wantLength ? c.wantLength : "<none>") << c.wantMethod;
        EXPECT_EQ(request.body, c.wantBody) << c.wantMethod;
        EXPECT_EQ(request.Header("Expect"), nullptr) << c.wantMethod;
    }
}

TEST_F(WebRequestTransferTest, BodyMethodsWithoutUploadHandlerSendAnEmptyBody)
{
    for (int32_t method : {int32_t(kWebMethodPost), int32_t(kWebMethodPut), int32_t(kWebMethodCustom)})
    {
        Attempt attempt;
        attempt.url = server.Url("/empty");
        attempt.method = method;
        attempt.custom = "DELETE";
        attempt.useContinue = true;
        EXPECT_EQ(PerformAttempt(transfer, attempt), 0) << method;
    }
    for (const LocalHttpRequest& request : server.Requests())
    {
        ASSERT_NE(request.Header("Content-Length"), nullptr) << request.method;
        EXPECT_EQ(*request.Header("Content-Length"), "0");
        EXPECT_EQ(request.body, "");
        EXPECT_EQ(request.Header("Expect"), nullptr);
    }
}

TEST_F(WebRequestTransferTest, BadMethodsFailWithoutConnection)
{
    Attempt attempt;
    attempt.url = server.Url("/never");
    for (auto [method, custom] : {std::pair<int32_t, const char*>{kWebMethodCustom, ""}, {kWebMethodCustom, nullptr},
                                  {5, nullptr}, {-1, nullptr}})
    {
        attempt.method = method;
        attempt.custom = custom;
        EXPECT_EQ(PerformAttempt(transfer, attempt), kWebErrorUnknownMethod) << method;
    }
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST_F(WebRequestTransferTest, UseContinueWithBodyAsksForTheContinueExchange)
{
    HandlerPointer<RawRequestBodySource> body(RawBody("payload"));
    Attempt attempt;
    attempt.url = server.Url("/c");
    attempt.method = kWebMethodPut;
    attempt.upload = body.get();
    attempt.useContinue = true;
    EXPECT_EQ(PerformAttempt(transfer, attempt), 0);
    const std::vector<LocalHttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_NE(requests[0].Header("Expect"), nullptr);
    EXPECT_EQ(*requests[0].Header("Expect"), "100-continue");
    EXPECT_EQ(requests[0].body, "payload");
}

TEST_F(WebRequestTransferTest, SendsUserAgentEncodingsAndHeadersInMapOrder)
{
    LocalHttpReply reply;
    reply.body = std::string(5000, 'z') + "end";
    reply.gzip = true;
    reply.headers = {{"X-Reply", "1"}, {"X-Reply", "2"}};
    server.SetReply("/h", reply);
    auto receiver = MakeHandler<RecordingReceiver>();
    Attempt attempt;
    attempt.url = server.Url("/h");
    attempt.download = receiver.get();
    attempt.headers.Set("zeta", "last", true);
    attempt.headers.Set("Alpha", "first", true);
    attempt.headers.Set("middle", "\"quoted\"", true);
    WebTransferResponse response;
    EXPECT_EQ(PerformAttempt(transfer, attempt, &response), 0);
    EXPECT_EQ(receiver->GetText(), reply.body);
    ASSERT_TRUE(response.headers.Find("x-reply"));
    EXPECT_EQ(*response.headers.Find("x-reply"), "1, 2");

    const LocalHttpRequest request = server.Requests().at(0);
    ASSERT_NE(request.Header("User-Agent"), nullptr);
    EXPECT_EQ(*request.Header("User-Agent"), kWebUserAgent);
    ASSERT_NE(request.Header("Accept-Encoding"), nullptr);
    EXPECT_NE(request.Header("Accept-Encoding")->find("gzip"), std::string::npos);
    std::vector<std::string> ours;
    for (const auto& [name, value] : request.headers)
        if (name == "Alpha" || name == "middle" || name == "zeta")
            ours.push_back(name + "=" + value);
    EXPECT_EQ(ours, (std::vector<std::string>{"Alpha=first", "middle=\"quoted\"", "zeta=last"}));
}

TEST_F(WebRequestTransferTest, RedirectIsNotFollowedAndItsBodyIsDropped)
{
    for (int status : {301, 302, 303, 307, 308})
    {
        LocalHttpReply reply;
        reply.status = status;
        reply.reason = "Moved";
        reply.headers = {{"Location", server.Url("/elsewhere")}};
        reply.body = "redirect body";
        server.SetReply("/r", reply);
        auto receiver = MakeHandler<RecordingReceiver>();
        Attempt attempt;
        attempt.url = server.Url("/r");
        attempt.download = receiver.get();
        WebTransferResponse response;
        EXPECT_EQ(PerformAttempt(transfer, attempt, &response), 0);
        EXPECT_EQ(transfer.GetResponseCode(), status);
        EXPECT_EQ(receiver->dataCalls, 0) << status;
        EXPECT_TRUE(response.headers.Find("Location"));
    }
    for (const LocalHttpRequest& request : server.Requests())
        EXPECT_EQ(request.target, "/r");

    for (int status : {304, 306, 200, 404})
        EXPECT_EQ(IsRedirectStatus(status), false) << status;
    for (int status : {300, 301, 305, 399})
        EXPECT_EQ(IsRedirectStatus(status), true) << status;
}

TEST_F(WebRequestTransferTest, KnownLengthIsReportedOnceBeforeTheBytesAndUnknownNever)
{
    LocalHttpReply known;
    known.pieces = {std::string(70000, 'a'), std::string(70000, 'b')};
    known.pieceDelayMs = 30;
    server.SetReply("/known", known);
    LocalHttpReply unknown = known;
    unknown.chunked = true;
    server.SetReply("/unknown", unknown);

    auto receiver = MakeHandler<RecordingReceiver>();
    Attempt attempt;
    attempt.url = server.Url("/known");
    attempt.download = receiver.get();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(PerformAttempt(transfer, attempt), 0);
    EXPECT_EQ(receiver->lengths, (std::vector<uint32_t>{140000u, 140000u}));
    EXPECT_TRUE(receiver->lengthBeforeData);
    EXPECT_EQ(receiver->GetDataLength(), 280000u);

    auto chunked = MakeHandler<RecordingReceiver>();
    attempt.url = server.Url("/unknown");
    attempt.download = chunked.get();
    EXPECT_EQ(PerformAttempt(transfer, attempt), 0);
    EXPECT_TRUE(chunked->lengths.empty());
    EXPECT_EQ(chunked->GetDataLength(), 140000u);

    // Without a download handler the body is dropped.
    attempt.download = nullptr;
    EXPECT_EQ(PerformAttempt(transfer, attempt), 0);
}

TEST_F(WebRequestTransferTest, HandlerFailuresEndTheAttempt)
{
    LocalHttpReply reply;
    reply.body = "some body";
    server.SetReply("/f", reply);
    {
        auto receiver = MakeHandler<RecordingReceiver>();
        receiver->acceptLess = true;
        Attempt attempt;
        attempt.url = server.Url("/f");
        attempt.download = receiver.get();
        EXPECT_EQ(PerformAttempt(transfer, attempt), kWebErrorWriteFailed);
    }
    {
        auto body = MakeHandler<ScriptedBody>();
        body->failRead = true;
        Attempt attempt;
        attempt.url = server.Url("/f");
        attempt.method = kWebMethodPost;
        attempt.upload = body.get();
        EXPECT_EQ(PerformAttempt(transfer, attempt), kWebErrorAborted);
    }
}

TEST_F(WebRequestTransferTest, AbortsAreSeenAtEveryCheckPoint)
{
    LocalHttpReply slow;
    slow.pieces = {std::string(20000, 'a'), std::string(20000, 'b')};
    slow.pieceDelayMs = 300;
    server.SetReply("/slow", slow);

    {
        WebRequestTransfer aborted;
        aborted.Abort();
        EXPECT_EQ(aborted.IsAborted(), kWebErrorAborted);
        Attempt attempt;
        attempt.url = server.Url("/slow");
        EXPECT_EQ(PerformAttempt(aborted, attempt), kWebErrorAborted);
        EXPECT_EQ(server.ConnectionCount(), 0u);
    }
    {
        WebRequestTransfer own;
        auto body = MakeHandler<ScriptedBody>();
        body->abortOnLength = &own;
        Attempt attempt;
        attempt.url = server.Url("/slow");
        attempt.method = kWebMethodPut;
        attempt.upload = body.get();
        EXPECT_EQ(PerformAttempt(own, attempt), kWebErrorAborted);
        EXPECT_EQ(server.ConnectionCount(), 0u);
    }
    {
        WebRequestTransfer own;
        auto body = MakeHandler<ScriptedBody>();
        body->abortOnRead = &own;
        Attempt attempt;
        attempt.url = server.Url("/slow");
        attempt.method = kWebMethodPost;
        attempt.upload = body.get();
        EXPECT_EQ(PerformAttempt(own, attempt), kWebErrorAborted);
    }
    {
        // From another thread while the server waits between pieces: the progress callback sees it.
        WebRequestTransfer own;
        Attempt attempt;
        attempt.url = server.Url("/slow");
        std::thread aborter([&own] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            own.Abort();
        });
        EXPECT_EQ(PerformAttempt(own, attempt), kWebErrorAborted);
        aborter.join();
    }
    {
        WebRequestTransfer own;
        auto receiver = MakeHandler<RecordingReceiver>();
        receiver->abortOnData = &own;
        Attempt attempt;
        attempt.url = server.Url("/slow");
        attempt.download = receiver.get();
        const int32_t result = PerformAttempt(own, attempt);
        EXPECT_TRUE(result == kWebErrorWriteFailed || result == kWebErrorAborted) << result;
        // The refusal comes with the next bytes after the abort.
        EXPECT_GT(receiver->GetDataLength(), 0u);
        EXPECT_LT(receiver->GetDataLength(), 40000u);
    }
}

TEST_F(WebRequestTransferTest, TimeoutsInWholeSecondsAndAnExpiredOne)
{
    const std::pair<int32_t, long> cases[] = {{0, 0}, {1, 1}, {500, 1}, {999, 1}, {1000, 1}, {1500, 1},
                                              {2500, 2}, {-1, 4294967}};
    for (auto [ms, seconds] : cases)
        EXPECT_EQ(TransferTimeoutSeconds(ms), seconds) << ms;

    LocalHttpReply late;
    late.delayMs = 1800;
    server.SetReply("/late", late);
    Attempt attempt;
    attempt.url = server.Url("/late");
    attempt.timeoutMs = 500;
    EXPECT_EQ(PerformAttempt(transfer, attempt), MapTransferResult(CURLE_OPERATION_TIMEDOUT));
}

TEST(WebRequestTransferResultTest, LibraryCodesMapToWebRequestErrors)
{
    const std::pair<int, int32_t> cases[] = {
        {0, 0},   {2, 3},   {3, 5},   {5, 6},   {6, 7},   {7, 8},   {9, 9},   {22, 10}, {23, 11}, {26, 12},
        {27, 13}, {28, 14}, {34, 15}, {35, 16}, {42, 17}, {47, 18}, {52, 19}, {53, 20}, {54, 20}, {64, 20},
        {66, 20}, {55, 21}, {56, 22}, {58, 23}, {59, 24}, {60, 25}, {61, 26}, {67, 27}, {80, 28}, {1, 2},
        {99, 2},  {4, 2},   {-1, 2},
    };
    for (auto [library, error] : cases)
        EXPECT_EQ(MapTransferResult(library), error) << library;
}

TEST(WebRequestTransferLibraryTest, NoEasyHandleFailsEveryAttemptAndFailedInitIsLogged)
{
    LogCapture log;
    static std::vector<long> inits;
    static int cleanups;
    inits.clear();
    cleanups = 0;
    SetHttpLibraryCalls({[](long flags) {
                             inits.push_back(flags);
                             return 2;
                         },
                         [] { ++cleanups; }, [] { return static_cast<void*>(nullptr); }});
    ResetHttpLibraryInitOnce();
    const int32_t referencesBefore = GetWebTransferState().libraryReferences.load();
    {
        WebRequestTransfer first;
        WebRequestTransfer second;
        EXPECT_EQ(first.GetEasyHandle(), nullptr);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(first.Perform("http://127.0.0.1:1/", 0, kWebMethodGet, nullptr, false, false, HeaderMap(),
                                    nullptr, nullptr, nullptr),
                      kWebErrorNoHandle);
        EXPECT_EQ(GetWebTransferState().libraryReferences.load(), referencesBefore + 2);
    }
    EXPECT_EQ(inits, (std::vector<long>{CURL_GLOBAL_ALL}));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, 969);
    EXPECT_EQ(LogCapture::Records()[0].mode, 17u);
    EXPECT_EQ(GetWebTransferState().libraryReferences.load(), referencesBefore);
    EXPECT_EQ(cleanups, referencesBefore == 0 ? 1 : 0);
    SetHttpLibraryCalls({});
}

TEST(WebRequestTransferTlsTest, CertificatesAreVerified)
{
    FilledProxySource proxies;
    LocalHttpServer server(true);
    LocalHttpReply reply;
    reply.body = "secret";
    server.SetReply("/s", reply);
    Attempt attempt;
    attempt.url = server.Url("/s");
    {
        WebRequestTransfer transfer;
        EXPECT_EQ(PerformAttempt(transfer, attempt), 25);
    }
    {
        WebRequestTransfer transfer;
        curl_easy_setopt(static_cast<CURL*>(transfer.GetEasyHandle()), CURLOPT_CAINFO,
                         server.CertificateFile().c_str());
        auto receiver = MakeHandler<RecordingReceiver>();
        attempt.download = receiver.get();
        EXPECT_EQ(PerformAttempt(transfer, attempt), 0);
        EXPECT_EQ(receiver->GetText(), "secret");
    }
}

TEST(WebRequestProxyTest, DiscoveryOverTheProxySource)
{
    FilledProxySource source;
    struct Case
    {
        const char* url;
        const char* exceptions; // null: unset
        const char* proxy;
        const char* systemList;
        bool wantExceptions;
        const char* wantProxy; // null: none
    };
    const Case cases[] = {
        {"FILE:///tmp/x", "local", "p:1", "p2:2", false, nullptr},
        {"file:///tmp/x", nullptr, "p:1", nullptr, false, nullptr},
        {"http://a/", "local,.lan", nullptr, nullptr, true, nullptr},
        {"http://a/", "local", "p:1", "p3:3128", true, "p:1"},
        {"http://a/", nullptr, nullptr, "http=p1:8080;https=p2:443", false, "p1:8080"},
        {"http://a/", nullptr, nullptr, "https=p2:443;http=p1:8080", false, "p1:8080"},
        {"http://a/", nullptr, nullptr, "p3:3128;p4:1", false, "p3:3128"},
        {"http://a/", nullptr, nullptr, "p3:3128", false, "p3:3128"},
        {"http://a/", nullptr, nullptr, "https=p2:443", false, nullptr},
        {"http://a/", nullptr, nullptr, "ftp=x;p3:3128", false, nullptr},
        {"http://a/", nullptr, nullptr, nullptr, false, nullptr},
    };
    for (const Case& c : cases)
    {
        FilledProxySource::hasExceptions = c.exceptions != nullptr;
        FilledProxySource::exceptions = c.exceptions ? c.exceptions : "";
        FilledProxySource::hasProxy = c.proxy != nullptr;
        FilledProxySource::proxy = c.proxy ? c.proxy : "";
        FilledProxySource::hasSystemList = c.systemList != nullptr;
        FilledProxySource::systemList = c.systemList ? c.systemList : "";
        const ProxyChoice choice = ChooseProxySettings(c.url);
        EXPECT_EQ(choice.hasExceptions, c.wantExceptions) << c.url << " " << (c.systemList ? c.systemList : "");
        if (c.wantExceptions)
        {
            EXPECT_EQ(std::string(choice.exceptions.c_str()), c.exceptions);
        }
        EXPECT_EQ(choice.hasProxy, c.wantProxy != nullptr) << (c.systemList ? c.systemList : "");
        if (c.wantProxy)
        {
            EXPECT_EQ(std::string(choice.proxy.c_str()), c.wantProxy);
        }
    }
}

TEST(WebRequestProxyTest, ProxyCredentialsStayOutOfTheLog)
{
    const std::pair<const char*, const char*> cases[] = {
        {"proxy.lan:3128", "proxy.lan:3128"},
        {"http://user:secret@proxy.lan:3128", "http://***@proxy.lan:3128"},
        {"user:secret@proxy.lan:3128", "***@proxy.lan:3128"},
        {"socks5h://a@b:c@proxy:1080", "socks5h://***@proxy:1080"},
    };
    for (auto [proxy, shown] : cases)
        EXPECT_EQ(std::string(ProxyTextForLog(proxy).c_str()), shown);

    FilledProxySource source;
    FilledProxySource::hasProxy = true;
    FilledProxySource::proxy = "http://user:secret@127.0.0.1:1";
    LogCapture log;
    WebRequestTransfer transfer;
    ApplyProxySettings(transfer.GetEasyHandle(), "http://gannet.invalid/");
    ASSERT_FALSE(LogCapture::Records().empty());
    for (const LogCapture::Record& record : LogCapture::Records())
        EXPECT_EQ(record.message.find("secret"), std::string::npos) << record.message;
}

TEST(WebRequestProxyTest, ChosenProxyReceivesTheRequest)
{
    FilledProxySource source;
    LocalHttpServer proxy;
    LocalHttpReply reply;
    reply.body = "via proxy";
    proxy.SetReply("/through", reply);
    FilledProxySource::hasSystemList = true;
    FilledProxySource::systemList = "http=127.0.0.1:" + std::to_string(proxy.Port()) + ";https=none:1";
    WebRequestTransfer transfer;
    auto receiver = MakeHandler<RecordingReceiver>();
    Attempt attempt;
    attempt.url = "http://gannet.invalid/through";
    attempt.download = receiver.get();
    EXPECT_EQ(PerformAttempt(transfer, attempt), 0);
    EXPECT_EQ(receiver->GetText(), "via proxy");
    const std::vector<LocalHttpRequest> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "http://gannet.invalid/through");
}
