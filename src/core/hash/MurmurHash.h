#pragma once

#include <cstdint>

// The published MurmurHash functions, reading the input little-endian. Callers
// pass their own seeds.

// 64-bit MurmurHash2 (multiplier 0xC6A4A7935BD1E995, shift 47).
uint64_t MurmurHash64A(const void* data, uint32_t length, uint64_t seed);

// 32-bit MurmurHash2: h starts at seed ^ length, the tail bytes are mixed in
// once, then the final avalanche.
uint32_t MurmurHash2(const void* data, uint32_t length, uint32_t seed);

// Incremental MurmurHash2: h starts at the seed; the tail word and then the
// length are mixed in with the same step as the body words.
uint32_t MurmurHash2A(const void* data, uint32_t length, uint32_t seed);

// 32-bit MurmurHash3 for x86.
void MurmurHash3_x86_32(const void* data, uint32_t length, uint32_t seed, uint32_t* out);
