#pragma once

#include "math/Vector3.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

// Velocity over a particle's life.
class VelocityByAgeModule : public ParticleModule
{
public:
    VelocityByAgeModule() : ParticleModule(false)
    {
        for (ParticleCurve* curve : {&x, &y, &z})
            curve->scalar = 0.0f;
    }

    void Reset() { *this = VelocityByAgeModule(); }
    // The animated velocities of [first, end) by age.
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane);

    // The range of the displacement over one lifetime, per axis.
    void GetDisplacementRanges(float lifetime, Vector3& min, Vector3& max) const;
    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    ParticleCurve x, y, z;
};
