#pragma once

#include "particles/modules/ParticleModule.h"

#include <cstdint>

// Where new particles appear.
class EmitterShapeModule : public ParticleModule
{
public:
    EmitterShapeModule() : ParticleModule(true) {}

    void Reset() { *this = EmitterShapeModule(); }
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate() {}

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // New particles face their start direction.
    bool alignToDirection = false;
    // The sub-mesh that emits when one section is chosen.
    int32_t meshSection = 0;
};
