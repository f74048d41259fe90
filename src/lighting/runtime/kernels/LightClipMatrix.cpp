#include "lighting/runtime/kernels/LightClipMatrix.h"

#include "lighting/runtime/base/LightingFrame.h"
#include "lighting/runtime/kernels/LightRecordBuilders.h"

#include <xmmintrin.h>

#include <cmath>

// (l0, l1, l2) -> (l0, l2, -l1): the axis becomes the -z of view space.
const LightVector kLightReorientation1[4] = {{{1, 0, 0, 0}}, {{0, 0, -1, 0}}, {{0, 1, 0, 0}}, {{0, 0, 0, 1}}};
// (a, b, c) -> (b, a, c): V, which angle A spans, becomes x.
const LightVector kLightReorientation2[4] = {{{0, 1, 0, 0}}, {{1, 0, 0, 0}}, {{0, 0, 1, 0}}, {{0, 0, 0, 1}}};

namespace
{

LightVector ClipThreeLanes(const LightVector& v, float w)
{
    return LightVector{{v.v[0], v.v[1], v.v[2], w}};
}

// Column-major product a * b.
void MultiplyClipMatrices(const LightVector* a, const LightVector* b, LightVector* out)
{
    LightVector result[4];
    for (int c = 0; c < 4; ++c)
        result[c] = LightingTransformVector4(b[c], a);
    for (int c = 0; c < 4; ++c)
        out[c] = result[c];
}

// sqrt(x) as x times the reciprocal square-root estimate after one Newton step; 0 for 0.
float SquareRootByEstimate(float x)
{
    if (!(x > 0.0f))
        return 0.0f;
    float y = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    y = y * (1.5f - 0.5f * x * y * y);
    return x * y;
}

} // namespace

LightVector* BuildLightClipMatrix(LightVector* rows, const LightVector& sideU, const LightVector& sideV,
                                  const LightVector& axis, const LightVector& position, float angleA, float angleB,
                                  float nearDistance, float, float range, LightVector& sines,
                                  LightVector& cosines, LightVector& tangents)
{
    const float sA = std::sin(angleA * kLightHalfAngleFactor), cA = std::cos(angleA * kLightHalfAngleFactor);
    const float sB = std::sin(angleB * kLightHalfAngleFactor), cB = std::cos(angleB * kLightHalfAngleFactor);
    const float tA = sA / cA, tB = sB / cB;
    const float spread = tA * tA + tB * tB;
    sines = LightVector{{sA, sB, 0.0f, SquareRootByEstimate(spread / (1.0f + spread))}};
    cosines = LightVector{{cA, cB, 0.0f, 0.0f}};
    tangents = LightVector{{tA, tB, 0.0f, 0.0f}};

    LightVector frame[4] = {ClipThreeLanes(sideU, 0.0f), ClipThreeLanes(axis, 0.0f), ClipThreeLanes(sideV, 0.0f),
                            ClipThreeLanes(position, 1.0f)};
    InvertRigidTransform(frame, frame);

    // Depth terms that put the near distance at c2 = -c3 and the range at c2 = c3.
    const float n = nearDistance, f = range;
    const LightVector projection[4] = {{{1.0f / tA, 0, 0, 0}},
                                       {{0, 1.0f / tB, 0, 0}},
                                       {{0, 0, (f + n) / (n - f), kLightClipW}},
                                       {{0, 0, 2.0f * f * n / (n - f), 0}}};
    LightVector clip[4];
    MultiplyClipMatrices(kLightReorientation1, frame, clip);
    MultiplyClipMatrices(kLightReorientation2, clip, clip);
    MultiplyClipMatrices(projection, clip, clip);
    for (int r = 0; r < 4; ++r)
        rows[r] = LightVector{{clip[0].v[r], clip[1].v[r], clip[2].v[r], clip[3].v[r]}};
    return rows;
}
