#pragma once

#include "math/Color.h"
#include "math/Gradient.h"

#include <emmintrin.h>

#include <cstdint>

// Which alternative of a colour parameter counts.
enum class ParticleGradientMode : int16_t
{
    OneColor = 0,
    OneGradient = 1,
    RandomBetweenColors = 2,
    RandomBetweenGradients = 3,
    // Any larger value evaluates like this one.
    RandomFromGradient = 4,
};

// How a four-wide evaluator samples one gradient; fixed per instance so that
// the per-group work carries no test of the gradients' modes.
enum class GradientSampling
{
    Blended,
    Stepped,
};

// A random value times this, rounded toward zero, is the blend weight of a
// random colour blend: 0 gives the min colour, a draw of exactly 1 the max.
constexpr float kParticleColorBlendScale = 256.0f;
// Added to the weighted channel difference before it is shifted down by 8: the
// rounding of every packed-colour blend.
constexpr int32_t kParticleColorBlendRounding = kBlendRounding;

// Per lane and channel a + (((b - a) × w + rounding) >> 8), one weight of
// 0..256 per lane (256 gives b).
__m128i BlendPackedColorLanes(__m128i a, __m128i b, __m128i weights);

// A colour setting of a particle module: all alternatives at once and the mode
// that picks one. Four-lane values (times, randoms, results) belong to four
// particles, lane i to the i-th.
struct ParticleGradient
{
    Gradient maxGradient;
    Gradient minGradient;
    PackedColor minColor{255, 255, 255, 255};
    PackedColor maxColor{255, 255, 255, 255};
    int16_t mode = int16_t(ParticleGradientMode::OneColor);

    using Evaluate4Function = PackedColor* (ParticleGradient::*)(PackedColor* out, const float* times,
                                                                 const float* randoms) const;

    // Four colours by the mode; the variant fixes how the max gradient (modes 1
    // and 3) and the min gradient (mode 3) are sampled. Times are read only in
    // modes 1 and 3, randoms only in modes 2 and above. Returns out.
    template <GradientSampling MaxSampling, GradientSampling MinSampling>
    PackedColor* Evaluate4(PackedColor* out, const float* times, const float* randoms) const;
    // The max gradient's table, and in mode RandomBetweenGradients the min
    // gradient's too; the second table is not touched otherwise.
    void BuildKeyTables(GradientSampleTable& first, GradientSampleTable& second) const;

    // The stored form (version 2), one body for every pass. It lives with the
    // curve parameter's (particles/modules/ParticleModuleTransfers.h), above the
    // serialization passes.
    template <class Pass> void Transfer(Pass& pass, const char* name, uint32_t metaFlags = 0);

    // The variant that matches the two gradients' own modes.
    Evaluate4Function ChooseEvaluate4() const;
    // One colour at the time with the random value: the first lane of the
    // matching variant.
    PackedColor EvaluatePacked(float time, float random) const;

    // The max gradient at the random values, by that gradient's own mode.
    PackedColor* EvaluateRandomColor4(PackedColor* out, const float* randoms) const;
    // The min colour blended toward the max colour by each lane's random value.
    PackedColor* EvaluateRandomColors4(PackedColor* out, const float* randoms) const;
    // Both gradients at the lane's time, then the min one's colour blended
    // toward the max one's by the lane's random value.
    template <GradientSampling MaxSampling, GradientSampling MinSampling>
    PackedColor* EvaluateRandomGradients4(PackedColor* out, const float* times, const float* randoms) const;
};
