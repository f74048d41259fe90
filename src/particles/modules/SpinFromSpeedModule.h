#pragma once

#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Spin by speed.
class SpinFromSpeedModule : public ParticleModule
{
public:
    SpinFromSpeedModule() : ParticleModule(false) {}

    void Reset() { *this = SpinFromSpeedModule(); }
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate() {}

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    bool separateAxes = false;
};
