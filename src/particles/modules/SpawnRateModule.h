#pragma once

#include "math/Vector3.h"
#include "object/serialize/ValueTransfers.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"
#include "particles/modules/ParticleModuleTransfers.h"
#include "particles/store/ParticleSystemState.h"

#include <cstdint>

// Particles per second of a new system.
constexpr float kDefaultSpawnRate = 10.0f;
constexpr int32_t kSpawnRateBurstSlots = 4;
constexpr int32_t kDefaultBurstParticleCount = 30;
// Added to the cycle's end when a step wraps, so that a burst at exactly the
// duration fires.
constexpr float kBurstCycleEndEpsilon = 0.0001f;
// Below this amount an accumulation gives no spacing of its own.
constexpr float kEmitSpacingThreshold = 0.0001f;
constexpr int16_t kSpawnRateVersion = 3;

// Stored field names.
inline constexpr const char* kSpawnRateOverTimeFieldName = "rateOverTime";
inline constexpr const char* kSpawnRateOverDistanceFieldName = "rateOverDistance";
inline constexpr const char* kSpawnBurstMinFieldNames[kSpawnRateBurstSlots] = {"burstMinCount0", "burstMinCount1",
                                                                              "burstMinCount2", "burstMinCount3"};
inline constexpr const char* kSpawnBurstMaxFieldNames[kSpawnRateBurstSlots] = {"burstMaxCount0", "burstMaxCount1",
                                                                              "burstMaxCount2", "burstMaxCount3"};
inline constexpr const char* kSpawnBurstTimeFieldNames[kSpawnRateBurstSlots] = {"burstTime0", "burstTime1",
                                                                               "burstTime2", "burstTime3"};
inline constexpr const char* kSpawnBurstCountFieldName = "burstCount";
// Older data held one rate curve and its kind: 0 over time, else over distance.
inline constexpr const char* kSpawnLegacyRateKindFieldName = "rateType";
inline constexpr const char* kSpawnLegacyRateFieldName = "rate";

// A burst count inside the four slots, whatever data or a property wrote.
inline int32_t ClampBurstCount(int32_t count)
{
    return count < 0 ? 0 : count > kSpawnRateBurstSlots ? kSpawnRateBurstSlots : count;
}

// How many particles appear: a rate over the cycle's time, a rate over the
// emitter's travel and up to four bursts at fixed times of the cycle.
class SpawnRateModule : public ParticleModule
{
public:
    SpawnRateModule();

    void Reset() { *this = SpawnRateModule(); }
    // No negative rates, times or counts, no burst whose maximum is below its
    // minimum, and no burst count outside the slots. Only the slots in use are
    // touched.
    void Validate();

    template <class Pass> void Transfer(Pass& pass);

    // Particles for one step of the cycle clock from t0 to t1; continuous
    // gets the whole particles of the rate, the answer adds the bursts. One
    // unit draw is taken whatever the rate.
    int32_t CountByTime(EmissionCounters& counters, int32_t& continuous, float t0, float t1, float duration);
    // Particles owed to the emitter's travel at velocity over step; no draw
    // while the rate's scalar is 0.
    int32_t CountByDistance(EmissionCounters& counters, const Vector3& velocity, float time, float step,
                            float duration);
    // The particles of the bursts in use whose time is in [lower, upper).
    int32_t CountBursts(EmissionCounters& counters, float lower, float upper) const;
    // Adds amount to the carried fraction; whole gets the whole particles of
    // it, the answer adds extra.
    static int32_t Accumulate(EmissionCounters& counters, int32_t& whole, float amount, int32_t extra);

    int32_t UsedBurstCount() const { return ClampBurstCount(burstCount); }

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

template <class Pass> void SpawnRateModule::Transfer(Pass& pass)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    pass.SetVersion(kSpawnRateVersion);
    TransferBase(pass);
    bool oneCountPerBurst = false, oneRateCurve = false;
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        oneCountPerBurst = pass.IsVersionAtMost(1);
        oneRateCurve = pass.IsVersionAtMost(2);
    }
    bool overDistance = false;
    if (oneRateCurve)
    {
        // A missing kind reads as over time.
        int32_t kind = 0;
        pass.TransferScalar(kind, kSpawnLegacyRateKindFieldName, kSInt32TypeName, 0);
        overDistance = kind != 0;
        ParticleCurve& target = overDistance ? rateOverDistance : rateOverTime;
        ParticleCurve& other = overDistance ? rateOverTime : rateOverDistance;
        target.Transfer(pass, kSpawnLegacyRateFieldName);
        other.SetScalar(0.0f);
    }
    else
    {
        rateOverTime.Transfer(pass, kSpawnRateOverTimeFieldName);
        rateOverDistance.Transfer(pass, kSpawnRateOverDistanceFieldName);
    }
    for (int32_t i = 0; i < kSpawnRateBurstSlots; ++i)
        pass.TransferScalar(burstMinCount[i], kSpawnBurstMinFieldNames[i], kSInt32TypeName, 0);
    for (int32_t i = 0; i < kSpawnRateBurstSlots; ++i)
        pass.TransferScalar(burstMaxCount[i], kSpawnBurstMaxFieldNames[i], kSInt32TypeName, 0);
    for (int32_t i = 0; i < kSpawnRateBurstSlots; ++i)
        pass.TransferScalar(burstTime[i], kSpawnBurstTimeFieldNames[i], kFloatTypeName, 0);
    pass.TransferScalar(burstCount, kSpawnBurstCountFieldName, kSInt32TypeName, 0);
    pass.Align();
    if (oneCountPerBurst)
        for (int32_t i = 0; i < kSpawnRateBurstSlots; ++i)
            burstMaxCount[i] = burstMinCount[i];
    if (overDistance)
        burstCount = 0;
}
