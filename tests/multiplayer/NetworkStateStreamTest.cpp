/*
 * Checks how NetworkStateStream turns values into bits and back, both plainly and as deltas
 * against a previous state. Serialize takes one stream through nine values in a fixed order, and
 * the stream's direction decides whether they are written or read. In delta mode the stream also
 * builds a state vector that serves as the previous state of the next delta, so writer and reader
 * must start from equal bytes and end with equal states. The cases count bits exactly, compare
 * states byte by byte and feed in empty, exhausted or malformed input.
 */
#include "multiplayer/NetworkStateStream.h"

#include "network/peer/StringCompressor.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using StateBytes = NetworkStateStream::StateBytes;

// Holds one member for each transfer call in Serialize, so one object can check order, bit cost
// and state layout together. TransferBytes is not part of Serialize and is tested on its own.
struct Values
{
    bool flag = false;
    uint8_t byte = 0;
    int16_t shortValue = 0;
    int32_t intValue = 0;
    float floatValue = 0;
    Vector3 vector;
    // Four explicit zeros equal the zeros that an empty previous state stands for, so an untouched
    // rotation costs one bit in a delta.
    Quaternion rotation{0, 0, 0, 0};
    ReplicaId id;
    String text;
};

// One serialisation routine for both ends, as a component's would be.
void Serialize(NetworkStateStream& stream, Values& v, float tolerance = 0.0f)
{
    // Nothing on the wire names a value, so both ends depend on this exact order. Swapping two
    // calls moves the bits and also the offsets in the stored state.
    stream.TransferBool(v.flag);
    stream.TransferByte(v.byte);
    stream.TransferInt16(v.shortValue);
    stream.TransferInt32(v.intValue);
    // The tolerance applies to the three float kinds alone. Its default of 0 makes the comparison
    // exact.
    stream.TransferFloat(v.floatValue, tolerance);
    stream.TransferVector3(v.vector, tolerance);
    stream.TransferQuaternion(v.rotation, tolerance);
    stream.TransferReplicaId(v.id);
    stream.TransferString(v.text);
}

// Gives each member a value other than zero, so that against an empty previous state they count as
// changed and a lost sign, byte or component shows after a round trip. The text holds a two-byte
// character: five letters, six bytes.
Values Sample()
{
    Values v;
    v.flag = true;
    v.byte = 0xA7;
    v.shortValue = -1234;
    v.intValue = 0x12345678;
    v.floatValue = 2.5f;
    v.vector = {1, -2, 3};
    v.rotation = {0.5f, 0.25f, -0.125f, 1};
    v.id = {3, 77, 1};
    v.text = "héllo";
    return v;
}

// Compares floats without a margin, because a round trip must give back the very same values.
void ExpectSame(const Values& a, const Values& b)
{
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_EQ(a.byte, b.byte);
    EXPECT_EQ(a.shortValue, b.shortValue);
    EXPECT_EQ(a.intValue, b.intValue);
    EXPECT_EQ(a.floatValue, b.floatValue);
    EXPECT_EQ(a.vector, b.vector);
    EXPECT_TRUE(a.rotation.x == b.rotation.x && a.rotation.y == b.rotation.y && a.rotation.z == b.rotation.z &&
                a.rotation.w == b.rotation.w);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.text, b.text);
}

