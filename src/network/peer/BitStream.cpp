#include "network/peer/BitStream.h"

#include "core/log/LogMessage.h"

#include <new>

BitStream::BitStream(const uint8_t* data, uint32_t byteCount)
    : m_Data(const_cast<uint8_t*>(data)), m_WriteBits(byteCount * 8), m_CapacityBytes(byteCount), m_Owned(false)
{
}

BitStream::~BitStream()
{
    if (m_Owned)
        FreeTagged(m_Data, kNetworkPeerCategory);
}

void BitStream::Reset()
{
    if (!m_Owned)
    {
        m_Data = nullptr;
        m_CapacityBytes = 0;
        m_Owned = true;
    }
    m_WriteBits = 0;
    m_ReadBits = 0;
}


// Keeps eight bytes of room past the last bit, so that a field of up to 56
// bits is written with one 64-bit load and store.
void BitStream::Reserve(uint32_t bitsMore)
{
    const uint64_t neededBytes = (uint64_t(m_WriteBits) + bitsMore + 7) / 8 + 8;
    if (neededBytes <= m_CapacityBytes && m_Owned)
        return;
    if (neededBytes > 0x7FFFFFFFu)
        throw std::bad_alloc();
    uint64_t capacity = m_CapacityBytes ? uint64_t(m_CapacityBytes) * 2 : 64;
    while (capacity < neededBytes)
        capacity *= 2;
    if (capacity > 0x7FFFFFFFu)
        capacity = neededBytes;
    uint8_t* data = static_cast<uint8_t*>(
        AllocateTagged(uint32_t(capacity), kNetworkPeerCategory, 16, __FILE__, __LINE__));
    if (!data)
        throw std::bad_alloc();
    const uint32_t usedBytes = GetBytesUsed();
    if (usedBytes)
        std::memcpy(data, m_Data, usedBytes);
    std::memset(data + usedBytes, 0, size_t(capacity) - usedBytes);
    if (m_Owned)
        FreeTagged(m_Data, kNetworkPeerCategory);
    m_Data = data;
    m_CapacityBytes = uint32_t(capacity);
    m_Owned = true;
}

void BitStream::WriteBitsSlow(uint64_t value, uint32_t bitCount)
{
    if (bitCount == 0)
        return;
    if (bitCount > 56)
    {
        WriteBitsValue(value >> 32, bitCount - 32);
        WriteBitsValue(value & 0xFFFFFFFFu, 32);
        return;
    }
    if (!m_Owned || uint64_t(m_WriteBits + bitCount + 7) / 8 + 8 > m_CapacityBytes)
        Reserve(bitCount);
    value &= (1ull << bitCount) - 1;
    const uint32_t offset = m_WriteBits & 7;
    uint8_t* at = m_Data + m_WriteBits / 8;
    // The bits of the first byte before the offset stay; everything after it is new.
    const uint64_t kept = offset ? LoadBigEndian(at) & (~0ull << (64 - offset)) : 0;
    StoreBigEndian(at, kept | (value << (64 - offset - bitCount)));
    m_WriteBits += bitCount;
}

uint64_t BitStream::PeekBitsSlow(uint32_t position, uint32_t bitCount) const
{
    const uint32_t byte = position / 8;
    uint64_t word;
    {
        uint8_t bytes[8] = {};
        const uint32_t available = m_CapacityBytes > byte ? m_CapacityBytes - byte : 0;
        if (available)
            std::memcpy(bytes, m_Data + byte, available < 8 ? available : 8);
        word = LoadBigEndian(bytes);
    }
    return (word << (position & 7)) >> (64 - bitCount);
}

bool BitStream::ReadBitsSlow(uint64_t& value, uint32_t bitCount)
{
    if (bitCount > 64 || bitCount > GetUnreadBits())
        return false;
    if (bitCount == 0)
    {
        value = 0;
        return true;
    }
    if (bitCount > 56)
    {
        const uint64_t high = PeekBits(m_ReadBits, bitCount - 32);
        const uint64_t low = PeekBits(m_ReadBits + bitCount - 32, 32);
        m_ReadBits += bitCount;
        value = (high << 32) | low;
        return true;
    }
    value = PeekBits(m_ReadBits, bitCount);
    m_ReadBits += bitCount;
    return true;
}

