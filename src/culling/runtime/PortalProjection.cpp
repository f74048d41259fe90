#include "culling/runtime/PortalProjection.h"

#include "culling/runtime/ViewState.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float kProjectionRasterSize = 64.0f;

void ClipOfPoint(const float m[16], const float p[3], float out[4])
{
    for (int32_t r = 0; r < 4; ++r)
        out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
}

// NDC to pixels: -1 is the raster's first edge, 1 its last.
float ProjectionPixel(float ndc)
{
    return (ndc + 1.0f) * (kProjectionRasterSize * 0.5f);
}

} // namespace

bool ProjectOpening(const float lo[3], const float hi[3], int32_t side, const ViewState& view, bool nearClip,
                    const int32_t source[4], ProjectedOpening& opening, int32_t rectangle[4])
{
    (void)nearClip;
    rectangle[0] = rectangle[1] = rectangle[2] = rectangle[3] = 0;
    const float* m = view.matrix;
    float p0[4];
    ClipOfPoint(m, lo, p0);
    float d[3][4];
    for (int32_t axis = 0; axis < 3; ++axis)
        for (int32_t r = 0; r < 4; ++r)
            d[axis][r] = (hi[axis] - lo[axis]) * m[4 * r + axis];
    const int32_t e = std::clamp(side / 2, 0, 2);
    const float* v = d[(e + 1) % 3];
    const float* u = d[(e + 2) % 3];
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
        for (int32_t r = 0; r < 4; ++r)
            corners[i + 4][r] = corners[i][r] + d[e][r];
    }

    // Where the box crosses the eye plane its projection runs off to the
    // side the crossing points lie on; elsewhere the front corners bound it.
    float minimum[2] = {kProjectionRasterSize, kProjectionRasterSize};
    float maximum[2] = {0.0f, 0.0f};
    bool anyFront = false;
    for (int32_t i = 0; i < 8; ++i)
    {
        const float* c = corners[i];
        if (c[3] <= 0.0f)
            continue;
        anyFront = true;
        for (int32_t k = 0; k < 2; ++k)
        {
            const float pixel = ProjectionPixel(c[k] / c[3]);
            minimum[k] = std::min(minimum[k], pixel);
            maximum[k] = std::max(maximum[k], pixel);
        }
    }
    if (!anyFront)
        return false;
    for (int32_t i = 0; i < 8; ++i)
    {
        const float* behind = corners[i];
        if (behind[3] > 0.0f)
            continue;
        for (int32_t j = 0; j < 8; ++j)
        {
            const float* front = corners[j];
            if (front[3] <= 0.0f)
                continue;
            for (int32_t k = 0; k < 2; ++k)
            {
                // The edge's point on w = 0, scaled by the positive sum of the two |w|.
                const double crossing = double(front[k]) * -double(behind[3]) + double(behind[k]) * front[3];
                if (crossing >= 0.0)
                    maximum[k] = kProjectionRasterSize;
                if (crossing <= 0.0)
                    minimum[k] = 0.0f;
            }
        }
    }
    for (int32_t k = 0; k < 2; ++k)
    {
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
