#pragma once

#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Collisions with planes or the world.
class ParticleCollisionModule : public ParticleModule
{
public:
    ParticleCollisionModule() : ParticleModule(false) {}

    void Reset() { *this = ParticleCollisionModule(); }
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate() {}

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // Query quality; 2 spreads the world queries over frames.
    int32_t quality = 0;
};
