/*
 * Implements the clip object in two layers: SoundSample opens a stored sound through the registry
 * by path, offset and size, and SoundClip adds sounds fed by script callbacks, a stream reader or
 * a video player. Both layers share one counted soundReference, and Registry() returning null
 * stands for "no audio". SoundClip keeps its extra state in a stream record made on first need.
 * CreateEngineSound picks the source from that record, and TryFinishLoading repeats an opening
 * that came too early. The static callbacks find their clip or reader again from what the engine
 * hands them, and locks guard the data they share with other threads.
 */
#include "audio/engine/SoundClip.h"

#include "audio/engine/AudioMemory.h"
#include "audio/engine/AudioScriptHandles.h"
#include "audio/engine/ScriptSampleBuffers.h"
#include "audio/engine/AudioThreadCheck.h"
#include "audio/engine/SoundChannel.h"
#include "core/hash/Crc32.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/sync/CriticalSection.h"
#include "core/sync/ThreadIdentity.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "object/managed/ScriptThreads.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"
#include "platform/audio/AudioEngine.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

GANNET_DEFINE_TRANSFER_ENTRIES(SoundSample)
GANNET_DEFINE_TRANSFER_ENTRIES(SoundClip)

namespace
{
constexpr uint32_t kErrorMode = 1;
constexpr uint32_t kWarningMode = 0x200;

// The file callbacks' result codes.
constexpr AudioResult kFileBadSeek = 20;
constexpr AudioResult kFileEndOfData = 22;
constexpr AudioResult kFileNoClip = 23;
constexpr AudioResult kFileInvalidParam = 37;

// After-load flag: the load ran on the loader thread.
constexpr int32_t kAfterLoaderThread = 2;

// The file and line passed on are those of this function and so the same for all callers; the
// message text has to say which clip and which situation it is about.
void LogClip(const std::string& message, uint32_t mode, const SceneObject* clip)
{
    LogMessage(message.c_str(), 0, __FILE__, __LINE__, mode, clip);
}

// One lock for every clip's byte buffer: the video decoder fills them on the
// main thread and the engine's stream thread drains them.
CriticalSection& StreamLock()
{
    // Made on first use, which the language keeps safe when two threads arrive together.
    static CriticalSection lock;
    return lock;
}

// Releases the lock on each way out; AppendStreamBytes and TakeStreamBytes return early while they
// hold it.
struct StreamLockGuard
{
    StreamLockGuard() { StreamLock().Enter(); }
    ~StreamLockGuard() { StreamLock().Leave(); }
    StreamLockGuard(const StreamLockGuard&) = delete;
    StreamLockGuard& operator=(const StreamLockGuard&) = delete;
};

// A PCM callback on one of the engine's threads runs the clip's script
// methods: for the call that thread is attached to the clip's domain.
class ScopedClipScriptThread
{
public:
    // A thread the runtime already knows (the audio engine's callbacks may
    // nest, and some of its threads stay attached) is left as it is; only an
    // attachment made here is undone, counted so that nesting is safe.
    explicit ScopedClipScriptThread(const SoundClipStream* record)
    {
        // A null domain means that SetupScriptCallbacks found no script runtime or has not run;
        // the thread then stays unattached and the destructor has nothing to undo.
        if (record != nullptr && record->scriptDomain != nullptr && CurrentThreadId() != MainThreadId() &&
            GetCurrentScriptThread() == nullptr)
            attached = AttachScriptThreadCounted(record->scriptDomain) != 0;
    }
    ~ScopedClipScriptThread()
    {
        if (attached)
            DetachScriptThreadCounted();
    }
    ScopedClipScriptThread(const ScopedClipScriptThread&) = delete;
    ScopedClipScriptThread& operator=(const ScopedClipScriptThread&) = delete;

private:
    bool attached = false;
};

// The read position of one engine open over a reader. It does not own the reader: ReaderFileClose
// frees the cursor alone. The size is the total noted at open time and bounds later seeks, while
// the bytes that have arrived are asked of the reader each time.
struct ReaderCursor
{
    SoundStreamReader* reader;
    uint32_t position;
    uint32_t size;
};

// The text after the last dot in lower case: "Theme.Intro.OGG" gives "ogg". A null name, a name
// without a dot and one that ends in a dot give an empty string, which the type table does not
// know.
std::string LowerExtension(const char* name)
{
    if (name == nullptr)
        return {};
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr)
        return {};
    std::string extension(dot + 1);
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}
} // namespace

// ---- SoundSample -----------------------------------------------------------------------------

SoundSample::~SoundSample() = default;

// True exactly when Registry() would return a registry.
bool SoundSample::AudioRuns()
{
    AudioManager* manager = GetAudioManagerInstance();
    return manager != nullptr && !manager->IsAudioDisabled() && manager->GetSoundRegistry() != nullptr;
}

// The one test for running audio: callers compare the result with null instead of asking the
// manager themselves. It is looked up on each call, so no pointer is kept that could outlive a
// change in the manager.
SoundRegistry* SoundSample::Registry()
{
    AudioManager* manager = GetAudioManagerInstance();
    return manager != nullptr && !manager->IsAudioDisabled() ? manager->GetSoundRegistry() : nullptr;
}

// Puts the stored settings back to their defaults. The engine sound is not released here, so
// CreateUserClip drops its reference itself right after calling this.
void SoundSample::Reset()
{
    Super::Reset();
    frequency = channels = bitsPerSample = 0;
    accurateTime = false;
    length = 0.0f;
    loadType = kSoundLoadDecompressed;
    subSoundIndex = 0;
    preloadAudioData = true;
    loadInBackground = false;
    legacy3D = false;
    compressionFormat = 0;
}

