#include "particles/modules/EmitterVelocityModule.h"

#include "particles/modules/PlaybackModule.h"
#include "particles/modules/RandomValues.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

namespace
{

__m128 Load(const ParticleFloatChannel& c, uint32_t i)
{
    return _mm_load_ps(c.data() + i);
}
void AddScaled(ParticleFloatChannel& c, uint32_t i, __m128 v, __m128 k)
{
    _mm_store_ps(c.data() + i, _mm_add_ps(Load(c, i), _mm_mul_ps(v, k)));
}

enum class Variant
{
    Constant,
    FastRandom,
    FastCurve,
    General,
};

} // namespace

void EmitterVelocityModule::Step(const PlaybackModule& playback, ParticleSystemState& state,
                                 ParticleArrays& particles, uint32_t first, uint32_t end, __m128 /*stepPerLane*/)
{
    if (playback.simulationSpace != kParticleSpaceWorld)
        return;
    const bool constantMode = curve.mode == int16_t(ParticleCurveMode::Constant) ||
                              curve.mode == int16_t(ParticleCurveMode::RandomBetweenConstants);
    // The birth velocity times a constant was given at birth.
    if (mode == 0 && constantMode)
        return;
    // Without its channels (switched off by the store) there is no birth velocity to lend.
    const bool current = mode == 1;
    if (!current && !particles.hasBirthVelocity)
        return;

    Variant variant = Variant::General;
    if (curve.mode == int16_t(ParticleCurveMode::Constant))
        variant = Variant::Constant;
    else if (curve.fastFormsValid)
        variant = curve.mode == int16_t(ParticleCurveMode::Curve) ? Variant::FastCurve : Variant::FastRandom;

    const __m128 percent = _mm_set1_ps(0.01f);
    const __m128 ex = _mm_set1_ps(state.emitterVelocity.x), ey = _mm_set1_ps(state.emitterVelocity.y),
                 ez = _mm_set1_ps(state.emitterVelocity.z);
    for (uint32_t i = first; i < end; i += 4)
    {
        __m128 k;
        if (variant == Variant::Constant)
            k = _mm_set1_ps(curve.scalar);
        else
        {
            const __m128 t = _mm_mul_ps(Load(particles.age, i), percent);
            const __m128 r = ParticleRandomValue4(particles.randomSeed.data() + i, kEmitterVelocityRandomOffset);
            if (variant == Variant::FastCurve)
                k = curve.maxForm.Evaluate(t);
            else if (variant == Variant::FastRandom)
            {
                const __m128 low = curve.minForm.Evaluate(t);
                k = _mm_add_ps(low, _mm_mul_ps(_mm_sub_ps(curve.maxForm.Evaluate(t), low), r));
            }
            else
                k = curve.Evaluate4(t, r);
        }
        const __m128 vx = current ? ex : Load(particles.birthVelocityX, i);
        const __m128 vy = current ? ey : Load(particles.birthVelocityY, i);
        const __m128 vz = current ? ez : Load(particles.birthVelocityZ, i);
        AddScaled(particles.animatedVelocityX, i, vx, k);
        AddScaled(particles.animatedVelocityY, i, vy, k);
        AddScaled(particles.animatedVelocityZ, i, vz, k);
    }
}
