#include "culling/runtime/OcclusionBuffer.h"

#include "culling/runtime/Coverage.h"
#include "culling/runtime/QueryWorkArea.h"
#include "math/Matrix4x4.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{

constexpr int32_t kDebugRunLength = 16;

// Raster point (x, y) at depth to world space through the inverse.
void RasterToWorld(const Matrix4x4& inverse, float x, float y, float depth, float out[3])
{
    const float clip[4] = {x / 32.0f - 1.0f, y / 32.0f - 1.0f, depth, 1.0f};
    float world[4] = {};
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            world[r] += inverse.Get(r, c) * clip[c];
    const float w = world[3] != 0.0f ? world[3] : 1.0f;
    for (int32_t i = 0; i < 3; ++i)
        out[i] = world[i] / w;
}

void DrawDebugQuad(QueryDebugListener& listener, const float corners[4][3], const float eye[3])
{
    float u[3], v[3], n[3], toEye[3];
    for (int32_t i = 0; i < 3; ++i)
    {
        u[i] = corners[1][i] - corners[0][i];
        v[i] = corners[3][i] - corners[0][i];
        toEye[i] = eye[i] - corners[0][i];
    }
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const float el = std::sqrt(toEye[0] * toEye[0] + toEye[1] * toEye[1] + toEye[2] * toEye[2]);
    const float facing = nl > 0.0f && el > 0.0f
                             ? std::fabs(n[0] * toEye[0] + n[1] * toEye[1] + n[2] * toEye[2]) / (nl * el)
                             : 0.0f;
    const float grey = 0.5f + 0.5f * facing;
    const float colour[4] = {grey, grey, grey, 1.0f};
    listener.DrawQuad(corners, colour);
}

} // namespace

int32_t OcclusionBuffer::TestBox(const float minimum[3], const float maximum[3], uint32_t flags) const
{
    (void)minimum, (void)maximum, (void)flags;
    return 1;
}

void OcclusionBuffer::MergeFrom(OcclusionBuffer& destination, const OcclusionBuffer& source)
{
    if (!source.valid)
        return;
    if (!destination.valid)
        CopyFrom(destination, source);
    else
        Combine(destination, source);
}

void OcclusionBuffer::CopyFrom(OcclusionBuffer& destination, const OcclusionBuffer& source)
{
    destination.valid = source.valid;
    destination.view = source.view;
    destination.farValue = source.farValue;
    if (source.depth)
    {
        destination.depth = destination.samples;
        std::memcpy(destination.samples, source.depth, sizeof(destination.samples));
    }
}

void OcclusionBuffer::Combine(OcclusionBuffer& destination, const OcclusionBuffer& source)
{
    destination.farValue = std::max(destination.farValue, source.farValue);
    const int32_t* a = destination.view.rectangle;
    const int32_t* b = source.view.rectangle;
    const int32_t merged[4] = {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]),
                               std::max(a[3], b[3])};
    destination.view.SetTile(merged);
    if (!destination.depth || !source.depth)
        return;
    // Whole 8 x 4 tiles of the source's rectangle, 32 samples each.
    const int32_t x0 = std::clamp(b[0], 0, 64) / 8 * 8, x1 = std::clamp(b[2], 0, 64);
    const int32_t y0 = std::clamp(b[1], 0, 64) / 4 * 4, y1 = std::clamp(b[3], 0, 64);
    for (int32_t y = y0; y < y1; y += 4)
    {
        for (int32_t x = x0; x < x1; x += 8)
        {
            float* to = destination.depth + OcclusionSampleIndex(x, y);
            const float* from = source.depth + OcclusionSampleIndex(x, y);
            for (int32_t i = 0; i < 32; ++i)
                to[i] = std::max(to[i], from[i]);
        }
    }
}

