#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// A 128-bit hash or identifier.
struct Hash128
{
    uint8_t m_Bytes[16];

    void Clear() { std::memset(m_Bytes, 0, sizeof(m_Bytes)); }
    bool operator==(const Hash128& o) const { return std::memcmp(m_Bytes, o.m_Bytes, 16) == 0; }
    bool operator!=(const Hash128& o) const { return !(*this == o); }

    // The identifier order: bytes 0..7 as an unsigned little-endian 64-bit
    // number first, then bytes 8..15 likewise. Neither the byte order nor the
    // order of the hexadecimal text.
    uint64_t Low() const { return ReadHalf(0); }
    uint64_t High() const { return ReadHalf(8); }
    static bool Less(const Hash128& a, const Hash128& b)
    {
        const uint64_t al = a.Low(), bl = b.Low();
        return al < bl || (al == bl && a.High() < b.High());
    }
    // True when any of the four 32-bit words differs.
    static bool NotEqual(const Hash128& a, const Hash128& b)
    {
        return (a.Low() ^ b.Low()) | (a.High() ^ b.High());
    }
    static void Copy(Hash128& destination, const Hash128& source)
    {
        std::memcpy(destination.m_Bytes, source.m_Bytes, sizeof(destination.m_Bytes));
    }

    // Reads up to 32 hexadecimal digits, two per byte in byte order, stopping
    // at the first character that is not one; a trailing odd digit is
    // ignored and the bytes not read stay 0.
    static Hash128 Parse(const char* text, size_t length);
    // 32 lower-case hexadecimal digits.
    std::string ToText() const;

private:
    uint64_t ReadHalf(size_t offset) const
    {
        uint64_t half = 0;
        for (size_t i = 0; i < 8; ++i)
            half |= uint64_t(m_Bytes[offset + i]) << (8 * i);
        return half;
    }
};

// The identifier order as a comparison object, for sorts and ordered maps.
struct Hash128Order
{
    bool operator()(const Hash128& a, const Hash128& b) const { return Hash128::Less(a, b); }
};
static_assert(sizeof(Hash128) == 16);

inline Hash128 Hash128::Parse(const char* text, size_t length)
{
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    Hash128 hash;
    hash.Clear();
    if (!text)
        return hash;
    for (size_t byte = 0; byte < sizeof(hash.m_Bytes) && 2 * byte + 1 < length; ++byte)
    {
        const int high = digit(text[2 * byte]);
        const int low = digit(text[2 * byte + 1]);
        if (high < 0 || low < 0)
            break;
        hash.m_Bytes[byte] = uint8_t(high << 4 | low);
    }
    return hash;
}

inline std::string Hash128::ToText() const
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (size_t byte = 0; byte < sizeof(m_Bytes); ++byte)
    {
        text[2 * byte] = kDigits[m_Bytes[byte] >> 4];
        text[2 * byte + 1] = kDigits[m_Bytes[byte] & 15];
    }
    return text;
}
