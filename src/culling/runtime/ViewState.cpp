/*
 * Turns a query's camera into the clip planes, frustum bounds and four-wide plane groups of one
 * part of its view, and tests or clips boxes against them. Build fills the matrix, the near and
 * far planes and the flags, picks the part's rectangle and ends in SetTile, which derives the side
 * planes, the bounds and the groups. SetPlanes is the other way in and takes ready planes.
 * BoxVisible reads the groups, while the corner and clipping methods read planes directly, so a
 * changed plane must pass through SetTile or SetPlanes to reach both.
 */
#include "culling/runtime/ViewState.h"

#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/VisibilityQuery.h"
#include "math/Matrix4x4.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

namespace
{

// Far enough that every finite point lies inside.
constexpr float kEnclosingExtent = 3.0e38f;

void CopyViewRow(const float m[16], int32_t row, float out[4])
{
    for (int32_t i = 0; i < 4; ++i)
        out[i] = m[4 * row + i];
}

// The storage order behind Get does not matter here, since a matrix and its transpose have the
// same determinant. Build uses only the sign.
float ViewRowDeterminant(const float m[16])
{
    Matrix4x4 columns;
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            columns.Get(r, c) = m[4 * r + c];
    return columns.Determinant();
}

// P * W for the off-centre projection with clip depth 0 .. w.
void BuildCameraFormMatrix(const QueryView& view, float out[16])
{
    float w[16];
    // Brings the view matrix to row order: with order 0 element (r, c) lies at 4 * c + r, with any
    // other value at 4 * r + c.
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            w[4 * r + c] =
                view.viewMatrixOrder == 0 ? view.viewMatrix[4 * c + r] : view.viewMatrix[4 * r + c];
    // r - l, t - b and f - n are divisors below and must not be zero; an infinite f would make f /
    // (f - n) NaN.
    const float l = view.frustumExtents[0], r = view.frustumExtents[1], t = view.frustumExtents[2],
                b = view.frustumExtents[3], n = view.frustumExtents[4], f = view.frustumExtents[5];
    // Row 3 copies view z into w, and row 2 maps z = n to 0 and z = f to w. With n = 1 and f = 3
    // row 2 is 1.5 z - 1.5: z = 1 gives 0, z = 3 gives 3, equal to w.
    const float p[16] = {2 * n / (r - l),
                         0,
                         (r + l) / (r - l),
                         0,
                         0,
                         2 * n / (t - b),
                         (t + b) / (t - b),
                         0,
                         0,
                         0,
                         f / (f - n),
                         -n * f / (f - n),
                         0,
                         0,
                         1,
                         0};
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
        {
            float sum = 0;
            for (int32_t k = 0; k < 4; ++k)
                sum += p[4 * i + k] * w[4 * k + j];
            out[4 * i + j] = sum;
        }
}

} // namespace

// Tries the grids in order of columns and stops at an exact fit. For 5 parts 2 x 2 is too small
// and 3 x 2 leaves a surplus of 1, which no later grid beats; for 8 parts 4 x 2 fits exactly. The
// largest grid tried, 4 x 4, holds 16 parts.
SplitSize SplitGrid(int32_t partCount)
{
    SplitSize best{1, 1};
    int64_t surplus = int64_t(partCount) * partCount;
    for (int32_t i = 1; i <= 4; ++i)
    {
        // For 1 and 2 columns the range starts at -1 and 0; with a positive partCount those
        // products fall short and the test d >= 0 drops them.
        for (int32_t c = i - 2; c <= i; ++c)
        {
            const int64_t d = int64_t(i) * c - partCount;
            if (d >= 0 && d < surplus)
            {
                best = {i, c};
                surplus = d;
                if (d == 0)
                    return best;
            }
        }
    }
    return best;
}

