#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"
#include "particles/modules/ThreeCurveTransfer.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

inline constexpr const char* kSpeedLimitFieldName = "magnitude";
inline constexpr const char* kSpeedLimitSeparateAxesFieldName = "separateAxes";
inline constexpr const char* kSpeedLimitDampenFieldName = "dampen";
// The damping removes dampen of the excess per 1 / kSpeedLimitReferenceRate
// seconds, whatever the frame rate: d = 1 - (1 - dampen)^(rate × step).
constexpr float kSpeedLimitReferenceRate = 30.0f;
// Below this squared speed a particle has no direction to be limited along.
constexpr float kSpeedLimitMinSquaredSpeed = 1.0e-12f;

// The soft limit of one value: its magnitude m above the limit moves toward it
// by the factor, the sign kept (0 stays 0).
inline __m128 SoftLimitLanes(__m128 v, __m128 limit, __m128 factor)
{
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 m = _mm_andnot_ps(signBit, v);
    const __m128 above = _mm_cmpgt_ps(m, limit);
    const __m128 limited = _mm_add_ps(m, _mm_mul_ps(_mm_sub_ps(limit, m), factor));
    const __m128 result = _mm_or_ps(_mm_and_ps(above, limited), _mm_andnot_ps(above, m));
    return _mm_or_ps(result, _mm_and_ps(signBit, v));
}

// The damping above a speed limit.
class SpeedLimitModule : public ParticleModule
{
public:
    SpeedLimitModule() : ParticleModule(false)
    {
        for (ParticleCurve* curve : {&limitX, &limitY, &limitZ, &speedLimit})
            curve->SetScalar(1.0f);
    }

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
    // The factor of each lane's step. A dampen written above 1 or below 0 (an
    // animated property stores it as written) counts as 1 or 0 here, where a
    // negative base would give a NaN to every velocity.
    __m128 DampingFactors(__m128 stepPerLane) const;

    template <class Pass> void Transfer(Pass& pass)
    {
        TransferBase(pass);
        if constexpr (PassTraits<Pass>::kRemapsReferences)
            return;
        TransferModuleCurves(pass, limitX, limitY, limitZ);
        speedLimit.Transfer(pass, kSpeedLimitFieldName);
        pass.TransferScalar(separateAxes, kSpeedLimitSeparateAxesFieldName, kBoolTypeName, 0);
        pass.TransferScalar(inWorldSpace, kModuleInWorldSpaceFieldName, kBoolTypeName, 0);
        pass.Align();
        pass.TransferScalar(dampen, kSpeedLimitDampenFieldName, kFloatTypeName, 0);
    }

    // Per-axis limits while separateAxes is set, else the limit of the speed.
    ParticleCurve limitX, limitY, limitZ, speedLimit;
    bool inWorldSpace = false;
    bool separateAxes = false;
    // Share of the excess speed removed, 0..1.
    float dampen = 1.0f;
};
