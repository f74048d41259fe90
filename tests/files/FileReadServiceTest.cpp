/*
 * These tests post read requests to the file read service, wait for them, and check the bytes, the
 * final state and which files the service keeps open. The service writes its result into the
 * posted request, so the request, its path and its buffer must stay alive until the wait returns.
 * Each test gets a new file system and a new service.
 */
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

namespace {

class FileReadServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The service is created after the file system and destroyed before it, so the file system
        // is there for the service's whole life.
        CreateFileSystem();
        CreateFileReadService();
        m_Event.Create();
    }
    void TearDown() override
    {
        DestroyFileReadService();
        DestroyFileSystem();
    }
    std::string Make(const std::string& name, const std::string& text)
    {
        const std::string path = m_Dir / name;
        // The unnamed stream closes at the end of this statement, so the text is written out
        // before the path is returned. Binary mode keeps each byte as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    int32_t ReadAndWait(const std::string& path, void* buffer, uint32_t size, uint32_t position)
    {
        FileReadRequest request;
        request.path = path.c_str();
        request.buffer = buffer;
        request.size = size;
        request.position = position;
        request.event = &m_Event;
        GetFileReadService()->Post(request);
        // The request is a local that the service fills in, so returning before the wait ends
        // would leave it writing to a dead object.
        WaitForFileRead(request);
        return request.state;
    }

    TempDir m_Dir;
    Semaphore m_Event;
};

TEST_F(FileReadServiceTest, ReadsRangesAndFailsShortOrMissingReads)
{
    const std::string path = Make("a", "0123456789");
    char buffer[8] = {};
    EXPECT_EQ(ReadAndWait(path, buffer, 4, 3), FileReadRequest::kStateDone);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    // Only 4 of the 8 bytes asked for lie beyond position 6 in this 10-byte file, and a partial
    // read is a failure.
    EXPECT_EQ(ReadAndWait(path, buffer, 8, 6), FileReadRequest::kStateFailed);

    LogCapture capture;
    const uint32_t openBefore = GetFileReadService()->GetOpenCount();
    EXPECT_EQ(ReadAndWait(m_Dir / "missing", buffer, 1, 0), FileReadRequest::kStateFailed);
    // A file that fails to open must not take up a place among the open ones.
    EXPECT_EQ(GetFileReadService()->GetOpenCount(), openBefore);
    ASSERT_FALSE(LogCapture::Records().empty());
    EXPECT_EQ(LogCapture::Records()[0].line, 54);
}

TEST_F(FileReadServiceTest, SixthFileEvictsTheLeastRecentlyUsed)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i)
        paths.push_back(Make("f" + std::to_string(i), "x"));
    char byte;
    // Five files fill the cache, so the sixth has to push one out.
    for (int i = 0; i < 5; ++i)
        ReadAndWait(paths[i], &byte, 1, 0);
    ReadAndWait(paths[0], &byte, 1, 0); // 0 is used again, so 1 is now the oldest
    ReadAndWait(paths[5], &byte, 1, 0);
    FileReadService& service = *GetFileReadService();
    std::vector<std::string> cached;
    for (int s = 0; s < FileReadService::kCachedFiles; ++s)
        cached.push_back(service.GetCachedPath(s).c_str());
    EXPECT_EQ(std::count(cached.begin(), cached.end(), paths[1]), 0);
    EXPECT_EQ(std::count(cached.begin(), cached.end(), paths[0]), 1);
    EXPECT_EQ(std::count(cached.begin(), cached.end(), paths[5]), 1);

    CloseCachedFileAndWait(paths[5].c_str());
    // Closing a path that isn't cached must return and change nothing: five open files less
    // paths[5] leaves 4.
    CloseCachedFileAndWait((m_Dir / "never-read").c_str());
    EXPECT_EQ(service.GetOpenCount(), 4u);
}

TEST_F(FileReadServiceTest, RequestsWithoutAnEventFromManyThreadsComplete)
{
    std::string text;
    // The byte at position i has the value i, so a reader can check its result against the
    // position alone.
    for (int i = 0; i < 256; ++i)
        text.push_back(char(i));
    const std::string path = Make("shared", text);
    constexpr int kThreads = 4;
    constexpr int kRequests = 200;
    // Each thread counts in its own element, so no lock is needed, and the main thread reads the
    // counts only after joining.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRequests; ++i)
            {
                unsigned char byte = 0;
                FileReadRequest request;
                request.path = path.c_str();
                request.buffer = &byte;
                request.size = 1;
                // Threads start 31 bytes apart and wrap at the end: thread 3 at request 199 reads
                // 292 % 256 = 36.
                request.position = uint32_t((t * 31 + i) % 256);
                GetFileReadService()->Post(request);
                WaitForFileRead(request);
                // The request is posted without an event, and the field must be null once the wait
                // ends.
                if (request.state != FileReadRequest::kStateDone || byte != request.position ||
                    request.event != nullptr)
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << t;
}

TEST_F(FileReadServiceTest, BatchCompletesInPostingOrder)
{
    const std::string path = Make("order", "abcdefgh");
    constexpr int kCount = 64;
    // Both vectors get their full size up front, because growing them would move requests and
    // bytes that the service still points to.
    std::vector<FileReadRequest> requests(kCount);
    std::vector<char> bytes(kCount);
    for (int i = 0; i < kCount; ++i)
    {
        requests[i].path = path.c_str();
        requests[i].buffer = &bytes[i];
        requests[i].size = 1;
        requests[i].position = uint32_t(i % 8);
        GetFileReadService()->Post(requests[i]);
    }
    // Once the last one is done every earlier one is.
    WaitForFileRead(requests.back());
    for (int i = 0; i < kCount; ++i)
    {
        EXPECT_EQ(requests[i].state, FileReadRequest::kStateDone) << i;
        EXPECT_EQ(bytes[i], char('a' + i % 8)) << i;
    }
}

TEST_F(FileReadServiceTest, ReadsBeyondFourGigabytes)
{
    const std::string path = m_Dir / "sparse";
    // This is 4,294,967,306. Cut to 32 bits it would be 10, which lies in the unwritten gap, so
    // the read would not return "far".
    const uint64_t offset = (1ull << 32) + 10;
    {
        std::ofstream out(path, std::ios::binary);
        out.seekp(std::streamoff(offset));
        out << "far";
    }
    char buffer[3] = {};
    FileReadRequest request;
    request.path = path.c_str();
    request.buffer = buffer;
    request.size = 3;
    // Set directly, since the ReadAndWait helper takes a 32-bit position.
    request.position = offset;
    GetFileReadService()->Post(request);
    WaitForFileRead(request);
    EXPECT_EQ(request.state, FileReadRequest::kStateDone);
    EXPECT_EQ(std::string(buffer, 3), "far");
}

} // namespace
