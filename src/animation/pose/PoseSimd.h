#pragma once

#include "animation/pose/KernelConstants.h"
#include "animation/pose/TRSTransform.h"

#include <cstdint>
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

// Hamilton product a ⊗ b: aw b + ax (bw, -bz, by, -bx) + ay (bz, bw, -bx, -by) + az (-by, bx, bw, -bz).
inline __m128 QuaternionMultiply(__m128 a, __m128 b)
{
    const __m128 ax = _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 ay = _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 az = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 aw = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 signX = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
    const __m128 signY = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, INT32_MIN, 0, 0));
    const __m128 signZ = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, 0, INT32_MIN));
    __m128 r = _mm_mul_ps(aw, b);
    r = _mm_add_ps(r, _mm_mul_ps(ax, _mm_xor_ps(_mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 1, 2, 3)), signX)));
    r = _mm_add_ps(r, _mm_mul_ps(ay, _mm_xor_ps(_mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 0, 3, 2)), signY)));
    r = _mm_add_ps(r, _mm_mul_ps(az, _mm_xor_ps(_mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 3, 0, 1)), signZ)));
    return r;
}

// Lane k set when byte k of the four at p is non-zero.
inline __m128 ByteMask4(const uint8_t* p)
{
    int32_t word;
    __builtin_memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(word);
    const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
    return _mm_castsi128_ps(_mm_xor_si128(_mm_cmpeq_epi32(lanes, zero), _mm_set1_epi32(-1)));
}

// The four bytes at p or-ed with those at q (bytes 0 or 1 each).
inline void OrBytes4(uint8_t* p, const uint8_t* q)
{
    uint32_t a, b;
    __builtin_memcpy(&a, p, 4);
    __builtin_memcpy(&b, q, 4);
    a |= b;
    __builtin_memcpy(p, &a, 4);
}

// All lanes set when the byte is non-zero.
inline __m128 ByteMask(uint8_t b) { return _mm_castsi128_ps(_mm_set1_epi32(-int32_t(b != 0))); }

inline __m128 Conjugate(__m128 q) { return _mm_xor_ps(q, _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, INT32_MIN, INT32_MIN))); }

// (t x, t y, t z, w), normalised.
inline __m128 ScaleRotation(__m128 q, float t)
{
    const __m128 scale = _mm_set_ps(1.0f, t, t, t);
    return Normalize(_mm_mul_ps(q, scale));
}

} // namespace posesimd
