#include "particles/modules/SpawnRateModule.h"

#include <xmmintrin.h>

#include <cmath>

namespace
{

// Lane 0 of the curve at the normalised time, all four lanes alike.
float EvaluateRate(ParticleCurve& curve, float normalizedTime, float random)
{
    const float value = _mm_cvtss_f32(curve.Evaluate4(_mm_set1_ps(normalizedTime), _mm_set1_ps(random)));
    return value > 0.0f ? value : 0.0f;
}

} // namespace

SpawnRateModule::SpawnRateModule() : ParticleModule(true)
{
    rateOverTime.SetScalar(kDefaultSpawnRate);
    rateOverDistance.SetScalar(0.0f);
}

void SpawnRateModule::Validate()
{
    ClampCurveScalar(rateOverTime, 0.0f, kParticleNoUpperLimit);
    ClampCurveScalar(rateOverDistance, 0.0f, kParticleNoUpperLimit);
    // The counting reads only the four slots.
    burstCount = ClampBurstCount(burstCount);
    for (int32_t i = 0; i < burstCount; ++i)
    {
        burstTime[i] = ClampParticleValue(burstTime[i], 0.0f, kParticleNoUpperLimit);
        if (burstMinCount[i] < 0)
            burstMinCount[i] = 0;
        if (burstMaxCount[i] < burstMinCount[i])
            burstMaxCount[i] = burstMinCount[i];
    }
}

int32_t SpawnRateModule::CountByTime(EmissionCounters& counters, int32_t& continuous, float t0, float t1,
                                     float duration)
{
    // Taken even when nothing is emitted, so that the draws do not depend on the rate.
    const float r = counters.random.NextFloat01();
    const float a = t0 > 0.0f ? t0 : 0.0f;
    const float end = t1 > 0.0f ? t1 : 0.0f;
    float amount = 0.0f;
    if (rateOverTime.scalar > 0.0f)
    {
        float b = end, extra = 0.0f;
        if (a > b)
        {
            // The cycle wrapped inside the step: the part after the wrap, then
            // the rest of the old cycle sampled at its end.
            extra = EvaluateRate(rateOverTime, b / duration, r) * b;
            b = duration;
        }
        amount = (b - a) * EvaluateRate(rateOverTime, b / duration, r) + extra;
    }
    const int32_t bursts = a > end ? CountBursts(counters, 0.0f, end) +
                                         CountBursts(counters, a, duration + kBurstCycleEndEpsilon)
                                   : CountBursts(counters, a, end);
    return Accumulate(counters, continuous, amount, bursts);
}

int32_t SpawnRateModule::CountByDistance(EmissionCounters& counters, const Vector3& velocity, float time,
                                         float step, float duration)
{
    if (rateOverDistance.scalar == 0.0f)
        return 0;
    const float r = counters.random.NextFloat01();
    const float k = EvaluateRate(rateOverDistance, time / duration, r);
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
    int32_t ignored = 0;
    return Accumulate(counters, ignored, k * step * speed, 0);
}

int32_t SpawnRateModule::CountBursts(EmissionCounters& counters, float lower, float upper) const
{
    uint32_t sum = 0;
    const int32_t used = UsedBurstCount();
    for (int32_t i = 0; i < used; ++i)
    {
        if (!(lower <= burstTime[i] && burstTime[i] < upper))
            continue;
        const int64_t lo = burstMinCount[i], hi = burstMaxCount[i];
        if (hi + 1 > lo)
        {
            // The span of the full 32-bit range wraps to 0: every draw is in it.
            const uint32_t span = uint32_t(hi) + 1u - uint32_t(lo);
            const uint32_t w = counters.random.Next();
            sum += uint32_t(lo) + (span != 0 ? w % span : w);
        }
        else if (hi + 1 < lo)
        {
            const uint32_t span = uint32_t(lo) - uint32_t(hi) - 1u;
            sum += uint32_t(lo) - counters.random.Next() % span;
        }
        else
            sum += uint32_t(lo);
    }
    return int32_t(sum);
}

int32_t SpawnRateModule::Accumulate(EmissionCounters& counters, int32_t& whole, float amount, int32_t extra)
{
    counters.emitFraction += amount;
    // A fraction beyond the integers, which no store could hold, is cut.
    const float carried = counters.emitFraction;
    whole = carried < 2147483520.0f ? int32_t(carried) : 2147483520;
    if (!(carried > -2147483520.0f))
        whole = 0;
    counters.emitFraction -= float(whole);
    counters.emitSpacing = amount >= kEmitSpacingThreshold ? 1.0f / amount : 1.0f;
    return int32_t(uint32_t(whole) + uint32_t(extra));
}