void BitStream::WriteBits(const uint8_t* input, uint32_t bitCount, bool rightAligned)
{
    if (bitCount == 0)
        return;
    Reserve(bitCount);
    const uint32_t wholeBytes = bitCount / 8;
    if ((m_WriteBits & 7) == 0)
    {
        std::memcpy(m_Data + m_WriteBits / 8, input, wholeBytes);
        m_WriteBits += wholeBytes * 8;
    }
    else
    {
        for (uint32_t i = 0; i < wholeBytes; ++i)
            WriteBitsValue(input[i], 8);
    }
    const uint32_t rest = bitCount & 7;
    if (rest)
    {
        const uint8_t last = input[wholeBytes];
        WriteBitsValue(rightAligned ? last : uint8_t(last >> (8 - rest)), rest);
    }
}

bool BitStream::ReadBits(uint8_t* output, uint32_t bitCount, bool rightAligned)
{
    if (bitCount > GetUnreadBits())
        return false;
    const uint32_t wholeBytes = bitCount / 8;
    if ((m_ReadBits & 7) == 0)
    {
        std::memcpy(output, m_Data + m_ReadBits / 8, wholeBytes);
        m_ReadBits += wholeBytes * 8;
    }
    else
    {
        for (uint32_t i = 0; i < wholeBytes; ++i)
        {
            uint64_t byte = 0;
            ReadBitsValue(byte, 8);
            output[i] = uint8_t(byte);
        }
    }
    const uint32_t rest = bitCount & 7;
    if (rest)
    {
        uint64_t last = 0;
        ReadBitsValue(last, rest);
        output[wholeBytes] = rightAligned ? uint8_t(last) : uint8_t(last << (8 - rest));
    }
    return true;
}

void BitStream::Write(const SystemAddress& address)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&address.binaryAddress);
    for (int i = 0; i < 4; ++i)
        Write(uint8_t(~bytes[i]));
    Write(address.port);
}

bool BitStream::Read(bool& value)
{
    uint64_t bit;
    if (!ReadBitsValue(bit, 1))
        return false;
    value = bit != 0;
    return true;
}

bool BitStream::Read(float& value)
{
    uint32_t bits;
    if (!Read(bits))
        return false;
    std::memcpy(&value, &bits, 4);
    return true;
}

bool BitStream::Read(SystemAddress& address)
{
    if (GetUnreadBits() < 48)
        return false;
    uint8_t bytes[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        uint8_t byte = 0;
        Read(byte);
        bytes[i] = uint8_t(~byte);
    }
    std::memcpy(&address.binaryAddress, bytes, 4);
    Read(address.port);
    return true;
}

void BitStream::WriteLengthPrefixed(const char* text, uint32_t length)
{
    Write(length);
    if (length)
        WriteBytes(text, length);
}

bool BitStream::ReadLengthPrefixed(String& text)
{
    const uint32_t start = m_ReadBits;
    int32_t length;
    if (!Read(length))
        return false;
    if (length < 0 || uint64_t(length) * 8 > GetUnreadBits())
    {
        m_ReadBits = start;
        return false;
    }
    String value;
    value.resize(size_t(length));
    if (length)
        ReadBytes(value.data(), uint32_t(length));
    text = std::move(value);
    return true;
}

void BitStream::WriteUnread(BitStream& other)
{
    const uint32_t bits = other.GetUnreadBits();
    if (bits == 0)
        return;
    Reserve(bits);
    if ((other.m_ReadBits & 7) == 0)
    {
        WriteBits(other.m_Data + other.m_ReadBits / 8, bits, false);
        other.m_ReadBits += bits;
        return;
    }
    uint32_t left = bits;
    while (left)
    {
        const uint32_t take = left > 32 ? 32 : left;
        uint64_t chunk = 0;
        other.ReadBitsValue(chunk, take);
        WriteBitsValue(chunk, take);
        left -= take;
    }
}
