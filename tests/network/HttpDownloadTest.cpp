#include "network/HttpDownload.h"

#include "support/LogCapture.h"
#include "support/http/LocalHttpServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace
{

bool WaitDone(WebRequestOperation* download)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!download->IsDone() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return download->IsDone();
}

std::string Received(WebRequestOperation* download)
{
    int32_t length = 0;
    const uint8_t* data = download->GetReceivedData(length);
    return data ? std::string(reinterpret_cast<const char*>(data), size_t(length)) : std::string();
}

constexpr uint32_t kNoBody = ~0u;

TEST(HttpDownloadTest, BodyArgumentsAreCheckedBeforeAnyTransfer)
{
    LocalHttpServer server;
    const char byte = 'x';
    struct Case
    {
        const void* body;
        uint32_t size;
        const char* error;
    };
    const Case cases[] = {{&byte, 0, kDownloadEmptyBodyText}, {nullptr, 1, kDownloadMissingBodyText}};
    for (const Case& c : cases)
    {
        WebRequestOperation* download =
            CreateHttpDownload(server.Url("/x").c_str(), c.body, c.size, WebHeaderMap(), 0, Hash128{}, 0);
        EXPECT_TRUE(download->IsDone());
        EXPECT_EQ(std::string(download->GetErrorText()), c.error);
        EXPECT_EQ(download->GetProgress(), 1.0f);
        WebRequestOperation::ReleaseRequest(download);
    }
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST(HttpDownloadTest, GetAndPostOverLoopback)
{
    LocalHttpServer server;
    LocalHttpReply reply;
    reply.body = std::string(100000, 'b');
    server.SetReply("/get", reply);
    WebRequestOperation* get =
        CreateHttpDownload(server.Url("/get").c_str(), nullptr, kNoBody, WebHeaderMap(), 0, Hash128{}, 0);
    ASSERT_TRUE(WaitDone(get));
    EXPECT_TRUE(get->IsSucceeded());
    EXPECT_EQ(Received(get), reply.body);
    EXPECT_EQ(get->GetProgress(), 1.0f);
    WebRequestOperation::ReleaseRequest(get);

    server.SetReply("/post", LocalHttpReply{});
    WebHeaderMap headers;
    headers[String("X-Extra")] = String("1");
    WebRequestOperation* post =
        CreateHttpDownload(server.Url("/post").c_str(), "payload", 7, headers, 0, Hash128{}, 0);
    ASSERT_TRUE(WaitDone(post));
    EXPECT_TRUE(post->IsSucceeded());
    WebRequestOperation::ReleaseRequest(post);
    ASSERT_EQ(server.Requests().size(), 2u);
    const LocalHttpRequest seen = server.Requests()[1];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, "payload");
    ASSERT_NE(seen.Header("Content-Length"), nullptr);
    EXPECT_EQ(*seen.Header("Content-Length"), "7");
    ASSERT_NE(seen.Header("X-Extra"), nullptr);
    ASSERT_NE(seen.Header(std::string(kIdentificationHeaderName)), nullptr);
}

TEST(HttpDownloadTest, StatusesAndRedirects)
{
    LocalHttpServer server;
    LocalHttpReply missing;
    missing.status = 404;
    missing.reason = "Not Found";
    server.SetReply("/missing", missing);
    LocalHttpReply moved;
    moved.status = 302;
    moved.reason = "Found";
    moved.headers.push_back({"Location", "/missing"});
    server.SetReply("/moved", moved);
    LocalHttpReply loop;
    loop.status = 302;
    loop.reason = "Found";
    loop.headers.push_back({"Location", "/loop"});
    server.SetReply("/loop", loop);

    WebRequestOperation* notFound =
        CreateHttpDownload(server.Url("/missing").c_str(), nullptr, kNoBody, WebHeaderMap(), 0, Hash128{}, 0);
    ASSERT_TRUE(WaitDone(notFound));
    EXPECT_EQ(std::string(notFound->GetErrorText()), "404 Not Found");
    WebRequestOperation::ReleaseRequest(notFound);

    // Only the first status line is examined.
    WebRequestOperation* redirected =
        CreateHttpDownload(server.Url("/moved").c_str(), nullptr, kNoBody, WebHeaderMap(), 0, Hash128{}, 0);
    ASSERT_TRUE(WaitDone(redirected));
    EXPECT_TRUE(redirected->GetErrorText().empty());
    WebRequestOperation::ReleaseRequest(redirected);

    const size_t before = server.Requests().size();
    WebRequestOperation* looping =
        CreateHttpDownload(server.Url("/loop").c_str(), nullptr, kNoBody, WebHeaderMap(), 0, Hash128{}, 0);
    ASSERT_TRUE(WaitDone(looping));
    EXPECT_EQ(GetHttpDownloadRawResult(looping), int32_t(CURLE_TOO_MANY_REDIRECTS));
    EXPECT_FALSE(looping->GetErrorText().empty());
    EXPECT_EQ(server.Requests().size() - before, size_t(kDownloadRedirectLimit + 1));
    WebRequestOperation::ReleaseRequest(looping);

    WebRequestOperation* refused =
        CreateHttpDownload("http://127.0.0.1:1/", nullptr, kNoBody, WebHeaderMap(), 0, Hash128{}, 0);
    ASSERT_TRUE(WaitDone(refused));
    EXPECT_EQ(GetHttpDownloadRawResult(refused), int32_t(CURLE_COULDNT_CONNECT));
    EXPECT_FALSE(refused->GetErrorText().empty());
    WebRequestOperation::ReleaseRequest(refused);
}

TEST(HttpDownloadTest, AbortStopsARunningDownload)
{
    LocalHttpServer server;
    LocalHttpReply slow;
    slow.pieces = {"a", "b", "c", "d", "e", "f", "g", "h"};
    slow.pieceDelayMs = 200;
    server.SetReply("/slow", slow);
    WebRequestOperation* download =
        CreateHttpDownload(server.Url("/slow").c_str(), nullptr, kNoBody, WebHeaderMap(), 0, Hash128{}, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    download->Abort();
    ASSERT_TRUE(WaitDone(download));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(std::string(download->GetErrorText()), kDownloadAbortedText);
    EXPECT_FALSE(download->IsSucceeded());
    WebRequestOperation::ReleaseRequest(download);
}

TEST(HttpDownloadTest, ReleasingARunningDownloadAbortsAndJoinsIt)
{
    LocalHttpServer server;
    LocalHttpReply slow;
    slow.pieces = {"a", "b", "c", "d", "e", "f", "g", "h"};
    slow.pieceDelayMs = 200;
    server.SetReply("/slow", slow);
    for (int i = 0; i < 3; ++i)
    {
        WebRequestOperation* download =
            CreateHttpDownload(server.Url("/slow").c_str(), nullptr, kNoBody, WebHeaderMap(), 0, Hash128{}, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50 * i));
        const auto start = std::chrono::steady_clock::now();
        // The last reference: nothing is left for the thread to free later.
        WebRequestOperation::ReleaseRequest(download);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

} // namespace