// SetTile comes last because it reads the matrix, hasMargin, finiteFar, planeCount, the near and
// far planes and the extra planes set here.
void ViewState::Build(const QueryView& view, const float marginVector[3], int32_t partIndex,
                      int32_t partCount, int32_t columnCount)
{
    part[0] = partIndex;
    part[1] = partCount;
    part[2] = columnCount;
    float m[16];
    if (view.cameraForm)
        BuildCameraFormMatrix(view, m);
    else
        std::copy(view.matrix, view.matrix + 16, m);
    // The squares are summed in double and narrowed once. A margin whose squared length underflows
    // a float, such as 1e-30 on one axis, counts as none.
    const double mx = marginVector[0], my = marginVector[1], mz = marginVector[2];
    hasMargin = float(mx * mx + my * my + mz * mz) > 0.0f ? 1 : 0;
    margin[0] = marginVector[0];
    margin[1] = marginVector[1];
    margin[2] = marginVector[2];
    margin[3] = 0;
    depthMode = view.depthMode;
    std::copy(view.position, view.position + 3, eye);
    std::copy(m, m + 16, matrix);
    mirrored = ViewRowDeterminant(m) < 0.0f ? 1 : 0;
    // kMaxQueryExtraPlanes + 6 has to stay within kViewStateMaxPlanes, or the copy of the extra
    // planes would run past the array.
    planeCount = std::clamp(view.extraPlaneCount, 0, kMaxQueryExtraPlanes) + 6;
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            transposed[4 * c + r] = m[4 * r + c];

    float* nearPlane = planes[0];
    float* farPlane = planes[1];
    // Clip depth runs from 0 to w, so the near plane is row 2 (z >= 0) and the far plane row 3
    // minus row 2 (w - z >= 0). Both are taken from m, before the near plane is scaled.
    for (int32_t i = 0; i < 4; ++i)
    {
        nearPlane[i] = m[8 + i];
        farPlane[i] = m[12 + i] - m[8 + i];
    }
    // Only the near plane gets a unit normal, which eyePlane then inherits. A zero normal is left
    // as it is instead of being divided by zero.
    const float length =
        std::sqrt(nearPlane[0] * nearPlane[0] + nearPlane[1] * nearPlane[1] + nearPlane[2] * nearPlane[2]);
    if (length > 0.0f)
        for (int32_t i = 0; i < 4; ++i)
            nearPlane[i] *= 1.0f / length;
    const float farLength = farPlane[0] * farPlane[0] + farPlane[1] * farPlane[1] + farPlane[2] * farPlane[2];
    const float facing = nearPlane[0] * farPlane[0] + nearPlane[1] * farPlane[1] + nearPlane[2] * farPlane[2];
    // A far plane counts only if it has a normal and that normal points against the near one. When
    // rows 2 and 3 share their x, y and z, as with an infinite far distance, the normal is zero
    // and the flag stays 0.
    finiteFar = farLength > 0.0f && facing < 0.0f ? 1 : 0;
    // Without x, y and z terms in row 3, w is the same for every point, so there is no perspective
    // division by depth.
    orthographic = m[12] == 0.0f && m[13] == 0.0f && m[14] == 0.0f ? 1 : 0;
    eyePlane[0] = nearPlane[0];
    eyePlane[1] = nearPlane[1];
    eyePlane[2] = nearPlane[2];
    // The near plane moved along its normal until it passes through the eye: the eye itself gives
    // 0.
    eyePlane[3] = -(nearPlane[0] * eye[0] + nearPlane[1] * eye[1] + nearPlane[2] * eye[2]);
    for (int32_t p = 6; p < planeCount; ++p)
        std::copy(view.extraPlanes[p - 6], view.extraPlanes[p - 6] + 4, planes[p]);

    SplitSize split = SplitGrid(partCount);
    // A given column count replaces the search and the rows are rounded up: 5 parts in 2 columns
    // need (5 + 1) / 2 = 3 rows.
    if (columnCount != 0)
    {
        split.columns = std::min(columnCount, partCount);
        split.rows = (partCount + split.columns - 1) / split.columns;
    }
    const int32_t columns = std::max(split.columns, 1), rows = std::max(split.rows, 1);
    // Shares the raster's 4 cells among the columns and rows, the first ones taking the remainder.
    // With 3 columns the quotient is 1 and the remainder 1, so the columns start at cells 0, 2 and
    // 3, pixels 0, 32 and 48.
    const int32_t qX = 4 / columns, rX = 4 % columns, qY = 4 / rows, rY = 4 % rows;
    // Parts are numbered down each column first, so the part to the right of partIndex is
    // partIndex + rows.
    const int32_t tx = partIndex / rows, ty = partIndex % rows;
    // The last column's missing parts are covered by their left neighbours.
    const bool nextMissing = partIndex + rows >= partCount && partIndex + rows < columns * rows;
    // With 5 parts on 3 x 2, part 3 sits in column 1, row 1, and its right neighbour would be part
    // 5. It therefore ends at column edge 3 and gets the rectangle 32, 32, 64, 64.
    const int32_t a = nextMissing ? tx + 2 : tx + 1;
    const int32_t bRow = ty + 1;
    const int32_t tile[4] = {16 * (tx * qX + std::min(rX, tx)), 16 * (ty * qY + std::min(rY, ty)),
                             16 * (a * qX + std::min(rX, a)), 16 * (bRow * qY + std::min(rY, bRow))};
    SetTile(tile);
}

