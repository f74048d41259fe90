/*
 * Tests a write stream that gathers small writes in a window and hands them to a file handle in
 * larger ones. An in-memory handler bound to the handle logs position and size of each write that
 * gets through, so the tests can tell buffered bytes from written ones. The same handler can
 * refuse writes or cut them short, to show what happens to the window, the position and the ok
 * flag.
 */
#include "lighting/integration/BufferedFileStream.h"
#include "files/FileHandle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// A file in memory that records every write the stream makes through it.
class RecordingFile : public FileSystemHandler
{
public:
    struct Call
    {
        uint64_t position;
        uint64_t size;
    };

    bool WriteAt(FileEntry&, uint64_t position, uint64_t size, const void* buffer, uint64_t& written) override
    {
        // Logged before the failure check, so refused writes appear in the list too.
        calls.push_back({position, size});
        if (failNext)
            return false;
        // A short write still returns true and shows just in the written count, so the stream has
        // to compare that count with the size it asked for. A cut larger than the write gives 0
        // instead of wrapping round.
        written = shortBy < size ? size - shortBy : 0;
        if (bytes.size() < position + written)
            bytes.resize(position + written, '\0');
        std::memcpy(&bytes[position], buffer, written);
        return true;
    }

    std::vector<Call> calls;
    std::string bytes;
    bool failNext = false;
    uint64_t shortBy = 0;
};

class BufferedFileStreamTest : public ::testing::Test
{
protected:
    void SetUp() override { handle.GetEntry().BindIoHandler(&file); }

    // Declaration order matters: the stream takes the handle's address, and members are destroyed
    // in reverse, so the stream goes before the handle and the file.
    RecordingFile file;
    FileHandle handle;
    BufferedFileStream stream{&handle};
};

