#pragma once

// Four-wide helpers of the transform walks. Included by the tree's own sources
// (and its benchmark) only: the lanes of a position or scale hold x, y, z and a
// fourth float without meaning, which no result here depends on.

#include "scene/transform/TransformTree.h"

#include <emmintrin.h>

namespace transform_simd
{

using V = __m128;

template <int X, int Y, int Z, int W> inline V Swizzle(V v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(W, Z, Y, X));
}
inline V SplatX(V v) { return Swizzle<0, 0, 0, 0>(v); }
inline V SplatY(V v) { return Swizzle<1, 1, 1, 1>(v); }
inline V SplatZ(V v) { return Swizzle<2, 2, 2, 2>(v); }
inline V SplatW(V v) { return Swizzle<3, 3, 3, 3>(v); }

inline V SignMaskXYZ()
{
    return _mm_castsi128_ps(_mm_set_epi32(0, int32_t(0x80000000u), int32_t(0x80000000u), int32_t(0x80000000u)));
}
inline V SignMaskW()
{
    return _mm_castsi128_ps(_mm_set_epi32(int32_t(0x80000000u), 0, 0, 0));
}

inline V Load(const float* p) { return _mm_load_ps(p); }
// A caller's quaternion has only float alignment (one after a Vector3 in a record sits at 12).
inline V Load(const Quaternion& q) { return _mm_loadu_ps(&q.x); }
inline V Load3(const Vector3& v) { return _mm_set_ps(0.0f, v.z, v.y, v.x); }
inline Vector3 Store3(V v)
{
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return {f[0], f[1], f[2]};
}
inline Quaternion StoreQ(V v)
{
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return {f[0], f[1], f[2], f[3]};
}

inline V Cross(V a, V b)
{
    const V c = _mm_sub_ps(_mm_mul_ps(a, Swizzle<1, 2, 0, 3>(b)), _mm_mul_ps(Swizzle<1, 2, 0, 3>(a), b));
    return Swizzle<1, 2, 0, 3>(c);
}

// q v q^-1 for a unit quaternion.
inline V Rotate(V q, V v)
{
    const V t = Cross(q, v);
    const V t2 = _mm_add_ps(t, t);
    return _mm_add_ps(_mm_add_ps(v, _mm_mul_ps(SplatW(q), t2)), Cross(q, t2));
}
inline V RotateInverse(V q, V v)
{
    return Rotate(_mm_xor_ps(q, SignMaskXYZ()), v);
}

// Hamilton product a (x) b: b applied first.
inline V QuatMultiply(V a, V b)
{
    const V t0 = _mm_mul_ps(Swizzle<0, 1, 2, 0>(a), Swizzle<3, 3, 3, 0>(b));
    const V t1 = _mm_mul_ps(Swizzle<1, 2, 0, 1>(a), Swizzle<2, 0, 1, 1>(b));
    const V t2 = _mm_mul_ps(Swizzle<2, 0, 1, 2>(a), Swizzle<1, 2, 0, 2>(b));
    const V r = _mm_add_ps(_mm_mul_ps(SplatW(a), b), _mm_xor_ps(_mm_add_ps(t0, t1), SignMaskW()));
    return _mm_sub_ps(r, t2);
}
inline V Conjugate(V q)
{
    return _mm_xor_ps(q, SignMaskXYZ());
}

// A rotation carried through a parent's sign pattern: x, y, z each flipped by the
// product of the other two signs (sign bits, so a negative zero counts).
inline V Mirror(V scale, V q)
{
    const V signs = _mm_and_ps(scale, SignMaskXYZ());
    return _mm_xor_ps(q, _mm_xor_ps(Swizzle<1, 0, 0, 3>(signs), Swizzle<2, 2, 1, 3>(signs)));
}
// Flips each lane of v whose scale lane is negative.
inline V FlipBySign(V scale, V v)
{
    const V negative = _mm_cmplt_ps(scale, _mm_setzero_ps());
    return _mm_xor_ps(v, _mm_and_ps(negative, SignMaskXYZ()));
}

