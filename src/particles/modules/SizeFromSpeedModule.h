#pragma once

#include "math/Vector2.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/modules/ParticleModuleLimits.h"

#include <cstdint>

// Size by speed.
class SizeFromSpeedModule : public ParticleModule
{
public:
    SizeFromSpeedModule() : ParticleModule(false)
    {
        for (ParticleCurve* curve : {&sizeFactorX, &sizeFactorY, &sizeFactorZ})
            curve->mode = int16_t(ParticleCurveMode::Curve);
    }

    void Reset() { *this = SizeFromSpeedModule(); }
    // The low end of the speed range stays below the high end.
    void Validate()
    {
        if (speedRange.x > speedRange.y - kParticleSpeedRangeEpsilon)
            speedRange.x = speedRange.y - kParticleSpeedRangeEpsilon;
    }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // The render values' step: multiplies the prepared sizes (x, and y and z
    // with per-axis sizes, padded to groups of four) by the module's factors.
    // Its least form leaves the sizes as the store gave them.
    void ApplyToRenderSizes(const ParticleArrays&, float*, float*, float*) const {}

    // x, or every axis while separateAxes is clear.
    ParticleCurve sizeFactorX, sizeFactorY, sizeFactorZ;
    // The speeds mapped onto 0 and 1 of the curves.
    Vector2 speedRange = Vector2(0.0f, 1.0f);
    bool separateAxes = false;
};
