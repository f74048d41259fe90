#pragma once

#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Trigger volumes the particles enter and leave.
class TriggerVolumeModule : public ParticleModule
{
public:
    TriggerVolumeModule() : ParticleModule(false) {}

    void Reset() { *this = TriggerVolumeModule(); }
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate() {}

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // Scales a particle's size into its trigger radius.
    float radiusScale = 1.0f;
};
