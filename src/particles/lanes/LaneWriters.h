#pragma once

#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

#include <immintrin.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <utility>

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

// One vertex of a trail ribbon: world position, colour, texture u along the
// ribbon and v across it (24 bytes).
struct TrailVertex
{
    float x, y, z;
    PackedColor color;
    float u, v;
};
static_assert(sizeof(TrailVertex) == 24);

// A ribbon through count points in the build frame (w = 1): one side vector
// per segment (segment k runs from point k to point k + 1) and one per point
// whose sense runs back along the ribbon (point k's from its segment k - 1;
// point 0 keeps the sense of point 1's).
struct TrailRibbon
{
    const Vector4* points;
    const Vector2* segmentSides;
    const Vector2* pointSides;
    int32_t count;
};

// The two vertices of point i, offset sideways in x and y by the side vector
// times widthScale and taken through toWorld, v 1 then 0. The first vertex of
// the first point and the second of the last are written twice, so that
// ribbons one after another in a strip join by degenerate triangles. Returns
// the cursor after what was written.
inline TrailVertex* WriteTrailPointVertices(const TrailRibbon& ribbon, int32_t i, float widthScale,
                                            PackedColor color, float u, const Matrix4x4& toWorld,
                                            bool blueFirst, TrailVertex* out)
{
    const int32_t n = ribbon.count;
    const Vector4& p = ribbon.points[i];
    Vector2 o;
    float first = -1.0f;
    if (i > 0 && i < n - 1)
        o = ribbon.segmentSides[i - 1];
    else
    {
        // The point sides run the other way: the signs are exchanged.
        o = ribbon.pointSides[std::min(i + 1, n - 1)];
        first = 1.0f;
    }
    o = o * widthScale;
    if (blueFirst)
        std::swap(color.r, color.b);
    const auto vertex = [&](float sign, float v) {
        const Vector3 at = toWorld.MultiplyPoint3(Vector3(p.x + sign * o.x, p.y + sign * o.y, p.z));
        return TrailVertex{at.x, at.y, at.z, color, u, v};
    };
    const TrailVertex a = vertex(first, 1.0f), b = vertex(-first, 0.0f);
    if (i == 0)
        *out++ = a;
    *out++ = a;
    *out++ = b;
    if (i == n - 1)
        *out++ = b;
    return out;
}
