#pragma once

#include "math/Vector2.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"
#include "particles/modules/SizeFromSpeedModule.h"
#include "particles/modules/SpinByAgeModule.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

// Spin by speed.
class SpinFromSpeedModule : public ParticleModule
{
public:
    SpinFromSpeedModule() : ParticleModule(false) { SetDefaultSpin(x, y, z); }

    void Reset() { *this = SpinFromSpeedModule(); }
    // The angular velocities of [first, end) from the particles' speeds, the
    // velocity and the animated velocity of the step together.
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane, __m128 flipChance);
    // The high end of the speed range stays above the low end.
    void Validate()
    {
        if (!(speedRange.y >= speedRange.x + kParticleSpeedRangeEpsilon))
            speedRange.y = speedRange.x + kParticleSpeedRangeEpsilon;
    }

    template <class Pass> void Transfer(Pass& pass)
    {
        TransferBase(pass);
        if constexpr (PassTraits<Pass>::kRemapsReferences)
            return;
        TransferModuleCurves(pass, x, y, z);
        pass.TransferScalar(separateAxes, kModuleSeparateAxesFieldName, kBoolTypeName, 1);
        pass.Align();
        TransferVector2(pass, speedRange, kModuleSpeedRangeFieldName);
    }

    ParticleCurve x, y, z;
    bool separateAxes = false;
    // The speeds mapped onto 0 and 1 of the curves.
    Vector2 speedRange = Vector2(0.0f, 1.0f);
};
