#include "particles/modules/VelocityByAgeModule.h"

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
    _mm_store_ps(c.data() + i, _mm_add_ps(_mm_load_ps(c.data() + i), v));
}

// Three draws of the particles' own use: z takes the first, y the second, x the third.
Lanes3 DrawZYX(const ParticleArrays& particles, uint32_t i)
{
    Random4 random;
    random.Seed(_mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(particles.randomSeed.data() + i)),
                              _mm_set1_epi32(int32_t(kVelocityByAgeRandomOffset))));
    Lanes3 r;
    r.z = random.NextFloat();
    r.y = random.NextFloat();
    r.x = random.NextFloat();
    return r;
}

} // namespace

void VelocityByAgeModule::Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
                               uint32_t first, uint32_t end, __m128 /*stepPerLane*/)
{
    SpaceRotation rotation;
    const bool rotate = SelectSpaceRotation(playback.simulationSpace == kParticleSpaceWorld, inWorldSpace,
                                            state.emitterToWorld, state.worldToEmitter, rotation);
    const CurveTripleVariant variant = ChooseCurveTripleVariant(x, y, z);
    const bool needsRandom = variant != CurveTripleVariant::Constant && variant != CurveTripleVariant::FastUpper;
    const __m128 percent = _mm_set1_ps(0.01f);
    for (uint32_t i = first; i < end; i += 4)
    {
        const __m128 t = _mm_mul_ps(Load(particles.age, i), percent);
        const Lanes3 r = needsRandom ? DrawZYX(particles, i) : Lanes3{};
        Lanes3 v{EvaluateCurveLanes(variant, x, t, r.x), EvaluateCurveLanes(variant, y, t, r.y),
                 EvaluateCurveLanes(variant, z, t, r.z)};
        if (rotate)
            v = RotateLanes(rotation, v);
        Add(particles.animatedVelocityX, i, v.x);
        Add(particles.animatedVelocityY, i, v.y);
        Add(particles.animatedVelocityZ, i, v.z);
    }
}

void VelocityByAgeModule::ApplyElapsed(const PlaybackModule& playback, const ParticleSystemState& state,
                                       ParticleArrays& particles, uint32_t first, uint32_t end)
{
    SpaceRotation rotation;
    const bool rotate = SelectSpaceRotation(playback.simulationSpace == kParticleSpaceWorld, inWorldSpace,
                                            state.emitterToWorld, state.worldToEmitter, rotation);
    const bool fast = x.fastFormsValid && y.fastFormsValid && z.fastFormsValid;
    const CurveIntegralLanes ix(x, fast, false), iy(y, fast, false), iz(z, fast, false);
    const CurveTripleVariant variant = ChooseCurveTripleVariant(x, y, z);
    const __m128 percent = _mm_set1_ps(0.01f);
    for (uint32_t i = first; i < end; i += 4)
    {
        const __m128 t = _mm_mul_ps(Load(particles.age, i), percent);
        const __m128 lifetime = RefinedReciprocal(Load(particles.inverseLifetime, i));
        const Lanes3 r = DrawZYX(particles, i);
        Lanes3 d{_mm_mul_ps(lifetime, ix.Evaluate(t, r.x)), _mm_mul_ps(lifetime, iy.Evaluate(t, r.y)),
                 _mm_mul_ps(lifetime, iz.Evaluate(t, r.z))};
        Lanes3 v{EvaluateCurveLanes(variant, x, t, r.x), EvaluateCurveLanes(variant, y, t, r.y),
                 EvaluateCurveLanes(variant, z, t, r.z)};
        if (rotate)
        {
            d = RotateLanes(rotation, d);
            v = RotateLanes(rotation, v);
        }
        Add(particles.positionX, i, d.x);
        Add(particles.positionY, i, d.y);
        Add(particles.positionZ, i, d.z);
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
