/*
 * Adds a share of the emitter's velocity to the animated velocity of particles simulated in world
 * space, four at a time. The share is read from a curve at each particle's age, and the velocity
 * is either the emitter's current one or the one kept from birth. Which form of the curve to
 * evaluate is settled once, before the loop.
 */
#include "particles/modules/EmitterVelocityModule.h"

#include "particles/modules/AgeCurveLanes.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/RandomValues.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

namespace
{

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

    // Constant is tested first, so that case needs neither age nor random values. With fast forms,
    // whatever is not a single curve ends as FastRandom; curves without them take the general
    // evaluation.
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
            // Ages are in percent of life: 50 becomes 0.5 on the curve.
            const __m128 t = _mm_mul_ps(LoadLanes(particles.age, i), percent);
            // The factor comes from the particle's stored seed, not from a running generator, so a
            // particle keeps its place between two curves from step to step.
            const __m128 r = ParticleRandomValue4(particles.randomSeed.data() + i, kEmitterVelocityRandomOffset);
            if (variant == Variant::FastCurve || variant == Variant::FastRandom)
                k = EvaluateFastForms(curve, t, r, variant == Variant::FastRandom);
            else
                k = curve.Evaluate4(t, r);
        }
        const __m128 vx = current ? ex : LoadLanes(particles.birthVelocityX, i);
        const __m128 vy = current ? ey : LoadLanes(particles.birthVelocityY, i);
        const __m128 vz = current ? ez : LoadLanes(particles.birthVelocityZ, i);
        // Adds to what is already there: an emitter speed of 8 with k = 0.25 contributes 2.
        AddToLanes(particles.animatedVelocityX, i, _mm_mul_ps(vx, k));
        AddToLanes(particles.animatedVelocityY, i, _mm_mul_ps(vy, k));
        AddToLanes(particles.animatedVelocityZ, i, _mm_mul_ps(vz, k));
    }
}
