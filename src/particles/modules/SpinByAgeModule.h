#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Spin over a particle's life.
class SpinByAgeModule : public ParticleModule
{
public:
    SpinByAgeModule() : ParticleModule(false) {}

    void Reset() { *this = SpinByAgeModule(); }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    ParticleCurve x, y, z;
    bool separateAxes = false;
};
