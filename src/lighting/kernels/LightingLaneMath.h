#pragma once

#include "lighting/runtime/base/LightingFrame.h"

#include <immintrin.h>

// The lighting runtime's own four-lane helpers. Reciprocals are approximate
// with one Newton step, so results match the runtime's rather than exact
// arithmetic. Matrices are 16 floats, column-major.
namespace lighting_lanes
{
// r0 x (2 - v x r0).
inline __m128 ReciprocalNewton(__m128 v)
{
    const __m128 r0 = _mm_rcp_ps(v);
    return _mm_mul_ps(r0, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(v, r0)));
}

// r0 x (1.5 - 0.5 x v x r0^2).
inline __m128 ReciprocalSqrtNewton(__m128 v)
{
    const __m128 r0 = _mm_rsqrt_ps(v);
    return _mm_mul_ps(
        r0, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), v), _mm_mul_ps(r0, r0))));
}

// Squared lengths at or below this give the zero vector.
constexpr float kNormaliseEpsilon = 1.0e-12f;

// The x, y, z lanes scaled to unit length, the fourth lane 0.
inline __m128 NormalizeVector3(__m128 v)
{
    const __m128 xyz = _mm_and_ps(v, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
    const __m128 sq = _mm_mul_ps(xyz, xyz);
    const __m128 sum = _mm_add_ps(_mm_add_ps(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(0, 3, 2, 1))),
                                  _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128 length = _mm_shuffle_ps(sum, sum, 0);
    if (!(_mm_cvtss_f32(length) > kNormaliseEpsilon))
        return _mm_setzero_ps();
    return _mm_mul_ps(xyz, ReciprocalSqrtNewton(length));
}

// Four points at once (x, y, z in lanes, w = 1) through the matrix.
inline void TransformPoints4(const float m[16], __m128 x, __m128 y, __m128 z, __m128* outX, __m128* outY,
                             __m128* outZ)
{
    __m128* outs[3] = {outX, outY, outZ};
    for (int row = 0; row < 3; ++row)
        *outs[row] =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(m[row])), _mm_mul_ps(y, _mm_set1_ps(m[4 + row]))),
                       _mm_add_ps(_mm_mul_ps(z, _mm_set1_ps(m[8 + row])), _mm_set1_ps(m[12 + row])));
}

// out = a x b.
inline void MultiplyMatrix4x4(const float a[16], const float b[16], float out[16])
{
    const __m128 c0 = _mm_loadu_ps(a);
    const __m128 c1 = _mm_loadu_ps(a + 4);
    const __m128 c2 = _mm_loadu_ps(a + 8);
    const __m128 c3 = _mm_loadu_ps(a + 12);
    for (int col = 0; col < 4; ++col)
    {
        const float* bc = b + 4 * col;
        const __m128 r =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(bc[0])), _mm_mul_ps(c1, _mm_set1_ps(bc[1]))),
                       _mm_add_ps(_mm_mul_ps(c2, _mm_set1_ps(bc[2])), _mm_mul_ps(c3, _mm_set1_ps(bc[3]))));
        _mm_storeu_ps(out + 4 * col, r);
    }
}

// The inverse through cofactors, the determinant's reciprocal approximate with
// one Newton step. A singular matrix gives the zero matrix.
inline void InverseMatrix4x4(const float m[16], float out[16])
{
    float inv[16];
    const float det = Matrix4x4Cofactors(m, inv);
    const float r = det == 0.0f ? 0.0f : _mm_cvtss_f32(ReciprocalNewton(_mm_set_ss(det)));
    for (int i = 0; i < 16; ++i)
        out[i] = inv[i] * r;
}
} // namespace lighting_lanes
