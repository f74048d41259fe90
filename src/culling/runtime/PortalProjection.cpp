/*
 * Projects boxes and box-shaped openings through the view's matrix into pixel rectangles on a 64
 * by 64 raster. ProjectBox and ProjectOpening each build eight clip-space corners and hand them to
 * one shared bounding step, which deals with corners behind the eye and cuts the result to a
 * source rectangle. BuildPortalEdgeSetups prepares, per side, the values that later choose a face
 * for each corner of an opening; its lanes must follow the corner order that ProjectOpening uses.
 */
#include "culling/runtime/PortalProjection.h"

#include "culling/runtime/ViewState.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

constexpr float kProjectionRasterSize = 64.0f;
// Stands in for a w of 0, whose corner then projects far outside the raster.
constexpr float kProjectionZeroW = 1e-7f;

void ClipOfPoint(const float m[16], const float p[3], float out[4])
{
    // The matrix is stored row by row and the point has an implied w of 1, so the fourth column is
    // added unscaled.
    for (int32_t r = 0; r < 4; ++r)
        out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
}

// NDC to pixels: -1 is the raster's first edge, 1 its last.
float ProjectionPixel(float ndc)
{
    return (ndc + 1.0f) * (kProjectionRasterSize * 0.5f);
}

void CrossOfEdgeColumns(const float* u, const float* v, float* w)
{
    w[0] = u[1] * v[2] - u[2] * v[1];
    w[1] = u[2] * v[0] - u[0] * v[2];
    w[2] = u[0] * v[1] - u[1] * v[0];
}

// The pixel rectangle, inside source, of the eight clip-space corners of a
// box; bounds receives its extent on the raster before source clips it.
bool BoundProjectedCorners(const float corners[8][4], bool nearClip, const int32_t source[4], int32_t rectangle[4],
                           float bounds[4])
{
    // Cleared first, so that the early return below leaves both outputs empty. A box that only the
    // source rectangle cuts away still reports its bounds.
    rectangle[0] = rectangle[1] = rectangle[2] = rectangle[3] = 0;
    bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0.0f;
    // Nothing is seen of a box wholly behind the eye or wholly beyond the
    // far plane; a box that spans both still crosses the view.
    bool anyFront = false, anyInsideFar = false, anyBehind = false;
    for (int32_t i = 0; i < 8; ++i)
    {
        anyFront = anyFront || corners[i][3] >= 0.0f;
        anyInsideFar = anyInsideFar || corners[i][2] <= corners[i][3];
        anyBehind = anyBehind || corners[i][3] < 0.0f;
    }
    // The two conditions may be met by different corners: one at or before the eye plane and
    // another within the far plane are enough to go on.
    anyFront = anyFront && anyInsideFar;
    if (!anyFront)
        return false;
    float minimum[2] = {kProjectionRasterSize, kProjectionRasterSize};
    float maximum[2] = {0.0f, 0.0f};
    if (!nearClip || !anyBehind)
    {
        for (int32_t i = 0; i < 8; ++i)
        {
            const float* c = corners[i];
            // Reached with a negative w only when nearClip is off; such a corner is divided like
            // the others.
            const float w = c[3] == 0.0f ? kProjectionZeroW : c[3];
            for (int32_t k = 0; k < 2; ++k)
            {
                const float pixel = ProjectionPixel(c[k] / w);
                minimum[k] = std::min(minimum[k], pixel);
                maximum[k] = std::max(maximum[k], pixel);
            }
        }
    }
    else
    {
        // The corners in front bound the projection, and where an edge
        // crosses the eye plane it runs off to the side its crossing lies on.
        for (int32_t i = 0; i < 8; ++i)
        {
            const float* c = corners[i];
            // Dividing by a w of 0 or less would put the corner on the wrong side or at infinity,
            // so the crossings below stand in for it.
            if (c[3] <= 0.0f)
                continue;
            for (int32_t k = 0; k < 2; ++k)
            {
                const float pixel = ProjectionPixel(c[k] / c[3]);
                minimum[k] = std::min(minimum[k], pixel);
                maximum[k] = std::max(maximum[k], pixel);
            }
        }
        for (int32_t i = 0; i < 8; ++i)
        {
            const float* behind = corners[i];
            if (behind[3] > 0.0f)
                continue;
            // All pairs are tried, not just the box's edges. A diagonal meets w = 0 at a blend of
            // the points where edges do, so it opens no side that they leave closed.
            for (int32_t j = 0; j < 8; ++j)
            {
                const float* front = corners[j];
                if (front[3] <= 0.0f)
                    continue;
                for (int32_t k = 0; k < 2; ++k)
                {
                    // The edge's point on w = 0, scaled by the positive sum of the two |w|.
                    const double crossing =
                        double(front[k]) * -double(behind[3]) + double(behind[k]) * front[3];
                    // Only the sign matters. A front corner with x 1 and w 2 and a back one with x
                    // 3 and w -1 give 1 * 1 + 3 * 2 = 7, so the box runs to the right limit. A
                    // crossing of exactly 0 opens both sides.
                    if (crossing >= 0.0)
                        maximum[k] = kProjectionRasterSize;
                    if (crossing <= 0.0)
                        minimum[k] = 0.0f;
                }
            }
        }
    }
    for (int32_t k = 0; k < 2; ++k)
    {
        bounds[k] = std::clamp(minimum[k], 0.0f, kProjectionRasterSize);
        bounds[k + 2] = std::clamp(maximum[k], 0.0f, kProjectionRasterSize);
    }
    for (int32_t k = 0; k < 2; ++k)
    {
        // Rounds outward to whole pixels with an exclusive end: 10.3 to 12.0 becomes 10 to 13.
        // Clamping before the conversion keeps huge projections within the range of an int.
        const float low = std::clamp(std::floor(minimum[k]), 0.0f, kProjectionRasterSize);
        const float high = std::clamp(std::floor(maximum[k]) + 1.0f, 0.0f, kProjectionRasterSize);
        rectangle[k] = std::max(int32_t(low), source[k]);
        rectangle[k + 2] = std::min(int32_t(high), source[k + 2]);
    }
    if (rectangle[0] >= rectangle[2] || rectangle[1] >= rectangle[3])
    {
        rectangle[0] = rectangle[1] = rectangle[2] = rectangle[3] = 0;
        return false;
    }
    return true;
}

} // namespace

