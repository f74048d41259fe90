#pragma once

#include "math/Vector3.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

// Writers from four-particle blocks into a vertex stream. A block of n
// components holds component k of lane j at word 4k + j; the output cursor is a
// word pointer that every writer advances past what it wrote.

// Copies count 32-bit words to the cursor.
inline void CopyWords(uint32_t count, const uint32_t* source, uint32_t*& out)
{
    std::memcpy(out, source, count * sizeof(uint32_t));
    out += count;
}

// The first count words of a record of any plain type.
template <class Record> inline void CopyWords(uint32_t count, const Record& record, uint32_t*& out)
{
    static_assert(sizeof(Record) % sizeof(uint32_t) == 0, "a record of whole words");
    std::memcpy(out, &record, count * sizeof(uint32_t));
    out += count;
}

// Components 0 to count - 1 of one lane.
inline void GatherLane(uint32_t count, uint32_t lane, uint32_t*& out, const uint32_t* block)
{
    for (uint32_t k = 0; k < count; ++k)
        out[k] = block[4 * k + lane];
    out += count;
}
// Floats go out as their bit patterns, copied word by word (a float is not
// read through an integer pointer).
inline void GatherLane(uint32_t count, uint32_t lane, uint32_t*& out, const float* block)
{
    for (uint32_t k = 0; k < count; ++k)
        std::memcpy(out + k, block + 4 * k + lane, sizeof(uint32_t));
    out += count;
}

// Components 0 to count - 2 of one lane, then the given word.
inline void GatherLane(uint32_t count, uint32_t lane, uint32_t*& out, const float* block, uint32_t last)
{
    for (uint32_t k = 0; k + 1 < count; ++k)
        std::memcpy(out + k, block + 4 * k + lane, sizeof(uint32_t));
    out[count - 1] = last;
    out += count;
}

// Four corner numbers per vertex, one per lane: which corner block vertex v of
// lane j reads. The identity unless texture coordinates are mirrored.
struct CornerTable
{
    uint8_t corner[4][4];
};

// The block of the corner that the table names for (vertex, lane); blocks of
// count components lie one after another, corner 0 first.
inline void GatherLane(uint32_t count, uint32_t vertex, uint32_t lane, uint32_t*& out, const float* cornerBlocks,
                       const CornerTable& table)
{
    const uint32_t corner = table.corner[vertex][lane];
    GatherLane(count, lane, out, cornerBlocks + corner * count * 4);
}

// Element index of three separate float arrays; no bounds check.
inline Vector3 Vector3AtIndex(const float* x, const float* y, const float* z, uint32_t index)
{
    return {x[index], y[index], z[index]};
}

// Lanes 0, 1 and 2 of a four-lane value.
inline Vector3 Vector3FromLanes(__m128 lanes)
{
    alignas(16) float v[4];
    _mm_store_ps(v, lanes);
    return {v[0], v[1], v[2]};
}

// Four three-component vectors, one per lane, into three channels at the same
// place (unaligned).
inline void StoreVector4x3(float* x, float* y, float* z, __m128 vx, __m128 vy, __m128 vz)
{
    _mm_storeu_ps(x, vx);
    _mm_storeu_ps(y, vy);
    _mm_storeu_ps(z, vz);
}
