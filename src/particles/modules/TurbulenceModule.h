#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"
#include "particles/modules/SizeByAgeModule.h"
#include "particles/modules/ThreeCurveTransfer.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
struct ParticleSystemState;
struct ParticleArrays;

// The first octave's frequency of a new module, and its amplitude falloff.
constexpr float kDefaultTurbulenceFrequency = 0.5f;
// Each octave's frequency over the one before, by default and at most.
constexpr float kDefaultTurbulenceOctaveFactor = 2.0f;
constexpr float kMaxTurbulenceOctaveFactor = 4.0f;
constexpr int32_t kMaxTurbulenceOctaves = 4;
// A frequency below the threshold takes the minimum.
constexpr double kTurbulenceFrequencyThreshold = 0.0001;
constexpr float kMinTurbulenceFrequency = 0.0001f;

// About this many particles make one job of a turbulence step.
constexpr uint32_t kTurbulenceParticlesPerJob = 500;
// The stored names of the module's own fields.
inline constexpr const char* kTurbulenceStrengthXFieldName = "strengthX";
inline constexpr const char* kTurbulenceStrengthYFieldName = "strengthY";
inline constexpr const char* kTurbulenceStrengthZFieldName = "strengthZ";
inline constexpr const char* kTurbulenceFrequencyFieldName = "frequency";
inline constexpr const char* kTurbulenceDivideFieldName = "divideByFrequency";
inline constexpr const char* kTurbulenceOctavesFieldName = "octaveCount";
inline constexpr const char* kTurbulenceOctaveAmplitudeFieldName = "octaveAmplitudeFactor";
inline constexpr const char* kTurbulenceOctaveFrequencyFieldName = "octaveFrequencyFactor";
inline constexpr const char* kTurbulenceDimensionFieldName = "noiseDimensionMode";
inline constexpr const char* kTurbulenceScrollFieldName = "scrollSpeed";
inline constexpr const char* kTurbulenceRemapXFieldName = "remapCurveX";
inline constexpr const char* kTurbulenceRemapYFieldName = "remapCurveY";
inline constexpr const char* kTurbulenceRemapZFieldName = "remapCurveZ";
inline constexpr const char* kTurbulenceRemapEnabledFieldName = "remapEnabled";

// The particles per job of a step over n particles and the job count: n
// spread over ceil(n / 500) jobs, each a whole number of groups of four.
struct TurbulenceJobSplit
{
    uint32_t jobCount;
    uint32_t chunk;
};
constexpr TurbulenceJobSplit SplitTurbulenceJobs(uint32_t n)
{
    if (n == 0)
        return {0, 0};
    const uint32_t jobs = (n + kTurbulenceParticlesPerJob - 1) / kTurbulenceParticlesPerJob;
    const uint32_t chunk = (((n + jobs - 1) / jobs) + 3u) & ~3u;
    return {(n + chunk - 1) / chunk, chunk};
}

// Noise-field forces.
class TurbulenceModule : public ParticleModule
{
public:
    TurbulenceModule() : ParticleModule(false)
    {
        scrollSpeed.scalar = 0.0f;
        // The remap starts as the identity of the field's -1..1.
        const Keyframe keys[2] = {Keyframe(0.0f, -1.0f, 2.0f, 2.0f), Keyframe(1.0f, 1.0f, 2.0f, 2.0f)};
        for (ParticleCurve* curve : {&remapCurveX, &remapCurveY, &remapCurveZ})
        {
            curve->maxCurve.SetKeys(keys, 2);
            curve->mode = int16_t(ParticleCurveMode::Curve);
            curve->SetScalar(1.0f);
        }
    }

