#pragma once

#include "audio/engine/AudioManager.h"
#include "audio/engine/SoundRegistry.h"
#include "core/containers/String.h"
#include "object/Asset.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "platform/audio/AudioEngine.h"

#include <atomic>
#include <cstdint>
#include <vector>

class SoundChannel;
class SoundClip;
class ScriptDomain;
struct SoundChannelHandle;

constexpr int32_t kSoundSampleClassId = 271;
constexpr int32_t kSoundClipClassId = 83;

// Load types.
constexpr int32_t kSoundLoadDecompressed = 0;
constexpr int32_t kSoundLoadCompressed = 1;
constexpr int32_t kSoundLoadStreaming = 2;

// Open modes of script-fed clips: user data, software, 3D, loop-normal, and
// create-stream or create-sample.
constexpr uint32_t kUserClipStreamMode = 0x4D2;
constexpr uint32_t kUserClipSampleMode = 0x552;

// Clips shorter than this many seconds with two channels or fewer are kept
// compressed in memory rather than streamed.
constexpr float kShortStreamSeconds = 10.0f;
// Milliseconds to seconds.
constexpr float kSoundMillisecondFactor = 0.001f;
// The byte buffer that feeds a stream sound refuses data that would make it
// reach this size.
constexpr size_t kStreamByteBufferLimit = 0x10000;

// Engine sound types of the extension table.
constexpr int32_t kSoundTypeUnknown = 0;
constexpr int32_t kSoundTypeRefused = 13;
constexpr int32_t kSoundTypeVideoPcm = 16;

// A source of bytes that arrive over time (a download): the clip opens a
// stream sound over it through the engine's file callbacks.
class SoundStreamReader
{
public:
    virtual ~SoundStreamReader() = default;
    virtual bool HasAllData() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual uint32_t TotalSize() = 0;
    virtual const uint8_t* Data() = 0;
    virtual uint32_t BytesAvailable() = 0;
};

// The movie decoder whose sound a clip plays; the video folder above
// implements it, the clip only asks for the audio's shape and tells it when
// the clip goes away.
class VideoAudioSource
{
public:
    virtual int32_t GetAudioRate() const = 0;
    virtual int32_t GetAudioChannels() const = 0;
    // Seconds; not above 0 while unknown.
    virtual float GetDurationSeconds() const = 0;
    virtual void ForgetAudioClip(SoundClip* clip) = 0;
    // The channel an emitter started on the clip's sound: the movie pauses,
    // loops and stops it from here on.
    virtual void SetChannel(SoundChannelHandle* handle) = 0;

protected:
    ~VideoAudioSource() = default;
};

// Open mode of a stream reader's sound before its way of keeping the data
// (create-stream, compressed-sample or create-sample) and the raw bit of
// headerless PCM: ignore tags, software, 3D, loop-off; read 16384 frames at
// a time.
constexpr uint32_t kReaderSoundMode = 0x2000051;
constexpr uint32_t kReaderSoundDecodeBuffer = 0x4000;

// Open mode of a video's sound: ignore tags, user data, create-stream,
// software, 3D, loop-off; read 4096 frames at a time.
constexpr uint32_t kVideoSoundMode = 0x20004D1;
constexpr uint32_t kVideoSoundDecodeBuffer = 4096;

// What a clip fed at run time keeps: where its data comes from and how it opens.
struct SoundClipStream
{
    int32_t soundType = 0;
    int32_t sampleFormat = 0;
    std::vector<uint8_t> bytes;
    bool userPcm = false;
    int32_t userLength = 0;
    bool createAsStream = true;
    SoundStreamReader* reader = nullptr;
    bool externalData = false;
    VideoAudioSource* videoPlayer = nullptr;
    int32_t loadState = 3;
    bool streamWithoutCompleteData = false;
    bool openCompressed = false;
    // A reader's data the engine refused is said once, not at every retry.
    bool openFailureLogged = false;
    // The script domain the PCM callbacks attach the engine's threads to.
    ScriptDomain* scriptDomain = nullptr;
};

