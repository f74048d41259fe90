#pragma once

#include "audio/engine/AudioManager.h"
#include "platform/audio/AudioEngine.h"

#include <atomic>
#include <cstdint>

class EngineSound;
class SoundChannel;
struct EngineSoundHandle;

// A counted weak handle of a channel: the channel's own reference keeps the
// count at 1; the target is null once the channel is gone.
struct SoundChannelHandle
{
    virtual ~SoundChannelHandle() = default;
    std::atomic<int32_t> count{1};
    MemoryCategory category = MemoryCategory(26);
    SoundChannel* target = nullptr;

    // A further reference, and dropping one (the last frees the handle).
    static SoundChannelHandle* NewReference(SoundChannelHandle* handle);
    static void Release(SoundChannelHandle*& handle);
};

// The engine's per-channel reverb record, kept and passed as it is.
struct SoundChannelReverb
{
    int32_t instance = 0;
    float wet = 0.0f;
    uint32_t flags = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(SoundChannelReverb) == 16);

// The spread the engine takes at most, in degrees, and the minimum distance
// below which a distance counts as none.
constexpr float kSoundChannelMaxSpread = 360.0f;
constexpr float kSoundChannelMinDistanceThreshold = 1e-6f;

// The proxy of one engine voice. The engine hands out a voice only once the
// sound is ready and may take it away when the voice ends, but the rest of
// the program sets volume, pitch, position and schedule at any time: the
// channel keeps the last value of every setting, sends it at once while a
// voice is attached and otherwise marks it dirty and sends it on attach.
class SoundChannel
{
public:
    // Takes a counted copy of the sound reference and then drops the
    // temporary reference passed in.
    SoundChannel(EngineSoundHandle* temporarySoundReference, bool paused);
    virtual ~SoundChannel();
    SoundChannel(const SoundChannel&) = delete;
    SoundChannel& operator=(const SoundChannel&) = delete;

    // Takes over an engine channel that plays this channel's sound (null:
    // nothing happens) and sends every dirty setting.
    void Attach(AudioChannel channel);
    void Sync();
    void ApplyDirty();
    // Inline: an emitter sends both every frame.
    int32_t SendVolume()
    {
        if (!IsAttached())
            return kAudioOk;
        float volume = volumeFactors[2] * volumeFactors[0] * volumeFactors[1];
        if (optionBits & 1u)
            volume *= volumeFactors[3];
        return GANNET_CHECK_AUDIO(engineChannel.setVolume(volume));
    }
    int32_t SendFrequency()
    {
        if (!IsAttached())
            return kAudioOk;
        return GANNET_CHECK_AUDIO(
            engineChannel.setFrequency(frequencyFactors[1] * frequencyFactors[0] * frequencyFactors[2]));
    }
    int32_t SendPaused();
    // Sends positions the engine was not ready for; called every frame.
    void RetryPendingPositions();
    // A channel still waiting for its sound is never started; an attached
    // one is stopped in the engine, whose end callback destroys it.
    int32_t Stop();

    int32_t Set3DAttributes(const AudioVector* position, const AudioVector* velocity);
    int32_t SetConeOrientation(const AudioVector& orientation);
    int32_t SetConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
    int32_t SetDopplerLevel(float level);
    int32_t SetMinMaxDistance(float minDistance, float maxDistance);
    int32_t SetPanLevel(float level);
    int32_t SetSpread(float angle);
    int32_t SetCallback(AudioChannelCallback callback);
    int32_t SetChannelGroup(AudioChannelGroup* group);
    int32_t SetDelay(int32_t type, uint32_t high, uint32_t low);
    int32_t SetMute(bool mute);
    int32_t SetPan(float pan);
    int32_t SetPriority(int32_t priority);
    int32_t SetReverbProperties(const SoundChannelReverb* record);
    int32_t SetLoop(bool loop);
    int32_t SetPosition(uint32_t samples);
    int32_t SetPositionMs(uint32_t milliseconds);

    bool IsPlaying();
    bool IsVirtual();
    uint32_t GetPosition();
    uint32_t GetPositionMs();
    void GetConeOrientation(AudioVector& out);
    void GetReverbProperties(SoundChannelReverb& out);
    void GetDelay(int32_t type, uint32_t& high, uint32_t& low) const;

