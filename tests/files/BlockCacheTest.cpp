/*
 * These tests drive readers and writers that move through block-sized windows, and compare the
 * results with bytes whose values are known from their index. Reads run over VectorSource, which
 * logs block locks and direct reads so that a test can check the route a read took as well as its
 * result. Writes go into ListCache or MemoryBlockStream and are read back through
 * MemoryBlockSource. Failures are checked by the line numbers that LogCapture holds, so a capture
 * has to be alive before the call that is expected to log.
 */
#include "files/BlockCache.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// A source over a byte vector that records locks and direct reads.
class VectorSource : public BlockSource
{
public:
    VectorSource(uint32_t size, uint32_t blockSize) : bytes(size), m_BlockSize(blockSize)
    {
        // The i / 256 term tells blocks apart. 13 * 256 is a multiple of 256, so without it bytes
        // 0 and 256 would be equal and a read from the wrong 256-byte block would still compare
        // equal.
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(i * 13 + i / 256);
    }
    // Copies without a bounds check, so position + size must stay within the vector. The recorded
    // pair lets a test check which span bypassed the blocks.
    bool ReadDirect(void* destination, uint32_t position, uint32_t size) override
    {
        directReads.push_back({position, size});
        std::memcpy(destination, bytes.data() + position, size);
        return true;
    }
    // A failing block still gets valid pointers and still counts as held; only the result differs.
    // The caller therefore has to unlock after a failure too, or held does not return to 0.
    bool LockBlock(int32_t index, uint8_t*& start, uint8_t*& end) override
    {
        locks.push_back(index);
        ++held;
        start = bytes.data() + uint64_t(index) * m_BlockSize;
        // The last block is cut at the end of the data: with 1000 bytes and blocks of 256, block 3
        // would span 768 to 1000 rather than to 1024.
        end = bytes.data() + std::min<uint64_t>(bytes.size(), uint64_t(index + 1) * m_BlockSize);
        return !failingBlock.count(index);
    }
    void UnlockBlock(int32_t) override { --held; }
    uint32_t GetBlockSize() override { return m_BlockSize; }
    void GetName(String& out) override { out = "vector"; }
    uint32_t GetSize() override { return uint32_t(bytes.size()); }
    const uint8_t* GetContiguousBytes() override { return contiguous ? bytes.data() : nullptr; }

    std::vector<uint8_t> bytes;
    // While false, the source offers no contiguous view and a reader has to go block by block. It
    // must be set before the reader's Init to take effect there.
    bool contiguous = false;
    std::vector<int32_t> locks;
    std::vector<std::pair<uint32_t, uint32_t>> directReads;
    std::set<int32_t> failingBlock;
    // Locks minus unlocks. Zero after End() shows that the reader gave back what it locked.
    int held = 0;

private:
    uint32_t m_BlockSize;
};

// Returns the logged line numbers in order, so one comparison checks which errors were reported,
// how many and in what sequence. It also expects the same mode on each record.
std::vector<int> Lines()
{
    std::vector<int> lines;
    for (const auto& r : LogCapture::Records())
    {
        EXPECT_EQ(r.mode, 0x8011u);
        lines.push_back(r.line);
    }
    return lines;
}

// Bytes 254 and 255 come from block 0, 256 and 257 from block 1, which leaves the cursor 2 bytes
// into block 1.
TEST(BlockCacheReaderTest, ReadAcrossABoundaryTakesFromBothBlocks)
{
    VectorSource source(1024, 256);
    BlockCacheReader reader;
    reader.Init(&source, 0, 1024);
    reader.Seek(254);
    uint8_t out[4];
    reader.Read(out, 4);
    EXPECT_EQ(std::memcmp(out, source.bytes.data() + 254, 4), 0);
    EXPECT_EQ(reader.GetPosition(), 258u);
    EXPECT_EQ(reader.GetBlockIndex(), 1);
    EXPECT_EQ(reader.m_Cursor - reader.m_BlockStart, 2);

    // Ending exactly at a block end stays in the block.
    reader.Seek(508);
    // Cleared after the seek, so only locks taken by the read itself are seen. The read covers 508
    // to 511, the last four bytes of block 1, and must not lock block 2 early.
    source.locks.clear();
    reader.Read(out, 4);
    EXPECT_TRUE(source.locks.empty());
    EXPECT_EQ(reader.End(), 512u);
    EXPECT_EQ(source.held, 0);
}

