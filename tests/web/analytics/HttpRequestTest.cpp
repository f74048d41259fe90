/*
 * Checks the pieces that carry one HTTP exchange: the parser for response header text, the request
 * object with its listener, and the sink that writes a download to a file. The request tests talk
 * to a local server through the real download factory. A request is set up, started, waited for
 * and then polled, and the listener's counters are read after that poll. The parser and the sink
 * are tested without a server.
 */
#include "web/analytics/HttpRequest.h"

#include "files/FileSystem.h"
#include "network/HttpDownload.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/http/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{

namespace fs = std::filesystem;

// Counts the calls of a request. A second Receive replaces the text of the first, and null data is
// recorded as an empty text whatever length comes with it.
struct RecordingListener : HttpRequestListener
{
    void Receive(const uint8_t* data, int32_t length) override
    {
        received.assign(reinterpret_cast<const char*>(data), data ? size_t(length) : 0);
    }
    void Succeeded() override { ++successes; }
    void Failed() override { ++failures; }
    void ReleaseListener() override { ++releases; }
    std::string received;
    int successes = 0;
    int failures = 0;
    int releases = 0;
};

TEST(ParseResponseHeadersTest, StatusAndNames)
{
    // anyLine is the expected return value, which says whether the text held a line at all, not
    // whether a status was found.
    struct Case
    {
        const char* text;
        const char* explicitStatus;
        int32_t status;
        bool anyLine;
    };
    // The status is taken from the first line: "HTTP/1.1" without a number, or a status line that
    // comes second, leaves the default of 200. An explicit status wins over the text, so "0" turns
    // a 200 line into 0.
    const Case cases[] = {
        {"", nullptr, 200, false},
        {"\n\n", nullptr, 200, false},
        {"Content-Type: x\n", nullptr, 200, true},
        {"HTTP/1.1 204 No Content\n", nullptr, 204, true},
        {"HTTP/1.1  404   Not Found\r\nA: b\r\n", nullptr, 404, true},
        {"HTTP/1.1\n", nullptr, 200, true},
        {"A: b\nHTTP/1.1 500 Late\n", nullptr, 200, true},
        {"HTTP/1.1 200 OK\n", "0", 0, true},
        {"", "503", 503, false},
    };
    for (const Case& c : cases)
    {
        WebHeaderMap headers;
        // A start value that no case expects, so a parser that leaves the status alone is noticed.
        int32_t status = -1;
        EXPECT_EQ(ParseResponseHeaders(c.text, headers, status, c.explicitStatus), c.anyLine) << c.text;
        EXPECT_EQ(status, c.status) << c.text;
    }
    WebHeaderMap headers;
    int32_t status = 0;
    // Etag and ETAG fall on one entry and the line without a separator adds none, which leaves two
    // entries. Both are found under upper case names.
    ParseResponseHeaders("HTTP/1.1 200 OK\nEtag: one\nno separator\nETAG: two\nx-Y: a: b\n", headers, status, nullptr);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(std::string(headers["ETAG"].c_str()), "two") << "a later value replaces the earlier";
    EXPECT_EQ(std::string(headers["X-Y"].c_str()), "a: b") << "split at the first separator";
}

class HttpRequestServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory must be in place before a request starts. The teardown takes it out again so
        // that later tests do not inherit it.
        CreateFileSystem();
        SetWebRequestFactory(&CreateHttpDownload);
    }
    void TearDown() override { SetWebRequestFactory(nullptr); }
    // Waits up to 30 seconds without polling, then polls once. Tests look at the listener after
    // this call.
    void Finish(HttpRequest& request)
    {
        ASSERT_TRUE(WaitUntil([&] { return request.IsDone(); }, [] {}, 30));
        request.Poll();
    }
    LocalHttpServer server;
};

