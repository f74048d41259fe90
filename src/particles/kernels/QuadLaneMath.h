#pragma once

#include "math/Vector3.h"
#include "particles/kernels/ParticleKernelConstants.h"

#include <immintrin.h>

// Four-lane vector arithmetic of the quad kernel: three components, one lane
// per particle.
struct Lanes3
{
    __m128 x, y, z;
};

inline Lanes3 Broadcast(const Vector3& v)
{
    return {_mm_set1_ps(v.x), _mm_set1_ps(v.y), _mm_set1_ps(v.z)};
}
inline Lanes3 Add(const Lanes3& a, const Lanes3& b)
{
    return {_mm_add_ps(a.x, b.x), _mm_add_ps(a.y, b.y), _mm_add_ps(a.z, b.z)};
}
inline Lanes3 Sub(const Lanes3& a, const Lanes3& b)
{
    return {_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z)};
}
inline Lanes3 Scale(const Lanes3& a, __m128 s)
{
    return {_mm_mul_ps(a.x, s), _mm_mul_ps(a.y, s), _mm_mul_ps(a.z, s)};
}
inline __m128 Dot(const Lanes3& a, const Lanes3& b)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}
inline Lanes3 Cross(const Lanes3& a, const Lanes3& b)
{
    return {_mm_sub_ps(_mm_mul_ps(a.y, b.z), _mm_mul_ps(a.z, b.y)),
            _mm_sub_ps(_mm_mul_ps(a.z, b.x), _mm_mul_ps(a.x, b.z)),
            _mm_sub_ps(_mm_mul_ps(a.x, b.y), _mm_mul_ps(a.y, b.x))};
}
// Per lane: mask set -> a, clear -> b.
inline __m128 Select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
inline Lanes3 Select(__m128 mask, const Lanes3& a, const Lanes3& b)
{
    return {Select(mask, a.x, b.x), Select(mask, a.y, b.y), Select(mask, a.z, b.z)};
}

// The processor's estimate, clamped to a finite value, and one Newton-Raphson
// step: a zero input gives a large finite value, so zero vectors normalise to zero.
inline __m128 RefinedRsqrt(__m128 x)
{
    const __m128 y = _mm_min_ps(_mm_rsqrt_ps(x), _mm_set1_ps(kRsqrtEstimateClamp));
    const __m128 half = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(kRsqrtNewtonHalf), x), _mm_mul_ps(y, y));
    return _mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(kRsqrtNewtonThreeHalves), half));
}
inline Lanes3 Unit(const Lanes3& v)
{
    return Scale(v, RefinedRsqrt(Dot(v, v)));
}

// The estimate refined by two Newton-Raphson steps; the estimate itself where
// the refined value is not a number.
inline __m128 RefinedReciprocal(__m128 a)
{
    const __m128 estimate = _mm_rcp_ps(a);
    const __m128 two = _mm_set1_ps(2.0f);
    __m128 x = _mm_mul_ps(estimate, _mm_sub_ps(two, _mm_mul_ps(a, estimate)));
    x = _mm_mul_ps(x, _mm_sub_ps(two, _mm_mul_ps(a, x)));
    return Select(_mm_cmpord_ps(x, x), x, estimate);
}

// Rounding to nearest, minus 1 where that went above the input.
inline __m128 Floor(__m128 x)
{
    const __m128 rounded = _mm_cvtepi32_ps(_mm_cvtps_epi32(x));
    return _mm_sub_ps(rounded, _mm_and_ps(_mm_cmpgt_ps(rounded, x), _mm_set1_ps(1.0f)));
}

// sin(2 pi x) for x in [-1/4, 1/4].
inline __m128 QuarterTurnSine(__m128 x)
{
    const __m128 x2 = _mm_mul_ps(x, x);
    __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(kQuarterTurnSine9), x2), _mm_set1_ps(kQuarterTurnSine7));
    p = _mm_add_ps(_mm_mul_ps(p, x2), _mm_set1_ps(kQuarterTurnSine5));
    p = _mm_add_ps(_mm_mul_ps(p, x2), _mm_set1_ps(kQuarterTurnSine3));
    p = _mm_add_ps(_mm_mul_ps(p, x2), _mm_set1_ps(kQuarterTurnSine1));
    return _mm_mul_ps(p, x);
}

// Sine and cosine of angles in radians: the angle as a fraction of a turn with
// whole turns rounded away, folded to a quarter turn for the cosine and, shifted
// by a quarter turn, for the sine.
inline void SinCos(__m128 angle, __m128& sine, __m128& cosine)
{
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 quarter = _mm_set1_ps(0.25f);
    __m128 turns = _mm_mul_ps(angle, _mm_set1_ps(kInverseTwoPi));
    turns = _mm_sub_ps(turns, _mm_cvtepi32_ps(_mm_cvtps_epi32(turns)));
    cosine = QuarterTurnSine(_mm_sub_ps(quarter, _mm_and_ps(turns, absMask)));
    __m128 shifted = _mm_sub_ps(turns, quarter);
    shifted = _mm_sub_ps(shifted, _mm_cvtepi32_ps(_mm_cvtps_epi32(shifted)));
    sine = QuarterTurnSine(_mm_sub_ps(quarter, _mm_and_ps(shifted, absMask)));
}
