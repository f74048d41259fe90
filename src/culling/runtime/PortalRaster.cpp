#include "culling/runtime/Coverage.h"
#include "culling/runtime/PortalProjection.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <type_traits>

namespace
{

const __m128 kRasterLaneOffsets = _mm_setr_ps(0.5f, 1.5f, 2.5f, 3.5f);

// The opening's quad as four edge functions in pixel units, signed so that a
// pixel whose square the opening can touch gives every edge a value of 0 or
// more: a·x + (b·y + c) at the pixel centre.
struct RasterFace
{
    // a times the lane offsets of a block row's four pixel centres, per edge.
    __m128 aLanes[4];
    alignas(16) float a[4];
    alignas(16) float b[4];
    alignas(16) float c[4];
    // The blocks the quad can reach: its and the twins' pixel box widened by
    // two pixels, or the whole raster when a corner is at or behind the eye.
    int32_t blocks[4];
};

struct RasterFaces
{
    RasterFace faces[1];
    int32_t count = 0;
};

// 2D homogeneous cross product of corners p and q: the edge through them.
void RasterEdge(const double p[3], const double q[3], double out[3])
{
    out[0] = p[1] * q[2] - p[2] * q[1];
    out[1] = p[2] * q[0] - p[0] * q[2];
    out[2] = p[0] * q[1] - p[1] * q[0];
}

double RasterDeterminant(const double a[3], const double b[3], const double c[3])
{
    double e[3];
    RasterEdge(a, b, e);
    return e[0] * c[0] + e[1] * c[1] + e[2] * c[2];
}

// The quad of corners as four edges; each edge is moved out past whichever
// of the twins (the corners of the slab's other face) in front of the eye it
// would leave outside, so that the quad holds the slab's whole outline.
void AddRasterFace(RasterFaces& out, const double* corners[4], const double* twins[4])
{
    double orientation = RasterDeterminant(corners[0], corners[1], corners[2]);
    if (orientation == 0.0)
        orientation = RasterDeterminant(corners[0], corners[2], corners[3]);
    if (orientation == 0.0)
        return;
    const double sign = orientation > 0.0 ? 1.0 : -1.0;
    RasterFace& face = out.faces[out.count++];
    face.blocks[0] = face.blocks[1] = 0;
    face.blocks[2] = face.blocks[3] = 16;
    double low[2] = {1e30, 1e30}, high[2] = {-1e30, -1e30};
    bool ahead = true;
    for (int32_t i = 0; i < 8 && ahead; ++i)
    {
        const double* p = i < 4 ? corners[i] : twins[i - 4];
        ahead = p[2] > 0.0;
        for (int32_t k = 0; k < 2 && ahead; ++k)
        {
            const double pixel = (p[k] / p[2] + 1.0) * 32.0;
            low[k] = std::min(low[k], pixel);
            high[k] = std::max(high[k], pixel);
        }
    }
    if (ahead)
        for (int32_t k = 0; k < 2; ++k)
        {
            face.blocks[k] = int32_t(std::clamp(std::floor((low[k] - 2.0) / 4.0), 0.0, 16.0));
            face.blocks[k + 2] = int32_t(std::clamp(std::floor((high[k] + 2.0) / 4.0) + 1.0, 0.0, 16.0));
        }
    for (int32_t i = 0; i < 4; ++i)
    {
        double k[3];
        RasterEdge(corners[i], corners[(i + 1) % 4], k);
        // NDC n = p / 32 - 1 for pixel coordinate p: k . (n_x, n_y, 1).
        double a = sign * k[0] / 32.0, b = sign * k[1] / 32.0;
        double c = sign * (k[2] - k[0] - k[1]);
        bool keep = true;
        for (int32_t j = 0; j < 4; ++j)
        {
            const double* t = twins[j];
            const double value = sign * (k[0] * t[0] + k[1] * t[1] + k[2] * t[2]);
            if (value >= 0.0)
                continue;
            if (ahead)
                c = std::max(c, c - value / t[2]);
            else
                keep = false;
        }
        // With corners at or behind the eye a shifted edge would drop the
        // parts beyond them: an edge that leaves a twin outside bounds
        // nothing, and the rectangle alone does.
        if (!keep)
            a = b = 0.0, c = 1.0;
        // Half the pixel square in both directions, and a little for rounding.
        const double bias = 0.5 * (std::fabs(a) + std::fabs(b)) * 1.001 +
                            1e-6 * (std::fabs(c) + 64.0 * (std::fabs(a) + std::fabs(b)));
        c += bias;
        // a and b on a grid of q, c on one of q / 2, q a power of two about
        // 2^-20 of the edge's largest value over the raster: every value at a
        // pixel centre, and every partial sum on the way to it, is then exact
        // in a float, so stepping across blocks gives the bits evaluating each
        // block does. The rounding is paid for by moving the edge out.
        const double largest = std::fabs(c) + 64.0 * (std::fabs(a) + std::fabs(b));
        if (std::isfinite(largest) && largest > 1e-20)
        {
            const double q = std::ldexp(1.0, std::ilogb(largest) - 20);
            const double qa = std::nearbyint(a / q) * q, qb = std::nearbyint(b / q) * q;
            c = std::ceil((c + 64.0 * (std::fabs(a - qa) + std::fabs(b - qb))) / (0.5 * q)) * (0.5 * q);
            a = qa, b = qb;
        }
        if (!std::isfinite(float(a)) || !std::isfinite(float(b)) || !std::isfinite(float(c)))
        {
            // Such a quad encloses nothing a pixel centre could be tested against.
            --out.count;
            return;
        }
        face.a[i] = float(a);
        face.b[i] = float(b);
        face.c[i] = float(c);
        face.aLanes[i] = _mm_mul_ps(_mm_set1_ps(face.a[i]), kRasterLaneOffsets);
    }
}

// The quad with each corner taken from the face of the slab that its lane of
// the side's set-up picks: the face whose corner bounds the opening as the
// eye sees it there.
RasterFaces BuildRasterFaces(const ProjectedOpening& opening, const PortalEdgeSetup& edges)
{
    double c[4][3], t[4][3];
    for (int32_t i = 0; i < 4; ++i)
    {
        const double near[3] = {opening.x[i], opening.y[i], opening.w[i]};
        const double far[3] = {near[0] + opening.thickness[0], near[1] + opening.thickness[1],
                               near[2] + opening.thickness[3]};
        const float toward =
            edges[0][i] * opening.x[i] + edges[1][i] * opening.y[i] + edges[2][i] * opening.w[i];
        std::copy(toward > 0.0f ? far : near, (toward > 0.0f ? far : near) + 3, c[i]);
        std::copy(toward > 0.0f ? near : far, (toward > 0.0f ? near : far) + 3, t[i]);
    }
    RasterFaces faces;
    const double* quad[4] = {c[0], c[1], c[2], c[3]};
    const double* other[4] = {t[0], t[1], t[2], t[3]};
    AddRasterFace(faces, quad, other);
    return faces;
}

// The 16 inside bits of block (bx, by), row r in bits 4r .. 4r + 3. Each edge
// is evaluated once for the block's first row and stepped down by b.
uint32_t RasterBlockBits(const RasterFaces& faces, const bool* active, int32_t bx, int32_t by)
{
    uint32_t bits = 0;
    const float px = float(4 * bx), py = float(4 * by) + 0.5f;
    for (int32_t f = 0; f < faces.count && bits != 0xFFFFu; ++f)
    {
        const RasterFace& face = faces.faces[f];
        if ((active && !active[f]) || bx < face.blocks[0] || by < face.blocks[1] || bx >= face.blocks[2] ||
            by >= face.blocks[3])
            continue;
        __m128 rows[4];
        for (int32_t r = 0; r < 4; ++r)
            rows[r] = _mm_castsi128_ps(_mm_set1_epi32(-1));
        // The four edges' values at the block's first pixel centre column, one edge a lane.
        const __m128 b = _mm_load_ps(face.b);
        const __m128 base = _mm_add_ps(_mm_mul_ps(_mm_load_ps(face.a), _mm_set1_ps(px)),
                                       _mm_add_ps(_mm_mul_ps(b, _mm_set1_ps(py)), _mm_load_ps(face.c)));
        const auto edge = [&](auto lane)
        {
            constexpr int kLane = decltype(lane)::value;
            const __m128 step = _mm_shuffle_ps(b, b, _MM_SHUFFLE(kLane, kLane, kLane, kLane));
            __m128 value = _mm_add_ps(face.aLanes[kLane],
                                      _mm_shuffle_ps(base, base, _MM_SHUFFLE(kLane, kLane, kLane, kLane)));
            for (int32_t r = 0; r < 4; ++r)
            {
                rows[r] = _mm_and_ps(rows[r], _mm_cmpge_ps(value, _mm_setzero_ps()));
                value = _mm_add_ps(value, step);
            }
        };
        edge(std::integral_constant<int, 0>());
        edge(std::integral_constant<int, 1>());
        edge(std::integral_constant<int, 2>());
        edge(std::integral_constant<int, 3>());
        bits |= uint32_t(_mm_movemask_ps(rows[0])) | uint32_t(_mm_movemask_ps(rows[1])) << 4 |
                uint32_t(_mm_movemask_ps(rows[2])) << 8 | uint32_t(_mm_movemask_ps(rows[3])) << 12;
    }
    return bits;
}

// The inside bits of blocks bx0 .. bx1 - 1 of block row by into bits[bx]:
// each edge's values at the first block's four pixel rows, stepped four
// pixels across from block to block.
void RasterRowBits(const RasterFaces& faces, int32_t by, int32_t bx0, int32_t bx1, uint32_t* bits)
{
    std::fill(bits + bx0, bits + bx1, 0u);
    for (int32_t f = 0; f < faces.count; ++f)
    {
        const RasterFace& face = faces.faces[f];
        if (by < face.blocks[1] || by >= face.blocks[3])
            continue;
        const int32_t first = std::max(bx0, face.blocks[0]), end = std::min(bx1, face.blocks[2]);
        if (first >= end)
            continue;
        const __m128 b = _mm_load_ps(face.b);
        const __m128 base =
            _mm_add_ps(_mm_mul_ps(_mm_load_ps(face.a), _mm_set1_ps(float(4 * first))),
                       _mm_add_ps(_mm_mul_ps(b, _mm_set1_ps(float(4 * by) + 0.5f)), _mm_load_ps(face.c)));
        alignas(16) float starts[4];
        _mm_store_ps(starts, base);
        __m128 steps[4], rowStarts[4];
        for (int32_t k = 0; k < 4; ++k)
        {
            rowStarts[k] = _mm_add_ps(face.aLanes[k], _mm_set1_ps(starts[k]));
            steps[k] = _mm_set1_ps(4.0f * face.a[k]);
        }
        // One pixel row of the block row at a time, across every block.
        for (int32_t r = 0; r < 4; ++r)
        {
            __m128 v0 = rowStarts[0], v1 = rowStarts[1], v2 = rowStarts[2], v3 = rowStarts[3];
            for (int32_t bx = first; bx < end; ++bx)
            {
                // Faces are finite, so the smallest edge value decides.
                const __m128 least = _mm_min_ps(_mm_min_ps(v0, v1), _mm_min_ps(v2, v3));
                bits[bx] |= uint32_t(_mm_movemask_ps(_mm_cmpge_ps(least, _mm_setzero_ps()))) << (4 * r);
                v0 = _mm_add_ps(v0, steps[0]);
                v1 = _mm_add_ps(v1, steps[1]);
                v2 = _mm_add_ps(v2, steps[2]);
                v3 = _mm_add_ps(v3, steps[3]);
            }
            for (int32_t k = 0; k < 4; ++k)
                rowStarts[k] = _mm_add_ps(rowStarts[k], _mm_set1_ps(face.b[k]));
        }
    }
}

// For a 16 by 16 pixel super-block: -1 when the face misses it, 1 when it
// covers every pixel, 0 otherwise. The margin keeps the answers of the
// corner values in step with the per-pixel ones despite rounding.
int32_t RasterSuperBlockClass(const RasterFace& face, int32_t x, int32_t y)
{
    // A linear function's extremes over the four corner pixel centres lie
    // 7.5 pixels either way of the middle along each axis.
    const __m128 a = _mm_load_ps(face.a), b = _mm_load_ps(face.b), c = _mm_load_ps(face.c);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 slopes = _mm_add_ps(_mm_and_ps(a, absMask), _mm_and_ps(b, absMask));
    const __m128 middle = _mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(float(x) + 8.0f)),
                                     _mm_add_ps(_mm_mul_ps(b, _mm_set1_ps(float(y) + 8.0f)), c));
    const __m128 half = _mm_mul_ps(slopes, _mm_set1_ps(7.5f));
    const __m128 margin = _mm_mul_ps(
        _mm_set1_ps(1e-3f), _mm_add_ps(_mm_and_ps(c, absMask), _mm_mul_ps(slopes, _mm_set1_ps(64.0f))));
    const __m128 highest = _mm_add_ps(middle, half), lowest = _mm_sub_ps(middle, half);
    if (_mm_movemask_ps(_mm_cmplt_ps(highest, _mm_sub_ps(_mm_setzero_ps(), margin))))
        return -1;
    return _mm_movemask_ps(_mm_cmple_ps(lowest, margin)) ? 0 : 1;
}

} // namespace

