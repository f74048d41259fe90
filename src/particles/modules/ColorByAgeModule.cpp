/*
 * Tints packed particle colours by a gradient read at each particle's age, four particles at a
 * time. Update builds one ParticleTintEvaluator per call, which samples the gradient's keys into
 * tables, then evaluates it for each group of four and multiplies the result into the colours
 * handed in. ApplyToParticle does the same for one particle through the gradient's own scalar
 * evaluation. Both paths use the same random offset, so a particle draws the same random value in
 * either.
 */
#include "particles/modules/ColorByAgeModule.h"

#include "particles/modules/RandomValues.h"

#include <cstring>

namespace
{

__m128i Broadcast(PackedColor color)
{
    uint32_t word;
    std::memcpy(&word, &color, sizeof(word));
    return _mm_set1_epi32(int32_t(word));
}

__m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// Times into 0..1, a NaN to 0.
__m128 ClampTimes(__m128 times)
{
    // The operand order matters: the SSE maximum returns its second operand when one is NaN, so
    // zero has to stand second.
    return _mm_min_ps(_mm_max_ps(times, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

float LaneMin(__m128 v)
{
    // Swapping the halves and then the neighbours brings the minimum into lane 0: (4, 1, 3, 2)
    // becomes (3, 1, 3, 1), then 1 in every lane.
    v = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(v);
}

// The first key at or after from whose time is not below every lane's time.
int FirstKeyToVisit(const GradientSampleTable& table, int from, __m128 times)
{
    const float earliest = LaneMin(times);
    int i = from;
    // Skipped keys could not have closed a lane, since a lane closes only at a key later than its
    // time.
    while (i < table.count && table.times[i] < earliest)
        ++i;
    return i;
}

} // namespace

__m128i MultiplyPackedColors4(__m128i a, __m128i b)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i rounding = _mm_set1_epi16(int16_t(kParticleTintProductRounding));
    // Works in unsigned 16 bits, which the largest case still fits: 255 × 255 + 128 = 65153, plus
    // 254 is 65407, and the shift gives 255. For 255 × 128 the sum is 32768, plus 128 is 32896,
    // which gives 128.
    auto half = [&](__m128i a16, __m128i b16) {
        const __m128i x = _mm_add_epi16(_mm_mullo_epi16(a16, b16), rounding);
        return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
    };
    return _mm_packus_epi16(half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                            half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
}

__m128i EvaluateBlendedKeyTable4(const GradientSampleTable& table, __m128 times)
{
    __m128i result = Broadcast(kParticleTintDefaultColor);
    if (table.count < 2)
        return result;
    times = ClampTimes(times);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(kParticleColorBlendScale);
    __m128i open = _mm_set1_epi32(-1);
    // Segment i runs from key i - 1 to key i, so the visit starts at 1.
    for (int i = FirstKeyToVisit(table, 1, times); i < table.count; ++i)
    {
        // A zero-length segment has an infinite reciprocal: its NaN at the
        // start clamps to 1, the key it ends at, the same colour as its start.
        const __m128 fraction = _mm_mul_ps(_mm_sub_ps(times, _mm_set1_ps(table.times[i - 1])),
                                           _mm_set1_ps(table.inverseLengths[i]));
        const __m128i weights = _mm_cvttps_epi32(_mm_mul_ps(_mm_max_ps(_mm_min_ps(fraction, one), zero), scale));
        const __m128i blended =
            BlendPackedColorLanes(Broadcast(table.colors[i - 1]), Broadcast(table.colors[i]), weights);
        result = Select(open, blended, result);
        // A lane closes after taking the colour of the first segment that ends beyond its time.
        // With keys at 0, 0.5 and 1, a time of 0.25 closes at key 1 with fraction 0.5. A time of 1
        // never closes and keeps the last key's colour.
        open = _mm_andnot_si128(_mm_castps_si128(_mm_cmplt_ps(times, _mm_set1_ps(table.times[i]))), open);
        if (_mm_movemask_epi8(open) == 0)
            break;
    }
    return result;
}

__m128i EvaluateFixedKeyTable4(const GradientSampleTable& table, __m128 times)
{
    __m128i result = Broadcast(kParticleTintDefaultColor);
    times = ClampTimes(times);
    __m128i open = _mm_set1_epi32(-1);
    for (int i = FirstKeyToVisit(table, 0, times); i < table.count; ++i)
    {
        result = Select(open, Broadcast(table.colors[i]), result);
        // The comparison is strict, so a time equal to a key's moves on to the next key's colour.
        open = _mm_andnot_si128(_mm_castps_si128(_mm_cmplt_ps(times, _mm_set1_ps(table.times[i]))), open);
        if (_mm_movemask_epi8(open) == 0)
            break;
    }
    return result;
}

ParticleTintEvaluator::ParticleTintEvaluator(const ParticleGradient& gradient)
    : m_Gradient(gradient), m_Max(), m_Min(),
      m_MaxFixed(gradient.maxGradient.mode != int32_t(GradientMode::Blend)),
      m_MinFixed(gradient.minGradient.mode != int32_t(GradientMode::Blend)), m_General(gradient.ChooseEvaluate4())
{
    // The tables are filled only for the two modes that read them; the other modes go through
    // m_General. The gradient is held by reference and must outlive the evaluator.
    if (gradient.mode == int16_t(ParticleGradientMode::OneGradient) ||
        gradient.mode == int16_t(ParticleGradientMode::RandomBetweenGradients))
        gradient.BuildKeyTables(m_Max, m_Min);
}

__m128i ParticleTintEvaluator::Evaluate(__m128 times, __m128 randoms) const
{
    auto table = [](const GradientSampleTable& t, bool fixed, __m128 at) {
        return fixed ? EvaluateFixedKeyTable4(t, at) : EvaluateBlendedKeyTable4(t, at);
    };
    switch (m_Gradient.mode)
    {
    case int16_t(ParticleGradientMode::OneGradient):
        return table(m_Max, m_MaxFixed, times);
    case int16_t(ParticleGradientMode::RandomBetweenGradients):
    {
        const __m128i high = table(m_Max, m_MaxFixed, times);
        const __m128i low = table(m_Min, m_MinFixed, times);
        const __m128i weights = _mm_cvttps_epi32(_mm_mul_ps(randoms, _mm_set1_ps(kParticleColorBlendScale)));
        return BlendPackedColorLanes(low, high, weights);
    }
    default:
    {
        alignas(16) float t[4], r[4];
        alignas(16) PackedColor out[4];
        _mm_store_ps(t, times);
        _mm_store_ps(r, randoms);
        (m_Gradient.*m_General)(out, t, r);
        return _mm_load_si128(reinterpret_cast<const __m128i*>(out));
    }
    }
}

PackedColor TintPackedColor(PackedColor color, PackedColor g)
{
    // Adding 1 lets 255 leave the channel unchanged: 256 × c >> 8 is c. The result is cut, not
    // rounded, so 3 tinted by 128 gives 1 here and 2 in MultiplyPackedColors4.
    auto channel = [](uint8_t c, uint8_t t) { return uint8_t(((uint32_t(t) + 1u) * c) >> 8); };
    return PackedColor(channel(color.r, g.r), channel(color.g, g.g), channel(color.b, g.b), channel(color.a, g.a));
}

void ColorByAgeModule::Update(const ParticleArrays& particles, PackedColor* colors) const
{
    const ParticleTintEvaluator tint(color);
    const uint32_t count = particles.GetCount();
    const float* age = particles.age.data();
    const uint32_t* seeds = particles.randomSeed.data();
    const __m128 percent = _mm_set1_ps(0.01f);
    for (uint32_t i = 0; i < count; i += 4)
    {
        // The stored age is in percent of the lifetime. The load is aligned, and both arrays need
        // room up to the next multiple of four: 5 particles touch slots 0 to 7.
        const __m128 t = _mm_mul_ps(_mm_load_ps(age + i), percent);
        const __m128 r = ParticleRandomValue4(seeds + i, kColorByAgeRandomOffset);
        __m128i* slot = reinterpret_cast<__m128i*>(colors + i);
        _mm_storeu_si128(slot, MultiplyPackedColors4(_mm_loadu_si128(slot), tint.Evaluate(t, r)));
    }
}

void ColorByAgeModule::ApplyToParticle(const ScriptParticle& particle, PackedColor& out) const
{
    const float start = particle.startLifetime;
    // The record holds lifetimes instead of an age: a start of 4 with 1 remaining gives 0.75. A
    // zero start lifetime counts as age 0 rather than dividing by zero.
    const float t = start != 0.0f ? (start - particle.remainingLifetime) / start : 0.0f;
    const float r = ParticleRandomValue(particle.randomSeed, kColorByAgeRandomOffset);
    out = TintPackedColor(out, color.EvaluatePacked(t, r));
}