// Runs both after reading and on waking, each time before an open mode is derived from the value,
// because ComputeOpenMode has no branch for a load type outside this range.
void SoundSample::CheckLoadType()
{
    // A damaged file's load type would open the sound in no mode at all.
    if (loadType < kSoundLoadDecompressed || loadType > kSoundLoadStreaming)
    {
        LogClip(std::string("The sound clip ") + GetName() + " has the unknown load type " +
                    std::to_string(loadType) + "; it loads decompressed",
                kErrorMode, this);
        loadType = kSoundLoadDecompressed;
    }
}

void SoundSample::AfterRead()
{
    Super::AfterRead();
    CheckLoadType();
    // Read on the loader thread (or wherever the store reads): a preloading
    // clip's sound is opened and decoded here, and the main thread only hands
    // it to the registry when it wakes the clip.
    SoundRegistry* registry = Registry();
    // The test uses the stored loadType, not the one ComputeOpenMode may substitute: a short
    // streaming clip is not opened here even though it will later open as a compressed sample.
    if (registry == nullptr || !preloadAudioData || loadType == kSoundLoadStreaming || resource.path.empty())
        return;
    // The object may be read again before it was woken; the sound of the earlier read has to go
    // before its pointer is overwritten.
    DropPendingSound();
    registry->CreateSoundOnLoaderThread(&pendingSound, resource.path.c_str(), ComputeOpenMode(), this,
                                        resource.size, resource.offset);
}

// Does nothing when no sound is pending, so AfterRead and AboutToDestroy call it without asking
// first.
void SoundSample::DropPendingSound()
{
    if (pendingSound == nullptr)
        return;
    // Handed to the registry and let go at once: the registry resolves it
    // first, and a sound it holds no outside reference to is released.
    if (SoundRegistry* registry = Registry())
    {
        SoundKey key;
        GetSoundKey(key);
        // The options come from the mode the sound was really opened with, not from a newly
        // computed one, since the clip's settings may have been read again in between.
        EngineSoundHandle* reference =
            registry->AddSound(pendingSound, key, OpenOptions(pendingSound->modeFlags), subSoundIndex, kSoundOpening);
        registry->ReleaseReference(reference);
    }
    pendingSound = nullptr;
}

// Takes one of two ways: with the loader-thread flag set it hands over the sound AfterRead made,
// otherwise it opens the sound here and now. Streaming clips and clips that do not preload wait
// until CreateChannel needs them.
void SoundSample::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    CheckLoadType();
    SoundRegistry* registry = Registry();
    if ((mode & kAfterLoaderThread) != 0)
    {
        // The sound made while the clip was read, if it was; a clip read
        // while audio was off, or streamed, opens when it plays.
        if (pendingSound != nullptr && registry != nullptr)
        {
            SoundKey key;
            GetSoundKey(key);
            EngineSound* sound = pendingSound;
            // Cleared as the sound changes hands, so that DropPendingSound cannot give the same
            // sound to the registry a second time when the clip is destroyed.
            pendingSound = nullptr;
            registry->AssignReference(soundReference,
                                      registry->AddSound(sound, key, OpenOptions(sound->modeFlags), subSoundIndex,
                                                         kSoundOpening));
        }
        // Returns even when nothing was pending; falling through would open on the main thread
        // what the loader thread left out.
        return;
    }
    if (preloadAudioData && loadType != kSoundLoadStreaming)
        LoadAudioData();
}

void SoundSample::AboutToDestroy()
{
    // Read but never woken: the sound made on the loader thread is nobody's.
    DropPendingSound();
    if (SoundRegistry* registry = Registry())
    {
        registry->ReleaseReference(soundReference);
        if (!resource.path.empty())
            registry->ReleaseClipSounds(this);
    }
    // Stands outside the registry test, so the clip leaves the list even when audio has been
    // disabled meanwhile and no destroyed clip stays linked.
    LeaveRegistryClipList();
    Super::AboutToDestroy();
}

// The comparison is exact and sensitive to case: "OGG" is unknown here, which is why callers pass
// the result of LowerExtension.
int32_t SoundSample::SoundTypeFromExtension(const char* extension)
{
    struct Entry
    {
        const char* word;
        int32_t type;
    };
    // The words our writer stores, with the engine's sound type numbers.
    static const Entry kTable[] = {{"wav", 14}, {"mid", 13}, {"midi", 13}, {"ogg", 20},
                                   {"aiff", 10}, {"aif", 21}, {"mp3", 17}, {"flac", 12}};
    if (extension == nullptr)
        return kSoundTypeUnknown;
    for (const Entry& entry : kTable)
        if (std::strcmp(entry.word, extension) == 0)
            return entry.type;
    return kSoundTypeUnknown;
}

// Turns the stored type numbers into the engine's constants. Both 10 (aiff) and 21 (aif) become
// AIFF; a number without a case, such as 13 from the table above, becomes unknown.
int32_t SoundSample::EngineSoundTypeOf(int32_t soundType)
{
    switch (soundType)
    {
    case 14: return kAudioSoundTypeWav;
    case 20: return kAudioSoundTypeOggVorbis;
    case 10:
    case 21: return kAudioSoundTypeAiff;
    case 17: return kAudioSoundTypeMpeg;
    case 12: return kAudioSoundTypeFlac;
    case kSoundTypeVideoPcm: return kAudioSoundTypeRaw;
    default: return kAudioSoundTypeUnknown;
    }
}

