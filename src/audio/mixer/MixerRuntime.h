#pragma once

#include "audio/mixer/MixerConstantData.h"
#include "audio/mixer/MixerEffects.h"

#include <cstdint>
#include <vector>

class AudioSystem;
class AudioChannelGroup;
class PluginEffectDefinitionRef;

// Marks an exposed parameter without an override and an applied value never sent.
constexpr float kMixerUnsetValue = -1.0e30f;
// Decibels at or below this are silence.
constexpr float kMixerSilenceFloor = -80.0f;
// The threshold the first evaluation suspends by.
constexpr float kMixerDefaultSuspendThreshold = 0.0f;
// The muted group the mixer's tree hangs under until its output is attached.
inline constexpr const char* kMixerHoldingGroupName = "MixerHoldingGroup";
constexpr char kMixerPathSeparator = '/';
// Interpolation type 4 switches once the progress passes this.
constexpr float kMixerJumpStartThreshold = 0.0f;
constexpr float kMixerSmoothstepK = 3.0f;
constexpr int32_t kMixerDefaultSampleRate = 48000;
constexpr int32_t kMixerDefaultOutputChannels = 8;

float MixerInterpolate(uint32_t type, float a, float b, float t);
float DecibelsToGain(float decibels);

// The plug-in definitions a mixer's plug-in effects are looked up in.
struct MixerPluginList
{
    PluginEffectDefinitionRef** definitions = nullptr;
    uint32_t count = 0;
};

// The engine graph and parameter state of one mixer, every array from the
// mixer's allocator. Main thread only; the effects read the fader and effect
// states on the mixing thread.
struct MixerRuntime
{
    AudioChannelGroup** groups;
    AudioDsp** headFaders;
    FaderState* effectFaders;
    FaderState* headFaderStates;
    MixerEffectState* effects;
    int32_t parameterCount;
    float* startValues;
    float* outputValues;
    float* appliedValues;
    uint8_t* changed;
    float* exposedOverrides;
    float progress;
    float duration;
    float* blendTarget;
    uint8_t blendMode;
    int32_t targetSnapshot;
    uint8_t* silenced;
    AudioChannelGroup* holdingGroup;
    float* sideChainBlock;
    const MixerConstantData* data;
    // Kept for the evaluation: the engine's output sample rate.
    int32_t sampleRate;
    // The outputs hold the finished transition's values (before the exposed
    // overrides): nothing to interpolate until a transition or override changes.
    uint8_t settled;

    static MixerRuntime* Create(const MixerConstantData& data, AudioSystem* system, BlobAllocator& allocator,
                                int32_t initialSnapshot, bool measureOutput, const MixerPluginList& plugins = {});
    static void Destroy(MixerRuntime* runtime, AudioSystem* system, BlobAllocator& allocator);

    void AttachOutput(AudioChannelGroup* parent);

    static int32_t FindSnapshot(const MixerConstantData& data, const char* name);
    static int32_t FindExposedParameter(const MixerConstantData& data, const char* name);
    static int32_t FindGroupById(const MixerConstantData& data, const MixerId& id);
    // Appends the id of every group whose path contains text, a group before its children.
    static void FindGroupsByPath(const MixerConstantData& data, const char* text, std::vector<MixerId>& out);

    void SetExposedParameter(int32_t index, float value);
    void ClearExposedParameter(int32_t index);
    void ClearExposedParameters();
    float GetExposedParameter(int32_t index) const;

    AudioChannelGroup* GetGroupForOutput(const MixerId& id) const;
    void SetGroupSilenced(uint32_t group, bool silenced);
    void ApplyEffectBypass();

    void TransitionToSnapshot(int32_t snapshot, float seconds);
    void TransitionToBlend(const int32_t* snapshots, const float* weights, uint32_t count, float seconds);
    void Evaluate(float step, AudioSystem* system, float suspendThreshold);
    void SetSuspended(bool suspended);

    void InterpolateParameters();
    void ApplyExposedParameters();
    void ApplyToEngine(AudioSystem* system);

private:
    void DecideBypass(uint32_t effect);
    bool AnyChannelPlays(AudioChannelGroup* group) const;
};

