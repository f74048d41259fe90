/*
 * Keeps a 64 by 64 depth image and answers whether a box can be seen through it. A test widens the
 * box, checks it against the view, projects its corners to a sample rectangle and a nearest depth,
 * and calls it hidden when every sample there is nearer. Writing and combining keep the larger of
 * the old and new depth, so neither can bring a sample nearer and hide more than before. Samples
 * lie in 4 by 4 blocks, which lets the SIMD loops take a block's row at a time and the tile loops
 * 32 consecutive floats.
 */
#include "culling/runtime/OcclusionBuffer.h"

#include "culling/runtime/Coverage.h"
#include "culling/runtime/FloatingPointScope.h"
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
    // Undoes the (clip + 1) * 32 scaling: raster 0, 32 and 64 become clip -1, 0 and 1.
    const float clip[4] = {x / 32.0f - 1.0f, y / 32.0f - 1.0f, depth, 1.0f};
    float world[4] = {};
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            world[r] += inverse.Get(r, c) * clip[c];
    // Dividing by 1 in place of a w of 0 keeps the division from giving infinity or NaN.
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
    // The cross product of the two edges at corner 0 is the normal. Its sign depends on the
    // corners' winding, which is why the cosine below is taken as an absolute value.
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const float el = std::sqrt(toEye[0] * toEye[0] + toEye[1] * toEye[1] + toEye[2] * toEye[2]);
    const float facing = nl > 0.0f && el > 0.0f
                             ? std::fabs(n[0] * toEye[0] + n[1] * toEye[1] + n[2] * toEye[2]) / (nl * el)
                             : 0.0f;
    // A quad seen edge-on, or one without area, gets 0.5 and one seen face-on 1.0; a cosine of 0.5
    // gives 0.75.
    const float grey = 0.5f + 0.5f * facing;
    const float colour[4] = {grey, grey, grey, 1.0f};
    listener.DrawQuad(corners, colour);
}

} // namespace

int32_t OcclusionBuffer::TestBox(const float minimum[3], const float maximum[3], uint32_t flags, float* area) const
{
    (void)flags, (void)area;
    if (!valid)
        return 1;
    // A named object, so that it lives until the return: the test under it can produce infinities
    // and NaN, and handles them itself.
    const FloatingPointScope masks;
    return TestBoxVisible(minimum, maximum) ? 1 : 0;
}

namespace
{

// Clip x or y onto the raster's samples, kept finite and a little beyond
// the raster so that truncating is defined; NaN stays NaN.
float OcclusionClipToSample(float clip)
{
    // Clip -1 and 1 land on 0 and 64. A clip value of 5 gives 192, which is held at 65 and later
    // cut to the view's rectangle.
    const float s = (clip + 1.0f) * 32.0f;
    return s < -1.0f ? -1.0f : (s > 65.0f ? 65.0f : s);
}

// A w this small or zero would make the reciprocal infinite.
constexpr float kOcclusionZeroW = 1.0e-20f;

} // namespace

