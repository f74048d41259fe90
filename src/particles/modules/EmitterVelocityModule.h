#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

// The share of the emitter's velocity that particles inherit.
class EmitterVelocityModule : public ParticleModule
{
public:
    EmitterVelocityModule() : ParticleModule(false) { curve.scalar = 0.0f; }

    void Reset() { *this = EmitterVelocityModule(); }
    // The emitter's velocity lent to [first, end) over their lives.
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane);
    // Keeps the multiplier inside the shared limits.
    void Validate() { ClampCurveScalar(curve, kParticleValueLowerLimit, kParticleValueUpperLimit); }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // 0: the emitter's velocity at the particle's birth; 1: its current one.
    int32_t mode = 0;
    ParticleCurve curve;
};
