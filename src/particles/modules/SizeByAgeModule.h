#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/store/ParticleArrays.h"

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

    // The render values' step: multiplies the prepared sizes (x, and y and z
    // with per-axis sizes, padded to groups of four) by the module's factors.
    // Its least form leaves the sizes as the store gave them.
    void ApplyToRenderSizes(const ParticleArrays&, float*, float*, float*) const {}

    // x, or every axis while separateAxes is clear.
    ParticleCurve sizeFactorX, sizeFactorY, sizeFactorZ;
    bool separateAxes = false;
};
