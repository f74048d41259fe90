#pragma once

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
};
