/*
 * Checks how commands are packed into a ring buffer and unpacked on the other side, and what
 * happens when the stream is broken. Fixed pieces are written as whole words, while variable data
 * goes inline or, when large, in chunks that each end in a marker. Writes become readable with
 * CommitWrite and space becomes free again with CommitRead, so the tests commit before they switch
 * sides. The executor tests feed bad commands to a worker and replace the fatal exit by an
 * exception, which lets the test process survive it.
 */
#include "app/CommandLineOptions.h"
#include "app/FatalError.h"
#include "gfx/device/threaded/ThreadedCommands.h"
#include "gfx/device/threaded/ThreadedDeviceWorker.h"
#include "gfx/device/threaded/ThreadedResources.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// Thrown in place of ending the process, so that a test can catch the fatal exit.
struct ExitCalled
{
    int code;
};

// Looks at the raw buffer without consuming anything, so the layout can be checked before the real
// read. The copy works at any alignment.
uint32_t WordAt(const CommandRingBuffer& ring, uint32_t offset)
{
    uint32_t word;
    std::memcpy(&word, ring.GetBuffer() + offset, 4);
    return word;
}

TEST(ThreadedCommands, IdTableHasItsGaps)
{
    for (uint32_t id : {10002u, 10044u, 10106u, 10114u, 10121u, 10126u, 10132u, 10140u, 10166u, 10000u, 10207u})
        EXPECT_FALSE(IsAssignedThreadedCommand(id)) << id;
    // Above 10180, the ids that the operation list gives operations of its own.
    for (uint32_t id : {10001u, 10003u, 10120u, 10127u, 10131u, 10141u, 10165u, 10167u, 10180u, 10181u, 10200u, 10205u, 10206u})
        EXPECT_TRUE(IsAssignedThreadedCommand(id)) << id;
}

TEST(ThreadedCommands, PiecesAreWordsPointersAreEightBytesAndBooleansUseTheLowByte)
{
    static_assert(CommandPiece<bool>::kSize == 4 && CommandPiece<uint8_t>::kSize == 4);
    static_assert(CommandPiece<void*>::kSize == 8 && CommandPiece<DeviceBuffer*>::kSize == 8);
    static_assert(CommandPiece<const Matrix4x4&>::kSize == 64);
    static_assert(!CommandPiece<const uint8_t*>::kRecordable && !CommandPiece<const char*>::kRecordable);
    // 256 is 0x100: its low byte is 0, so it loads as false although the word is not zero. 257 has
    // a low byte of 1 and loads as true.
    const uint32_t words[] = {256, 257, 1, 0};
    const bool expected[] = {false, true, true, false};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(CommandPiece<bool>::Load(&words[i]), expected[i]) << words[i];
}

TEST(ThreadedCommands, APieceThatWouldPassTheEndStartsAtOffsetZeroOnBothSides)
{
    // 56 of 64 bytes used and read: an 8-byte piece ends exactly at the end, a
    // 12-byte one would pass it by 4 bytes and starts at offset 0 instead.
    for (uint32_t pieceSize : {8u, 12u})
    {
        CommandRingBuffer ring(CommandRingBuffer::kModeRing, 64);
        // The id and two integers take 3 words and the loop adds 11, which makes the 14 words, or
        // 56 bytes, consumed below.
        ASSERT_TRUE((WriteCommand<int32_t, int32_t>(ring, 10105, 1, 2)));
        for (int i = 0; i < 11; ++i)
            ASSERT_TRUE(WriteCommandPieces<int32_t>(ring, i));
        ring.CommitWrite();
        for (int i = 0; i < 14; ++i)
            ASSERT_NE(ring.Consume(4), nullptr);
        // Frees the bytes already read. Without it the 12-byte piece would find no room at offset
        // 0.
        ring.CommitRead();

        const uint32_t pattern[3] = {0xA1, 0xB2, 0xC3};
        void* place = ring.Reserve(pieceSize);
        ASSERT_NE(place, nullptr);
        std::memcpy(place, pattern, pieceSize);
        ring.CommitWrite();
        EXPECT_EQ(static_cast<uint8_t*>(place) - ring.GetBuffer(), pieceSize == 8 ? 56 : 0);
        const void* read = ring.Consume(pieceSize);
        // The reader must skip the tail just as the writer did; otherwise it would read the 8
        // unused bytes at the end as data.
        EXPECT_EQ(read, place);
    }
}