bool OcclusionBuffer::TestBoxVisible(const float minimum[3], const float maximum[3]) const
{
    const ViewState& v = view;
    float box[6];
    for (int32_t i = 0; i < 3; ++i)
    {
        // The six floats are the low corner, then the high one, so box + 3 is the high corner. The
        // margin goes outward at both ends, so the view test and the depth test both work on the
        // widened box.
        box[i] = minimum[i] - v.margin[i];
        box[3 + i] = maximum[i] + v.margin[i];
    }
    if (!v.BoxVisible(box, box + 3))
        return false;
    PlaneList cutting;
    if (v.PlanesCuttingBox(cutting, nullptr, box))
        v.ClipBoxByPlanes(cutting, box);
    // Without a depth image the view test alone decides, and the box has passed it. TestSampleRect
    // would answer false here, so this must come first.
    if (!depth)
        return true;

    // The corner nearest by the near plane.
    float corner[3];
    for (int32_t i = 0; i < 3; ++i)
        corner[i] = v.signMasks[0][i] ? box[i] : box[3 + i];
    const float* m = v.matrix;
    const float z = m[8] * corner[0] + m[9] * corner[1] + m[10] * corner[2] + m[11];
    const float w = m[12] * corner[0] + m[13] * corner[1] + m[14] * corner[2] + m[15];
    // A positive z over a w of 0 gives infinity, which the cap below turns into 1. A negative or
    // NaN quotient fails the comparison in its negated form, so the box counts as visible.
    float nearest = z <= 0.0f ? 0.0f : z / w;
    // Reaching the near plane, or a depth nothing can be compared with.
    if (!(nearest > 0.0f))
        return true;
    // Open space holds 1.0. A box whose nearest depth came out as 1.0002 would otherwise lie
    // behind open samples and be reported hidden.
    nearest = std::min(nearest, 1.0f);

    // The eight corners through the matrix's columns: the low corner and the
    // three edges.
    const __m128 c0 = _mm_loadu_ps(v.transposed), c1 = _mm_loadu_ps(v.transposed + 4),
                 c2 = _mm_loadu_ps(v.transposed + 8), c3 = _mm_loadu_ps(v.transposed + 12);
    const __m128 base = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(box[0])), _mm_mul_ps(c1, _mm_set1_ps(box[1]))),
                                   _mm_add_ps(_mm_mul_ps(c2, _mm_set1_ps(box[2])), c3));
    const __m128 ex = _mm_mul_ps(c0, _mm_set1_ps(box[3] - box[0]));
    const __m128 ey = _mm_mul_ps(c1, _mm_set1_ps(box[4] - box[1]));
    const __m128 ez = _mm_mul_ps(c2, _mm_set1_ps(box[5] - box[2]));
    const __m128 zeroW = _mm_set1_ps(kOcclusionZeroW);
    __m128 low = _mm_set1_ps(3.0e38f), high = _mm_set1_ps(-3.0e38f);
    __m128 unordered = _mm_setzero_ps();
    // The bits of k choose the edges added to the low corner: k = 5 adds x and z, giving high x,
    // low y, high z. One full transform and three scaled columns thus serve all eight corners.
    for (int32_t k = 0; k < 8; ++k)
    {
        __m128 p = base;
        if (k & 1)
            p = _mm_add_ps(p, ex);
        if (k & 2)
            p = _mm_add_ps(p, ey);
        if (k & 4)
            p = _mm_add_ps(p, ez);
        __m128 pw = _mm_shuffle_ps(p, p, 0xFF);
        // Branch-free choice per lane: a w other than 0 passes through the first mask, and a w of
        // 0 is replaced through the second.
        pw = _mm_or_ps(_mm_and_ps(_mm_cmpneq_ps(pw, _mm_setzero_ps()), pw),
                       _mm_and_ps(_mm_cmpeq_ps(pw, _mm_setzero_ps()), zeroW));
        const __m128 projected = _mm_mul_ps(p, _mm_rcp_ps(pw));
        // NaN would vanish in min and max.
        unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(projected, projected));
        // With a NaN operand these return their second argument, so a bad corner would discard the
        // extremes so far and then be discarded by the next corner. The mask gathered above is
        // what remembers it.
        low = _mm_min_ps(low, projected);
        high = _mm_max_ps(high, projected);
    }
    // Only lanes 0 and 1, x and y, form the rectangle, so a NaN in z or w does not matter. Without
    // a usable rectangle the box counts as visible.
    if (_mm_movemask_ps(unordered) & 3)
        return true;
    float lowXY[4], highXY[4];
    _mm_storeu_ps(lowXY, low);
    _mm_storeu_ps(highXY, high);
    // The end is exclusive, hence the + 1: clip x from -0.5 to 0.1 gives samples 16 to 35.2, so
    // the range is 16 up to but not including 36.
    const int32_t x0 = std::max(int32_t(OcclusionClipToSample(lowXY[0])), v.rectangle[0]);
    const int32_t y0 = std::max(int32_t(OcclusionClipToSample(lowXY[1])), v.rectangle[1]);
    const int32_t x1 = std::min(int32_t(OcclusionClipToSample(highXY[0])) + 1, v.rectangle[2]);
    const int32_t y1 = std::min(int32_t(OcclusionClipToSample(highXY[1])) + 1, v.rectangle[3]);
    const int32_t lo[2] = {x0, y0}, hi[2] = {x1, y1};
    return TestSampleRect(lo, hi, nearest);
}