// An error is sticky: the first one is logged, and later reads give zeros without another record.
// The three scopes cover a read over the range end, a seek before the range start, and a range
// that itself runs past the source.
TEST(BlockCacheReaderTest, RangeErrorsLogOnceAndThenGiveZeros)
{
    VectorSource source(2048, 256);
    {
        LogCapture capture;
        BlockCacheReader reader;
        reader.Init(&source, 0, 300);
        uint8_t out[64];
        reader.Seek(280);
        // 280 + 64 = 344 is past the range end of 300 but well inside the 2048 bytes of the
        // source, so only the range check at 220 reports.
        reader.Read(out, 64);
        EXPECT_TRUE(reader.HasError());
        EXPECT_EQ(Lines(), std::vector<int>{220});
        for (uint8_t b : out)
            EXPECT_EQ(b, 0);
        reader.Seek(1024);
        reader.Read(out, 16);
        EXPECT_EQ(Lines(), std::vector<int>{220});
        EXPECT_EQ(out[0], 0);
        // Bytes that still lie in the locked block are not handed out either,
        // neither by a large read nor by a reader's in-place fast path.
        std::memset(out, 0xEE, sizeof(out));
        reader.ReadLarge(out, 8);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out[i], 0);
        // Less than one byte is left in the window, so code that compares the cursor with
        // m_BlockEnd before reading in place has to take the slow path, where the error is
        // handled.
        EXPECT_GT(reader.m_Cursor + 1, reader.m_BlockEnd);
        // An empty plain array after the error: no buffer, nothing to copy (the sanitizer build stops on a
        // null pointer handed to memset).
        reader.ReadLarge(nullptr, 0);
        reader.End();
    }
    {
        LogCapture capture;
        BlockCacheReader reader;
        reader.Init(&source, 100, 100);
        uint8_t* before = reader.m_Cursor;
        // Position 50 lies before the range start of 100. The seek is refused and the cursor stays
        // where Init put it.
        reader.Seek(50);
        EXPECT_EQ(Lines(), std::vector<int>{226});
        EXPECT_EQ(reader.m_Cursor, before);
        reader.End();
    }
    {
        LogCapture capture;
        BlockCacheReader reader;
        reader.Init(&source, 2000, 100);
        uint8_t out[120];
        // The read would end at 2120, past both the source's 2048 bytes and the range end of 2100,
        // so both checks log, the one at 214 first.
        reader.Read(out, 120);
        EXPECT_EQ(Lines(), (std::vector<int>{214, 220}));
        reader.End();
    }
}

TEST(BlockCacheReaderTest, CorruptCountNearFourGigabytesDoesNotWrap)
{
    VectorSource source(1024, 256);
    LogCapture capture;
    BlockCacheReader reader;
    reader.Init(&source, 0, 1024);
    reader.Seek(16);
    std::vector<uint8_t> out(64, 0x77);
    // Would read far past the source; the 64-bit test catches it before any copy.
    reader.Read(out.data(), 0);
    // In 32 bits 16 + 0xFFFFFFF8 wraps to 8, which would look like a position inside the range.
    // Summed in 64 bits it is 0x100000008 and fails both checks.
    reader.CheckRange(16, 0xFFFFFFF8u);
    EXPECT_TRUE(reader.HasError());
    EXPECT_EQ(Lines(), (std::vector<int>{214, 220}));
    reader.End();
}