// Judges by the extension alone and opens nothing; a null name or one without an extension is not
// supported.
bool SoundSample::IsSupportedSoundName(const char* name)
{
    const int32_t type = SoundTypeFromExtension(LowerExtension(name).c_str());
    return type != kSoundTypeUnknown && type != kSoundTypeRefused;
}

// Builds the engine's open flags from the clip's settings: looping and 3D in each case, then
// hardware or software, timing, and finally how the data is held.
uint32_t SoundSample::ComputeOpenMode() const
{
    uint32_t mode = kAudioModeLoopNormal | kAudioMode3D;
    const bool hardware = compressionFormat == 4 || compressionFormat == 5 || compressionFormat == 8;
    mode |= hardware ? kAudioModeHardware : kAudioModeSoftware;
    // Accurate time wins over background loading: with both set the non-blocking flag is left out,
    // an error is logged and the open blocks.
    if (accurateTime)
    {
        mode |= kAudioModeAccurateTime;
        if (loadInBackground)
            LogClip(std::string("The sound clip ") + GetName() +
                        " asks for accurate time and background loading together; it loads in the foreground",
                    kErrorMode, this);
    }
    else if (loadInBackground)
        mode |= kAudioModeNonBlocking;
    // The substitution stays local and loadType keeps its stored value. A compressed clip with 6
    // channels and a compression format other than 0 opens as a stream. A stereo stream shorter
    // than kShortStreamSeconds opens as a compressed sample, while a short stream with 6 channels
    // stays a stream.
    int32_t effective = loadType;
    if (channels > 2 && compressionFormat != 0 && loadType == kSoundLoadCompressed)
        effective = kSoundLoadStreaming;
    else if (channels <= 2 && length < kShortStreamSeconds && loadType == kSoundLoadStreaming)
        effective = kSoundLoadCompressed;
    if (effective == kSoundLoadDecompressed)
        mode |= kAudioModeCreateSample;
    else if (effective == kSoundLoadCompressed)
        mode |= kAudioModeCreateCompressedSample;
    else if (effective == kSoundLoadStreaming)
        mode |= kAudioModeCreateStream;
    return mode;
}

// Reads the stream bit from the mode rather than from loadType, because ComputeOpenMode may have
// turned a compressed clip into a stream. A compressed clip with accurate time is marked single
// use even when it is no stream.
uint8_t SoundSample::OpenOptions(uint32_t mode) const
{
    uint8_t options = kSoundShareable;
    if ((accurateTime && loadType == kSoundLoadCompressed) || (mode & kAudioModeCreateStream) != 0)
        options |= kSoundSingleUse;
    return options;
}

// Offset and length belong to the key because sounds can lie one after another in the same file:
// equal paths with different ranges are different sounds.
bool SoundSample::GetSoundKey(SoundKey& key) const
{
    key.text = resource.path;
    key.offset = resource.offset;
    key.length = resource.size;
    return true;
}

// Finds a sound that already exists for the key or creates one. Without a path it returns before
// touching soundReference, so the sound of a clip made by script or from a stream survives a call.
void SoundSample::LoadFromPath()
{
    SoundRegistry* registry = Registry();
    if (registry == nullptr || resource.path.empty())
        return;
    const uint32_t mode = ComputeOpenMode();
    SoundKey key;
    GetSoundKey(key);
    EngineSoundHandle* made = registry->FindOrCreate(key, subSoundIndex, mode, OpenOptions(mode), this, false);
    registry->AssignReference(soundReference, made);
}

// True does not mean that the sound opened: it is also returned without audio and after a failed
// open. GetLoadState tells how the load went.
bool SoundSample::LoadAudioData()
{
    SoundRegistry* registry = Registry();
    if (registry == nullptr)
        return true;
    LoadFromPath();
    // A clip goes on the registry's list when its state departs from what preloadAudioData alone
    // would give: loaded here without preloading, or unloaded in UnloadAudioDataNow despite it.
    if (!preloadAudioData)
        registry->RegisterClip(this);
    return true;
}

// A clip that is not persistent has nothing in the store to be read again, so for it this only
// leaves the registry's clip list.
void SoundSample::Reload()
{
    LeaveRegistryClipList();
    ObjectStore* store = GetObjectStore();
    if (IsPersistent() && store != nullptr)
        store->ReloadObject(*this);
}

bool SoundSample::UnloadAudioDataNow()
{
    SoundRegistry* registry = Registry();
    if (registry == nullptr)
        return true;
    // Unloading in the middle of a load is reported but not refused; the releases below happen
    // either way.
    if (EngineSound* sound = GetEngineSound();
        sound != nullptr && sound->loadState != kSoundReady && sound->loadState != kSoundFailed)
        LogClip(std::string("The audio data of the sound clip ") + GetName() + " is unloaded while it loads",
                kWarningMode, this);
    registry->ReleaseReference(soundReference);
    registry->ReleaseClipSounds(this);
    if (preloadAudioData)
        registry->RegisterClip(this);
    return true;
}

// Drops this clip's own reference and nothing else, unlike UnloadAudioDataNow, which also releases
// the clip's sounds in the registry and may register the clip.
void SoundSample::UnloadEngineSound()
{
    if (SoundRegistry* registry = Registry())
        registry->ReleaseReference(soundReference);
}

// Acts only while the clip still refers to the given sound; a clip that has since moved on to
// another one keeps it.
void SoundSample::DropStreamSound(EngineSound* sound)
{
    if (soundReference != nullptr && soundReference->target == sound)
        ReleaseSound(soundReference);
}

// Null has two causes: the clip holds no reference, or it holds one whose sound is gone. A
// non-null soundReference therefore does not prove that there is a sound.
EngineSound* SoundSample::GetEngineSound() const
{
    CheckAudioThread("SoundSample::GetEngineSound");
    return soundReference != nullptr ? soundReference->target : nullptr;
}