    // Volume factors 1 to 4 and frequency factors 1 (pitch) and 2 (Doppler);
    // frequency factor 3 is the sound's default frequency read on attach.
    void SetVolumeFactor(int index, float value) { volumeFactors[index] = value; }
    float GetVolumeFactor(int index) const { return volumeFactors[index]; }
    void SetFrequencyFactor(int index, float value) { frequencyFactors[index] = value; }
    float GetFrequencyFactor(int index) const { return frequencyFactors[index]; }
    // Stand-ins for callers that set one volume: factor 3, sent at once.
    void SetVolume(float value);
    void SetPaused(bool value);
    void SetUserPaused(bool value);
    void SetOptionBits(uint32_t bits) { optionBits = bits; }

    bool IsStopRequested() const { return stopRequested; }
    bool IsAttached() const { return !engineChannel.IsNull(); }
    AudioChannel GetEngineChannel() const { return engineChannel; }
    EngineSound* GetSound() const;
    EngineSoundHandle* GetSoundReference() const { return soundReference; }
    SoundChannelHandle* GetHandle() const { return handle; }
    bool IsPaused() const { return pauseSwitches[0] || pauseSwitches[1]; }
    float GetVolume() const { return volumeFactors[2]; }
    bool IsPending() const { return (dirtyD & kDirtyPending) != 0; }
    void SetOwner(AudioEmitterLink* emitter) { owner = emitter; }
    AudioEmitterLink* GetOwner() const { return owner; }

    // The callback every attached engine channel gets.
    static AudioResult OnChannelEvent(AudioChannel channel, int32_t type, void* data1, void* data2);
    static uint32_t TypeTag();

    AudioLinkNode<SoundChannel> soundNode{this};      // the sound's channels
    AudioLinkNode<SoundChannel> waitingNode{this};    // the sound's waiting channels
    AudioLinkNode<SoundChannel> registryNode{this};   // every channel of the registry

    // Dirty bits.
    static constexpr uint8_t kDirtyPosition3D = 1u << 0, kDirtyVelocity = 1u << 1, kDirtyConeOrientation = 1u << 2,
                             kDirtyConeSettings = 7u << 3, kDirtyDoppler = 1u << 6, kDirtyDistanceA = 1u << 7;
    static constexpr uint8_t kDirtyDistanceB = 1u << 0, kDirtyPanLevel = 1u << 1, kDirtySpread = 1u << 2,
                             kDirtyCallback = 1u << 3, kDirtyGroup = 1u << 4;
    static constexpr uint8_t kDirtyPan = 1u << 0, kDirtySamplePosition = 1u << 1, kDirtyMsPosition = 1u << 2,
                             kDirtyPriority = 1u << 3, kDirtyReverb = 1u << 4, kDirtyMute = 1u << 5,
                             kDirtyLoop = 1u << 6, kDirtyPending = 1u << 7;

private:
    struct Cached
    {
        AudioVector position;
        AudioVector velocity;
        AudioVector coneOrientation;
        float coneInside, coneOutside, coneOutsideVolume;
        float dopplerLevel;
        float minDistance, maxDistance;
        float panLevel;
        float spread;
        AudioChannelCallback callback;
        AudioChannelGroup* group;
        uint32_t delayHigh[4];
        uint32_t delayLow[4];
        float pan;
        uint32_t positionSamples;
        uint32_t positionMs;
        int32_t priority;
        SoundChannelReverb reverb;
        uint8_t mute;
        uint8_t loop;
    };
    void MarkDirty(uint8_t& bits, uint8_t mask)
    {
        bits |= mask;
        dirtyD |= kDirtyPending;
    }
    int32_t SendMinMaxDistance();
    int32_t SendDelay(int32_t type);
    int32_t SendReverb();
    static uint32_t LoopMode(bool loop) { return loop ? kAudioModeLoopNormal : kAudioModeLoopOff; }

    Cached cached{};
    uint8_t dirtyA = 0;
    uint8_t dirtyB = 0;
    uint32_t dirtyC = 0;
    uint8_t dirtyD = 0;
    AudioDspUserRecord userRecord;
    AudioChannel engineChannel;
    EngineSoundHandle* soundReference = nullptr;
    float volumeFactors[4];
    float frequencyFactors[3];
    bool pauseSwitches[2];
    bool stopRequested = false;
    AudioEmitterLink* owner = nullptr;
    uint32_t optionBits = 0;
    SoundChannelHandle* handle = nullptr;
};
