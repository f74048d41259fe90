#pragma once

#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Size over a particle's life.
class SizeByAgeModule : public ParticleModule
{
public:
    SizeByAgeModule() : ParticleModule(false) {}

    void Reset() { *this = SizeByAgeModule(); }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    bool separateAxes = false;
};