// Can be called again after Build to move the part to another rectangle, as the matrix and the
// near and far planes stay untouched. The rectangle must not be empty, since its width and height
// are divisors.
void ViewState::SetTile(const int32_t tile[4])
{
    std::copy(tile, tile + 4, rectangle);
    // Scale and offset stretch the rectangle over the whole clip range -1 .. 1. For x from 32 to
    // 64 the scale is 2 and the offset 2 - 1 - 2 = -1, so clip x 0 goes to -1 and 1 stays 1.
    const float sx = 64.0f / float(tile[2] - tile[0]);
    const float ox = sx - 1.0f - float(tile[0]) * sx / 32.0f;
    const float sy = 64.0f / float(tile[3] - tile[1]);
    const float oy = sy - 1.0f - float(tile[1]) * sy / 32.0f;
    float row0[4], row1[4], row3[4];
    CopyViewRow(matrix, 0, row0);
    CopyViewRow(matrix, 1, row1);
    CopyViewRow(matrix, 3, row3);
    for (int32_t i = 0; i < 4; ++i)
    {
        const float x = sx * row0[i] + ox * row3[i];
        const float y = sy * row1[i] + oy * row3[i];
        // The clip condition -w <= x <= w, written as planes in the matrix's input space. The
        // normals are not of unit length, so a distance to these planes is good for its sign, not
        // as a length.
        planes[2][i] = row3[i] - x;
        planes[3][i] = row3[i] + x;
        planes[4][i] = row3[i] - y;
        planes[5][i] = row3[i] + y;
    }
    // Without a finite far plane the far corners have no usable intersection, and with a margin
    // the bare frustum's box would be too tight; both cases switch the box test off.
    if (hasMargin || !finiteFar)
    {
        for (int32_t i = 0; i < 3; ++i)
        {
            frustumMin[i] = -kEnclosingExtent;
            frustumMax[i] = kEnclosingExtent;
        }
    }
    else
    {
        float corner[3];
        PlaneCorner(0, corner);
        for (int32_t i = 0; i < 3; ++i)
            frustumMin[i] = frustumMax[i] = corner[i];
        for (int32_t k = 1; k < 8; ++k)
        {
            PlaneCorner(k, corner);
            for (int32_t i = 0; i < 3; ++i)
            {
                frustumMin[i] = std::min(frustumMin[i], corner[i]);
                frustumMax[i] = std::max(frustumMax[i], corner[i]);
            }
        }
    }
    // Matches the 1 that BoxVisible puts in the fourth lane of the box, so that lane can never
    // report outside.
    frustumMin[3] = frustumMax[3] = 1.0f;
    for (int32_t p = 0; p < planeCount; ++p)
    {
        planeIndices[p] = p;
        std::copy(planes[p], planes[p] + 4, testPlanes[p]);
        // All bits set where the normal component is positive: there the box's maximum lies
        // farthest along the normal, elsewhere its minimum.
        for (int32_t i = 0; i < 4; ++i)
            signMasks[p][i] = planes[p][i] > 0.0f ? 0xFFFFFFFFu : 0u;
    }
    // Rounds up to whole groups: 6 planes give 2 groups, and slots 6 and 7 become (0, 0, 0, 1),
    // whose distance is 1 for every box.
    groupCount = (planeCount + 3) / 4;
    for (int32_t n = 0; n < groupCount * 4; ++n)
    {
        const int32_t group = n / 4, lane = n % 4;
        const bool real = n < planeCount;
        const int32_t p = real ? planeIndices[n] : 0;
        for (int32_t i = 0; i < 4; ++i)
            groupedPlanes[group][i][lane] = real ? testPlanes[p][i] : (i == 3 ? 1.0f : 0.0f);
        for (int32_t i = 0; i < 3; ++i)
            groupedMasks[group][i][lane] = real ? signMasks[p][i] : 0u;
    }
}