TEST(NetworkStateStreamTest, PlainRoundTripOfEveryKind)
{
    Values sent = Sample();
    BitStream bits;
    NetworkStateStream writer(bits, false);
    EXPECT_TRUE(writer.IsOutbound());
    Serialize(writer, sent);
    EXPECT_TRUE(writer.HasChanged());
    uint8_t raw[3] = {1, 2, 3};
    EXPECT_TRUE(writer.TransferBytes(raw, 3));
    // A marker behind the raw bytes: had TransferBytes taken more or less than 24 bits, the 99
    // would not be read back.
    bits.Write(int32_t(99));

    Values received;
    // Reads from the BitStream the writer filled. The reader keeps no position of its own there,
    // so bits.Read below goes on where the reader stopped.
    NetworkStateStream reader(bits, true);
    EXPECT_TRUE(reader.IsInbound());
    Serialize(reader, received);
    ExpectSame(received, sent);
    uint8_t back[3] = {};
    EXPECT_TRUE(reader.TransferBytes(back, 3));
    EXPECT_EQ(std::vector<uint8_t>(back, back + 3), (std::vector<uint8_t>{1, 2, 3}));
    int32_t after = 0;
    EXPECT_TRUE(bits.Read(after));
    EXPECT_EQ(after, 99) << "the raw bytes took exactly their length";
    uint8_t beyond[1] = {};
    // The marker was the last thing written, so a transfer of even one byte has to report failure.
    EXPECT_FALSE(reader.TransferBytes(beyond, 1));
}

// In delta mode a boolean goes out as itself with no change bit before it, since that bit would
// cost as much as the value. HasChanged therefore comes from comparing with the previous byte: 0
// against true is a change, 1 against true is not, and both take one bit.
TEST(NetworkStateStreamTest, BooleansCostOneBitInBothModes)
{
    for (const bool delta : {false, true})
    {
        SCOPED_TRACE(delta);
        const uint8_t previous[1] = {0};
        StateBytes state;
        BitStream bits;
        NetworkStateStream stream = delta ? NetworkStateStream(bits, &state, previous, 1, false)
                                          : NetworkStateStream(bits, false);
        bool value = true;
        stream.TransferBool(value);
        EXPECT_EQ(bits.GetBitsUsed(), 1u);
        EXPECT_TRUE(stream.HasChanged());
    }
    const uint8_t previous[1] = {1};
    StateBytes state;
    BitStream bits;
    NetworkStateStream stream(bits, &state, previous, 1, false);
    bool value = true;
    stream.TransferBool(value);
    EXPECT_EQ(bits.GetBitsUsed(), 1u);
    EXPECT_FALSE(stream.HasChanged()) << "the same boolean is no change";
}

TEST(NetworkStateStreamTest, UnchangedDeltaIsOneBitAndKeepsThePreviousState)
{
    // Write once against nothing, then again against the result.
    Values v = Sample();
    StateBytes first;
    BitStream bits1;
    NetworkStateStream write1(bits1, &first, nullptr, 0, false);
    Serialize(write1, v);
    EXPECT_TRUE(write1.HasChanged());

    StateBytes second;
    BitStream bits2;
    // The finished state of the first write becomes the previous state here. The stream produced
    // that layout itself, which is why the offsets line up.
    NetworkStateStream write2(bits2, &second, first.data(), int32_t(first.size()), false);
    Serialize(write2, v);
    EXPECT_FALSE(write2.HasChanged());
    EXPECT_EQ(bits2.GetBitsUsed(), 9u) << "one bit per value";
    // Nine bits fill one byte and the top bit of the next, highest bit first: true gives 1, seven
    // zeros complete 0x80, and the ninth bit leaves 0x00.
    EXPECT_EQ(std::vector<uint8_t>(bits2.GetData(), bits2.GetData() + 2), (std::vector<uint8_t>{0x80, 0x00}))
        << "the boolean itself, then eight change bits of 0";
    // Unsent values are copied into the new state as well. Without them the next delta would
    // compare at the wrong offsets.
    EXPECT_EQ(second, first);

    // The single int of the edge case.
    StateBytes intState;
    const int32_t previousInt = 42;
    BitStream intBits;
    // A bare int32 can serve as previous state because an integer is stored as its four
    // little-endian bytes without a header, here 2A 00 00 00.
    NetworkStateStream intStream(intBits, &intState, reinterpret_cast<const uint8_t*>(&previousInt), 4, false);
    int32_t same = 42;
    intStream.TransferInt32(same);
    EXPECT_EQ(intBits.GetBitsUsed(), 1u);
    EXPECT_EQ(intBits.GetData()[0] & 0x80, 0);
    EXPECT_FALSE(intStream.HasChanged());
    EXPECT_EQ(intState, StateBytes(reinterpret_cast<const uint8_t*>(&previousInt),
                                   reinterpret_cast<const uint8_t*>(&previousInt) + 4));
}

