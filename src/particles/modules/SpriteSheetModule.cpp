#include "particles/modules/SpriteSheetModule.h"
#include "particles/modules/RandomValues.h"

#include <emmintrin.h>

#include <algorithm>

namespace {

using CurveCache = KeyframeCurve::Cache;

__m128 Lerp4(__m128 low, __m128 high, __m128 r)
{
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(high, low), r), low);
}

// x - floor(x) without SSE4.1. From 2^23 up every float is whole, and the
// conversion would overflow there, so those lanes give 0.
__m128 Fraction4(__m128 x)
{
    const __m128 absX = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
    const __m128 small = _mm_cmplt_ps(absX, _mm_set1_ps(8388608.0f));
    __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    whole = _mm_sub_ps(whole, _mm_and_ps(_mm_cmpgt_ps(whole, x), _mm_set1_ps(1.0f)));
    const __m128 fraction = _mm_sub_ps(x, whole);
    return _mm_and_ps(small, fraction);
}

float Fraction(float x)
{
    alignas(16) float out[4];
    _mm_store_ps(out, Fraction4(_mm_set1_ps(x)));
    return out[0];
}

// The per-particle random value of one use for four seeds, as
// ParticleRandomWord folds it: the generator's fourth seeding word in one
// multiply instead of three.
__m128 SheetRandom4(const uint32_t* seeds, uint32_t offset)
{
    const __m128i seed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(seeds));
    const __m128i s0 = _mm_add_epi32(seed, _mm_set1_epi32(int32_t(offset)));
    const __m128i s3 = _mm_add_epi32(MultiplyLow32(seed, _mm_set1_epi32(int32_t(kRandomSeedMultiplier3))),
                                     _mm_set1_epi32(int32_t(offset * kRandomSeedMultiplier3 + kRandomSeedFoldedAddend)));
    const __m128i t = _mm_xor_si128(s0, _mm_slli_epi32(s0, 11));
    const __m128i w = _mm_xor_si128(_mm_xor_si128(s3, _mm_srli_epi32(s3, 19)), _mm_xor_si128(t, _mm_srli_epi32(t, 8)));
    const __m128i bits = _mm_and_si128(w, _mm_set1_epi32(int32_t(kRandomFloatMask)));
    return _mm_mul_ps(_mm_cvtepi32_ps(bits), _mm_set1_ps(kRandomFloatScale));
}

float FirstKeyValue(const KeyframeCurve& curve)
{
    return curve.GetKeyCount() ? curve.GetKey(0).value : 0.0f;
}

// A curve read four particles at a time through caches of its own: the
// geometry jobs of several cameras may read one module at once, so the
// curve's own evaluation caches stay untouched.
struct CurveReader
{
    explicit CurveReader(const ParticleCurve& c) : curve(c) {}

    // Every mode through the keyframe curves.
    __m128 General(__m128 times, __m128 randoms)
    {
        const float s = curve.scalar;
        switch (curve.mode)
        {
        case int16_t(ParticleCurveMode::Constant):
            return _mm_set1_ps(s);
        case int16_t(ParticleCurveMode::RandomBetweenConstants):
            return Lerp4(_mm_set1_ps(FirstKeyValue(curve.minCurve) * s),
                         _mm_set1_ps(FirstKeyValue(curve.maxCurve) * s), randoms);
        default:
            break;
        }
        // Evaluation through a caller's cache leaves the curve as it is.
        auto& maxCurve = const_cast<KeyframeCurve&>(curve.maxCurve);
        auto& minCurve = const_cast<KeyframeCurve&>(curve.minCurve);
        alignas(16) float t[4], high[4], low[4];
        _mm_store_ps(t, times);
        for (int i = 0; i < 4; ++i)
            high[i] = maxCurve.Evaluate(t[i], &maxCache) * s;
        if (curve.mode != int16_t(ParticleCurveMode::RandomBetweenCurves))
            return _mm_load_ps(high);
        for (int i = 0; i < 4; ++i)
            low[i] = minCurve.Evaluate(t[i], &minCache) * s;
        return Lerp4(_mm_load_ps(low), _mm_load_ps(high), randoms);
    }

