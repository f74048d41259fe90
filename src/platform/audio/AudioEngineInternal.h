#pragma once

// The engine's own objects behind the interface of AudioEngine.h. Only the
// engine's sources include this.

#include "platform/audio/AudioEngine.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

// Every allocation of the engine goes through these, so that installed memory
// callbacks see it with its memory type.
void* EngineAllocate(size_t size, uint32_t type, const char* source);
void EngineRelease(void* block, uint32_t type, const char* source);

template <class T, uint32_t Type>
struct EngineAllocator
{
    using value_type = T;
    template <class U>
    struct rebind
    {
        using other = EngineAllocator<U, Type>;
    };
    EngineAllocator() = default;
    template <class U>
    EngineAllocator(const EngineAllocator<U, Type>&)
    {
    }
    T* allocate(size_t n)
    {
        void* block = EngineAllocate(n * sizeof(T), Type, "vector");
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) { EngineRelease(block, Type, "vector"); }
    template <class U>
    bool operator==(const EngineAllocator<U, Type>&) const
    {
        return true;
    }
};

template <class T, uint32_t Type = kAudioMemoryNormal>
using EngineVector = std::vector<T, EngineAllocator<T, Type>>;

template <class T, class... Args>
T* EngineNew(Args&&... args)
{
    void* block = EngineAllocate(sizeof(T), kAudioMemoryNormal, "object");
    if (block == nullptr)
        return nullptr;
    return new (block) T(std::forward<Args>(args)...);
}

template <class T>
void EngineDelete(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    EngineRelease(object, kAudioMemoryNormal, "object");
}

struct SystemImpl;
struct BuiltinEffect;
struct GroupImpl;

struct SoundImpl : AudioSound
{
    SystemImpl* system = nullptr;
    uint32_t mode = 0;
    int32_t type = kAudioSoundTypeUnknown;
    int32_t sourceFormat = kAudioFormatNone;
    int32_t channels = 1;
    float frequency = 48000.0f;
    float volume = 1.0f;
    float pan = 0.0f;
    int32_t priority = 128;
    uint64_t lengthFrames = 0;     // 0 for an endless user stream
    uint64_t loopStart = 0;
    uint64_t loopEnd = 0;          // exclusive
    int32_t openState = kAudioOpenReady;
    AudioResult openResult = kAudioOk;
    void* userData = nullptr;
    // Sample data, whole: float frames.
    EngineVector<float, kAudioMemorySampleData> samples;
    // Streams decode into this window of frames [windowStart, windowStart + windowFrames).
    bool stream = false;
    AudioCreateSoundInfo info;
    EngineVector<float, kAudioMemoryStreamDecode> window;
    // The raw bytes of a user stream's last read, kept for the next.
    EngineVector<uint8_t, kAudioMemoryStreamDecode> pcmBytes;
    uint64_t windowStart = 0;
    uint64_t windowFrames = 0;
    uint64_t nextReadFrame = 0;
    uint32_t decodeFrames = 4096;
    struct FileStream* file = nullptr;   // a stream decoded from a file
    // What a non-blocking open still has to do.
    char* pendingName = nullptr;
    bool playingStream = false;
    // A lock hands out the locked samples in the sound's own format; the
    // unlock converts them back. Both regions live in this buffer.
    EngineVector<uint8_t, kAudioMemorySampleData> lockBuffer;
    EngineVector<uint8_t, kAudioMemorySampleData> lockShadow;   // as handed out
    uint64_t lockSampleOffset = 0;
    bool locked = false;
};

struct DspImpl;

struct ConnectionImpl : AudioDspConnection
{
    DspImpl* input = nullptr;
    DspImpl* output = nullptr;
    float mix = 1.0f;
};

struct DspImpl : AudioDsp
{
    SystemImpl* system = nullptr;
    AudioDspDescription description;
    int32_t type = -1;
    bool active = true;
    bool bypass = false;
    float wetMix = 1.0f;   // in a group's chain: wet x output + dry x input
    float dryMix = 0.0f;
    void* userData = nullptr;
    AudioDspState state{};
    GroupImpl* group = nullptr;   // the group whose chain holds it
    float parameters[16] = {};
    struct BuiltinEffect* builtin = nullptr;   // the running state of a built-in effect
    EngineVector<struct ConnectionImpl*> inputs;
    EngineVector<struct ConnectionImpl*> outputs;
    // In a group's chain the unit reads what the chain hands it through this
    // one input of its own, after its graph inputs: its level scales what
    // the unit processes, and stays with the unit when it moves.
    ConnectionImpl chainInput;
};

