#include "culling/runtime/Coverage.h"
#include "culling/runtime/PortalProjection.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace
{

// One face of the opening's box as four edge functions in pixel units,
// signed so that a pixel whose square the face can touch from the front
// gives every edge a value of 0 or more: a·x + (b·y + c) at the pixel centre.
struct RasterFace
{
    alignas(16) float a[4];
    alignas(16) float b[4];
    alignas(16) float c[4];
};

struct RasterFaces
{
    RasterFace faces[6];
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

void AddRasterFace(RasterFaces& out, const double* corners[4])
{
    double orientation = RasterDeterminant(corners[0], corners[1], corners[2]);
    if (orientation == 0.0)
        orientation = RasterDeterminant(corners[0], corners[2], corners[3]);
    if (orientation == 0.0)
        return;
    const double sign = orientation > 0.0 ? 1.0 : -1.0;
    RasterFace& face = out.faces[out.count++];
    for (int32_t i = 0; i < 4; ++i)
    {
        double k[3];
        RasterEdge(corners[i], corners[(i + 1) % 4], k);
        // NDC n = p / 32 - 1 for pixel coordinate p: k . (n_x, n_y, 1).
        const double a = sign * k[0] / 32.0, b = sign * k[1] / 32.0;
        const double c = sign * (k[2] - k[0] - k[1]);
        // Half the pixel square in both directions, and a little for rounding.
        const double bias = 0.5 * (std::fabs(a) + std::fabs(b)) * 1.001 +
                            1e-6 * (std::fabs(c) + 64.0 * (std::fabs(a) + std::fabs(b)));
        face.a[i] = float(a);
        face.b[i] = float(b);
        face.c[i] = float(c + bias);
    }
}

// The six faces of the box spanned by the quad and the thickness.
RasterFaces BuildRasterFaces(const ProjectedOpening& opening)
{
    double c[8][3];
    for (int32_t i = 0; i < 4; ++i)
    {
        c[i][0] = opening.x[i];
        c[i][1] = opening.y[i];
        c[i][2] = opening.w[i];
        c[i + 4][0] = double(opening.x[i]) + opening.thickness[0];
        c[i + 4][1] = double(opening.y[i]) + opening.thickness[1];
        c[i + 4][2] = double(opening.w[i]) + opening.thickness[3];
    }
    RasterFaces faces;
    const double* low[4] = {c[0], c[1], c[2], c[3]};
    AddRasterFace(faces, low);
    const bool thick = opening.thickness[0] != 0.0f || opening.thickness[1] != 0.0f || opening.thickness[3] != 0.0f;
    if (!thick)
        return faces;
    const double* high[4] = {c[4], c[5], c[6], c[7]};
    AddRasterFace(faces, high);
    for (int32_t i = 0; i < 4; ++i)
    {
        const int32_t j = (i + 1) % 4;
        const double* side[4] = {c[i], c[j], c[j + 4], c[i + 4]};
        AddRasterFace(faces, side);
    }
    return faces;
}

const __m128 kRasterLaneOffsets = _mm_setr_ps(0.5f, 1.5f, 2.5f, 3.5f);

// The four inside bits of pixels x .. x + 3 of row y for one face.
uint32_t RasterRowBits(const RasterFace& face, int32_t x, int32_t y)
{
    const __m128 px = _mm_add_ps(_mm_set1_ps(float(x)), kRasterLaneOffsets);
    const float py = float(y) + 0.5f;
    __m128 inside = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (int32_t i = 0; i < 4; ++i)
    {
        const __m128 value = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(face.a[i]), px), _mm_set1_ps(face.b[i] * py + face.c[i]));
        inside = _mm_and_ps(inside, _mm_cmpge_ps(value, _mm_setzero_ps()));
    }
    return uint32_t(_mm_movemask_ps(inside));
}

// The 16 inside bits of block (bx, by), row r in bits 4r .. 4r + 3.
uint32_t RasterBlockBits(const RasterFaces& faces, const bool* active, int32_t bx, int32_t by)
{
    uint32_t bits = 0;
    for (int32_t f = 0; f < faces.count && bits != 0xFFFFu; ++f)
    {
        if (active && !active[f])
            continue;
        for (int32_t r = 0; r < 4; ++r)
            bits |= RasterRowBits(faces.faces[f], 4 * bx, 4 * by + r) << (4 * r);
    }
    return bits;
}