    void Reset() { *this = TurbulenceModule(); }
    // Noise forces into the animated velocities of [first, end) at the
    // state's playback time: the scroll advances, then jobs of about 500
    // particles sample the field, and the step returns once all are done.
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane);
    // The curve scalars inside the shared limits, the frequency above its
    // minimum, the octaves and the noise dimension inside their ranges.
    void Validate()
    {
        for (ParticleCurve* curve :
             {&strengthX, &strengthY, &strengthZ, &scrollSpeed, &remapCurveX, &remapCurveY, &remapCurveZ})
            ClampCurveScalar(*curve, kParticleValueLowerLimit, kParticleValueUpperLimit);
        // In double, as the threshold is; a NaN takes the minimum.
        if (!(double(frequency) >= kTurbulenceFrequencyThreshold))
            frequency = kMinTurbulenceFrequency;
        else if (frequency > kParticleValueUpperLimit)
            frequency = kParticleValueUpperLimit;
        octaveCount = octaveCount < 1                       ? 1
                      : octaveCount > kMaxTurbulenceOctaves ? kMaxTurbulenceOctaves
                                                            : octaveCount;
        octaveAmplitudeFactor = ClampParticleValue(octaveAmplitudeFactor, 0.0f, 1.0f);
        octaveFrequencyFactor = ClampParticleValue(octaveFrequencyFactor, 1.0f, kMaxTurbulenceOctaveFactor);
        noiseDimensionMode = noiseDimensionMode < 0 ? 0 : noiseDimensionMode > 2 ? 2 : noiseDimensionMode;
    }

    // A re-seeded system starts its run again: the scroll back to its start.
    void SeedRandom(uint32_t seed);
    // The noise scroll back to its start.
    void ResetScroll();
    template <class Pass> void Transfer(Pass& pass)
    {
        TransferBase(pass);
        if constexpr (PassTraits<Pass>::kRemapsReferences)
            return;
        strengthX.Transfer(pass, kTurbulenceStrengthXFieldName);
        strengthY.Transfer(pass, kTurbulenceStrengthYFieldName);
        strengthZ.Transfer(pass, kTurbulenceStrengthZFieldName);
        pass.TransferScalar(separateAxes, kModuleSeparateAxesFieldName, kBoolTypeName, 1);
        pass.Align();
        pass.TransferScalar(frequency, kTurbulenceFrequencyFieldName, kFloatTypeName, 0);
        pass.TransferScalar(divideByFrequency, kTurbulenceDivideFieldName, kBoolTypeName, 1);
        pass.Align();
        pass.TransferScalar(octaveCount, kTurbulenceOctavesFieldName, kSInt32TypeName, 0);
        pass.TransferScalar(octaveAmplitudeFactor, kTurbulenceOctaveAmplitudeFieldName, kFloatTypeName, 0);
        pass.TransferScalar(octaveFrequencyFactor, kTurbulenceOctaveFrequencyFieldName, kFloatTypeName, 0);
        pass.TransferScalar(noiseDimensionMode, kTurbulenceDimensionFieldName, kSInt32TypeName, 0);
        scrollSpeed.Transfer(pass, kTurbulenceScrollFieldName);
        remapCurveX.Transfer(pass, kTurbulenceRemapXFieldName);
        remapCurveY.Transfer(pass, kTurbulenceRemapYFieldName);
        remapCurveZ.Transfer(pass, kTurbulenceRemapZFieldName);
        // The module ends unaligned: whatever follows aligns for itself.
        pass.TransferScalar(remapEnabled, kTurbulenceRemapEnabledFieldName, kBoolTypeName, 0);
    }

    // Strength per axis over the particle's age; x serves all three while
    // separateAxes is clear.
    ParticleCurve strengthX, strengthY, strengthZ;
    float frequency = kDefaultTurbulenceFrequency;
    bool separateAxes = false;
    // The field does not grow stronger with its frequency.
    bool divideByFrequency = true;
    int32_t octaveCount = 1;
    float octaveAmplitudeFactor = kDefaultTurbulenceFrequency;
    float octaveFrequencyFactor = kDefaultTurbulenceOctaveFactor;
    // 0, 1 or 2: noise of one, two or three dimensions.
    int32_t noiseDimensionMode = 2;
    // How fast the field moves over the cycle, and how far it has moved.
    ParticleCurve scrollSpeed;
    float scrollOffset = 0.0f;
    ParticleCurve remapCurveX, remapCurveY, remapCurveZ;
    bool remapEnabled = false;
};