    // The fast forms where they are valid, the curves otherwise.
    __m128 Any(__m128 times, __m128 randoms)
    {
        if (curve.mode == int16_t(ParticleCurveMode::Constant) ||
            curve.mode == int16_t(ParticleCurveMode::RandomBetweenConstants) || !curve.fastFormsValid)
            return General(times, randoms);
        return Lerp4(curve.minForm.Evaluate(times), curve.maxForm.Evaluate(times), randoms);
    }

    bool Varies() const { return curve.mode != int16_t(ParticleCurveMode::Constant); }

    const ParticleCurve& curve;
    CurveCache maxCache, minCache;
};

} // namespace

void SpriteSheetModule::ComputeFrames(const ParticleArrays& particles, float* out) const
{
    const uint32_t n = (particles.GetCount() + 3) & ~3u;
    if (n == 0)
        return;
    // Stored values are repaired by Validate, written ones are not: every
    // use keeps them inside the ranges Validate would.
    const int32_t rows = std::max(tilesY, 1);
    const float cycles = std::max(std::trunc(cycleCount), 1.0f);
    const bool singleRow = animationType == 1;
    const bool rowPerParticle = singleRow && randomRow;
    const float rowSize = 1.0f / float(rows);
    const float fixedRowStart = float(std::clamp(rowIndex, 0, rows - 1)) * rowSize;

    CurveReader start(startFrame), frame(frameOverTime);
    const __m128 startTime = _mm_set1_ps(kSpriteSheetStartFrameTime);
    const uint32_t* seeds = particles.randomSeed.data();
    const float* ages = particles.age.data();

    // Whole sheet: frac(v); one row: the row's start plus frac(v) of a row.
    const __m128 cycles4 = _mm_set1_ps(cycles);
    const __m128 rowSize4 = _mm_set1_ps(singleRow ? rowSize : 1.0f);
    const __m128 rowStart4 = _mm_set1_ps(singleRow ? fixedRowStart : 0.0f);
    const __m128 rows4 = _mm_set1_ps(float(rows));
    const __m128 lastRow4 = _mm_set1_ps(float(rows - 1));
    auto place = [&](__m128 v, uint32_t i) {
        __m128 rowStart = rowStart4;
        if (rowPerParticle)
        {
            // The largest draw is exactly 1: it picks the last row.
            const __m128 r = SheetRandom4(seeds + i, kSpriteSheetRowRandomOffset);
            const __m128 row = _mm_min_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(r, rows4))), lastRow4);
            rowStart = _mm_mul_ps(row, rowSize4);
        }
        _mm_storeu_ps(out + i, _mm_add_ps(rowStart, _mm_mul_ps(Fraction4(v), rowSize4)));
    };
    // The start frame is read at one fixed time: in every mode a value
    // between two ends by the particle's random value.
    const __m128 startLow = start.General(startTime, _mm_setzero_ps());
    const __m128 startSpan = _mm_sub_ps(start.General(startTime, _mm_set1_ps(1.0f)), startLow);
    const bool startRandom = _mm_movemask_ps(_mm_cmpneq_ps(startSpan, _mm_setzero_ps())) != 0;
    auto startAt = [&](uint32_t i) {
        if (!startRandom)
            return startLow;
        return _mm_add_ps(startLow, _mm_mul_ps(startSpan, SheetRandom4(seeds + i, kSpriteSheetStartFrameRandomOffset)));
    };
    auto timesAt = [&](uint32_t i) {
        return _mm_mul_ps(_mm_load_ps(ages + i), _mm_set1_ps(kParticleAgeToNormalized));
    };

    // Neither curve varies: one value for every particle (each its own row
    // when the rows are random).
    if (!start.Varies() && !frame.Varies())
    {
        const float v = startFrame.scalar + frameOverTime.scalar * cycles;
        if (!rowPerParticle)
        {
            const float position =
                singleRow ? fixedRowStart + Fraction(v) * rowSize : Fraction(v);
            std::fill(out, out + n, position);
            return;
        }
        for (uint32_t i = 0; i < n; i += 4)
            place(_mm_set1_ps(v), i);
        return;
    }

    const int16_t mode = frameOverTime.mode;
    const bool forms = frameOverTime.fastFormsValid;
    if (mode == int16_t(ParticleCurveMode::Constant))
    {
        const __m128 frames = _mm_mul_ps(_mm_set1_ps(frameOverTime.scalar), cycles4);
        for (uint32_t i = 0; i < n; i += 4)
            place(_mm_add_ps(startAt(i), frames), i);
    }
    else if (mode == int16_t(ParticleCurveMode::RandomBetweenConstants) ||
             (mode == int16_t(ParticleCurveMode::RandomBetweenCurves) && forms))
    {
        for (uint32_t i = 0; i < n; i += 4)
        {
            const __m128 r = SheetRandom4(seeds + i, kSpriteSheetFrameRandomOffset);
            place(_mm_add_ps(startAt(i), _mm_mul_ps(frame.Any(timesAt(i), r), cycles4)), i);
        }
    }
    else if (mode == int16_t(ParticleCurveMode::Curve) && forms)
    {
        const TwoSegmentPolynomial& form = frameOverTime.maxForm;
        for (uint32_t i = 0; i < n; i += 4)
            place(_mm_add_ps(startAt(i), _mm_mul_ps(form.Evaluate(timesAt(i)), cycles4)), i);
    }
    else
        ComputeFramesGeneral(particles, out);
}