void SoundSample::ReleaseSound(EngineSoundHandle*& reference)
{
    SoundRegistry* registry = Registry();
    // Compared before the release: the argument may be soundReference itself, and the call takes
    // it by reference and may change it.
    const bool own = reference == soundReference;
    if (registry != nullptr)
        registry->ReleaseReference(reference);
    // Needed for the case without a registry, where nothing above has touched the member.
    if (own)
        soundReference = nullptr;
}

// Once a stream record exists the engine's sound knows the real rate; the stored field is the
// answer for ordinary clips and the fallback while no sound is open. GetChannels works in the same
// way.
int32_t SoundSample::GetFrequency() const
{
    if (StreamRecord() != nullptr && AudioRuns())
        if (EngineSound* sound = GetEngineSound())
            return int32_t(EngineSound::GetFrequency(sound));
    return frequency;
}

int32_t SoundSample::GetChannels() const
{
    if (StreamRecord() != nullptr && AudioRuns())
        if (EngineSound* sound = GetEngineSound())
            return EngineSound::GetChannelCount(sound);
    return channels;
}

uint32_t SoundSample::GetSampleCount() const
{
    if (const SoundClipStream* record = StreamRecord())
    {
        // A movie's sound is an endless stream to the engine: its length is
        // the movie's, in samples of all its channels.
        if (record->videoPlayer != nullptr)
        {
            const double duration = record->videoPlayer->GetDurationSeconds();
            // Written as a negation so that a NaN duration gives 0 as well; "duration < 0" would
            // let it through.
            if (!(duration >= 0.0))
                return 0;
            // At 48000 Hz with 2 channels, 10 seconds give 960000.
            const double samples = double(frequency) * duration * double(channels);
            // Converting a double outside the range of uint32_t is undefined, so the value is
            // clamped first: too large becomes 0xFFFFFFFF, negative or NaN becomes 0.
            return samples >= 0.0 && samples < 4294967295.0 ? uint32_t(samples) : samples > 0.0 ? 0xFFFFFFFFu : 0u;
        }
        EngineSound* sound = AudioRuns() ? GetEngineSound() : nullptr;
        return sound != nullptr ? EngineSound::GetSampleCount(sound) : 0;
    }
    // Counts frames, without the channels, unlike the movie's count above: 2.5 seconds at 44100 Hz
    // give 110250 for mono and stereo alike.
    return uint32_t(double(frequency) * double(length));
}

// A movie answers with its own duration, any other clip with a stream record with the length of
// its open sound or 0, and an ordinary clip with the stored length.
float SoundSample::GetLength() const
{
    if (const SoundClipStream* record = StreamRecord())
    {
        if (record->videoPlayer != nullptr)
            return record->videoPlayer->GetDurationSeconds();
        EngineSound* sound = AudioRuns() ? GetEngineSound() : nullptr;
        return sound != nullptr ? float(EngineSound::GetLengthMs(sound)) * kSoundMillisecondFactor : 0.0f;
    }
    return length;
}

// Fails without audio, without a sound or when the engine refuses the write; the clip is
// registered only after a successful write.
bool SoundSample::WriteSamples(const float* samples, int32_t frameCount, int32_t frameOffset)
{
    SoundRegistry* registry = Registry();
    EngineSound* sound = registry != nullptr ? GetEngineSound() : nullptr;
    if (sound == nullptr || !EngineSound::WriteSamples(sound, samples, frameCount, frameOffset))
        return false;
    registry->RegisterClip(this);
    return true;
}

int32_t SoundSample::GetLoadState() const
{
    return AudioRuns() ? EngineSound::GetLoadState(GetEngineSound()) : 0;
}

bool SoundSample::ReadSamples(float* samples, int32_t frameCount, int32_t frameOffset)
{
    EngineSound* sound = Registry() != nullptr ? GetEngineSound() : nullptr;
    return sound != nullptr && EngineSound::ReadSamples(sound, samples, frameCount, frameOffset);
}

// Opens the sound on first play if loading left it closed. Null means that audio is off or that no
// sound could be had.
SoundChannel* SoundSample::CreateChannel(bool paused, uint32_t startClockLow, uint32_t startClockHigh)
{
    if (Registry() == nullptr)
        return nullptr;
    if (!HasEngineSound())
        LoadFromPath();
    EngineSound* sound = GetEngineSound();
    if (sound == nullptr)
        return nullptr;
    SoundChannel* channel = EngineSound::Play(sound, &soundReference, paused);
    // Zero in both halves means no scheduled start. Mind the order: this method takes the low half
    // first, SetDelay the high half. A channel still waiting for its voice keeps the delay and
    // sends it on attach.
    if (channel != nullptr && (startClockLow != 0 || startClockHigh != 0))
        channel->SetDelay(kAudioDelayDspClockStart, startClockHigh, startClockLow);
    return channel;
}

// ---- SoundClip -------------------------------------------------------------------------------

SoundClip::~SoundClip()
{
    delete stream;
}

void SoundClip::AboutToDestroy()
{
    if (stream != nullptr && stream->reader != nullptr)
    {
        // A stream reads through the reader for as long as a channel plays
        // it, and the registry may keep the sound past this clip: its
        // channels stop before the reader goes.
        if (SoundRegistry* registry = Registry())
            if (EngineSound* sound = GetEngineSound())
                registry->ForceRelease(sound);
        DeleteTagged(stream->reader, kAudioObjectCategory);
        stream->reader = nullptr;
    }
    if (stream != nullptr && stream->videoPlayer != nullptr)
    {
        VideoAudioSource* player = stream->videoPlayer;
        // Cleared before the call, so that whatever the player does to this clip meanwhile finds
        // no player attached.
        stream->videoPlayer = nullptr;
        player->ForgetAudioClip(this);
    }
    // Comes last because the base class releases soundReference, which GetEngineSound needed
    // above.
    Super::AboutToDestroy();
}

