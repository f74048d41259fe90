#pragma once

#include <cstdint>

// The rounds of the lookup3 word hash (HashWords), for hashes that read their
// words from elsewhere than one word array and must give HashWords' result.
namespace lighting_hash
{
inline uint32_t Rotate(uint32_t x, int k)
{
    return (x << k) | (x >> (32 - k));
}

inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    a -= c; a ^= Rotate(c, 4); c += b;
    b -= a; b ^= Rotate(a, 6); a += c;
    c -= b; c ^= Rotate(b, 8); b += a;
    a -= c; a ^= Rotate(c, 16); c += b;
    b -= a; b ^= Rotate(a, 19); a += c;
    c -= b; c ^= Rotate(b, 4); b += a;
}

inline void Final(uint32_t& a, uint32_t& b, uint32_t& c)
{
    c ^= b; c -= Rotate(b, 14);
    a ^= c; a -= Rotate(c, 11);
    b ^= a; b -= Rotate(a, 25);
    c ^= b; c -= Rotate(b, 16);
    a ^= c; a -= Rotate(c, 4);
    b ^= a; b -= Rotate(a, 14);
    c ^= b; c -= Rotate(b, 24);
}

// The state before the first word of `count`.
inline uint32_t InitialState(uint32_t count, uint32_t initialValue)
{
    return 0xDEADBEEFu + (count << 2) + initialValue;
}
} // namespace lighting_hash
