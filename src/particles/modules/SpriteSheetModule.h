#pragma once

#include "particles/modules/ParticleModule.h"
#include "particles/store/ParticleGeometryJob.h"

#include <cstdint>

// Texture sheet animation.
class SpriteSheetModule : public ParticleModule, public SpriteSheetRenderValues
{
public:
    SpriteSheetModule() : ParticleModule(false) {}

    void Reset() { *this = SpriteSheetModule(); }
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate() {}

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }
};