bool OcclusionBuffer::TestSampleRect(const int32_t minimum[2], const int32_t maximum[2], float nearest) const
{
    const int32_t x0 = std::max(minimum[0], 0), y0 = std::max(minimum[1], 0);
    const int32_t x1 = std::min(maximum[0], 64), y1 = std::min(maximum[1], 64);
    // An empty rectangle has no sample to be seen through, so the answer is false, which TestBox
    // reports as hidden.
    if (x0 >= x1 || y0 >= y1 || !depth)
        return false;
    // Lanes from a start offset on, and lanes before an end offset (0: all).
    alignas(16) static const uint32_t kFrom[4][4] = {
        {~0u, ~0u, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {0, 0, ~0u, ~0u}, {0, 0, 0, ~0u}};
    alignas(16) static const uint32_t kBefore[4][4] = {
        {~0u, ~0u, ~0u, ~0u}, {~0u, 0, 0, 0}, {~0u, ~0u, 0, 0}, {~0u, ~0u, ~0u, 0}};
    // For x from 5 to 10 the blocks are 1 and 2: kFrom[1] keeps samples 5 to 7 of the first and
    // kBefore[2] samples 8 and 9 of the last. When both ends fall in one block, both masks apply
    // to it.
    const int32_t bx0 = x0 / 4, bx1 = (x1 + 3) / 4, by0 = y0 / 4, by1 = (y1 + 3) / 4;
    const __m128 d = _mm_set1_ps(nearest);
    for (int32_t by = by0; by < by1; ++by)
    {
        // The rows of this block row inside the rectangle.
        const int32_t rowFrom = by == by0 ? y0 % 4 : 0;
        // An end on a block boundary has y1 % 4 == 0 and means all four rows, not none.
        const int32_t rowTo = by == by1 - 1 && y1 % 4 ? y1 % 4 : 4;
        __m128 hits = _mm_setzero_ps();
        for (int32_t bx = bx0; bx < bx1; ++bx)
        {
            __m128 columns = _mm_castsi128_ps(_mm_set1_epi32(-1));
            if (bx == bx0)
                columns = _mm_and_ps(columns, _mm_load_ps(reinterpret_cast<const float*>(kFrom[x0 % 4])));
            if (bx == bx1 - 1)
                columns = _mm_and_ps(columns, _mm_load_ps(reinterpret_cast<const float*>(kBefore[x1 % 4])));
            const float* block = depth + (by * 16 + bx) * 16;
            for (int32_t row = rowFrom; row < rowTo; ++row)
                hits = _mm_or_ps(hits, _mm_and_ps(columns, _mm_cmple_ps(d, _mm_loadu_ps(block + 4 * row))));
        }
        // The comparison includes equality, so a box exactly at a sample's depth is still seen.
        // Looking at the gathered lanes once per block row allows an early exit without a branch
        // per sample.
        if (_mm_movemask_ps(hits))
            return true;
    }
    return false;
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
        // The pointer is aimed at the destination's own array, not copied, so the copy does not
        // depend on the source staying alive or unchanged.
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
    // The union is complete before this call, because a points into the very view being changed.
    destination.view.SetTile(merged);
    if (!destination.depth || !source.depth)
        return;
    // Whole 8 x 4 tiles of the source's rectangle, 32 samples each.
    const int32_t x0 = std::clamp(b[0], 0, 64) / 8 * 8, x1 = std::clamp(b[2], 0, 64);
    const int32_t y0 = std::clamp(b[1], 0, 64) / 4 * 4, y1 = std::clamp(b[3], 0, 64);
    // Starts are rounded down to a tile, so samples a little outside the rectangle are merged too.
    // A rectangle of {10, 5, 20, 9} visits tiles at x 8 and 16 and y 4 and 8.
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
            // The run starts at 1, so x advances on every pass. It grows only while rows y and y +
            // 1 both hold d, and a row of one depth throughout becomes four quads of 16.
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
            // Quads span from row y to y + 1 and y stops at 62, so the last border drawn is at 63,
            // while x reaches 64.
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
        // Each lane tests its own bit: bits 0101 select lanes 0 and 2 with all ones and leave
        // lanes 1 and 3 zero.
        const __m128i selected = _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(int32_t(bits)), lanes), lanes);
        const __m128 old = _mm_load_ps(tile + 4 * group);
        const __m128 raised = _mm_max_ps(old, depth);
        const __m128 mask = _mm_castsi128_ps(selected);
        // Unselected lanes write back their old value. The aligned load and store need tile on a
        // 16-byte boundary.
        _mm_store_ps(tile + 4 * group, _mm_or_ps(_mm_and_ps(mask, raised), _mm_andnot_ps(mask, old)));
    }
}

