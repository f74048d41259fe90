#include "math/Random.h"

#include <emmintrin.h>

namespace
{
// Seeded like Seed(0) so that an unseeded global state is not the all-zero
// state, from which xorshift never leaves.
constinit RandomState g_GlobalRandom{0u, 1u, 1812433254u, 1900727103u};
} // namespace

RandomState& GetGlobalRandom()
{
    return g_GlobalRandom;
}

void RandomState4::Seed(uint32_t seed)
{
    for (uint32_t k = 0; k < 4; ++k)
    {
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
    _mm_store_si128(reinterpret_cast<__m128i*>(x), _mm_load_si128(reinterpret_cast<const __m128i*>(y)));
    _mm_store_si128(reinterpret_cast<__m128i*>(y), _mm_load_si128(reinterpret_cast<const __m128i*>(z)));
    _mm_store_si128(reinterpret_cast<__m128i*>(z), vw);
    _mm_store_si128(reinterpret_cast<__m128i*>(w), nw);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), nw);
}
