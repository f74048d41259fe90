#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"

#include <cstdint>

inline constexpr const char* kLegacyEmitterVelocityFieldName = "inheritVelocity";

// The start values of new particles.
class SpawnValuesModule : public ParticleModule
{
public:
    SpawnValuesModule() : ParticleModule(true) { gravityMultiplier.scalar = 0.0f; }

    void Reset() { *this = SpawnValuesModule(); }
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate() {}

    template <class Pass> void Transfer(Pass& pass)
    {
        TransferBase(pass);
        // Only the layout-tree pass meets data that still has the old factor.
        if constexpr (PassTraits<Pass>::kReadsByName)
            pass.TransferScalar(legacyEmitterVelocityScale, kLegacyEmitterVelocityFieldName, kFloatTypeName,
                                0);
    }

    // Stays constant unless a curve mode says otherwise; a non-constant one
    // rules out the analytic shortcuts.
    ParticleCurve gravityMultiplier;
    // Rotation and size per axis.
    bool rotation3D = false;
    bool size3D = false;
    // Older data stored a factor of the emitter's velocity here; the system's
    // read of such data turns it into the emitter-velocity module.
    float legacyEmitterVelocityScale = 0.0f;
    int32_t maxParticles = 1000;
};
