/*
 * Turns an emitter's settings into engine channels: one primary channel for the clip or a directly
 * played effect, and a ring of extra channels for one-shots. The channels feed sourceGroup, which
 * feeds effectGroup or skips it, and then a mixer or manager group. Setters such as SetPriority
 * store a clamped value and push it to the live channels; ApplyAllProperties pushes the whole set
 * after a load or a start. The phase updates refresh position, velocity, curves, Doppler and
 * volume through UpdateChannel3D. A channel can end while the emitter still refers to it, so it is
 * reached through a handle whose target may be null.
 */
#include "audio/components/SoundEmitter.h"

#include "app/ModuleInterfaces.h"
#include "app/TimeManager.h"
#include "audio/components/AudioEffectSources.h"
#include "audio/components/MixerRouting.h"
#include "audio/components/SoundListener.h"
#include "audio/engine/AudioMemory.h"
#include "audio/engine/AudioThreadCheck.h"
#include "audio/engine/PluginEffects.h"
#include "audio/engine/SoundChannel.h"
#include "audio/engine/SoundClip.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/types/TypeRegistry.h"
#include "platform/audio/AudioEngine.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/EntityServices.h"
#include "scene/transform/Transform.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

GANNET_DEFINE_TRANSFER_ENTRIES(SoundEmitter)

namespace
{
constexpr int32_t kPhysicsBodyClassId = 54;

// Accepts a manager whose audio is disabled, so Play and PlayExtraClip ask IsAudioDisabled
// themselves.
AudioManager* RunningManager()
{
    AudioManager* manager = GetAudioManagerInstance();
    return manager != nullptr && manager->GetEngineSystem() != nullptr ? manager : nullptr;
}

// A handle can outlive its channel; its target is null once the channel is gone. A null handle
// gives null too, so callers need just one test.
SoundChannel* Live(SoundChannelHandle* handle)
{
    return handle != nullptr ? handle->target : nullptr;
}

const SoundListener* ActiveListener()
{
    AudioManager* manager = GetAudioManagerInstance();
    return manager != nullptr ? dynamic_cast<const SoundListener*>(manager->GetActiveListener()) : nullptr;
}

// The new component may be an audio effect, so the chain is built again. The cast holds because
// InitClass registers this handler under the emitter's own type.
void HandleComponentAdded(SceneObject* receiver, int32_t, MessageData*)
{
    static_cast<SoundEmitter*>(receiver)->RebuildEffectChain();
}

void SetSingleKey(KeyframeCurve& curve, float value)
{
    const Keyframe key(0.0f, value);
    curve.SetKeys(&key, 1);
}

// Touches only constant curves; a curve of several keys is limited where its value is used, as in
// UpdateChannel3D. A NaN value becomes 0.
void ClampSingleKey(KeyframeCurve& curve, float upper)
{
    if (curve.GetKeyCount() != 1)
        return;
    Keyframe key = curve.GetKey(0);
    const float clamped = std::clamp(key.value, 0.0f, upper);
    if (clamped != key.value || !(key.value == key.value))
    {
        key.value = key.value == key.value ? clamped : 0.0f;
        curve.SetKeys(&key, 1);
    }
}

// Compares exactly, without a tolerance. A NaN in a key makes the curves differ, so AssignCurve
// takes such a source and strips its non-finite keys.
bool SameCurve(const KeyframeCurve& a, const KeyframeCurve& b)
{
    if (a.GetKeyCount() != b.GetKeyCount() || a.GetStoredPreWrapMode() != b.GetStoredPreWrapMode() ||
        a.GetStoredPostWrapMode() != b.GetStoredPostWrapMode() || a.GetRotationOrder() != b.GetRotationOrder())
        return false;
    for (uint32_t i = 0; i < a.GetKeyCount(); ++i)
    {
        const Keyframe& x = a.GetKey(i);
        const Keyframe& y = b.GetKey(i);
        if (x.time != y.time || x.value != y.value || x.inSlope != y.inSlope || x.outSlope != y.outSlope)
            return false;
    }
    return true;
}

AudioVector ToAudio(const Vector3& v)
{
    return {v.x, v.y, v.z};
}
} // namespace

// ---- construction ----------------------------------------------------------------------------------

SoundEmitter::SoundEmitter(MemoryCategory category, int32_t creationMode) : SoundBehaviour(category, creationMode)
{
    // The extra channels form a ring around this sentinel. A sentinel that points at itself means
    // an empty list, which is the test the loops, Stop and IsPlaying use.
    extraChannels.next = extraChannels.prev = &extraChannels;
    SetSingleKey(panLevelCurve, kAudioUnitLevel);
    SetSingleKey(reverbSendCurve, kAudioUnitLevel);
    SetSingleKey(spreadCurve, 0.0f);
}

SoundEmitter::~SoundEmitter()
{
    playingNode.Unlink();
    pendingStart = false;
    // A channel may outlive the emitter. RolloffCallback reads the channel's owner, so the owner
    // must be cleared before the emitter is gone.
    if (SoundChannel* channel = Live(primaryChannel))
        channel->SetOwner(nullptr);
    SoundChannelHandle::Release(primaryChannel);
    while (extraChannels.next != &extraChannels)
    {
        EmitterExtraChannel* node = static_cast<EmitterExtraChannel*>(extraChannels.next);
        node->Unlink();
        if (SoundChannel* channel = Live(node->handle))
            channel->SetOwner(nullptr);
        SoundChannelHandle::Release(node->handle);
        DeleteTagged(node, kAudioObjectCategory);
    }
}

void SoundEmitter::InitClass()
{
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kComponentAddedMessage, &HandleComponentAdded, nullptr);
    // One static callback serves all emitters; it finds the right one through the channel's user
    // data.
    SetAudioEmitterRolloffCallback(&SoundEmitter::RolloffCallback);
}

void SoundEmitter::Reset()
{
    Super::Reset();
    priority = 128;
    volume = pitch = dopplerLevel = minDistance = kAudioUnitLevel;
    maxDistance = kEmitterDefaultMaxDistance;
    stereoPan = 0.0f;
    rolloffMode = kRolloffLogarithmic;
    loop = mute = usePluginSpatializer = spatializeAfterEffects = false;
    skipEffects = skipListenerEffects = skipReverbSend = playThroughListenerPause = false;
    startOnWake = true;
    // The curves are emptied only to let CheckConsistency below fill in its defaults. The pan
    // level then becomes a single key at 0, whereas the constructor starts it at kAudioUnitLevel.
    customRolloffCurve.SetKeys(nullptr, 0);
    panLevelCurve.SetKeys(nullptr, 0);
    spreadCurve.SetKeys(nullptr, 0);
    reverbSendCurve.SetKeys(nullptr, 0);
    CheckConsistency();
}

// Repairs the fields without sending anything to the channels. The order of the curve steps
// matters: removing non-finite keys can empty a curve, empty curves then get a default, and the
// later steps can count on at least one key.
void SoundEmitter::CheckConsistency()
{
    Super::CheckConsistency();
    auto clampOrLow = [](float v, float low, float high) { return v == v ? std::clamp(v, low, high) : low; };
    volume = clampOrLow(volume, 0.0f, kAudioUnitLevel);
    priority = std::clamp(priority, 0, 256);
    pitch = clampOrLow(pitch, kEmitterMinPitch, kEmitterMaxPitch);
    dopplerLevel = clampOrLow(dopplerLevel, 0.0f, kEmitterMaxDopplerLevel);
    minDistance = clampOrLow(minDistance, 0.0f, std::numeric_limits<float>::max());
    // The gap keeps the span that the linear rolloff divides by above 0. At very large distances
    // float rounding can swallow it, which is why ComputeRolloffGain tests the span again. The
    // negated comparison below also replaces a NaN maximum.
    const float lowest = float(double(minDistance) + kEmitterMinDistanceGap);
    if (!(maxDistance >= lowest))
        maxDistance = lowest;
    customRolloffCurve.RemoveNonFiniteKeys();
    panLevelCurve.RemoveNonFiniteKeys();
    spreadCurve.RemoveNonFiniteKeys();
    reverbSendCurve.RemoveNonFiniteKeys();
    if (customRolloffCurve.GetKeyCount() == 0)
    {
        const Keyframe keys[2] = {Keyframe(0.0f, kAudioUnitLevel), Keyframe(kAudioUnitLevel, 0.0f)};
        customRolloffCurve.SetKeys(keys, 2);
    }
    if (panLevelCurve.GetKeyCount() == 0)
        SetSingleKey(panLevelCurve, 0.0f);
    if (spreadCurve.GetKeyCount() == 0)
        SetSingleKey(spreadCurve, 0.0f);
    if (reverbSendCurve.GetKeyCount() == 0)
        SetSingleKey(reverbSendCurve, kAudioUnitLevel);
    ClampSingleKey(customRolloffCurve, kAudioUnitLevel);
    ClampSingleKey(panLevelCurve, kAudioUnitLevel);
    ClampSingleKey(spreadCurve, kAudioUnitLevel);
    ClampSingleKey(reverbSendCurve, kEmitterMaxReverbSend);
    // For upgraded data the choice between 2D and 3D comes from the clip's legacy3D flag. Only a
    // constant pan level is replaced; a curve of several keys is kept as it is.
    if (upgradedData && panLevelCurve.GetKeyCount() == 1)
    {
        SoundSample* sample = ResolveClip();
        if (sample != nullptr && !sample->legacy3D)
        {
            // Old 2D sounds stay 2D.
            SetSingleKey(panLevelCurve, 0.0f);
            // Only the first reverb key is silenced, so the keys are copied, edited and set back.
            // Index 0 exists because an empty curve was filled above.
            Keyframe first = reverbSendCurve.GetKey(0);
            first.value = 0.0f;
            DynamicArray<Keyframe> keys(reverbSendCurve.GetKeys());
            keys[0] = first;
            reverbSendCurve.SetKeys(keys.data(), keys.size());
        }
    }
}

