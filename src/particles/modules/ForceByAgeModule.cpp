/*
 * Turns three force curves, read at each particle's age, into changes of velocity, four particles
 * at a time. Step adds one time step's worth, while ApplyElapsed adds the velocity and
 * displacement of the whole age from the curves' integrals. Both rotate the result when the force
 * and the simulation are in different spaces. They share the seed offset for their random factors,
 * so a rebuilt particle gets the factors it would have had in Step, unless Step draws new ones
 * each time.
 */
#include "particles/modules/ForceByAgeModule.h"

#include "particles/modules/AgeCurveLanes.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/RandomValues.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

void ForceByAgeModule::Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
                            uint32_t first, uint32_t end, __m128 stepPerLane)
{
    SpaceRotation rotation;
    const bool rotate = SelectModuleRotation(playback, state, inWorldSpace, rotation);
    const CurveTripleVariant variant = ChooseCurveTripleVariant(x, y, z);
    // Constant and FastUpper read a single value per axis, so no factor is drawn for them, and the
    // per-step generator does not advance.
    const bool needsRandom = variant != CurveTripleVariant::Constant && variant != CurveTripleVariant::FastUpper;
    const bool perStep = randomizePerStep && needsRandom;
    // Works on a local copy of the generator; the copy must be stored back after the loop, or the
    // next step would repeat the same draws.
    Random4 generator = LoadGenerator(stepRandom);
    const __m128 percent = _mm_set1_ps(0.01f);
    for (uint32_t i = first; i < end; i += 4)
    {
        const __m128 t = _mm_mul_ps(LoadLanes(particles.age, i), percent);
        Lanes3 r{};
        if (perStep)
        {
            // The module's generator: x, y, z in draw order.
            r.x = generator.NextFloat();
            r.y = generator.NextFloat();
            r.z = generator.NextFloat();
        }
        else if (needsRandom)
            r = DrawZYX(particles, i, kForceByAgeRandomOffset);
        Lanes3 f{EvaluateCurveLanes(variant, x, t, r.x), EvaluateCurveLanes(variant, y, t, r.y),
                 EvaluateCurveLanes(variant, z, t, r.z)};
        if (rotate)
            f = RotateLanes(rotation, f);
        // Force times step is the velocity gained: 10 over a step of 0.02 adds 0.2.
        AddToLanes(particles.velocityX, i, _mm_mul_ps(f.x, stepPerLane));
        AddToLanes(particles.velocityY, i, _mm_mul_ps(f.y, stepPerLane));
        AddToLanes(particles.velocityZ, i, _mm_mul_ps(f.z, stepPerLane));
    }
    if (perStep)
        StoreGenerator(generator, stepRandom);
}

// The curves are integrated over normalized age, so velocity is scaled by the lifetime and
// displacement by its square. A constant force of 2 at half of a lifetime of 4 integrates to 1 and
// 0.25, giving a velocity of 4 and a displacement of 0.25 * 16 = 4, as 2 seconds of steady
// acceleration would. The factors come from the particle seeds even when randomizePerStep is set.
void ForceByAgeModule::ApplyElapsed(const PlaybackModule& playback, const ParticleSystemState& state,
                                    ParticleArrays& particles, uint32_t first, uint32_t end)
{
    SpaceRotation rotation;
    const bool rotate = SelectModuleRotation(playback, state, inWorldSpace, rotation);
    // The three axes use the fast integrals together or not at all.
    const bool fast = x.fastFormsValid && y.fastFormsValid && z.fastFormsValid;
    const CurveIntegralLanes vx(x, fast, false), vy(y, fast, false), vz(z, fast, false);
    const CurveIntegralLanes px(x, fast, true), py(y, fast, true), pz(z, fast, true);
    const __m128 percent = _mm_set1_ps(0.01f);
    for (uint32_t i = first; i < end; i += 4)
    {
        const __m128 t = _mm_mul_ps(LoadLanes(particles.age, i), percent);
        const __m128 lifetime = RefinedReciprocal(LoadLanes(particles.inverseLifetime, i));
        const __m128 squared = _mm_mul_ps(lifetime, lifetime);
        const Lanes3 r = DrawZYX(particles, i, kForceByAgeRandomOffset);
        Lanes3 dv{_mm_mul_ps(lifetime, vx.Evaluate(t, r.x)), _mm_mul_ps(lifetime, vy.Evaluate(t, r.y)),
                  _mm_mul_ps(lifetime, vz.Evaluate(t, r.z))};
        Lanes3 dp{_mm_mul_ps(squared, px.Evaluate(t, r.x)), _mm_mul_ps(squared, py.Evaluate(t, r.y)),
                  _mm_mul_ps(squared, pz.Evaluate(t, r.z))};
        if (rotate)
        {
            dv = RotateLanes(rotation, dv);
            dp = RotateLanes(rotation, dp);
        }
        AddToLanes(particles.positionX, i, dp.x);
        AddToLanes(particles.positionY, i, dp.y);
        AddToLanes(particles.positionZ, i, dp.z);
        AddToLanes(particles.velocityX, i, dv.x);
        AddToLanes(particles.velocityY, i, dv.y);
        AddToLanes(particles.velocityZ, i, dv.z);
    }
}

void ForceByAgeModule::GetDisplacementBounds(const Matrix4x4& toSimulation, float lifetime, Vector3& min,
                                             Vector3& max) const
{
    // A displacement is a double integral over time, hence the squared lifetime: 3 seconds scale
    // the box by 9.
    DisplacementBox(x, y, z, true, lifetime * lifetime, inWorldSpace, toSimulation, min, max);
}
