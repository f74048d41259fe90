#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/SizeByAgeModule.h"
#include "particles/modules/ThreeCurveTransfer.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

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
    // The angular velocities of [first, end) from the particles' ages; a
    // particle's flip chance picks the sign.
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane, __m128 flipChance);
    // The rotations of [first, end) advanced analytically over each particle's
    // whole age, for particles rebuilt from their emission history. Nothing
    // happens to a store without angular velocity.
    void AdvanceRotation(const PlaybackModule& playback, ParticleArrays& particles, uint32_t first,
                         uint32_t end, __m128 flipChance);

    template <class Pass> void Transfer(Pass& pass)
    {
        TransferThreeCurvesAndFlag(pass, *this, x, y, z, separateAxes, kModuleSeparateAxesFieldName);
    }

    // Radians per second over the normalised age; z alone while separateAxes
    // is clear.
    ParticleCurve x, y, z;
    bool separateAxes = false;
};
