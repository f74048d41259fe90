#pragma once

#include "particles/lanes/ParticleGradient.h"
#include "particles/modules/ParticleModule.h"
#include "particles/store/ParticleArrays.h"

#include <cstdint>

// Colour over a particle's life.
class ColorByAgeModule : public ParticleModule
{
public:
    ColorByAgeModule() : ParticleModule(false) { color.mode = int16_t(ParticleGradientMode::OneGradient); }

    void Reset() { *this = ColorByAgeModule(); }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // The render values' step: multiplies each particle's colour (every slot
    // up to the next group of four) by the module's colour for it. Its least
    // form leaves the colours as the store gave them.
    void Update(const ParticleArrays&, PackedColor*) const {}

    ParticleGradient color;
};
