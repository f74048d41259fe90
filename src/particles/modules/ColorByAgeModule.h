#pragma once

#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Colour over a particle's life.
class ColorByAgeModule : public ParticleModule
{
public:
    ColorByAgeModule() : ParticleModule(false) {}

    void Reset() { *this = ColorByAgeModule(); }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }
};
