#pragma once

#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"

#include <cstdint>

// A particle's trigger radius never shrinks to nothing.
constexpr float kMinTriggerRadiusScale = 0.0001f;

// Trigger volumes the particles enter and leave.
class TriggerVolumeModule : public ParticleModule
{
public:
    TriggerVolumeModule() : ParticleModule(false) {}

    void Reset() { *this = TriggerVolumeModule(); }
    // Keeps the radius scale above its minimum.
    void Validate()
    {
        radiusScale = ClampParticleValue(radiusScale, kMinTriggerRadiusScale, kParticleNoUpperLimit);
    }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // Scales a particle's size into its trigger radius.
    float radiusScale = 1.0f;
};