// Makes a clip whose samples come from script callbacks. False means only that audio is off;
// whether the engine accepted the sound shows in soundReference, not in the result.
bool SoundClip::CreateUserClip(const char* name, int32_t lengthFrames, int32_t channelCount, int32_t frequencyHz,
                               bool asStream)
{
    SoundRegistry* registry = Registry();
    if (registry == nullptr)
        return false;
    SoundClipStream& record = EnsureStreamRecord();
    // Must come before the assignments below, as it zeroes the channels, frequency and sample size
    // they set.
    Reset();
    registry->ReleaseReference(soundReference);
    channels = channelCount;
    frequency = frequencyHz;
    bitsPerSample = 32;
    record.userPcm = true;
    record.userLength = lengthFrames;
    record.createAsStream = asStream;
    record.sampleFormat = kAudioFormatPcmFloat;
    SetName(name != nullptr ? name : "");
    // Has to precede CreateEngineSound, which gives the engine the read callback that depends on
    // the script domain and the arrays prepared here.
    SetupScriptCallbacks();
    CreateEngineSound();
    return true;
}

// Takes over a finished engine sound and reads the clip's shape back from it. A null sound leaves
// the clip and its present reference untouched.
void SoundClip::AdoptSound(EngineSound* sound)
{
    SoundRegistry* registry = Registry();
    if (registry == nullptr || sound == nullptr)
        return;
    registry->ReleaseReference(soundReference);
    SoundKey key;
    GetSoundKey(key);
    // The sound is this clip's alone: no other clip of the same key may share it.
    const uint8_t options = uint8_t(OpenOptions(sound->modeFlags) & ~kSoundShareable);
    registry->AssignReference(soundReference, registry->AddSound(sound, key, options, subSoundIndex, kSoundOpening));
    channels = EngineSound::GetChannelCount(sound);
    frequency = int32_t(EngineSound::GetFrequency(sound));
    const uint32_t samples = EngineSound::GetSampleCount(sound);
    // 88200 samples at 44100 Hz give 2.0 seconds; a frequency of 0 gives 0 instead of a division
    // by zero.
    length = frequency > 0 ? float(double(samples) / double(frequency)) : 0.0f;
}

void SoundClip::SetupScriptCallbacks()
{
    if (!AudioRuns())
        return;
    SoundClipStream& record = EnsureStreamRecord();
    // Null without a loaded runtime, which tells ScopedClipScriptThread not to attach.
    record.scriptDomain = IsScriptRuntimeLoaded() ? GetScriptDomain() : nullptr;
    // The engine's threads read the manager's arrays: they exist before the
    // first read.
    if (AudioManager* manager = GetAudioManagerInstance())
        manager->GetScriptSampleBuffers();
}

// Fills the engine's buffer with floats from the clip's script reader: the script writes a managed
// array, which is then copied out. The whole buffer is written on each successful return, with
// silence where the script gave nothing.
AudioResult SoundClip::OnClipPCMRead(AudioSound* sound, void* data, uint32_t bytes)
{
    SoundClip* clip = ClipOfSound(sound);
    if (clip == nullptr)
        return kFileEndOfData;
    if (clip->stream == nullptr)
        LogClip("A script-fed sound's clip has no stream record", kErrorMode, clip);
    float* out = static_cast<float*>(data);
    const uint32_t wanted = bytes / 4;
    // At most the clip array per read; what the script gives nothing for,
    // and everything after a call that raised, is silence rather than
    // whatever the engine's buffer held.
    const uint32_t count = std::min(wanted, kClipArrayCapacity);
    // Declared outside the block that takes the clip lock, so the thread is detached only after
    // the lock has been given back.
    ScopedClipScriptThread thread(clip->stream);
    bool filled = false;
    AudioManager* manager = GetAudioManagerInstance();
    if (ScriptSampleBuffers* buffers = manager != nullptr ? manager->GetScriptSampleBuffers() : nullptr)
    {
        // Held from fetching the array until it is copied out, because the clips share the
        // manager's buffers and another read could overwrite the samples in between.
        ScopedLock hold(buffers->ClipLock());
        ScriptObject* array = buffers->GetClipArray(count);
        filled = array != nullptr && InvokeClipPCMReader(clip, array) && CopyScriptFloatArray(array, out, count);
    }
    // Silence starts after the copied samples, or at the beginning if any step failed, which also
    // covers a partly filled buffer.
    std::fill(out + (filled ? count : 0), out + wanted, 0.0f);
    // Clears the bytes that make no whole float: for 10 bytes, wanted is 2 and the last 2 bytes
    // are zeroed.
    std::memset(static_cast<uint8_t*>(data) + size_t(wanted) * 4, 0, bytes - wanted * 4);
    return kAudioOk;
}

AudioResult SoundClip::OnClipPCMSetPosition(AudioSound* sound, int32_t subSound, uint32_t position,
                                           uint32_t timeUnit)
{
    (void)subSound;
    (void)timeUnit;
    SoundClip* clip = ClipOfSound(sound);
    if (clip == nullptr)
        return kFileBadSeek;
    // Seeking runs a script method too, so it needs the same attachment as reading.
    ScopedClipScriptThread thread(clip->stream);
    InvokeClipPCMSetPosition(clip, int32_t(position));
    return kAudioOk;
}

