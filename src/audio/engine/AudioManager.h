#pragma once

#include "audio/engine/AudioCaptureFile.h"
#include "core/containers/EventCallbackLists.h"
#include "core/containers/ListNode.h"
#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "math/Vector3.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>
#include <map>
#include <vector>

class AudioSystem;
class AudioChannelGroup;
class AudioDsp;
class Entity;
class SceneObject;
class SoundRegistry;
class ScriptSampleBuffers;
class PluginEffectDefinitionRef;
class EngineSound;
class SoundClip;
class SoundStreamReader;
class AudioSound;
struct SoundChannelHandle;

// The unit level: default of the volume, rolloff scale and doppler factor,
// the volume's upper bound and the engine's distance factor.
constexpr float kAudioUnitLevel = 1.0f;
// Upper bound of the rolloff scale and the doppler factor.
constexpr float kAudioSettingBound = 10.0f;
// The scheduled time that means "start at once"; positive times are DSP
// times, negative ones delays.
constexpr double kScheduleAtOnce = 0.0;

constexpr int32_t kAudioManagerClassId = 11;
constexpr int32_t kPhysicsBodyClassIdForAudio = 54;
// The engine reverb units the manager moves are named with these three characters.
constexpr char kEngineReverbUnitName[] = "rvb";

// The record that the manager shares with its clock effect and effect
// plug-ins.
struct EngineHostInfo
{
    uint64_t dspClock;
    uint32_t hostFlags;   // bit 0: set by every update; bit 1: the application does not run
    uint32_t sampleRate;
    uint32_t dspBufferLength;
};
EngineHostInfo& GetEngineHostInfo();

// A list node that knows the object it sits in.
template <class T> struct AudioLinkNode : ListNode
{
    explicit AudioLinkNode(T* object) : owner(object) {}
    T* owner;
};

// What the manager asks of the objects in its lists. The components that
// own these (emitters, listeners, reverb zones, mixers) live in folders above
// and implement them; a node sits inside each listed object.
class AudioEmitterLink
{
public:
    virtual void ReleaseEngineObjects() = 0;
    virtual void WakeAfterLoadAgain(int32_t mode) = 0;
    virtual void UpdateEffectActivity(bool force) = 0;
    virtual void ApplyPauseState() = 0;
    virtual void UpdateAllChannels3D() = 0;
    // Delays the primary channel's start to the DSP clock (delay type 1).
    virtual void SetScheduledStart(uint64_t dspClock) = 0;
    virtual void FixedUpdate() = 0;
    virtual void Update() = 0;
    virtual void RouteGroups() = 0;
    // The mixer group the emitter plays into (0: none).
    virtual InstanceId OutputGroupId() const = 0;
    // A channel of the emitter is going away: the emitter drops its handle.
    virtual void ForgetChannel(SoundChannelHandle* handle) { (void)handle; }
    // A channel of the emitter was attached, ended or became virtual.
    virtual void RefreshChannelState() {}

    AudioLinkNode<AudioEmitterLink> playingNode{this};   // in the playing or the scheduled list
    double scheduledTime = kScheduleAtOnce;
    bool scheduledStartSet = false;
    // In the scheduled list: the start waits for the manager's next pass.
    bool pendingStart = false;

protected:
    ~AudioEmitterLink() = default;
};

class AudioListenerLink
{
public:
    virtual void ReleaseFilterDsps() = 0;
    virtual void ReattachFilters() = 0;
    virtual void FixedUpdate() = 0;
    virtual void Update() = 0;
    AudioLinkNode<AudioListenerLink> listenerNode{this};

protected:
    ~AudioListenerLink() = default;
};

class AudioReverbZoneLink
{
public:
    virtual void ReleaseReverb() = 0;
    virtual void RecreateReverb() = 0;
    virtual void Update() = 0;
    AudioLinkNode<AudioReverbZoneLink> zoneNode{this};

protected:
    ~AudioReverbZoneLink() = default;
};

