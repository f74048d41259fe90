#pragma once

#include <cstdint>
#include <cstring>

// A 128-bit hash or identifier.
struct Hash128
{
    uint8_t m_Bytes[16];

    void Clear() { std::memset(m_Bytes, 0, sizeof(m_Bytes)); }
    bool operator==(const Hash128& o) const { return std::memcmp(m_Bytes, o.m_Bytes, 16) == 0; }
    bool operator!=(const Hash128& o) const { return !(*this == o); }
};
static_assert(sizeof(Hash128) == 16);
