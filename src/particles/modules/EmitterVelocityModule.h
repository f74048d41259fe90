#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"
#include "particles/modules/ParticleModuleTransfers.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

inline constexpr const char* kEmitterVelocityModeFieldName = "mode";
inline constexpr const char* kEmitterVelocityMultiplierFieldName = "multiplier";

// The share of the emitter's velocity that the particles of a world-space
// system inherit.
class EmitterVelocityModule : public ParticleModule
{
public:
    EmitterVelocityModule() : ParticleModule(false) { curve.SetScalar(0.0f); }

    void Reset() { *this = EmitterVelocityModule(); }
    // The emitter's velocity lent to [first, end) over their lives, into their
    // animated velocities.
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane);
    // Keeps the multiplier inside the shared limits.
    void Validate() { ClampCurveScalar(curve, kParticleValueLowerLimit, kParticleValueUpperLimit); }

    template <class Pass> void Transfer(Pass& pass)
    {
        TransferBase(pass);
        if constexpr (PassTraits<Pass>::kRemapsReferences)
            return;
        pass.TransferScalar(mode, kEmitterVelocityModeFieldName, kSInt32TypeName, 0);
        curve.Transfer(pass, kEmitterVelocityMultiplierFieldName);
    }

    // 0: the emitter's velocity at the particle's birth; 1: its current one.
    int32_t mode = 0;
    ParticleCurve curve;
};
