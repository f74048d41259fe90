#pragma once

#include "math/Random.h"
#include "particles/kernels/ParticleKernelConstants.h"
#include "particles/lanes/Random4.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

// A value that must stay the same over a particle's life is never drawn from a
// shared generator: it comes from the particle's seed plus an offset of its
// own use, through the first step of a generator seeded with that sum. The
// result does not depend on the order, the thread or the group of four that
// computes it.

// The offsets of the module uses, one per use. Every new use takes a value of
// its own here; kParticleRandomOffsets below checks that no two uses (the
// vertex kernels' included) share one.
constexpr uint32_t kSizeByAgeRandomOffset = 0x8D2C8431u;
constexpr uint32_t kSizeFromSpeedRandomOffset = 0xF3857F6Fu;
// Whether a new particle's start rotation and spin run the other way.
constexpr uint32_t kRotationFlipRandomOffset = 0x5BD1E995u;
// Each particle's own gravity factor in the random modes of the multiplier.
constexpr uint32_t kGravityMultiplierRandomOffset = 0xC2B2AE35u;

// A new particle's start speed, and its share of the emitter's velocity.
constexpr uint32_t kStartSpeedRandomOffset = 0x27D4EB2Fu;
constexpr uint32_t kEmitterVelocityRandomOffset = 0x165667B1u;
// The tints by age and by speed, the velocity and force by age and the speed
// limit.
constexpr uint32_t kColorByAgeRandomOffset = 0x591BC05Cu;
constexpr uint32_t kColorFromSpeedRandomOffset = 0x40EB95E4u;
constexpr uint32_t kVelocityByAgeRandomOffset = 0x7FEB352Du;
constexpr uint32_t kForceByAgeRandomOffset = 0x846CA68Bu;
constexpr uint32_t kSpeedLimitRandomOffset = 0x2C1B3C6Du;
// The spin curves' random modes by age and by speed (their flip is the start
// rotation's, so a flipped particle turns the other way throughout), and the
// turbulence strengths.
constexpr uint32_t kSpinByAgeRandomOffset = 0x1B873593u;
constexpr uint32_t kSpinFromSpeedRandomOffset = 0x68E31DA4u;
constexpr uint32_t kTurbulenceRandomOffset = 0xCC9E2D51u;

// The sprite sheet's start frame, its frame over time and its random row.
constexpr uint32_t kSpriteSheetStartFrameRandomOffset = 0x9E3779B9u;
constexpr uint32_t kSpriteSheetFrameRandomOffset = 0x68E31DA5u;
constexpr uint32_t kSpriteSheetRowRandomOffset = 0xB5297A4Du;
// A trail point's lifetime, and whether the particle has a trail at all.
constexpr uint32_t kTrailLifetimeRandomOffset = 0x34BBAB1Bu;
constexpr uint32_t kTrailRatioRandomOffset = 0u - 0x75400CA0u;
// A particle light's range and intensity factors.
constexpr uint32_t kParticleLightRangeRandomOffset = 0xAAA0982Au;
constexpr uint32_t kParticleLightIntensityRandomOffset = 0x5B5B290Au;

constexpr uint32_t kParticleRandomOffsets[] = {
    kStartSpeedRandomOffset,    kEmitterVelocityRandomOffset, kSizeByAgeRandomOffset,
    kSizeFromSpeedRandomOffset, kRotationFlipRandomOffset,    kGravityMultiplierRandomOffset,
    kQuadFlipUSeedOffset,       kQuadFlipVSeedOffset,         kQuadRandomSeedOffset1,
    kQuadRandomSeedOffset2,     kQuadRandomSeedOffset3,
    kColorByAgeRandomOffset,    kColorFromSpeedRandomOffset,  kVelocityByAgeRandomOffset,
    kForceByAgeRandomOffset,    kSpeedLimitRandomOffset,
    kSpriteSheetStartFrameRandomOffset, kSpriteSheetFrameRandomOffset, kSpriteSheetRowRandomOffset,
    kTrailLifetimeRandomOffset, kTrailRatioRandomOffset,
    kParticleLightRangeRandomOffset, kParticleLightIntensityRandomOffset,
    kSpinByAgeRandomOffset,     kSpinFromSpeedRandomOffset,   kTurbulenceRandomOffset,
};

constexpr bool ParticleRandomOffsetsDistinct()
{
    constexpr size_t n = sizeof(kParticleRandomOffsets) / sizeof(kParticleRandomOffsets[0]);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (kParticleRandomOffsets[i] == kParticleRandomOffsets[j])
                return false;
    return true;
}
static_assert(ParticleRandomOffsetsDistinct(), "two uses of the per-particle random values share an offset");

// The seed multiplier's square plus itself plus one: with its cube, the fourth
// state word of seed + offset in one multiply-add.
constexpr uint32_t kRandomSeedFoldedAddend = kRandomSeedMultiplier2 + kRandomSeedMultiplier + 1u;

// The generator word of one particle's use.
constexpr uint32_t ParticleRandomWord(uint32_t seed, uint32_t offset)
{
    const uint32_t s0 = seed + offset;
    const uint32_t s3 =
        seed * kRandomSeedMultiplier3 + (offset * kRandomSeedMultiplier3 + kRandomSeedFoldedAddend);
    const uint32_t t = s0 ^ (s0 << 11);
    return s3 ^ (s3 >> 19) ^ t ^ (t >> 8);
}

// The value in 0..1 (both ends can be drawn) of one particle's use.
inline float ParticleRandomValue(uint32_t seed, uint32_t offset)
{
    return float(ParticleRandomWord(seed, offset) & kRandomFloatMask) * kRandomFloatScale;
}

// The same for four particles at once, lane i from seeds lane i.
inline __m128 ParticleRandomValue4(__m128i seeds, uint32_t offset)
{
    return RandomFloat4FromSeeds(_mm_add_epi32(seeds, _mm_set1_epi32(int32_t(offset))));
}

// Four consecutive seeds of the store; the group need not be aligned.
inline __m128 ParticleRandomValue4(const uint32_t* seeds, uint32_t offset)
{
    return ParticleRandomValue4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(seeds)), offset);
}

// The module's generator in registers for the length of one entry point.
inline Random4 LoadGenerator(const RandomState4& state)
{
    auto load = [](const uint32_t* words) { return _mm_load_si128(reinterpret_cast<const __m128i*>(words)); };
    return Random4{load(state.x), load(state.y), load(state.z), load(state.w)};
}

inline void StoreGenerator(const Random4& generator, RandomState4& state)
{
    _mm_store_si128(reinterpret_cast<__m128i*>(state.x), generator.x);
    _mm_store_si128(reinterpret_cast<__m128i*>(state.y), generator.y);
    _mm_store_si128(reinterpret_cast<__m128i*>(state.z), generator.z);
    _mm_store_si128(reinterpret_cast<__m128i*>(state.w), generator.w);
}
