#pragma once

#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ThreeCurveTransfer.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

// Velocity over a particle's life, added to the animated velocity of each step
// so that the particle's own velocity stays as it is.
class VelocityByAgeModule : public ParticleModule
{
public:
    VelocityByAgeModule() : ParticleModule(false)
    {
        for (ParticleCurve* curve : {&x, &y, &z})
            curve->SetScalar(0.0f);
    }

    void Reset() { *this = VelocityByAgeModule(); }
    // The animated velocities of [first, end) by age.
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane);
    // The displacement of each particle's whole age at once, for particles
    // rebuilt from their emission history; their animated velocity becomes
    // the one of their present age.
    void ApplyElapsed(const PlaybackModule& playback, const ParticleSystemState& state, ParticleArrays& particles,
                      uint32_t first, uint32_t end);

    // The range of the displacement over one lifetime, per axis, in the
    // simulation space (toSimulation takes world-space values there).
    void GetDisplacementBounds(const Matrix4x4& toSimulation, float lifetime, Vector3& min, Vector3& max) const;

    template <class Pass> void Transfer(Pass& pass)
    {
        TransferThreeCurvesAndFlag(pass, *this, x, y, z, inWorldSpace, kModuleInWorldSpaceFieldName);
    }

    ParticleCurve x, y, z;
    // The curves give world-space velocities (else the system's own space).
    bool inWorldSpace = false;
};
