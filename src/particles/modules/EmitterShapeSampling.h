#pragma once

// Four-lane forms of the functions the shape sampling needs: sine and cosine
// (the quad kernel's), cube root and arctangent, by polynomials rather than
// library calls, and the random points drawn from a four-lane generator.

#include "math/Matrix4x4.h"
#include "particles/kernels/QuadLaneMath.h"
#include "particles/lanes/Random4.h"

#include <immintrin.h>

constexpr float kShapeTwoPi = 6.28318531f;
constexpr float kShapeHalfPi = 1.57079633f;
constexpr float kShapePi = 3.14159265f;

// log2 of positive normal lanes: the exponent plus the series of the
// mantissa's logarithm in t = (m - 1) / (m + 1).
inline __m128 Log2Lanes(__m128 x)
{
    const __m128i bits = _mm_castps_si128(x);
    const __m128 exponent =
        _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127)));
    const __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000)));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 t = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
    const __m128 t2 = _mm_mul_ps(t, t);
    __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.0f / 11.0f), t2), _mm_set1_ps(1.0f / 9.0f));
    p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(1.0f / 7.0f));
    p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(1.0f / 5.0f));
    p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(1.0f / 3.0f));
    p = _mm_add_ps(_mm_mul_ps(p, t2), one);
    // 2 / ln 2
    return _mm_add_ps(exponent, _mm_mul_ps(_mm_mul_ps(p, t), _mm_set1_ps(2.88539008f)));
}

// 2^y for y in the float range of exponents: the whole part into the exponent
// bits, the fraction by the series of e^(f ln 2).
inline __m128 Exp2Lanes(__m128 y)
{
    y = _mm_max_ps(_mm_min_ps(y, _mm_set1_ps(127.0f)), _mm_set1_ps(-126.0f));
    const __m128 whole = Floor(y);
    const __m128 f = _mm_mul_ps(_mm_sub_ps(y, whole), _mm_set1_ps(0.693147181f));
    __m128 p = _mm_set1_ps(1.0f / 5040.0f);
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0f / 720.0f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0f / 120.0f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0f / 24.0f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0f / 6.0f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(0.5f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0f));
    const __m128i scale = _mm_slli_epi32(_mm_add_epi32(_mm_cvtps_epi32(whole), _mm_set1_epi32(127)), 23);
    return _mm_mul_ps(p, _mm_castsi128_ps(scale));
}

// Cube root of positive lanes as 2^(log2(x) / 3).
inline __m128 CubeRootLanes(__m128 x)
{
    return Exp2Lanes(_mm_mul_ps(Log2Lanes(x), _mm_set1_ps(1.0f / 3.0f)));
}

// atan2(y, x): the arctangent polynomial of the smaller over the larger
// magnitude, mirrored into the right octant and quadrant; (0, 0) gives 0.
inline __m128 Atan2Lanes(__m128 y, __m128 x)
{
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 ax = _mm_and_ps(x, absMask), ay = _mm_and_ps(y, absMask);
    const __m128 hi = _mm_max_ps(ax, ay), lo = _mm_min_ps(ax, ay);
    const __m128 z = _mm_div_ps(lo, _mm_max_ps(hi, _mm_set1_ps(1.0e-30f)));
    const __m128 z2 = _mm_mul_ps(z, z);
    __m128 p = _mm_set1_ps(-0.0117212f);
    p = _mm_add_ps(_mm_mul_ps(p, z2), _mm_set1_ps(0.05265332f));
    p = _mm_add_ps(_mm_mul_ps(p, z2), _mm_set1_ps(-0.11643287f));
    p = _mm_add_ps(_mm_mul_ps(p, z2), _mm_set1_ps(0.19354346f));
    p = _mm_add_ps(_mm_mul_ps(p, z2), _mm_set1_ps(-0.33262347f));
    p = _mm_add_ps(_mm_mul_ps(p, z2), _mm_set1_ps(0.99997726f));
    __m128 r = _mm_mul_ps(p, z);
    r = Select(_mm_cmpgt_ps(ay, ax), _mm_sub_ps(_mm_set1_ps(kShapeHalfPi), r), r);
    r = Select(_mm_cmplt_ps(x, _mm_setzero_ps()), _mm_sub_ps(_mm_set1_ps(kShapePi), r), r);
    const __m128 sign = _mm_and_ps(y, _mm_castsi128_ps(_mm_set1_epi32(int32_t(0x80000000u))));
    return _mm_or_ps(r, sign);
}