class AudioMixerLink
{
public:
    virtual void ReleaseEngineGraph() = 0;
    virtual void Advance(float deltaTime) = 0;
    virtual bool UsesUnscaledTime() const = 0;
    // The group of another mixer that this mixer's output feeds (0: none).
    virtual InstanceId OutputGroupId() const = 0;
    // Drops the mixer's runtime; it is made again when next needed.
    virtual void ReleaseRuntime() = 0;
    AudioLinkNode<AudioMixerLink> mixerNode{this};

protected:
    ~AudioMixerLink() = default;
};

// What the manager asks of a mixer group asset it resolves: the mixer that
// owns it.
class AudioMixerGroupLink
{
public:
    virtual InstanceId OwnerMixerId() const = 0;

protected:
    ~AudioMixerGroupLink() = default;
};

struct SoundKey;

// A sound clip asset that holds an engine sound.
class AudioClipLink
{
public:
    virtual void UnloadEngineSound() = 0;
    // Takes the clip out of the stream layer's list of open streams.
    virtual void LeaveStreamList() = 0;
    virtual SceneObject& ClipObject() = 0;
    // What the sound registry asks of the clip whose sounds it opens: the
    // stored compression format, frequency and length (loop points of
    // format 7), the key of its data, and, on the program event that hands
    // clips back, whether it reloads its audio data or unloads it.
    virtual int32_t CompressionFormat() const { return 0; }
    virtual float Frequency() const { return 0.0f; }
    virtual float LengthSeconds() const { return 0.0f; }
    virtual bool GetSoundKey(SoundKey& key) const
    {
        (void)key;
        return false;
    }
    virtual bool PreloadsAudioData() const { return false; }
    // Reloads the data; also takes the clip out of the registry's clip list.
    virtual void ReloadAudioData() {}
    virtual void UnloadAudioData() {}
    // A channel that played a stream over a region of the clip's file ended:
    // such a stream serves one channel, so the clip lets the sound go.
    virtual void DropStreamSound(EngineSound* sound) { (void)sound; }
    AudioLinkNode<AudioClipLink> clipNode{this};
    AudioLinkNode<AudioClipLink> registryClipNode{this};

protected:
    ~AudioClipLink() = default;
};

// The record behind the user data of an engine DSP that the program made:
// its owner, and for script filters the bypass kept across an engine restart.
struct AudioDspUserRecord
{
    uint32_t typeTag = 0;
    void* owner = nullptr;
    const char* typeName = nullptr;
    bool bypass = false;
    // The emitter that plays the effect in its chain or directly, or the
    // listener that hosts it (a filter effect has at most one of them).
    AudioEmitterLink* ownerEmitter = nullptr;
    AudioListenerLink* ownerListener = nullptr;
};

// A script component whose script filters the audio: its engine DSP, when it
// has one, and whether the component is enabled.
class AudioScriptFilterLink
{
public:
    virtual AudioDsp* GetFilterDsp() = 0;
    virtual bool IsComponentEnabled() = 0;
    AudioLinkNode<AudioScriptFilterLink> filterNode{this};

protected:
    ~AudioScriptFilterLink() = default;
};

// The output configuration as scripts see it.
struct AudioConfiguration
{
    int32_t speakerMode;
    int32_t dspBufferSize;
    int32_t sampleRate;
    int32_t realVoiceCount;
    int32_t virtualVoiceCount;
};

