/*
 * Runs HTTP transfers, nearly all against a loopback server inside the test process, and checks
 * what a download reports, stores and logs, and when its thread, handle and package stream go
 * away. A typical test registers replies by path, creates a download, polls it with WaitDone,
 * reads the results through the pointer and gives up its reference with ReleaseRequest last. The
 * package tests share g_Stream, a static recorder that the installed factory hands to the
 * download, so their fixture resets it. The handle tests share a process-wide ring of requests,
 * which their fixture empties before and after. Several tests rest on timing: the server's piece
 * delays are set against sleeps in the test.
 */
#include "files/PackageStream.h"
#include "network/HttpDownload.h"
#include "network/WebRequestHandle.h"

#include "support/LogCapture.h"
#include "support/http/LocalHttpServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Polls every 2 ms for at most 20 seconds, so a transfer that hangs fails its test instead of
// blocking the run. The steady clock keeps that limit independent of changes to the system time.
bool WaitDone(WebRequestOperation* download)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!download->IsDone() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Asked once more after the loop, so a download that finishes right at the deadline still
    // counts as done.
    return download->IsDone();
}

// Copies the bytes out, so the string stays usable after the download is released. A null pointer
// becomes an empty string.
std::string Received(WebRequestOperation* download)
{
    int32_t length = 0;
    const uint8_t* data = download->GetReceivedData(length);
    // The length is passed along because a body may hold zero bytes, as the package bodies below
    // do; building the string from the pointer alone would stop at the first one.
    return data ? std::string(reinterpret_cast<const char*>(data), size_t(length)) : std::string();
}

// Goes with a null body pointer to ask for a plain GET; the value is the largest uint32_t,
// 4294967295. Null with size 0 gives a GET too, while null with size 1 is an error, as the first
// test shows.
constexpr uint32_t kNoBody = ~0u;

// A pointer with size 0 and a null pointer with size 1 are both refused during creation: the
// download comes back already done, with its error text set, so no WaitDone is needed.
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
        // Progress tells that the download is finished, not that it succeeded, so a refused one
        // also reads 1.
        EXPECT_EQ(download->GetProgress(), 1.0f);
        WebRequestOperation::ReleaseRequest(download);
    }
    // Has to come before the GET below, which does connect.
    EXPECT_EQ(server.ConnectionCount(), 0u);

    // No pointer and no length is no body at all: a plain GET.
    server.SetReply("/x", LocalHttpReply{});
    WebRequestOperation* get = CreateHttpDownload(server.Url("/x").c_str(), nullptr, 0, WebHeaderMap(), 0, Hash128{}, 0);
    ASSERT_TRUE(WaitDone(get));
    EXPECT_TRUE(get->IsSucceeded());
    // GetError gives a null pointer on success, so it must be tested before it is turned into a
    // string, as the 404 check further down does.
    EXPECT_EQ(get->GetError(), nullptr);
    // Asserted rather than expected, because the next line would index an empty list if no request
    // had come in.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "GET");
    WebRequestOperation::ReleaseRequest(get);
}