// Stretches the time axis and leaves the key values alone: a factor of 0.1 moves a key from 5 to
// 0.5.
void SoundEmitter::ScaleDistanceCurves(double factor)
{
    customRolloffCurve.ScaleTime(float(factor));
    panLevelCurve.ScaleTime(float(factor));
    spreadCurve.ScaleTime(float(factor));
}

void SoundEmitter::WakeAfterLoad(int32_t mode)
{
    // Loading writes the fields directly, past the setters, so an attached emitter sends them on
    // here.
    if (IsAttached())
        ApplyAllProperties();
    // Starts the velocity estimate at the present place. Otherwise the first update would measure
    // a jump from an old lastPosition and give the Doppler shift a false speed.
    if ((mode & (0x1 | 0x4 | 0x8)) != 0)
        if (Transform* transform = GetTransformComponent())
            lastPosition = transform->GetWorldPosition();
    Super::WakeAfterLoad(mode);
}

void SoundEmitter::AttachToUpdater()
{
    if (startOnWake && IsWorldRunning())
        Play(0.0);
}

void SoundEmitter::DetachFromUpdater()
{
    // Stop needs the effects and groups to exist still, since it takes the effects out of their
    // chains; only then are they released.
    Stop(true);
    ReleaseEngineObjects();
}

