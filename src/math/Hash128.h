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

    // Reads up to 32 hexadecimal digits, two per byte in byte order, stopping
    // at the first character that is not one; a trailing odd digit is
    // ignored and the bytes not read stay 0.
    static Hash128 Parse(const char* text, size_t length);
    // 32 lower-case hexadecimal digits.
    std::string ToText() const;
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