struct ChannelSlot;

struct GroupImpl : AudioChannelGroup
{
    SystemImpl* system = nullptr;
    char name[64] = {};
    float volume = 1.0f;
    float pitch = 1.0f;
    bool mute = false;
    GroupImpl* parent = nullptr;
    EngineVector<GroupImpl*> children;
    EngineVector<DspImpl*> chain;   // index 0 is the head
    DspImpl* head = nullptr;        // the group's own pass-through unit
    EngineVector<float, kAudioMemoryDspBuffer> mix;
    EngineVector<float, kAudioMemoryDspBuffer> scratch;
    // The channels that play into the group in the block being mixed, and
    // whether the group's mix stayed silent (then it is all zeros already).
    EngineVector<ChannelSlot*> blockSlots;
    bool mixSilent = false;
};

struct ReverbImpl : AudioReverb
{
    SystemImpl* system = nullptr;
    AudioReverbProperties properties{};
    AudioVector position{};
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    bool active = true;
};

struct ChannelSlot
{
    uint32_t generation = 1;
    bool inUse = false;
    bool ended = false;        // waiting for its callback before the slot is free
    SoundImpl* sound = nullptr;
    DspImpl* dsp = nullptr;
    GroupImpl* group = nullptr;
    bool paused = false;
    bool mute = false;
    bool isReal = false;
    bool everMixed = false;
    float volume = 1.0f;
    float frequency = 48000.0f;
    float pan = 0.0f;
    int32_t priority = 128;
    uint32_t mode = 0;
    double position = 0.0;
    uint64_t startClock = 0;
    uint64_t endClock = 0;
    bool hasStart = false;
    bool hasEnd = false;
    uint64_t pauseClock = 0;
    bool hasPause = false;
    uint64_t playOrder = 0;
    AudioChannelCallback callback = nullptr;
    void* userData = nullptr;
    AudioVector position3D{};
    AudioVector velocity3D{};
    float minDistance = 1.0f, maxDistance = 10000.0f;
    float panLevel3D = 1.0f;
    float dopplerLevel = 1.0f;
    float spread = 0.0f;
    float coneInside = 360.0f, coneOutside = 360.0f, coneOutsideVolume = 1.0f;
    AudioVector coneOrientation{0.0f, 0.0f, 1.0f};
    float reverbWet = 0.0f;
    // The distance gain the roll-off callback gave at the last update; the
    // mixer uses it instead of calling the callback on its own thread.
    float rolloffGain = 1.0f;
};

// How a 3D channel is heard from listener 0 in this block.
struct ChannelSpatial
{
    float gain = 1.0f;    // distance and cone attenuation
    float pan = 0.0f;     // -1 left .. 1 right
    float pitch = 1.0f;   // Doppler shift
};
ChannelSpatial SpatializeChannel(const SystemImpl* system, const ChannelSlot& slot);
// The distance from listener 0 that the roll-off callback is asked about.
float RolloffDistance(const SystemImpl* system, const ChannelSlot& slot);

// The late reverb the 3D reverbs give at the listener: a bank of damped comb
// filters into all-pass diffusers per output channel (the first two; others
// get the mean of both), with the properties of the reverbs weighted by how
// close the listener is to each.
struct ReverbUnit
{
    static constexpr int kCombs = 4;
    static constexpr int kAllPasses = 2;
    struct Line
    {
        EngineVector<float, kAudioMemoryDspBuffer> buffer;
        size_t at = 0;
        float store = 0.0f;   // the comb's damping state
    };
    Line combs[2][kCombs];
    Line allPasses[2][kAllPasses];
    int32_t sampleRate = 0;
    float feedback[kCombs] = {};
    float damping = 0.0f;
    float wetGain = 0.0f;
    float weight = 0.0f;

    // Sizes the delay lines for the rate; clears them.
    void Prepare(int32_t rate);
    void Clear();
    // Adds the reverb of the send (frames of channels interleaved) to out.
    void Process(const float* send, float* out, uint32_t frames, int32_t channels);
};
// Weighs the active reverbs by the listener's place; answers whether any is heard.
bool UpdateReverbUnit(SystemImpl* system);

// The built-in effect of a type: fills the description (name, parameter
// count, the mixer's read callback), sets the default parameters and makes
// the running state; kAudioErrUnsupported for a type the engine lacks.
AudioResult PrepareBuiltinEffect(int32_t type, AudioDspDescription& description, float* parameters,
                                 BuiltinEffect** state);
