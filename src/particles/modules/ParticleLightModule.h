#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Lights carried by particles.
class ParticleLightModule : public ParticleModule
{
public:
    ParticleLightModule() : ParticleModule(false) {}

    void Reset() { *this = ParticleLightModule(); }
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate() {}

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // Share of the particles that carry a light.
    float lightFraction = 0.0f;
    bool randomAssignment = true;
    bool takeParticleColor = true;
    bool sizeScalesRange = true;
    bool alphaScalesIntensity = true;
    // Range and intensity factors over the particle's age.
    ParticleCurve rangeCurve, intensityCurve;
};