TEST(HttpDownloadTest, GetAndPostOverLoopback)
{
    LocalHttpServer server;
    LocalHttpReply reply;
    // With libcurl's default buffer of 16 KB, 100000 bytes arrive in at least seven chunks, so the
    // comparison below also shows that none is lost between chunks.
    reply.body = std::string(100000, 'b');
    server.SetReply("/get", reply);
    WebRequestOperation* get =
        CreateHttpDownload(server.Url("/get").c_str(), nullptr, kNoBody, WebHeaderMap(), 0, Hash128{}, 0);
    ASSERT_TRUE(WaitDone(get));
    EXPECT_TRUE(get->IsSucceeded());
    EXPECT_EQ(Received(get), reply.body);
    EXPECT_EQ(get->GetProgress(), 1.0f);
    WebRequestOperation::ReleaseRequest(get);
    // The download offers every content encoding the library can undo.
    ASSERT_EQ(server.Requests().size(), 1u);
    // Header gives a pointer that is null for a header the request lacks, so it is asserted before
    // it is dereferenced.
    ASSERT_NE(server.Requests()[0].Header("Accept-Encoding"), nullptr);
    EXPECT_FALSE(server.Requests()[0].Header("Accept-Encoding")->empty());

    server.SetReply("/post", LocalHttpReply{});
    WebHeaderMap headers;
    headers[String("X-Extra")] = String("1");
    // The size 7 is the length of the text without its terminator, and the Content-Length check
    // below expects the same number.
    WebRequestOperation* post =
        CreateHttpDownload(server.Url("/post").c_str(), "payload", 7, headers, 0, Hash128{}, 0);
    ASSERT_TRUE(WaitDone(post));
    EXPECT_TRUE(post->IsSucceeded());
    WebRequestOperation::ReleaseRequest(post);
    ASSERT_EQ(server.Requests().size(), 2u);
    // Index 1, because the GET from above already sits at index 0.
    const LocalHttpRequest seen = server.Requests()[1];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, "payload");
    ASSERT_NE(seen.Header("Content-Length"), nullptr);
    EXPECT_EQ(*seen.Header("Content-Length"), "7");
    ASSERT_NE(seen.Header("X-Extra"), nullptr);
    ASSERT_NE(seen.Header(std::string(kIdentificationHeaderName)), nullptr);
}

// Four endings in turn: a 404 gives an error text made of status and reason, a redirect to that
// same 404 leaves the text empty, an endless redirect stops at the limit, and a refused connection
// keeps libcurl's own result code.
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
    ASSERT_NE(notFound->GetError(), nullptr);
    EXPECT_EQ(std::string(notFound->GetError()), "404 Not Found");
    WebRequestOperation::ReleaseRequest(notFound);

    // Only the first status line is examined.
    WebRequestOperation* redirected =
        CreateHttpDownload(server.Url("/moved").c_str(), nullptr, kNoBody, WebHeaderMap(), 0, Hash128{}, 0);
    ASSERT_TRUE(WaitDone(redirected));
    // The chain is 302, then 404. The 302 comes first, so the 404 behind it sets no error text,
    // unlike the direct request above.
    EXPECT_TRUE(redirected->GetErrorText().empty());
    WebRequestOperation::ReleaseRequest(redirected);

    // Three requests are on record by now (/missing, /moved and /missing again), so the loop is
    // counted as a difference.
    const size_t before = server.Requests().size();
    WebRequestOperation* looping =
        CreateHttpDownload(server.Url("/loop").c_str(), nullptr, kNoBody, WebHeaderMap(), 0, Hash128{}, 0);
    ASSERT_TRUE(WaitDone(looping));
    EXPECT_EQ(GetHttpDownloadRawResult(looping), int32_t(CURLE_TOO_MANY_REDIRECTS));
    EXPECT_FALSE(looping->GetErrorText().empty());
    // The first request is not itself a redirect, hence the plus one: a limit of 3, for instance,
    // would mean four requests for /loop.
    EXPECT_EQ(server.Requests().size() - before, size_t(kDownloadRedirectLimit + 1));
    WebRequestOperation::ReleaseRequest(looping);

    // Relies on nothing listening on port 1 of the loopback address, so that the connection is
    // refused.
    WebRequestOperation* refused =
        CreateHttpDownload("http://127.0.0.1:1/", nullptr, kNoBody, WebHeaderMap(), 0, Hash128{}, 0);
    ASSERT_TRUE(WaitDone(refused));
    EXPECT_EQ(GetHttpDownloadRawResult(refused), int32_t(CURLE_COULDNT_CONNECT));
    EXPECT_FALSE(refused->GetErrorText().empty());
    WebRequestOperation::ReleaseRequest(refused);
}

