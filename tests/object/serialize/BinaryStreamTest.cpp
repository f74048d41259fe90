/*
 * Pins the exact bytes that the binary passes write and shows that the readers take the same bytes
 * back. A test usually gives one generic lambda to WriteWith and ReadWith, so a single body sets
 * the field order for both directions; since the lambda captures its variables by reference, they
 * are overwritten with other values before the read. Other tests drive a BinaryReader or
 * BinaryWriter directly to watch its cursor, its use of blocks and its result. Malformed input is
 * checked through the end position that End answers and the records a LogCapture holds.
 */
#include "BinaryTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// The two Align calls pad with zeros to a multiple of four: flag takes offset 0, small 4, word 8,
// wide 12 and one 20, which makes 24 bytes. The 64-bit value starts at 12, so values get no
// alignment of their own beyond what the body asks for.
TEST(BinaryStream, FieldsInTransferOrderLittleEndianWithoutNames)
{
    uint8_t flag = 0xAB;
    int16_t small = -2;
    uint32_t word = 0x11223344;
    uint64_t wide = 0x0102030405060708ull;
    float one = 1.0f;
    auto body = [&](auto& pass)
    {
        TransferField(pass, flag, "m_Flag");
        pass.Align();
        TransferField(pass, small, "m_Small");
        pass.Align();
        TransferField(pass, word, "m_Word");
        TransferField(pass, wide, "m_Wide");
        TransferField(pass, one, "m_One");
    };
    const Bytes expected = {0xAB, 0, 0, 0, 0xFE, 0xFF, 0, 0, 0x44, 0x33, 0x22, 0x11,
                            8,    7, 6, 5, 4,    3,    2, 1, 0,    0,    0x80, 0x3F};
    EXPECT_EQ(WriteWith(body), expected);

    // Clearing the fields first proves that the values checked below came from the stored bytes.
    flag = 0;
    small = 0;
    word = 0;
    wide = 0;
    one = 0;
    EXPECT_EQ(ReadWith(expected, body), expected.size());
    EXPECT_EQ(flag, 0xAB);
    EXPECT_EQ(small, -2);
    EXPECT_EQ(word, 0x11223344u);
    EXPECT_EQ(wide, 0x0102030405060708ull);
    EXPECT_EQ(one, 1.0f);
}