TEST(NetworkStateStreamTest, FloatsWithinToleranceKeepTheLastValueSent)
{
    // The difference of 0.04 lies inside the tolerance of 0.05, so a single 0 bit goes out. The
    // state must keep 1.04 and not take 1.00: if unsent values were stored, many small steps could
    // drift far from what the receiver holds without ever being sent.
    const float previous = 1.04f;
    const auto* previousBytes = reinterpret_cast<const uint8_t*>(&previous);
    StateBytes state;
    BitStream bits;
    NetworkStateStream writer(bits, &state, previousBytes, 4, false);
    float value = 1.00f;
    writer.TransferFloat(value, 0.05f);
    EXPECT_EQ(bits.GetBitsUsed(), 1u);
    EXPECT_FALSE(writer.HasChanged());
    float stored;
    std::memcpy(&stored, state.data(), 4);
    EXPECT_EQ(stored, 1.04f);

    StateBytes readState;
    NetworkStateStream reader(bits, &readState, previousBytes, 4, true);
    // Starts at 7 to show that the reader overwrites the variable with the old value instead of
    // leaving it alone.
    float received = 7.0f;
    reader.TransferFloat(received, 0.05f);
    EXPECT_EQ(received, 1.04f);
    EXPECT_EQ(readState, state);

    // With no tolerance any difference goes whole: 1 bit and 32.
    StateBytes exactState;
    BitStream exactBits;
    NetworkStateStream exact(exactBits, &exactState, previousBytes, 4, false);
    // The nearest float above 1.04, so the smallest possible step upwards.
    float nearly = std::nextafter(1.04f, 2.0f);
    exact.TransferFloat(nearly, 0.0f);
    EXPECT_EQ(exactBits.GetBitsUsed(), 33u);
    EXPECT_TRUE(exact.HasChanged());
}

TEST(NetworkStateStreamTest, EmptyPreviousStateMakesEveryOldValueZero)
{
    Values v; // all zero, apart from the unset quaternion below
    v.intValue = 5;
    StateBytes state;
    BitStream bits;
    NetworkStateStream writer(bits, &state, nullptr, 0, false);
    Serialize(writer, v);
    // bool 1, seven zero values one bit each, the int 1 + 32, the empty string 1.
    EXPECT_EQ(bits.GetBitsUsed(), 1u + 7u + 33u);
    EXPECT_TRUE(writer.HasChanged());
    // Unchanged zeros are stored too, 56 bytes in all. The last 4 are the length of the empty
    // string, with no characters behind it.
    EXPECT_EQ(state.size(), 1u + 1 + 2 + 4 + 4 + 12 + 16 + 12 + 4);
}

// A string is stored as a 4-byte length and then its bytes: 4 + 2 for "ab", 4 + 3 for "abc". The
// size of 7 shows that the new text replaces the old one and goes in a single time.
TEST(NetworkStateStreamTest, StringChangeIsSentOnceAndAppendedOnce)
{
    String before("ab");
    StateBytes first;
    BitStream bits1;
    NetworkStateStream write1(bits1, &first, nullptr, 0, false);
    write1.TransferString(before);
    ASSERT_EQ(first.size(), 4u + 2u);

    String after("abc");
    StateBytes second;
    BitStream bits2;
    NetworkStateStream write2(bits2, &second, first.data(), int32_t(first.size()), false);
    write2.TransferString(after);
    EXPECT_TRUE(write2.HasChanged());
    // Builds the expected wire form by hand, a change bit of 1 and the compressed text, so the
    // compressed length need not be written down as a number.
    BitStream expected;
    expected.Write(true);
    WriteCompressedString(expected, after);
    EXPECT_EQ(bits2.GetBitsUsed(), expected.GetBitsUsed());
    EXPECT_EQ(second.size(), 4u + 3u);

    StateBytes readState;
    // The reader needs the same previous state as the writer, since the old length in it tells how
    // far to step past the old text.
    NetworkStateStream reader(bits2, &readState, first.data(), int32_t(first.size()), true);
    String received("zz");
    reader.TransferString(received);
    EXPECT_EQ(received, "abc");
    EXPECT_EQ(readState, second);
}

