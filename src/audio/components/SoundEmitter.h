/*
 * Declares a sound-playing component and defines the template that carries its settings to and
 * from storage. The setters, playback calls and 3D update all work on one shared set of fields,
 * while the clip and the output group are held as ids rather than pointers. Loading passes through
 * Transfer, which turns the two oldest layouts into the current one as it reads, so the other
 * methods need to know only one form of the data. Code that knows only AudioEmitterLink can still
 * drive updates, pausing and release through the overrides declared here.
 */
#pragma once

#include "audio/components/SoundBehaviour.h"
#include "audio/engine/AudioManager.h"
#include "core/containers/ListNode.h"
#include "math/curves/KeyframeCurve.h"
#include "math/Vector3.h"
#include "object/serialize/KeyframeCurveTransfer.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <algorithm>
#include <cstdint>

// Only pointers to these types appear in this header, so declarations are enough and the engine's
// own headers stay out of every file that includes this one.
class AudioChannelGroup;
class AudioDsp;
class SoundChannel;
class SoundSample;
class Transform;
struct PluginSpatializerData;
struct SoundChannelHandle;

// The emitter's constants.
constexpr double kAudioUnitLevelD = 1.0;
constexpr float kEmitterDefaultMaxDistance = 500.0f;
constexpr float kEmitterMinPitch = -3.0f;
constexpr float kEmitterMaxPitch = 3.0f;
constexpr float kEmitterMaxDopplerLevel = 5.0f;
// Smallest allowed gap between the near and far distances. It keeps the far distance above zero
// even when both stored values are 0, which matters wherever something is divided by it.
constexpr double kEmitterMinDistanceGap = 0.01;
constexpr float kEmitterMaxReverbSend = 1.1f;
constexpr float kEmitterMinStereoPan = -1.0f;
constexpr float kEmitterSpreadRange = 360.0f;
constexpr float kEmitterMaxSpread = 360.0f;
constexpr float kEmitterSmallPositive = 1e-6f;
constexpr double kEmitterSpeedOfSound = 340.0;
constexpr double kEmitterFilterCurveScale = 21990.0;
constexpr double kEmitterFilterCurveBase = 10.0;
constexpr double kEmitterMillibelsPerDecade = 2000.0;
constexpr double kEmitterReverbBoostScale = 1000.0;
constexpr int32_t kEmitterSilentMillibels = -10000;
constexpr float kEmitterLegacyMinRange = 1.0f;
constexpr double kEmitterLegacyFirstDistance = 1.0;
constexpr double kEmitterLegacyGrowth = 2.0;
// Raise this when the stored layout changes, and add a branch to Transfer for the old layout. Data
// with another version number still loads, but sets upgradedData.
constexpr int16_t kSoundEmitterVersion = 4;

// Roll-off modes.
constexpr int32_t kRolloffLogarithmic = 0;
constexpr int32_t kRolloffLinear = 1;
constexpr int32_t kRolloffCustom = 2;

// One extra channel started by PlayExtraClip.
struct EmitterExtraChannel : ListNode
{
    // Null until a channel is assigned. The ListNode base is what lets this record sit in the
    // emitter's extraChannels list.
    SoundChannelHandle* handle = nullptr;
};

