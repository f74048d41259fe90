#pragma once

#include <cstdint>

// Fills the 256-entry table of the reflected CRC-32 (polynomial 0x04C11DB7).
// It runs once during start-up, before any hash is taken; calling it again
// writes the same values.
void BuildCrc32Table();

// The table BuildCrc32Table fills.
const uint32_t* GetCrc32Table();

// Standard CRC-32 (initial value 0xFFFFFFFF, final complement) of the bytes of
// a zero-terminated string, the terminator excluded. Null hashes as empty.
uint32_t CRC32OfString(const char* text);

#include <cstddef>

// One table-driven step of the reflected CRC-32 over length bytes. Start with
// Crc32Complement(0) and finish with Crc32Complement(crc) for the usual value.
uint32_t Crc32Update(uint32_t crc, const void* bytes, size_t length);
inline uint32_t Crc32Complement(uint32_t value)
{
    return ~value;
}