// With a contiguous view the window is not cut at block ends, so reads that cross them need
// neither another lock nor a direct read.
TEST(BlockCacheReaderTest, ContiguousSourceReadsAcrossBlockEndsInPlace)
{
    VectorSource source(2048, 256);
    source.contiguous = true;
    LogCapture capture;
    BlockCacheReader reader;
    reader.Init(&source, 10, 1000);
    // The window reaches to the range end; positions still count from block 0.
    EXPECT_EQ(reader.m_BlockEnd, source.bytes.data() + 1010);
    reader.Seek(254);
    uint32_t value = 0;
    reader.Read(&value, 4);
    EXPECT_EQ(std::memcmp(&value, source.bytes.data() + 254, 4), 0);
    EXPECT_EQ(reader.GetPosition(), 258u);
    std::vector<uint8_t> out(700);
    reader.ReadLarge(out.data(), 700);
    EXPECT_EQ(std::memcmp(out.data(), source.bytes.data() + 258, 700), 0);
    EXPECT_EQ(reader.GetPosition(), 958u);
    // 958 + 2 = 960 is already a multiple of 4, so Align must leave it alone.
    reader.Skip(2);
    reader.Align();
    EXPECT_EQ(reader.GetPosition(), 960u);
    // Only the lock of block 0 is recorded, although the reads went on to position 958 in block 3.
    EXPECT_EQ(source.locks, std::vector<int32_t>{0});
    EXPECT_TRUE(source.directReads.empty());
    EXPECT_TRUE(LogCapture::Records().empty());
    // The range end still holds: a read over it is an error and gives zeros.
    reader.Seek(1008);
    // 1008 + 4 = 1012 passes the range end of 1010 while the source goes on to 2048. The wider
    // window must not weaken the range check.
    reader.Read(&value, 4);
    EXPECT_TRUE(reader.HasError());
    EXPECT_EQ(Lines(), std::vector<int>{220});
    EXPECT_EQ(value, 0u);
    // After a seek into another block the window again reaches to the range end.
    BlockCacheReader second;
    second.Init(&source, 0, 2048);
    // 1030 / 256 gives block 4, which starts at 1024. The block index still follows the block size
    // even though the window runs on to 2048.
    second.Seek(1030);
    EXPECT_EQ(second.GetBlockIndex(), 4);
    EXPECT_EQ(second.m_BlockEnd, source.bytes.data() + 2048);
    second.End();
    reader.End();
}

// A large read has three parts: the rest of the current block, the whole blocks in one direct
// read, and the remainder through a locked block. Here 21,604 bytes split into 7,118 + 14,336 +
// 150.
TEST(BlockCacheReaderTest, LargeReadGoesHeadDirectTail)
{
    const uint32_t block = 7168;
    VectorSource source(8 * block, block);
    BlockCacheReader reader;
    reader.Init(&source, 0, 8 * block);
    reader.Seek(50);
    const uint32_t count = 3 * block + 100;
    std::vector<uint8_t> out(count);
    source.locks.clear();
    reader.ReadLarge(out.data(), count);
    EXPECT_EQ(std::memcmp(out.data(), source.bytes.data() + 50, count), 0);
    ASSERT_EQ(source.directReads.size(), 1u);
    // The direct read starts on a block boundary and covers blocks 1 and 2 in a single call.
    EXPECT_EQ(source.directReads[0], std::make_pair(block, 2 * block));
    EXPECT_EQ(reader.GetPosition(), 50 + count);
    // 7,118 bytes came through block 0 and the 150 of the tail through block 3.
    EXPECT_EQ(reader.GetBlockIndex(), 3);
    uint8_t next[4];
    // A small read straight after the large one shows that cursor and window were left consistent
    // for position 21,654.
    reader.Read(next, 4);
    EXPECT_EQ(std::memcmp(next, source.bytes.data() + 50 + count, 4), 0);
    EXPECT_EQ(reader.End(), 50 + count + 4);
}

// Position 600 lies in block 2, which spans 512 to 767. The range itself is fine, so 214 is logged
// alone, without 220.
TEST(BlockCacheReaderTest, BlockThatFailedToReadIsReportedAsARangeError)
{
    VectorSource source(1024, 256);
    source.failingBlock.insert(2);
    LogCapture capture;
    BlockCacheReader reader;
    reader.Init(&source, 0, 1024);
    uint8_t out[8];
    reader.Seek(600);
    reader.Read(out, 8);
    EXPECT_TRUE(reader.HasError());
    EXPECT_EQ(Lines(), std::vector<int>{214});
    reader.End();
}

