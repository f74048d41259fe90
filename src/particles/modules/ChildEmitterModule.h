#pragma once

#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Particles of other systems started by these particles.
class ChildEmitterModule : public ParticleModule
{
public:
    ChildEmitterModule() : ParticleModule(false) {}

    void Reset() { *this = ChildEmitterModule(); }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }
};
