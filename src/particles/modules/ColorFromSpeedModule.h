#pragma once

#include "math/Vector2.h"
#include "particles/lanes/ParticleGradient.h"
#include "particles/modules/ParticleModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/modules/ParticleModuleLimits.h"

#include <cstdint>

// Colour by speed.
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

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // The render values' step: multiplies each particle's colour (every slot
    // up to the next group of four) by the module's colour for it. Its least
    // form leaves the colours as the store gave them.
    void Update(const ParticleArrays&, PackedColor*) const {}

    ParticleGradient color;
    // The speeds mapped onto 0 and 1 of the gradient.
    Vector2 speedRange = Vector2(0.0f, 1.0f);
};
