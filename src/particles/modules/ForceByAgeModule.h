#pragma once

#include "math/Vector3.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

// Force over a particle's life.
class ForceByAgeModule : public ParticleModule
{
public:
    ForceByAgeModule() : ParticleModule(false)
    {
        for (ParticleCurve* curve : {&x, &y, &z})
            curve->scalar = 0.0f;
    }

    void Reset() { *this = ForceByAgeModule(); }
    // Forces by age into the velocities of [first, end).
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane);
    // The forces of each particle's whole age at once, for particles rebuilt
    // from their emission history.
    void ApplyElapsed(const PlaybackModule& playback, ParticleArrays& particles, uint32_t first,
                      uint32_t end);

    // The random state of the per-step randomisation from the seed.
    void SeedStepRandom(uint32_t seed);
    // The range of the displacement over one lifetime, per axis.
    void GetDisplacementBounds(float lifetime, Vector3& min, Vector3& max) const;
    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    ParticleCurve x, y, z;
    // A new random force each step.
    bool randomizePerStep = false;
};
