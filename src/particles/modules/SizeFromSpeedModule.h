#pragma once

#include "math/Vector2.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"
#include "particles/modules/SizeByAgeModule.h"
#include "particles/modules/ThreeCurveTransfer.h"
#include "particles/store/ParticleArrays.h"

#include <cstdint>

// The stored name of the speed range of the size and spin modules.
inline constexpr const char* kModuleSpeedRangeFieldName = "speedRange";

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
        if (!(speedRange.x <= speedRange.y - kParticleSpeedRangeEpsilon))
            speedRange.x = speedRange.y - kParticleSpeedRangeEpsilon;
    }

    template <class Pass> void Transfer(Pass& pass)
    {
        TransferBase(pass);
        if constexpr (PassTraits<Pass>::kRemapsReferences)
            return;
        TransferModuleCurves(pass, sizeFactorX, sizeFactorY, sizeFactorZ);
        TransferVector2(pass, speedRange, kModuleSpeedRangeFieldName);
        pass.TransferScalar(separateAxes, kModuleSeparateAxesFieldName, kBoolTypeName, 1);
        pass.Align();
    }

    // The render values' step: multiplies the prepared sizes (x, and y and z
    // with per-axis sizes, padded to groups of four) by the factors of each
    // particle's speed, its velocity and animated velocity together.
    void ApplyToRenderSizes(const ParticleArrays& particles, float* sizeX, float* sizeY, float* sizeZ) const;
    // The same for one particle of the script record.
    void ApplyToParticle(const ScriptParticle& particle, bool threeAxes, float* sizes) const;

    // x, or every axis while separateAxes is clear.
    ParticleCurve sizeFactorX, sizeFactorY, sizeFactorZ;
    // The speeds mapped onto 0 and 1 of the curves.
    Vector2 speedRange = Vector2(0.0f, 1.0f);
    bool separateAxes = false;
};
