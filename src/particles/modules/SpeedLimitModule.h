#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

// The damping above a speed limit.
class SpeedLimitModule : public ParticleModule
{
public:
    SpeedLimitModule() : ParticleModule(false) {}

    void Reset() { *this = SpeedLimitModule(); }
    // Damps the velocities of [first, end) above the limit.
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane);
    // Damping into 0..1, no negative limit.
    void Validate()
    {
        dampen = ClampParticleValue(dampen, 0.0f, 1.0f);
        for (ParticleCurve* curve : {&limitX, &limitY, &limitZ, &speedLimit})
            ClampCurveScalar(*curve, 0.0f, kParticleNoUpperLimit);
    }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // Per-axis limits while separateAxes is set, else the limit of the speed.
    ParticleCurve limitX, limitY, limitZ, speedLimit;
    bool inWorldSpace = false;
    bool separateAxes = false;
    // Share of the excess speed removed, 0..1.
    float dampen = 1.0f;
};
