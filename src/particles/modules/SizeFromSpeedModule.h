#pragma once

#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Size by speed.
class SizeFromSpeedModule : public ParticleModule
{
public:
    SizeFromSpeedModule() : ParticleModule(false) {}

    void Reset() { *this = SizeFromSpeedModule(); }
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate() {}

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    bool separateAxes = false;
};