// The clip-playing component: a primary channel for its own clip, any number
// of extra channels, its own two engine groups (sources, then the effect
// chain of its entity's filters) routed into a mixer group or one of the
// manager's output groups, and the 3D update of every channel each frame.
class SoundEmitter : public SoundBehaviour, public AudioEmitterLink
{
    GANNET_CLASS(SoundEmitter, SoundBehaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    SoundEmitter(MemoryCategory category, int32_t creationMode);
    ~SoundEmitter() override;

    static void InitClass();
    static void InitType() { InitClass(); }

    void WakeAfterLoad(int32_t mode) override;
    void CheckConsistency() override;
    void Reset() override;
    // Defined below the class because it is a template: each kind of pass gets its own compiled
    // form, with the branches it does not need left out.
    template <class Pass> void Transfer(Pass& pass);

    // ---- setters ----
    void SetLoop(bool value);
    void SetDopplerLevel(float value);
    void SetPriority(int32_t value);
    void SetMute(bool value);
    void SetMinDistance(float value);
    void SetMaxDistance(float value);
    void SetStereoPan(float value);
    void SetPitch(float value);
    void SetVolume(float value);
    void SetSkipEffects(bool value);
    void SetSkipListenerEffects(bool value);
    void SetSkipReverbSend(bool value);
    void SetIgnoreListenerVolume(bool value);
    void SetPlayThroughListenerPause(bool value);
    // Only records the flag; calling it does not start or stop anything by itself.
    void SetStartOnWake(bool value) { startOnWake = value; }
    void SetSpatializeAfterEffects(bool value);
    void SetUsePluginSpatializer(bool value);
    // The spatializer effect's parameters; false without the effect.
    bool SetSpatializerParameter(int32_t index, float value);
    bool GetSpatializerParameter(int32_t index, float& value);
    // Stores the mode without checking its range or touching a channel, so playing channels are
    // not told about the change here.
    void SetRolloffMode(int32_t mode) { rolloffMode = mode; }
    void SetPanLevel(float value);
    void SetReverbSend(float value);
    void SetSpread(float value);
    void SetCustomRolloffCurve(const KeyframeCurve& curve);
    void SetPanLevelCurve(const KeyframeCurve& curve);
    void SetReverbSendCurve(const KeyframeCurve& curve);
    void SetSpreadCurve(const KeyframeCurve& curve);
    // The curve getters return copies. Editing the result leaves the emitter as it was; a changed
    // curve has to be handed back through the matching setter.
    KeyframeCurve GetCustomRolloffCurve() const { return customRolloffCurve; }
    KeyframeCurve GetPanLevelCurve() const { return panLevelCurve; }
    KeyframeCurve GetReverbSendCurve() const { return reverbSendCurve; }
    KeyframeCurve GetSpreadCurve() const { return spreadCurve; }
    void SetClip(SceneObject* clipObject);
    InstanceId GetClipId() const { return clip; }
    void SetOutputGroupId(InstanceId id);

    float GetVolume() const { return volume; }
    float GetPitch() const { return pitch; }
    int32_t GetPriority() const { return priority; }
    float GetMinDistance() const { return minDistance; }
    float GetMaxDistance() const { return maxDistance; }
    int32_t GetRolloffMode() const { return rolloffMode; }
    bool GetLoop() const { return loop; }
    // The velocity update mode: stored only, read where velocities are made.
    int32_t GetUpdateMode() const { return updateMode; }
    void SetUpdateMode(int32_t mode) { updateMode = mode; }

    // ---- engine objects and routing ----
    void EnsureEngineObjects();
    void RouteGroups() override;
    void RebuildEffectChain();
    void ApplyAllProperties();
    void ReleaseEngineObjects() override;
    AudioChannelGroup* GetSourceGroup() const { return sourceGroup; }
    AudioChannelGroup* GetEffectGroup() const { return effectGroup; }
    AudioDsp* GetSpatializerEffect() const { return spatializerEffect; }
    // The block shared with the spatializer plug-in, or null.
    const PluginSpatializerData* GetSpatializerData() const
    {
        // The block is kept as raw bytes and viewed here as the plug-in's structure. The cast does
        // not check for null, so a null block comes back as null, and callers must test for it
        // before reading.
        return reinterpret_cast<const PluginSpatializerData*>(spatializerData);
    }
    // The group the emitter's output goes to now.
    AudioChannelGroup* ResolveTargetGroup() const;

    // ---- playback ----
    void Play(double startTime = 0.0);
    void PlayExtraClip(SceneObject* clipObject, float volumeScale);
    void Stop(bool includeExtraChannels);
    void Pause();
    void Resume();
    void SetScheduledStartSeconds(double time);
    void SetScheduledEndSeconds(double time);
    bool IsPlaying();
    bool IsFullyVirtual();
    float GetTimeSeconds();
    void SetTimeSeconds(float seconds);
    uint32_t GetTimeSamples();
    void SetTimeSamples(uint32_t samples);
    void GetOutputData(float* values, int32_t count, int32_t channelOffset);
    void GetSpectrumData(float* values, int32_t count, int32_t channelOffset, int32_t window);
    SoundChannel* GetPrimaryChannel() const;
    uint32_t GetExtraChannelCount() const;
    bool IsPaused() const { return paused; }

    // ---- 3D ----
    void UpdateChannel3D(SoundChannelHandle* handle);
    float ComputeRolloffGain(float distance) const;
    float ComputeAttenuation() const;
    // The level of what reaches the spatializer effect, on its first input.
    void SetSpatializerInputGain(float gain);
    // Static so that it can be passed as a plain function pointer. It has no emitter of its own
    // and has to reach one through channelUserData.
    static float RolloffCallback(void* channelUserData, float distance);
    // The direct send level in millibels for a reverb send curve value.
    static int32_t ReverbSendMillibels(float value);
    // The Doppler pitch factor for the emitter and listener states.
    float ComputeDopplerFactor(const Vector3& position, const Vector3& emitterVelocity, float panLevel) const;
    void BuildLegacyRolloffCurve(float factor, float minimumGain, float maximumGain);
    bool HasUpgradedData() const { return upgradedData; }

    // AudioEmitterLink.
    void WakeAfterLoadAgain(int32_t mode) override { WakeAfterLoad(mode); }
    void UpdateEffectActivity(bool force) override;
    void ApplyPauseState() override;
    void UpdateAllChannels3D() override;
    void SetScheduledStart(uint64_t dspClock) override;
    void FixedUpdate() override;
    void Update() override;
    InstanceId OutputGroupId() const override { return outputGroup; }
    void ForgetChannel(SoundChannelHandle* handle) override;

protected:
    void AttachToUpdater() override;
    void DetachFromUpdater() override;

private:
    Transform* GetTransformComponent() const;
    SoundSample* ResolveClip() const;
    float CurveValue(KeyframeCurve& curve, float t) const;
    float NormalisedDistance(float distance) const;
    float DistanceToListener(const Vector3& position) const;
    void ChoosePhase();
    void RefreshChannels3DState();
    void ShiftSchedule(uint64_t offset);
    bool AssignCurve(KeyframeCurve& target, const KeyframeCurve& source);
    void ScaleDistanceCurves(double factor);
    template <class F> void ForEachChannel(F&& function);

public:
    // Stored fields, in declaration order.
    KeyframeCurve panLevelCurve;
    KeyframeCurve reverbSendCurve;
    KeyframeCurve spreadCurve;
    KeyframeCurve customRolloffCurve;
    int32_t priority = 128;
    float dopplerLevel = kAudioUnitLevel;
    float minDistance = kAudioUnitLevel;
    float maxDistance = kEmitterDefaultMaxDistance;
    float stereoPan = 0.0f;
    float pitch = kAudioUnitLevel;
    float volume = kAudioUnitLevel;
    int32_t rolloffMode = kRolloffLogarithmic;
    bool loop = false;
    bool mute = false;
    bool usePluginSpatializer = false;
    bool spatializeAfterEffects = false;
    bool skipEffects = false;
    bool skipListenerEffects = false;
    bool skipReverbSend = false;
    bool playThroughListenerPause = false;
    InstanceId clip = 0;
    InstanceId outputGroup = 0;
    // Neither this flag nor scheduledEndSet is passed through Transfer, so saving leaves both out
    // and loading does not change them.
    bool ignoreListenerVolume = false;
    bool startOnWake = true;
    bool scheduledEndSet = false;

private:
    ListNode extraChannels;
    SoundChannelHandle* primaryChannel = nullptr;
    AudioChannelGroup* sourceGroup = nullptr;
    AudioChannelGroup* effectGroup = nullptr;
    // Not part of the stored data, so a chosen mode has to be set again on an emitter that has
    // been loaded from storage.
    int32_t updateMode = 0;
    Vector3 lastPosition = Vector3::Zero;
    uint64_t pauseClock = 0;
    uint32_t samplePosition = 0;
    // A new emitter starts out as paused, so IsPaused returns true before anything has been
    // played.
    bool paused = true;
    AudioDsp* directEffect = nullptr;
    AudioDsp* spatializerEffect = nullptr;
    uint8_t* spatializerData = nullptr;
    // Changed in Transfer only by passes that read by name: true when the data came from any
    // version but the current one. Writing or remapping leaves it alone.
    bool upgradedData = false;
};

template <class Pass> void SoundEmitter::Transfer(Pass& pass)
{
    // The version has to be declared first, because the version questions further down are asked
    // against it. The base class fields then come before the emitter's own in the stored order.
    pass.SetVersion(kSoundEmitterVersion);
    Super::Transfer(pass);
    // A pass that remaps references cares only about object ids, and the emitter itself has two.
    // Because the test is made at compile time, such a pass need not support the calls in the
    // other branch.
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        TransferObjectRef(pass, outputGroup, "m_OutputGroup", "PPtr<MixerGroup>", 0);
        TransferObjectRef(pass, clip, "m_Clip", "PPtr<SoundClip>", 0);
        return;
    }
    else
    {
        // Both stay false for passes that do not read by name, so writing always produces the
        // current layout and never an old one.
        bool version1 = false, version2 = false;
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            upgradedData = !pass.IsCurrentVersion();
            version1 = pass.IsVersion(1);
            version2 = pass.IsVersion(2);
        }
        if (version1)
        {
            // The first stored form: a clip, its start and levels, and three
            // legacy roll-off values that become the custom roll-off curve.
            float factor = 1.0f, minimumGain = 0.0f, maximumGain = 1.0f;
            // This order is the old layout's own and differs from the current one: there is no
            // output group, and the loop flag comes after the legacy values.
            TransferObjectRef(pass, clip, "m_Clip", "PPtr<SoundClip>", 0);
            TransferField(pass, startOnWake, "m_PlayOnAwake");
            pass.Align();
            TransferField(pass, volume, "m_Volume");
            TransferField(pass, pitch, "m_Pitch");
            TransferField(pass, factor, "m_RolloffFactor");
            TransferField(pass, minimumGain, "m_MinVolume");
            TransferField(pass, maximumGain, "m_MaxVolume");
            TransferField(pass, loop, "m_Loop");
            pass.Align();
            // Has to follow the three reads above, since the factor and the two gains live only in
            // local variables and are lost when this branch returns.
            BuildLegacyRolloffCurve(factor, minimumGain, maximumGain);
            // Without this the mode would keep its earlier value, logarithmic by default, and
            // would not select the curve just built.
            rolloffMode = kRolloffCustom;
            return;
        }
        // The quoted names and the order of these calls are the storage format. A member can be
        // renamed freely, but changing a string or moving a call breaks files that already exist.
        TransferObjectRef(pass, outputGroup, "m_OutputGroup", "PPtr<MixerGroup>", 0);
        TransferObjectRef(pass, clip, "m_Clip", "PPtr<SoundClip>", 0);
        TransferField(pass, startOnWake, "m_PlayOnAwake");
        // Pads after the single flag so that the floats start on an aligned position. Reading and
        // writing share this code, which keeps the padding the same in both directions.
        pass.Align();
        TransferField(pass, volume, "m_Volume");
        TransferField(pass, pitch, "m_Pitch");
        TransferField(pass, loop, "m_Loop");
        TransferField(pass, mute, "m_Mute");
        TransferField(pass, usePluginSpatializer, "m_Spatialize");
        TransferField(pass, spatializeAfterEffects, "m_SpatializePostEffects");
        pass.Align();
        TransferField(pass, priority, "m_Priority");
        TransferField(pass, dopplerLevel, "m_DopplerLevel");
        TransferField(pass, minDistance, "m_MinDistance");
        TransferField(pass, maxDistance, "m_MaxDistance");
        TransferField(pass, stereoPan, "m_Pan2D");
        TransferField(pass, rolloffMode, "m_RolloffMode");
        TransferField(pass, skipEffects, "m_BypassEffects");
        TransferField(pass, skipListenerEffects, "m_BypassListenerEffects");
        TransferField(pass, skipReverbSend, "m_BypassReverbZones");
        pass.Align();
        // The curves are stored in a different order from their declarations in the class, so
        // reordering the members must not lead to reordering these lines.
        customRolloffCurve.Transfer(pass, "rolloffCustomCurve");
        panLevelCurve.Transfer(pass, "panLevelCustomCurve");
        spreadCurve.Transfer(pass, "spreadCustomCurve");
        reverbSendCurve.Transfer(pass, "reverbZoneMixCustomCurve");
        if (version2)
        {
            // Those files kept curve times in distance units; the distance is
            // the one the consistency rule gives, so a stored 0 cannot divide.
            const double distance = std::max(double(maxDistance), double(std::max(minDistance, 0.0f)) + kEmitterMinDistanceGap);
            // Turns distances into fractions of the far distance. With distances 1 and 500 the
            // factor is 1 / 500 = 0.002, so a key at 250 moves to 0.5. With both stored as 0 the
            // divisor is 0.01 and the factor 100. This must run after the distances and all the
            // curves are read, and only once, or the times would shrink again.
            ScaleDistanceCurves(kAudioUnitLevelD / distance);
        }
    }
}
