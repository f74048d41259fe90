#pragma once

#include <cstdint>

// The runtime's 128-bit identity of an object: two unsigned 64-bit halves, each
// stored low 32-bit word first. Ordered by the first half, then the second.
struct alignas(8) LightingObjectId
{
    uint64_t first = 0;
    uint64_t second = 0;

    static constexpr LightingObjectId FromWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
    {
        LightingObjectId id;
        id.first = uint64_t(w0) | (uint64_t(w1) << 32);
        id.second = uint64_t(w2) | (uint64_t(w3) << 32);
        return id;
    }
    // Word i in storage order (0 the low word of the first half).
    constexpr uint32_t Word(int i) const
    {
        const uint64_t half = i < 2 ? first : second;
        return uint32_t(half >> ((i & 1) * 32));
    }
};

static_assert(sizeof(LightingObjectId) == 16);

constexpr bool operator==(const LightingObjectId& a, const LightingObjectId& b)
{
    return a.first == b.first && a.second == b.second;
}
constexpr bool operator!=(const LightingObjectId& a, const LightingObjectId& b)
{
    return !(a == b);
}
constexpr bool operator<(const LightingObjectId& a, const LightingObjectId& b)
{
    return a.first < b.first || (a.first == b.first && a.second < b.second);
}