// A cache of 256-byte blocks kept in a list.
class ListCache : public BlockCache
{
public:
    ~ListCache() override
    {
        for (auto* b : blocks)
            delete[] b;
    }
    bool Finish(uint32_t size) override
    {
        finished = size;
        return true;
    }
    void LockBlock(int32_t index, uint8_t*& start, uint8_t*& end) override
    {
        // Adds zeroed blocks until the index exists. The vector stores pointers, so growing it
        // leaves the blocks themselves, and pointers handed out earlier, where they are.
        while (blocks.size() <= size_t(index))
            blocks.push_back(new uint8_t[256]());
        locks.push_back(index);
        start = blocks[index];
        end = start + 256;
    }
    void UnlockBlock(int32_t) override {}
    uint32_t GetBlockSize() override { return 256; }

    std::vector<uint8_t*> blocks;
    std::vector<int32_t> locks;
    uint32_t finished = 0;
};

// A write that exactly fills a block locks the next one at once instead of waiting for more data,
// so the cursor is at the start of block 1 after 256 bytes.
TEST(BlockCacheWriterTest, FullBlockMovesOnAtOnceAlignsAndFinishes)
{
    ListCache cache;
    BlockCacheWriter writer;
    writer.Init(&cache);
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    writer.Write(bytes.data(), 256);
    EXPECT_EQ(writer.GetBlockIndex(), 1);
    EXPECT_EQ(writer.m_Cursor, writer.m_BlockStart);
    EXPECT_EQ(cache.locks.back(), 1);

    writer.Write(bytes.data() + 256, 1);
    // 257 rounds up to 260. The second call finds a multiple of 4 and adds nothing.
    writer.Align();
    EXPECT_EQ(writer.GetPosition(), 260u);
    writer.Align();
    EXPECT_EQ(writer.GetPosition(), 260u);

    ListCache cache2;
    BlockCacheWriter second;
    second.Init(&cache2);
    second.WriteLarge(bytes.data(), 1000);
    EXPECT_TRUE(second.Finish());
    // Finish passes on the 1000 bytes written, not the 1024 that four blocks hold. Readers need
    // this size to know where the data ends.
    EXPECT_EQ(cache2.finished, 1000u);
    MemoryBlockSource readBack(cache2.blocks.data(), 1000, 256);
    std::vector<uint8_t> back(1000);
    EXPECT_TRUE(CopyFromBlocks(readBack, back.data(), 0, 1000));
    EXPECT_EQ(back, bytes);
    // A copy of zero bytes counts as success.
    EXPECT_TRUE(CopyFromBlocks(readBack, back.data(), 0, 0));
}

TEST(MemoryBlockStreamTest, BytesWrittenAcrossBlocksReadBackAndBlocksFollowTheSize)
{
    MemoryBlockStream stream;
    std::vector<uint8_t> bytes(700);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    BlockCacheWriter writer;
    writer.Init(&stream);
    writer.Write(bytes.data(), 300);
    writer.WriteLarge(bytes.data() + 300, 400);
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(stream.GetSize(), 700u);
    // The block count follows size / 256 + 1, so 700 bytes need 3 blocks.
    EXPECT_EQ(stream.GetBlockCount(), 3u);
    EXPECT_GE(stream.GetWriteLockCount(), 3u);

    MemoryBlockSource source(stream.GetBlocks(), stream.GetSize(), MemoryBlockStream::kBlockSize);
    BlockCacheReader reader;
    reader.Init(&source, 0, 700);
    std::vector<uint8_t> back(700);
    reader.ReadLarge(back.data(), 700);
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(back, bytes);
    {
        LogCapture capture;
        // The reader already stands at the end of its 700-byte range, so even four more bytes are
        // an error. The capture takes the record this logs.
        reader.Read(back.data(), 4);
    }
    EXPECT_TRUE(reader.HasError()) << "past the written bytes";

    // A size on a block boundary keeps one block more; shrinking frees the rest.
    stream.SetSize(512);
    EXPECT_EQ(stream.GetBlockCount(), 3u);
    stream.SetSize(10);
    EXPECT_EQ(stream.GetBlockCount(), 1u);
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    // Locking a block beyond the current ones grows the stream up to it: index 5 after a single
    // block gives 6 blocks.
    ASSERT_TRUE(stream.LockBlockForWrite(5, start, end));
    EXPECT_EQ(end - start, 256);
    EXPECT_EQ(stream.GetBlockCount(), 6u);
}

} // namespace