// 409 records of 10 bytes fill 4090 bytes and the next would make 4100, more than the window
// holds. The window is then written without being topped up, and the whole record starts a new one
// at 4090.
TEST_F(BufferedFileStreamTest, SmallWritesStayInTheWindowUntilOneNoLongerFits)
{
    const char record[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    for (int i = 0; i < 409; ++i)
        ASSERT_EQ(stream.Write(record, 10, 1), 1u);
    EXPECT_TRUE(file.calls.empty());
    EXPECT_EQ(stream.GetWindowLength(), 4090u);

    EXPECT_EQ(stream.Write(record, 10, 1), 1u);
    ASSERT_EQ(file.calls.size(), 1u);
    EXPECT_EQ(file.calls[0].position, 0u);
    EXPECT_EQ(file.calls[0].size, 4090u);
    EXPECT_EQ(stream.GetWindowStart(), 4090u);
    EXPECT_EQ(stream.GetWindowLength(), 10u);
    EXPECT_EQ(stream.GetPosition(), 4100u);

    ASSERT_TRUE(stream.Flush());
    ASSERT_EQ(file.bytes.size(), 4100u);
    for (size_t i = 0; i < file.bytes.size(); ++i)
        ASSERT_EQ(file.bytes[i], record[i % 10]) << i;
    EXPECT_TRUE(stream.Flush()) << "an empty window flushes without a write";
    EXPECT_EQ(file.calls.size(), 2u);
}

// The position moves on to 5000 while the window stays empty at 0, so the two need not agree when
// nothing is pending.
TEST_F(BufferedFileStreamTest, AWriteLargerThanTheWindowGoesStraightToTheFile)
{
    const std::string big(5000, 'b');
    EXPECT_EQ(stream.Write(big.data(), 1, 5000), 5000u);
    ASSERT_EQ(file.calls.size(), 1u) << "the empty window is not written";
    EXPECT_EQ(file.calls[0].size, 5000u);
    EXPECT_EQ(stream.GetPosition(), 5000u);
    EXPECT_EQ(stream.GetWindowStart(), 0u);
    EXPECT_EQ(stream.GetWindowLength(), 0u);
    EXPECT_TRUE(stream.IsOk());
}

TEST_F(BufferedFileStreamTest, WritesInsideTheWindowOverwriteAndJumpsOutsideItFlushFirst)
{
    stream.SetPosition(100);
    EXPECT_EQ(stream.Write("abcdef", 6, 1), 1u);
    stream.SetPosition(102);
    EXPECT_EQ(stream.Write("XY", 1, 2), 2u);
    // 106 is the very end of the window, still a valid place to write, and an empty write there
    // neither flushes nor lengthens it.
    stream.SetPosition(106);
    EXPECT_EQ(stream.Write("", 1, 0), 0u) << "a zero-byte write answers its count";
    EXPECT_TRUE(file.calls.empty());
    EXPECT_EQ(stream.GetWindowLength(), 6u);

    // Before the window start: the window goes to the file and a new one starts.
    stream.SetPosition(50);
    EXPECT_EQ(stream.Write("z", 1, 1), 1u);
    ASSERT_EQ(file.calls.size(), 1u);
    EXPECT_EQ(file.calls[0].position, 100u);
    EXPECT_EQ(file.bytes.substr(100), "abXYef");
    EXPECT_EQ(stream.GetWindowStart(), 50u);

    // Past the window's end a gap would open: flushed too.
    stream.SetPosition(60);
    EXPECT_EQ(stream.Write("q", 1, 1), 1u);
    ASSERT_EQ(file.calls.size(), 2u);
    EXPECT_EQ(file.calls[1].position, 50u);
    EXPECT_EQ(stream.GetWindowStart(), 60u);
}

// A direct write cut to 4999 bytes counts as none: the answer is 0 and the position stays. Later
// success moves the position again but leaves the flag down, so one check at the end covers all
// earlier writes.
TEST_F(BufferedFileStreamTest, AFailedOrShortWriteAnswersZeroAndTheOkFlagStaysDown)
{
    const std::string big(5000, 'b');
    file.shortBy = 1;
    EXPECT_EQ(stream.Write(big.data(), 5000, 1), 0u);
    EXPECT_FALSE(stream.IsOk());
    EXPECT_EQ(stream.GetPosition(), 0u);

    file.shortBy = 0;
    EXPECT_EQ(stream.Write(big.data(), 5000, 1), 1u);
    EXPECT_FALSE(stream.IsOk()) << "nothing raises the flag again";

    // A failing flush keeps the window and the position.
    EXPECT_EQ(stream.Write("abc", 3, 1), 1u);
    file.failNext = true;
    EXPECT_EQ(stream.Write(big.data(), 5000, 1), 0u);
    EXPECT_EQ(stream.GetWindowLength(), 3u);
    // 5000 from the direct write and 3 pending bytes; the failed write adds nothing.
    EXPECT_EQ(stream.GetPosition(), 5003u);
}

TEST_F(BufferedFileStreamTest, ASizeTimesCountPastFourGibibytesIsNotCutToItsLow32Bits)
{
    // 0x10000 x 0x10001 is 0x1'0001'0000: its low 32 bits would be a 64 KiB write.
    const std::string block(0x10000, 'w');
    // The refusal also protects the test: the size is logged, but the handler returns before
    // copying 4 GiB out of a 64 KiB block.
    file.failNext = true;
    EXPECT_EQ(stream.Write(block.data(), 0x10000, 0x10001), 0u);
    ASSERT_EQ(file.calls.size(), 1u);
    EXPECT_EQ(file.calls[0].size, 0x100010000ull);
    EXPECT_FALSE(stream.IsOk());

    // A fresh stream, since the flag of the first is already down. Three times half of the 64-bit
    // range does not fit, and the write must fail rather than go on with a wrapped size.
    BufferedFileStream overflowing(&handle);
    EXPECT_EQ(overflowing.Write(block.data(), UINT64_MAX / 2, 3), 0u);
    EXPECT_FALSE(overflowing.IsOk());
}

} // namespace

namespace
{
// Four of the six bytes reach the file, yet all six stay pending, and the next flush writes them
// again from the same position. Unlike a failed direct write, a short flush leaves the ok flag up,
// so its own result has to be checked.
TEST_F(BufferedFileStreamTest, AShortFlushKeepsThePendingBytesForTheNextOne)
{
    EXPECT_EQ(stream.Write("abcdef", 6, 1), 1u);
    file.shortBy = 2;
    EXPECT_FALSE(stream.Flush());
    EXPECT_EQ(stream.GetWindowLength(), 6u);
    EXPECT_TRUE(stream.IsOk());
    file.shortBy = 0;
    EXPECT_TRUE(stream.Flush());
    EXPECT_EQ(stream.GetWindowLength(), 0u);
    EXPECT_EQ(file.bytes, "abcdef");
    // Nothing pending: true without writing.
    const size_t calls = file.calls.size();
    EXPECT_TRUE(stream.Flush());
    EXPECT_EQ(file.calls.size(), calls);
}
} // namespace