// The stored description of one sound and the reference to the engine sound
// made from it, which the sound registry shares among the clips that name the
// same data.
class SoundSample : public Asset, public AudioClipLink
{
    GANNET_CLASS(SoundSample, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;
    ~SoundSample() override;

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        if constexpr (!PassTraits<Pass>::kRemapsReferences)
        {
            TransferField(pass, loadType, "m_LoadType");
            TransferField(pass, channels, "m_Channels");
            TransferField(pass, frequency, "m_Frequency");
            TransferField(pass, bitsPerSample, "m_BitsPerSample");
            TransferField(pass, length, "m_Length");
            TransferField(pass, accurateTime, "m_IsTrackerFormat");
            pass.Align();
            TransferField(pass, subSoundIndex, "m_SubsoundIndex");
            TransferField(pass, preloadAudioData, "m_PreloadAudioData");
            TransferField(pass, loadInBackground, "m_LoadInBackground");
            TransferField(pass, legacy3D, "m_Legacy3D");
            pass.Align();
            TransferStreamedResourceRecord(pass, resource, "m_Resource");
            TransferField(pass, compressionFormat, "m_CompressionFormat");
            pass.Align();
        }
    }

    void Reset() override;
    // The loader-thread load: a preloading clip's sound is made as the clip
    // is read, kept pending until the wake after the load adopts it.
    void AfterRead() override;
    void WakeAfterLoad(int32_t mode) override;
    void AboutToDestroy() override;

    // The engine sound type of a lower-cased file extension (0: unknown).
    static int32_t SoundTypeFromExtension(const char* extension);
    // The kind our engine detects for a sound type of the extension table
    // (unknown for any other: the engine then finds it by itself).
    static int32_t EngineSoundTypeOf(int32_t soundType);
    // Whether a file name names a sound a clip can open.
    static bool IsSupportedSoundName(const char* name);

    uint32_t ComputeOpenMode() const;
    void LoadFromPath();
    bool LoadAudioData();
    bool UnloadAudioDataNow();
    // Leaves the registry's clip list; a clip of a stored file reads itself
    // again from it.
    void Reload();
    // The clip's sound, or null; an existing reference is kept.
    EngineSound* GetEngineSound() const;
    bool HasEngineSound() const { return GetEngineSound() != nullptr; }
    void ReleaseSound(EngineSoundHandle*& reference);
    void LeaveRegistryClipList() { registryClipNode.Unlink(); }

    // The clip's sound's load state (0 none, 1 and 2 opening, 3 ready, 4
    // failed); 0 while audio is off.
    virtual int32_t GetLoadState() const;
    int32_t GetFrequency() const;
    int32_t GetChannels() const;
    uint32_t GetSampleCount() const;
    float GetLength() const;
    bool GetPreloadAudioData() const { return preloadAudioData; }
    const String& GetResourcePath() const { return resource.path; }
    bool WriteSamples(const float* samples, int32_t frameCount, int32_t frameOffset);
    bool ReadSamples(float* samples, int32_t frameCount, int32_t frameOffset);
    // A channel of the clip's sound; a non-zero start clock delays its start.
    SoundChannel* CreateChannel(bool paused, uint32_t startClockLow, uint32_t startClockHigh);
    void IncrementPlayCount() { playCount.fetch_add(1, std::memory_order_relaxed); }
    int32_t GetPlayCount() const { return playCount.load(std::memory_order_relaxed); }

    // AudioClipLink.
    void UnloadEngineSound() override;
    void LeaveStreamList() override { LeaveRegistryClipList(); }
    SceneObject& ClipObject() override { return *this; }
    int32_t CompressionFormat() const override { return compressionFormat; }
    float Frequency() const override { return float(frequency); }
    float LengthSeconds() const override { return length; }
    bool GetSoundKey(SoundKey& key) const override;
    bool PreloadsAudioData() const override { return preloadAudioData; }
    void ReloadAudioData() override { LoadAudioData(); }
    void UnloadAudioData() override { UnloadAudioDataNow(); }
    void DropStreamSound(EngineSound* sound) override;