Transform* SoundEmitter::GetTransformComponent() const
{
    Entity* entity = GetEntity();
    return entity != nullptr ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

// Null for id 0 and for an object that is no sample, so callers must test the result. The lookup
// runs on each call because only the id is stored.
SoundSample* SoundEmitter::ResolveClip() const
{
    return clip != 0 ? dynamic_cast<SoundSample*>(ObjectRef::Get(clip)) : nullptr;
}

SoundChannel* SoundEmitter::GetPrimaryChannel() const
{
    return Live(primaryChannel);
}

uint32_t SoundEmitter::GetExtraChannelCount() const
{
    uint32_t count = 0;
    for (const ListNode* node = extraChannels.next; node != &extraChannels; node = node->next)
        ++count;
    return count;
}

// Calls the function for each live extra channel, then for the primary one, with true as second
// argument only for the primary. The next node is read before the call, so the function may remove
// the current node.
template <class F> void SoundEmitter::ForEachChannel(F&& function)
{
    CheckAudioThread("SoundEmitter channels");
    for (ListNode* node = extraChannels.next; node != &extraChannels;)
    {
        ListNode* next = node->next;
        if (SoundChannel* channel = Live(static_cast<EmitterExtraChannel*>(node)->handle))
            function(*channel, false);
        node = next;
    }
    if (SoundChannel* channel = Live(primaryChannel))
        function(*channel, true);
}

// ---- setters ---------------------------------------------------------------------------------------

void SoundEmitter::SetLoop(bool value)
{
    loop = value;
    // Extra channels are one-shots and stay unlooped, whatever the emitter's flag says; a looping
    // one would not end by itself.
    ForEachChannel([&](SoundChannel& channel, bool primary) { channel.SetLoop(primary ? loop : false); });
}

void SoundEmitter::SetDopplerLevel(float value)
{
    dopplerLevel = value == value ? std::clamp(value, 0.0f, kEmitterMaxDopplerLevel) : 0.0f;
    ForEachChannel([&](SoundChannel& channel, bool) { channel.SetDopplerLevel(dopplerLevel); });
}

void SoundEmitter::SetPriority(int32_t value)
{
    priority = std::clamp(value, 0, 256);
    ForEachChannel([&](SoundChannel& channel, bool) { channel.SetPriority(priority); });
}

void SoundEmitter::SetMute(bool value)
{
    mute = value;
    ForEachChannel([&](SoundChannel& channel, bool) { channel.SetMute(mute); });
}

void SoundEmitter::SetMinDistance(float value)
{
    // Written so that NaN fails the comparison and becomes 0, as a negative value does.
    minDistance = value > 0.0f ? value : 0.0f;
    ForEachChannel([&](SoundChannel& channel, bool) { channel.SetMinMaxDistance(minDistance, maxDistance); });
}

void SoundEmitter::SetMaxDistance(float value)
{
    // A value below the minimum, or NaN, becomes the minimum: with a minimum of 10, a value of 4
    // stores 10. The linear rolloff then has no span and yields kAudioUnitLevel.
    maxDistance = value >= minDistance ? value : minDistance;
    ForEachChannel([&](SoundChannel& channel, bool) { channel.SetMinMaxDistance(minDistance, maxDistance); });
}

void SoundEmitter::SetStereoPan(float value)
{
    stereoPan = value == value ? std::clamp(value, kEmitterMinStereoPan, kAudioUnitLevel) : 0.0f;
    // The pan goes out through UpdateChannel3D, because there it depends on the spatializer: with
    // one, the channel gets 0 and the plug-in gets the pan.
    UpdateAllChannels3D();
}

// Refuses a value that is not finite, and a negative one for a clip streamed from its file,
// keeping the old pitch in both cases. A clip fed as a stream is clamped instead, so -1 becomes 0
// there.
void SoundEmitter::SetPitch(float value)
{
    if (!std::isfinite(value))
    {
        LogMessage("A sound emitter's pitch must be a finite number", 0, __FILE__, __LINE__, 512, this);
        return;
    }
    SoundSample* sample = ResolveClip();
    const SoundClip* fed = dynamic_cast<const SoundClip*>(sample);
    const SoundClipStream* record = fed != nullptr ? fed->GetStreamRecord() : nullptr;
    if (value < 0.0f && sample != nullptr && record == nullptr && sample->loadType == kSoundLoadStreaming)
    {
        LogMessage("A clip streamed from its file cannot play backwards: the negative pitch is not taken", 0,
                   __FILE__, __LINE__, 512, this);
        return;
    }
    // A clip fed as a stream (by a reader, a movie or a script) only goes forwards.
    if (record != nullptr && record->createAsStream)
        value = std::clamp(value, 0.0f, kEmitterMaxPitch);
    pitch = value;
    ForEachChannel([&](SoundChannel& channel, bool) {
        // Factor 0 holds the pitch and factor 1 the Doppler shift set by UpdateChannel3D, so
        // neither overwrites the other.
        channel.SetFrequencyFactor(0, pitch);
        channel.SendFrequency();
    });
}

// Besides being a setter, this is the step that brings the distance gain up to date when a
// spatializer is present. UpdateChannel3D therefore ends with it, after writing the pan level that
// is read here.
void SoundEmitter::SetVolume(float value)
{
    volume = value == value ? std::clamp(value, 0.0f, kAudioUnitLevel) : 0.0f;
    float channelVolume = volume;
    float groupGain = kAudioUnitLevel;
    if (spatializerData != nullptr && spatializerEffect != nullptr)
    {
        // The plug-in pans; the distance gain is ours, weighed by how much
        // the emitter is placed in 3D at all. A spatializer after the
        // effects takes it on its input, and the source group too; one
        // before them leaves it to the channels.
        const float attenuation = ComputeAttenuation();
        // Blends between no attenuation and the full one. An attenuation of 0.25 at a pan level of
        // 0.5 gives (0.25 - 1) * 0.5 + 1 = 0.625; at a pan level of 0 the gain is 1 at any
        // distance.
        const float gain = (attenuation - 1.0f) * GetSpatializerData()->panLevel + 1.0f;
        if (spatializeAfterEffects && !skipEffects)
        {
            SetSpatializerInputGain(gain);
            groupGain = gain;
        }
        else
        {
            // Resets the input that an earlier setting may have lowered; without this the distance
            // would count twice once the spatializer runs before the effects.
            SetSpatializerInputGain(kAudioUnitLevel);
            channelVolume *= gain;
        }
    }
    if (sourceGroup != nullptr)
        GANNET_CHECK_AUDIO(sourceGroup->setVolume(groupGain));
    ForEachChannel([&](SoundChannel& channel, bool) {
        // Factor 2 is the emitter's volume. Factor 3 keeps the scale PlayExtraClip was given, so a
        // change of volume does not undo a one-shot's own level.
        channel.SetVolumeFactor(2, channelVolume);
        channel.SendVolume();
    });
}

void SoundEmitter::SetSpatializerInputGain(float gain)
{
    if (spatializerEffect == nullptr)
        return;
    // An effect outside any chain (its groups could not be made) has no
    // input to set: nothing reaches it.
    AudioDspConnection* connection = nullptr;
    if (spatializerEffect->getInput(0, nullptr, &connection) != kAudioOk || connection == nullptr)
        return;
    GANNET_CHECK_AUDIO(connection->setMix(gain));
}

void SoundEmitter::SetSkipEffects(bool value)
{
    skipEffects = value;
    RouteGroups();
}

void SoundEmitter::SetSkipListenerEffects(bool value)
{
    skipListenerEffects = value;
    RouteGroups();
}

void SoundEmitter::SetSkipReverbSend(bool value)
{
    skipReverbSend = value;
    RouteGroups();
}

void SoundEmitter::SetIgnoreListenerVolume(bool value)
{
    ignoreListenerVolume = value;
    RouteGroups();
}

void SoundEmitter::SetOutputGroupId(InstanceId id)
{
    // RouteGroups rebuilds the effect chain, so an unchanged id is turned away first.
    if (id == outputGroup)
        return;
    outputGroup = id;
    RouteGroups();
}

void SoundEmitter::SetPlayThroughListenerPause(bool value)
{
    if (value == playThroughListenerPause)
        return;
    playThroughListenerPause = value;
    ApplyPauseState();
}

void SoundEmitter::SetSpatializeAfterEffects(bool value)
{
    const bool changed = value != spatializeAfterEffects;
    spatializeAfterEffects = value;
    // The flag decides which group holds the spatializer, so an existing one has to be moved by a
    // rebuild. Without one there is nothing to move.
    if (spatializerEffect != nullptr)
    {
        RebuildEffectChain();
        RefreshChannels3DState();
    }
    else if (changed)
        RefreshChannels3DState();
}

void SoundEmitter::SetUsePluginSpatializer(bool value)
{
    const bool changed = value != usePluginSpatializer;
    usePluginSpatializer = value;
    // Compares the wish with what exists, not with the old flag. Setting true again after a failed
    // creation therefore makes another attempt.
    if (value != (spatializerEffect != nullptr))
    {
        EnsureEngineObjects();
        RefreshChannels3DState();
    }
    else if (changed)
        RefreshChannels3DState();
}

bool SoundEmitter::SetSpatializerParameter(int32_t index, float value)
{
    // False both without a spatializer and when the engine refuses the parameter.
    return spatializerEffect != nullptr && GANNET_CHECK_AUDIO(spatializerEffect->setParameter(index, value)) == kAudioOk;
}

bool SoundEmitter::GetSpatializerParameter(int32_t index, float& value)
{
    return spatializerEffect != nullptr && GANNET_CHECK_AUDIO(spatializerEffect->getParameter(index, &value)) == kAudioOk;
}

void SoundEmitter::SetPanLevel(float value)
{
    // Replaces the whole curve by one constant key, so a distance curve set earlier is lost. The
    // channels get the new value when UpdateChannel3D next evaluates it.
    SetSingleKey(panLevelCurve, value == value ? std::clamp(value, 0.0f, kAudioUnitLevel) : 0.0f);
}

void SoundEmitter::SetReverbSend(float value)
{
    SetSingleKey(reverbSendCurve, value == value ? std::clamp(value, 0.0f, kEmitterMaxReverbSend) : 0.0f);
}

void SoundEmitter::SetSpread(float value)
{
    // Stored as a fraction of kEmitterSpreadRange, the same scale the curve uses; UpdateChannel3D
    // multiplies it back.
    SetSingleKey(spreadCurve, (value == value ? std::clamp(value, 0.0f, kEmitterMaxSpread) : 0.0f) /
                                  kEmitterSpreadRange);
}

// Returns whether the curve was taken. Key times are scaled so that the last key lands on the unit
// level, because the curves are evaluated at distance divided by maxDistance: with that level at
// 1, keys at 0, 5 and 20 become 0, 0.25 and 1. The comparison is against this scaled form.
bool SoundEmitter::AssignCurve(KeyframeCurve& target, const KeyframeCurve& source)
{
    if (SameCurve(target, source))
        return false;
    target.Assign(source);
    target.RemoveNonFiniteKeys();
    const uint32_t count = target.GetKeyCount();
    if (count != 0)
    {
        // A curve whose last key sits at 0 (a single key, the usual script
        // case) or at no finite time is kept as it is: scaling would divide by it.
        const float last = target.GetKey(count - 1).time;
        if (std::isfinite(last) && last != 0.0f)
            target.ScaleTime(float(kAudioUnitLevelD / last));
    }
    return true;
}

void SoundEmitter::SetCustomRolloffCurve(const KeyframeCurve& curve)
{
    // The other curves are read at each UpdateChannel3D, but this one is read when the gain is
    // computed, so the channels are refreshed on a change.
    if (AssignCurve(customRolloffCurve, curve))
        RefreshChannels3DState();
}

void SoundEmitter::SetPanLevelCurve(const KeyframeCurve& curve)
{
    AssignCurve(panLevelCurve, curve);
}

void SoundEmitter::SetReverbSendCurve(const KeyframeCurve& curve)
{
    AssignCurve(reverbSendCurve, curve);
}

void SoundEmitter::SetSpreadCurve(const KeyframeCurve& curve)
{
    AssignCurve(spreadCurve, curve);
}

void SoundEmitter::SetClip(SceneObject* clipObject)
{
    const InstanceId id = clipObject != nullptr ? clipObject->GetInstanceId() : 0;
    // Assigning the same clip again leaves its sound playing. Another clip first stops everything,
    // one-shots included.
    if (id == clip)
        return;
    Stop(true);
    clip = id;
}

// Reads each channel's cone orientation and writes it back unchanged. No stored value differs
// afterwards; it is the write itself the callers want, after changes that no channel property
// carries.
void SoundEmitter::RefreshChannels3DState()
{
    ForEachChannel([&](SoundChannel& channel, bool) {
        AudioVector orientation{};
        channel.GetConeOrientation(orientation);
        channel.SetConeOrientation(orientation);
    });
}

// ---- engine objects and routing --------------------------------------------------------------------

void SoundEmitter::EnsureEngineObjects()
{
    // Can be called any number of times: it makes only what is missing, drops a spatializer that
    // is no longer wanted, and then routes and updates. A play, a new spatializer wish and a load
    // all come through here.
    AudioManager* manager = RunningManager();
    if (manager == nullptr)
        return;
    AudioSystem* system = manager->GetEngineSystem();
    // Back to null on failure, so that RouteGroups returns early and the next call tries again.
    if (sourceGroup == nullptr && GANNET_CHECK_AUDIO(system->createChannelGroup("emitter sources", &sourceGroup)) != kAudioOk)
        sourceGroup = nullptr;
    if (effectGroup == nullptr && GANNET_CHECK_AUDIO(system->createChannelGroup("emitter effects", &effectGroup)) != kAudioOk)
        effectGroup = nullptr;
    if (!usePluginSpatializer)
    {
        if (spatializerEffect != nullptr)
            GANNET_CHECK_AUDIO(spatializerEffect->release());
        // Effect and data are cleared together. The data comes from the effect's instance and must
        // not be used after its release.
        spatializerEffect = nullptr;
        spatializerData = nullptr;
    }
    else if (spatializerEffect == nullptr && manager->HasSpatializerName())
    {
        PluginSpatializerData* data = nullptr;
        if (PluginEffectDefinitionRef* definition = manager->FindSpatializerDefinition())
            spatializerEffect = definition->CreateInstance(system, this, nullptr, &data);
        spatializerData = reinterpret_cast<uint8_t*>(data);
        if (spatializerEffect == nullptr)
            LogMessage("The configured audio spatializer plug-in is not available", 0, __FILE__, __LINE__, 512, this);
    }
    // Routing comes first, since it puts a new spatializer into a group; the 3D update then fills
    // its data.
    RouteGroups();
    UpdateAllChannels3D();
}

// A mixer group that resolves wins over both listener flags. Without one the flags choose among
// four manager groups: with neither set, the sound goes to the listener's volume group.
AudioChannelGroup* SoundEmitter::ResolveTargetGroup() const
{
    AudioManager* manager = RunningManager();
    if (manager == nullptr)
        return nullptr;
    // An emitter routed into a mixer group plays through the group's engine
    // group; without one (no mixer, no runtime) the manager's groups take it.
    const MixerRoutingHooks& mixers = GetMixerRoutingHooks();
    if (outputGroup != 0 && mixers.engineGroupOf != nullptr)
        if (AudioChannelGroup* group = mixers.engineGroupOf(outputGroup))
            return group;
    if (skipListenerEffects)
        return ignoreListenerVolume ? manager->GetBypassGroup() : manager->GetBypassVolumeGroup();
    return ignoreListenerVolume ? manager->GetListenerGroup() : manager->GetListenerVolumeGroup();
}

// Builds the path source group, effect group, target. With skipEffects the source group hangs
// straight under the target, while the effect group stays attached beside it, ready for the flag
// to be cleared. Without both groups or a target nothing changes.
void SoundEmitter::RouteGroups()
{
    if (sourceGroup == nullptr || effectGroup == nullptr)
        return;
    AudioChannelGroup* target = ResolveTargetGroup();
    if (target == nullptr)
        return;
    AudioChannelGroup* parent = nullptr;
    GANNET_CHECK_AUDIO(sourceGroup->getParentGroup(&parent));
    AudioChannelGroup* wanted = skipEffects ? target : effectGroup;
    // Asking for the parent first avoids adding the group again where it already is.
    if (parent != wanted)
        GANNET_CHECK_AUDIO(wanted->addGroup(sourceGroup));
    parent = nullptr;
    GANNET_CHECK_AUDIO(effectGroup->getParentGroup(&parent));
    if (parent != target)
        GANNET_CHECK_AUDIO(target->addGroup(effectGroup));
    // The spatializer's place depends on skipEffects, so the chain follows each routing.
    RebuildEffectChain();
    UpdateEffectActivity(false);
}

// Puts the entity's effects into effectGroup in component order and the spatializer into its own
// place. It can be repeated at any time, since each effect is taken out of its old position before
// it is added.
void SoundEmitter::RebuildEffectChain()
{
    if (effectGroup == nullptr)
        return;
    DynamicArray<AudioDsp*> effects(MemoryCategory::Temporary);
    CollectEntityEffects(GetEntity(), true, effects);
    // The chain runs from its tail to its head (index 0): each effect put at
    // the head runs after the ones before it, so the signal meets them in
    // component order.
    for (AudioDsp* effect : effects)
    {
        // The directly played effect is the sound source on the primary channel; in the group's
        // chain it would be a filter as well.
        if (effect == directEffect)
            continue;
        // The chain marks the effect as an emitter's, so no listener moves it;
        // an effect another emitter plays keeps its owner.
        if (AudioDspUserRecord* record = GetEffectUserRecord(effect); record != nullptr && record->ownerEmitter == nullptr)
            record->ownerEmitter = this;
        GANNET_CHECK_AUDIO(effect->remove());
        GANNET_CHECK_AUDIO(effectGroup->addDSP(effect, 0));
    }
    if (spatializerEffect != nullptr)
    {
        GANNET_CHECK_AUDIO(spatializerEffect->remove());
        // The source group feeds the effect group, so a spatializer there runs before the filters.
        // In the effect group it is added last at the head and so runs after them.
        AudioChannelGroup* group = skipEffects || !spatializeAfterEffects ? sourceGroup : effectGroup;
        GANNET_CHECK_AUDIO(group->addDSP(spatializerEffect, 0));
    }
}

// Sends each stored value through its setter, which also clamps values that were loaded or written
// directly. The minimum distance goes before the maximum, because SetMaxDistance lifts a maximum
// that lies below it.
void SoundEmitter::ApplyAllProperties()
{
    RouteGroups();
    SetDopplerLevel(dopplerLevel);
    SetPitch(pitch);
    SetPriority(priority);
    SetMinDistance(minDistance);
    SetMaxDistance(maxDistance);
    stereoPan = std::clamp(stereoPan, kEmitterMinStereoPan, kAudioUnitLevel);
    UpdateAllChannels3D();
    SetVolume(volume);
    SetLoop(loop);
    SetMute(mute);
    // A loaded flag bypasses its setter: the spatializer is made or dropped here.
    if (usePluginSpatializer != (spatializerEffect != nullptr))
    {
        EnsureEngineObjects();
        RefreshChannels3DState();
    }
}

void SoundEmitter::ReleaseEngineObjects()
{
    DynamicArray<AudioDsp*> effects(MemoryCategory::Temporary);
    CollectEntityEffects(GetEntity(), false, effects);
    // The marks are cleared before the effects are released. ScriptFilter::ReleaseEffect stops the
    // emitter its record still names, which would call back into this one during its own teardown.
    for (AudioDsp* effect : effects)
        if (AudioDspUserRecord* record = GetEffectUserRecord(effect); record != nullptr && record->ownerEmitter == this)
            record->ownerEmitter = nullptr;
    ReleaseEntityEffects(GetEntity());
    if (spatializerEffect != nullptr)
        GANNET_CHECK_AUDIO(spatializerEffect->release());
    spatializerEffect = nullptr;
    spatializerData = nullptr;
    AudioChannelGroup** groups[2] = {&sourceGroup, &effectGroup};
    // Each pointer is cleared even if the release fails, so a later EnsureEngineObjects makes new
    // groups.
    for (AudioChannelGroup** group : groups)
    {
        if (*group != nullptr)
        {
            const AudioResult result = (*group)->release();
            if (result != kAudioOk)
                LogMessage(AudioEngineErrorText(result), 0, __FILE__, __LINE__, 1, this);
        }
        *group = nullptr;
    }
}

// ---- playback --------------------------------------------------------------------------------------

void SoundEmitter::Play(double startTime)
{
    // Starts the primary sound: groups and mixers first, then the clip's data, then a paused
    // channel, then its properties, and last the schedule. A paused emitter is resumed instead,
    // and one that is already playing starts over. Without a clip the entity's first audio effect
    // is played as the source.
    AudioManager* manager = RunningManager();
    if (manager == nullptr || manager->IsAudioDisabled())
        return;
    if (!IsAttached())
    {
        LogMessage("Can not play a disabled sound emitter", 0, __FILE__, __LINE__, 512, this);
        return;
    }
    // The groups must exist before a channel can be put into one.
    EnsureEngineObjects();
    // The mixers this emitter feeds may be suspended: they wake before it plays.
    if (outputGroup != 0 && GetMixerRoutingHooks().wakeChainOf != nullptr)
        GetMixerRoutingHooks().wakeChainOf(outputGroup);
    SoundSample* sample = ResolveClip();
    if (sample != nullptr && !sample->HasEngineSound())
        sample->LoadAudioData();
    if (SoundChannel* channel = Live(primaryChannel))
    {
        channel->SetChannelGroup(sourceGroup);
        // Both must hold: the emitter was paused and its channel really is. Resuming keeps the
        // position and ignores startTime.
        if (paused && channel->IsPaused())
        {
            // A Play on a paused emitter resumes it.
            ApplyAllProperties();
            paused = false;
            ApplyPauseState();
            return;
        }
        // Only the primary sound starts over; one-shots go on.
        Stop(false);
    }
    if (Live(primaryChannel) == nullptr)
    {
        SoundChannelHandle::Release(primaryChannel);
        if (sample != nullptr)
        {
            // Created paused, so that nothing is heard before group, volume and 3D state are set.
            if (SoundChannel* channel = sample->CreateChannel(true, 0, 0))
            {
                primaryChannel = SoundChannelHandle::NewReference(channel->GetHandle());
                sample->IncrementPlayCount();
                channel->SetOwner(this);
            }
        }
        else
        {
            DynamicArray<AudioDsp*> effects(MemoryCategory::Temporary);
            CollectEntityEffects(GetEntity(), true, effects);
            AudioDspUserRecord* record = effects.size() != 0 ? GetEffectUserRecord(effects[0]) : nullptr;
            if (effects.size() == 0 || record == nullptr)
            {
                const Entity* entity = GetEntity();
                const std::string text = std::string("The sound emitter on \"") +
                                         (entity != nullptr ? entity->GetName() : "") +
                                         "\" has no clip and nothing to play";
                LogMessage(text.c_str(), 0, __FILE__, __LINE__, 512, this);
            }
            else if (record->ownerEmitter != nullptr && record->ownerEmitter != this)
            {
                LogMessage("The effect is already played by another sound emitter", 0, __FILE__, __LINE__, 512,
                           this);
                return;
            }
            else
            {
                // The owner may already be this emitter, since the chain built by
                // EnsureEngineObjects marks unowned effects. The effect is then taken out of that
                // chain to serve as the source.
                record->ownerEmitter = this;
                directEffect = effects[0];
                GANNET_CHECK_AUDIO(directEffect->remove());
                AudioSystem* system = manager->GetEngineSystem();
                AudioChannel engineChannel;
                const AudioResult result = system->playDSP(-1, directEffect, true, &engineChannel);
                if (result == kAudioErrChannelAlloc)
                {
                    LogMessage("No free audio channel for the sound emitter's effect", 0, __FILE__, __LINE__, 512,
                               this);
                    return;
                }
                if (result != kAudioOk)
                {
                    LogMessage(AudioEngineErrorText(result), 0, __FILE__, __LINE__, 1, this);
                    return;
                }
                GANNET_CHECK_AUDIO(engineChannel.setMode(kAudioModeSoftware | kAudioMode3D | kAudioModeLoopNormal));
                int32_t rate = 0;
                GANNET_CHECK_AUDIO(system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr));
                // Generated sound has no rate of its own, so the channel runs at the engine's
                // output rate.
                GANNET_CHECK_AUDIO(engineChannel.setFrequency(float(rate)));
                SoundChannel* channel = NewTagged<SoundChannel>(kAudioObjectCategory, nullptr, true);
                channel->Attach(engineChannel);
                // From here on the effect's channel is handled like a clip's: same handle, same
                // owner, same setters.
                primaryChannel = SoundChannelHandle::NewReference(channel->GetHandle());
                channel->SetOwner(this);
            }
        }
    }
    // A movie's sound track: the channel is made afresh from the track's
    // sound and handed to the movie, which pauses, loops and stops it.
    SoundClip* track = dynamic_cast<SoundClip*>(sample);
    // Replaces the channel made above. Emitter and movie then share one handle, which is why Stop
    // clears the handle's target and not just its own reference.
    if (track != nullptr && track->GetStreamRecord() != nullptr && track->GetStreamRecord()->videoPlayer != nullptr)
    {
        if (SoundChannel* channel = Live(primaryChannel))
            channel->Stop();
        SoundChannelHandle::Release(primaryChannel);
        if (track->HasEngineSound())
            if (SoundChannel* channel = track->CreateChannel(paused, 0, 0))
            {
                primaryChannel = SoundChannelHandle::NewReference(channel->GetHandle());
                channel->SetOwner(this);
                track->GetStreamRecord()->videoPlayer->SetChannel(channel->GetHandle());
            }
    }
    if (SoundChannel* channel = Live(primaryChannel))
    {
        channel->SetChannelGroup(sourceGroup);
        // Built again because directEffect may have been set since the groups were made, and the
        // chain must leave it out.
        RebuildEffectChain();
        ApplyAllProperties();
        paused = false;
        // Applies a position chosen before the play, for example by SetTimeSamples while nothing
        // was playing.
        channel->SetPosition(samplePosition);
        manager->ScheduleSource(this, startTime);
    }
}