// The project's audio settings in manager slot 3; owns the engine system and
// its channel-group tree, and the lists of the live audio objects. Main
// thread only.
class AudioManager : public GlobalManager
{
    GANNET_CLASS(AudioManager, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    AudioManager(MemoryCategory category, int32_t creationMode);
    ~AudioManager() override;

    void AboutToDestroy() override;
    void WakeAfterLoad(int32_t mode) override;
    void Reset() override;
    void CheckConsistency() override;
    template <class Pass> void Transfer(Pass& pass);

    // Releases the engine and leaves the manager table.
    void Shutdown();
    bool StartEngine();
    bool ConfigureEngine();
    void RestartEngine();
    void ReleaseEngineObjects();
    // Moves the engine's reverb units from the unit the master group feeds
    // to the unit below the master's first input; stops quietly when one of
    // those units is missing.
    void RelinkEngineReverbUnit();
    void Update();
    void FixedUpdate();

    float GetVolume() const { return appliedVolume; }
    void SetVolume(float value);
    bool IsListenerPaused() const { return listenerPaused; }
    bool IsSystemPaused() const { return systemPaused; }
    bool IsSourcePaused(bool ignoresListenerPause) const;
    void SetListenerPause(bool paused);
    void SetSystemPause(bool paused);
    int32_t UpdatePauseState();
    uint64_t GetDSPClock() const;
    double GetDSPTime() const;
    void GetConfiguration(AudioConfiguration& out) const;
    bool SetConfiguration(const AudioConfiguration& configuration);

    void AddPlayingSource(AudioEmitterLink* emitter);
    void RemoveSource(AudioEmitterLink* emitter);
    void ScheduleSource(AudioEmitterLink* emitter, double time);
    void UnscheduleSource(AudioEmitterLink* emitter);
    void AddListener(AudioListenerLink* listener);
    void RemoveListener(AudioListenerLink* listener);
    AudioListenerLink* GetActiveListener() const;
    void AddReverbZone(AudioReverbZoneLink* zone);
    void RemoveReverbZone(AudioReverbZoneLink* zone);
    void AddMixer(AudioMixerLink* mixer);
    void RemoveMixer(AudioMixerLink* mixer);
    void AddClip(AudioClipLink* clip);
    void RemoveClip(AudioClipLink* clip);
    void AddScriptFilter(AudioScriptFilterLink* filter);
    void RemoveScriptFilter(AudioScriptFilterLink* filter);
    // Re-routes every playing emitter (mixer null), or those whose output
    // group belongs to the mixer.
    void RerouteSourcesOfMixer(const SceneObject* mixer);
    // Releases the runtime of every listed mixer that feeds a group of the mixer.
    void UnloadDependentMixers(const SceneObject* mixer);
    void StartScheduledSources();
    static int32_t ChooseUpdatePhase(const Entity* entity);
    // The engine's listener 0; nothing without an engine.
    void SetListenerAttributes(const Vector3& position, const Vector3& velocity, const Vector3& forward,
                               const Vector3& up);
    // An engine sound read from the reader's bytes through the clip code's
    // reader file callbacks (the reader stands in for the file name): a
    // stream when it may open before all data is there, else a sample kept
    // compressed or decoded; headerless PCM of the format for the raw type.
    // Null without an engine, or with the engine's failure left in the
    // last-error fields.
    AudioSound* CreateSoundFromStream(SoundStreamReader* reader, int32_t soundType, int32_t sampleFormat,
                                      int32_t frequency, int32_t channelCount, bool streamWithoutCompleteData,
                                      bool openCompressed);

    void NotifyConfigurationChanged();
    void MarkNotificationPending(bool argument)
    {
        notifyPending = true;
        notifyArgument = argument;
    }
    void RequestRestart() { restartRequested = true; }
    bool SetOutputDriverByGuid(const uint8_t guid[16]);
    // Copies the 16-byte recording device identifier (null: zeroes).
    void SetDefaultRecordDevice(const uint8_t deviceId[16]);
    // The engine's output drivers; 0 without an engine.
    int32_t GetOutputDriverCount() const;

    // Recording from the engine's input drivers into sound clips; the list
    // and the start need the microphone's user authorization. A name the
    // drivers share is told apart by a numbered suffix, "Name (1)".
    std::vector<String> GetRecordDeviceNames();
    // The driver of a listed name, else the default recording device's (or
    // 0); -1 only when there are no devices.
    int32_t FindRecordDevice(const String& name);
    // Leaves both outputs unchanged when the engine cannot answer.
    void GetRecordDeviceCaps(int32_t driver, int32_t& minFrequency, int32_t& maxFrequency);
    // The instance id of a new clip the driver records into, 0 on failure.
    int32_t StartRecording(int32_t driver, bool loop, int32_t seconds, int32_t frequency);
    bool StopRecording(int32_t driver);
    bool IsRecording(int32_t driver);
    uint32_t GetRecordPosition(int32_t driver);
    // The recording sound of a clip: one channel of the driver's best format.
    EngineSound* CreateRecordSound(int32_t driver, int32_t seconds, int32_t frequency, SoundClip* clip);
    ScriptSampleBuffers* GetScriptSampleBuffers();
    // The pool as it stands, never made (the mixer thread's view).
    ScriptSampleBuffers* ExistingScriptSampleBuffers() const { return scriptSampleBuffers; }
    static void OnScriptDomainReload();

    // The effect definitions of the loaded native plug-ins, brought in step
    // with them first; null while audio is disabled or when there are none.
    PluginEffectDefinitionRef** GetEffectDefinitions(uint32_t& count);
    void GetSpatializerDefinitions(DynamicArray<PluginEffectDefinitionRef*>& out);
    // The spatializer definition of exactly the configured name, or null.
    PluginEffectDefinitionRef* FindSpatializerDefinition();
    bool HasSpatializerName() const { return !spatializerName.empty(); }

    bool CheckStartupResult(int32_t result, const char* message);

    AudioSystem* GetEngineSystem() const { return engineSystem; }
    AudioChannelGroup* GetMasterGroup() const { return masterGroup; }
    AudioChannelGroup* GetListenerGroup() const { return listenerGroup; }
    AudioChannelGroup* GetListenerVolumeGroup() const { return listenerVolumeGroup; }
    AudioChannelGroup* GetBypassGroup() const { return bypassGroup; }
    AudioChannelGroup* GetBypassVolumeGroup() const { return bypassVolumeGroup; }
    AudioDsp* GetClockEffect() const { return clockEffect; }
    SoundRegistry* GetSoundRegistry() const { return soundRegistry; }
    bool IsAudioDisabled() const { return audioDisabled; }
    const String& GetLastStartupErrorText() const { return lastStartupErrorText; }
    int32_t GetLastStartupError() const { return lastStartupError; }
    // A sound of a stream or a movie the engine refused: its code and text
    // become the last error, as a failed start-up step's do.
    void NoteSoundOpenFailure(int32_t result);

    // Serialized settings.
    float volume;
    float rolloffScale;
    float dopplerFactor;
    int32_t speakerMode;
    int32_t sampleRate;
    int32_t dspBufferSize;
    int32_t virtualVoiceCount;
    int32_t realVoiceCount;
    String spatializerName;
    bool audioDisabled;
    bool virtualEffectsFlag;

    // What the running engine was configured with.
    float appliedVolume = kAudioUnitLevel;
    int32_t appliedSpeakerMode = 2;
    int32_t appliedSampleRate = 0;
    int32_t appliedDspBufferSize = 0;
    int32_t appliedVirtualVoices = 512;
    int32_t appliedRealVoices = 32;
    bool appliedVirtualEffects = true;

    uint32_t driverCapabilities = 0;
    int32_t driverSpeakerMode = 2;
    uint64_t pausedDspSamples = 0;
    uint64_t pauseStartClock = 0;
    uint32_t defaultDspBufferLength = 0;
    uint8_t defaultRecordingDevice[16] = {};
    uint8_t outputDevice[16] = {};
    int32_t scriptVisibleInteger = 1;
    std::map<String, int32_t> recordingDeviceNames;
    DynamicArray<PluginEffectDefinitionRef*> effectDefinitions;

private:
    void ApplyVolume();
    // The "-audio-capture FILE" run: its file, opened once the engine runs,
    // and the blocks the real clock has asked of it so far.
    void OpenCaptureFile();
    void CaptureDueBlocks();
    void CloseCaptureFile();
    void TakeAppliedSettings();
    void SaveScriptFilterBypass();
    void RestoreScriptFilterBypass();

    bool listenerPaused = false;
    bool systemPaused = false;
    ListNode playingSources;
    ListNode listeners;
    ListNode scheduledSources;
    ListNode mixers;
    ListNode reverbZones;
    ListNode clips;
    ListNode scriptFilters;
    AudioSystem* engineSystem = nullptr;
    AudioChannelGroup* masterGroup = nullptr;
    AudioChannelGroup* listenerGroup = nullptr;
    AudioChannelGroup* listenerVolumeGroup = nullptr;
    AudioChannelGroup* bypassGroup = nullptr;
    AudioChannelGroup* bypassVolumeGroup = nullptr;
    AudioDsp* clockEffect = nullptr;
    AudioCaptureFile captureFile;
    uint64_t captureStartNanoseconds = 0;
    uint64_t capturedBlocks = 0;
    SoundRegistry* soundRegistry = nullptr;
    ScriptSampleBuffers* scriptSampleBuffers = nullptr;
    String lastStartupErrorText;
    int32_t lastStartupError = 0;
    bool notifyPending = false;
    bool notifyArgument = false;
    bool restartRequested = false;
    int32_t notifyDepth = 0;
};

// The engine's 3D roll-off callback, installed at every engine start; the
// emitter's class registration fills it (null: the engine's own curve).
using AudioEmitterRolloffCallback = float (*)(void* channelUserData, float distance);
void SetAudioEmitterRolloffCallback(AudioEmitterRolloffCallback callback);

// The manager the constructor recorded (null after Shutdown).
AudioManager* GetAudioManagerInstance();

// Logs a non-zero engine result once (file, line, expression and the
// engine's text) and answers it unchanged.
int32_t ReportAudioResult(int32_t result, const char* sourceFile, int sourceLine, const char* expression);
// Logs a failed engine call with the engine's text; returns the result. The
// success path stays inline: it sits on every per-frame channel setter.
inline int32_t CheckAudioResult(int32_t result, const char* sourceFile, int sourceLine, const char* expression)
{
    return result == 0 ? 0 : ReportAudioResult(result, sourceFile, sourceLine, expression);
}
#define GANNET_CHECK_AUDIO(expression) CheckAudioResult((expression), __FILE__, __LINE__, #expression)
const char* AudioEngineErrorText(int32_t result);

// The engine's memory and file callbacks, in the program's memory categories
// and through the virtual file system.
void* EngineAlloc(uint32_t size, uint32_t type, const char* source);
void* EngineRealloc(void* block, uint32_t size, uint32_t type, const char* source);
void EngineFree(void* block, uint32_t type, const char* source);
MemoryCategory EngineMemoryCategory(uint32_t type);
int32_t EngineFileOpen(const char* name, int32_t unicode, uint32_t* fileSize, void** handle, void** userData);
int32_t EngineFileClose(void* handle, void* userData);
int32_t EngineFileRead(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void* userData);
int32_t EngineFileSeek(void* handle, uint32_t position, void* userData);
int32_t OnEngineSystemEvent(AudioSystem* system, int32_t type, void* data1, void* data2);

// Event lists the manager uses (and kScriptDomainReloadEventList).
constexpr int kAudioConfigurationChangedEventList = 22;

template <class Pass> void AudioManager::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    TransferField(pass, volume, "m_Volume");
    TransferField(pass, rolloffScale, "m_RolloffScale");
    TransferField(pass, dopplerFactor, "m_DopplerFactor");
    TransferField(pass, speakerMode, "m_SpeakerMode");
    TransferField(pass, sampleRate, "m_SampleRate");
    TransferField(pass, dspBufferSize, "m_DSPBufferSize");
    TransferField(pass, virtualVoiceCount, "m_VirtualVoiceCount");
    TransferField(pass, realVoiceCount, "m_RealVoiceCount");
    TransferString(pass, spatializerName, "m_SpatializerPlugin");
    pass.Align();
    TransferField(pass, audioDisabled, "m_DisableAudio");
    TransferField(pass, virtualEffectsFlag, "m_VirtualizeEffects");
    pass.Align();
}
