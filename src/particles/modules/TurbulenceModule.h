#pragma once

#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Noise-field forces.
class TurbulenceModule : public ParticleModule
{
public:
    TurbulenceModule() : ParticleModule(false) {}

    void Reset() { *this = TurbulenceModule(); }
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate() {}

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }
};
