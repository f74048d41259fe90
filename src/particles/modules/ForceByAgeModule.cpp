#include "particles/modules/ForceByAgeModule.h"

#include "particles/modules/AgeCurveLanes.h"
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
void Add(ParticleFloatChannel& c, uint32_t i, __m128 v)
{
    _mm_store_ps(c.data() + i, _mm_add_ps(Load(c, i), v));
}

// The particles' own factors: z takes the first draw, y the second, x the third.
Lanes3 ParticleFactors(const ParticleArrays& particles, uint32_t i)
{
    Random4 random;
    random.Seed(_mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(particles.randomSeed.data() + i)),
                              _mm_set1_epi32(int32_t(kForceByAgeRandomOffset))));
    Lanes3 r;
    r.z = random.NextFloat();
    r.y = random.NextFloat();
    r.x = random.NextFloat();
    return r;
}

} // namespace

void ForceByAgeModule::Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
                            uint32_t first, uint32_t end, __m128 stepPerLane)
{
    SpaceRotation rotation;
    const bool rotate = SelectSpaceRotation(playback.simulationSpace == kParticleSpaceWorld, inWorldSpace,
                                            state.emitterToWorld, state.worldToEmitter, rotation);
    const CurveTripleVariant variant = ChooseCurveTripleVariant(x, y, z);
    const bool needsRandom = variant != CurveTripleVariant::Constant && variant != CurveTripleVariant::FastUpper;
    const bool perStep = randomizePerStep && needsRandom;
    Random4 generator = LoadGenerator(stepRandom);
    const __m128 percent = _mm_set1_ps(0.01f);
    for (uint32_t i = first; i < end; i += 4)
    {
        const __m128 t = _mm_mul_ps(Load(particles.age, i), percent);
        Lanes3 r{};
        if (perStep)
        {
            // The module's generator: x, y, z in draw order.
            r.x = generator.NextFloat();
            r.y = generator.NextFloat();
            r.z = generator.NextFloat();
        }
        else if (needsRandom)
            r = ParticleFactors(particles, i);
        Lanes3 f{EvaluateCurveLanes(variant, x, t, r.x), EvaluateCurveLanes(variant, y, t, r.y),
                 EvaluateCurveLanes(variant, z, t, r.z)};
        if (rotate)
            f = RotateLanes(rotation, f);
        Add(particles.velocityX, i, _mm_mul_ps(f.x, stepPerLane));
        Add(particles.velocityY, i, _mm_mul_ps(f.y, stepPerLane));
        Add(particles.velocityZ, i, _mm_mul_ps(f.z, stepPerLane));
    }
    if (perStep)
        StoreGenerator(generator, stepRandom);
}

void ForceByAgeModule::ApplyElapsed(const PlaybackModule& playback, const ParticleSystemState& state,
                                    ParticleArrays& particles, uint32_t first, uint32_t end)
{
    SpaceRotation rotation;
    const bool rotate = SelectSpaceRotation(playback.simulationSpace == kParticleSpaceWorld, inWorldSpace,
                                            state.emitterToWorld, state.worldToEmitter, rotation);
    const bool fast = x.fastFormsValid && y.fastFormsValid && z.fastFormsValid;
    const CurveIntegralLanes vx(x, fast, false), vy(y, fast, false), vz(z, fast, false);
    const CurveIntegralLanes px(x, fast, true), py(y, fast, true), pz(z, fast, true);
    const __m128 percent = _mm_set1_ps(0.01f);
    for (uint32_t i = first; i < end; i += 4)
    {
        const __m128 t = _mm_mul_ps(Load(particles.age, i), percent);
        const __m128 lifetime = RefinedReciprocal(Load(particles.inverseLifetime, i));
        const __m128 squared = _mm_mul_ps(lifetime, lifetime);
        const Lanes3 r = ParticleFactors(particles, i);
        Lanes3 dv{_mm_mul_ps(lifetime, vx.Evaluate(t, r.x)), _mm_mul_ps(lifetime, vy.Evaluate(t, r.y)),
                  _mm_mul_ps(lifetime, vz.Evaluate(t, r.z))};
        Lanes3 dp{_mm_mul_ps(squared, px.Evaluate(t, r.x)), _mm_mul_ps(squared, py.Evaluate(t, r.y)),
                  _mm_mul_ps(squared, pz.Evaluate(t, r.z))};
        if (rotate)
        {
            dv = RotateLanes(rotation, dv);
            dp = RotateLanes(rotation, dp);
        }
        Add(particles.positionX, i, dp.x);
        Add(particles.positionY, i, dp.y);
        Add(particles.positionZ, i, dp.z);
        Add(particles.velocityX, i, dv.x);
        Add(particles.velocityY, i, dv.y);
        Add(particles.velocityZ, i, dv.z);
    }
}

void ForceByAgeModule::GetDisplacementBounds(const Matrix4x4& toSimulation, float lifetime, Vector3& min,
                                             Vector3& max) const
{
    DisplacementBox(x, y, z, true, lifetime * lifetime, inWorldSpace, toSimulation, min, max);
}
