#pragma once

#include "animation/pose/KernelConstants.h"
#include "animation/pose/TRSTransform.h"

#include <emmintrin.h>

// Four-lane helpers of the blending and root-motion kernels. Vectors of the
// pose records are 16-byte aligned, so every load and store is aligned.
namespace posesimd
{

inline __m128 Load(const Float4& v) { return _mm_load_ps(&v.x); }
inline __m128 Load(const Float3& v) { return _mm_load_ps(&v.x); }
inline void Store(Float4& v, __m128 x) { _mm_store_ps(&v.x, x); }
inline void Store(Float3& v, __m128 x) { _mm_store_ps(&v.x, x); }

// All four lanes hold the dot product.
inline __m128 Dot4(__m128 a, __m128 b)
{
    __m128 m = _mm_mul_ps(a, b);
    m = _mm_add_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_add_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
}

// The lanes x, y, z set; w clear.
inline __m128 XyzMask() { return _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)); }
inline __m128 SignBits() { return _mm_set1_ps(-0.0f); }
// a where the mask is set, b elsewhere.
inline __m128 Select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
// The sign bit in every lane when dot(a, b) < 0 (a negative zero counts as 0).
inline __m128 OppositeSign(__m128 a, __m128 b)
{
    return _mm_and_ps(_mm_cmplt_ps(Dot4(a, b), _mm_setzero_ps()), SignBits());
}

// The capped reciprocal-square-root estimate with one Newton step: a zero
// quaternion stays zero.
inline __m128 Normalize(__m128 q)
{
    const __m128 squared = Dot4(q, q);
    const __m128 y = _mm_min_ps(_mm_rsqrt_ps(squared), _mm_set1_ps(kRsqrtEstimateCap));
    const __m128 refined = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), y),
                                      _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(squared, _mm_mul_ps(y, y))));
    return _mm_mul_ps(q, refined);
}

inline Float4 ToFloat4(__m128 x)
{
    Float4 v;
    Store(v, x);
    return v;
}

// Hamilton product a ⊗ b.
inline __m128 QuaternionMultiply(__m128 a, __m128 b)
{
    Float4 p = ToFloat4(a), q = ToFloat4(b);
    return Load(MultiplyQuaternions(p, q));
}

inline __m128 Conjugate(__m128 q) { return _mm_xor_ps(q, _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, INT32_MIN, INT32_MIN))); }

// (t x, t y, t z, w), normalised.
inline __m128 ScaleRotation(__m128 q, float t)
{
    const __m128 scale = _mm_set_ps(1.0f, t, t, t);
    return Normalize(_mm_mul_ps(q, scale));
}

} // namespace posesimd
