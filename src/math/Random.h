#pragma once

#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

#include <cstdint>

// Marsaglia's xorshift128. The seeding writes the four words straight from the
// seed with the Mersenne-Twister initialisation multiplier, so a seed fixes
// every sequence drawn from it.
constexpr uint32_t kRandomSeedMultiplier = 1812433253u;
// The multiplier squared and cubed modulo 2^32: the z and w words in closed form.
constexpr uint32_t kRandomSeedMultiplier2 = 88293849u;
constexpr uint32_t kRandomSeedMultiplier3 = 1790253981u;
// Lane k of a four-lane state is seeded with seed + k times this.
constexpr uint32_t kRandomLaneSeedStep = 367u;
// A float draw keeps the low 23 bits; the scale maps 0x7FFFFF to exactly 1, so
// both ends of 0..1 can be drawn.
constexpr uint32_t kRandomFloatMask = 0x7FFFFFu;
constexpr float kRandomFloatScale = 1.0f / 8388607.0f;
// Below this length the four draws of a normalised rotation give the identity.
constexpr float kRandomRotationEpsilon = 1.0e-6f;

struct RandomState
{
    uint32_t x, y, z, w;

    constexpr void Seed(uint32_t seed)
    {
        x = seed;
        y = x * kRandomSeedMultiplier + 1;
        z = y * kRandomSeedMultiplier + 1;
        w = z * kRandomSeedMultiplier + 1;
    }

    // The new w.
    uint32_t Next()
    {
        uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }

    // One draw in 0..1, both ends included.
    float NextFloat01() { return float(Next() & kRandomFloatMask) * kRandomFloatScale; }
    // min = max: min, no draw. min < max: min .. max - 1. max < min: max + 1 .. min.
    // The span is taken as an unsigned difference, so the full 32-bit range works.
    int32_t RangeInt(int32_t min, int32_t max)
    {
        if (min < max)
            return int32_t(uint32_t(min) + Next() % (uint32_t(max) - uint32_t(min)));
        if (max < min)
            return int32_t(uint32_t(min) - Next() % (uint32_t(min) - uint32_t(max)));
        return min;
    }
    // A float between min (r = 1) and max (r = 0).
    float RangeFloat(float min, float max)
    {
        const float r = NextFloat01();
        return (1.0f - r) * max + r * min;
    }
    Vector2 PointOnCircle();
    Vector2 PointInDisc();
    Vector3 PointOnSphere();
    Vector3 PointInBall();
    Quaternion UniformRotation();
    Quaternion NormalisedRotation();
};

// Four independent states side by side, words grouped by name so that one
// vector register holds the same word of every lane.
struct alignas(16) RandomState4
{
    uint32_t x[4];
    uint32_t y[4];
    uint32_t z[4];
    uint32_t w[4];

    void Seed(uint32_t seed);
    // Advances every lane by one step and writes the four new w words.
    void Next(uint32_t out[4]);
};

RandomState& GetGlobalRandom();