// With planeCount at zero BoxVisible returns before it reads the frustum box or the groups, so
// these may keep old values.
void ViewState::Reset()
{
    for (int32_t i = 0; i < 16; ++i)
        matrix[i] = transposed[i] = (i % 5) == 0 ? 1.0f : 0.0f;
    std::fill(&planes[0][0], &planes[0][0] + kViewStateMaxPlanes * 4, 0.0f);
    std::fill(eye, eye + 3, 0.0f);
    std::fill(rectangle, rectangle + 4, 0);
    planeCount = 0;
    groupCount = 0;
}

// The matrix, eye, rectangle and finiteFar keep their former values. PlaneCorner and what builds
// on it make sense afterwards only if the first six planes follow the order near, far, right,
// left, top, bottom.
void ViewState::SetPlanes(const float (*source)[4], int32_t count)
{
    part[0] = 0;
    part[1] = 1;
    hasMargin = 0;
    std::fill(margin, margin + 4, 0.0f);
    // A negative count becomes zero planes, and BoxVisible then keeps every box.
    planeCount = std::clamp(count, 0, kViewStateMaxPlanes);
    for (int32_t p = 0; p < planeCount; ++p)
    {
        std::copy(source[p], source[p] + 4, planes[p]);
        std::copy(source[p], source[p] + 4, testPlanes[p]);
        for (int32_t i = 0; i < 4; ++i)
            signMasks[p][i] = planes[p][i] > 0.0f ? 0xFFFFFFFFu : 0u;
        planeIndices[p] = p;
    }
    for (int32_t i = 0; i < 3; ++i)
    {
        frustumMin[i] = -kEnclosingExtent;
        frustumMax[i] = kEnclosingExtent;
    }
    frustumMin[3] = frustumMax[3] = 1.0f;
    groupCount = (planeCount + 3) / 4;
    for (int32_t n = 0; n < groupCount * 4; ++n)
    {
        const int32_t group = n / 4, lane = n % 4;
        const bool real = n < planeCount;
        for (int32_t i = 0; i < 4; ++i)
            groupedPlanes[group][i][lane] = real ? testPlanes[n][i] : (i == 3 ? 1.0f : 0.0f);
        for (int32_t i = 0; i < 3; ++i)
            groupedMasks[group][i][lane] = real ? signMasks[n][i] : 0u;
    }
}

// Solves the three plane equations by Cramer's rule with cross products. The planes z >= 1, x <= 2
// and y <= 3 meet at (2, 3, 1). Scaling a plane scales numerator and determinant alike, so the
// normals need not be of unit length.
void ViewState::PlaneCorner(int32_t k, float out[3]) const
{
    const float* a = planes[k < 4 ? 0 : 1];
    const float* b = planes[(k & 2) ? 3 : 2];
    const float* c = planes[(k & 1) ? 5 : 4];
    const auto cross = [](const float* u, const float* v, float* w)
    {
        w[0] = u[1] * v[2] - u[2] * v[1];
        w[1] = u[2] * v[0] - u[0] * v[2];
        w[2] = u[0] * v[1] - u[1] * v[0];
    };
    float bc[3], ca[3], ab[3];
    cross(b, c, bc);
    cross(c, a, ca);
    cross(a, b, ab);
    // Zero when the normals are linearly dependent, as with a far plane that has no normal;
    // callers check finiteFar before they use corners 4 to 7.
    const float determinant = a[0] * bc[0] + a[1] * bc[1] + a[2] * bc[2];
    for (int32_t i = 0; i < 3; ++i)
        out[i] = -(a[3] * bc[i] + b[3] * ca[i] + c[3] * ab[i]) / determinant;
}