// Four pieces 100 ms apart keep the reply going longer than the longest delay tried, so each
// release meets an unfinished download. ReleaseRequest must then stop the transfer and return
// within two seconds.
TEST(HttpDownloadTest, ReleasingARunningDownloadAbortsItAndJoinsItsThread)
{
    LocalHttpServer server;
    LocalHttpReply slow;
    slow.pieces = {"a", "b", "c", "d"};
    slow.pieceDelayMs = 100;
    server.SetReply("/slow", slow);
    // Created before the loop, so that whatever the download threads log on their way out is
    // captured for the check at the end.
    LogCapture log;
    // Released before its thread has started, while it connects, and between pieces.
    for (const int delayMs : {0, 20, 80, 140})
    {
        WebRequestOperation* download =
            CreateHttpDownload(server.Url("/slow").c_str(), nullptr, kNoBody, WebHeaderMap(), 0, Hash128{}, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // The clock starts after the sleep, so the bound covers just the abort and the join.
        const auto start = std::chrono::steady_clock::now();
        // The last reference: nothing is left for the thread to free later.
        WebRequestOperation::ReleaseRequest(download);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    // A download freed on its own thread could not join it (and logged so).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The streamed message is evaluated only when the expectation fails, so an empty list is not
    // indexed here.
    EXPECT_TRUE(LogCapture::Records().empty()) << LogCapture::Records()[0].message;
}

// Unlike a release, Abort leaves the object alive, so its final state can be read. Eight pieces
// 200 ms apart take at least 1.4 seconds; with Abort called at 300 ms about 1.1 seconds remain,
// more than the one-second bound, so meeting the bound shows that the transfer was cut short.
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

// The first download's package stream, as the loading side would get it.
struct RecordingPackageStream final : public PackageStream
{
    // The lock pairs with the one in the streaming test, which reads received while the download
    // still runs. The other plain fields are read without it, once the download is done.
    bool Feed(const void* bytes, uint64_t count, bool end) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        received.append(static_cast<const char*>(bytes), size_t(count));
        ++feeds;
        ends += end ? 1 : 0;
        // Refuses the call whose number equals refuseAt. The count is raised first, so calls are
        // numbered from 1: refuseAt 0 refuses none, and 2 accepts the first feed and refuses the
        // second.
        return feeds != refuseAt;
    }
    uint64_t GetWantedSize() const override { return 0; }
    // Sets a mark and frees nothing, because the recorder is a static object that the next test
    // uses again.
    void Close() override { closed = true; }

    std::mutex mutex;
    std::string url;
    Hash128 hash{};
    uint32_t crc = 0;
    int32_t flag = 0;
    std::string received;
    int feeds = 0;
    int ends = 0;
    int refuseAt = 0;
    // Atomic because the test polls it without taking the mutex, and the close may come from the
    // download's thread.
    std::atomic<bool> closed{false};
    int made = 0;
};

// One instance serves all package downloads, so its contents carry over from one to the next, and
// a test has to reset the fields it is about to check.
RecordingPackageStream g_Stream;

// Hands out the same object on every call, so two downloads streaming at once would mix their
// bytes; the tests here run them one after another. The arguments are kept to be compared with
// those given to CreateHttpDownload.
PackageStream* MakeRecordingStream(const char* url, const Hash128& hash, uint32_t crc, int32_t flag, uintptr_t)
{
    g_Stream.url = url;
    g_Stream.hash = hash;
    g_Stream.crc = crc;
    g_Stream.flag = flag;
    ++g_Stream.made;
    return &g_Stream;
}

// Installs the recording factory around each test and removes it afterwards, so that downloads in
// later tests do not stream into g_Stream.
class HttpDownloadPackageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The counters, the bytes and the closed mark would otherwise carry over from the previous
        // test. url, hash, crc and flag are left alone, since the factory overwrites them.
        g_Stream.received.clear();
        g_Stream.feeds = g_Stream.ends = g_Stream.made = g_Stream.refuseAt = 0;
        g_Stream.closed = false;
        SetPackageStreamFactory(&MakeRecordingStream);
    }
    void TearDown() override { SetPackageStreamFactory(nullptr); }
    LocalHttpServer server;
};

