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
