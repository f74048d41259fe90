#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"

#include <cstdint>

// Particles per second of a new system.
constexpr float kDefaultSpawnRate = 10.0f;
constexpr int32_t kSpawnRateBurstSlots = 4;
constexpr int32_t kDefaultBurstParticleCount = 30;

// How many particles appear.
class SpawnRateModule : public ParticleModule
{
public:
    SpawnRateModule() : ParticleModule(true)
    {
        rateOverTime.scalar = kDefaultSpawnRate;
        rateOverDistance.scalar = 0.0f;
    }

    void Reset() { *this = SpawnRateModule(); }
    // No negative rates, times or counts, and no burst whose maximum is
    // below its minimum. Only the slots in use are touched.
    void Validate()
    {
        ClampCurveScalar(rateOverTime, 0.0f, kParticleNoUpperLimit);
        ClampCurveScalar(rateOverDistance, 0.0f, kParticleNoUpperLimit);
        // A count beyond the slots, possible only in bad data, stops at the last slot.
        const int32_t used = burstCount < 0                      ? 0
                             : burstCount > kSpawnRateBurstSlots ? kSpawnRateBurstSlots
                                                                 : burstCount;
        for (int32_t i = 0; i < used; ++i)
        {
            burstTime[i] = ClampParticleValue(burstTime[i], 0.0f, kParticleNoUpperLimit);
            if (burstMinCount[i] < 0)
                burstMinCount[i] = 0;
            if (burstMaxCount[i] < burstMinCount[i])
                burstMaxCount[i] = burstMinCount[i];
        }
    }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // Particles per second, over the cycle.
    ParticleCurve rateOverTime;
    // Particles per unit the emitter moves.
    ParticleCurve rateOverDistance;
    // Up to four bursts at fixed times of the cycle; burstCount are in use.
    float burstTime[kSpawnRateBurstSlots] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t burstMinCount[kSpawnRateBurstSlots] = {kDefaultBurstParticleCount, kDefaultBurstParticleCount,
                                                   kDefaultBurstParticleCount, kDefaultBurstParticleCount};
    int32_t burstMaxCount[kSpawnRateBurstSlots] = {kDefaultBurstParticleCount, kDefaultBurstParticleCount,
                                                   kDefaultBurstParticleCount, kDefaultBurstParticleCount};
    int32_t burstCount = 0;
};
