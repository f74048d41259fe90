/*
 * Checks a command ring shared by one writer and one reader, in its three modes: a fixed ring that
 * waits when it is full or empty, a growing recording buffer, and a caller's buffer that is only
 * replayed. Data is reserved or written, published by CommitWrite, then read or consumed, and its
 * space is handed back by CommitRead. A side that forgets its commit can leave the other waiting,
 * so the order of commits matters in the threaded tests. The fixture collects the mode of every
 * log record, which lets tests assert both that an error was reported and that a normal run stayed
 * silent.
 */
#include "core/log/LogRecord.h"
#include "core/memory/Allocation.h"
#include "core/threads/CommandRingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// At 24 bytes, two records fill 48 of a 64-byte ring and leave 16, too few for a third, which
// forces the jump to the next lap.
struct Record24
{
    uint32_t words[6];
};

Record24 MakeRecord(uint32_t seed)
{
    Record24 record;
    // The value tells which record and word it came from: word 3 of record 3 is 303.
    for (uint32_t i = 0; i < 6; ++i)
        record.words[i] = seed * 100 + i;
    return record;
}

// Global because the output callback below captures nothing and so has no other way to reach its
// storage.
std::vector<uint32_t> g_LoggedModes;

class CommandRingBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_LoggedModes.clear();
        SetLogRecordOutput([](const LogRecord& record) { g_LoggedModes.push_back(record.mode); });
    }
    // Detaches the callback so that log records made after the test no longer land in
    // g_LoggedModes.
    void TearDown() override { SetLogRecordOutput(nullptr); }
};

TEST_F(CommandRingBufferTest, RecordThatPassesTheEndStartsTheNextLapOnBothSides)
{
    CommandRingBuffer ring(CommandRingBuffer::kModeRing, 64);
    ASSERT_NE(ring.GetBuffer(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ring.GetBuffer()) % 64, 0u);
    uint8_t* base = ring.GetBuffer();

    const Record24 first = MakeRecord(1);
    // Reserve hands out the place itself, to be filled by the caller, while Write copies a whole
    // record in. One CommitWrite then publishes both.
    EXPECT_EQ(ring.Reserve(24), base);
    std::memcpy(base, &first, 24);
    ASSERT_TRUE(ring.Write(MakeRecord(2)));
    ring.CommitWrite();
    Record24 read;
    ASSERT_TRUE(ring.Read(read));
    EXPECT_EQ(read.words[5], 105u);
    ASSERT_TRUE(ring.Read(read));
    EXPECT_EQ(read.words[0], 200u);
    // Needed before the third record, which reuses offsets 0 to 23. Writer and reader are the same
    // thread here, so a Reserve that had to wait for room would never return.
    ring.CommitRead();

    // 48 + 24 > 64: the third record goes to offset 0 of lap 1.
    const Record24 last = MakeRecord(3);
    void* third = ring.Reserve(24);
    EXPECT_EQ(third, base);
    // The position is lap base plus offset. The 16 bytes from 48 to 63 are skipped, so the writer
    // now stands at 64 + 24 = 88.
    EXPECT_EQ(ring.GetWriteLapBase(), 64u);
    EXPECT_EQ(ring.GetWriteOffset(), 24u);
    std::memcpy(third, &last, 24);
    ring.CommitWrite();

    // The reader must make the same jump as the writer, so it has to ask for the same size.
    // Consume returns a pointer into the ring without copying, so the record is checked before
    // CommitRead gives the space back.
    const void* consumed = ring.Consume(24);
    EXPECT_EQ(consumed, base);
    EXPECT_EQ(ring.GetReadLapBase(), 64u);
    EXPECT_EQ(static_cast<const Record24*>(consumed)->words[3], 303u);
    ring.CommitRead();
    EXPECT_TRUE(g_LoggedModes.empty());
}

std::atomic<int> g_WriterSleeps{0};
std::atomic<int> g_WriterWakes{0};

