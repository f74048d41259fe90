#pragma once

#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Trails behind the particles.
class ParticleTrailModule : public ParticleModule
{
public:
    ParticleTrailModule() : ParticleModule(false) {}

    void Reset() { *this = ParticleTrailModule(); }
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate() {}

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }
};
