#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"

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
    // Noise forces into the velocities of [first, end) at the state's playback time.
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

    void SeedRandom(uint32_t seed);
    // The noise scroll back to its start.
    void ResetScroll();
    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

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
