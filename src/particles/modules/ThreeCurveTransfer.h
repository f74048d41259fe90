#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleTransfers.h"

// The stored form of the modules made of three curves and a byte: the base,
// the three curves, the byte, then alignment to 4. The force and speed-limit
// modules store their per-axis curves and space flag under these names too.
inline constexpr const char* kModuleCurveXFieldName = "x";
inline constexpr const char* kModuleCurveYFieldName = "y";
inline constexpr const char* kModuleCurveZFieldName = "z";
inline constexpr const char* kModuleInWorldSpaceFieldName = "inWorldSpace";

template <class Pass>
void TransferModuleCurves(Pass& pass, ParticleCurve& x, ParticleCurve& y, ParticleCurve& z)
{
    x.Transfer(pass, kModuleCurveXFieldName);
    y.Transfer(pass, kModuleCurveYFieldName);
    z.Transfer(pass, kModuleCurveZFieldName);
}

template <class Pass>
void TransferThreeCurvesAndFlag(Pass& pass, ParticleModule& base, ParticleCurve& x, ParticleCurve& y,
                                ParticleCurve& z, bool& flag, const char* flagName)
{
    base.TransferBase(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    TransferModuleCurves(pass, x, y, z);
    pass.TransferScalar(flag, flagName, kBoolTypeName, 1);
    pass.Align();
}
