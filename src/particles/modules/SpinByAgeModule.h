#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"

#include <cstdint>

// The spin about z of a new spin module, in radians per second (45 degrees).
constexpr float kDefaultParticleSpin = 0.785398163f;

// x and y still, z at the default spin; all constant.
inline void SetDefaultSpin(ParticleCurve& x, ParticleCurve& y, ParticleCurve& z)
{
    x.scalar = 0.0f;
    y.scalar = 0.0f;
    z.scalar = kDefaultParticleSpin;
}

// Spin over a particle's life.
class SpinByAgeModule : public ParticleModule
{
public:
    SpinByAgeModule() : ParticleModule(false) { SetDefaultSpin(x, y, z); }

    void Reset() { *this = SpinByAgeModule(); }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    ParticleCurve x, y, z;
    bool separateAxes = false;
};
