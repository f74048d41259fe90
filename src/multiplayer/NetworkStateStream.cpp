/*
 * Carries booleans, strings and raw bytes between a message and a value, in either direction.
 * Plain streams touch only the message. In a delta stream booleans and strings also take their old
 * value at readPosition and append the new one to newState, so sender and receiver end with
 * matching states. Those two positions move separately, because a string may change its length.
 * Both peers must make the same calls in the same order.
 */
#include "multiplayer/NetworkStateStream.h"

#include "core/log/LogMessage.h"
#include "network/peer/StringCompressor.h"

#include <cstdio>

namespace
{

// What goes on the wire of a string: at most the stream's limit of characters,
// cut where a UTF-8 sequence starts so no character is split.
uint32_t StateStringSentLength(const String& text)
{
    uint32_t length = uint32_t(text.size());
    if (length <= NetworkStateStream::kMaximumStringLength)
        return length;
    length = NetworkStateStream::kMaximumStringLength;
    // With a three-byte character at 4095 to 4097, byte 4096 is a continuation byte, so the length
    // drops to 4095 and the character is left out whole.
    while (length > 0 && (uint8_t(text.data()[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

} // namespace

bool NetworkStateStream::WriteWire(const ReplicaId& value)
{
    if (value.Write(*bitStream))
        return true;
    unsendable = 1;
    char line[256];
    std::snprintf(line, sizeof line, "The %s has no wire form: the message that carries it is not sent",
                  value.ToText().c_str());
    LogMessage(line, 0, __FILE__, __LINE__, 1);
    return false;
}

void NetworkStateStream::TransferBool(bool& value)
{
    if (!newState)
    {
        if (isReading)
            bitStream->Read(value);
        else
        {
            bitStream->Write(value);
            changed |= 1;
        }
        return;
    }
    // Taken when reading too, though unused there, to move readPosition on to the next value.
    const uint8_t old = TakeOld<uint8_t>();
    if (isReading)
        bitStream->Read(value);
    else
    {
        bitStream->Write(value);
        if (value != (old != 0))
            changed |= 1;
    }
    const uint8_t stored = value ? 1 : 0;
    Append(&stored, 1);
}

String NetworkStateStream::TakeOldString()
{
    const int64_t at = readPosition;
    if (at < 0 || at + 4 > previousSize)
    {
        Advance(4);
        return String();
    }
    int32_t length;
    std::memcpy(&length, previousData + at, 4);
    Advance(4);
    if (length < 0 || int64_t(length) > int64_t(previousSize) - readPosition)
    {
        readPosition = previousSize;
        return String();
    }
    String old(reinterpret_cast<const char*>(previousData + readPosition), size_t(length));
    Advance(length);
    return old;
}

void NetworkStateStream::TransferString(String& value)
{
    if (!newState)
    {
        if (isReading)
        {
            String read;
            value = ReadCompressedString(*bitStream, read, kMaximumStringLength) ? std::move(read) : String();
        }
        else
        {
            WriteCompressedString(*bitStream, value.data(), StateStringSentLength(value));
            changed |= 1;
        }
        return;
    }
    String old = TakeOldString();
    const String* stored = &value;
    String sent;
    if (isReading)
    {
        bool bit = false;
        String read;
        // A cleared bit, a missing bit and an unreadable string all bring back the old value.
        if (bitStream->Read(bit) && bit && ReadCompressedString(*bitStream, read, kMaximumStringLength))
            value = std::move(read);
        else
            value = std::move(old);
    }
    else
    {
        const uint32_t length = StateStringSentLength(value);
        // Compares only what would be sent: a change past the cut does not count.
        if (length == old.size() && std::memcmp(value.data(), old.data(), length) == 0)
        {
            bitStream->Write(false);
            sent = std::move(old);
        }
        else
        {
            bitStream->Write(true);
            WriteCompressedString(*bitStream, value.data(), length);
            sent.assign(value.data(), length);
            changed |= 1;
        }
        // The new state holds what the reader gets, not the whole string.
        stored = &sent;
    }
    // The layout TakeOldString expects: "abc" takes 4 + 3 = 7 bytes.
    const int32_t length = int32_t(stored->size());
    Append(&length, 4);
    if (length)
        Append(stored->data(), uint32_t(length));
}

bool NetworkStateStream::TransferBytes(uint8_t* data, uint32_t length)
{
    if (isReading)
        return bitStream->ReadBytes(data, length);
    bitStream->WriteBytes(data, length);
    // Nothing is compared or stored in newState, so writing raw bytes marks the message as changed
    // each time.
    changed |= 1;
    return true;
}