TEST(ThreadedCommands, VariableDataTravelsInlineUpToHalfTheRingAndStreamedAbove)
{
    constexpr uint32_t kRing = 16384;
    struct Case
    {
        uint32_t size;
        bool list;
        uint32_t form;
    };
    // The limit is 8192 bytes for this ring: 8192 still goes inline and 8193 is streamed. With the
    // list flag set, even 8193 stays inline.
    for (const Case& c : {Case{0, false, kVariableInline}, Case{kRing / 2, false, kVariableInline},
                          Case{kRing / 2 + 1, false, kVariableStreamed}, Case{kRing / 2 + 1, true, kVariableInline}})
    {
        CommandRingBuffer ring(CommandRingBuffer::kModeRing, kRing);
        std::vector<uint8_t> data(c.size);
        for (uint32_t i = 0; i < c.size; ++i)
            data[i] = uint8_t(i * 7);
        ASSERT_TRUE(WriteVariableData(ring, data.data(), c.size, false, c.list)) << c.size;
        ring.CommitWrite();
        EXPECT_EQ(WordAt(ring, 0), c.form) << c.size;
        EXPECT_EQ(WordAt(ring, 4), c.size);
        if (c.size == 0)
        {
            // An empty block is just its form word and its size word.
            EXPECT_EQ(ring.GetWriteOffset(), 8u);
        }
        if (c.form == kVariableStreamed)
        {
            // Its own size word, then 4096-byte chunks each followed by 1234.
            EXPECT_EQ(WordAt(ring, 12 + kStreamChunkSize), CommandRingBuffer::kChunkMarker);
            // The first chunk fills 12 to 4107 with its marker at 4108, and the second fills 4112
            // to 8207 with its marker at 8208. One byte is left for a third chunk.
            EXPECT_EQ(WordAt(ring, 12 + 2 * kStreamChunkSize + 4), CommandRingBuffer::kChunkMarker);
        }
        DynamicArray<uint8_t> scratch(kThreadedScratchCategory);
        const void* read = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(ReadVariableData(ring, scratch, read, size));
        ASSERT_EQ(size, c.size);
        if (size)
        {
            EXPECT_EQ(std::memcmp(read, data.data(), size), 0);
        }
    }
}

TEST(ThreadedCommands, AStreamedBlockLargerThanTheRingGetsThroughWhileTheReaderDrains)
{
    CommandRingBuffer ring(CommandRingBuffer::kModeRing, 16384);
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i ^ (i >> 8));
    std::vector<uint8_t> received;
    // The reader must run before the write starts: 100000 bytes do not fit in 16384, so the writer
    // has to wait for space to be freed.
    std::thread reader([&] {
        DynamicArray<uint8_t> scratch(kThreadedScratchCategory);
        const void* read = nullptr;
        uint32_t size = 0;
        // If the read fails, received stays empty and the comparison at the end fails.
        if (ReadVariableData(ring, scratch, read, size))
            received.assign(static_cast<const uint8_t*>(read), static_cast<const uint8_t*>(read) + size);
    });
    ASSERT_TRUE(WriteVariableData(ring, data.data(), uint32_t(data.size()), false, false));
    ring.CommitWrite();
    // Joined before received is looked at, as the reader thread fills it.
    reader.join();
    EXPECT_EQ(received, data);
}

class ThreadedExecutorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fatal path must not open a dialog, which would leave an unattended run waiting.
        GetCommandLineStartupOptions().suppressDialogs = true;
        SetFatalExitFunctionForTesting([](int code) { throw ExitCalled{code}; });
        ring.Init(CommandRingBuffer::kModeRing, 4096);
    }
    void TearDown() override
    {
        // Both settings are global, so they are put back for the tests that follow.
        SetFatalExitFunctionForTesting(nullptr);
        GetCommandLineStartupOptions() = CommandLineStartupOptions();
    }
    // The ring's own refusal of a broken chunk logs a line of its own.
    void ExpectFatal(int expectedErrors = 1)
    {
        ThreadedDeviceWorker worker(&ring);
        LogCapture log;
        ring.CommitWrite();
        // The command runs on the test's own thread, so the exception thrown by the exit function
        // arrives here.
        EXPECT_THROW(worker.ExecuteCommand(ring), ExitCalled);
        int errors = 0;
        // Only records with the lowest mode bit set count as errors; other log lines do not
        // disturb the number.
        for (const auto& record : LogCapture::Records())
            errors += (record.mode & 1) != 0;
        EXPECT_EQ(errors, expectedErrors);
    }
    CommandRingBuffer ring;
};

TEST_F(ThreadedExecutorTest, UnassignedAndOutOfRangeIdsEndTheRunThroughTheFatalPath)
{
    for (uint32_t id : {10002u, 10044u, 10106u, 10114u, 10121u, 10135u, 10166u, 9999u, 20000u})
    {
        SCOPED_TRACE(id);
        // The previous id ended in an exception, so the ring starts over and the next command is
        // read from a clean position.
        ring.ResetPositions();
        WriteCommand(ring, id);
        ExpectFatal();
    }
}

TEST_F(ThreadedExecutorTest, AChunkWithoutItsMarkerEndsTheRunThroughTheFatalPath)
{
    // 3000 bytes is less than one chunk of 4096, so there is a single marker to break.
    std::vector<uint8_t> data(3000, 5);
    WriteCommand<DeviceBuffer*, int32_t, int32_t>(ring, 10113, nullptr, 0, 3000);
    ASSERT_TRUE(ring.Write(kVariableStreamed));
    ASSERT_TRUE(WriteStreamedData(ring, data.data(), uint32_t(data.size())));
    // The marker sits after the size words and the one chunk.
    const uint32_t marker = 12 + 8 + 4 + 4 + 4 + 3000;
    ASSERT_EQ(WordAt(ring, marker), CommandRingBuffer::kChunkMarker);
    // Changed before ExpectFatal commits the write. The marker was found at offset 3032, after 32
    // bytes of words and the 3000 data bytes.
    std::memset(ring.GetBuffer() + marker, 0, 4);
    // Two error lines are expected: one from the ring for the bad chunk and one from the fatal
    // path.
    ExpectFatal(2);
}

} // namespace
