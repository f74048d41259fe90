#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ThreeCurveTransfer.h"
#include "particles/store/ParticleArrays.h"

#include <cstdint>

// The stored name of the size and spin modules' per-axis switch.
inline constexpr const char* kModuleSeparateAxesFieldName = "separateAxes";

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

    template <class Pass> void Transfer(Pass& pass)
    {
        TransferThreeCurvesAndFlag(pass, *this, sizeFactorX, sizeFactorY, sizeFactorZ, separateAxes,
                                   kModuleSeparateAxesFieldName);
    }

    // The render values' step: multiplies the prepared sizes (x, and y and z
    // with per-axis sizes, padded to groups of four) by the factors of each
    // particle's age. A factor below 0 makes the size 0.
    void ApplyToRenderSizes(const ParticleArrays& particles, float* sizeX, float* sizeY, float* sizeZ) const;
    // The same for one particle of the script record: one size value, or
    // three when threeAxes is set.
    void ApplyToParticle(const ScriptParticle& particle, bool threeAxes, float* sizes) const;

    // x, or every axis while separateAxes is clear.
    ParticleCurve sizeFactorX, sizeFactorY, sizeFactorZ;
    bool separateAxes = false;
};