// The mere presence of the record changes behaviour: GetFrequency, GetLength and their like then
// ask the sound or the player before or instead of the stored fields. Make it only for clips that
// need it.
SoundClipStream& SoundClip::EnsureStreamRecord()
{
    if (stream == nullptr)
        stream = new SoundClipStream();
    return *stream;
}

// Sets the clip up on a reader, a video player or both. A false result comes before the reader is
// stored, so the caller still owns it; once stored, the clip deletes it. True does not promise an
// open sound, since data may still be missing and TryFinishLoading tries again.
bool SoundClip::InitStream(SoundStreamReader* reader, const char* name, VideoAudioSource* videoPlayer,
                           bool streamWithoutCompleteData, bool openCompressed, int32_t soundType)
{
    SoundClipStream& record = EnsureStreamRecord();
    if (reader == nullptr)
    {
        AttachVideo(videoPlayer);
        if (videoPlayer != nullptr)
        {
            record.externalData = true;
            LoadStreamSound();
        }
        return true;
    }
    const std::string extension = LowerExtension(name);
    // A type given by the caller wins over the extension, which lets a name without a usable
    // extension be opened.
    const int32_t type = soundType != 0 ? soundType : SoundTypeFromExtension(extension.c_str());
    const std::string shown = name != nullptr ? name : "";
    if (type == kSoundTypeUnknown)
    {
        LogClip("The type of the streamed sound " + shown + " is not known; it cannot be opened", kErrorMode, this);
        return false;
    }
    // AIFF (10 and 21), FLAC (12) and MP3 (17) are refused while data is still arriving; WAV and
    // Ogg may start on partial data.
    if (streamWithoutCompleteData && (type == 10 || type == 12 || type == 17 || type == 21))
    {
        LogClip("The streamed sound " + shown + " can only be opened once all of its data has arrived", kErrorMode,
                this);
        return false;
    }
    if (type == kSoundTypeRefused)
    {
        LogClip("Sounds of the type ." + extension + " cannot be streamed", kErrorMode, this);
        return false;
    }
    record.reader = reader;
    record.soundType = type;
    record.externalData = true;
    record.streamWithoutCompleteData = streamWithoutCompleteData;
    record.openCompressed = openCompressed;
    {
        StreamLockGuard guard;
        // AppendStreamBytes stays below this limit, so later appends fit the reserved space and do
        // not reallocate under the lock.
        record.bytes.reserve(kStreamByteBufferLimit);
    }
    LoadStreamSound();
    AttachVideo(videoPlayer);
    if (videoPlayer != nullptr)
    {
        record.externalData = true;
        LoadStreamSound();
    }
    return true;
}

void SoundClip::AttachVideo(VideoAudioSource* player)
{
    if (!AudioRuns())
        return;
    SoundClipStream& record = EnsureStreamRecord();
    record.videoPlayer = player;
    // A null player has just been stored, which detaches the former one; the sound's shape stays
    // as it was.
    if (player == nullptr)
        return;
    record.externalData = true;
    // A clip has one source at a time. CreateEngineSound looks at the reader before the player, so
    // a reader left in place would keep the movie's sound from being opened.
    if (record.reader != nullptr)
    {
        DeleteTagged(record.reader, kAudioObjectCategory);
        record.reader = nullptr;
    }
    channels = player->GetAudioChannels();
    frequency = player->GetAudioRate();
    bitsPerSample = 16;
    record.sampleFormat = kAudioFormatPcm16;
    record.soundType = kSoundTypeVideoPcm;
    // Any value but 0 makes TryFinishLoading attempt the open.
    record.loadState = 3;
}

VideoAudioSource* SoundClip::GetVideoPlayer()
{
    if (stream == nullptr)
    {
        LogClip(std::string("The sound clip ") + GetName() + " plays no video: it has no stream record", kErrorMode,
                this);
        return nullptr;
    }
    return stream->videoPlayer;
}

