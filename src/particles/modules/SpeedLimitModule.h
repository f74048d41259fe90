#pragma once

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
};
