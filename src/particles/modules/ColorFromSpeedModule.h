#pragma once

#include "math/Vector2.h"
#include "particles/lanes/ParticleGradient.h"
#include "particles/modules/ColorByAgeModule.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"
#include "particles/modules/ParticleModuleTransfers.h"
#include "particles/store/ParticleArrays.h"

#include <cstdint>

inline constexpr const char* kColorFromSpeedRangeFieldName = "range";

// Colour by speed: the speed range mapped onto the gradient's 0..1, a tint of
// the colours the render values hand over.
class ColorFromSpeedModule : public ParticleModule
{
public:
    ColorFromSpeedModule() : ParticleModule(false)
    {
        color.mode = int16_t(ParticleGradientMode::OneGradient);
    }

    void Reset() { *this = ColorFromSpeedModule(); }
    // The low end of the speed range stays below the high end.
    void Validate()
    {
        if (speedRange.x > speedRange.y - kParticleSpeedRangeEpsilon)
            speedRange.x = speedRange.y - kParticleSpeedRangeEpsilon;
    }

    template <class Pass> void Transfer(Pass& pass)
    {
        TransferBase(pass);
        color.Transfer(pass, kParticleTintColorFieldName);
        if constexpr (!PassTraits<Pass>::kRemapsReferences)
            TransferVector2(pass, speedRange, kColorFromSpeedRangeFieldName);
    }

    // The render values' step: multiplies each particle's colour (every slot
    // up to the next group of four) by the module's colour at its speed, the
    // velocity and the animated velocity together.
    void Update(const ParticleArrays& particles, PackedColor* colors) const;
    // The same for one particle of the script record.
    void ApplyToParticle(const ScriptParticle& particle, PackedColor& out) const;

    ParticleGradient color;
    // The speeds mapped onto 0 and 1 of the gradient.
    Vector2 speedRange = Vector2(0.0f, 1.0f);
};