// Tries the sources in a fixed order: script samples, the stored file, the reader, the video
// player. Null means that nothing is open, which for a reader or a player may simply be too early.
EngineSoundHandle* SoundClip::CreateEngineSound()
{
    SoundRegistry* registry = Registry();
    if (registry == nullptr)
        return nullptr;
    if (stream != nullptr && stream->userPcm)
    {
        AudioCreateSoundInfo record;
        // The engine wants bytes, the record holds frames: 44100 frames of 2 channels at 4 bytes
        // each make 352800.
        record.length = uint32_t(stream->userLength) * uint32_t(channels) * 4u;
        record.channels = channels;
        record.defaultFrequency = frequency;
        record.format = stream->sampleFormat;
        // One read covers at most the clip array.
        record.decodeBufferSize = channels > 0 ? kClipArrayCapacity / uint32_t(channels) : 0;
        record.pcmRead = &SoundClip::OnClipPCMRead;
        record.pcmSetPosition = &SoundClip::OnClipPCMSetPosition;
        record.suggestedType = stream->soundType;
        const uint32_t mode = stream->createAsStream ? kUserClipStreamMode : kUserClipSampleMode;
        // The handle comes back through soundReference, so the return below reports whatever the
        // registry left there.
        GANNET_CHECK_AUDIO(registry->CreateWithOpenRecord(GetName(), mode, &record, &soundReference, this));
        return soundReference;
    }
    // A stream record alone does not make a streamed clip; without external data the sound comes
    // from the file like any other.
    if (stream == nullptr || !stream->externalData)
    {
        LoadFromPath();
        return soundReference;
    }
    if (stream->reader != nullptr)
    {
        // A sample needs all of its bytes; a stream opens on what has come.
        if (!stream->streamWithoutCompleteData && !stream->reader->HasAllData())
            return nullptr;
        AudioManager* manager = GetAudioManagerInstance();
        AudioSound* made = manager->CreateSoundFromStream(stream->reader, stream->soundType, stream->sampleFormat,
                                                          frequency, channels, stream->streamWithoutCompleteData,
                                                          stream->openCompressed);
        if (made == nullptr)
        {
            // While bytes are still coming, a stream may just have too few
            // of them yet: tried again later. Refused complete data is the
            // data itself, which stays as it is: said once.
            if (manager->GetLastStartupError() != kAudioErrNotReady && stream->reader->HasAllData() &&
                !stream->openFailureLogged)
            {
                stream->openFailureLogged = true;
                LogClip(std::string("The streamed sound of the sound clip ") + GetName() + " could not be opened: " +
                            manager->GetLastStartupErrorText().c_str(),
                        kErrorMode, this);
            }
            return nullptr;
        }
        registry->AssignReference(soundReference, registry->Adopt(made, 0, this));
        return soundReference;
    }
    if (stream->videoPlayer != nullptr)
    {
        // The decoder queues 16-bit samples into the byte buffer; the engine
        // drains it from its stream thread through the read callback. The
        // shape is the movie's as it stands now: none while it is not open.
        channels = stream->videoPlayer->GetAudioChannels();
        frequency = stream->videoPlayer->GetAudioRate();
        // Without a valid shape no sound can be described; the null result leaves the clip waiting
        // for the next TryFinishLoading.
        if (channels < 1 || frequency <= 0)
            return nullptr;
        AudioCreateSoundInfo record;
        // The largest length there is, since the decoder supplies samples for as long as the movie
        // runs.
        record.length = 0xFFFFFFFFu;
        record.channels = channels;
        record.defaultFrequency = frequency;
        record.format = kAudioFormatPcm16;
        record.decodeBufferSize = kVideoSoundDecodeBuffer;
        record.pcmRead = &SoundClip::OnVideoPCMRead;
        const int32_t result = GANNET_CHECK_AUDIO(
            registry->CreateWithOpenRecord(GetName(), kVideoSoundMode, &record, &soundReference, this));
        if (result != kAudioOk)
        {
            if (AudioManager* manager = GetAudioManagerInstance())
                manager->NoteSoundOpenFailure(result);
            return nullptr;
        }
        return soundReference;
    }
    return nullptr;
}

// Replaces the clip's sound with a newly opened one and notes in loadState whether it has to be
// tried again.
bool SoundClip::LoadStreamSound()
{
    SoundRegistry* registry = Registry();
    if (registry == nullptr)
        return false;
    // The old reference goes first: CreateEngineSound may return early without touching the
    // member, and a reference left over would be taken for success below.
    registry->ReleaseReference(soundReference);
    if (!resource.path.empty())
        registry->ReleaseClipSounds(this);
    CreateEngineSound();
    if (stream != nullptr)
    {
        if (stream->externalData && soundReference == nullptr)
        {
            stream->loadState = 3;
            return false;
        }
        stream->loadState = 0;
    }
    return soundReference != nullptr;
}

// Meant to be asked repeatedly. The answer differs by kind: an ordinary clip must have a sound
// that is ready, while for a clip with a stream record it is enough that the sound exists.
bool SoundClip::TryFinishLoading()
{
    if (stream == nullptr)
    {
        EngineSound* sound = GetEngineSound();
        return sound != nullptr && sound->IsReady();
    }
    // Opens again only while the last attempt left loadState set. Without that test each call
    // would release a sound that may be playing. Script-fed clips are opened by CreateUserClip and
    // not retried.
    if ((stream->reader != nullptr || stream->videoPlayer != nullptr) && !stream->userPcm && stream->loadState != 0)
    {
        LoadStreamSound();
        stream->loadState = soundReference == nullptr ? 3 : 0;
    }
    return GetEngineSound() != nullptr;
}

bool SoundClip::AppendStreamBytes(const uint8_t* data, size_t size)
{
    if (Registry() == nullptr)
        return false;
    if (stream == nullptr)
    {
        LogClip(std::string("The sound clip ") + GetName() + " takes no streamed bytes: it streams nothing",
                kErrorMode, this);
        return false;
    }
    StreamLockGuard guard;
    // All or nothing, and the buffer stays strictly below the limit: with a limit of 100 and 90
    // bytes held, 9 more fit and 10 are refused whole.
    if (stream->bytes.size() + size >= kStreamByteBufferLimit)
        return false;
    stream->bytes.insert(stream->bytes.end(), data, data + size);
    return true;
}

// All or nothing as well: asking for 4096 bytes with 4000 buffered returns false and removes none,
// so the same bytes are there for the next read.
bool SoundClip::TakeStreamBytes(uint8_t* destination, size_t size)
{
    if (stream == nullptr)
        return false;
    StreamLockGuard guard;
    if (stream->bytes.size() < size)
        return false;
    // Taking nothing copies nothing (an empty buffer has no data to copy from).
    if (size == 0)
        return true;
    std::memcpy(destination, stream->bytes.data(), size);
    // Moves the remaining bytes to the front and keeps the capacity reserved by InitStream.
    stream->bytes.erase(stream->bytes.begin(), stream->bytes.begin() + std::ptrdiff_t(size));
    return true;
}

void SoundClip::ClearStreamBytes()
{
    if (stream == nullptr)
        return;
    StreamLockGuard guard;
    // Clearing keeps the vector's capacity, so bytes appended afterwards need no new allocation if
    // it was reserved.
    stream->bytes.clear();
}

