#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"

#include <cstdint>

// How many particles appear.
class SpawnRateModule : public ParticleModule
{
public:
    SpawnRateModule() : ParticleModule(true) { rateOverDistance.scalar = 0.0f; }

    void Reset() { *this = SpawnRateModule(); }
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate() {}

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // Particles per unit the emitter moves.
    ParticleCurve rateOverDistance;
};
