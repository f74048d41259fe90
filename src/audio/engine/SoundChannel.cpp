/*
 * Keeps the program's record of one playing sound and mirrors it onto an engine channel that may
 * be attached later. A setter with an entry in cached stores the value there, then sends it at
 * once when attached or leaves a dirty bit for Attach, which sends it through Sync and ApplyDirty.
 * Positions that a loading stream can't take yet keep their bit for RetryPendingPositions. Other
 * code holds the channel through a counted handle whose target the destructor clears. The engine's
 * end event, received in OnChannelEvent, deletes the object.
 */
#include "audio/engine/SoundChannel.h"

#include "audio/engine/AudioMemory.h"
#include "audio/engine/AudioThreadCheck.h"
#include "audio/engine/SoundRegistry.h"
#include "core/hash/Crc32.h"
#include "core/memory/NewTagged.h"

#include <algorithm>
#include <cstring>

namespace
{
const char* const kSoundChannelTypeName = "SoundChannel";

// The engine's end and virtual callback types.
constexpr int32_t kChannelEnded = 0;
constexpr int32_t kChannelBecameVirtual = 1;

// Each delay type owns two bits of dirtyC, one in the low four and one in the four above: type 2
// gives 0x04 | 0x40 = 0x44. The type must be 0 to 3, or the pairs would overlap.
constexpr uint32_t DelayBits(int32_t type)
{
    return (1u << type) | (1u << (type + 4));
}

// Drops one reference on a sound handle. While the sound is alive and registered, its registry
// does the release; otherwise the handle is a bare counter and the last holder deletes it here.
void ReleaseSoundReference(EngineSoundHandle*& reference)
{
    if (reference == nullptr)
        return;
    EngineSound* sound = reference->target;
    if (sound != nullptr && sound->registry != nullptr)
    {
        sound->registry->ReleaseReference(reference);
        return;
    }
    EngineSoundHandle* handle = reference;
    reference = nullptr;
    if (handle->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(handle, handle->category);
}
} // namespace

// ---- handle ----------------------------------------------------------------------------------

SoundChannelHandle* SoundChannelHandle::NewReference(SoundChannelHandle* handle)
{
    if (handle != nullptr)
        handle->count.fetch_add(1, std::memory_order_relaxed);
    return handle;
}

// The caller's pointer is cleared before the count drops, so it can't be left pointing at a
// deleted handle. A handle may outlive its channel; its target is null by then.
void SoundChannelHandle::Release(SoundChannelHandle*& handle)
{
    SoundChannelHandle* released = handle;
    handle = nullptr;
    if (released != nullptr && released->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(released, released->category);
}

// ---- construction ----------------------------------------------------------------------------

uint32_t SoundChannel::TypeTag()
{
    static const uint32_t tag = CRC32OfString(kSoundChannelTypeName);
    return tag;
}

// Uses up the caller's temporary reference: the channel takes its own first and releases the
// passed one last, so the sound is held throughout. The pointer comes by value, so the caller's
// variable isn't cleared and no longer counts as a reference.
SoundChannel::SoundChannel(EngineSoundHandle* temporarySoundReference, bool paused)
{
    cached = Cached{};
    userRecord.typeTag = TypeTag();
    userRecord.owner = this;
    userRecord.typeName = kSoundChannelTypeName;
    soundReference = SoundRegistry::NewReference(temporarySoundReference);
    std::fill(std::begin(volumeFactors), std::end(volumeFactors), kAudioUnitLevel);
    std::fill(std::begin(frequencyFactors), std::end(frequencyFactors), kAudioUnitLevel);
    // Switch 0 belongs to SetPaused and switch 1 to SetUserPaused; either one alone keeps the
    // channel paused.
    pauseSwitches[0] = paused;
    pauseSwitches[1] = false;
    handle = NewTagged<SoundChannelHandle>(kAudioObjectCategory);
    handle->target = this;
    if (EngineSound* sound = GetSound(); sound != nullptr && sound->registry != nullptr)
        sound->registry->AddChannel(this);
    ReleaseSoundReference(temporarySoundReference);
}

SoundChannel::~SoundChannel()
{
    if (owner != nullptr)
    {
        // The owner is told while the handle's target still points at this channel.
        owner->ForgetChannel(handle);
        owner = nullptr;
    }
    soundNode.Unlink();
    waitingNode.Unlink();
    registryNode.Unlink();
    // Other holders may keep the handle after this, and a null target is how they learn that the
    // channel is gone. It must be set before Release gives up the pointer.
    if (handle != nullptr)
        handle->target = nullptr;
    SoundChannelHandle::Release(handle);
    ReleaseSoundReference(soundReference);
}

EngineSound* SoundChannel::GetSound() const
{
    return soundReference != nullptr ? soundReference->target : nullptr;
}

// ---- attaching -------------------------------------------------------------------------------

void SoundChannel::Attach(AudioChannel channel)
{
    CheckAudioThread("SoundChannel::Attach");
    // A null channel is only stored; the cached values and their dirty bits stay for a later
    // attach.
    engineChannel = channel;
    if (channel.IsNull())
        return;
    // OnChannelEvent finds this object through the user record, so the record is in place before
    // the callback.
    GANNET_CHECK_AUDIO(engineChannel.setUserData(&userRecord));
    GANNET_CHECK_AUDIO(engineChannel.setCallback(&SoundChannel::OnChannelEvent));
    float frequency = 0.0f;
    // The engine's own frequency for the channel becomes factor 2, and it has to be read before
    // Sync sends a frequency. If the read fails, the earlier factor stays.
    if (GANNET_CHECK_AUDIO(engineChannel.getFrequency(&frequency)) == kAudioOk)
        frequencyFactors[2] = frequency;
    Sync();
}

void SoundChannel::Sync()
{
    CheckAudioThread("SoundChannel::Sync");
    if (!IsAttached())
        return;
    ApplyDirty();
    // Volume, frequency and pause go out on each Sync, with no dirty bit tested here. Pause comes
    // last, so a channel that starts running already has its other settings.
    SendVolume();
    SendFrequency();
    SendPaused();
    if (owner != nullptr)
        owner->RefreshChannelState();
}

// Sends the cached values whose dirty bits are set and clears those bits. kDirtyPending in dirtyD
// is the gate for all four bit sets: while it is clear, the others aren't looked at. Apart from
// positions answered with not ready, a bit is cleared whatever the engine says, so a failed call
// isn't repeated.
void SoundChannel::ApplyDirty()
{
    CheckAudioThread("SoundChannel::ApplyDirty");
    if (!IsAttached() || (dirtyD & kDirtyPending) == 0)
        return;
    // Cleared up front, because a position step below may set it again; clearing it at the end
    // would lose that.
    dirtyD &= uint8_t(~kDirtyPending);
    Cached& c = cached;
    if (dirtyD & kDirtyMute)
    {
        GANNET_CHECK_AUDIO(engineChannel.setMute(c.mute != 0));
        dirtyD &= uint8_t(~kDirtyMute);
    }
    if (dirtyB & kDirtyCallback)
    {
        GANNET_CHECK_AUDIO(engineChannel.setCallback(c.callback));
        dirtyB &= uint8_t(~kDirtyCallback);
    }
    if (dirtyD & kDirtyLoop)
    {
        engineChannel.setMode(LoopMode(c.loop != 0));
        dirtyD &= uint8_t(~kDirtyLoop);
    }
    if (dirtyD & kDirtySamplePosition)
    {
        const int32_t result = engineChannel.setPosition(c.positionSamples, kAudioTimeUnitPcm);
        if (result == kAudioErrNotReady)
            dirtyD |= kDirtyPending;   // the frame retry sends it
        else
        {
            GANNET_CHECK_AUDIO(result);
            dirtyD &= uint8_t(~kDirtySamplePosition);
        }
    }
    // When both positions are marked, the millisecond one goes second and, if the engine takes it,
    // is the one that stands.
    if (dirtyD & kDirtyMsPosition)
    {
        const int32_t result = engineChannel.setPosition(c.positionMs, kAudioTimeUnitMs);
        if (result == kAudioErrNotReady)
            dirtyD |= kDirtyPending;
        else
        {
            GANNET_CHECK_AUDIO(result);
            dirtyD &= uint8_t(~kDirtyMsPosition);
        }
    }
    if (dirtyB & kDirtyGroup)
    {
        GANNET_CHECK_AUDIO(engineChannel.setChannelGroup(c.group));
        dirtyB &= uint8_t(~kDirtyGroup);
    }
    if (dirtyD & kDirtyPriority)
    {
        GANNET_CHECK_AUDIO(engineChannel.setPriority(c.priority));
        dirtyD &= uint8_t(~kDirtyPriority);
    }
    if (dirtyD & kDirtyReverb)
    {
        SendReverb();
        dirtyD &= uint8_t(~kDirtyReverb);
    }
    // A delay of type 0 is kept for reading back only.
    for (int32_t type = 1; type <= 3; ++type)
        if (dirtyC & DelayBits(type))
        {
            SendDelay(type);
            dirtyC &= ~DelayBits(type);
        }
    if (dirtyD & kDirtyPan)
    {
        GANNET_CHECK_AUDIO(engineChannel.setPan(c.pan));
        dirtyD &= uint8_t(~kDirtyPan);
    }
    // One engine call takes both vectors, so either bit sends both from the cache: a changed
    // velocity goes out with the cached position.
    if (dirtyA & (kDirtyPosition3D | kDirtyVelocity))
    {
        GANNET_CHECK_AUDIO(engineChannel.set3DAttributes(&c.position, &c.velocity));
        dirtyA &= uint8_t(~(kDirtyPosition3D | kDirtyVelocity));
    }
    if (dirtyA & kDirtyConeOrientation)
    {
        GANNET_CHECK_AUDIO(engineChannel.set3DConeOrientation(&c.coneOrientation));
        dirtyA &= uint8_t(~kDirtyConeOrientation);
    }
    if (dirtyA & kDirtyConeSettings)
    {
        GANNET_CHECK_AUDIO(engineChannel.set3DConeSettings(c.coneInside, c.coneOutside, c.coneOutsideVolume));
        dirtyA &= uint8_t(~kDirtyConeSettings);
    }
    if (dirtyA & kDirtyDoppler)
    {
        GANNET_CHECK_AUDIO(engineChannel.set3DDopplerLevel(c.dopplerLevel));
        dirtyA &= uint8_t(~kDirtyDoppler);
    }
    // SetMinMaxDistance marks the pair with a bit in each set; either one sends both distances,
    // and both are cleared together.
    if ((dirtyA & kDirtyDistanceA) || (dirtyB & kDirtyDistanceB))
    {
        SendMinMaxDistance();
        dirtyA &= uint8_t(~kDirtyDistanceA);
        dirtyB &= uint8_t(~kDirtyDistanceB);
    }
    if (dirtyB & kDirtyPanLevel)
    {
        // Only the sent value is clamped; the cache keeps what the caller gave. A level of -0.5
        // stays -0.5 in cached and goes out as 0.
        GANNET_CHECK_AUDIO(engineChannel.set3DPanLevel(std::clamp(c.panLevel, 0.0f, kAudioUnitLevel)));
        dirtyB &= uint8_t(~kDirtyPanLevel);
    }
    if (dirtyB & kDirtySpread)
    {
        GANNET_CHECK_AUDIO(engineChannel.set3DSpread(std::clamp(c.spread, 0.0f, kSoundChannelMaxSpread)));
        dirtyB &= uint8_t(~kDirtySpread);
    }
}

// The channel runs only when both switches are off: SetPaused(false) during a user pause still
// sends true. When unattached, the switches wait for the Sync in Attach.
int32_t SoundChannel::SendPaused()
{
    if (!IsAttached())
        return kAudioOk;
    return GANNET_CHECK_AUDIO(engineChannel.setPaused(pauseSwitches[0] || pauseSwitches[1]));
}

// Looks at the position bits themselves and not at kDirtyPending. A bit is cleared only on
// kAudioOk; any other answer is left unreported and tried again on the next call.
void SoundChannel::RetryPendingPositions()
{
    CheckAudioThread("SoundChannel::RetryPendingPositions");
    if (!IsAttached())
        return;
    if ((dirtyD & kDirtySamplePosition) && engineChannel.setPosition(cached.positionSamples, kAudioTimeUnitPcm) == kAudioOk)
        dirtyD &= uint8_t(~kDirtySamplePosition);
    if ((dirtyD & kDirtyMsPosition) && engineChannel.setPosition(cached.positionMs, kAudioTimeUnitMs) == kAudioOk)
        dirtyD &= uint8_t(~kDirtyMsPosition);
}

// Withdraws a channel that is still on a waiting list and stops one that is attached. It doesn't
// delete the object: for an attached channel that happens when OnChannelEvent gets the end event.
int32_t SoundChannel::Stop()
{
    CheckAudioThread("SoundChannel::Stop");
    if (waitingNode.IsInList())
    {
        if (owner != nullptr)
            owner->ForgetChannel(handle);
        // Without this the destructor would call ForgetChannel on the same owner a second time.
        owner = nullptr;
        stopRequested = true;
    }
    if (!IsAttached())
        return kAudioOk;
    // A channel the engine has ended already (stopped earlier, its end
    // callback not yet delivered by an update) answers that its handle is no
    // longer valid: there is nothing left to stop, and nothing went wrong.
    const AudioResult result = engineChannel.stop();
    if (result == kAudioErrInvalidHandle)
        return result;
    return CheckAudioResult(result, __FILE__, __LINE__, "engineChannel.stop()");
}

// ---- setters ---------------------------------------------------------------------------------

int32_t SoundChannel::Set3DAttributes(const AudioVector* position, const AudioVector* velocity)
{
    CheckAudioThread("SoundChannel::Set3DAttributes");
    // A null argument leaves its vector alone, both in the cache and in the dirty bits. With only
    // a position given, a velocity that is still waiting keeps its bit.
    if (position != nullptr)
        cached.position = *position;
    if (velocity != nullptr)
        cached.velocity = *velocity;
    if (IsAttached())
    {
        dirtyA &= uint8_t(~((position ? kDirtyPosition3D : 0) | (velocity ? kDirtyVelocity : 0)));
        return GANNET_CHECK_AUDIO(engineChannel.set3DAttributes(position, velocity));
    }
    MarkDirty(dirtyA, uint8_t((position ? kDirtyPosition3D : 0) | (velocity ? kDirtyVelocity : 0)));
    return kAudioOk;
}

// Shows the pattern of the setters below. The cache is written in both cases, so it holds the
// latest request. When attached, the bit is cleared because the direct call replaces a waiting
// one, which ApplyDirty would otherwise send again; when not, the bit is all that gets the value
// sent later.
int32_t SoundChannel::SetConeOrientation(const AudioVector& orientation)
{
    CheckAudioThread("SoundChannel::SetConeOrientation");
    cached.coneOrientation = orientation;
    if (IsAttached())
    {
        dirtyA &= uint8_t(~kDirtyConeOrientation);
        return GANNET_CHECK_AUDIO(engineChannel.set3DConeOrientation(&orientation));
    }
    MarkDirty(dirtyA, kDirtyConeOrientation);
    return kAudioOk;
}

// The three values share one dirty bit because the engine takes them in one call.
int32_t SoundChannel::SetConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
{
    CheckAudioThread("SoundChannel::SetConeSettings");
    cached.coneInside = insideAngle;
    cached.coneOutside = outsideAngle;
    cached.coneOutsideVolume = outsideVolume;
    if (IsAttached())
    {
        dirtyA &= uint8_t(~kDirtyConeSettings);
        return GANNET_CHECK_AUDIO(engineChannel.set3DConeSettings(insideAngle, outsideAngle, outsideVolume));
    }
    MarkDirty(dirtyA, kDirtyConeSettings);
    return kAudioOk;
}

int32_t SoundChannel::SetDopplerLevel(float level)
{
    CheckAudioThread("SoundChannel::SetDopplerLevel");
    cached.dopplerLevel = level;
    if (IsAttached())
    {
        dirtyA &= uint8_t(~kDirtyDoppler);
        return GANNET_CHECK_AUDIO(engineChannel.set3DDopplerLevel(level));
    }
    MarkDirty(dirtyA, kDirtyDoppler);
    return kAudioOk;
}

// Works out the pair from the cache at each send, so the cached values stay as given. A minimum at
// or below the threshold becomes 0, and the maximum is raised to the minimum so the range can't be
// inverted: 10 and 5, with 10 above the threshold, go out as 10 and 10.
int32_t SoundChannel::SendMinMaxDistance()
{
    const float minDistance = cached.minDistance > kSoundChannelMinDistanceThreshold ? cached.minDistance : 0.0f;
    const float maxDistance = std::max(cached.maxDistance, minDistance);
    return GANNET_CHECK_AUDIO(engineChannel.set3DMinMaxDistance(minDistance, maxDistance));
}

int32_t SoundChannel::SetMinMaxDistance(float minDistance, float maxDistance)
{
    CheckAudioThread("SoundChannel::SetMinMaxDistance");
    cached.minDistance = minDistance;
    cached.maxDistance = maxDistance;
    if (IsAttached())
    {
        dirtyA &= uint8_t(~kDirtyDistanceA);
        dirtyB &= uint8_t(~kDirtyDistanceB);
        return SendMinMaxDistance();
    }
    dirtyA |= kDirtyDistanceA;
    MarkDirty(dirtyB, kDirtyDistanceB);
    return kAudioOk;
}

// The clamp here and the one in ApplyDirty must stay the same, or a level would depend on whether
// it was set before or after attaching.
int32_t SoundChannel::SetPanLevel(float level)
{
    CheckAudioThread("SoundChannel::SetPanLevel");
    cached.panLevel = level;
    if (IsAttached())
    {
        dirtyB &= uint8_t(~kDirtyPanLevel);
        return GANNET_CHECK_AUDIO(engineChannel.set3DPanLevel(std::clamp(level, 0.0f, kAudioUnitLevel)));
    }
    MarkDirty(dirtyB, kDirtyPanLevel);
    return kAudioOk;
}

int32_t SoundChannel::SetSpread(float angle)
{
    CheckAudioThread("SoundChannel::SetSpread");
    cached.spread = angle;
    if (IsAttached())
    {
        dirtyB &= uint8_t(~kDirtySpread);
        return GANNET_CHECK_AUDIO(engineChannel.set3DSpread(std::clamp(angle, 0.0f, kSoundChannelMaxSpread)));
    }
    MarkDirty(dirtyB, kDirtySpread);
    return kAudioOk;
}

int32_t SoundChannel::SetCallback(AudioChannelCallback callback)
{
    CheckAudioThread("SoundChannel::SetCallback");
    cached.callback = callback;
    if (IsAttached())
    {
        dirtyB &= uint8_t(~kDirtyCallback);
        return GANNET_CHECK_AUDIO(engineChannel.setCallback(callback));
    }
    MarkDirty(dirtyB, kDirtyCallback);
    return kAudioOk;
}

// No reference is taken on the group, so one set before attaching must still exist when ApplyDirty
// sends it.
int32_t SoundChannel::SetChannelGroup(AudioChannelGroup* group)
{
    CheckAudioThread("SoundChannel::SetChannelGroup");
    cached.group = group;
    if (IsAttached())
    {
        dirtyB &= uint8_t(~kDirtyGroup);
        return GANNET_CHECK_AUDIO(engineChannel.setChannelGroup(group));
    }
    MarkDirty(dirtyB, kDirtyGroup);
    return kAudioOk;
}

int32_t SoundChannel::SendDelay(int32_t type)
{
    return GANNET_CHECK_AUDIO(engineChannel.setDelay(type, cached.delayHigh[type], cached.delayLow[type]));
}

int32_t SoundChannel::SetDelay(int32_t type, uint32_t high, uint32_t low)
{
    CheckAudioThread("SoundChannel::SetDelay");
    // The type indexes the delay arrays and picks the dirty bits, so a wrong one is refused before
    // either is touched.
    if (type < 0 || type > 3)
        return GANNET_CHECK_AUDIO(kAudioErrInvalidParam);
    cached.delayHigh[type] = high;
    cached.delayLow[type] = low;
    if (IsAttached())
    {
        dirtyC &= ~DelayBits(type);
        return SendDelay(type);
    }
    dirtyC |= DelayBits(type);
    // ApplyDirty returns early without this flag and would not get as far as dirtyC.
    dirtyD |= kDirtyPending;
    return kAudioOk;
}

int32_t SoundChannel::SetMute(bool mute)
{
    CheckAudioThread("SoundChannel::SetMute");
    cached.mute = mute;
    if (IsAttached())
    {
        dirtyD &= uint8_t(~kDirtyMute);
        return GANNET_CHECK_AUDIO(engineChannel.setMute(mute));
    }
    MarkDirty(dirtyD, kDirtyMute);
    return kAudioOk;
}

int32_t SoundChannel::SetPan(float pan)
{
    CheckAudioThread("SoundChannel::SetPan");
    cached.pan = pan;
    if (IsAttached())
    {
        dirtyD &= uint8_t(~kDirtyPan);
        return GANNET_CHECK_AUDIO(engineChannel.setPan(pan));
    }
    MarkDirty(dirtyD, kDirtyPan);
    return kAudioOk;
}

int32_t SoundChannel::SetPriority(int32_t priority)
{
    CheckAudioThread("SoundChannel::SetPriority");
    cached.priority = priority;
    if (IsAttached())
    {
        dirtyD &= uint8_t(~kDirtyPriority);
        return GANNET_CHECK_AUDIO(engineChannel.setPriority(priority));
    }
    MarkDirty(dirtyD, kDirtyPriority);
    return kAudioOk;
}

int32_t SoundChannel::SendReverb()
{
    return GANNET_CHECK_AUDIO(engineChannel.setReverbProperties(cached.reverb.instance, cached.reverb.wet));
}

int32_t SoundChannel::SetReverbProperties(const SoundChannelReverb* record)
{
    CheckAudioThread("SoundChannel::SetReverbProperties");
    // A null record keeps the cached one, which is then sent or marked again.
    if (record != nullptr)
        cached.reverb = *record;
    if (IsAttached())
    {
        dirtyD &= uint8_t(~kDirtyReverb);
        return SendReverb();
    }
    MarkDirty(dirtyD, kDirtyReverb);
    return kAudioOk;
}

int32_t SoundChannel::SetLoop(bool loop)
{
    CheckAudioThread("SoundChannel::SetLoop");
    cached.loop = loop;
    if (IsAttached())
    {
        dirtyD &= uint8_t(~kDirtyLoop);
        return engineChannel.setMode(LoopMode(loop));
    }
    MarkDirty(dirtyD, kDirtyLoop);
    return kAudioOk;
}

int32_t SoundChannel::SetPosition(uint32_t samples)
{
    CheckAudioThread("SoundChannel::SetPosition");
    // Stored before the engine is asked, because a retry takes the position from the cache and not
    // from the caller.
    cached.positionSamples = samples;
    if (IsAttached())
    {
        const int32_t result = engineChannel.setPosition(samples, kAudioTimeUnitPcm);
        if (result == kAudioErrNotReady)
        {
            // A stream still loading: the registry retries every frame.
            MarkDirty(dirtyD, kDirtySamplePosition);
            return result;
        }
        // Success or a real error both settle the request, so an older position that was still
        // waiting must not be sent after it.
        dirtyD &= uint8_t(~kDirtySamplePosition);
        return GANNET_CHECK_AUDIO(result);
    }
    MarkDirty(dirtyD, kDirtySamplePosition);
    return kAudioOk;
}

int32_t SoundChannel::SetPositionMs(uint32_t milliseconds)
{
    CheckAudioThread("SoundChannel::SetPositionMs");
    cached.positionMs = milliseconds;
    if (IsAttached())
    {
        const int32_t result = engineChannel.setPosition(milliseconds, kAudioTimeUnitMs);
        if (result == kAudioErrNotReady)
        {
            MarkDirty(dirtyD, kDirtyMsPosition);
            return result;
        }
        dirtyD &= uint8_t(~kDirtyMsPosition);
        return GANNET_CHECK_AUDIO(result);
    }
    MarkDirty(dirtyD, kDirtyMsPosition);
    return kAudioOk;
}

void SoundChannel::SetVolume(float value)
{
    // Replaces factor 2 only; the other volume factors keep their values.
    volumeFactors[2] = value;
    SendVolume();
}

void SoundChannel::SetPaused(bool value)
{
    pauseSwitches[0] = value;
    SendPaused();
}

void SoundChannel::SetUserPaused(bool value)
{
    pauseSwitches[1] = value;
    SendPaused();
}

// ---- getters ---------------------------------------------------------------------------------

bool SoundChannel::IsPlaying()
{
    CheckAudioThread("SoundChannel::IsPlaying");
    bool playing = false;
    if (IsAttached())
        GANNET_CHECK_AUDIO(engineChannel.isPlaying(&playing));
    return playing;
}

bool SoundChannel::IsVirtual()
{
    CheckAudioThread("SoundChannel::IsVirtual");
    // A channel without an engine channel counts as virtual, the opposite default to IsPlaying,
    // which answers false.
    bool isVirtual = true;
    if (IsAttached())
        GANNET_CHECK_AUDIO(engineChannel.isVirtual(&isVirtual));
    return isVirtual;
}

uint32_t SoundChannel::GetPosition()
{
    CheckAudioThread("SoundChannel::GetPosition");
    // Unattached, the answer is the last position asked for in samples. Samples and milliseconds
    // aren't converted into each other: after SetPositionMs(500) this value is unchanged.
    uint32_t position = cached.positionSamples;
    if (IsAttached())
        GANNET_CHECK_AUDIO(engineChannel.getPosition(&position, kAudioTimeUnitPcm));
    return position;
}

uint32_t SoundChannel::GetPositionMs()
{
    CheckAudioThread("SoundChannel::GetPositionMs");
    uint32_t position = cached.positionMs;
    if (IsAttached())
        GANNET_CHECK_AUDIO(engineChannel.getPosition(&position, kAudioTimeUnitMs));
    return position;
}

void SoundChannel::GetConeOrientation(AudioVector& out)
{
    CheckAudioThread("SoundChannel::GetConeOrientation");
    // The cached orientation is the answer when unattached; otherwise the engine writes its own
    // over it.
    out = cached.coneOrientation;
    if (IsAttached())
        GANNET_CHECK_AUDIO(engineChannel.get3DConeOrientation(&out));
}

void SoundChannel::GetReverbProperties(SoundChannelReverb& out)
{
    CheckAudioThread("SoundChannel::GetReverbProperties");
    // Our engine keeps no per-channel reverb record to read back: the cached one is it.
    out = cached.reverb;
}

void SoundChannel::GetDelay(int32_t type, uint32_t& high, uint32_t& low) const
{
    CheckAudioThread("SoundChannel::GetDelay");
    // Answers from the cache even when attached. A type outside 0 to 3 gives two zeros and no
    // error, where SetDelay reports one.
    high = low = 0;
    if (type < 0 || type > 3)
        return;
    high = cached.delayHigh[type];
    low = cached.delayLow[type];
}

// ---- engine callback -------------------------------------------------------------------------

AudioResult SoundChannel::OnChannelEvent(AudioChannel channel, int32_t type, void* data1, void* data2)
{
    (void)data1;
    (void)data2;
    void* userData = nullptr;
    GANNET_CHECK_AUDIO(channel.getUserData(&userData));
    const AudioDspUserRecord* record = static_cast<const AudioDspUserRecord*>(userData);
    // The user data is null once an end event has cleared it. The tag is compared before owner is
    // cast, since a record with another tag belongs to another type and the cast would be wrong.
    if (record == nullptr || record->typeTag != TypeTag() || record->owner == nullptr)
        return kAudioOk;
    SoundChannel* self = static_cast<SoundChannel*>(record->owner);
    if (type == kChannelEnded)
    {
        if (self->owner != nullptr)
            self->owner->RefreshChannelState();
        // The user record is a member of self, so the engine must let go of it before the delete;
        // a later event on this channel then stops at the null check above.
        GANNET_CHECK_AUDIO(channel.setUserData(nullptr));
        // A stream over a region of a file serves one channel: its clip drops it.
        EngineSound* sound = self->GetSound();
        // Runs before the delete, while self still holds its reference on the sound. A key length
        // of 0 means no region, and such a stream stays with its clip.
        if (sound != nullptr && (sound->modeFlags & kAudioModeCreateStream) != 0 && sound->key.length != 0 &&
            sound->clip != nullptr)
            sound->clip->DropStreamSound(sound);
        // The destructor tells the owner, unlinks the lists and clears the handle's target.
        // Nothing may use self after this line.
        DeleteTagged(self, kAudioObjectCategory);
    }
    else if (type == kChannelBecameVirtual)
    {
        // The channel lives on as a virtual one, so only the owner's view of it is refreshed.
        if (self->owner != nullptr)
            self->owner->RefreshChannelState();
    }
    return kAudioOk;
}