TEST_F(CommandRingBufferTest, FullWriterSleepsAndWakesOnTheReadersCommit)
{
    g_WriterSleeps = 0;
    g_WriterWakes = 0;
    CommandRingBuffer ring(CommandRingBuffer::kModeRing, 64);
    // The conditional picks one of the two counters and the increment applies to that one: sleeps
    // on entering the wait, wakes on leaving it.
    ring.SetWaitNotify([](bool entering) { (entering ? g_WriterSleeps : g_WriterWakes)++; }, nullptr);
    std::thread writer([&] {
        ring.Write(MakeRecord(0));
        ring.Write(MakeRecord(1));
        // Published before the third write on purpose: the reader can only free space it has been
        // able to read, so without this commit both threads would wait for each other.
        ring.CommitWrite();
        // No room for a third until the reader hands some back.
        ring.Write(MakeRecord(2));
        ring.CommitWrite();
    });
    // The commit below must find the writer already waiting, otherwise the test would not exercise
    // the wake-up.
    while (g_WriterSleeps.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(g_WriterWakes.load(), 0);
    Record24 read;
    ASSERT_TRUE(ring.Read(read));
    EXPECT_EQ(read.words[0], 0u);
    // Handing back one record is enough: its 24 bytes are exactly the place the third one needs on
    // the next lap.
    ring.CommitRead();
    writer.join();
    EXPECT_EQ(g_WriterWakes.load(), 1);
    EXPECT_GT(ring.GetWriterWaitTime(), 0.0);
    ASSERT_TRUE(ring.Read(read));
    // Reads twice into the same variable, so the check below sees the third record.
    ASSERT_TRUE(ring.Read(read));
    EXPECT_EQ(read.words[1], 201u);
}

std::atomic<uint32_t> g_IdleCalls{0};
std::atomic<uint32_t> g_IdleCallsAtSleep{0};

TEST_F(CommandRingBufferTest, EmptyReaderSpinsTheSpinCountThenSleepsUntilTheWriterCommits)
{
    g_IdleCalls = 0;
    g_IdleCallsAtSleep = 0;
    CommandRingBuffer ring(CommandRingBuffer::kModeRing, 256);
    ring.SetReaderIdle([](uint32_t size) {
        EXPECT_EQ(size, 4u);
        ++g_IdleCalls;
        return false;
    });
    ring.SetWaitNotify(nullptr, [](bool entering) {
        // The count is stored only on entering the sleep and is above zero by then, so a nonzero
        // value also tells the test thread that spinning has ended.
        if (entering)
            g_IdleCallsAtSleep = g_IdleCalls.load();
    });
    uint32_t value = 0;
    std::thread reader([&] { ring.Read(value); });
    while (g_IdleCallsAtSleep.load() == 0)
        std::this_thread::yield();
    // One idle call per check: the first and then the 10000 counted ones.
    EXPECT_EQ(g_IdleCallsAtSleep.load(), CommandRingBuffer::kDefaultSpinCount + 1);
    ring.Write(uint32_t(77));
    // The write alone does not wake the reader. Without the commit the join would hang.
    ring.CommitWrite();
    reader.join();
    EXPECT_EQ(value, 77u);
    EXPECT_GT(ring.GetReaderWaitTime(), 0.0);
}

TEST_F(CommandRingBufferTest, GrowingModeGrowsByNeedOrStepAndNeverWaits)
{
    CommandRingBuffer ring(CommandRingBuffer::kModeGrowing, 16);
    ASSERT_TRUE(ring.Write(uint64_t(0x1122334455667788)));
    // 8 + 100 > 16: grows by the step of 8192.
    void* place = ring.Reserve(100);
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(ring.GetSize(), 16u + 8192u);
    // More than the step: grows by what is needed.
    ASSERT_NE(ring.Reserve(10000), nullptr);
    // 108 bytes are used, so 10000 more do not fit in 8208. The need is above the step of 8192,
    // hence 8208 + 10000 = 18208.
    EXPECT_EQ(ring.GetSize(), 16u + 8192u + 10000u);
    EXPECT_EQ(ring.GetUsedSize(), 8u + 100u + 10000u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ring.GetBuffer()) % 64, 0u) << "growth keeps the 64-byte alignment";
    uint64_t first;
    // Growth may move the buffer, so its address is fetched again; place from the first growth
    // must not be used any more.
    std::memcpy(&first, ring.GetBuffer(), 8);
    EXPECT_EQ(first, 0x1122334455667788u);

    ring.ResetPositions();
    EXPECT_EQ(ring.GetUsedSize(), 0u);
    EXPECT_EQ(ring.Reserve(8), ring.GetBuffer());
    EXPECT_TRUE(g_LoggedModes.empty());
}