void SpriteSheetModule::ComputeFramesGeneral(const ParticleArrays& particles, float* out) const
{
    const uint32_t n = (particles.GetCount() + 3) & ~3u;
    const int32_t rows = std::max(tilesY, 1);
    const float cycles = std::max(std::trunc(cycleCount), 1.0f);
    const bool singleRow = animationType == 1;
    const float rowSize = singleRow ? 1.0f / float(rows) : 1.0f;
    const float fixedRowStart = singleRow ? float(std::clamp(rowIndex, 0, rows - 1)) * rowSize : 0.0f;
    CurveReader start(startFrame), frame(frameOverTime);
    const uint32_t* seeds = particles.randomSeed.data();
    const bool startRandom = startFrame.mode == int16_t(ParticleCurveMode::RandomBetweenConstants) ||
                             startFrame.mode == int16_t(ParticleCurveMode::RandomBetweenCurves);
    const bool frameRandom = frameOverTime.mode == int16_t(ParticleCurveMode::RandomBetweenConstants) ||
                             frameOverTime.mode == int16_t(ParticleCurveMode::RandomBetweenCurves);
    const bool rowRandom = singleRow && randomRow;
    const __m128 none = _mm_setzero_ps();
    for (uint32_t i = 0; i < n; i += 4)
    {
        const __m128 s = start.General(_mm_set1_ps(kSpriteSheetStartFrameTime),
                                       startRandom ? ParticleRandomValue4(seeds + i, kSpriteSheetStartFrameRandomOffset)
                                                   : none);
        const __m128 t = _mm_mul_ps(_mm_load_ps(particles.age.data() + i), _mm_set1_ps(kParticleAgeToNormalized));
        const __m128 f =
            frame.General(t, frameRandom ? ParticleRandomValue4(seeds + i, kSpriteSheetFrameRandomOffset) : none);
        alignas(16) float v[4], rows4[4];
        _mm_store_ps(v, Fraction4(_mm_add_ps(s, _mm_mul_ps(f, _mm_set1_ps(cycles)))));
        _mm_store_ps(rows4, rowRandom ? ParticleRandomValue4(seeds + i, kSpriteSheetRowRandomOffset) : none);
        for (int k = 0; k < 4; ++k)
        {
            float rowStart = fixedRowStart;
            if (rowRandom)
                rowStart = float(std::min(int32_t(rows4[k] * float(rows)), rows - 1)) * rowSize;
            out[i + uint32_t(k)] = rowStart + v[k] * rowSize;
        }
    }
}