    int32_t frequency = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    bool accurateTime = false;
    float length = 0.0f;
    int32_t loadType = kSoundLoadDecompressed;
    EngineSoundHandle* soundReference = nullptr;
    int32_t subSoundIndex = 0;
    bool preloadAudioData = true;
    bool loadInBackground = false;
    bool legacy3D = false;
    StreamedResourceRecord resource;
    int32_t compressionFormat = 0;
    // Made on the loader thread, not yet in the registry; null otherwise.
    EngineSound* pendingSound = nullptr;

protected:
    static bool AudioRuns();
    static SoundRegistry* Registry();
    uint8_t OpenOptions(uint32_t mode) const;
    virtual const SoundClipStream* StreamRecord() const { return nullptr; }

private:
    void CheckLoadType();
    void DropPendingSound();

    std::atomic<int32_t> playCount{0};
};

// A clip whose data may also come at run time: bytes from a stream reader or
// a video's decoded audio queued into a byte buffer.
class SoundClip : public SoundSample
{
    GANNET_CLASS(SoundClip, SoundSample)
    GANNET_TRANSFER_ENTRIES()
public:
    using SoundSample::SoundSample;
    ~SoundClip() override;

    template <class Pass> void Transfer(Pass& pass) { Super::Transfer(pass); }

    SoundClipStream& EnsureStreamRecord();
    SoundClipStream* GetStreamRecord() const { return stream; }
    // Opens a stream sound over the reader (owned from here on); false with
    // an error for types the engine cannot stream.
    bool InitStream(SoundStreamReader* reader, const char* name, bool streamWithoutCompleteData,
                    bool openCompressed, int32_t soundType)
    {
        return InitStream(reader, name, nullptr, streamWithoutCompleteData, openCompressed, soundType);
    }
    // With a video player the clip plays the movie's decoded sound.
    bool InitStream(SoundStreamReader* reader, const char* name, VideoAudioSource* videoPlayer,
                    bool streamWithoutCompleteData, bool openCompressed, int32_t soundType);
    // Stores the player (null detaches); with one the clip takes the shape
    // of its sound and waits for the sound to be made.
    void AttachVideo(VideoAudioSource* player);
    // Logs an error without a stream record.
    VideoAudioSource* GetVideoPlayer();
    EngineSoundHandle* CreateEngineSound();
    // A clip whose PCM the script's reader method makes: frames of the given
    // channels at the frequency, opened as a stream or as a sample. False
    // while audio is off.
    bool CreateUserClip(const char* name, int32_t lengthFrames, int32_t channelCount, int32_t frequencyHz,
                        bool asStream);
    void SetupScriptCallbacks();
    // Makes a sound created elsewhere (a recording's) the clip's own sound,
    // registered with the clip's key but never shared; the clip takes the
    // sound's shape.
    void AdoptSound(EngineSound* sound);
    bool LoadStreamSound();
    bool TryFinishLoading();

    bool AppendStreamBytes(const uint8_t* data, size_t size);
    bool TakeStreamBytes(uint8_t* destination, size_t size);
    void ClearStreamBytes();
    size_t BufferedStreamBytes() const;

    // Engine callbacks of sounds the clips make.
    static AudioResult OnVideoPCMRead(AudioSound* sound, void* data, uint32_t bytes);
    static AudioResult OnClipPCMRead(AudioSound* sound, void* data, uint32_t bytes);
    static AudioResult OnClipPCMSetPosition(AudioSound* sound, int32_t subSound, uint32_t position,
                                            uint32_t timeUnit);
    static AudioResult ReaderFileOpen(const char* name, int32_t unicode, uint32_t* fileSize, void** handle,
                                      void** userData);
    static AudioResult ReaderFileClose(void* handle, void* userData);
    static AudioResult ReaderFileRead(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead,
                                      void* userData);
    static AudioResult ReaderFileSeek(void* handle, uint32_t position, void* userData);
    // The clip behind an engine sound made by the registry, or null.
    static SoundClip* ClipOfSound(AudioSound* sound);

    void AboutToDestroy() override;

protected:
    const SoundClipStream* StreamRecord() const override { return stream; }

private:
    SoundClipStream* stream = nullptr;
};

// Registers SoundSample (271) or SoundClip (83), in the module's class order.
void RegisterSoundClipClass(int32_t persistentClassId);