TEST_F(CommandRingBufferTest, FailedGrowthKeepsTheRecordedBuffer)
{
    if (kAllocationBypassesManager)
        GTEST_SKIP() << "the C run time of sanitizer builds aborts on the oversized request";
    CommandRingBuffer ring(CommandRingBuffer::kModeGrowing, 16);
    ASSERT_TRUE(ring.Write(uint32_t(4242)));
    uint8_t* before = ring.GetBuffer();
    // Added to the 16 bytes already there this gives 0xFFFF0010, which still fits 32 bits, so the
    // test meets a failed allocation and not a wrapped size.
    EXPECT_EQ(ring.Reserve(0xFFFF0000u), nullptr);
    EXPECT_FALSE(g_LoggedModes.empty());
    EXPECT_EQ(ring.GetBuffer(), before);
    EXPECT_EQ(ring.GetSize(), 16u);
    uint32_t kept;
    std::memcpy(&kept, before, 4);
    EXPECT_EQ(kept, 4242u);
    // 4 + 8 bytes fit in the old 16, so this needs no growth.
    EXPECT_NE(ring.Reserve(8), nullptr) << "the ring records on";
}

TEST_F(CommandRingBufferTest, RecordLargerThanTheRingIsRefusedInsteadOfWaitingForever)
{
    CommandRingBuffer ring(CommandRingBuffer::kModeRing, 64);
    // No amount of reading could ever make room for 65 bytes in 64, so the call has to fail at
    // once and log one record.
    EXPECT_EQ(ring.Reserve(65), nullptr);
    ASSERT_EQ(g_LoggedModes.size(), 1u);
    EXPECT_EQ(g_LoggedModes[0], 1u);
    EXPECT_EQ(ring.Reserve(64), ring.GetBuffer()) << "a record of the whole ring still fits";
}

TEST_F(CommandRingBufferTest, ExternalBufferIsReadableWithoutAWriterAndEndsWithAnError)
{
    alignas(16) uint32_t recorded[3] = {7, 8, 9};
    CommandRingBuffer ring;
    // The whole array counts as published, so it can be read without any CommitWrite.
    ring.SetExternalBuffer(recorded, sizeof recorded);
    EXPECT_EQ(ring.GetMode(), CommandRingBuffer::kModeExternal);
    uint32_t value = 0;
    for (uint32_t expected : recorded)
    {
        ASSERT_TRUE(ring.Read(value));
        EXPECT_EQ(value, expected);
    }
    EXPECT_FALSE(ring.Read(value)) << "no writer to wait for";
    EXPECT_EQ(g_LoggedModes.size(), 1u);
    // The array is on the stack, so Release must only forget it and not free it.
    ring.Release();
    EXPECT_EQ(recorded[0], 7u) << "the caller's buffer is left alone";
}

TEST_F(CommandRingBufferTest, WriteChunkedWritesSizeThenChunksEachWithTheMarker)
{
    uint8_t source[100];
    // Values run from 1 to 100, so no source byte equals the zeros the target starts with.
    for (int i = 0; i < 100; ++i)
        source[i] = uint8_t(i + 1);
    CommandRingBuffer ring(CommandRingBuffer::kModeGrowing, 256);
    ASSERT_TRUE(ring.WriteChunked(source, 100, 4, 32));
    // 100 bytes in chunks of 32 make three full chunks and one of 4, each followed by a 4-byte
    // marker: 4 + 108 + 8 = 120.
    ASSERT_EQ(ring.GetUsedSize(), 4u + 3 * (32 + 4) + (4 + 4));

    const uint8_t* bytes = ring.GetBuffer();
    auto word = [&](uint32_t offset) {
        uint32_t value;
        std::memcpy(&value, bytes + offset, 4);
        return value;
    };
    EXPECT_EQ(word(0), 100u);
    uint32_t offset = 4;
    for (uint32_t chunk : {32u, 32u, 32u, 4u})
    {
        // Maps the buffer offset back to the source: a full chunk takes 36 bytes with its marker,
        // so offset 76 gives 72 / 36 * 32 = 64.
        EXPECT_EQ(std::memcmp(bytes + offset, source + (offset - 4) / 36 * 32, chunk), 0);
        offset += chunk;
        EXPECT_EQ(word(offset), CommandRingBuffer::kChunkMarker);
        offset += 4;
    }

    // The same bytes read back through a replay.
    CommandRingBuffer replay;
    // The replay reads the ring's own memory, so ring must stay alive and unchanged meanwhile. The
    // chunk size must match the one written, since the markers sit between the chunks.
    replay.SetExternalBuffer(ring.GetBuffer(), ring.GetUsedSize());
    uint8_t target[100] = {};
    ASSERT_TRUE(replay.ReadChunked(target, 100, 4, 32));
    EXPECT_EQ(std::memcmp(target, source, 100), 0);
}