// Each step round the quad changes one side plane. The order 0, 1, 2, 3 would jump across a
// diagonal.
void ViewState::NearQuad(float out[4][3]) const
{
    PlaneCorner(0, out[0]);
    PlaneCorner(1, out[1]);
    PlaneCorner(3, out[2]);
    PlaneCorner(2, out[3]);
}

// A box is rejected only when it lies wholly beyond one bound or one plane, so a box outside near
// a frustum edge may still pass. For x >= 5 a box from 1 to 4 is tested at 4 and dropped, one from
// 4 to 6 at 6 and kept.
bool ViewState::BoxVisible(const float minimum[3], const float maximum[3]) const
{
    if (planeCount == 0)
        return true;
    // Outside the frustum box on some axis, or behind some plane by the box
    // corner its sign mask selects, four planes at a time. One branch at the
    // end: random boxes would mispredict an early exit more often than the
    // few groups cost.
    const __m128 low = _mm_set_ps(1.0f, minimum[2], minimum[1], minimum[0]);
    const __m128 high = _mm_set_ps(1.0f, maximum[2], maximum[1], maximum[0]);
    // Strict comparisons: a box that only touches the frustum box is kept.
    __m128 outside =
        _mm_or_ps(_mm_cmplt_ps(high, _mm_loadu_ps(frustumMin)), _mm_cmpgt_ps(low, _mm_loadu_ps(frustumMax)));
    const __m128 lowX = _mm_shuffle_ps(low, low, 0x00), lowY = _mm_shuffle_ps(low, low, 0x55),
                 lowZ = _mm_shuffle_ps(low, low, 0xAA);
    const __m128 highX = _mm_shuffle_ps(high, high, 0x00), highY = _mm_shuffle_ps(high, high, 0x55),
                 highZ = _mm_shuffle_ps(high, high, 0xAA);
    for (int32_t g = 0; g < groupCount; ++g)
    {
        // These are aligned loads, so a ViewState must itself lie on a 16-byte boundary, including
        // one on the heap.
        const __m128 maskX = _mm_load_ps(reinterpret_cast<const float*>(groupedMasks[g][0]));
        const __m128 maskY = _mm_load_ps(reinterpret_cast<const float*>(groupedMasks[g][1]));
        const __m128 maskZ = _mm_load_ps(reinterpret_cast<const float*>(groupedMasks[g][2]));
        // A bitwise select per lane: the high value where the mask is set, the low value
        // elsewhere.
        const __m128 x = _mm_or_ps(_mm_and_ps(maskX, highX), _mm_andnot_ps(maskX, lowX));
        const __m128 y = _mm_or_ps(_mm_and_ps(maskY, highY), _mm_andnot_ps(maskY, lowY));
        const __m128 z = _mm_or_ps(_mm_and_ps(maskZ, highZ), _mm_andnot_ps(maskZ, lowZ));
        __m128 distance = _mm_load_ps(groupedPlanes[g][3]);
        distance = _mm_add_ps(distance, _mm_mul_ps(_mm_load_ps(groupedPlanes[g][0]), x));
        distance = _mm_add_ps(distance, _mm_mul_ps(_mm_load_ps(groupedPlanes[g][1]), y));
        distance = _mm_add_ps(distance, _mm_mul_ps(_mm_load_ps(groupedPlanes[g][2]), z));
        outside = _mm_or_ps(outside, _mm_cmplt_ps(distance, _mm_setzero_ps()));
    }
    return _mm_movemask_ps(outside) == 0;
}

