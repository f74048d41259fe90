#pragma once

#include <cstdint>
#include <cstring>

// Unaligned little-endian reads of a hashed message, which may sit anywhere;
// the target is little-endian, so a copy is the read.
inline uint32_t HashRead32(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

inline uint64_t HashRead64(const uint8_t* p)
{
    uint64_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}
