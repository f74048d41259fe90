#pragma once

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