void ReleaseBuiltinEffect(BuiltinEffect* state);

struct PendingEvent
{
    bool system;   // a system event, else a channel callback
    int32_t type;
    uint32_t channelHandle;
    AudioChannelCallback callback;
    void* data1;
    void* data2;
};

class AudioOutputBackend
{
public:
    virtual ~AudioOutputBackend() = default;
    virtual AudioResult Start() = 0;
    virtual void Stop() = 0;
};

AudioOutputBackend* CreateNoSoundOutput(SystemImpl* system);
// Opens the system's driver: 0 the default device, any other the card of
// that index in the driver list.
AudioOutputBackend* CreateAlsaOutput(SystemImpl* system);
int32_t CountAlsaCards();
// Bit n set for every ALSA card numbered n (cards past 63 share bit 63).
uint64_t AlsaCardSet();
void AlsaCardName(int32_t index, char* name, int32_t length);

// An ALSA capture device as the recording drivers list it: its formats and
// rates are read from the device as it is, and it records through ALSA's
// converting plug, so any rate and channel count the sound has can be had.
struct AlsaCaptureDevice
{
    char name[256];
    char capsDevice[96];
    char recordDevice[96];
    uint8_t guid[16];
};
// Every PCM capture device of every card, in card and device order; extra, when
// given, is one more device name listed first as it is (tests use "null").
void ListAlsaCaptureDevices(EngineVector<AlsaCaptureDevice>& out, const char* extra);
AudioResult ReadAlsaCaptureCaps(const AlsaCaptureDevice& device, uint32_t* caps, int32_t* minFrequency,
                                int32_t* maxFrequency);
// A running ALSA recording: a thread that reads the device and writes what it
// read into its recording under the system's lock. Stopping only asks (under
// the lock); the thread is joined later, outside the lock.
class AlsaCapture;
AudioResult OpenAlsaCapture(SystemImpl* system, const AlsaCaptureDevice& device, int32_t frequency,
                            int32_t channels, AlsaCapture** out);
void StartAlsaCapture(AlsaCapture* capture);
void AskAlsaCaptureToStop(AlsaCapture* capture);
// Joins the thread and frees the capture; never under the system's lock.
void FinishAlsaCapture(AlsaCapture* capture);

// Opens a file sound (through the file callbacks, or in memory) with the
// decoder: whole into samples, or as a stream.
AudioResult OpenDecodedSound(SystemImpl* system, SoundImpl* sound, const char* nameOrData, uint32_t mode,
                             const AudioCreateSoundInfo* info);
// Fills up to frames float frames of the stream from its position; answers the frames read.
uint64_t ReadFileStream(SoundImpl* sound, float* out, uint64_t frames);
AudioResult SeekFileStream(SoundImpl* sound, uint64_t frame);
void CloseFileStream(SoundImpl* sound);
// Bytes of one sample of a PCM format (0 for none), and samples of that
// format converted to floats.
int32_t FormatBytes(int32_t format);
void ConvertPcm(const uint8_t* in, float* out, uint64_t samples, int32_t format);
// The format a sound's data is locked in: the format it was made from, or
// float for decoded files.
int32_t LockFormat(const SoundImpl* sound);
// The container type from the first bytes of the data.
int32_t DetectSoundType(const uint8_t* bytes, size_t count);