void SoundEmitter::PlayExtraClip(SceneObject* clipObject, float volumeScale)
{
    // Plays a clip once on a channel of its own, beside the primary sound. Each call adds a
    // channel, so several one-shots can overlap; Stop(true) or ForgetChannel removes them.
    AudioManager* manager = RunningManager();
    if (manager == nullptr || manager->IsAudioDisabled())
        return;
    if (!IsAttached())
    {
        LogMessage("Can not play a disabled sound emitter", 0, __FILE__, __LINE__, 512, this);
        return;
    }
    SoundSample* sample = dynamic_cast<SoundSample*>(clipObject);
    if (sample == nullptr)
        return;
    EnsureEngineObjects();
    // A one-shot into a suspended mixer would lose its start until the
    // mixer's next update saw it playing.
    if (outputGroup != 0 && GetMixerRoutingHooks().wakeChainOf != nullptr)
        GetMixerRoutingHooks().wakeChainOf(outputGroup);
    if (!sample->HasEngineSound())
        sample->LoadAudioData();
    SoundChannel* channel = sample->CreateChannel(true, 0, 0);
    if (channel == nullptr)
        return;
    EmitterExtraChannel* node = NewTagged<EmitterExtraChannel>(kAudioObjectCategory);
    node->handle = SoundChannelHandle::NewReference(channel->GetHandle());
    sample->IncrementPlayCount();
    channel->SetOptionBits(1u);
    // A factor of its own, so that ApplyAllProperties below can set the emitter's volume without
    // losing the scale.
    channel->SetVolumeFactor(3, volumeScale);
    channel->SendVolume();
    channel->SetLoop(false);
    channel->SetOwner(this);
    RebuildEffectChain();
    if (sourceGroup != nullptr)
        channel->SetChannelGroup(sourceGroup);
    if (Transform* transform = GetTransformComponent())
    {
        const AudioVector position = ToAudio(transform->GetWorldPosition());
        channel->Set3DAttributes(&position, nullptr);
    }
    // The node must be in the ring before ApplyAllProperties, whose setters reach only channels
    // found there.
    ListNode::InsertBefore(&extraChannels, node);
    ApplyAllProperties();
    UpdateChannel3D(node->handle);
    manager->AddPlayingSource(this);
    // A one-shot lifts the emitter's own pause, and ApplyPauseState does so for the primary
    // channel too. A pause of the listener still holds them all.
    paused = false;
    ApplyPauseState();
}

