#pragma once

#include "math/Vector2.h"
#include "particles/lanes/ParticleGradient.h"
#include "particles/modules/ParticleModule.h"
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

    ParticleGradient color;
    // The speeds mapped onto 0 and 1 of the gradient.
    Vector2 speedRange = Vector2(0.0f, 1.0f);
};
