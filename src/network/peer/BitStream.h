#pragma once

#include "core/containers/String.h"
#include "network/peer/PeerTypes.h"

#include <cstdint>
#include <cstring>

// Bits packed without alignment, most significant bit of each byte first.
// Integers, times and floats travel in network byte order; booleans are one
// bit. A read past the end is refused (false) and leaves the target as it was.
class BitStream
{
public:
    BitStream() = default;
    // Reads from bytes the stream does not own; they must outlive it.
    BitStream(const uint8_t* data, uint32_t byteCount);
    ~BitStream();
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;

    // Empties the stream, keeping its storage.
    void Reset();
    void ResetReadPointer() { m_ReadBits = 0; }

    // The low bitCount bits of value (at most 64), highest first.
    void WriteBitsValue(uint64_t value, uint32_t bitCount)
    {
        if (bitCount - 1 < 56 && m_Owned && uint64_t(m_WriteBits + bitCount + 7) / 8 + 8 <= m_CapacityBytes)
        {
            value &= (1ull << bitCount) - 1;
            const uint32_t offset = m_WriteBits & 7;
            uint8_t* at = m_Data + m_WriteBits / 8;
            // The bits of the first byte before the offset stay; everything after it is new.
            const uint64_t kept = offset ? LoadBigEndian(at) & (~0ull << (64 - offset)) : 0;
            StoreBigEndian(at, kept | (value << (64 - offset - bitCount)));
            m_WriteBits += bitCount;
            return;
        }
        WriteBitsSlow(value, bitCount);
    }
    bool ReadBitsValue(uint64_t& value, uint32_t bitCount)
    {
        if (bitCount - 1 < 56 && bitCount <= GetUnreadBits())
        {
            value = PeekBits(m_ReadBits, bitCount);
            m_ReadBits += bitCount;
            return true;
        }
        return ReadBitsSlow(value, bitCount);
    }
    // bitCount bits from input: whole bytes first, then the low bits of the
    // last byte (its high bits when not right-aligned).
    void WriteBits(const uint8_t* input, uint32_t bitCount, bool rightAligned = true);
    bool ReadBits(uint8_t* output, uint32_t bitCount, bool rightAligned = true);
    void WriteBytes(const void* input, uint32_t byteCount) { WriteBits(static_cast<const uint8_t*>(input), byteCount * 8); }
    bool ReadBytes(void* output, uint32_t byteCount) { return ReadBits(static_cast<uint8_t*>(output), byteCount * 8); }

    // One bit touches one byte; the bits after it in that byte are cleared,
    // as a wider write would.
    void Write(bool value)
    {
        const uint32_t byte = m_WriteBits >> 3;
        if (m_Owned && byte + 8 < m_CapacityBytes)
        {
            const uint32_t offset = m_WriteBits & 7;
            uint8_t& at = m_Data[byte];
            at = uint8_t((offset ? at & (0xFF00u >> offset) : 0u) | (value ? 0x80u >> offset : 0u));
            ++m_WriteBits;
            return;
        }
        WriteBitsValue(value ? 1 : 0, 1);
    }
    void Write(uint8_t value) { WriteBitsValue(value, 8); }
    void Write(int8_t value) { WriteBitsValue(uint8_t(value), 8); }
    void Write(uint16_t value) { WriteBitsValue(value, 16); }
    void Write(int16_t value) { WriteBitsValue(uint16_t(value), 16); }
    void Write(uint32_t value) { WriteBitsValue(value, 32); }
    void Write(int32_t value) { WriteBitsValue(uint32_t(value), 32); }
    void Write(uint64_t value) { WriteBitsValue(value, 64); }
    void Write(int64_t value) { WriteBitsValue(uint64_t(value), 64); }
    void Write(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        WriteBitsValue(bits, 32);
    }
    // The complemented address bytes in their stored order, then the port: 48 bits.
    void Write(const SystemAddress& address);

    bool Read(bool& value);
    bool Read(uint8_t& value) { return ReadInteger(value, 8); }
    bool Read(int8_t& value) { return ReadInteger(value, 8); }
    bool Read(uint16_t& value) { return ReadInteger(value, 16); }
    bool Read(int16_t& value) { return ReadInteger(value, 16); }
    bool Read(uint32_t& value) { return ReadInteger(value, 32); }
    bool Read(int32_t& value) { return ReadInteger(value, 32); }
    bool Read(uint64_t& value) { return ReadInteger(value, 64); }
    bool Read(int64_t& value) { return ReadInteger(value, 64); }
    bool Read(float& value);
    bool Read(SystemAddress& address);

    // A 32-bit byte count, then the bytes.
    void WriteLengthPrefixed(const char* text, uint32_t length);
    // Refused (text unchanged) when the announced length is negative or more
    // than the bytes left; nothing is allocated then.
    bool ReadLengthPrefixed(String& text);

    // Moves the write or read position to the next byte boundary.
    void AlignWrite() { m_WriteBits = (m_WriteBits + 7) & ~7u; }
    void AlignRead() { m_ReadBits = (m_ReadBits + 7) & ~7u; }
    void IgnoreBits(uint32_t bitCount) { m_ReadBits = bitCount > GetUnreadBits() ? m_WriteBits : m_ReadBits + bitCount; }

    const uint8_t* GetData() const { return m_Data; }
    uint32_t GetBitsUsed() const { return m_WriteBits; }
    uint32_t GetBytesUsed() const { return (m_WriteBits + 7) / 8; }
    uint32_t GetReadOffset() const { return m_ReadBits; }
    void SetReadOffset(uint32_t bits) { m_ReadBits = bits > m_WriteBits ? m_WriteBits : bits; }
    uint32_t GetUnreadBits() const { return m_WriteBits - m_ReadBits; }
    // bitCount (1 to 56) bits from position on, without bounds checks beyond
    // the buffer: bits past the written end read as they lie (zero past storage).
    uint64_t PeekBits(uint32_t position, uint32_t bitCount) const
    {
        const uint32_t byte = position / 8;
        if (uint64_t(byte) + 8 <= m_CapacityBytes)
            return (LoadBigEndian(m_Data + byte) << (position & 7)) >> (64 - bitCount);
        return PeekBitsSlow(position, bitCount);
    }
    // Appends the unread bits of another stream.
    void WriteUnread(BitStream& other);

private:
    template <typename T>
    bool ReadInteger(T& value, uint32_t bits)
    {
        uint64_t raw;
        if (!ReadBitsValue(raw, bits))
            return false;
        value = T(raw);
        return true;
    }
    void Reserve(uint32_t bitsMore);
    void WriteBitsSlow(uint64_t value, uint32_t bitCount);
    bool ReadBitsSlow(uint64_t& value, uint32_t bitCount);
    uint64_t PeekBitsSlow(uint32_t position, uint32_t bitCount) const;
    static uint64_t LoadBigEndian(const uint8_t* bytes)
    {
        uint64_t value;
        std::memcpy(&value, bytes, 8);
        return __builtin_bswap64(value);
    }
    static void StoreBigEndian(uint8_t* bytes, uint64_t value)
    {
        value = __builtin_bswap64(value);
        std::memcpy(bytes, &value, 8);
    }

    uint8_t* m_Data = nullptr;
    uint32_t m_WriteBits = 0;
    uint32_t m_ReadBits = 0;
    uint32_t m_CapacityBytes = 0;
    bool m_Owned = true;
};