struct SystemImpl : AudioSystem
{
    std::recursive_mutex lock;
    std::mutex eventLock;
    EngineVector<PendingEvent> events;
    bool initialised = false;
    int32_t output = kAudioOutputAuto;
    int32_t activeOutput = kAudioOutputAuto;
    int32_t driver = 0;
    int32_t speakerMode = kAudioSpeakerStereo;
    int32_t outputChannels = 2;
    uint32_t blockLength = 1024;
    int32_t bufferCount = 4;
    int32_t sampleRate = 48000;
    int32_t format = kAudioFormatPcmFloat;
    int32_t maxInputChannels = 8;
    int32_t resampler = 1;
    int32_t softwareChannels = 32;
    int32_t maxChannels = 0;
    uint32_t streamBufferSize = 16384;
    uint32_t streamBufferUnit = kAudioTimeUnitRawBytes;
    AudioFileOpenCallback fileOpen = nullptr;
    AudioFileCloseCallback fileClose = nullptr;
    AudioFileReadCallback fileRead = nullptr;
    AudioFileSeekCallback fileSeek = nullptr;
    int32_t blockAlign = 0;
    AudioSystemCallback systemCallback = nullptr;
    AudioRolloffCallback rolloffCallback = nullptr;
    float dopplerScale = 1.0f, distanceFactor = 1.0f, rolloffScale = 1.0f;
    AudioVector listener[4][4] = {};
    GroupImpl* master = nullptr;
    EngineVector<GroupImpl*> groups;
    EngineVector<SoundImpl*> sounds;
    EngineVector<DspImpl*> dsps;
    EngineVector<ReverbImpl*> reverbs;
    EngineVector<ChannelSlot> slots;
    uint64_t playCounter = 0;
    std::atomic<uint64_t> clock{0};
    AudioOutputBackend* backend = nullptr;
    std::atomic<bool> outputFailed{false};
    // The output cards last seen, and when update() looks at them again: a
    // change tells the system callback that the device list changed.
    uint64_t outputCards = 0;
    int64_t nextCardCheckNs = 0;
    EngineVector<float> captured;
    EngineVector<float, kAudioMemoryDspBuffer> outputBlock;
    // The mixer's working buffers, kept between blocks.
    EngineVector<float, kAudioMemoryDspBuffer> channelMix;
    EngineVector<float, kAudioMemoryDspBuffer> reverbSend;
    ReverbUnit reverbUnit;
    bool reverbHeard = false;
    EngineVector<float, kAudioMemoryDspBuffer> dspInput;
    EngineVector<float, kAudioMemoryDspBuffer> dspOutput;
    EngineVector<ChannelSlot*> liveVoices;
    // The roll-off pass of update(): what the callback is asked outside the lock.
    struct RolloffQuery
    {
        uint32_t index;
        uint32_t generation;
        void* userData;
        float distance;
        float gain;
    };
    EngineVector<RolloffQuery> rolloffQueries;
    // Running recordings, one per driver at most.
    struct Recording
    {
        int32_t driver;
        SoundImpl* sound;
        bool loop;
        uint64_t position;    // frames of the sound written
        double pending;       // frames due but not yet whole
        uint64_t toneFrame;   // frames of tone made since the start
        AlsaCapture* capture; // null for the null capture device, which the mixer paces
    };
    EngineVector<Recording> recordings;
    // Writes the frames the block of blockLength output frames is worth into
    // each null-device recording. Runs under the lock.
    void AdvanceRecordings();
    // Writes frames into the recording from its position, wrapping when it
    // loops; true when a recording that does not loop is full. Under the lock.
    static bool StoreRecordedFrames(Recording& recording, const float* frames, uint64_t count);
    // Ends the recordings that match, under the lock: their captures are asked
    // to stop and kept for FinishRetiredCaptures.
    template <class Match> void EndRecordingsIf(Match match)
    {
        for (size_t i = 0; i < recordings.size();)
        {
            if (!match(recordings[i]))
            {
                ++i;
                continue;
            }
            if (recordings[i].capture != nullptr)
            {
                AskAlsaCaptureToStop(recordings[i].capture);
                retiredCaptures.push_back(recordings[i].capture);
            }
            recordings.erase(recordings.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    // Joins the captures of ended recordings; takes the lock only to take them.
    void FinishRetiredCaptures();
    EngineVector<AlsaCapture*> retiredCaptures;
    EngineVector<float> recordTone;   // the null device's tone, a chunk at a time
    // The ALSA capture devices, listed again whenever the drivers are counted.
    EngineVector<AlsaCaptureDevice> recordDevices;
    bool recordDevicesListed = false;

    // Non-blocking opens: one worker thread, started with the first, opens
    // the queued sounds in order. It touches a sound only while the sound is
    // loading (nobody else reads its data then) and publishes the result
    // under the lock.
    std::mutex openLock;
    std::condition_variable openWake;
    std::deque<SoundImpl*> openQueue;
    SoundImpl* openingNow = nullptr;
    bool openStop = false;
    std::thread openWorker;
    void QueueOpen(SoundImpl* sound);
    // Takes the sound out of the queue, or waits until the worker is done with it.
    void ForgetOpen(SoundImpl* sound);
    void StopOpenWorker();
    void RunOpenWorker();

    // Mixes one block of blockLength frames into out (outputChannels
    // interleaved) and advances the clock. Runs under the lock.
    void MixBlock(float* out);
    void QueueEvent(const PendingEvent& event);
};
