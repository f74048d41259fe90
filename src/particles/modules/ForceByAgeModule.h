#pragma once

#include "math/Matrix4x4.h"
#include "math/Random.h"
#include "math/Vector3.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ThreeCurveTransfer.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

inline constexpr const char* kForceRandomizePerStepFieldName = "randomizePerStep";

// Force over a particle's life: an acceleration of the particles' own velocity.
class ForceByAgeModule : public ParticleModule
{
public:
    ForceByAgeModule() : ParticleModule(false)
    {
        stepRandom.Seed(0);
        for (ParticleCurve* curve : {&x, &y, &z})
            curve->SetScalar(0.0f);
    }

    // Both bytes clear and the three forces 0; the per-step generator goes on
    // from where it is until the next seeding.
    void Reset()
    {
        const RandomState4 generator = stepRandom;
        *this = ForceByAgeModule();
        stepRandom = generator;
    }
    // Forces by age into the velocities of [first, end).
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane);
    // The forces of each particle's whole age at once, for particles rebuilt
    // from their emission history: position and velocity in closed form.
    void ApplyElapsed(const PlaybackModule& playback, const ParticleSystemState& state, ParticleArrays& particles,
                      uint32_t first, uint32_t end);

    // The per-step generator from the playback seed.
    void SeedStepRandom(uint32_t seed) { stepRandom.Seed(seed); }
    // The range of the displacement over one lifetime, per axis, in the
    // simulation space (toSimulation takes world-space values there).
    void GetDisplacementBounds(const Matrix4x4& toSimulation, float lifetime, Vector3& min, Vector3& max) const;

    template <class Pass> void Transfer(Pass& pass)
    {
        TransferBase(pass);
        if constexpr (PassTraits<Pass>::kRemapsReferences)
            return;
        TransferModuleCurves(pass, x, y, z);
        pass.TransferScalar(inWorldSpace, kModuleInWorldSpaceFieldName, kBoolTypeName, 0);
        pass.TransferScalar(randomizePerStep, kForceRandomizePerStepFieldName, kBoolTypeName, 0);
        pass.Align();
    }

    ParticleCurve x, y, z;
    // The force is given in world space (else in the emitter's).
    bool inWorldSpace = false;
    // A new random force each step.
    bool randomizePerStep = false;
    // The generator of the per-step factors; never stored.
    RandomState4 stepRandom;
};