size_t SoundClip::BufferedStreamBytes() const
{
    if (stream == nullptr)
        return 0;
    StreamLockGuard guard;
    // A snapshot: the other thread may add or take bytes as soon as the lock is released.
    return stream->bytes.size();
}

// Finds the clip behind an engine sound through the user data set on it. Null covers a missing
// sound, missing or foreign user data, a sound without a clip, and a clip of another class.
SoundClip* SoundClip::ClipOfSound(AudioSound* sound)
{
    if (sound == nullptr)
        return nullptr;
    void* userData = nullptr;
    if (sound->getUserData(&userData) != kAudioOk || userData == nullptr)
        return nullptr;
    static const uint32_t tag = CRC32OfString("EngineSound");
    const AudioDspUserRecord* record = static_cast<const AudioDspUserRecord*>(userData);
    // The user data is an untyped pointer, so the tag has to match before the owner may be cast to
    // EngineSound.
    if (record->typeTag != tag || record->owner == nullptr)
        return nullptr;
    AudioClipLink* link = static_cast<EngineSound*>(record->owner)->clip;
    // A sound may belong to a plain SoundSample, which has no stream record; the checked cast
    // turns that into null.
    return link != nullptr ? dynamic_cast<SoundClip*>(link) : nullptr;
}

// When the decoder has queued too little, the engine is told that the data is not ready and the
// buffer is left unwritten.
AudioResult SoundClip::OnVideoPCMRead(AudioSound* sound, void* data, uint32_t bytes)
{
    SoundClip* clip = ClipOfSound(sound);
    if (clip == nullptr)
        return kFileNoClip;
    if (clip->stream == nullptr)
        LogClip("A video sound's clip has no stream record", kErrorMode, clip);
    return clip->TakeStreamBytes(static_cast<uint8_t*>(data), bytes) ? kAudioOk : kAudioErrNotReady;
}

AudioResult SoundClip::ReaderFileOpen(const char* name, int32_t unicode, uint32_t* fileSize, void** handle,
                                      void** userData)
{
    (void)unicode;
    // The reader stands in for the file name.
    SoundStreamReader* reader = reinterpret_cast<SoundStreamReader*>(const_cast<char*>(name));
    if (reader == nullptr)
        return kFileInvalidParam;
    reader->Lock();
    // Returns before a cursor is made, so a refused open leaves nothing to free.
    if (reader->BytesAvailable() == 0)
    {
        reader->Unlock();
        return kAudioErrNotReady;
    }
    // The full size of the sound, not what has arrived so far.
    const uint32_t size = reader->TotalSize();
    if (fileSize != nullptr)
        *fileSize = size;
    if (userData != nullptr)
        *userData = NewTagged<ReaderCursor>(kAudioObjectCategory, ReaderCursor{reader, 0, size});
    if (handle != nullptr)
        *handle = reader;
    reader->Unlock();
    return kAudioOk;
}

// Frees the cursor made by ReaderFileOpen. The handle is the reader itself, which belongs to the
// clip and stays.
AudioResult SoundClip::ReaderFileClose(void* handle, void* userData)
{
    if (handle == nullptr)
        return kFileInvalidParam;
    DeleteTagged(static_cast<ReaderCursor*>(userData), kAudioObjectCategory);
    return kAudioOk;
}

AudioResult SoundClip::ReaderFileRead(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead,
                                      void* userData)
{
    ReaderCursor* cursor = static_cast<ReaderCursor*>(userData);
    if (handle == nullptr || cursor == nullptr)
        return kFileInvalidParam;
    SoundStreamReader* reader = cursor->reader;
    reader->Lock();
    const uint32_t available = reader->BytesAvailable();
    // Bytes before the cursor may be missing if the reader now holds fewer than before; this test
    // also keeps the unsigned subtraction below from wrapping.
    if (available == 0 || available < cursor->position)
    {
        reader->Unlock();
        return kAudioErrNotReady;
    }
    // At position 1000 with 1500 bytes available, a request for 800 gives 500, moves the cursor to
    // 1500 and returns kFileEndOfData. The engine still gets those 500 bytes and their count.
    const uint32_t given = std::min(available - cursor->position, size);
    if (given != 0)
        std::memcpy(buffer, reader->Data() + cursor->position, given);
    cursor->position += given;
    reader->Unlock();
    if (bytesRead != nullptr)
        *bytesRead = given;
    return given < size ? kFileEndOfData : kAudioOk;
}

AudioResult SoundClip::ReaderFileSeek(void* handle, uint32_t position, void* userData)
{
    ReaderCursor* cursor = static_cast<ReaderCursor*>(userData);
    if (handle == nullptr || cursor == nullptr)
        return kFileInvalidParam;
    SoundStreamReader* reader = cursor->reader;
    reader->Lock();
    // A target must lie within both what has arrived and the size noted at open; the exact end is
    // allowed. With 60 bytes arrived, seeking to 100 fails and the cursor stays where it was.
    if (position > reader->BytesAvailable() || position > cursor->size)
    {
        reader->Unlock();
        return kFileBadSeek;
    }
    cursor->position = position;
    reader->Unlock();
    return kAudioOk;
}

// Registers the one class that matches the id; any other id is ignored, so a caller may offer ids
// that belong elsewhere.
void RegisterSoundClipClass(int32_t persistentClassId)
{
    if (persistentClassId == kSoundSampleClassId)
        RegisterClass<SoundSample>({kSoundSampleClassId, "SoundSample"});
    else if (persistentClassId == kSoundClipClassId)
        RegisterClass<SoundClip>({kSoundClipClassId, "SoundClip"});
}