// Uniform on the unit sphere.
inline Lanes3 RandomUnitVector(Random4& random)
{
    const __m128 r1 = random.NextFloat();
    const __m128 r2 = random.NextFloat();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 z = _mm_sub_ps(_mm_sub_ps(one, r1), r1);
    const __m128 rho = _mm_sqrt_ps(_mm_max_ps(_mm_sub_ps(one, _mm_mul_ps(z, z)), _mm_setzero_ps()));
    __m128 s, c;
    SinCos(_mm_mul_ps(r2, _mm_set1_ps(kShapeTwoPi)), s, c);
    return {_mm_mul_ps(rho, c), _mm_mul_ps(rho, s), z};
}

// (cos, sin) of a uniform angle.
inline void RandomCirclePoint(Random4& random, __m128& x, __m128& y)
{
    SinCos(_mm_mul_ps(random.NextFloat(), _mm_set1_ps(kShapeTwoPi)), y, x);
}

// (1 - r) + k r: the lerp from 1 to the inner bound.
inline __m128 InnerBoundLerp(__m128 r, float innerBound)
{
    return _mm_add_ps(_mm_sub_ps(_mm_set1_ps(1.0f), r), _mm_mul_ps(r, _mm_set1_ps(innerBound)));
}

inline Lanes3 RandomPointInBall(Random4& random, float innerBound)
{
    const Lanes3 u = RandomUnitVector(random);
    return Scale(u, CubeRootLanes(InnerBoundLerp(random.NextFloat(), innerBound)));
}

inline void RandomPointInDisc(Random4& random, float innerBound, __m128& x, __m128& y)
{
    RandomCirclePoint(random, x, y);
    const __m128 scale = _mm_sqrt_ps(InnerBoundLerp(random.NextFloat(), innerBound));
    x = _mm_mul_ps(x, scale);
    y = _mm_mul_ps(y, scale);
}

// Each coordinate uniform in [-e, e].
inline Lanes3 RandomPointInBox(Random4& random, const Vector3& halfExtents)
{
    const __m128 one = _mm_set1_ps(1.0f);
    auto coordinate = [&](float e)
    {
        const __m128 r = random.NextFloat();
        return _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(one, r), r), _mm_set1_ps(e));
    };
    Lanes3 p;
    p.x = coordinate(halfExtents.x);
    p.y = coordinate(halfExtents.y);
    p.z = coordinate(halfExtents.z);
    return p;
}

// Per lane an integer in [lo, hi) (in (hi, lo] when hi < lo; lo when equal).
inline void RandomIntegers(Random4& random, int32_t lo, int32_t hi, int32_t out[4])
{
    alignas(16) uint32_t bits[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(bits), random.NextBits());
    for (int lane = 0; lane < 4; ++lane)
    {
        if (hi > lo)
            out[lane] = lo + int32_t(bits[lane] % uint32_t(hi - lo));
        else if (hi < lo)
            out[lane] = lo - int32_t(bits[lane] % uint32_t(lo - hi));
        else
            out[lane] = lo;
    }
}

// The axis of a new particle's rotation: (0, 0, 1) x d, else (0, 0, 1) x p,
// else (0, 1, 0), normalised.
inline Lanes3 RotationAxisFor(const Lanes3& d, const Lanes3& p)
{
    const __m128 eps = _mm_set1_ps(1.0e-12f);
    const Lanes3 z = Broadcast(Vector3(0.0f, 0.0f, 1.0f));
    const Lanes3 up = Broadcast(Vector3(0.0f, 1.0f, 0.0f));
    const Lanes3 fromDirection = Cross(z, d);
    const Lanes3 fromPosition = Cross(z, p);
    const __m128 directionOk = _mm_cmpgt_ps(Dot(fromDirection, fromDirection), eps);
    const __m128 positionOk = _mm_cmpgt_ps(Dot(fromPosition, fromPosition), eps);
    const Lanes3 chosen = Select(directionOk, fromDirection, Select(positionOk, fromPosition, up));
    return Scale(chosen, _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(Dot(chosen, chosen))));
}

class EmitterShapeModule;
struct ParticleArrays;

// The settings of a shape as every use clamps them.
struct ShapeLimits
{
    int32_t type, meshPlacement;
    float radius, angle, length, arc, randomDirectionAmount, spherizeAmount;
    Vector3 boxSize;
};
ShapeLimits ClampShapeLimits(const EmitterShapeModule& module);

// The step every shape ends in: the direction bent and spherized, position
// and velocity scaled and turned into the simulation space, the rotation
// aligned and the axis set, for the group of four at i.
struct ShapeFinalStep
{
    ShapeFinalStep(const ShapeLimits& limits, const EmitterShapeModule& module, ParticleArrays& store,
                   const Matrix4x4& emitMatrix, const Vector3& shapeScale, bool shapeSetsAxis);
    void Apply(Random4& generator, uint32_t i, Lanes3 position, const Lanes3& direction, bool bends) const;

    ParticleArrays& particles;
    Lanes3 matrix[3];
    Vector3 scale;
    float randomAmount, spherize;
    bool align, axis;
};