// Ends the primary sound and, on request, the one-shots. References are dropped at once rather
// than when the engine reports the end, so the emitter can start again right away.
void SoundEmitter::Stop(bool includeExtraChannels)
{
    scheduledStartSet = scheduledEndSet = false;
    if (SoundChannel* channel = Live(primaryChannel))
    {
        // Cleared before the stop, so the channel no longer leads back to this emitter.
        channel->SetOwner(nullptr);
        channel->Stop();
    }
    if (primaryChannel != nullptr)
    {
        // A movie holds this handle too: the stopped channel is gone for it
        // now, not only once the engine reports the channel's end.
        primaryChannel->target = nullptr;
        SoundChannelHandle::Release(primaryChannel);
    }
    if (includeExtraChannels)
    {
        // ForgetChannel unlinks and deletes nodes, so the handles are gathered first. The extra
        // reference keeps each handle valid until the loop has finished with it.
        DynamicArray<SoundChannelHandle*> handles(MemoryCategory::Temporary);
        for (ListNode* node = extraChannels.next; node != &extraChannels; node = node->next)
            handles.PushBack(SoundChannelHandle::NewReference(static_cast<EmitterExtraChannel*>(node)->handle));
        for (SoundChannelHandle* handle : handles)
        {
            if (SoundChannel* channel = Live(handle))
                channel->Stop();
            // The stop ends the channel at the engine's next update; the
            // emitter lets it go at once.
            ForgetChannel(handle);
            SoundChannelHandle* release = handle;
            SoundChannelHandle::Release(release);
        }
    }
    if (directEffect != nullptr)
    {
        // Frees the effect for any emitter again: out of the engine's graph, and without an owner
        // mark.
        GANNET_CHECK_AUDIO(directEffect->remove());
        if (AudioDspUserRecord* record = GetEffectUserRecord(directEffect))
            record->ownerEmitter = nullptr;
        directEffect = nullptr;
    }
    // With one-shots still sounding, as after Stop(false), the chain and the place in the
    // manager's list must stay.
    if (extraChannels.next == &extraChannels)
    {
        // Nothing plays any more: the filters this emitter chained leave the
        // chain, so that no echo or reverb tail sounds on after the stop; the
        // next play chains them again. A filter a listener on the same entity
        // holds, or one another emitter plays directly, stays where it is.
        DynamicArray<AudioDsp*> effects(MemoryCategory::Temporary);
        CollectEntityEffects(GetEntity(), false, effects);
        for (AudioDsp* effect : effects)
        {
            const AudioDspUserRecord* record = GetEffectUserRecord(effect);
            if (record == nullptr || record->ownerEmitter == this)
                GANNET_CHECK_AUDIO(effect->remove());
        }
        if (AudioManager* manager = GetAudioManagerInstance())
            manager->RemoveSource(this);
        else
            playingNode.Unlink();
    }
}

// Lets go of one channel, named by its handle. The handle may lose the emitter's reference here,
// so a caller that goes on using it needs one of its own, as Stop has.
void SoundEmitter::ForgetChannel(SoundChannelHandle* handle)
{
    if (handle == nullptr)
        return;
    if (handle == primaryChannel)
    {
        if (SoundChannel* channel = Live(primaryChannel))
            channel->SetOwner(nullptr);
        // Others may hold the same handle, a movie for instance; through the empty target they see
        // that the channel is gone.
        primaryChannel->target = nullptr;
        SoundChannelHandle::Release(primaryChannel);
        scheduledStartSet = false;
        if (AudioManager* manager = GetAudioManagerInstance())
            manager->UnscheduleSource(this);
        return;
    }
    for (ListNode* node = extraChannels.next; node != &extraChannels; node = node->next)
    {
        EmitterExtraChannel* extra = static_cast<EmitterExtraChannel*>(node);
        if (extra->handle != handle)
            continue;
        extra->Unlink();
        if (SoundChannel* channel = Live(extra->handle))
            channel->SetOwner(nullptr);
        SoundChannelHandle::Release(extra->handle);
        DeleteTagged(extra, kAudioObjectCategory);
        // The node has just been deleted, so the loop must not step on from it.
        break;
    }
    // The last channel gone: the emitter leaves the playing list.
    if (primaryChannel == nullptr && extraChannels.next == &extraChannels && !pendingStart)
        playingNode.Unlink();
}

