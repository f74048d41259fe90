#pragma once

#include "particles/lanes/ParticleGradient.h"
#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Colour over a particle's life.
class ColorByAgeModule : public ParticleModule
{
public:
    ColorByAgeModule() : ParticleModule(false) { color.mode = int16_t(ParticleGradientMode::OneGradient); }

    void Reset() { *this = ColorByAgeModule(); }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    ParticleGradient color;
};
