#include "particles/modules/AgeCurveLanes.h"
#include "particles/modules/RandomValues.h"
#include "particles/modules/SpinByAgeModule.h"
#include "particles/modules/SpinFromSpeedModule.h"

namespace
{

// +1, or -1 in the lanes whose flip value is at or below the chance; the
// flip is the start rotation's, from the particle's seed.
__m128 SpinSigns(const uint32_t* seeds, __m128 chance)
{
    const __m128 values = ParticleRandomValue4(seeds, kRotationFlipRandomOffset);
    const __m128 sign = _mm_and_ps(_mm_cmple_ps(values, chance), _mm_set1_ps(-0.0f));
    return _mm_or_ps(_mm_set1_ps(1.0f), sign);
}

// The curves and the channels they feed: z alone, or all three when the axes
// are separate and the store keeps them.
struct SpinAxes
{
    ParticleCurve* curves[3];
    ParticleFloatChannel* targets[3];
    int count;
};

SpinAxes SelectSpinAxes(ParticleCurve& x, ParticleCurve& y, ParticleCurve& z, bool separate, bool has3D,
                        ParticleFloatChannel& tx, ParticleFloatChannel& ty, ParticleFloatChannel& tz)
{
    if (separate && has3D)
        return {{&z, &y, &x}, {&tz, &ty, &tx}, 3};
    return {{&z, nullptr, nullptr}, {&tz, nullptr, nullptr}, 1};
}

// Adds flip × curve(t, r1) to the angular velocities of [first, end); times(i)
// gives the curve times of the four particles from i.
template <class Times>
void AddSpin(ParticleArrays& particles, ParticleCurve& x, ParticleCurve& y, ParticleCurve& z, bool separate,
             uint32_t randomOffset, uint32_t first, uint32_t end, __m128 flipChance, Times times)
{
    if (!particles.hasAngularVelocity)
        return;
    const SpinAxes axes = SelectSpinAxes(x, y, z, separate, particles.has3DRotation, particles.angularVelocityX,
                                         particles.angularVelocityY, particles.angularVelocityZ);
    const uint32_t* seeds = particles.randomSeed.data();
    for (int a = 0; a < axes.count; ++a)
    {
        ParticleCurve& curve = *axes.curves[a];
        ParticleFloatChannel& target = *axes.targets[a];
        if (curve.mode == int16_t(ParticleCurveMode::Constant))
        {
            const __m128 value = _mm_set1_ps(curve.scalar);
            for (uint32_t i = first; i < end; i += 4)
                AddToLanes(target, i, _mm_mul_ps(value, SpinSigns(seeds + i, flipChance)));
            continue;
        }
        for (uint32_t i = first; i < end; i += 4)
        {
            const __m128 r = ParticleRandomValue4(seeds + i, randomOffset);
            const __m128 v = curve.Evaluate4(times(i), r);
            AddToLanes(target, i, _mm_mul_ps(v, SpinSigns(seeds + i, flipChance)));
        }
    }
}

} // namespace

void SpinByAgeModule::Step(const PlaybackModule& /*playback*/, ParticleSystemState& /*state*/,
                           ParticleArrays& particles, uint32_t first, uint32_t end, __m128 /*stepPerLane*/,
                           __m128 flipChance)
{
    const __m128 percent = _mm_set1_ps(kParticleAgeToNormalized);
    AddSpin(particles, x, y, z, separateAxes, kSpinByAgeRandomOffset, first, end, flipChance,
            [&](uint32_t i) { return _mm_mul_ps(LoadLanes(particles.age, i), percent); });
}

void SpinByAgeModule::AdvanceRotation(const PlaybackModule& /*playback*/, ParticleArrays& particles,
                                      uint32_t first, uint32_t end, __m128 flipChance)
{
    if (!particles.hasAngularVelocity)
        return;
    const SpinAxes axes = SelectSpinAxes(x, y, z, separateAxes, particles.has3DRotation, particles.rotationX,
                                         particles.rotationY, particles.rotationZ);
    const uint32_t* seeds = particles.randomSeed.data();
    const __m128 percent = _mm_set1_ps(kParticleAgeToNormalized);
    for (int a = 0; a < axes.count; ++a)
    {
        const ParticleCurve& curve = *axes.curves[a];
        // The curve's own two-segment forms when valid, else piecewise forms built here.
        const CurveIntegralLanes integral(curve, curve.fastFormsValid, false);
        ParticleFloatChannel& target = *axes.targets[a];
        for (uint32_t i = first; i < end; i += 4)
        {
            const __m128 t = _mm_mul_ps(LoadLanes(particles.age, i), percent);
            const __m128 lifetime = RefinedReciprocal(LoadLanes(particles.inverseLifetime, i));
            const __m128 r = ParticleRandomValue4(seeds + i, kSpinByAgeRandomOffset);
            const __m128 turn = _mm_mul_ps(_mm_mul_ps(integral.Evaluate(t, r), lifetime),
                                           SpinSigns(seeds + i, flipChance));
            AddToLanes(target, i, turn);
        }
    }
}

void SpinFromSpeedModule::Step(const PlaybackModule& /*playback*/, ParticleSystemState& /*state*/,
                               ParticleArrays& particles, uint32_t first, uint32_t end, __m128 /*stepPerLane*/,
                               __m128 flipChance)
{
    // Equal limits written by a property stay finite through the guarded mapping.
    const RangeMapping mapping = RangeToScaleOffset(speedRange);
    const __m128 scale = _mm_set1_ps(mapping.scale), offset = _mm_set1_ps(mapping.offset);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    AddSpin(particles, x, y, z, separateAxes, kSpinFromSpeedRandomOffset, first, end, flipChance, [&](uint32_t i) {
        return _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(SpeedLanes(particles, i), scale), offset), zero), one);
    });
}