void SoundEmitter::Pause()
{
    paused = true;
    ApplyPauseState();
}

void SoundEmitter::Resume()
{
    paused = false;
    ApplyPauseState();
}

// Combines the emitter's own pause with the listener's and sends the result to each channel. While
// the listener is paused the engine's clock goes on, so scheduled times are moved by the length of
// that pause when it ends. The emitter's own pause moves nothing.
void SoundEmitter::ApplyPauseState()
{
    AudioManager* manager = RunningManager();
    const bool listenerPaused = manager != nullptr && manager->IsSourcePaused(playThroughListenerPause);
    const bool pausedNow = paused || listenerPaused;
    if (manager != nullptr)
    {
        if (listenerPaused)
        {
            // 0 means that no listener pause is being timed. Only the first call in a pause notes
            // the clock, so repeated calls do not shorten the measured time.
            if (pauseClock == 0)
                pauseClock = manager->GetDSPClock();
        }
        else if (pauseClock != 0)
        {
            // A pause noted at clock 48000 and ended at 96000 shifts by 48000: a start set for
            // 60000 moves to 108000.
            if (scheduledStartSet || scheduledEndSet)
                ShiftSchedule(manager->GetDSPClock() - pauseClock);
            pauseClock = 0;
        }
    }
    ForEachChannel([&](SoundChannel& channel, bool) { channel.SetPaused(pausedNow); });
    UpdateEffectActivity(false);
}

void SoundEmitter::ShiftSchedule(uint64_t offset)
{
    SoundChannel* channel = Live(primaryChannel);
    if (channel == nullptr)
        return;
    // -1 marks a time that was not scheduled, and the loop skips it.
    const int32_t types[2] = {scheduledStartSet ? kAudioDelayDspClockStart : -1,
                              scheduledEndSet ? kAudioDelayDspClockEnd : -1};
    for (int32_t type : types)
    {
        if (type < 0)
            continue;
        uint32_t high = 0, low = 0;
        channel->GetDelay(type, high, low);
        // The engine keeps the 64-bit clock in two halves. They are joined before the addition so
        // that a carry is not lost: high 1, low 0xFFFFFFFF plus 1 gives high 2, low 0.
        const uint64_t clock = ((uint64_t(high) << 32) | low) + offset;
        channel->SetDelay(type, uint32_t(clock >> 32), uint32_t(clock));
    }
}

void SoundEmitter::SetScheduledStart(uint64_t dspClock)
{
    if (SoundChannel* channel = Live(primaryChannel))
        channel->SetDelay(kAudioDelayDspClockStart, uint32_t(dspClock >> 32), uint32_t(dspClock));
}

void SoundEmitter::SetScheduledStartSeconds(double time)
{
    AudioManager* manager = RunningManager();
    SoundChannel* channel = Live(primaryChannel);
    if (manager == nullptr || channel == nullptr)
        return;
    // Marks the start as one that ShiftSchedule must move after a listener pause.
    // SetScheduledStart alone does not set the mark.
    scheduledStartSet = true;
    const double samples = double(GetEngineHostInfo().sampleRate) * time;
    // The time is turned into samples and added to the manager's sample count: 2.5 seconds at
    // 48000 Hz add 120000. Negative times and NaN add nothing.
    SetScheduledStart(manager->pausedDspSamples + (samples > 0.0 ? uint64_t(samples) : 0));
}

void SoundEmitter::SetScheduledEndSeconds(double time)
{
    AudioManager* manager = RunningManager();
    SoundChannel* channel = Live(primaryChannel);
    if (manager == nullptr || channel == nullptr)
        return;
    // As for the start, the flag lets a listener pause move the end along with the sound.
    scheduledEndSet = true;
    const double samples = double(GetEngineHostInfo().sampleRate) * time;
    const uint64_t clock = manager->pausedDspSamples + (samples > 0.0 ? uint64_t(samples) : 0);
    channel->SetDelay(kAudioDelayDspClockEnd, uint32_t(clock >> 32), uint32_t(clock));
}

// Switches the spatializer and the entity's effects off while all channels are virtual, if the
// manager's option asks for it. With the option off an ordinary call does nothing; a forced one
// switches them on again, except for effects that skipEffects keeps off.
void SoundEmitter::UpdateEffectActivity(bool force)
{
    AudioManager* manager = GetAudioManagerInstance();
    const bool option = manager != nullptr && manager->virtualEffectsFlag;
    if (!force && !option)
        return;
    const bool active = !option || !IsFullyVirtual();
    if (spatializerEffect != nullptr)
        GANNET_CHECK_AUDIO(spatializerEffect->setActive(active));
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
        if (AudioEffectComponent* filter = dynamic_cast<AudioEffectComponent*>(entity->GetComponentAtIndex(i)))
            if (AudioDsp* effect = filter->GetEffect())
                GANNET_CHECK_AUDIO(effect->setActive(active && !skipEffects));
}

// An emitter without a live channel counts as fully virtual, because the loop then finds nothing
// to say otherwise.
bool SoundEmitter::IsFullyVirtual()
{
    bool virtualAll = true;
    ForEachChannel([&](SoundChannel& channel, bool) { virtualAll = virtualAll && channel.IsVirtual(); });
    return virtualAll;
}

bool SoundEmitter::IsPlaying()
{
    // A start still pending and any one-shot in the ring count as playing, unless the emitter
    // itself is paused. Past this point only the primary channel decides.
    if (!paused && (pendingStart || extraChannels.next != &extraChannels))
        return true;
    SoundChannel* channel = Live(primaryChannel);
    if (channel == nullptr)
        return false;
    if (!channel->IsPlaying())
        return false;
    return !channel->IsPaused();
}

float SoundEmitter::GetTimeSeconds()
{
    if (SoundChannel* channel = Live(primaryChannel))
        return float(channel->GetPositionMs()) * kSoundMillisecondFactor;
    // Without a channel the stored position answers, which needs the clip's frequency: 22050
    // samples at 44100 Hz give 0.5.
    SoundSample* sample = ResolveClip();
    if (sample == nullptr || sample->GetFrequency() <= 0)
        return 0.0f;
    return float(double(samplePosition) / sample->GetFrequency());
}

// Stores the position for the next Play and moves a live channel at once: 1.5 seconds at 44100 Hz
// become sample 66150. Without a clip there is no rate to convert with, so the position returns to
// 0.
void SoundEmitter::SetTimeSeconds(float seconds)
{
    SoundSample* sample = ResolveClip();
    if (sample == nullptr)
    {
        samplePosition = 0;
        return;
    }
    // Script times that are negative or no number start at 0; those past
    // the 32-bit sample range stop at its end.
    const double samples = double(sample->GetFrequency()) * double(seconds);
    // The range is tested before the cast, since converting a double that does not fit 32 bits is
    // undefined. NaN fails the comparison and leaves 0.
    uint32_t position = 0;
    if (samples > 0.0)
        position = samples >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(samples);
    if (SoundChannel* channel = Live(primaryChannel))
        channel->SetPosition(position);
    samplePosition = position;
}

uint32_t SoundEmitter::GetTimeSamples()
{
    if (SoundChannel* channel = Live(primaryChannel))
        return channel->GetPosition();
    return samplePosition;
}

void SoundEmitter::SetTimeSamples(uint32_t samples)
{
    if (SoundChannel* channel = Live(primaryChannel))
        channel->SetPosition(samples);
    // Kept even when no channel is live, so that the next Play starts from here.
    samplePosition = samples;
}

void SoundEmitter::GetOutputData(float* values, int32_t count, int32_t channelOffset)
{
    if (values == nullptr || count <= 0)
        return;
    // Reads the mix of all channels in the source group, before the effect group. If there is no
    // group or the engine fails, the buffer is zeroed, so the caller does not read old contents.
    if (sourceGroup == nullptr || GANNET_CHECK_AUDIO(sourceGroup->getWaveData(values, count, channelOffset)) != kAudioOk)
        std::fill(values, values + count, 0.0f);
}

void SoundEmitter::GetSpectrumData(float* values, int32_t count, int32_t channelOffset, int32_t window)
{
    if (values == nullptr || count <= 0)
        return;
    // Same fallback as for the output data: a failure shows as an empty spectrum.
    if (sourceGroup == nullptr ||
        GANNET_CHECK_AUDIO(sourceGroup->getSpectrum(values, count, channelOffset, window)) != kAudioOk)
        std::fill(values, values + count, 0.0f);
}

// ---- 3D --------------------------------------------------------------------------------------------

void SoundEmitter::ChoosePhase()
{
    // 0 means undecided. Once a phase is chosen it is kept: 1 updates in FixedUpdate, 2 in Update,
    // so only one of the two does the work.
    if (updateMode == 0)
        updateMode = AudioManager::ChooseUpdatePhase(GetEntity());
}

