/*
 * Checks the bit-packed serialisation of the network peer: exact bytes first, then round trips at
 * odd bit offsets, then refusals. The stream's read position is separate from its write end, so a
 * test can read back the object it wrote, or wrap existing bytes as if they had been received. The
 * failure cases share one rule: a read that cannot be satisfied returns false and leaves its
 * target as it was.
 */
#include "network/peer/BitStream.h"
#include "network/peer/StringCompressor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Takes in the whole last byte even when only part of it is used, so comparisons also require the
// unused low bits to be zero.
std::vector<uint8_t> Bytes(const BitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetBytesUsed());
}

} // namespace

TEST(BitStream, EncodingsAreByteExact)
{
    struct Case
    {
        const char* name;
        void (*write)(BitStream&);
        std::vector<uint8_t> bytes;
    };
    // Multi-byte values go out highest byte first, and bits fill each byte from the top: 1,0,1
    // gives 10100000 = 0xA0. A bool before 0xFFFF shifts it by one bit, leaving a single 1 in the
    // third byte, 0x80. The IPv4 address is written inverted, 7F 00 00 01 becoming 80 FF FF FE,
    // while the port stays plain.
    const Case cases[] = {
        {"address 127.0.0.1:1", [](BitStream& s) { s.Write(SystemAddress::FromNet(MakeLoopbackAddress(1))); },
         {0x80, 0xFF, 0xFF, 0xFE, 0x00, 0x01}},
        {"uint16", [](BitStream& s) { s.Write(uint16_t(0x1234)); }, {0x12, 0x34}},
        {"int32 -2", [](BitStream& s) { s.Write(int32_t(-2)); }, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"uint32", [](BitStream& s) { s.Write(uint32_t(0x01020304)); }, {0x01, 0x02, 0x03, 0x04}},
        {"time", [](BitStream& s) { s.Write(uint64_t(0x0102030405060708ull)); },
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
        {"float 1.0", [](BitStream& s) { s.Write(1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
        {"bools 1,0,1", [](BitStream& s) { s.Write(true); s.Write(false); s.Write(true); }, {0xA0}},
        {"bool then uint16", [](BitStream& s) { s.Write(true); s.Write(uint16_t(0xFFFF)); }, {0xFF, 0xFF, 0x80}},
        {"length-prefixed text", [](BitStream& s) { s.WriteLengthPrefixed("ab", 2); },
         {0x00, 0x00, 0x00, 0x02, 'a', 'b'}},
    };
    for (const Case& c : cases)
    {
        BitStream stream;
        c.write(stream);
        EXPECT_EQ(Bytes(stream), c.bytes) << c.name;
    }
}

TEST(BitStream, MixedUnalignedValuesRoundTrip)
{
    BitStream stream;
    stream.Write(true);
    stream.WriteBitsValue(5, 3);
    stream.Write(int16_t(-12345));
    stream.Write(false);
    stream.Write(uint32_t(0xDEADBEEF));
    stream.Write(int64_t(-1234567890123ll));
    stream.Write(3.25f);
    const SystemAddress address = SystemAddress::FromNet(NetAddress{0x0A0B0C0Du, 4242});
    stream.Write(address);
    const uint8_t raw[2] = {0xAB, 0x05};
    // Eleven bits are all of 0xAB, then the low three bits of 0x05: a partial last byte is
    // right-aligned here. Its top three bits would read back as 0.
    stream.WriteBits(raw, 11);
    // 208 bits, exactly 26 bytes, though only the first field starts on a byte boundary.
    EXPECT_EQ(stream.GetBitsUsed(), 1 + 3 + 16 + 1 + 32 + 64 + 32 + 48 + 11u);

    // Each bool starts as the opposite of the expected value, so a read that succeeds without
    // storing shows up.
    bool b1 = false, b2 = true;
    uint64_t three = 0;
    int16_t i16 = 0;
    uint32_t u32 = 0;
    int64_t i64 = 0;
    float f = 0;
    SystemAddress readAddress;
    uint8_t readRaw[2] = {};
    ASSERT_TRUE(stream.Read(b1));
    ASSERT_TRUE(stream.ReadBitsValue(three, 3));
    ASSERT_TRUE(stream.Read(i16));
    ASSERT_TRUE(stream.Read(b2));
    ASSERT_TRUE(stream.Read(u32));
    ASSERT_TRUE(stream.Read(i64));
    ASSERT_TRUE(stream.Read(f));
    ASSERT_TRUE(stream.Read(readAddress));
    ASSERT_TRUE(stream.ReadBits(readRaw, 11));
    EXPECT_TRUE(b1);
    EXPECT_EQ(three, 5u);
    EXPECT_EQ(i16, -12345);
    EXPECT_FALSE(b2);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(i64, -1234567890123ll);
    EXPECT_EQ(f, 3.25f);
    EXPECT_EQ(readAddress, address);
    EXPECT_EQ(readRaw[0], 0xAB);
    EXPECT_EQ(readRaw[1], 0x05);
    EXPECT_EQ(stream.GetUnreadBits(), 0u);
}

TEST(BitStream, ReadsPastTheEndAreRefusedAndLeaveTheTarget)
{
    const uint8_t bytes[3] = {0x12, 0x34, 0x56};
    BitStream stream(bytes, 3);
    uint32_t u32 = 7;
    EXPECT_FALSE(stream.Read(u32));
    EXPECT_EQ(u32, 7u);
    EXPECT_EQ(stream.GetReadOffset(), 0u) << "a refused read consumes nothing";
    uint16_t u16 = 0;
    ASSERT_TRUE(stream.Read(u16));
    EXPECT_EQ(u16, 0x1234);
    float f = 2.0f;
    // One byte is left, too little for a float, an address or a time. The uint8_t read after them
    // gets 0x56 only if none of them moved the position.
    EXPECT_FALSE(stream.Read(f));
    EXPECT_EQ(f, 2.0f);
    SystemAddress address;
    EXPECT_FALSE(stream.Read(address));
    EXPECT_FALSE(address.IsAssigned());
    uint64_t time = 9;
    EXPECT_FALSE(stream.Read(time));
    EXPECT_EQ(time, 9u);
    uint8_t last = 0;
    ASSERT_TRUE(stream.Read(last));
    EXPECT_EQ(last, 0x56);
    bool flag = true;
    EXPECT_FALSE(stream.Read(flag));
    EXPECT_TRUE(flag);
}

TEST(BitStream, LengthPrefixedTextsAreCheckedBeforeAllocating)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        bool ok;
    };
    // 0xFFFFFFFE is -2 as a signed number, and adding the four prefix bytes to it in 32 bits wraps
    // to 2, so either slip would make the count seem to fit.
    const Case cases[] = {
        {{0, 0, 0, 0}, true},
        {{0, 0, 0, 3, 'a', 'b', 'c'}, true},
        {{0, 0, 0, 4, 'a', 'b', 'c'}, false},
        {{0x7F, 0xFF, 0xFF, 0xFF, 'a'}, false},
        {{0xFF, 0xFF, 0xFF, 0xFE, 'a'}, false},
        {{0, 0, 0}, false},
    };
    for (const Case& c : cases)
    {
        BitStream stream(c.bytes.data(), uint32_t(c.bytes.size()));
        String text("old");
        EXPECT_EQ(stream.ReadLengthPrefixed(text), c.ok);
        if (c.ok)
            EXPECT_EQ(text.size() + 4, c.bytes.size());
        else
        {
            EXPECT_EQ(text, "old");
            // Even where the count itself could be read, the refusal steps back over it.
            EXPECT_EQ(stream.GetReadOffset(), 0u);
        }
    }
}

TEST(StringCompressor, RoundTripsEveryByteAndLongTexts)
{
    String all;
    for (int i = 0; i < 256; ++i)
        all.push_back(char(i));
    String long4000;
    // The literal has 22 characters before its terminator, so the modulus never picks the NUL.
    for (int i = 0; i < 4000; ++i)
        long4000.push_back(char("the quick brown fox \x01\xFF"[i % 22]));
    for (const String& text : {String(), String("a"), all, long4000})
    {
        BitStream stream;
        stream.Write(true); // off the byte boundary
        WriteCompressedString(stream, text);
        // Read back after the text, this marker shows that decoding stops on the very bit where
        // encoding ended.
        stream.Write(uint16_t(0xBEEF));
        bool flag;
        String back("x");
        ASSERT_TRUE(stream.Read(flag));
        ASSERT_TRUE(ReadCompressedString(stream, back)) << text.size();
        EXPECT_EQ(back, text);
        uint16_t tail;
        ASSERT_TRUE(stream.Read(tail));
        EXPECT_EQ(tail, 0xBEEF);
    }
    BitStream english;
    WriteCompressedString(english, String("the rain in spain stays mainly in the plain"));
    EXPECT_LT(english.GetBytesUsed(), 4 + 43u) << "common letters take fewer than eight bits";
}

TEST(StringCompressor, RefusesTruncatedAndOversizedCounts)
{
    BitStream source;
    WriteCompressedString(source, String("hello world"));
    for (uint32_t cut = 0; cut < source.GetBytesUsed(); ++cut)
    {
        BitStream truncated(source.GetData(), cut);
        String text("keep");
        EXPECT_FALSE(ReadCompressedString(truncated, text)) << cut;
        EXPECT_EQ(text, "keep");
        EXPECT_EQ(truncated.GetReadOffset(), 0u);
    }
    const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    BitStream lie(huge, sizeof huge);
    String text;
    EXPECT_FALSE(ReadCompressedString(lie, text));
    // These bytes are complete, so only the limit of 5 can refuse the 11 characters.
    BitStream full(source.GetData(), source.GetBytesUsed());
    EXPECT_FALSE(ReadCompressedString(full, text, 5)) << "longer than the reader allows";
}

TEST(PeerGuid, TextRoundTrips)
{
    PeerGuid guid = MakeRandomPeerGuid();
    EXPECT_TRUE(guid.IsAssigned());
    PeerGuid back;
    ASSERT_TRUE(back.FromText(guid.ToText().c_str()));
    EXPECT_EQ(back, guid);
    // 2^64, one more than 64 bits can hold; it must be refused rather than wrap to 0.
    EXPECT_FALSE(back.FromText("18446744073709551616"));
    EXPECT_FALSE(back.FromText("12a"));
    EXPECT_FALSE(back.FromText(""));
    EXPECT_EQ(back, guid);
}
