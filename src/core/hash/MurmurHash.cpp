/*
 * Turns a byte range into a 64-bit or 32-bit hash with variants of one scheme: whole words are
 * scrambled and folded into the state h, leftover bytes follow, and closing shifts and multiplies
 * spread the bits. No state is kept between calls. The unsigned arithmetic is meant to wrap, so
 * changing a type, a constant or the order of steps changes the hashes.
 */
#include "core/hash/MurmurHash.h"

#include "core/hash/HashReads.h"

#include <cstring>

static inline uint32_t RotateLeft32(uint32_t x, int r)
{
    // r must lie in 1 to 31: with 0 the right shift would be by 32, which is undefined.
    return (x << r) | (x >> (32 - r));
}

uint64_t MurmurHash64A(const void* data, uint32_t length, uint64_t seed)
{
    const uint64_t m = 0xC6A4A7935BD1E995ull;
    const int r = 47;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);

    uint64_t h = seed ^ (length * m);
    // Rounds down to whole 8-byte words: length 13 gives 8, so one word goes through the loop and
    // bytes then points at the 5 left over.
    const unsigned char* end = bytes + (length & ~7u);
    for (; bytes != end; bytes += 8)
    {
        uint64_t k = HashRead64(bytes);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }

    // Enters at the count of leftover bytes and falls through to 1, so 5 bytes reach bits 0 to 39
    // of h. With none left no case matches, and the multiply in case 1 is skipped too.
    switch (length & 7)
    {
    case 7:
        h ^= uint64_t(bytes[6]) << 48;
        [[fallthrough]];
    case 6:
        h ^= uint64_t(bytes[5]) << 40;
        [[fallthrough]];
    case 5:
        h ^= uint64_t(bytes[4]) << 32;
        [[fallthrough]];
    case 4:
        h ^= uint64_t(bytes[3]) << 24;
        [[fallthrough]];
    case 3:
        h ^= uint64_t(bytes[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= uint64_t(bytes[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= uint64_t(bytes[0]);
        h *= m;
    }

    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

static inline void MixMurmur2(uint32_t& h, uint32_t k)
{
    const uint32_t m = 0x5BD1E995u;
    k *= m;
    k ^= k >> 24;
    k *= m;
    h *= m;
    h ^= k;
}

uint32_t MurmurHash2(const void* data, uint32_t length, uint32_t seed)
{
    const uint32_t m = 0x5BD1E995u;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    uint32_t h = seed ^ length;
    uint32_t remaining = length;
    for (; remaining >= 4; remaining -= 4, bytes += 4)
        MixMurmur2(h, HashRead32(bytes));

    switch (remaining)
    {
    case 3:
        h ^= uint32_t(bytes[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= uint32_t(bytes[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= bytes[0];
        h *= m;
    }

    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

uint32_t MurmurHash2A(const void* data, uint32_t length, uint32_t seed)
{
    const uint32_t m = 0x5BD1E995u;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    uint32_t h = seed;
    uint32_t remaining = length;
    for (; remaining >= 4; remaining -= 4, bytes += 4)
        MixMurmur2(h, HashRead32(bytes));

    uint32_t tail = 0;
    switch (remaining)
    {
    case 3:
        tail ^= uint32_t(bytes[2]) << 16;
        [[fallthrough]];
    case 2:
        tail ^= uint32_t(bytes[1]) << 8;
        [[fallthrough]];
    case 1:
        tail ^= bytes[0];
    }
    // Runs even with no leftover bytes: tail is then 0, but the step still multiplies h. The
    // length step after it separates inputs such as the byte 61 and the bytes 61 00, which both
    // give tail 0x61.
    MixMurmur2(h, tail);
    MixMurmur2(h, length);

    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

void MurmurHash3_x86_32(const void* data, uint32_t length, uint32_t seed, uint32_t* out)
{
    const uint32_t c1 = 0xCC9E2D51u;
    const uint32_t c2 = 0x1B873593u;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const uint32_t blocks = length / 4;

    uint32_t h = seed;
    for (uint32_t i = 0; i < blocks; ++i)
    {
        uint32_t k = HashRead32(bytes + i * 4);
        k *= c1;
        k = RotateLeft32(k, 15);
        k *= c2;
        h ^= k;
        h = RotateLeft32(h, 13);
        h = h * 5 + 0xE6546B64u;
    }

    const unsigned char* tail = bytes + blocks * 4;
    uint32_t k = 0;
    switch (length & 3)
    {
    case 3:
        k ^= uint32_t(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k ^= uint32_t(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        // The leftover word is scrambled like a body word, but h then skips the rotation by 13 and
        // the times-5 step.
        k ^= tail[0];
        k *= c1;
        k = RotateLeft32(k, 15);
        k *= c2;
        h ^= k;
    }

    h ^= length;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    *out = h;
}
