#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Velocity over a particle's life.
class VelocityByAgeModule : public ParticleModule
{
public:
    VelocityByAgeModule() : ParticleModule(false)
    {
        for (ParticleCurve* curve : {&x, &y, &z})
            curve->scalar = 0.0f;
    }

    void Reset() { *this = VelocityByAgeModule(); }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    ParticleCurve x, y, z;
};