// A reader without bits falls back on the previous state, and its new state equals the old one.
// Later deltas therefore still line up.
TEST(NetworkStateStreamTest, ExhaustedStreamGivesOldValues)
{
    Values v = Sample();
    StateBytes previous;
    BitStream unused;
    // Serves to fill the previous state; the bits it writes are not read.
    NetworkStateStream make(unused, &previous, nullptr, 0, false);
    Serialize(make, v);

    BitStream empty;
    StateBytes state;
    NetworkStateStream reader(empty, &state, previous.data(), int32_t(previous.size()), true);
    Values received;
    received.flag = true;
    Serialize(reader, received);
    ExpectSame(received, v);
    EXPECT_EQ(state, previous);
}

// Fixes the layout on which the offsets of later deltas rest. Values follow each other directly:
// int16 at byte 2, int32 at 4, float at 8, vector at 12, quaternion at 24, id at 40 and string at
// 52, 58 bytes in total.
TEST(NetworkStateStreamTest, StateLayoutIsLittleEndianWithoutPadding)
{
    Values v;
    v.flag = true;
    v.byte = 0x11;
    // The bytes of each integer differ, so a swapped order would show: 0x2233 has to be stored as
    // 33 22.
    v.shortValue = 0x2233;
    v.intValue = 0x44556677;
    v.floatValue = 1.0f;
    v.vector = {2.0f, 0, -1.0f};
    v.rotation = {0, 0, 0, 1.0f};
    v.id = {1, 0x0203, 1};
    v.text = "hi";
    StateBytes state;
    BitStream bits;
    NetworkStateStream writer(bits, &state, nullptr, 0, false);
    Serialize(writer, v);
    const std::vector<uint8_t> expected = {
        0x01,                                                                         // boolean
        0x11,                                                                         // byte
        0x33, 0x22,                                                                   // int16
        0x77, 0x66, 0x55, 0x44,                                                       // int32
        0x00, 0x00, 0x80, 0x3F,                                                       // float 1
        0x00, 0x00, 0x00, 0x40, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0xBF,                   // Vector3
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F,                   // Quaternion
        0x01, 0, 0, 0, 0x03, 0x02, 0, 0, 0x01, 0, 0, 0,                               // ReplicaId
        0x02, 0, 0, 0, 'h', 'i',                                                      // string
    };
    EXPECT_EQ(std::vector<uint8_t>(state.begin(), state.end()), expected);
}

// The state vector decides the mode. Without it the previous bytes are ignored: the value equals
// the old 5, yet it goes out whole and counts as changed.
TEST(NetworkStateStreamTest, NullStateVectorMakesAPlainStream)
{
    const uint8_t previous[4] = {5, 0, 0, 0};
    BitStream bits;
    NetworkStateStream stream(bits, nullptr, previous, 4, false);
    EXPECT_FALSE(stream.IsDelta());
    int32_t value = 5;
    stream.TransferInt32(value);
    EXPECT_EQ(bits.GetBitsUsed(), 32u) << "no change bit";
    EXPECT_TRUE(stream.HasChanged());
}

