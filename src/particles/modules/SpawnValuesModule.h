#pragma once

#include "particles/lanes/ParticleGradient.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"

#include <cstdint>

inline constexpr const char* kLegacyEmitterVelocityFieldName = "inheritVelocity";
// The start lifetime in seconds and the start speed of a new system.
constexpr float kDefaultParticleStartValue = 5.0f;

// The start values of new particles.
class SpawnValuesModule : public ParticleModule
{
public:
    SpawnValuesModule() : ParticleModule(true)
    {
        startLifetime.scalar = kDefaultParticleStartValue;
        startSpeed.scalar = kDefaultParticleStartValue;
        for (ParticleCurve* curve : {&startRotationX, &startRotationY, &startRotationZ, &gravityMultiplier})
            curve->scalar = 0.0f;
    }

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

    ParticleCurve startLifetime;
    ParticleCurve startSpeed;
    ParticleGradient startColor;
    // y and z only while size3D is set.
    ParticleCurve startSizeX, startSizeY, startSizeZ;
    // In radians; x and y only while rotation3D is set.
    ParticleCurve startRotationX, startRotationY, startRotationZ;
    // Chance in 0..1 that a particle's start rotation and spin are negated.
    float rotationFlipChance = 0.0f;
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
