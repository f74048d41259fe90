#pragma once

#include "object/serialize/ValueTransfers.h"
#include "object/types/SceneObject.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModuleLimits.h"
#include "particles/modules/ParticleModuleTransfers.h"
#include "particles/store/ParticleSystemState.h"

#include <cstdint>

// Limits kept by Validate.
constexpr float kDefaultParticleDuration = 5.0f;
constexpr float kMinParticleDuration = 0.05f;
// Taken by a duration below the minimum.
constexpr float kParticleDurationSubstitute = kDefaultParticleDuration;
constexpr float kMaxParticleDuration = kParticleValueUpperLimit;
constexpr float kMaxParticleSimulationSpeed = 100.0f;

// Stored field names. The playback fields sit inline in the system's stored form.
inline constexpr const char* kPlaybackDurationFieldName = "duration";
inline constexpr const char* kPlaybackSpeedFieldName = "simulationSpeed";
// Older data stored the speed under this name.
inline constexpr const char* kPlaybackFormerSpeedFieldName = "speed";
inline constexpr const char* kPlaybackLoopingFieldName = "looping";
inline constexpr const char* kPlaybackPrewarmFieldName = "prewarm";
inline constexpr const char* kPlaybackAutoPlayFieldName = "playOnAwake";
inline constexpr const char* kPlaybackAutoSeedFieldName = "autoRandomSeed";
inline constexpr const char* kPlaybackStartDelayFieldName = "startDelay";
inline constexpr const char* kPlaybackSpaceFieldName = "moveWithTransform";
inline constexpr const char* kPlaybackCustomSpaceFieldName = "moveWithCustomTransform";
inline constexpr const char* kPlaybackScalingModeFieldName = "scalingMode";
inline constexpr const char* kPlaybackSeedFieldName = "randomSeed";
inline constexpr const char* kPlaybackCustomSpaceTypeName = "PPtr<Transform>";

enum ParticleSimulationSpace : int32_t
{
    kParticleSpaceLocal = 0,
    kParticleSpaceWorld = 1,
    kParticleSpaceCustom = 2,
};

// The settings of a particle system as a whole: cycle length, looping,
// pre-warm, start delay, time scale, simulation space, scaling and seed. It
// has no on/off switch and is stored inline in the system's stored form, so
// its transfer reads against the system's version.
class PlaybackModule
{
public:
    PlaybackModule();

    // Back to the constructor's values.
    void Reset();
    // Clamps what a load may have brought: the duration into its limits, a
    // negative start delay to 0, the speed into [0, maximum], pre-warm only
    // with looping, and no start delay for a pre-warmed loop.
    void Validate();

    template <class Pass> void Transfer(Pass& pass);

    // The duration every division and wrap uses: a script or a property may
    // store any value, a cycle is never shorter than a valid duration.
    float CycleDuration() const { return duration >= kMinParticleDuration ? duration : kMinParticleDuration; }

    ParticleCurve startDelay;
    float duration = kDefaultParticleDuration;
    float simulationSpeed = 1.0f;
    uint32_t randomSeed = 0;
    bool autoRandomSeed = true;
    bool looping = true;
    bool prewarm = false;
    bool autoPlay = true;
    int32_t simulationSpace = kParticleSpaceLocal;
    int32_t scalingMode = 1;
    // A Transform.
    InstanceId customSimulationSpace = 0;
};

inline void StepPlaybackTime(ParticleSystemState& state, const PlaybackModule& playback, float step)
{
    state.StepPlaybackTime(playback.CycleDuration(), playback.looping, step);
}

template <class Pass> void PlaybackModule::Transfer(Pass& pass)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        TransferObjectRef(pass, customSimulationSpace, kPlaybackCustomSpaceFieldName,
                          kPlaybackCustomSpaceTypeName);
        return;
    }
    constexpr bool kByName = PassTraits<Pass>::kReadsByName;
    pass.TransferScalar(duration, kPlaybackDurationFieldName, kFloatTypeName, 0);
    pass.TransferScalar(simulationSpeed, kPlaybackSpeedFieldName, kFloatTypeName, 0);
    pass.TransferScalar(looping, kPlaybackLoopingFieldName, kBoolTypeName, 0);
    pass.TransferScalar(prewarm, kPlaybackPrewarmFieldName, kBoolTypeName, 0);
    pass.TransferScalar(autoPlay, kPlaybackAutoPlayFieldName, kBoolTypeName, 0);
    pass.TransferScalar(autoRandomSeed, kPlaybackAutoSeedFieldName, kBoolTypeName, 0);
    pass.Align();

    bool plainDelay = false, boolSpace = false, seedOnly = false;
    if constexpr (kByName)
    {
        plainDelay = pass.IsVersionAtMost(1);
        seedOnly = pass.IsVersionAtMost(3);
        boolSpace = pass.IsVersionAtMost(4);
    }

    if (plainDelay)
    {
        float delay = startDelay.scalar;
        pass.TransferScalar(delay, kPlaybackStartDelayFieldName, kFloatTypeName, 0);
        if (FieldWasRead(pass))
        {
            startDelay.mode = int16_t(ParticleCurveMode::Constant);
            startDelay.SetScalar(delay);
        }
    }
    else
        startDelay.Transfer(pass, kPlaybackStartDelayFieldName);
    pass.Align();

    if (boolSpace)
    {
        bool local = simulationSpace == kParticleSpaceLocal;
        pass.TransferScalar(local, kPlaybackSpaceFieldName, kBoolTypeName, 0);
        if (FieldWasRead(pass))
            simulationSpace = local ? kParticleSpaceLocal : kParticleSpaceWorld;
    }
    else
        pass.TransferScalar(simulationSpace, kPlaybackSpaceFieldName, kSInt32TypeName, 0);
    pass.Align();

    TransferObjectRef(pass, customSimulationSpace, kPlaybackCustomSpaceFieldName,
                      kPlaybackCustomSpaceTypeName);

    if (plainDelay)
        scalingMode = 2;
    else
        pass.TransferScalar(scalingMode, kPlaybackScalingModeFieldName, kSInt32TypeName, 0);

    if (seedOnly)
    {
        uint32_t seed = randomSeed;
        pass.TransferScalar(seed, kPlaybackSeedFieldName, kSInt32TypeName, 0);
        if (FieldWasRead(pass))
        {
            randomSeed = seed;
            autoRandomSeed = seed == 0;
        }
    }
    else
        pass.TransferScalar(randomSeed, kPlaybackSeedFieldName, kSInt32TypeName, 0);
}