void OcclusionBuffer::DrawDebug(const OcclusionBuffer& buffer, QueryDebugListener& listener)
{
    if (!buffer.valid || !buffer.depth)
        return;
    Matrix4x4 matrix, inverse;
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            matrix.Get(r, c) = buffer.view.matrix[4 * r + c];
    if (!matrix.Invert(inverse))
        return;
    const float* depth = buffer.depth;
    for (int32_t y = 0; y + 1 < 64; ++y)
    {
        for (int32_t x = 0; x < 64;)
        {
            const float d = depth[OcclusionSampleIndex(x, y)];
            int32_t run = 1;
            while (x + run < 64 && run < kDebugRunLength && depth[OcclusionSampleIndex(x + run, y)] == d &&
                   depth[OcclusionSampleIndex(x + run, y + 1)] == d)
                ++run;
            float quad[4][3];
            RasterToWorld(inverse, float(x), float(y), d, quad[0]);
            RasterToWorld(inverse, float(x + run), float(y), d, quad[1]);
            RasterToWorld(inverse, float(x + run), float(y + 1), d, quad[2]);
            RasterToWorld(inverse, float(x), float(y + 1), d, quad[3]);
            DrawDebugQuad(listener, quad, buffer.view.eye);
            // Walls down to the near plane along the raster's border.
            const auto wall = [&](float x0, float y0, float x1, float y1)
            {
                float corners[4][3];
                RasterToWorld(inverse, x0, y0, d, corners[0]);
                RasterToWorld(inverse, x1, y1, d, corners[1]);
                RasterToWorld(inverse, x1, y1, 0.0f, corners[2]);
                RasterToWorld(inverse, x0, y0, 0.0f, corners[3]);
                listener.DrawQuad(corners, kOcclusionWallColour);
            };
            if (x == 0)
                wall(0, float(y), 0, float(y + 1));
            if (x + run == 64)
                wall(64, float(y), 64, float(y + 1));
            if (y == 0)
                wall(float(x), 0, float(x + run), 0);
            if (y + 1 == 63)
                wall(float(x), 63, float(x + run), 63);
            x += run;
        }
    }
}

namespace
{

// Samples k of a tile whose bits k are set in word take the larger of their
// value and depth, four at a time.
void RaiseTileSamples(float* tile, uint32_t word, __m128 depth)
{
    const __m128i lanes = _mm_setr_epi32(1, 2, 4, 8);
    for (int32_t group = 0; group < 8; ++group)
    {
        const uint32_t bits = (word >> (4 * group)) & 0xFu;
        if (!bits)
            continue;
        const __m128i selected = _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(int32_t(bits)), lanes), lanes);
        const __m128 old = _mm_load_ps(tile + 4 * group);
        const __m128 raised = _mm_max_ps(old, depth);
        const __m128 mask = _mm_castsi128_ps(selected);
        _mm_store_ps(tile + 4 * group, _mm_or_ps(_mm_and_ps(mask, raised), _mm_andnot_ps(mask, old)));
    }
}

void WriteTileDepth(float* tile, uint32_t word, __m128 depth, bool overwrite)
{
    if (word == 0)
        return;
    if (word != 0xFFFFFFFFu)
    {
        RaiseTileSamples(tile, word, depth);
        return;
    }
    for (int32_t i = 0; i < 32; i += 4)
        _mm_store_ps(tile + i, overwrite ? depth : _mm_max_ps(_mm_load_ps(tile + i), depth));
}

} // namespace

void OcclusionBuffer::WriteCoverageDepth(const CoverageRegion& region, DepthTarget& target, float depth)
{
    const float before = target.farthest;
    target.farthest = std::max(before, depth);
    if (!region.words || !target.samples)
        return;
    // No sample can hold more than the farthest depth written before.
    const bool overwrite = depth >= before;
    const __m128 value = _mm_set1_ps(depth);
    const int32_t width = region.Width(), height = region.Height();
    if (width <= 0 || height <= 0 || region.x1 > 8 || region.y1 > 16)
        return;
    const int32_t count = width * height;
    int32_t index = 0;
    // The sample of tile (x, y) starts at 256 y + 32 x.
    const auto tileSamples = [&](int32_t i)
    {
        const int32_t x = int32_t(region.x0) + i % width, y = int32_t(region.y0) + i / width;
        return target.samples + 256 * y + 32 * x;
    };
    for (; index + 4 <= count; index += 4)
    {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(region.words + index));
        const int32_t zero = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(words, _mm_setzero_si128())));
        if (zero == 0xF)
            continue;
        for (int32_t k = 0; k < 4; ++k)
            if (!((zero >> k) & 1))
                WriteTileDepth(tileSamples(index + k), region.words[index + k], value, overwrite);
    }
    for (; index < count; ++index)
        WriteTileDepth(tileSamples(index), region.words[index], value, overwrite);
}