void WriteTileDepth(float* tile, uint32_t word, __m128 depth, bool overwrite)
{
    if (word == 0)
        return;
    // A partly covered tile must keep its uncovered samples, so it can't take the plain overwrite
    // even when that is allowed.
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
    // This rises even when the call returns early without writing, so farthest may exceed every
    // sample but is not lowered here. The overwrite shortcut relies on it as an upper bound: old
    // sample <= before <= depth makes the maximum equal to depth.
    target.farthest = std::max(before, depth);
    if (!region.words || !target.samples)
        return;
    // No sample can hold more than the farthest depth written before.
    const bool overwrite = depth >= before;
    const __m128 value = _mm_set1_ps(depth);
    const int32_t width = region.Width(), height = region.Height();
    // The raster is 8 tiles wide and 16 high. Tile (7, 15) starts at sample 4064 and ends exactly
    // at 4096, so a region beyond these limits would write past the image.
    if (width <= 0 || height <= 0 || region.x1 > 8 || region.y1 > 16)
        return;
    const int32_t count = width * height;
    int32_t index = 0;
    // The sample of tile (x, y) starts at 256 y + 32 x.
    const auto tileSamples = [&](int32_t i)
    {
        // Words run row by row over the region, not the raster. With x0 = 2, y0 = 3 and a width of
        // 3, word 4 is tile (3, 4), at sample 1120.
        const int32_t x = int32_t(region.x0) + i % width, y = int32_t(region.y0) + i / width;
        return target.samples + 256 * y + 32 * x;
    };
    for (; index + 4 <= count; index += 4)
    {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(region.words + index));
        // Bit k is set when word k is zero, so four empty tiles are skipped with one comparison.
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

void OcclusionBuffer::CoarseMaxDepth(float grid[256]) const
{
    // Block (r, c) is 16 consecutive samples at block index r * 16 + c.
    for (int32_t block = 0; block < 256; ++block)
    {
        float largest = 0.0f;
        for (int32_t k = 0; k < 16; ++k)
        {
            const float sample = samples[16 * block + k];
            // Exactly 1.0 is skipped as open space: samples of 0.3, 0.7 and 1.0 give 0.7, and a
            // block holding nothing but 1.0 gives 0.
            if (sample != 1.0f && sample > largest)
                largest = sample;
        }
        grid[block] = largest;
    }
}