bool RasterizePortal(CoverageRegion& target, const int32_t rectangle[4], const ProjectedOpening& opening,
                     const PortalEdgeSetup& edges, const CoverageRegion& source, RasterStrategy strategy)
{
    if (rectangle[0] >= rectangle[2] || rectangle[1] >= rectangle[3] || !target.words)
        return false;
    const RasterFaces faces = BuildRasterFaces(opening, edges);
    if (faces.count == 0)
        return false;
    // Blocks whose tile the target or the source lacks are not evaluated.
    if (!source.words)
        return false;
    const int32_t bx0 = std::max({rectangle[0] / 4, 2 * int32_t(target.x0), 2 * int32_t(source.x0)});
    const int32_t bx1 =
        std::min({(std::min(rectangle[2], 64) + 3) / 4, 2 * int32_t(target.x1), 2 * int32_t(source.x1), 16});
    const int32_t by0 = std::max({rectangle[1] / 4, int32_t(target.y0), int32_t(source.y0)});
    const int32_t by1 =
        std::min({(std::min(rectangle[3], 64) + 3) / 4, int32_t(target.y1), int32_t(source.y1), 16});
    if (bx0 >= bx1 || by0 >= by1)
        return false;
    // The rectangle's pixels inside each block: its columns times its rows.
    uint32_t columnMasks[16], rowMasks[16];
    for (int32_t bx = bx0; bx < bx1; ++bx)
    {
        const int32_t c0 = std::max(rectangle[0] - 4 * bx, 0), c1 = std::min(rectangle[2] - 4 * bx, 4);
        columnMasks[bx] = c1 > c0 ? ((0xFu >> (4 - (c1 - c0))) << c0) * 0x1111u : 0u;
    }
    for (int32_t by = by0; by < by1; ++by)
    {
        const int32_t r0 = std::max(rectangle[1] - 4 * by, 0), r1 = std::min(rectangle[3] - 4 * by, 4);
        rowMasks[by] = r1 > r0 ? (0xFFFFu >> (16 - 4 * (r1 - r0))) << (4 * r0) : 0u;
    }
    const int32_t blocks = (bx1 - bx0) * (by1 - by0);
    uint32_t changed = 0;
    const auto write = [&](int32_t bx, int32_t by, uint32_t inside)
    {
        inside &= columnMasks[bx] & rowMasks[by];
        if (!inside)
            return;
        const int32_t tx = bx / 2, shift = 16 * (bx % 2);
        const uint32_t open = (source.Word(tx, by) >> shift) & inside;
        uint32_t& word = target.Word(tx, by);
        const uint32_t added = (open << shift) & ~word;
        word |= added;
        changed |= added;
    };
    if (strategy == RasterStrategy::BySize)
        strategy = blocks <= 10 || bx1 - bx0 == 1 || by1 - by0 == 1 ? RasterStrategy::Blocks
                   : blocks <= 40                                   ? RasterStrategy::Rows
                                                                    : RasterStrategy::SuperBlocks;
    if (strategy == RasterStrategy::Blocks)
    {
        // Small or one block across: every block directly.
        for (int32_t by = by0; by < by1; ++by)
            for (int32_t bx = bx0; bx < bx1; ++bx)
                write(bx, by, RasterBlockBits(faces, nullptr, bx, by));
        return changed != 0;
    }
    if (strategy == RasterStrategy::Rows)
    {
        uint32_t rowBits[16];
        for (int32_t by = by0; by < by1; ++by)
        {
            RasterRowBits(faces, by, bx0, bx1, rowBits);
            for (int32_t bx = bx0; bx < bx1; ++bx)
                write(bx, by, rowBits[bx]);
        }
        return changed != 0;
    }
    // Large: 4 by 4 blocks at a time, each face accepted or rejected whole where it can be.
    for (int32_t sy = by0; sy < by1; sy += 4)
        for (int32_t sx = bx0; sx < bx1; sx += 4)
        {
            bool active[1];
            bool full = false, any = false;
            for (int32_t f = 0; f < faces.count; ++f)
            {
                const RasterFace& face = faces.faces[f];
                const bool reaches = sx < face.blocks[2] && sx + 4 > face.blocks[0] && sy < face.blocks[3] &&
                                     sy + 4 > face.blocks[1];
                const int32_t kind = reaches ? RasterSuperBlockClass(face, 4 * sx, 4 * sy) : -1;
                active[f] = kind == 0;
                full = full || kind == 1;
                any = any || kind >= 0;
            }
            if (!any)
                continue;
            for (int32_t by = sy; by < std::min(sy + 4, by1); ++by)
                for (int32_t bx = sx; bx < std::min(sx + 4, bx1); ++bx)
                    write(bx, by, full ? 0xFFFFu : RasterBlockBits(faces, active, bx, by));
        }
    return changed != 0;
}
