/*
 * Turns raw xorshift draws into points and rotations, and steps four generators at once with SSE2.
 * The shape routines build on each other: the disc scales a circle point and the ball scales a
 * sphere point, each taking one further draw. Adding, removing or reordering a draw therefore
 * changes everything a seed yields afterwards.
 */
#include "math/Random.h"

#include "math/MathTolerances.h"

#include <cmath>
#include <emmintrin.h>

namespace
{
// Seeded like Seed(0) so that an unseeded global state is not the all-zero
// state, from which xorshift never leaves.
constinit RandomState g_GlobalRandom{0u, 1u, 1812433254u, 1900727103u};
} // namespace

// Every routine names its draws r1, r2, ... in the order they are taken: a
// seed reproduces the same points whatever the compiler does with the maths.

Vector2 RandomState::PointOnCircle()
{
    const float r1 = NextFloat01();
    const float angle = (1.0f - r1) * (2.0f * kPi);
    return Vector2(std::cos(angle), std::sin(angle));
}

Vector2 RandomState::PointInDisc()
{
    const Vector2 p = PointOnCircle();
    const float r2 = NextFloat01();
    // The root spreads points evenly by area: r2 = 0.75 gives radius 0.5, whose disc holds a
    // quarter of the area.
    return p * std::sqrt(1.0f - r2);
}

Vector3 RandomState::PointOnSphere()
{
    const float r1 = NextFloat01();
    const float r2 = NextFloat01();
    // Equal steps in z cut bands of equal area from a sphere, so a uniform z does not crowd the
    // poles.
    const float z = 1.0f - 2.0f * r1;
    const float angle = (1.0f - r2) * (2.0f * kPi);
    const float m = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
    return Vector3(std::cos(angle) * m, std::sin(angle) * m, z);
}

Vector3 RandomState::PointInBall()
{
    const Vector3 p = PointOnSphere();
    const float r3 = NextFloat01();
    // Volume grows with the cube of the radius: r3 = 0.125 gives radius 0.5.
    return p * std::cbrt(r3);
}

Quaternion RandomState::UniformRotation()
{
    const float r1 = NextFloat01();
    const float r2 = NextFloat01();
    const float r3 = NextFloat01();
    const float a = (1.0f - r2) * (2.0f * kPi);
    const float b = (1.0f - r3) * (2.0f * kPi);
    // p and q squared sum to 1, so the result is a unit quaternion without normalising.
    const float p = std::sqrt(r1);
    const float q = std::sqrt(1.0f - r1);
    Quaternion result(std::sin(a) * p, std::cos(a) * p, std::sin(b) * q, std::cos(b) * q);
    // q and -q are the same rotation; the one with w >= 0 is returned.
    return result.w < 0.0f ? -result : result;
}

Quaternion RandomState::NormalisedRotation()
{
    // Normalising a point from a cube favours its corners, so unlike UniformRotation this is not
    // uniform.
    float c[4];
    for (float& value : c)
        value = 1.0f - 2.0f * NextFloat01();
    const float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
    if (length < kRandomRotationEpsilon)
        return Quaternion::Identity();
    Quaternion result(c[0] / length, c[1] / length, c[2] / length, c[3] / length);
    return result.w < 0.0f ? -result : result;
}

RandomState& GetGlobalRandom()
{
    // All callers advance this one state.
    return g_GlobalRandom;
}

void RandomState4::Seed(uint32_t seed)
{
    for (uint32_t k = 0; k < 4; ++k)
    {
        // Lane k gets the words RandomState::Seed(s) would give, with its recurrence expanded
        // modulo 2^32.
        uint32_t s = seed + kRandomLaneSeedStep * k;
        x[k] = s;
        y[k] = s * kRandomSeedMultiplier + 1u;
        z[k] = s * kRandomSeedMultiplier2 + (kRandomSeedMultiplier + 1u);
        w[k] = s * kRandomSeedMultiplier3 + (kRandomSeedMultiplier2 + kRandomSeedMultiplier + 1u);
    }
}

void RandomState4::Next(uint32_t out[4])
{
    __m128i vx = _mm_load_si128(reinterpret_cast<const __m128i*>(x));
    __m128i vw = _mm_load_si128(reinterpret_cast<const __m128i*>(w));
    __m128i t = _mm_xor_si128(vx, _mm_slli_epi32(vx, 11));
    __m128i nw = _mm_xor_si128(_mm_xor_si128(vw, _mm_srli_epi32(vw, 19)), _mm_xor_si128(t, _mm_srli_epi32(t, 8)));
    // Each word must be copied down before it is overwritten: x from y, y from z, then z from the
    // old w.
    _mm_store_si128(reinterpret_cast<__m128i*>(x), _mm_load_si128(reinterpret_cast<const __m128i*>(y)));
    _mm_store_si128(reinterpret_cast<__m128i*>(y), _mm_load_si128(reinterpret_cast<const __m128i*>(z)));
    _mm_store_si128(reinterpret_cast<__m128i*>(z), vw);
    _mm_store_si128(reinterpret_cast<__m128i*>(w), nw);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), nw);
}
