#pragma once

#include "math/Random.h"

#include <immintrin.h>

#include <cstdint>

// SSE2 has no 32-bit low multiply: two widening multiplies on the even and odd
// lanes, put back in place.
inline __m128i MultiplyLow32(__m128i a, __m128i b)
{
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// One xorshift128 generator per lane, each lane one particle. The seeding is the
// per-particle scheme every random draw of the particle code uses, so a lane
// seeded with a particle's seed plus a use's offset gives that use's value.
struct Random4
{
    __m128i x, y, z, w;

    // x := the seeds; y, z and w each the previous word times the seed
    // multiplier plus one.
    void Seed(__m128i seeds)
    {
        const __m128i multiplier = _mm_set1_epi32(int32_t(kRandomSeedMultiplier));
        const __m128i one = _mm_set1_epi32(1);
        x = seeds;
        y = _mm_add_epi32(MultiplyLow32(x, multiplier), one);
        z = _mm_add_epi32(MultiplyLow32(y, multiplier), one);
        w = _mm_add_epi32(MultiplyLow32(z, multiplier), one);
    }
    void Seed(const uint32_t seeds[4]) { Seed(_mm_loadu_si128(reinterpret_cast<const __m128i*>(seeds))); }

    // One step per lane; the new w.
    __m128i NextBits()
    {
        const __m128i t = _mm_xor_si128(x, _mm_slli_epi32(x, 11));
        x = y;
        y = z;
        z = w;
        w = _mm_xor_si128(_mm_xor_si128(w, _mm_srli_epi32(w, 19)), _mm_xor_si128(t, _mm_srli_epi32(t, 8)));
        return w;
    }

    // The low 23 bits of each lane on the unit interval, with the scale every
    // random draw of the engine uses (both ends can be drawn).
    __m128 NextFloat()
    {
        const __m128i bits = _mm_and_si128(NextBits(), _mm_set1_epi32(int32_t(kRandomFloatMask)));
        return _mm_mul_ps(_mm_cvtepi32_ps(bits), _mm_set1_ps(kRandomFloatScale));
    }
};

// The first draw of a generator seeded with the four seeds: per lane a pure
// function of that lane's seed. Callers add their use's offset to each seed.
inline __m128 RandomFloat4FromSeeds(__m128i seeds)
{
    Random4 random;
    random.Seed(seeds);
    return random.NextFloat();
}

inline void RandomFloat4FromSeeds(const uint32_t seeds[4], float out[4])
{
    _mm_storeu_ps(out, RandomFloat4FromSeeds(_mm_loadu_si128(reinterpret_cast<const __m128i*>(seeds))));
}
