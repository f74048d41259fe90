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

// The reciprocal estimate with two Newton steps; where the refinement is not a
// number (r infinite) the raw estimate, so that 1/inf is 0.
inline __m128 Reciprocal(__m128 r)
{
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 e = _mm_rcp_ps(r);
    __m128 refined = _mm_mul_ps(e, _mm_sub_ps(two, _mm_mul_ps(r, e)));
    refined = _mm_mul_ps(refined, _mm_sub_ps(two, _mm_mul_ps(r, refined)));
    const __m128 isNumber = _mm_cmpord_ps(refined, refined);
    return _mm_or_ps(_mm_and_ps(isNumber, refined), _mm_andnot_ps(isNumber, e));
}

// arctan of r >= 0 (reduced to [0, 1] through 1/r).
inline __m128 AtanMagnitude(__m128 r)
{
    const __m128 above = _mm_cmpgt_ps(r, _mm_set1_ps(1.0f));
    const __m128 t = _mm_or_ps(_mm_and_ps(above, Reciprocal(r)), _mm_andnot_ps(above, r));
    const __m128 t2 = _mm_mul_ps(t, t);
    const __m128 t4 = _mm_mul_ps(t2, t2);
    const __m128 t6 = _mm_mul_ps(t4, t2);
    const __m128 t8 = _mm_mul_ps(t4, t4);
    const __m128 t10 = _mm_mul_ps(t8, t2);
    const __m128 t12 = _mm_mul_ps(t8, t4);
    __m128 sum = _mm_set1_ps(kAtanCoefficients[0]);
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kAtanCoefficients[1]), t2));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kAtanCoefficients[2]), t4));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kAtanCoefficients[3]), t6));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kAtanCoefficients[4]), t8));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kAtanCoefficients[5]), t10));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kAtanCoefficients[6]), t12));
    const __m128 p = _mm_mul_ps(t, sum);
    const __m128 complement = _mm_sub_ps(_mm_set1_ps(1.57079632679489661923f), p);
    return _mm_or_ps(_mm_and_ps(above, complement), _mm_andnot_ps(above, p));
}

// atan2(n, d) in every lane, in (-pi, pi].
inline __m128 Atan2(__m128 n, __m128 d)
{
    const __m128 signBit = _mm_set1_ps(-0.0f);
    // 0/0 gives 0 rather than a non-number.
    const __m128 r = _mm_max_ps(_mm_andnot_ps(signBit, _mm_div_ps(n, d)), _mm_setzero_ps());
    __m128 p = AtanMagnitude(r);
    const __m128 negativeD = _mm_cmplt_ps(d, _mm_setzero_ps());
    p = _mm_or_ps(_mm_and_ps(negativeD, _mm_sub_ps(_mm_set1_ps(3.14159265358979323846f), p)), _mm_andnot_ps(negativeD, p));
    return _mm_xor_ps(p, _mm_and_ps(n, signBit));
}

// arctan in every lane (odd: the magnitude's, signed).
inline __m128 Atan(__m128 x)
{
    const __m128 signBit = _mm_set1_ps(-0.0f);
    return _mm_xor_ps(AtanMagnitude(_mm_andnot_ps(signBit, x)), _mm_and_ps(x, signBit));
}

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
