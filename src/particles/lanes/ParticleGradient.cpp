/*
 * Evaluates a particle colour setting for four particles at a time. ChooseEvaluate4 turns the two
 * gradients' modes into a variant of Evaluate4, which switches on the setting's own mode and then
 * broadcasts a colour, samples a gradient, or blends two colours by a random weight. The random
 * blends meet in BlendPackedColorLanes, which works on whole registers of packed 8-bit channels.
 * Single colours take the same route with four equal lanes, so both ways agree.
 */
#include "particles/lanes/ParticleGradient.h"

#include <immintrin.h>

namespace {

// Sampling is trusted to match the gradient's mode; nothing here checks it. ChooseEvaluate4 is
// what keeps the two in step.
template <GradientSampling Sampling> void SampleGradient(const Gradient& gradient, const float* times, PackedColor* out)
{
    if constexpr (Sampling == GradientSampling::Blended)
        Gradient::Sample(gradient, times, out);
    else
        Gradient::SampleStepped(gradient, times, out);
}

__m128i BlendLanes(__m128i a, __m128i b, const float* randoms)
{
    return BlendPackedColorLanes(
        a, b, _mm_cvttps_epi32(_mm_mul_ps(_mm_loadu_ps(randoms), _mm_set1_ps(kParticleColorBlendScale))));
}

__m128i LoadColors(const PackedColor* colors)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors));
}

__m128i BroadcastColor(PackedColor color)
{
    uint32_t word;
    static_assert(sizeof(word) == sizeof(color));
    // A byte copy keeps the channels in memory order, so the lanes match what LoadColors reads
    // from an array.
    __builtin_memcpy(&word, &color, sizeof(word));
    return _mm_set1_epi32(int32_t(word));
}

} // namespace

// Computed as (a * (256 - w) + b * w + rounding) >> 8: the same value (256 * a
// is a whole multiple of 256), and every term stays within 16 unsigned bits.
__m128i BlendPackedColorLanes(__m128i a, __m128i b, __m128i weights)
{
    const __m128i weights16 = _mm_packs_epi32(weights, weights);
    // The weights go from w0 w1 w2 w3 to w0 w0 w1 w1 w2 w2 w3 w3, and the next two unpacks double
    // them again: one 16-bit copy for each of a colour's four channels, lanes 0 and 1 in the low
    // half, 2 and 3 in the high.
    const __m128i pairs = _mm_unpacklo_epi16(weights16, weights16);
    const __m128i lowWeights = _mm_unpacklo_epi32(pairs, pairs);
    const __m128i highWeights = _mm_unpackhi_epi32(pairs, pairs);
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(256);
    const __m128i rounding = _mm_set1_epi16(int16_t(kParticleColorBlendRounding));
    auto half = [&](__m128i a16, __m128i b16, __m128i w) {
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a16, _mm_sub_epi16(full, w)), _mm_mullo_epi16(b16, w));
        // The shift must be logical: sums reach 255 * 256 = 65280, which is negative as a signed
        // 16-bit value. With a = 100, b = 200 and w = 128 the sum before rounding is 38400, or 150
        // * 256.
        return _mm_srli_epi16(_mm_add_epi16(sum, rounding), 8);
    };
    const __m128i low = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), lowWeights);
    const __m128i high = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), highWeights);
    return _mm_packus_epi16(low, high);
}

PackedColor* ParticleGradient::EvaluateRandomColor4(PackedColor* out, const float* randoms) const
{
    // The mode is tested at run time because this function has no sampling parameter; Evaluate4's
    // variant has no effect on this path.
    if (maxGradient.mode == int32_t(GradientMode::Blend))
        Gradient::Sample(maxGradient, randoms, out);
    else
        Gradient::SampleStepped(maxGradient, randoms, out);
    return out;
}

PackedColor* ParticleGradient::EvaluateRandomColors4(PackedColor* out, const float* randoms) const
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), BlendLanes(BroadcastColor(minColor), BroadcastColor(maxColor), randoms));
    return out;
}

