/*
 * These tests check a file source that keeps blocks in two slots and fetches the following block
 * ahead while the caller works on the current one. Files with known bytes are written first, then
 * read by locking blocks directly, through a BlockCacheReader or by direct reads. Slot numbers and
 * lock counts are compared as well as bytes, because the choice of slot decides which block stays
 * in memory. The fixture keeps the file read service running for the length of a test.
 */
#include "FileTestSupport.h"

#include "files/BufferedFileSource.h"
#include "support/LogCapture.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

class BufferedFileSourceTest : public FileSystemTest
{
protected:
    // The service is started after the file system and, in TearDown, destroyed before it, so it
    // does not outlive the file system it was started on.
    void SetUp() override
    {
        FileSystemTest::SetUp();
        CreateFileReadService();
    }
    void TearDown() override
    {
        DestroyFileReadService();
        FileSystemTest::TearDown();
    }
    // Writes the file and returns the same bytes for comparison. 7168 is a multiple of 256, so i *
    // 31 alone would repeat in every block; adding i / 7168 makes neighbouring blocks differ.
    std::string MakeFile(const char* name, size_t size)
    {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char(i * 31 + i / 7168);
        WriteText(PathOf(name), bytes);
        return bytes;
    }
    // Polls until the slot has no read under way. Slot contents can then be compared without
    // depending on how fast the disk was.
    static void WaitIdle(BufferedFileSource& source, int slot)
    {
        while (source.IsSlotPending(slot))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
};

TEST_F(BufferedFileSourceTest, TenThousandBytesMakeTwoBlocksReadAhead)
{
    const std::string bytes = MakeFile("ten", 10000);
    BufferedFileSource source(PathOf("ten").c_str(), 7168);
    EXPECT_EQ(source.GetSize(), 10000u);
    uint8_t *start, *end;
    EXPECT_TRUE(source.LockBlock(0, start, end));
    EXPECT_EQ(end - start, 7168);
    EXPECT_EQ(std::memcmp(start, bytes.data(), 7168), 0);
    // Block 1 was started at once, into the other slot.
    EXPECT_EQ(source.GetSlotBlock(1), 0);
    EXPECT_EQ(source.GetSlotBlock(0), 1);
    source.UnlockBlock(0);
    EXPECT_TRUE(source.LockBlock(1, start, end));
    // The last block is short: 10000 - 7168 = 2832 bytes, and the end pointer says so.
    EXPECT_EQ(end - start, 2832);
    EXPECT_EQ(std::memcmp(start, bytes.data() + 7168, 2832), 0);
    EXPECT_EQ(source.GetSlotBlock(1), 0); // no block 2 to fetch
    source.UnlockBlock(1);
    source.UnlockBlock(7); // held by no slot: nothing happens
    EXPECT_EQ(source.GetSlotLockCount(0), 0);
}

// After a jump from block 0 to block 5 both slots are refilled, with 5 and the read-ahead of 6.
// Moving on to 6 then finds it in its slot, and only the other slot changes, to 7.
TEST_F(BufferedFileSourceTest, SlotSequenceOfAJumpAhead)
{
    const std::string bytes = MakeFile("eight", 8 * 7168);
    BufferedFileSource source(PathOf("eight").c_str(), 7168);
    uint8_t *start, *end;
    source.LockBlock(0, start, end);
    EXPECT_EQ(source.GetSlotBlock(1), 0);
    EXPECT_EQ(source.GetSlotBlock(0), 1);
    // Lets the read-ahead of block 1 finish, so the jump starts with both slots idle.
    WaitIdle(source, 0);
    source.UnlockBlock(0);
    source.LockBlock(5, start, end);
    EXPECT_EQ(source.GetSlotBlock(1), 5);
    EXPECT_EQ(source.GetSlotBlock(0), 6);
    EXPECT_EQ(std::memcmp(start, bytes.data() + 5 * 7168, 7168), 0);
    source.UnlockBlock(5);
    source.LockBlock(6, start, end);
    EXPECT_EQ(source.GetSlotBlock(0), 6);
    EXPECT_EQ(source.GetSlotBlock(1), 7);
    EXPECT_EQ(std::memcmp(start, bytes.data() + 6 * 7168, 7168), 0);
    source.UnlockBlock(6);
}

// A read of the whole file, five full blocks and 300 bytes, has to match byte for byte whichever
// way its parts were fetched.
TEST_F(BufferedFileSourceTest, ReaderOverTheSourceAndDirectReadPastTheEnd)
{
    const std::string bytes = MakeFile("data", 5 * 7168 + 300);
    BufferedFileSource source(PathOf("data").c_str(), 7168);
    BlockCacheReader reader;
    reader.Init(&source, 0, uint32_t(bytes.size()));
    std::vector<char> out(bytes.size());
    reader.ReadLarge(out.data(), uint32_t(out.size()));
    EXPECT_EQ(std::string(out.data(), out.size()), bytes);
    EXPECT_EQ(reader.End(), bytes.size());
    EXPECT_FALSE(reader.HasError());

    LogCapture capture;
    std::vector<char> past(100);
    // Only 50 of the 100 bytes exist. The request fails as a whole: the buffer holds zeros
    // throughout afterwards, with none of the 50 existing bytes left in it.
    EXPECT_FALSE(source.ReadDirect(past.data(), uint32_t(bytes.size() - 50), 100));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, 73);
    for (char c : past)
        EXPECT_EQ(c, 0);
}

// The source trusts the size it took when it was opened, so a file cut later shows up as a short
// block read. Block 1 then has 100 bytes on disk instead of 7168.
TEST_F(BufferedFileSourceTest, ShortBlockReadIsZeroFilledAndReported)
{
    MakeFile("shrinks", 3 * 7168);
    BufferedFileSource source(PathOf("shrinks").c_str(), 7168);
    // The file loses its end after the source has taken its size.
    std::filesystem::resize_file(PathOf("shrinks"), 7168 + 100);
    LogCapture capture;
    BlockCacheReader reader;
    reader.Init(&source, 7168, 2 * 7168);
    // Filled with 0xAA so that the zeros checked below must have been written by the read.
    std::vector<uint8_t> out(200, 0xAA);
    reader.Seek(7168 + 50);
    // The read starts 50 bytes into the block, so 50 of its bytes are still on disk. They come
    // back as zeros too, because the block as a whole counts as failed.
    reader.Read(out.data(), 200);
    EXPECT_TRUE(reader.HasError());
    // Other records may be logged for the short read as well, so the test looks for 214 among them
    // rather than comparing the full list.
    bool anyLine214 = false;
    for (const auto& r : LogCapture::Records())
        anyLine214 = anyLine214 || r.line == 214;
    EXPECT_TRUE(anyLine214);
    for (uint8_t b : out)
        EXPECT_EQ(b, 0);
    reader.End();
}

TEST_F(BufferedFileSourceTest, FileImageReadsWholeFilesAndLogsFailures)
{
    const std::string bytes = MakeFile("image", 12345);
    FileImage image(String(PathOf("image").c_str()));
    ASSERT_EQ(image.size, 12345u);
    EXPECT_EQ(std::memcmp(image.data, bytes.data(), bytes.size()), 0);

    LogCapture capture;
    FileImage missing(String(PathOf("missing").c_str()));
    // A file that cannot be read leaves an image of size 0 and one log record, so callers can test
    // the size.
    EXPECT_EQ(missing.size, 0u);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, 21);
}

} // namespace
