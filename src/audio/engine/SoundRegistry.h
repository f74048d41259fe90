#pragma once

#include "audio/engine/AudioManager.h"
#include "core/containers/ListNode.h"
#include "core/containers/String.h"

#include <atomic>
#include <cstdint>

class AudioSound;
class AudioSystem;
class EngineSound;
class SoundChannel;
struct AudioCreateSoundInfo;

// How a sound was opened: the name (or path) and the region of the file.
struct SoundKey
{
    String text;
    uint64_t offset = 0;
    uint64_t length = 0;
    bool operator==(const SoundKey& other) const
    {
        return offset == other.offset && length == other.length && text.size() == other.text.size() &&
               text == other.text;
    }
};

// Load states.
constexpr int32_t kSoundOpening = 1;
constexpr int32_t kSoundOpeningSubSound = 2;
constexpr int32_t kSoundReady = 3;
constexpr int32_t kSoundFailed = 4;

// Options.
constexpr uint8_t kSoundShareable = 1;   // may be handed out for an equal key
constexpr uint8_t kSoundSingleUse = 2;   // a new sound is opened for each further play

// The compression format whose clips get their loop points from the clip.
constexpr int32_t kLoopedCompressionFormat = 7;
constexpr uint32_t kLoopedCompressionLoopStart = 2112;
// Added before the loop end is truncated to whole samples.
constexpr double kLoopEndRounding = 0.5;

// A weak, counted handle of an engine sound: the sound's own reference keeps
// the count at 1; the target is null once the sound is gone.
struct EngineSoundHandle
{
    std::atomic<int32_t> count{1};
    MemoryCategory category = MemoryCategory(26);
    EngineSound* target = nullptr;
};

// One engine sound as the clips share it: how it was opened, whether it is
// still opening, the channels that play it and those that wait for it.
class EngineSound
{
public:
    EngineSound();
    ~EngineSound();
    EngineSound(const EngineSound&) = delete;
    EngineSound& operator=(const EngineSound&) = delete;

    // One step of the load state machine; answers an engine error unchanged.
    int32_t Advance();
    // A channel for the sound, or null; soundSlot is the caller's sound
    // reference, which a single-use sound may point at a further instance.
    static SoundChannel* Play(EngineSound* sound, EngineSoundHandle** soundSlot, bool paused);
    // Records from the device into the sound being opened, or the sound in use.
    static int32_t StartRecording(AudioSystem* system, int32_t device, EngineSound* sound, bool loop);

    // Property queries: 0 for null, opening and failed sounds.
    static int32_t GetLoadState(const EngineSound* sound);
    static uint32_t GetSampleCount(const EngineSound* sound);
    static uint32_t GetLengthMs(const EngineSound* sound);
    static int32_t GetChannelCount(const EngineSound* sound);
    static float GetFrequency(const EngineSound* sound);
    // Interleaved float frames to and from the sound's own format; offsets and
    // counts in frames.
    static bool WriteSamples(EngineSound* sound, const float* samples, int32_t frameCount, int32_t frameOffset);
    static bool ReadSamples(EngineSound* sound, float* samples, int32_t frameCount, int32_t frameOffset);

    bool IsReady() const { return loadState == kSoundReady; }
    bool IsOpening() const { return loadState == kSoundOpening || loadState == kSoundOpeningSubSound; }
    const SceneObject* LogContext() const;

    AudioLinkNode<EngineSound> registryNode{this};
    AudioDspUserRecord userRecord;
    int32_t subSoundIndex = -1;
    ListNode channels;
    AudioSound* openingSound = nullptr;
    AudioSound* soundInUse = nullptr;
    int32_t loadState = 0;
    uint32_t modeFlags = 0;
    AudioClipLink* clip = nullptr;
    uint8_t options = 0;
    SoundKey key;
    ListNode waitingChannels;
    EngineSound* siblingNext = this;
    EngineSound* siblingPrevious = this;
    int32_t passCounter = 0;
    bool queuedForRelease = false;
    EngineSoundHandle* handle = nullptr;
    SoundRegistry* registry = nullptr;

    void LeaveSiblingRing();
    void JoinSiblingRing(EngineSound* other);
};

// The registry of the engine sounds that clips and emitters share. Made at
// engine start, updated after the manager's update, shut down before the
// engine objects go. Main thread only.
class SoundRegistry
{
public:
    static SoundRegistry* Create(AudioSystem* system);
    static void Destroy(SoundRegistry* registry);
    explicit SoundRegistry(AudioSystem* system);
    ~SoundRegistry();

    int32_t CreateSound(EngineSound** out, const char* nameOrData, uint32_t mode, AudioClipLink* clip,
                        uint64_t length, uint64_t fileOffset, AudioCreateSoundInfo* extra);
    // The same for a clip read on the loader thread, the one caller allowed
    // off the main thread: the engine's creation takes the system's lock, and
    // the sound made joins none of the registry's lists until the main thread
    // hands it to AddSound.
    int32_t CreateSoundOnLoaderThread(EngineSound** out, const char* name, uint32_t mode, AudioClipLink* clip,
                                      uint64_t length, uint64_t fileOffset);
    EngineSoundHandle* AddSound(EngineSound* sound, const SoundKey& key, uint8_t options, int32_t subSoundIndex,
                                int32_t loadState);
    EngineSoundHandle* FindOrCreate(const SoundKey& key, int32_t subSoundIndex, uint32_t mode, uint8_t options,
                                    AudioClipLink* clip, bool forceNew);
    EngineSoundHandle* Adopt(AudioSound* engineSound, uint8_t options, AudioClipLink* clip);
    int32_t CreateWithOpenRecord(const char* name, uint32_t mode, AudioCreateSoundInfo* record,
                                 EngineSoundHandle** clipSlot, AudioClipLink* clip);

    // A further reference to the handle's sound.
    static EngineSoundHandle* NewReference(EngineSoundHandle* handle);
    // Drops the reference and nulls it; the last outside reference of a ready
    // or failed sound queues it for release.
    void ReleaseReference(EngineSoundHandle*& reference);
    // Replaces the slot's reference by a new one (raised by the caller).
    void AssignReference(EngineSoundHandle*& slot, EngineSoundHandle* value);
    void QueueForRelease(EngineSound* sound);
    void ForceRelease(EngineSound* sound);
    void ReleaseClipSounds(AudioClipLink* clip);
    void RegisterClip(AudioClipLink* clip);
    void AddChannel(SoundChannel* channel);

    void Update();
    void Flush();
    void Shutdown();

    AudioSystem* GetSystem() const { return system; }
    // Advanced while opening, ready, seen in the release list, of those still opening.
    const int32_t* GetStatistics() const { return statistics; }
    bool IsReleaseListEmpty() const { return releaseList.IsEmptyList(); }
    bool IsOpeningListEmpty() const { return opening.IsEmptyList(); }

    // The interval slept between flush passes.
    static constexpr double kFlushSleepSeconds = 0.001;
    // The program event that hands every registered clip back.
    static constexpr int kClipHandBackEventList = 31;

private:
    int32_t OpenEngineSound(EngineSound** out, const char* nameOrData, uint32_t mode, AudioClipLink* clip,
                            uint64_t length, uint64_t fileOffset, AudioCreateSoundInfo* extra);
    void StartWaitingChannels(EngineSound* sound);
    static void OnClipHandBack(void* registry);

    ListNode channelList;
    ListNode opening;
    ListNode ready;
    ListNode releaseList;
    int32_t statistics[4] = {};
    ListNode clips;
    AudioSystem* system;
    bool callbackRegistered = false;
};