TEST_F(CommandRingBufferTest, ChunkedDataLargerThanTheRingCrossesBetweenThreads)
{
    constexpr uint32_t kSize = 5000;
    std::vector<uint8_t> source(kSize);
    for (uint32_t i = 0; i < kSize; ++i)
        source[i] = uint8_t(i * 7);
    CommandRingBuffer ring(CommandRingBuffer::kModeRing, 512);
    ring.SetSpinCount(50);
    std::thread writer([&] {
        ring.Write(uint32_t(3));
        // 5000 bytes cannot fit in 512, and the test commits nothing in between, so the chunked
        // calls have to publish and hand back space themselves as they go.
        ring.WriteChunked(source.data(), kSize, 16, ring.GetMaxChunkSize());
        ring.Write(uint32_t(4));
        ring.CommitWrite();
    });
    std::vector<uint8_t> target(kSize);
    uint32_t before = 0, after = 0;
    ASSERT_TRUE(ring.Read(before));
    ASSERT_TRUE(ring.ReadChunked(target.data(), kSize, 16, ring.GetMaxChunkSize()));
    ASSERT_TRUE(ring.Read(after));
    ring.CommitRead();
    writer.join();
    EXPECT_EQ(before, 3u);
    EXPECT_EQ(after, 4u);
    EXPECT_EQ(target, source);
}

// Random record sizes and batch lengths on both sides, with a short spin so
// that both sides sleep and wake often: a lost wake-up hangs the test. Each
// side keeps its unpublished bytes bounded (the other side can only use what
// was published), so the two together always fit the ring.
TEST_F(CommandRingBufferTest, TwoThreadStressWithRandomRecordSizesLosesNothing)
{
    constexpr uint32_t kRecords = 20000;
    CommandRingBuffer ring(CommandRingBuffer::kModeRing, 2048);
    ring.SetSpinCount(20);
    std::thread writer([&] {
        // Fixed seeds keep the sizes and batches the same from run to run, and the reader's
        // different seed makes the two sides commit at different points.
        std::mt19937 random(1);
        uint32_t pending = 0;
        for (uint32_t i = 0; i < kRecords; ++i)
        {
            const uint32_t size = random() % 200;
            ring.Write(i);
            ring.Write(size);
            // The size is rounded up to a multiple of 4, so 5 takes 8 bytes and 0 takes none. The
            // reader must round the same way or it loses its place.
            uint8_t* payload = static_cast<uint8_t*>(ring.Reserve((size + 3) & ~3u));
            for (uint32_t b = 0; b < size; ++b)
                payload[b] = uint8_t(i + b);
            // At most three records stay unpublished, 3 * (8 + 200) = 624 bytes. With the reader's
            // two, 416, that is 1040 of 2048.
            if (++pending == 3 || random() % 4 == 0)
            {
                ring.CommitWrite();
                pending = 0;
            }
        }
        // Publishes the last unfinished batch, without which the reader would wait forever for the
        // final records.
        ring.CommitWrite();
    });
    std::mt19937 random(2);
    uint32_t errors = 0;
    uint32_t pending = 0;
    for (uint32_t i = 0; i < kRecords; ++i)
    {
        uint32_t index = 0, size = 0;
        ring.Read(index);
        ring.Read(size);
        const uint8_t* payload = static_cast<const uint8_t*>(ring.Consume((size + 3) & ~3u));
        errors += index != i;
        // The payload still lies in the ring, so it is compared before the CommitRead below lets
        // the writer overwrite it.
        for (uint32_t b = 0; b < size; ++b)
            errors += payload[b] != uint8_t(i + b);
        if (++pending == 2 || random() % 3 == 0)
        {
            ring.CommitRead();
            pending = 0;
        }
    }
    ring.CommitRead();
    writer.join();
    EXPECT_EQ(errors, 0u);
    EXPECT_TRUE(g_LoggedModes.empty());
}

} // namespace