void BuildPortalEdgeSetups(const ViewState& view, float edges[6][3][4])
{
    // Columns x, y and z of the matrix's rows 0, 1 and 3 (clip x, y and w).
    float columns[3][3];
    for (int32_t c = 0; c < 3; ++c)
    {
        columns[c][0] = view.matrix[c];
        columns[c][1] = view.matrix[4 + c];
        columns[c][2] = view.matrix[12 + c];
    }
    // Each product is perpendicular to the two columns it is made from. Its dot product with a
    // point's clip (x, y, w) therefore leaves one world coordinate relative to the eye, times the
    // determinant of the columns.
    float k[3][3];
    CrossOfEdgeColumns(columns[1], columns[2], k[0]);
    CrossOfEdgeColumns(columns[2], columns[0], k[1]);
    CrossOfEdgeColumns(columns[0], columns[1], k[2]);
    for (int32_t e = 0; e < 3; ++e)
    {
        const float* p = k[(e + 1) % 3];
        const float* q = k[(e + 2) % 3];
        int32_t first = 2 * e + 1, second = 2 * e;
        // Has to match the swap in ProjectOpening, which also turns on side and mirrored. Changing
        // one alone would pair lanes with the wrong corners.
        if (view.mirrored)
            std::swap(first, second);
        for (int32_t component = 0; component < 3; ++component)
        {
            const float pc = p[component], qc = q[component];
            const float firstLanes[4] = {pc, -qc, -pc, qc};
            const float secondLanes[4] = {-qc, pc, qc, -pc};
            std::copy(firstLanes, firstLanes + 4, edges[first][component]);
            std::copy(secondLanes, secondLanes + 4, edges[second][component]);
        }
    }
}

bool ProjectOpening(const float lo[3], const float hi[3], int32_t side, const ViewState& view, bool nearClip,
                    const int32_t source[4], ProjectedOpening& opening, int32_t rectangle[4])
{
    const float* m = view.matrix;
    float p0[4];
    ClipOfPoint(m, lo, p0);
    float d[3][4];
    // Edge vectors are differences of points, so the matrix's translation column drops out.
    for (int32_t axis = 0; axis < 3; ++axis)
        for (int32_t r = 0; r < 4; ++r)
            d[axis][r] = (hi[axis] - lo[axis]) * m[4 * r + axis];
    const int32_t e = std::clamp(side / 2, 0, 2);
    const float* v = d[(e + 1) % 3];
    const float* u = d[(e + 2) % 3];
    // Exchanging the two edges reverses the order in which corners 1 and 3 are visited, while
    // corner 0 stays at lo and corner 2 opposite it. Side 3 of an unmirrored view swaps, side 2
    // does not.
    const bool swap = (side & 1) != (view.mirrored ? 1 : 0);
    const float* first = swap ? u : v;
    const float* second = swap ? v : u;
    float corners[8][4];
    for (int32_t r = 0; r < 4; ++r)
    {
        corners[0][r] = p0[r];
        corners[1][r] = p0[r] + first[r];
        corners[2][r] = p0[r] + first[r] + second[r];
        corners[3][r] = p0[r] + second[r];
        opening.thickness[r] = d[e][r];
    }
    for (int32_t i = 0; i < 4; ++i)
    {
        opening.x[i] = corners[i][0];
        opening.y[i] = corners[i][1];
        opening.w[i] = corners[i][3];
        // Corners 0 to 3 lie on the low face and 4 to 7 on the high one, so the rectangle covers
        // the whole slab. The opening is filled in even when the result is false.
        for (int32_t r = 0; r < 4; ++r)
            corners[i + 4][r] = corners[i][r] + d[e][r];
    }

    float bounds[4];
    return BoundProjectedCorners(corners, nearClip, source, rectangle, bounds);
}

bool ProjectBox(const float lo[3], const float hi[3], const ViewState& view, bool nearClip, const int32_t source[4],
                int32_t rectangle[4], float bounds[4])
{
    float corners[8][4];
    for (int32_t c = 0; c < 8; ++c)
    {
        // Bits 0, 1 and 2 of c choose high x, y and z: c = 5 is high x, low y, high z.
        const float p[3] = {c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1], c & 4 ? hi[2] : lo[2]};
        ClipOfPoint(view.matrix, p, corners[c]);
    }
    return BoundProjectedCorners(corners, nearClip, source, rectangle, bounds);
}
