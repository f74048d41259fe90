#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Size over a particle's life.
class SizeByAgeModule : public ParticleModule
{
public:
    SizeByAgeModule() : ParticleModule(false)
    {
        for (ParticleCurve* curve : {&sizeFactorX, &sizeFactorY, &sizeFactorZ})
            curve->mode = int16_t(ParticleCurveMode::Curve);
    }

    void Reset() { *this = SizeByAgeModule(); }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // x, or every axis while separateAxes is clear.
    ParticleCurve sizeFactorX, sizeFactorY, sizeFactorZ;
    bool separateAxes = false;
};
