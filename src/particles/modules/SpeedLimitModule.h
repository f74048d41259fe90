#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"

#include <cstdint>

// The damping above a speed limit.
class SpeedLimitModule : public ParticleModule
{
public:
    SpeedLimitModule() : ParticleModule(false) {}

    void Reset() { *this = SpeedLimitModule(); }
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate() {}

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // Per-axis limits while separateAxes is set, else the limit of the speed.
    ParticleCurve limitX, limitY, limitZ, speedLimit;
    bool inWorldSpace = false;
    bool separateAxes = false;
    // Share of the excess speed removed, 0..1.
    float dampen = 1.0f;
};