void ViewState::DrawFrustum(QueryDebugListener& listener) const
{
    static const float kWhite[4] = {1, 1, 1, 1};
    float corners[8][3];
    for (int32_t k = 0; k < 8; ++k)
        PlaneCorner(k, corners[k]);
    // Corner numbers round the near rectangle; adding 4 to each gives the far one.
    static const int32_t kEdges[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
    for (const auto& edge : kEdges)
        listener.DrawLine(corners[edge[0]], corners[edge[1]], kWhite);
    if (!finiteFar)
        return;
    for (const auto& edge : kEdges)
        listener.DrawLine(corners[edge[0] + 4], corners[edge[1] + 4], kWhite);
    for (int32_t k = 0; k < 4; ++k)
        listener.DrawLine(corners[k], corners[k + 4], kWhite);
}

// A plane that has the box wholly inside also has every smaller box within it inside, so the list
// found for a box can serve as in for its children. For x >= 5 a box from 4 to 6 lists the plane,
// one from 6 to 8 does not.
bool ViewState::PlanesCuttingBox(PlaneList& out, const PlaneList* in, const float box[6]) const
{
    // Cleared before in is read, so out and in must be different lists.
    out.count = 0;
    const int32_t count = in ? in->count : planeCount;
    for (int32_t k = 0; k < count; ++k)
    {
        const int32_t p = in ? in->indices[k] : k;
        if (p < 0 || p >= planeCount)
            continue;
        const float* plane = planes[p];
        // The corner least along the normal.
        float dot = plane[3];
        for (int32_t i = 0; i < 3; ++i)
            dot += plane[i] * (plane[i] > 0.0f ? box[i] : box[3 + i]);
        // Zero counts as cutting: a box that touches the plane from inside is still listed.
        if (dot <= 0.0f)
            out.indices[out.count++] = p;
    }
    return out.count > 0;
}

// The list's indices are used unchecked and must be below planeCount, as PlanesCuttingBox delivers
// them. An empty list clips to the frustum box alone.
void ViewState::ClipBoxByPlanes(const PlaneList& list, float box[6]) const
{
    float clipped[6];
    for (int32_t i = 0; i < 3; ++i)
    {
        clipped[i] = std::max(box[i], frustumMin[i]);
        clipped[3 + i] = std::min(box[3 + i], frustumMax[i]);
        // No overlap with the frustum box: the caller's box stays unchanged, not emptied.
        if (clipped[i] > clipped[3 + i])
            return;
    }
    float corners[8][3], distances[8][kViewStateMaxPlanes];
    uint32_t outside[8] = {};
    for (int32_t c = 0; c < 8; ++c)
    {
        // Bit i of c picks the maximum on axis i, so corner 5 has maximum x, minimum y and maximum
        // z.
        for (int32_t i = 0; i < 3; ++i)
            corners[c][i] = (c >> i) & 1 ? clipped[3 + i] : clipped[i];
        for (int32_t k = 0; k < list.count; ++k)
        {
            const float* plane = planes[list.indices[k]];
            distances[c][k] =
                plane[0] * corners[c][0] + plane[1] * corners[c][1] + plane[2] * corners[c][2] + plane[3];
            if (distances[c][k] < 0.0f)
                outside[c] |= 1u << k;
        }
    }
    // Starts inverted, so that the first point taken sets both ends and an untouched result can be
    // recognised below.
    float result[6] = {3.0e38f, 3.0e38f, 3.0e38f, -3.0e38f, -3.0e38f, -3.0e38f};
    const auto take = [&](const float p[3])
    {
        for (int32_t i = 0; i < 3; ++i)
        {
            result[i] = std::min(result[i], p[i]);
            result[3 + i] = std::max(result[3 + i], p[i]);
        }
    };
    for (int32_t c = 0; c < 8; ++c)
    {
        if (!outside[c])
        {
            take(corners[c]);
            continue;
        }
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            // Flipping one bit gives the corner at the other end of the edge along that axis.
            const int32_t n = c ^ (1 << axis);
            float nearest = 2.0f;
            for (int32_t k = 0; k < list.count; ++k)
            {
                const float dc = distances[c][k], dn = distances[n][k];
                // The distances have opposite signs or dn is zero, so the divisor is not zero and
                // the fraction lies between 0 and 1: -1 and 3 give -1 / -4 = 0.25. The smallest
                // fraction wins even if another plane still excludes that point, which leaves the
                // box larger rather than smaller.
                if (dc < 0.0f && dn >= 0.0f)
                    nearest = std::min(nearest, dc / (dc - dn));
            }
            // The starting value 2 means that no listed plane is entered along this edge.
            if (nearest <= 1.0f)
            {
                float p[3];
                for (int32_t i = 0; i < 3; ++i)
                    p[i] = corners[c][i] + (corners[n][i] - corners[c][i]) * nearest;
                take(p);
            }
        }
    }
    if (result[0] > result[3])
        return;
    std::copy(result, result + 6, box);
}