// A string is a 32-bit length, its characters and zeros up to the next multiple of four. "hello"
// takes 4 + 5 + 3 = 12 bytes, while "abcd" and the empty string end on a boundary and get no
// padding. The word after the text shows that both passes leave the cursor on that boundary.
TEST(BinaryStream, StringsAreLengthAndBytesPaddedToFour)
{
    struct Case
    {
        std::string text;
        Bytes bytes;
    };
    const Case cases[] = {
        {"", {0, 0, 0, 0}},
        {"a", {1, 0, 0, 0, 'a', 0, 0, 0}},
        {"abcd", {4, 0, 0, 0, 'a', 'b', 'c', 'd'}},
        {"hello", {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        String text(c.text.c_str());
        uint32_t after = 0x55;
        auto body = [&](auto& pass)
        {
            TransferString(pass, text, "m_Text");
            TransferField(pass, after, "m_After");
        };
        Bytes expected = c.bytes;
        expected.insert(expected.end(), {0x55, 0, 0, 0});
        EXPECT_EQ(WriteWith(body), expected) << c.text;

        // Longer than every stored text, so the read has to shorten the string and may not leave
        // old characters behind.
        text = "something else entirely";
        after = 0;
        EXPECT_EQ(ReadWith(expected, body), expected.size()) << c.text;
        EXPECT_EQ(std::string(text.c_str()), c.text);
        EXPECT_EQ(after, 0x55u);
    }
}

// Each array is a 32-bit count and its elements, then zeros up to four bytes: five bytes need
// three, three shorts take six bytes and need two, and ints always end aligned. A std::vector of
// ints is stored in the same form as a DynamicArray.
TEST(BinaryStream, ArraysCountTheirElementsAndSmallElementsAlign)
{
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    DynamicArray<int16_t> shorts(MemoryCategory::Default);
    DynamicArray<int32_t> ints(MemoryCategory::Default);
    std::vector<int32_t> intVector = {7};
    for (uint8_t b : {1, 2, 3, 4, 5})
        bytes.PushBack(b);
    for (int16_t s : {-1, 2, 3})
        shorts.PushBack(s);
    for (int32_t i : {10, 20, 30})
        ints.PushBack(i);
    auto body = [&](auto& pass)
    {
        TransferByteArray(pass, bytes, "m_Bytes");
        TransferInt16Array(pass, shorts, "m_Shorts");
        TransferInt32Array(pass, ints, "m_Ints");
        TransferInt32Array(pass, intVector, "m_IntVector");
    };
    const Bytes expected = {5, 0, 0, 0, 1,    2,    3, 4, 5,  0, 0, 0,              // bytes, 3 padding
                            3, 0, 0, 0, 0xFF, 0xFF, 2, 0, 3,  0, 0, 0,              // shorts, 2 padding
                            3, 0, 0, 0, 10,   0,    0, 0, 20, 0, 0, 0, 30, 0, 0, 0, // ints, none
                            1, 0, 0, 0, 7,    0,    0, 0};
    EXPECT_EQ(WriteWith(body), expected);

    // Separate empty targets, so the elements and the counts both have to come from the stored
    // bytes.
    DynamicArray<uint8_t> readBytes(MemoryCategory::Default);
    DynamicArray<int16_t> readShorts(MemoryCategory::Default);
    DynamicArray<int32_t> readInts(MemoryCategory::Default);
    std::vector<int32_t> readVector;
    auto readBody = [&](auto& pass)
    {
        TransferByteArray(pass, readBytes, "m_Bytes");
        TransferInt16Array(pass, readShorts, "m_Shorts");
        TransferInt32Array(pass, readInts, "m_Ints");
        TransferInt32Array(pass, readVector, "m_IntVector");
    };
    EXPECT_EQ(ReadWith(expected, readBody), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(readBytes.begin(), readBytes.end()),
              (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(std::vector<int16_t>(readShorts.begin(), readShorts.end()), (std::vector<int16_t>{-1, 2, 3}));
    EXPECT_EQ(std::vector<int32_t>(readInts.begin(), readInts.end()), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(readVector, (std::vector<int32_t>{7}));
}

// Reading fewer bytes than the array holds must only lower its size; reading more must replace
// every element, including those left over from before the shrink.
TEST(BinaryStream, ByteArrayShrinkingKeepsItsMemoryAndGrowingIsOverwritten)
{
    DynamicArray<uint8_t> source(MemoryCategory::Default);
    for (uint8_t i = 0; i < 10; ++i)
        source.PushBack(uint8_t(100 + i));
    const Bytes ten = WriteWith([&](auto& pass) { TransferByteArray(pass, source, "m_Data"); });
    // Keeps the first three values, 100 to 102, so the short form ends with 102.
    source.ResizeUninitialized(3);
    const Bytes three = WriteWith([&](auto& pass) { TransferByteArray(pass, source, "m_Data"); });

    DynamicArray<uint8_t> target(MemoryCategory::Default);
    for (uint8_t i = 0; i < 10; ++i)
        target.PushBack(0xEE);
    // The pointer and the capacity are noted before the read, since a new allocation would show in
    // one of them.
    const uint8_t* memory = target.data();
    const uint32_t capacity = target.capacity();
    ReadWith(three, [&](auto& pass) { TransferByteArray(pass, target, "m_Data"); });
    EXPECT_EQ(target.size(), 3u);
    EXPECT_EQ(target.data(), memory);
    EXPECT_EQ(target.capacity(), capacity);
    EXPECT_EQ(target[2], 102);

    ReadWith(ten, [&](auto& pass) { TransferByteArray(pass, target, "m_Data"); });
    ASSERT_EQ(target.size(), 10u);
    // The old 0xEE bytes still lie behind the three elements in the kept block, so all ten
    // positions are compared.
    for (uint8_t i = 0; i < 10; ++i)
        EXPECT_EQ(target[i], 100 + i);
}

// A stored count of 2 read over six elements lowers the size and leaves the capacity alone. The
// second half covers an array without storage, which is the case where the reader decides the
// memory category.
TEST(BinaryStream, ArrayOfIntsReadWithAnotherCountZeroesNewElementsAndKeepsCapacity)
{
    DynamicArray<int32_t> two(MemoryCategory::Default);
    two.PushBack(1);
    two.PushBack(2);
    const Bytes stored = WriteWith([&](auto& pass) { TransferInt32Array(pass, two, "m_Values"); });

    DynamicArray<int32_t> target(MemoryCategory::Default);
    for (int i = 0; i < 6; ++i)
        target.PushBack(9);
    const uint32_t capacity = target.capacity();
    ReadWith(stored, [&](auto& pass) { TransferInt32Array(pass, target, "m_Values"); });
    EXPECT_EQ(target.size(), 2u);
    EXPECT_EQ(target.capacity(), capacity);

    // An empty array takes the reader's memory category for its first block.
    DynamicArray<int32_t> empty(MemoryCategory::Default);
    DynamicArray<uint8_t> data = ToArray(stored);
    ByteArrayBlockSource source(data);
    // Built by hand because ReadWith passes only flags to its reader, and this case needs a reader
    // with a category other than the array's own.
    BinaryReader reader(0, MemoryCategory::String);
    reader.Init(&source, 0, data.size());
    TransferInt32Array(reader, empty, "m_Values");
    reader.End();
    EXPECT_EQ(empty.GetLabel(), MemoryCategory::String);
    EXPECT_EQ(empty[1], 2);
}

// Raw data is written by two calls, the count and then the bytes, which are padded to four. With 5
// bytes the tail lands at 4 + 5 + 3 = 12; with none it follows the count directly at 4.
TEST(BinaryStream, RawDataBlocksMoveTheirBytesAndCountZeroMovesNothingAfterTheCount)
{
    uint8_t payload[5] = {9, 8, 7, 6, 5};
    uint8_t tail = 0x42;
    for (uint32_t count : {5u, 0u})
    {
        auto body = [&](auto& pass)
        {
            // The pass takes the count by reference, so it gets a copy and the loop's own count
            // stays as it was.
            uint32_t size = count;
            TransferRawDataSize(pass, size, "m_Data");
            TransferRawDataBytes(pass, size, payload);
            TransferField(pass, tail, "m_Tail");
        };
        const Bytes written = WriteWith(body);
        const Bytes expected =
            count ? Bytes{5, 0, 0, 0, 9, 8, 7, 6, 5, 0, 0, 0, 0x42} : Bytes{0, 0, 0, 0, 0x42};
        EXPECT_EQ(written, expected);

        uint8_t into[5] = {};
        uint8_t readTail = 0;
        // Starts at a value that neither case stores, so a count of 0 is also seen to be read.
        uint32_t readCount = 0xFFFF;
        const uint32_t end = ReadWith(written,
                                      [&](auto& pass)
                                      {
                                          TransferRawDataSize(pass, readCount, "m_Data");
                                          TransferRawDataBytes(pass, readCount, into);
                                          TransferField(pass, readTail, "m_Tail");
                                      });
        EXPECT_EQ(end, written.size());
        EXPECT_EQ(readCount, count);
        EXPECT_EQ(readTail, 0x42);
        // Compares just the bytes that were stored; with a count of 0 nothing is compared and
        // memcmp gives 0.
        EXPECT_EQ(0, std::memcmp(into, payload, count));
    }
}

// ReadByte leaves the cursor at 1, where an alignment would be visible. A size of zero must keep
// it there and leave the buffer alone; skipping 2 moves it to 3 and the alignment then to 4.
TEST(BinaryStream, ReadOrSkipAlignedOfZeroReadsNothingAndDoesNotAlign)
{
    const Bytes data = {7, 0, 0, 0, 0, 0, 0, 0};
    DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource source(bytes);
    BinaryReader reader;
    reader.Init(&source, 0, bytes.size());
    uint8_t first = 0;
    reader.ReadByte(first);
    uint8_t buffer[4] = {1, 1, 1, 1};
    reader.ReadOrSkipAligned(0, buffer);
    EXPECT_EQ(reader.GetPosition(), 1u);
    EXPECT_EQ(buffer[0], 1);
    // Without a buffer the bytes are skipped, then the cursor aligns.
    reader.ReadOrSkipAligned(2, nullptr);
    EXPECT_EQ(reader.GetPosition(), 4u);
    reader.End();
}

// The fields lie at 0, 4 and 8, and only 6 bytes are readable. The first value is intact, the
// second becomes 0 instead of a mix of two stored bytes and old contents, and the third lies
// wholly outside. Two reads fail, yet one record is logged.
TEST(BinaryStream, ReadingPastTheRangeGivesZerosAndLogsOnce)
{
    uint32_t a = 0x01020304, b = 0x05060708;
    uint64_t c = ~0ull;
    auto body = [&](auto& pass)
    {
        TransferField(pass, a, "a");
        TransferField(pass, b, "b");
        TransferField(pass, c, "c");
    };
    const Bytes stored = WriteWith(body);
    LogCapture log;
    // Values other than zero, so the zeros expected below must have been written by the reader.
    a = b = 0xDEAD;
    c = 1;
    // The readable range ends in the middle of b.
    ReadWith(stored, body, 0, nullptr, 6);
    EXPECT_EQ(a, 0x01020304u);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(c, 0u);
    ASSERT_EQ(log.Records().size(), 1u);
    // Both the line and the mode of the record are pinned, so moving or changing the log call
    // makes this test fail.
    EXPECT_EQ(log.Records()[0].line, 220);
    EXPECT_EQ(log.Records()[0].mode, 0x8011u);
}

// A count is checked against the bytes that remain before it is used, so a huge one must neither
// size a container nor be handed to the caller. The target ends empty, or the count 0, and the
// reader's end still lies past the data, which lets a caller comparing sizes notice the bad
// object.
TEST(BinaryStream, StoredCountsAreBoundedByTheBytesLeft)
{
    // Each case stores a count of 2^32 - 1 followed by 8 bytes.
    struct Case
    {
        const char* what;
        // A std::function has one fixed signature, so these cases name BinaryReader where the
        // other bodies are generic.
        std::function<void(BinaryReader&)> read;
    };
    String text("keep");
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    DynamicArray<int32_t> ints(MemoryCategory::Default);
    std::vector<InstanceId> refs;
    std::vector<String> strings;
    uint32_t rawCount = 0;
    const Case cases[] = {
        {"string", [&](BinaryReader& r) { TransferString(r, text, "m_Text"); }},
        {"bytes", [&](BinaryReader& r) { TransferByteArray(r, bytes, "m_Bytes"); }},
        {"ints", [&](BinaryReader& r) { TransferInt32Array(r, ints, "m_Ints"); }},
        {"references", [&](BinaryReader& r) { TransferObjectRefArray(r, refs, "m_Refs", "PPtr<Object>"); }},
        {"strings", [&](BinaryReader& r) { TransferStringArray(r, strings, "m_Strings"); }},
        {"raw data", [&](BinaryReader& r) { TransferRawDataSize(r, rawCount, "m_Raw"); }},
    };
    const Bytes stored = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8};
    for (const Case& c : cases)
    {
        // A new capture for each case, so a record from one cannot satisfy the check of the next.
        LogCapture log;
        uint32_t end = ReadWith(stored, [&](BinaryReader& r) { c.read(r); });
        // The object fails the size comparison: its data claims to run past the 12 bytes.
        EXPECT_GT(end, stored.size()) << c.what;
        ASSERT_FALSE(log.Records().empty()) << c.what;
        EXPECT_EQ(log.Records()[0].mode, 0x8011u) << c.what;
    }
    // The text held "keep" before, so a refused count also empties a target that had contents.
    EXPECT_EQ(text.size(), 0u);
    EXPECT_EQ(bytes.size(), 0u);
    EXPECT_EQ(ints.size(), 0u);
    EXPECT_TRUE(refs.empty());
    EXPECT_TRUE(strings.empty());
    EXPECT_EQ(rawCount, 0u);

    // A count that fits exactly is accepted.
    const Bytes exact = {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    LogCapture log;
    EXPECT_EQ(ReadWith(exact, [&](BinaryReader& r) { TransferInt32Array(r, ints, "m_Ints"); }), exact.size());
    EXPECT_EQ(ints.size(), 2u);
    EXPECT_TRUE(log.Records().empty());
}

// Counts ReadDirect calls and the bytes they move; its bytes are handed out in
// blocks only, as a file's are.
class CountingSource : public ByteArrayBlockSource
{
public:
    using ByteArrayBlockSource::ByteArrayBlockSource;
    // Null tells the reader that there is no single run of memory to read from, which forces it
    // onto blocks and ReadDirect.
    const uint8_t* GetContiguousBytes() override { return nullptr; }
    // Counts the call and lets the base class do the copy, so the data read stays correct while
    // the path it took can be checked.
    bool ReadDirect(void* destination, uint32_t position, uint32_t size) override
    {
        ++directReads;
        directBytes += size;
        return ByteArrayBlockSource::ReadDirect(destination, position, size);
    }
    int directReads = 0;
    uint32_t directBytes = 0;
};

// Long byte arrays are copied from the source without passing through the block cache where whole
// blocks are wanted. The count takes 4 bytes of the 256-byte first block, leaving 252; two whole
// blocks give 512, and the last 236 complete the 1000.
TEST(BinaryStream, ByteDataBypassesTheCacheForWholeBlocks)
{
    DynamicArray<uint8_t> payload(MemoryCategory::Default);
    // Neighbouring values differ and the pattern repeats only after 256 bytes, so a copy shifted
    // by a few bytes fails the comparison.
    for (uint32_t i = 0; i < 1000; ++i)
        payload.PushBack(uint8_t(i * 7));
    const Bytes stored = WriteWith([&](auto& pass) { TransferByteArray(pass, payload, "m_Payload"); });
    ASSERT_EQ(stored.size(), 1004u);

    DynamicArray<uint8_t> data = ToArray(stored);
    CountingSource source(data);
    BinaryReader reader;
    reader.Init(&source, 0, data.size());
    DynamicArray<uint8_t> target(MemoryCategory::Default);
    TransferByteArray(reader, target, "m_Payload");
    EXPECT_EQ(reader.End(), 1004u);
    // 252 bytes through the first block, blocks 1 and 2 straight from the source, the rest through the cache.
    EXPECT_EQ(source.directReads, 1);
    EXPECT_EQ(source.directBytes, 512u);
    ASSERT_EQ(target.size(), 1000u);
    EXPECT_EQ(0, std::memcmp(target.data(), payload.data(), 1000));
}

// The words fill 252 bytes, the single byte sits at 252 and Align moves on to 256, the start of
// the next block. The short then puts the 64-bit value at 258, which is not a multiple of four,
// and the total is 266 bytes.
TEST(BinaryStream, ValuesCrossingBlockBoundariesAndAlignmentFromTheBlockStart)
{
    // 63 words, a byte, alignment, then a 64-bit value across the 256-byte boundary.
    std::vector<uint32_t> words(63);
    for (uint32_t i = 0; i < words.size(); ++i)
        words[i] = i * 0x01010101u;
    uint8_t single = 5;
    uint64_t across = 0x1122334455667788ull;
    uint16_t afterAcross = 0xBEEF;
    auto body = [&](auto& pass)
    {
        for (uint32_t& w : words)
            TransferField(pass, w, "w");
        TransferField(pass, single, "single");
        pass.Align();
        TransferField(pass, afterAcross, "short");
        TransferField(pass, across, "across");
    };
    const Bytes stored = WriteWith(body);
    ASSERT_EQ(stored.size(), 63u * 4 + 4 + 2 + 8);
    for (uint32_t& w : words)
        w = 0;
    single = 0;
    across = 0;
    afterAcross = 0;
    EXPECT_EQ(ReadWith(stored, body), stored.size());
    EXPECT_EQ(words[62], 62u * 0x01010101u);
    EXPECT_EQ(single, 5);
    EXPECT_EQ(afterAcross, 0xBEEF);
    EXPECT_EQ(across, 0x1122334455667788ull);
}

// A cache that accepts writes but reports failure at the end. It gives out the same 64-byte block
// for each index, which is enough for a test that writes one word.
class RefusingCache : public BlockCache
{
public:
    bool Finish(uint32_t) override { return false; }
    void LockBlock(int32_t, uint8_t*& start, uint8_t*& end) override
    {
        start = m_Block;
        // The end pointer is one past the last usable byte.
        end = m_Block + sizeof(m_Block);
    }
    void UnlockBlock(int32_t) override {}
    uint32_t GetBlockSize() override { return sizeof(m_Block); }

private:
    uint8_t m_Block[64];
};

// The writer's Finish hands on the cache's answer, so a caller can learn that the data was not
// taken. With a memory cache the same write succeeds and leaves the array at 4 bytes with no spare
// capacity.
TEST(BinaryStream, FinishReportsACacheThatRefuses)
{
    RefusingCache cache;
    BinaryWriter writer;
    writer.Init(&cache);
    writer.WriteUInt32(uint32_t(1));
    EXPECT_FALSE(writer.Finish());

    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ByteArrayBlockCache memory(bytes);
    BinaryWriter good;
    good.Init(&memory);
    good.WriteUInt32(uint32_t(1));
    EXPECT_TRUE(good.Finish());
    EXPECT_EQ(bytes.size(), 4u);
    EXPECT_EQ(bytes.capacity(), 4u);
}

// Each value is reversed by its own width: 2 bytes for s, 4 for u and f, 8 for w. The single byte
// b has no order to change, and alignment counts the same as in the native order, so u starts at 4
// after one byte of padding.
TEST(SwappedBinaryReader, EveryMultiByteValueIsReversed)
{
    int16_t s = 0;
    uint32_t u = 0;
    float f = 0;
    uint64_t w = 0;
    uint8_t b = 0;
    auto body = [&](auto& pass)
    {
        TransferField(pass, s, "s");
        TransferField(pass, b, "b");
        pass.Align();
        TransferField(pass, u, "u");
        TransferField(pass, f, "f");
        TransferField(pass, w, "w");
    };
    // The mirror image of (0x0102, 0x7F, 0x01020304, 1.0f, 0x0102030405060708).
    const Bytes stored = {0x01, 0x02, 0x7F, 0,    0x01, 0x02, 0x03, 0x04, 0x3F, 0x80,
                          0,    0,    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    // The reader type does the swapping and the flag tells the pass that the data is swapped; the
    // two are given together.
    EXPECT_EQ(ReadWith<SwappedBinaryReader>(stored, body, kTransferSwapBytes), stored.size());
    EXPECT_EQ(s, 0x0102);
    EXPECT_EQ(b, 0x7F);
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(w, 0x0102030405060708ull);
}

} // namespace
