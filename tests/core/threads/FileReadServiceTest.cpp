/*
 * Checks a service that reads byte ranges from files on request and keeps recently used files
 * open. Each test posts its requests through ReadAndWait, which blocks until the service has
 * finished and hands back the final state. The file system and the service are created afresh for
 * each test, and the files come from a temporary directory owned by the fixture.
 */
#include "core/threads/FileReadService.h"
#include "files/FileSystem.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

class FileReadServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateFileSystem();
        CreateFileReadService();
        m_Event.Create();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the service goes first, while the file system still exists.
        DestroyFileReadService();
        DestroyFileSystem();
    }
    std::string Make(const std::string& name, const std::string& text)
    {
        const std::string path = m_Dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    int32_t ReadAndWait(const std::string& path, void* buffer, uint32_t size, uint32_t position)
    {
        // The request lives on this stack frame and borrows the path's characters, so the wait
        // below must finish before returning.
        FileReadRequest request;
        request.path = path.c_str();
        request.buffer = buffer;
        request.size = size;
        request.position = position;
        request.event = &m_Event;
        GetFileReadService()->Post(request);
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
    // Position 6 leaves 4 of the 10 bytes, so asking for 8 fails instead of passing as a partial
    // read.
    EXPECT_EQ(ReadAndWait(path, buffer, 8, 6), FileReadRequest::kStateFailed);

    LogCapture capture;
    const uint32_t openBefore = GetFileReadService()->GetOpenCount();
    EXPECT_EQ(ReadAndWait(m_Dir / "missing", buffer, 1, 0), FileReadRequest::kStateFailed);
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
    CloseCachedFileAndWait((m_Dir / "never-read").c_str());
    // Five files were cached after f5 replaced f1; closing f5 leaves four, and closing a path that
    // was never read changes nothing.
    EXPECT_EQ(service.GetOpenCount(), 4u);
}

} // namespace