// The componentwise reciprocal with the zero-scale guard: near-zero lanes take
// the substitute, the estimate is refined once, and a NaN refinement (infinite
// lanes) keeps the estimate.
inline V GuardedReciprocal(V s)
{
    const V magnitude = _mm_andnot_ps(_mm_castsi128_ps(_mm_set1_epi32(int32_t(0x80000000u))), s);
    const V small = _mm_cmplt_ps(magnitude, _mm_set1_ps(kZeroScaleTolerance));
    s = _mm_or_ps(_mm_andnot_ps(small, s), _mm_and_ps(small, _mm_set1_ps(kZeroScaleSubstitute)));
    const V estimate = _mm_rcp_ps(s);
    const V refined = _mm_mul_ps(estimate, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(s, estimate)));
    const V nan = _mm_cmpunord_ps(refined, refined);
    return _mm_or_ps(_mm_andnot_ps(nan, refined), _mm_and_ps(nan, estimate));
}

// An affine map as three columns and a translation.
struct Affine
{
    V c0, c1, c2, t;
};

inline V Apply3(const Affine& m, V v)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(m.c0, SplatX(v)), _mm_mul_ps(m.c1, SplatY(v))),
                      _mm_mul_ps(m.c2, SplatZ(v)));
}

// a . b
inline Affine Multiply(const Affine& a, const Affine& b)
{
    return {Apply3(a, b.c0), Apply3(a, b.c1), Apply3(a, b.c2), _mm_add_ps(Apply3(a, b.t), a.t)};
}

// The rotation matrix of a unit quaternion, by columns.
inline void RotationColumns(V q, V& c0, V& c1, V& c2)
{
    alignas(16) float f[4];
    _mm_store_ps(f, q);
    const float x = f[0], y = f[1], z = f[2], w = f[3];
    const float x2 = x + x, y2 = y + y, z2 = z + z;
    const float xx = x * x2, yy = y * y2, zz = z * z2;
    const float xy = x * y2, xz = x * z2, yz = y * z2;
    const float wx = w * x2, wy = w * y2, wz = w * z2;
    c0 = _mm_set_ps(0.0f, xz - wy, xy + wz, 1.0f - (yy + zz));
    c1 = _mm_set_ps(0.0f, yz + wx, 1.0f - (xx + zz), xy - wz);
    c2 = _mm_set_ps(0.0f, 1.0f - (xx + yy), yz - wx, xz + wy);
}

// M(slot): v -> R (S v) + T.
inline Affine LocalAffine(const TransformTRS& trs)
{
    Affine m;
    RotationColumns(Load(trs.rotation), m.c0, m.c1, m.c2);
    const V s = Load(trs.scale);
    m.c0 = _mm_mul_ps(m.c0, SplatX(s));
    m.c1 = _mm_mul_ps(m.c1, SplatY(s));
    m.c2 = _mm_mul_ps(m.c2, SplatZ(s));
    m.t = Load(trs.position);
    return m;
}

// The linear map diag(d) R^T: column j holds d (x) (row j of R).
inline void ScaledTransposedRotation(V q, V d, V& c0, V& c1, V& c2)
{
    V r0, r1, r2, r3 = _mm_setzero_ps();
    RotationColumns(q, r0, r1, r2);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    c0 = _mm_mul_ps(r0, d);
    c1 = _mm_mul_ps(r1, d);
    c2 = _mm_mul_ps(r2, d);
}

// I(slot) = inv(S) R^T translation(-T).
inline Affine LocalInverseAffine(const TransformTRS& trs)
{
    Affine m;
    ScaledTransposedRotation(Load(trs.rotation), GuardedReciprocal(Load(trs.scale)), m.c0, m.c1, m.c2);
    m.t = _mm_sub_ps(_mm_setzero_ps(), Apply3(m, Load(trs.position)));
    return m;
}

inline void StoreMatrix(const Affine& m, Matrix4x4& out)
{
    // The fourth lanes are not trusted: the last row is written afterwards.
    _mm_storeu_ps(&out.m_Data[0], m.c0);
    _mm_storeu_ps(&out.m_Data[4], m.c1);
    _mm_storeu_ps(&out.m_Data[8], m.c2);
    _mm_storeu_ps(&out.m_Data[12], m.t);
    out.m_Data[3] = 0.0f;
    out.m_Data[7] = 0.0f;
    out.m_Data[11] = 0.0f;
    out.m_Data[15] = 1.0f;
}

inline void StoreMatrix3(const Affine& m, Matrix3x3& out)
{
    alignas(16) float f[12];
    _mm_store_ps(f, m.c0);
    _mm_store_ps(f + 4, m.c1);
    _mm_store_ps(f + 8, m.c2);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out.m_Data[c * 3 + r] = f[c * 4 + r];
}

} // namespace transform_simd
