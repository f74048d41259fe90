#pragma once

#include "object/serialize/GradientTransfer.h"
#include "object/serialize/KeyframeCurveTransfer.h"
#include "object/serialize/ValueTransfers.h"
#include "particles/lanes/ParticleGradient.h"
#include "particles/modules/ParticleCurve.h"

#include <cstdint>

// The stored forms of the module parameters, in every pass.
//
// A curve parameter (no version of its own): the scalar (float), the max and the
// min curve (each a keyframe curve), the mode (int16), then alignment to 4.
//
// A colour parameter (version 2): the max and the min gradient, the min and the
// max colour as four floats each (byte / 255), the mode (int16), then alignment
// to 4. Version 1 stored the two colours as packed 32-bit words under the same
// names; the layout-tree pass still reads them.

inline constexpr const char* kParticleCurveScalarFieldName = "scalar";
inline constexpr const char* kParticleCurveMaxCurveFieldName = "maxCurve";
inline constexpr const char* kParticleCurveMinCurveFieldName = "minCurve";
inline constexpr const char* kParticleCurveModeFieldName = "minMaxState";
inline constexpr const char* kParticleGradientMaxGradientFieldName = "maxGradient";
inline constexpr const char* kParticleGradientMinGradientFieldName = "minGradient";
inline constexpr const char* kParticleGradientMinColorFieldName = "minColor";
inline constexpr const char* kParticleGradientMaxColorFieldName = "maxColor";
inline constexpr const char* kParticleGradientModeFieldName = "minMaxState";
constexpr int16_t kParticleGradientVersion = 2;

template <class Pass> void ParticleCurve::Transfer(Pass& pass, const char* name, uint32_t metaFlags)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    if (!pass.BeginComposite(name, "ParticleCurve", this, metaFlags))
        return;
    pass.TransferScalar(scalar, kParticleCurveScalarFieldName, kFloatTypeName, 0);
    maxCurve.Transfer(pass, kParticleCurveMaxCurveFieldName);
    minCurve.Transfer(pass, kParticleCurveMinCurveFieldName);
    pass.TransferScalar(mode, kParticleCurveModeFieldName, kSInt16TypeName, 0);
    pass.Align();
    pass.EndComposite();
    if constexpr (PassTraits<Pass>::kReads)
        fastFormsValid = BuildTwoSegmentForms(scalar, mode);
}

namespace particle_transfer_detail {

// One colour as four floats of byte / 255; a read turns each back into a byte.
template <class Pass> void TransferColorAsFloats(Pass& pass, PackedColor& color, const char* name)
{
    Color stored(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
    TransferColor(pass, stored, name);
    if constexpr (PassTraits<Pass>::kReads)
        color = PackedColor(uint8_t(FloatToByte(stored.r)), uint8_t(FloatToByte(stored.g)),
                            uint8_t(FloatToByte(stored.b)), uint8_t(FloatToByte(stored.a)));
}

} // namespace particle_transfer_detail

template <class Pass> void ParticleGradient::Transfer(Pass& pass, const char* name, uint32_t metaFlags)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    if (!pass.BeginComposite(name, "ParticleGradient", this, metaFlags))
        return;
    pass.SetVersion(kParticleGradientVersion);
    TransferGradient(pass, maxGradient, kParticleGradientMaxGradientFieldName);
    TransferGradient(pass, minGradient, kParticleGradientMinGradientFieldName);
    bool packedColors = false;
    if constexpr (PassTraits<Pass>::kReadsByName)
        packedColors = pass.IsVersion(1);
    if (packedColors)
    {
        TransferPackedColor(pass, minColor, kParticleGradientMinColorFieldName);
        TransferPackedColor(pass, maxColor, kParticleGradientMaxColorFieldName);
    }
    else
    {
        particle_transfer_detail::TransferColorAsFloats(pass, minColor, kParticleGradientMinColorFieldName);
        particle_transfer_detail::TransferColorAsFloats(pass, maxColor, kParticleGradientMaxColorFieldName);
    }
    pass.TransferScalar(mode, kParticleGradientModeFieldName, kSInt16TypeName, 0);
    pass.Align();
    pass.EndComposite();
}