// Mended: the wire carries at most 4096 characters, so the state must hold
// only those, or every later delta of the object decodes against other bytes.
TEST(NetworkStateStreamTest, LongStringsStoreWhatWasSent)
{
    std::string longText(4095, 'a');
    longText += "é"; // two bytes across the limit: cut before it
    longText += std::string(100, 'b');
    String value(longText.c_str());
    StateBytes written;
    BitStream bits;
    NetworkStateStream writer(bits, &written, nullptr, 0, false);
    writer.TransferString(value);
    int32_t storedLength;
    std::memcpy(&storedLength, written.data(), 4);
    // 4095 + 2 is 4097, one past the limit. Half a character is not kept, so the cut falls at 4095
    // and the 100 letters behind it go as well.
    EXPECT_EQ(storedLength, 4095);

    StateBytes read;
    NetworkStateStream reader(bits, &read, nullptr, 0, true);
    String received;
    reader.TransferString(received);
    EXPECT_EQ(received.size(), 4095u);
    EXPECT_EQ(read, written) << "both ends hold the same state";

    // Unchanged next time: the long string compares by what was sent.
    StateBytes again;
    BitStream bits2;
    NetworkStateStream writer2(bits2, &again, written.data(), int32_t(written.size()), false);
    // The same 4197 bytes go in again. Compared uncut they would differ from the stored 4095 and
    // be sent anew with each update.
    writer2.TransferString(value);
    EXPECT_FALSE(writer2.HasChanged());
    EXPECT_EQ(bits2.GetBitsUsed(), 1u);
}

// Mended: a stored string length that is negative or past the end read
// outside the previous state; it reads as the empty string and ends the state.
TEST(NetworkStateStreamTest, BadStoredStringLengthReadsAsEmpty)
{
    for (const int32_t length : {-5, 100})
    {
        SCOPED_TRACE(length);
        // The length field, three text bytes and four bytes where the next int would lie: 11 in
        // total, so 100 runs past the end.
        std::vector<uint8_t> previous(4 + 3 + 4, 0);
        std::memcpy(previous.data(), &length, 4);
        previous[4] = 'x';
        for (const bool reading : {false, true})
        {
            BitStream bits;
            // The reader gets one 0 bit, meaning an unchanged string. That makes it turn to the
            // stored text and leaves nothing for the int that follows.
            if (reading)
                bits.Write(false);
            StateBytes state;
            NetworkStateStream stream(bits, &state, previous.data(), int32_t(previous.size()), reading);
            String text;
            stream.TransferString(text);
            EXPECT_EQ(text, "");
            // With a bad length there is no telling where the next value starts, so the position
            // jumps to the end, 11, instead of to a guessed offset.
            EXPECT_EQ(stream.readPosition, int32_t(previous.size()));
            int32_t next = 9;
            stream.TransferInt32(next);
            if (!reading)
            {
                EXPECT_EQ(bits.GetBitsUsed(), 1u + 33u) << "later values are out of range, old value 0";
            }
            else
            {
                EXPECT_EQ(next, 0);
            }
        }
    }
}

// Refused: an id without a wire form would leave the reader out of step.
TEST(NetworkStateStreamTest, IdWithoutWireFormMarksTheMessageUnsendable)
{
    for (const bool delta : {false, true})
    {
        SCOPED_TRACE(delta);
        LogCapture log;
        StateBytes state;
        BitStream bits;
        NetworkStateStream stream = delta ? NetworkStateStream(bits, &state, nullptr, 0, false)
                                          : NetworkStateStream(bits, false);
        ReplicaId tooLarge{0, 20000, 1};
        stream.TransferReplicaId(tooLarge);
        // The transfer itself returns normally, so this flag is how a caller learns that the bits
        // must not go out. The one error line carries the number, which helps to find the id.
        EXPECT_TRUE(stream.IsUnsendable());
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_EQ(log.Records()[0].mode, 1u);
        EXPECT_NE(log.Records()[0].message.find("20000"), std::string::npos);
    }
}

} // namespace