template <GradientSampling MaxSampling, GradientSampling MinSampling>
PackedColor* ParticleGradient::EvaluateRandomGradients4(PackedColor* out, const float* times,
                                                        const float* randoms) const
{
    PackedColor high[4], low[4];
    SampleGradient<MaxSampling>(maxGradient, times, high);
    SampleGradient<MinSampling>(minGradient, times, low);
    // The min gradient's colours go first, so a random of 0 yields them unchanged.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), BlendLanes(LoadColors(low), LoadColors(high), randoms));
    return out;
}

template <GradientSampling MaxSampling, GradientSampling MinSampling>
PackedColor* ParticleGradient::Evaluate4(PackedColor* out, const float* times, const float* randoms) const
{
    // The mode is read on each call, so a changed mode takes effect even through a variant chosen
    // earlier.
    switch (mode)
    {
    case int16_t(ParticleGradientMode::OneColor):
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), BroadcastColor(maxColor));
        return out;
    case int16_t(ParticleGradientMode::OneGradient):
        SampleGradient<MaxSampling>(maxGradient, times, out);
        return out;
    case int16_t(ParticleGradientMode::RandomBetweenColors):
        return EvaluateRandomColors4(out, randoms);
    case int16_t(ParticleGradientMode::RandomBetweenGradients):
        return EvaluateRandomGradients4<MaxSampling, MinSampling>(out, times, randoms);
    default:
        return EvaluateRandomColor4(out, randoms);
    }
}

void ParticleGradient::BuildKeyTables(GradientSampleTable& first, GradientSampleTable& second) const
{
    maxGradient.BuildSampleTable(first);
    // The random-from-gradient mode also samples only the max gradient, so the first table is
    // enough for it.
    if (mode == int16_t(ParticleGradientMode::RandomBetweenGradients))
        minGradient.BuildSampleTable(second);
}

ParticleGradient::Evaluate4Function ParticleGradient::ChooseEvaluate4() const
{
    // Any mode other than Blend counts as stepped. The result reflects the gradients' modes at
    // this moment: choose again after either changes.
    const bool maxStepped = maxGradient.mode != int32_t(GradientMode::Blend);
    const bool minStepped = minGradient.mode != int32_t(GradientMode::Blend);
    if (maxStepped)
        return minStepped ? &ParticleGradient::Evaluate4<GradientSampling::Stepped, GradientSampling::Stepped>
                          : &ParticleGradient::Evaluate4<GradientSampling::Stepped, GradientSampling::Blended>;
    return minStepped ? &ParticleGradient::Evaluate4<GradientSampling::Blended, GradientSampling::Stepped>
                      : &ParticleGradient::Evaluate4<GradientSampling::Blended, GradientSampling::Blended>;
}

PackedColor ParticleGradient::EvaluatePacked(float time, float random) const
{
    alignas(16) const float times[4] = {time, time, time, time};
    alignas(16) const float randoms[4] = {random, random, random, random};
    alignas(16) PackedColor out[4];
    (this->*ChooseEvaluate4())(out, times, randoms);
    return out[0];
}

#define GANNET_PARTICLE_GRADIENT_VARIANT(MaxSampling, MinSampling)                                                     \
    template PackedColor* ParticleGradient::Evaluate4<GradientSampling::MaxSampling, GradientSampling::MinSampling>(  \
        PackedColor*, const float*, const float*) const;                                                              \
    template PackedColor*                                                                                             \
    ParticleGradient::EvaluateRandomGradients4<GradientSampling::MaxSampling, GradientSampling::MinSampling>(         \
        PackedColor*, const float*, const float*) const;
// The template bodies live in this file, so other files can link only to the pairs instantiated
// here. These four cover every result of ChooseEvaluate4.
GANNET_PARTICLE_GRADIENT_VARIANT(Blended, Blended)
GANNET_PARTICLE_GRADIENT_VARIANT(Stepped, Blended)
GANNET_PARTICLE_GRADIENT_VARIANT(Blended, Stepped)
GANNET_PARTICLE_GRADIENT_VARIANT(Stepped, Stepped)
#undef GANNET_PARTICLE_GRADIENT_VARIANT
