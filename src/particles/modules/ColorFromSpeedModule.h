#pragma once

#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Colour by speed.
class ColorFromSpeedModule : public ParticleModule
{
public:
    ColorFromSpeedModule() : ParticleModule(false) {}

    void Reset() { *this = ColorFromSpeedModule(); }
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate() {}

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }
};
