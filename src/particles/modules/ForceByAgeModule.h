#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Force over a particle's life.
class ForceByAgeModule : public ParticleModule
{
public:
    ForceByAgeModule() : ParticleModule(false)
    {
        for (ParticleCurve* curve : {&x, &y, &z})
            curve->scalar = 0.0f;
    }

    void Reset() { *this = ForceByAgeModule(); }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    ParticleCurve x, y, z;
    // A new random force each step.
    bool randomizePerStep = false;
};