TEST_F(HttpRequestServerTest, PostArrivesAndTheAnswerIsParsed)
{
    LocalHttpReply reply;
    reply.headers = {{"Etag", "\"v1\""}, {"x-extra", "yes"}};
    reply.body = "answer";
    server.SetReply("/post", reply);

    RecordingListener listener;
    const std::string body = "{\"a\":1}";
    {
        // The inner block ends the request's life before the listener's, so the release made by
        // the destructor can be counted afterwards.
        HttpRequest request;
        request.SetListener(&listener);
        request.SetUrl(server.Url("/post").c_str());
        request.SetBody(body.data(), int32_t(body.size()));
        request.SetHeader("X-Count", "1");
        // Setting a name again replaces its value: the server must receive "2" and not both.
        request.SetHeader("X-Count", "2");
        ASSERT_NE(request.GetHeader("X-Count"), nullptr);
        // Before the start there is no progress to report, and asking for it is allowed.
        EXPECT_EQ(request.Query(), 0.0f);
        ASSERT_TRUE(request.Start());
        Finish(request);
        EXPECT_EQ(listener.successes, 1);
        EXPECT_EQ(listener.received, "answer");
        // The underlying request is given up once the answer is in, while the status and the
        // response headers stay readable.
        EXPECT_FALSE(request.HasRequest());
        EXPECT_EQ(request.Status(), 200);
        for (const char* name : {"etag", "ETag", "ETAG"})
        {
            ASSERT_NE(request.GetResponseHeader(name), nullptr) << name;
            // The quotes belong to the header's value and are kept.
            EXPECT_EQ(std::string(request.GetResponseHeader(name)->c_str()), "\"v1\"");
        }
        EXPECT_EQ(listener.releases, 0);
    }
    EXPECT_EQ(listener.releases, 1) << "destruction releases the listener";

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, body);
    ASSERT_NE(requests[0].Header("X-Count"), nullptr);
    EXPECT_EQ(*requests[0].Header("X-Count"), "2");
}

TEST_F(HttpRequestServerTest, StatusesOutside200To204AndClosedPortsFail)
{
    struct Case
    {
        int status;
        int successes;
    };
    // 204 is the last status that counts as success and 205 the first that does not. A redirect
    // such as 301 is a failure too.
    for (const Case c : {Case{204, 1}, Case{205, 0}, Case{301, 0}, Case{404, 0}, Case{500, 0}})
    {
        LocalHttpReply reply;
        reply.status = c.status;
        reply.reason = "Status";
        server.SetReply("/s", reply);
        // Declared before the request, and so destroyed after it: the request still calls its
        // listener from its destructor.
        RecordingListener listener;
        HttpRequest request;
        request.SetListener(&listener);
        request.SetUrl(server.Url("/s").c_str());
        ASSERT_TRUE(request.Start());
        Finish(request);
        EXPECT_EQ(listener.successes, c.successes) << c.status;
        // Exactly one of the two outcomes is reported: 204 gives 1 and 0, 404 gives 0 and 1.
        EXPECT_EQ(listener.failures, 1 - c.successes) << c.status;
        EXPECT_EQ(request.status, c.status);
    }
    RecordingListener listener;
    HttpRequest request;
    request.SetListener(&listener);
    // No answer arrives from this port, so the failure comes with status 0, unlike a failure the
    // server answered.
    request.SetUrl("http://127.0.0.1:1/closed");
    ASSERT_TRUE(request.Start());
    Finish(request);
    EXPECT_EQ(listener.failures, 1);
    EXPECT_EQ(request.status, 0);
    // Reset lets go of the listener while the request object itself lives on.
    request.Reset();
    EXPECT_EQ(listener.releases, 1);
}

// Remembers which sink reported its end, so the test can compare addresses.
struct SinkOwner : DownloadFileSinkOwner
{
    void OnSinkFinished(DownloadFileSink& sink) override { finished = &sink; }
    DownloadFileSink* finished = nullptr;
};

TEST(DownloadFileSinkTest, WritesTheBodyAndRefusesAfterAFailedOpen)
{
    CreateFileSystem();
    TempDir dir;
    SinkOwner owner;
    DownloadFileSink sink(&owner);
    // Neither "a" nor "b" exists yet, so setting the file has to make both folders.
    const fs::path path = dir.Path() / "a" / "b" / "config";
    ASSERT_TRUE(sink.SetFile(String(path.string().c_str())));
    EXPECT_TRUE(fs::exists(path)) << "folder and file are made at once";
    EXPECT_EQ(sink.Write("hello ", 6), 6u);
    EXPECT_EQ(sink.Write("world", 5), 5u);
    EXPECT_EQ(sink.bytesWritten, 11u);
    // The text is read back after this call, when the sink is done with the file.
    sink.FinishSucceeded();
    EXPECT_TRUE(sink.done && sink.succeeded);
    EXPECT_EQ(owner.finished, &sink);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello world");

    DownloadFileSink broken(&owner);
    // Assigning the path directly skips the folder making of SetFile, so the file cannot be
    // opened. The first write then returns 0 and marks the sink failed, and the second is refused
    // as well.
    broken.path = String((dir.Path() / "missing" / "file").string().c_str());
    EXPECT_EQ(broken.Write("x", 1), 0u);
    EXPECT_TRUE(broken.failed);
    EXPECT_EQ(broken.Write("x", 1), 0u);
    EXPECT_EQ(broken.bytesWritten, 0u);
    // Ending as failed still sets done: done tells that the sink ended, succeeded tells how.
    broken.FinishFailed();
    EXPECT_TRUE(broken.done);
    EXPECT_FALSE(broken.succeeded);
}

} // namespace
