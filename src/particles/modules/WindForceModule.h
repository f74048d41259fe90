#pragma once

#include "particles/modules/ParticleModule.h"

#include <cstdint>

// The pull of the wind sources.
class WindForceModule : public ParticleModule
{
public:
    WindForceModule() : ParticleModule(false) {}

    void Reset() { *this = WindForceModule(); }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // Scales every wind source's strength.
    float multiplier = 1.0f;
};
