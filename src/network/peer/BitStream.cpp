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

void BitStream::Reserve(uint32_t bitsMore)
{
    const uint64_t neededBits = uint64_t(m_WriteBits) + bitsMore;
    const uint64_t neededBytes = (neededBits + 7) / 8;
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
    if (m_Owned)
        FreeTagged(m_Data, kNetworkPeerCategory);
    m_Data = data;
    m_CapacityBytes = uint32_t(capacity);
    m_Owned = true;
}

void BitStream::WriteBitsValue(uint64_t value, uint32_t bitCount)
{
    if (bitCount == 0)
        return;
    Reserve(bitCount);
    if (bitCount < 64)
        value &= (1ull << bitCount) - 1;
    uint32_t remaining = bitCount;
    uint32_t position = m_WriteBits;
    if ((position & 7) == 0 && (bitCount & 7) == 0)
    {
        uint8_t* out = m_Data + position / 8;
        for (uint32_t shift = bitCount; shift; shift -= 8)
            *out++ = uint8_t(value >> (shift - 8));
        m_WriteBits += bitCount;
        return;
    }
    while (remaining)
    {
        const uint32_t offset = position & 7;
        const uint32_t free = 8 - offset;
        const uint32_t take = remaining < free ? remaining : free;
        const uint32_t bits = uint32_t(value >> (remaining - take)) & ((1u << take) - 1);
        uint8_t& byte = m_Data[position / 8];
        // The part of the byte from this offset on is new: cleared as it is written.
        const uint8_t keep = uint8_t(offset ? (0xFF00u >> offset) & 0xFF : 0);
        byte = uint8_t((byte & keep) | (bits << (free - take)));
        remaining -= take;
        position += take;
    }
    m_WriteBits = position;
}

bool BitStream::ReadBitsValue(uint64_t& value, uint32_t bitCount)
{
    if (bitCount > 64 || bitCount > GetUnreadBits())
        return false;
    uint64_t result = 0;
    uint32_t remaining = bitCount;
    uint32_t position = m_ReadBits;
    if ((position & 7) == 0 && (bitCount & 7) == 0)
    {
        const uint8_t* in = m_Data + position / 8;
        for (uint32_t i = 0; i < bitCount / 8; ++i)
            result = (result << 8) | in[i];
        m_ReadBits += bitCount;
        value = result;
        return true;
    }
    while (remaining)
    {
        const uint32_t offset = position & 7;
        const uint32_t available = 8 - offset;
        const uint32_t take = remaining < available ? remaining : available;
        const uint32_t bits = (uint32_t(m_Data[position / 8]) >> (available - take)) & ((1u << take) - 1);
        result = (result << take) | bits;
        remaining -= take;
        position += take;
    }
    m_ReadBits = position;
    value = result;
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
            uint64_t byte;
            ReadBitsValue(byte, 8);
            output[i] = uint8_t(byte);
        }
    }
    const uint32_t rest = bitCount & 7;
    if (rest)
    {
        uint64_t last;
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
    uint8_t bytes[4];
    for (uint8_t& byte : bytes)
    {
        Read(byte);
        byte = uint8_t(~byte);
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
        uint64_t chunk;
        other.ReadBitsValue(chunk, take);
        WriteBitsValue(chunk, take);
        left -= take;
    }
}