void SoundEmitter::FixedUpdate()
{
    ChoosePhase();
    if (updateMode == 1 && IsAttached())
        UpdateAllChannels3D();
}

void SoundEmitter::Update()
{
    ChoosePhase();
    if (updateMode == 2 && IsAttached())
        UpdateAllChannels3D();
}

// Updates the extra channels, then the primary one. A reference of its own and a next node read in
// advance keep the walk valid even if a channel is let go during its update.
void SoundEmitter::UpdateAllChannels3D()
{
    for (ListNode* node = extraChannels.next; node != &extraChannels;)
    {
        ListNode* next = node->next;
        SoundChannelHandle* handle = SoundChannelHandle::NewReference(static_cast<EmitterExtraChannel*>(node)->handle);
        UpdateChannel3D(handle);
        SoundChannelHandle::Release(handle);
        node = next;
    }
    SoundChannelHandle* handle = SoundChannelHandle::NewReference(primaryChannel);
    UpdateChannel3D(handle);
    SoundChannelHandle::Release(handle);
}

float SoundEmitter::NormalisedDistance(float distance) const
{
    // The curves' time axis: 5 of a maximum of 20 gives 0.25. It is not limited, so beyond the
    // maximum it exceeds 1.
    return maxDistance > 0.0f ? distance / maxDistance : 0.0f;
}

float SoundEmitter::CurveValue(KeyframeCurve& curve, float t) const
{
    if (curve.GetKeyCount() == 0)
        return 0.0f;
    // A single key is a constant and needs no evaluation. Without a positive maximum distance
    // there is no axis to evaluate on, so the first key's value stands.
    if (curve.GetKeyCount() != 1 && maxDistance > 0.0f)
        return curve.Evaluate(t);
    return curve.GetKey(0).value;
}

float SoundEmitter::DistanceToListener(const Vector3& position) const
{
    AudioManager* manager = GetAudioManagerInstance();
    SoundListener* listener =
        manager != nullptr ? dynamic_cast<SoundListener*>(manager->GetActiveListener()) : nullptr;
    // Without a listener the emitter counts as being at distance 0.
    return listener != nullptr ? (position - listener->GetPosition()).Magnitude() : 0.0f;
}

// Maps the send to a level in three ranges: nothing, negative or NaN is silent; up to the unit
// level it is logarithmic; above that the boost grows linearly and stops at kEmitterMaxReverbSend.
// Larger ranges are tested first, so each return can rely on the earlier tests.
int32_t SoundEmitter::ReverbSendMillibels(float m)
{
    if (!(m >= 0.0f))
        return kEmitterSilentMillibels;
    if (m > kEmitterMaxReverbSend)
        return int32_t((double(kEmitterMaxReverbSend) - kAudioUnitLevelD) * kEmitterReverbBoostScale);
    if (m > kAudioUnitLevel)
        return int32_t((double(m) - kAudioUnitLevelD) * kEmitterReverbBoostScale);
    if (m > 0.0f)
        return int32_t(std::log10(double(m)) * kEmitterMillibelsPerDecade);
    return kEmitterSilentMillibels;
}

// Returns the frequency factor for the relative motion of emitter and listener, weighed by b, the
// pan level. Without a listener, a Doppler level or any 3D share the pitch stays as it is.
float SoundEmitter::ComputeDopplerFactor(const Vector3& position, const Vector3& emitterVelocity, float b) const
{
    AudioManager* manager = GetAudioManagerInstance();
    SoundListener* listener =
        manager != nullptr ? dynamic_cast<SoundListener*>(manager->GetActiveListener()) : nullptr;
    if (listener == nullptr || !(dopplerLevel > 0.0f) || !(b > 0.0f))
        return kAudioUnitLevel;
    const Vector3 d = position - listener->GetPosition();
    const Vector3 rv = emitterVelocity - listener->GetVelocity();
    const double k = double(manager->dopplerFactor) * dopplerLevel;
    const double length = d.Magnitude();
    // The speed along the line from listener to emitter, positive when they move apart. At the
    // same spot there is no direction, so it is 0 instead of a division by zero.
    const double v = length > 0.0 ? (double(d.x) * rv.x + double(d.y) * rv.y + double(d.z) * rv.z) / length : 0.0;
    double f = (kEmitterSpeedOfSound - v * k) / kEmitterSpeedOfSound;
    // Moving apart faster than sound would give a factor of 0 or less; the floor keeps it
    // positive, and the negated test also catches NaN.
    if (!(f >= kEmitterSmallPositive))
        f = kEmitterSmallPositive;
    // Half placed in 3D means half the shift: with the unit level at 1, f = 0.9 and b = 0.5 give
    // 0.95.
    return float(f * b + (kAudioUnitLevelD - b));
}

// Brings one channel up to date with the scene: position and velocity, distance curves, pan,
// reverb send, Doppler, spatializer data and finally volume. It returns without a change if the
// channel is gone or the entity has no transform.
void SoundEmitter::UpdateChannel3D(SoundChannelHandle* handle)
{
    SoundChannel* channel = Live(handle);
    if (channel == nullptr)
        return;
    CheckAudioThread("SoundEmitter::UpdateChannel3D");
    if (channel->IsAttached())
    {
        bool playing = false;
        // The engine may have given the channel up already; writing to an invalid handle would
        // only produce errors. Other results do not end the update.
        if (channel->GetEngineChannel().isPlaying(&playing) == kAudioErrInvalidHandle)
            return;
    }
    Transform* transform = GetTransformComponent();
    if (transform == nullptr)
        return;
    const Vector3 position = transform->GetWorldPosition();
    Vector3 velocity;
    Entity* entity = GetEntity();
    Component* body = entity != nullptr ? FindComponentInParentsExact(entity, kPhysicsBodyClassId) : nullptr;
    PhysicsModuleInterface* physics = GetPhysicsModule();
    // The search also goes up through the parents, so the body must be checked to sit on this very
    // entity. Otherwise the velocity comes from the movement below.
    if (body != nullptr && body->GetEntity() == entity && physics != nullptr)
    {
        physics->GetBodyVelocity(velocity, reinterpret_cast<PhysicsBody*>(body));
    }
    else
    {
        TimeManager* time = GetTimeManager();
        const double inverseDelta = time != nullptr ? 1.0 / double(time->GetDeltaTime()) : 0.0;
        // Distance moved over the time step: 0.5 units in 0.02 seconds make 25 per second. A zero
        // step gives infinity or NaN, which FiniteOrZero turns into 0.
        velocity = Vector3(FiniteOrZero((double(position.x) - lastPosition.x) * inverseDelta),
                           FiniteOrZero((double(position.y) - lastPosition.y) * inverseDelta),
                           FiniteOrZero((double(position.z) - lastPosition.z) * inverseDelta));
    }
    const AudioVector p = ToAudio(position), v = ToAudio(velocity);
    channel->Set3DAttributes(&p, &v);
    const float distance = DistanceToListener(position);
    const float t = NormalisedDistance(distance);

    // The entity cannot be null here, as a transform was found through it. The filter's curve
    // value is limited first, so the cutoff stays between the base and the base plus the scale.
    if (AudioDistanceFilter* filter = FindDistanceFilter(entity))
    {
        const float value = std::clamp(filter->EvaluateDistanceCurve(t, maxDistance > 0.0f), 0.0f, kAudioUnitLevel);
        filter->SetCutoffParameter(float(value * kEmitterFilterCurveScale + kEmitterFilterCurveBase));
    }

    const float b = std::clamp(CurveValue(panLevelCurve, t), 0.0f, kAudioUnitLevel);
    const float e = std::clamp(CurveValue(spreadCurve, t), 0.0f, kAudioUnitLevel);
    const float pan = std::clamp(stereoPan, kEmitterMinStereoPan, kAudioUnitLevel);
    if (spatializerEffect == nullptr)
    {
        channel->SetPanLevel(b);
        channel->SetSpread(e * kEmitterSpreadRange);
        channel->SetPan(pan);
    }
    else
    {
        // The plug-in does the placing, so the engine's own panning is switched off; both together
        // would place the sound twice. The real values go into the plug-in's data below.
        channel->SetPanLevel(0.0f);
        channel->SetSpread(e * kEmitterSpreadRange);
        channel->SetPan(0.0f);
    }
    PluginSpatializerData* data = reinterpret_cast<PluginSpatializerData*>(spatializerData);
    if (data != nullptr)
    {
        data->panLevel = b;
        data->spread = e * kEmitterSpreadRange;
        data->stereoPan = pan;
    }

    SoundChannelReverb reverb;
    channel->GetReverbProperties(reverb);
    // Stays silent with a spatializer or with skipReverbSend, so the curve is not even read then.
    int32_t level = kEmitterSilentMillibels;
    if (spatializerData == nullptr && !skipReverbSend)
        level = ReverbSendMillibels(CurveValue(reverbSendCurve, t));
    // The engine takes the send as a gain.
    reverb.wet = level <= kEmitterSilentMillibels ? 0.0f : float(std::pow(10.0, level / 2000.0));
    channel->SetReverbProperties(&reverb);

    // Uses the same pan level as the panning above, so a 2D sound with a level of 0 gets no shift.
    channel->SetFrequencyFactor(1, ComputeDopplerFactor(position, velocity, b));
    channel->SendFrequency();

    if (spatializerEffect != nullptr && data != nullptr)
    {
        Matrix4x4 emitterMatrix;
        transform->CopyWorldMatrix(emitterMatrix);
        std::memcpy(data->sourceMatrix, emitterMatrix.m_Data, sizeof data->sourceMatrix);
        const SoundListener* listener = ActiveListener();
        const Matrix4x4& listenerMatrix = listener != nullptr ? listener->GetWorldToLocal() : emitterMatrix;
        std::memcpy(data->listenerMatrix, listenerMatrix.m_Data, sizeof data->listenerMatrix);
    }

    // The base for the next velocity estimate, so it must not be written before the velocity above
    // is computed.
    lastPosition = position;
    // Must come after the pan level was written to the spatializer's data, which SetVolume reads
    // to weigh the distance gain.
    SetVolume(volume);
}