// Writes one block's inside bits where the source is open; the bits that changed.
uint32_t RasterWriteBlock(CoverageRegion& target, const CoverageRegion& source, int32_t bx, int32_t by,
                          uint32_t inside)
{
    const int32_t tx = bx / 2, ty = by;
    if (!inside || !target.Contains(tx, ty) || !source.words || !source.Contains(tx, ty))
        return 0;
    const int32_t shift = 16 * (bx % 2);
    const uint32_t open = (source.Word(tx, ty) >> shift) & inside & 0xFFFFu;
    uint32_t& word = target.Word(tx, ty);
    const uint32_t added = (open << shift) & ~word;
    if (added)
        word |= added;
    return added;
}

// For a 16 by 16 pixel super-block: -1 when the face misses it, 1 when it
// covers every pixel, 0 otherwise. The margin keeps the answers of the
// corner values in step with the per-pixel ones despite rounding.
int32_t RasterSuperBlockClass(const RasterFace& face, int32_t x, int32_t y)
{
    bool all = true;
    for (int32_t i = 0; i < 4; ++i)
    {
        float lowest = 0.0f, highest = 0.0f;
        for (int32_t corner = 0; corner < 4; ++corner)
        {
            const float px = float(x + (corner & 1 ? 15 : 0)) + 0.5f;
            const float py = float(y + (corner & 2 ? 15 : 0)) + 0.5f;
            const float value = face.a[i] * px + (face.b[i] * py + face.c[i]);
            lowest = corner ? std::min(lowest, value) : value;
            highest = corner ? std::max(highest, value) : value;
        }
        const float margin = 1e-3f * (std::fabs(face.c[i]) + 64.0f * (std::fabs(face.a[i]) + std::fabs(face.b[i])));
        if (highest < -margin)
            return -1;
        if (lowest <= margin)
            all = false;
    }
    return all ? 1 : 0;
}

} // namespace

bool RasterizePortal(CoverageRegion& target, const int32_t rectangle[4], const ProjectedOpening& opening,
                     const CoverageRegion& source, RasterStrategy strategy)
{
    if (rectangle[0] >= rectangle[2] || rectangle[1] >= rectangle[3] || !target.words)
        return false;
    const RasterFaces faces = BuildRasterFaces(opening);
    if (faces.count == 0)
        return false;
    const int32_t bx0 = std::max(rectangle[0], 0) / 4, bx1 = (std::min(rectangle[2], 64) + 3) / 4;
    const int32_t by0 = std::max(rectangle[1], 0) / 4, by1 = (std::min(rectangle[3], 64) + 3) / 4;
    const int32_t columns = bx1 - bx0, rows = by1 - by0;
    const int32_t blocks = columns * rows;
    // The rectangle's pixels inside a block: its columns times its rows.
    const auto clipBlock = [&](int32_t bx, int32_t by, uint32_t bits)
    {
        const int32_t c0 = std::max(rectangle[0] - 4 * bx, 0), c1 = std::min(rectangle[2] - 4 * bx, 4);
        const int32_t r0 = std::max(rectangle[1] - 4 * by, 0), r1 = std::min(rectangle[3] - 4 * by, 4);
        const uint32_t columnsMask = ((0xFu >> (4 - (c1 - c0))) << c0) * 0x1111u;
        const uint32_t rowsMask = (0xFFFFu >> (16 - 4 * (r1 - r0))) << (4 * r0);
        return bits & columnsMask & rowsMask;
    };
    uint32_t changed = 0;
    const bool direct = strategy == RasterStrategy::Blocks ||
                        (strategy == RasterStrategy::BySize && (blocks <= 40 || columns == 1 || rows == 1));
    if (direct)
    {
        // Small or one block across: every block directly, row by row.
        for (int32_t by = by0; by < by1; ++by)
            for (int32_t bx = bx0; bx < bx1; ++bx)
                changed |= RasterWriteBlock(target, source, bx, by, clipBlock(bx, by, RasterBlockBits(faces, nullptr, bx, by)));
        return changed != 0;
    }
    // Large: 4 by 4 blocks at a time, each face accepted or rejected whole where it can be.
    for (int32_t sy = by0; sy < by1; sy += 4)
        for (int32_t sx = bx0; sx < bx1; sx += 4)
        {
            bool active[6];
            bool full = false, any = false;
            for (int32_t f = 0; f < faces.count; ++f)
            {
                const int32_t kind = RasterSuperBlockClass(faces.faces[f], 4 * sx, 4 * sy);
                active[f] = kind == 0;
                full = full || kind == 1;
                any = any || kind >= 0;
            }
            if (!any)
                continue;
            for (int32_t by = sy; by < std::min(sy + 4, by1); ++by)
                for (int32_t bx = sx; bx < std::min(sx + 4, bx1); ++bx)
                {
                    const uint32_t bits = full ? 0xFFFFu : RasterBlockBits(faces, active, bx, by);
                    changed |= RasterWriteBlock(target, source, bx, by, clipBlock(bx, by, bits));
                }
        }
    return changed != 0;
}
