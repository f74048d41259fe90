/*
 * Turns three curves over age into particle velocity, four particles at a time, along two paths
 * that share the curves, the random offset and the optional rotation. Step adds the velocity of
 * the present age to the animated velocity. ApplyElapsed instead moves the positions by the
 * curves' integral up to that age and overwrites the animated velocity.
 */
#include "particles/modules/VelocityByAgeModule.h"

#include "particles/modules/AgeCurveLanes.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/RandomValues.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

void VelocityByAgeModule::Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
                               uint32_t first, uint32_t end, __m128 /*stepPerLane*/)
{
    SpaceRotation rotation;
    const bool rotate = SelectModuleRotation(playback, state, inWorldSpace, rotation);
    const CurveTripleVariant variant = ChooseCurveTripleVariant(x, y, z);
    // The Constant and FastUpper variants are evaluated without a draw, and zeros stand in for the
    // random values.
    const bool needsRandom = variant != CurveTripleVariant::Constant && variant != CurveTripleVariant::FastUpper;
    const __m128 percent = _mm_set1_ps(0.01f);
    for (uint32_t i = first; i < end; i += 4)
    {
        // Age is held in percent of the lifetime, so age 40 gives t = 0.4.
        const __m128 t = _mm_mul_ps(LoadLanes(particles.age, i), percent);
        const Lanes3 r = needsRandom ? DrawZYX(particles, i, kVelocityByAgeRandomOffset) : Lanes3{};
        Lanes3 v{EvaluateCurveLanes(variant, x, t, r.x), EvaluateCurveLanes(variant, y, t, r.y),
                 EvaluateCurveLanes(variant, z, t, r.z)};
        if (rotate)
            v = RotateLanes(rotation, v);
        AddToLanes(particles.animatedVelocityX, i, v.x);
        AddToLanes(particles.animatedVelocityY, i, v.y);
        AddToLanes(particles.animatedVelocityZ, i, v.z);
    }
}

void VelocityByAgeModule::ApplyElapsed(const PlaybackModule& playback, const ParticleSystemState& state,
                                       ParticleArrays& particles, uint32_t first, uint32_t end)
{
    SpaceRotation rotation;
    const bool rotate = SelectModuleRotation(playback, state, inWorldSpace, rotation);
    // One axis without valid fast forms takes the fast integral from all three.
    const bool fast = x.fastFormsValid && y.fastFormsValid && z.fastFormsValid;
    const CurveIntegralLanes ix(x, fast, false), iy(y, fast, false), iz(z, fast, false);
    const CurveTripleVariant variant = ChooseCurveTripleVariant(x, y, z);
    const __m128 percent = _mm_set1_ps(0.01f);
    // The aligned stores below need 16-byte addresses, so first must start a group of four; a last
    // group that is only partly in range is still written whole.
    for (uint32_t i = first; i < end; i += 4)
    {
        const __m128 t = _mm_mul_ps(LoadLanes(particles.age, i), percent);
        const __m128 lifetime = RefinedReciprocal(LoadLanes(particles.inverseLifetime, i));
        const Lanes3 r = DrawZYX(particles, i, kVelocityByAgeRandomOffset);
        // The integral runs over t, so the lifetime scales it to a distance: a constant velocity
        // of 2, lifetime 5 and age 40 give 5 × (2 × 0.4) = 4 units.
        Lanes3 d{_mm_mul_ps(lifetime, ix.Evaluate(t, r.x)), _mm_mul_ps(lifetime, iy.Evaluate(t, r.y)),
                 _mm_mul_ps(lifetime, iz.Evaluate(t, r.z))};
        Lanes3 v{EvaluateCurveLanes(variant, x, t, r.x), EvaluateCurveLanes(variant, y, t, r.y),
                 EvaluateCurveLanes(variant, z, t, r.z)};
        if (rotate)
        {
            d = RotateLanes(rotation, d);
            v = RotateLanes(rotation, v);
        }
        AddToLanes(particles.positionX, i, d.x);
        AddToLanes(particles.positionY, i, d.y);
        AddToLanes(particles.positionZ, i, d.z);
        // What the step of this age would have added; the next step clears it.
        _mm_store_ps(particles.animatedVelocityX.data() + i, v.x);
        _mm_store_ps(particles.animatedVelocityY.data() + i, v.y);
        _mm_store_ps(particles.animatedVelocityZ.data() + i, v.z);
    }
}

void VelocityByAgeModule::GetDisplacementBounds(const Matrix4x4& toSimulation, float lifetime, Vector3& min,
                                                Vector3& max) const
{
    DisplacementBox(x, y, z, false, lifetime, inWorldSpace, toSimulation, min, max);
}