// Three downloads in turn: a package sent in pieces streams as it arrives, a text body gets no
// stream, and a 404 with a package as its body opens a stream that must not be told it is
// complete.
TEST_F(HttpDownloadPackageTest, APackageBodyStreamsWhileItArrivesAndOtherBodiesDoNot)
{
    // The zero byte is appended as a char, because a literal containing it would be cut there on
    // conversion to std::string. The total is 9 + 1 + 60000 = 60010 bytes, so the three pieces
    // hold 20000, 20000 and 20010.
    const std::string package = std::string("GannetWeb") + '\0' + std::string(60000, 'p');
    LocalHttpReply slow;
    slow.pieces = {package.substr(0, 20000), package.substr(20000, 20000), package.substr(40000)};
    slow.pieceDelayMs = 100;
    server.SetReply("/p.gpak", slow);
    LocalHttpReply plain;
    // Begins with the same six letters as the package, so a match on those alone would wrongly
    // open a stream.
    plain.body = "GannetNothing, just text";
    server.SetReply("/t.txt", plain);
    LocalHttpReply missing;
    missing.status = 404;
    missing.reason = "Not Found";
    missing.body = package;
    server.SetReply("/gone.gpak", missing);

    const Hash128 hash{1, 2, 3, 4};
    WebRequestOperation* download =
        CreateHttpDownload(server.Url("/p.gpak").c_str(), nullptr, kNoBody, WebHeaderMap(), 1, hash, 77);
    // The first piece reaches the stream before the download ends.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!download->IsDone() && std::chrono::steady_clock::now() < until)
    {
        {
            // Held for the look alone and dropped before the sleep; otherwise Feed would be kept
            // waiting for most of the loop.
            std::lock_guard<std::mutex> lock(g_Stream.mutex);
            if (!g_Stream.received.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // When the loop ends on the first piece, two more pieces are still to come, 100 ms apart, so
    // the download cannot be done yet.
    EXPECT_FALSE(download->IsDone());
    EXPECT_TRUE(IsHttpDownloadStreamingPackage(download));
    ASSERT_TRUE(WaitDone(download));
    EXPECT_TRUE(download->IsSucceeded());
    EXPECT_EQ(g_Stream.made, 1);
    EXPECT_EQ(g_Stream.url, server.Url("/p.gpak"));
    EXPECT_EQ(g_Stream.hash, hash);
    EXPECT_EQ(g_Stream.crc, 77u);
    EXPECT_EQ(g_Stream.flag, 1);
    EXPECT_EQ(g_Stream.received, package);
    // The number of feeds depends on how the body is split on its way, so it has just a lower
    // bound, while the end flag must come exactly once.
    EXPECT_GT(g_Stream.feeds, 2);
    EXPECT_EQ(g_Stream.ends, 1);
    EXPECT_EQ(Received(download), package) << "the download keeps its bytes too";
    WebRequestOperation::ReleaseRequest(download);
    // The download's last reference (its thread's, or ours) closes the stream.
    for (int i = 0; i < 5000 && !g_Stream.closed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(g_Stream.closed);

    // Back to 0, so that the check below shows whether the text download asked for a stream.
    g_Stream.made = 0;
    WebRequestOperation* text =
        CreateHttpDownload(server.Url("/t.txt").c_str(), nullptr, kNoBody, WebHeaderMap(), 1, hash, 0);
    ASSERT_TRUE(WaitDone(text));
    EXPECT_FALSE(IsHttpDownloadStreamingPackage(text));
    EXPECT_EQ(g_Stream.made, 0);
    WebRequestOperation::ReleaseRequest(text);

    // A failed download never finishes its package.
    g_Stream.ends = 0;
    WebRequestOperation* gone =
        CreateHttpDownload(server.Url("/gone.gpak").c_str(), nullptr, kNoBody, WebHeaderMap(), 1, hash, 0);
    ASSERT_TRUE(WaitDone(gone));
    // The package bytes open a stream even though the status is 404. What the failure withholds is
    // the end flag, so the stream is not told that the package is whole.
    EXPECT_EQ(g_Stream.made, 1);
    EXPECT_EQ(g_Stream.ends, 0);
    WebRequestOperation::ReleaseRequest(gone);
}

// A false return from Feed must end the download with the package error text, whether it comes in
// the middle of the body or on the closing feed.
TEST_F(HttpDownloadPackageTest, APackageItsStreamRefusesFailsTheDownload)
{
    // A different opening from the test above, and it counts as a package as well. The size is 10
    // + 1 + 60000 = 60011 bytes.
    const std::string package = std::string("GannetPack") + '\0' + std::string(60000, 'p');
    LocalHttpReply slow;
    slow.pieces = {package.substr(0, 20000), package.substr(20000, 20000), package.substr(40000)};
    slow.pieceDelayMs = 50;
    server.SetReply("/p.gpak", slow);
    LocalHttpReply small;
    // A body this small is expected in a single feed, which makes the closing one number 2, the
    // value refuseAt has for this path.
    small.body = package.substr(0, 100);
    server.SetReply("/small.gpak", small);
    struct Case
    {
        const char* path;
        int refuseAt;
    };
    // Refused on the way, and refused at the end (the last feed carries the end flag).
    for (const Case c : {Case{"/p.gpak", 1}, Case{"/small.gpak", 2}})
    {
        // Must restart for each download, since refuseAt counts from its first feed. With the 1
        // left over from the first case, the second would be refused one feed too early.
        g_Stream.feeds = 0;
        g_Stream.refuseAt = c.refuseAt;
        g_Stream.received.clear();
        WebRequestOperation* download =
            CreateHttpDownload(server.Url(c.path).c_str(), nullptr, kNoBody, WebHeaderMap(), 1, Hash128{}, 0);
        ASSERT_TRUE(WaitDone(download));
        EXPECT_FALSE(download->IsSucceeded()) << c.path;
        EXPECT_EQ(std::string(download->GetErrorText()), kDownloadPackageFailedText);
        EXPECT_EQ(g_Stream.feeds, c.refuseAt) << "nothing is fed after a refusal";
        WebRequestOperation::ReleaseRequest(download);
    }
}

// CheckSucceeded returns the outcome and logs one record for an error or for an unfinished
// download, told apart by the line it carries. A line of 0 in the table means that nothing may be
// logged.
TEST(HttpDownloadTest, ResultCheckLogsTheErrorOrAnUnfinishedDownload)
{
    LocalHttpServer server;
    LocalHttpReply missing;
    missing.status = 404;
    missing.reason = "Not Found";
    server.SetReply("/missing", missing);
    LocalHttpReply slow;
    // Keeps the download unfinished when CheckSucceeded is called right after creation.
    slow.delayMs = 400;
    server.SetReply("/slow", slow);
    server.SetReply("/ok", LocalHttpReply{});
    const std::string localFile = ::testing::TempDir() + "gannet-download-check.txt";
    {
        FILE* file = std::fopen(localFile.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("local", file);
        std::fclose(file);
    }

    struct Case
    {
        std::string url;
        bool wait;
        bool succeeded;
        int line;
    };
    const Case cases[] = {
        {server.Url("/ok"), true, true, 0},
        {server.Url("/missing"), true, false, kDownloadResultErrorLine},
        {server.Url("/slow"), false, false, kDownloadNotDoneLine},
        // A local file succeeds whether or not it is done yet.
        {"FILE://" + localFile, false, true, 0},
    };
    for (const Case& c : cases)
    {
        WebRequestOperation* download =
            CreateHttpDownload(c.url.c_str(), nullptr, kNoBody, WebHeaderMap(), 0, Hash128{}, 0);
        if (c.wait)
        {
            ASSERT_TRUE(WaitDone(download));
        }
        bool succeeded;
        {
            // Lives just around the call, so records made while the download is created or
            // released are not counted.
            LogCapture log;
            succeeded = download->CheckSucceeded();
            if (c.line)
            {
                ASSERT_EQ(LogCapture::Records().size(), 1u) << c.url;
                EXPECT_EQ(LogCapture::Records()[0].line, c.line);
                EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
            }
            else
                EXPECT_TRUE(LogCapture::Records().empty()) << c.url;
        }
        EXPECT_EQ(succeeded, c.succeeded) << c.url;
        // Lets the downloads that were not waited for run out, so the release below does not have
        // to abort them. The result is of no interest here.
        WaitDone(download);
        WebRequestOperation::ReleaseRequest(download);
    }
}

// The text gathers the 302 response and the 200 that follows it, with status lines and CRLF line
// ends kept.
TEST(HttpDownloadTest, HeaderTextKeepsEveryLineOfEveryResponse)
{
    LocalHttpServer server;
    LocalHttpReply moved;
    moved.status = 302;
    moved.reason = "Found";
    moved.headers.push_back({"Location", "/here"});
    server.SetReply("/moved", moved);
    LocalHttpReply here;
    here.headers.push_back({"X-Thing", "42"});
    server.SetReply("/here", here);
    WebRequestOperation* download =
        CreateHttpDownload(server.Url("/moved").c_str(), nullptr, kNoBody, WebHeaderMap(), 0, Hash128{}, 0);
    ASSERT_TRUE(WaitDone(download));
    const std::string text(GetHttpDownloadHeaderText(download).c_str());
    // rfind with position 0 can match only at the very start, so this means "begins with".
    EXPECT_EQ(text.rfind("HTTP/1.1 302 Found\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("Location: /here\r\n"), std::string::npos);
    EXPECT_NE(text.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
    EXPECT_NE(text.find("X-Thing: 42\r\n"), std::string::npos);
    WebRequestOperation::ReleaseRequest(download);
}

// The deferred-call queue as the web-transfer module connects it: one poll a
// "frame" until the poll cancels itself.
struct FakeDeferredCalls
{
    // Null means that nothing is queued, which is what the test's loop watches for. There is room
    // for one call at a time.
    static inline HttpDownloadPoll poll = nullptr;
    static inline void* userData = nullptr;
    static inline void (*cleanup)(void*) = nullptr;
    // Stores the call without running it; the test plays the frames by calling poll itself.
    static void Schedule(HttpDownloadPoll p, SceneObject*, void* data, void (*c)(void*))
    {
        poll = p;
        userData = data;
        cleanup = c;
    }
    static void Cancel(HttpDownloadPoll p, SceneObject*, void* data)
    {
        // A failed ASSERT_EQ returns from this function, so a mismatched cancel leaves the call
        // queued and runs no cleanup.
        ASSERT_EQ(p, poll);
        ASSERT_EQ(data, userData);
        poll = nullptr;
        cleanup(data);
    }
};

// The callbacks capture nothing, so they report through globals. They add the tag's value instead
// of 1, which also proves that the right data pointer came through: one call gives 5, two would
// give 10.
int g_Called = 0;
int g_CleanedUp = 0;

TEST(HttpDownloadTest, CallWhenDoneCallsOnceThroughTheDeferredQueueAndHoldsTheDownload)
{
    EXPECT_FALSE(HttpDownloadCallWhenDone(nullptr, [](SceneObject*, void*) {}, nullptr, nullptr, nullptr));
    HttpDownloadDeferredCalls calls;
    calls.schedule = &FakeDeferredCalls::Schedule;
    calls.cancel = &FakeDeferredCalls::Cancel;
    SetHttpDownloadDeferredCalls(calls);

    LocalHttpServer server;
    LocalHttpReply slow;
    slow.delayMs = 200;
    server.SetReply("/slow", slow);
    WebRequestOperation* download =
        CreateHttpDownload(server.Url("/slow").c_str(), nullptr, kNoBody, WebHeaderMap(), 0, Hash128{}, 0);
    // Its address travels as user data, so it must outlive the last poll.
    int tag = 5;
    ASSERT_TRUE(HttpDownloadCallWhenDone(
        download, [](SceneObject*, void* data) { g_Called += *static_cast<int*>(data); }, nullptr, &tag,
        [](void* data) { g_CleanedUp += *static_cast<int*>(data); }));
    // The waiter's reference keeps the download after its owner let go.
    EXPECT_EQ(download->GetRefCount(), 2) << "owner and waiter";
    // The pointer is not used after this, as the remaining reference belongs to the waiter.
    WebRequestOperation::ReleaseRequest(download);
    ASSERT_NE(FakeDeferredCalls::poll, nullptr);
    // The server holds its reply back for 200 ms, so this first poll finds the download still
    // running.
    FakeDeferredCalls::poll(nullptr, FakeDeferredCalls::userData);
    EXPECT_EQ(g_Called, 0) << "not done yet";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (FakeDeferredCalls::poll && std::chrono::steady_clock::now() < until)
    {
        FakeDeferredCalls::poll(nullptr, FakeDeferredCalls::userData);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(FakeDeferredCalls::poll, nullptr);
    EXPECT_EQ(g_Called, 5);
    EXPECT_EQ(g_CleanedUp, 5);
    // Disconnects the fake queue, so that later tests do not schedule into it.
    SetHttpDownloadDeferredCalls(HttpDownloadDeferredCalls{});
}

} // namespace

namespace
{

// Counts its destruction: attached to a download's handle, it tells when the handle went.
struct HandleGoneMark : RefCounted
{
    explicit HandleGoneMark(std::atomic<int>& counter) : counter(counter) {}
    ~HandleGoneMark() override { ++counter; }
    // Refers to the fixture's counter, so the mark must be destroyed before the fixture is.
    std::atomic<int>& counter;
};

// The ring is emptied on both sides of each test, so CountWebRequestsInList starts from 0 whatever
// ran before.
class HttpDownloadHandleTest : public ::testing::Test
{
protected:
    void SetUp() override { DestroyWebRequestList(); }
    void TearDown() override { DestroyWebRequestList(); }
    // Starts a GET and hangs a mark on its handle, so that gone shows when the handle was
    // destroyed. The caller owns the returned download and must release it.
    WebRequestOperation* Start(const std::string& url)
    {
        WebRequestOperation* download =
            CreateHttpDownload(url.c_str(), nullptr, kNoBody, WebHeaderMap(), 0, Hash128{}, 0);
        WebRequestHandle* handle = GetHttpDownloadHandle(download);
        if (handle)
            handle->SetExtra(new HandleGoneMark(gone));
        return download;
    }
    LocalHttpServer server;
    std::atomic<int> gone{0};
};

// Follows the handle's reference count: 2 while ring and download hold it, 1 once the frame step
// has taken it out of the ring, and destruction when the download is released.
TEST_F(HttpDownloadHandleTest, AFinishedDownloadsHandleIsReleasedByTheFrameStepAndGoesWithTheDownload)
{
    LocalHttpReply slow;
    slow.pieces = {"abc", "defg", "hi"};
    slow.pieceDelayMs = 60;
    server.SetReply("/slow", slow);
    WebRequestOperation* download = Start(server.Url("/slow"));
    // A borrowed pointer: the count of 2 below does not include it, and it must not be used after
    // the download is released.
    WebRequestHandle* handle = GetHttpDownloadHandle(download);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(CountWebRequestsInList(), 1u);
    // The ring's reference and the download's.
    EXPECT_EQ(handle->GetReferenceCount(), 2);
    // Running: the frame step leaves it where it is.
    ReleaseCompletedWebRequests();
    EXPECT_TRUE(handle->IsLinked());
    EXPECT_FALSE(handle->IsReleased());

    ASSERT_TRUE(WaitDone(download));
    ASSERT_TRUE(download->IsSucceeded());
    EXPECT_TRUE(handle->IsComplete());
    EXPECT_FALSE(handle->IsFailed());
    EXPECT_TRUE(handle->GetStreamResultFlag());
    // The three pieces add up: 3 + 4 + 2 = 9.
    EXPECT_EQ(handle->GetBytesReceived(), 9u);
    EXPECT_EQ(handle->GetStatus(), 2);
    ReleaseCompletedWebRequests();
    EXPECT_EQ(CountWebRequestsInList(), 0u);
    EXPECT_TRUE(handle->IsReleased());
    EXPECT_EQ(handle->GetReferenceCount(), 1);
    EXPECT_EQ(gone.load(), 0);
    // The bytes live once, in the download, where scripts read them.
    EXPECT_EQ(Received(download), "abcdefghi");
    WebRequestOperation::ReleaseRequest(download);
    EXPECT_EQ(gone.load(), 1);
}

// The frame step passes over a failed handle however often it runs, three times here; it is
// releasing the download that unlinks the handle and destroys it.
TEST_F(HttpDownloadHandleTest, AFailedDownloadsHandleStaysInTheRingUntilTheDownloadGoes)
{
    LocalHttpReply missing;
    missing.status = 404;
    server.SetReply("/missing", missing);
    WebRequestOperation* download = Start(server.Url("/missing"));
    WebRequestHandle* handle = GetHttpDownloadHandle(download);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(WaitDone(download));
    ASSERT_FALSE(download->IsSucceeded());
    EXPECT_TRUE(handle->IsComplete());
    EXPECT_TRUE(handle->IsFailed());
    EXPECT_EQ(std::string(handle->GetErrorText().c_str()), std::string(download->GetErrorText()));
    for (int frame = 0; frame < 3; ++frame)
        ReleaseCompletedWebRequests();
    EXPECT_EQ(CountWebRequestsInList(), 1u);
    EXPECT_FALSE(handle->IsReleased());
    WebRequestOperation::ReleaseRequest(download);
    EXPECT_EQ(CountWebRequestsInList(), 0u);
    EXPECT_EQ(gone.load(), 1);
}

TEST_F(HttpDownloadHandleTest, ADownloadReleasedWhileItRunsTakesItsHandleWithIt)
{
    LocalHttpReply slow;
    slow.pieces = {"a", "b", "c", "d"};
    slow.pieceDelayMs = 100;
    server.SetReply("/slow", slow);
    WebRequestOperation* download = Start(server.Url("/slow"));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    WebRequestOperation::ReleaseRequest(download);
    // Checked with no wait, so the handle must be unlinked and destroyed by the time
    // ReleaseRequest returns.
    EXPECT_EQ(CountWebRequestsInList(), 0u);
    EXPECT_EQ(gone.load(), 1);
    // Run once more on the empty ring, where it must not reach for the handle that has just gone.
    ReleaseCompletedWebRequests();
}

// Destroying the list drops the ring's references and leaves those of the downloads, so gone stays
// 0 until the two releases at the end.
TEST_F(HttpDownloadHandleTest, DestroyingTheListAtShutdownEmptiesTheRingAndLeavesRunningDownloadsTheirHandle)
{
    LocalHttpReply slow;
    slow.pieces = {"a", "b", "c"};
    slow.pieceDelayMs = 60;
    server.SetReply("/slow", slow);
    server.SetReply("/fast", LocalHttpReply{});
    WebRequestOperation* finished = Start(server.Url("/fast"));
    ASSERT_TRUE(WaitDone(finished));
    WebRequestOperation* running = Start(server.Url("/slow"));
    // No frame step has run since the first download finished, so its handle is still counted
    // beside the running one.
    EXPECT_EQ(CountWebRequestsInList(), 2u);
    DestroyWebRequestList();
    EXPECT_EQ(CountWebRequestsInList(), 0u);
    EXPECT_EQ(gone.load(), 0);
    // The running one completes into its unlinked handle.
    ASSERT_TRUE(WaitDone(running));
    EXPECT_TRUE(GetHttpDownloadHandle(running)->IsComplete());
    EXPECT_FALSE(GetHttpDownloadHandle(running)->IsLinked());
    WebRequestOperation::ReleaseRequest(finished);
    WebRequestOperation::ReleaseRequest(running);
    EXPECT_EQ(gone.load(), 2);
}

} // namespace
