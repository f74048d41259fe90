#pragma once

#include "particles/lanes/ParticleGradient.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"

#include <cstdint>

inline constexpr const char* kLegacyEmitterVelocityFieldName = "inheritVelocity";
// The start lifetime in seconds and the start speed of a new system.
constexpr float kDefaultParticleStartValue = 5.0f;
// A start lifetime below the threshold takes the minimum.
constexpr double kParticleLifetimeThreshold = 0.0001;
constexpr float kMinParticleLifetime = 0.0001f;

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
    void Validate()
    {
        // In double, as the threshold is; a NaN takes the minimum.
        if (!(double(startLifetime.scalar) >= kParticleLifetimeThreshold))
            startLifetime.SetScalar(kMinParticleLifetime);
        else
            ClampCurveScalar(startLifetime, kMinParticleLifetime, kParticleValueUpperLimit);
        ClampCurveScalar(startSpeed, kParticleValueLowerLimit, kParticleValueUpperLimit);
        ClampCurveScalar(gravityMultiplier, kParticleValueLowerLimit, kParticleValueUpperLimit);
        for (ParticleCurve* curve : {&startSizeX, &startSizeY, &startSizeZ})
            ClampCurveScalar(*curve, 0.0f, kParticleValueUpperLimit);
        if (maxParticles < 0)
            maxParticles = 0;
        rotationFlipChance = ClampParticleValue(rotationFlipChance, 0.0f, 1.0f);
    }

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