// The gain for a distance under the emitter's rolloff mode, limited to the range from 0 to
// kAudioUnitLevel. An unknown mode does not attenuate.
float SoundEmitter::ComputeRolloffGain(float distance) const
{
    const float min = minDistance, max = maxDistance;
    AudioManager* manager = GetAudioManagerInstance();
    const float s = manager != nullptr ? manager->rolloffScale : kAudioUnitLevel;
    float gain = kAudioUnitLevel;
    switch (rolloffMode)
    {
    case kRolloffLogarithmic:
    {
        float d = distance;
        // The scale applies only to the part beyond the minimum. With a minimum of 1 and a
        // distance of 4 the gain is 1 / 4 = 0.25; a scale of 0.5 makes d = 3 * 0.5 + 1 = 2.5 and
        // the gain 0.4.
        if (d > min && s != kAudioUnitLevel)
            d = (d - min) * s + min;
        // The floor prevents a division by zero at the listener's position. Inside the minimum the
        // quotient exceeds 1 and is cut below; a minimum of 0 gives a gain of 0 throughout.
        gain = min / std::max(d, kEmitterSmallPositive);
        break;
    }
    case kRolloffLinear:
        // From 1 at the minimum down to 0 at the maximum: with 1 and 5, a distance of 2 gives 3 /
        // 4 = 0.75.
        gain = max - min > 0.0f ? (max - distance) / (max - min) : kAudioUnitLevel;
        break;
    case kRolloffCustom:
        // The curve's time axis is distance over maximum, as AssignCurve and
        // BuildLegacyRolloffCurve store it.
        gain = max > 0.0f ? const_cast<KeyframeCurve&>(customRolloffCurve).Evaluate(distance / max) : kAudioUnitLevel;
        break;
    default:
        break;
    }
    // A NaN, such as one from a curve, becomes silence rather than reaching the engine.
    return gain == gain ? std::clamp(gain, 0.0f, kAudioUnitLevel) : 0.0f;
}

// The distance gain as heard by the active listener. SetVolume uses it when a spatializer is
// there, RolloffCallback when the engine asks for a channel's rolloff.
float SoundEmitter::ComputeAttenuation() const
{
    Transform* transform = GetTransformComponent();
    const float distance = transform != nullptr ? DistanceToListener(transform->GetWorldPosition()) : 0.0f;
    float gain = ComputeRolloffGain(distance);
    // A spatializer plug-in may attenuate by distance in its own way.
    const PluginSpatializerData* data = GetSpatializerData();
    if (spatializerEffect != nullptr && data != nullptr && data->distanceAttenuation != nullptr)
    {
        void* effectUserData = nullptr;
        if (spatializerEffect->getUserData(&effectUserData) != kAudioOk)
            effectUserData = nullptr;
        float replaced = gain;
        // The plug-in receives the emitter's own gain as a starting value; its answer counts only
        // if it returns 0.
        if (data->distanceAttenuation(effectUserData, distance, gain, &replaced) == 0)
            gain = replaced;
    }
    return gain;
}

float SoundEmitter::RolloffCallback(void* channelUserData, float distance)
{
    (void)distance;
    // User data of another kind can arrive here, so the type tag is compared before the owner is
    // cast to a channel.
    const AudioDspUserRecord* record = static_cast<const AudioDspUserRecord*>(channelUserData);
    if (record == nullptr || record->typeTag != SoundChannel::TypeTag() || record->owner == nullptr)
        return 1.0f;
    SoundChannel* channel = static_cast<SoundChannel*>(record->owner);
    SoundEmitter* emitter = dynamic_cast<SoundEmitter*>(channel->GetOwner());
    // With a spatializer SetVolume applies the distance gain itself, so 1 is returned to keep it
    // from counting twice. A channel whose owner was cleared gets 1 as well.
    if (emitter == nullptr || emitter->spatializerEffect != nullptr)
        return 1.0f;
    // The distance is measured anew from transform and listener; the engine's argument is not
    // used.
    return emitter->ComputeAttenuation();
}

// Replaces the custom curve by samples of an older rolloff formula with factor r, limited to lo
// and hi. The volume is worked into the keys, so the result depends on its value at the time of
// the call.
void SoundEmitter::BuildLegacyRolloffCurve(float r, float lo, float hi)
{
    auto g = [&](double x) {
        // The formula is 1 / ((x - 1) * r + 1), taking the unit level as 1. For r = 0.5 and x = 4
        // that is 1 / 2.5 = 0.4, and a volume of 0.5 makes it 0.2. A divisor of 0 or less,
        // possible close to 0, counts as no attenuation.
        const double divisor = (x - kAudioUnitLevelD) * r + kAudioUnitLevelD;
        double value = divisor > 0.0 ? kAudioUnitLevelD / divisor : kAudioUnitLevelD;
        value *= volume;
        value = std::min(value, double(hi));
        // Applied after the upper limit, so lo wins if the two limits cross.
        value = std::max(value, double(lo));
        return float(value);
    };
    customRolloffCurve.SetKeys(nullptr, 0);
    customRolloffCurve.AddKey(Keyframe(0.0f, g(0.0)));
    if (maxDistance > kEmitterLegacyMinRange)
    {
        // The distances grow by a constant factor, which puts the keys close together near the
        // emitter, where the curve is steep. The factor must be above 1 for the loop to end.
        for (double d = kEmitterLegacyFirstDistance; d < maxDistance; d *= kEmitterLegacyGrowth)
        {
            // The step for the slopes grows with the distance. The left and the right slope are
            // measured separately, so a bend where a limit sets in is kept.
            const double h = d / kEmitterFilterCurveBase;
            const float value = g(d);
            customRolloffCurve.AddKey(Keyframe(float(d), value, float((value - g(d - h)) / h),
                                               float((g(d + h) - value) / h)));
        }
    }
    customRolloffCurve.AddKey(Keyframe(maxDistance, g(maxDistance)));
    // The keys were placed at real distances; this brings them onto the 0 to 1 axis that
    // ComputeRolloffGain evaluates. A zero or infinite maximum is left alone, as it cannot be
    // scaled by.
    if (maxDistance > 0.0f && std::isfinite(maxDistance))
        customRolloffCurve.ScaleTime(float(kAudioUnitLevelD / maxDistance));
}

// ---- registration ----------------------------------------------------------------------------------

void RegisterSoundBehaviourClass(int32_t persistentClassId)
{
    // Registers just the class asked for, and an unknown id does nothing. Listener and emitter
    // bring an InitClass along, which for the emitter installs the message handler and the rolloff
    // callback.
    if (persistentClassId == kSoundBehaviourClassId)
        RegisterClass<SoundBehaviour>({kSoundBehaviourClassId, "SoundBehaviour", "", true});
    else if (persistentClassId == kSoundListenerClassId)
        RegisterClass<SoundListener>({kSoundListenerClassId, "SoundListener", "", false, false,
                                      [] { SoundListener::InitClass(); }});
    else if (persistentClassId == kSoundEmitterClassId)
        RegisterClass<SoundEmitter>({kSoundEmitterClassId, "SoundEmitter", "", false, true,
                                     [] { SoundEmitter::InitClass(); }});
}

namespace
{
// Both hooks are null until the mixer side sets them, so callers test the one they need before the
// call.
MixerRoutingHooks s_MixerRoutingHooks;
} // namespace

void SetMixerRoutingHooks(const MixerRoutingHooks& hooks)
{
    // Stores a copy, so the caller's struct need not live on. References handed out earlier by
    // GetMixerRoutingHooks see the new hooks.
    s_MixerRoutingHooks = hooks;
}

const MixerRoutingHooks& GetMixerRoutingHooks()
{
    return s_MixerRoutingHooks;
}
