#pragma once

// Our software audio engine: a system that owns sounds, channels (real and
// virtual voices), a tree of channel groups with DSP chains, reverbs and a
// 64-bit DSP clock, mixed block by block into one output (ALSA, the no-sound
// output paced by a thread, or the capture output that tests step by hand).
// Every operation answers a result code, 0 on success.

#include <cstdint>

using AudioResult = int32_t;

constexpr AudioResult kAudioOk = 0;
constexpr AudioResult kAudioErrChannelAlloc = 10;     // every voice is taken by one of higher priority
constexpr AudioResult kAudioErrChannelStolen = 11;    // the channel's voice was taken by another
constexpr AudioResult kAudioErrDspConnection = 14;
constexpr AudioResult kAudioErrDspNotFound = 16;
constexpr AudioResult kAudioErrFileBad = 19;
constexpr AudioResult kAudioErrFileCouldNotSeek = 20;
constexpr AudioResult kAudioErrFileEndOfFile = 22;
constexpr AudioResult kAudioErrFileNotFound = 23;
constexpr AudioResult kAudioErrFormat = 25;           // the data is not of the (suggested) type
constexpr AudioResult kAudioErrInitialization = 31;
constexpr AudioResult kAudioErrInitialized = 32;
constexpr AudioResult kAudioErrInternal = 33;         // also: a file operation on a null handle
constexpr AudioResult kAudioErrIgnored = 35;          // a parameter value that is not a finite number is ignored
constexpr AudioResult kAudioErrInvalidHandle = 36;
constexpr AudioResult kAudioErrInvalidParam = 37;
constexpr AudioResult kAudioErrMemory = 43;
constexpr AudioResult kAudioErrNeedsSoftware = 47;
constexpr AudioResult kAudioErrNotReady = 54;         // a non-blocking open or a stream is still loading
constexpr AudioResult kAudioErrOutputInit = 59;       // the output refused to start
constexpr AudioResult kAudioErrOutputDriverRestored = 60;
constexpr AudioResult kAudioErrRecord = 66;           // the recording device failed
constexpr AudioResult kAudioErrOutputFailed = 79;     // the output configuration failed
constexpr AudioResult kAudioErrPlugin = 80;           // an effect's own callback reported a failure
constexpr AudioResult kAudioErrUnsupported = 84;
constexpr AudioResult kAudioErrUninitialized = 85;

constexpr int32_t kAudioLastResultCode = 95;
// One text per result code 0..95 and one for any other code.
const char* AudioResultText(AudioResult result);

enum AudioOutputType : int32_t
{
    kAudioOutputAuto = 0,      // ALSA when a card exists, else the no-sound output
    kAudioOutputNoSound = 2,   // mixed by a thread paced in real time, then dropped
    kAudioOutputCapture = 3,   // no thread: mixed on demand, samples kept for reading
    kAudioOutputAlsa = 10,
};

enum AudioSpeakerMode : int32_t
{
    kAudioSpeakerRaw = 0,
    kAudioSpeakerMono = 1,
    kAudioSpeakerStereo = 2,
    kAudioSpeakerQuad = 3,
    kAudioSpeakerSurround = 4,
    kAudioSpeaker5Point1 = 5,
    kAudioSpeaker7Point1 = 6,
    kAudioSpeakerStereoEncoded = 7,   // surround folded into two channels
};
// Output channels of a speaker mode (raw: 2).
int32_t AudioSpeakerModeChannels(int32_t speakerMode);

enum AudioSoundFormat : int32_t
{
    kAudioFormatNone = 0,
    kAudioFormatPcm8 = 1,
    kAudioFormatPcm16 = 2,
    kAudioFormatPcm24 = 3,
    kAudioFormatPcm32 = 4,
    kAudioFormatPcmFloat = 5,
};

// Sample formats a recording driver offers.
enum AudioRecordCaps : uint32_t
{
    kAudioRecordCapsPcm8 = 0x08,
    kAudioRecordCapsPcm16 = 0x10,
    kAudioRecordCapsPcm24 = 0x20,
    kAudioRecordCapsPcm32 = 0x40,
    kAudioRecordCapsPcmFloat = 0x80,
};

// The null capture device's tone.
constexpr float kAudioRecordToneHz = 440.0f;
constexpr float kAudioRecordToneLevel = 0.5f;

enum AudioSoundType : int32_t
{
    kAudioSoundTypeUnknown = 0,
    kAudioSoundTypeAiff = 1,
    kAudioSoundTypeFlac = 2,
    kAudioSoundTypeMpeg = 3,
    kAudioSoundTypeOggVorbis = 4,
    kAudioSoundTypeOggOpus = 5,
    kAudioSoundTypeRaw = 6,
    kAudioSoundTypeUser = 7,
    kAudioSoundTypeWav = 8,
};

enum AudioMode : uint32_t
{
    kAudioModeDefault = 0,
    kAudioModeLoopOff = 0x1,
    kAudioModeLoopNormal = 0x2,
    kAudioMode2D = 0x8,
    kAudioMode3D = 0x10,
    kAudioModeHardware = 0x20,                 // taken as software: the mixer is all software
    kAudioModeSoftware = 0x40,
    kAudioModeCreateStream = 0x80,
    kAudioModeCreateSample = 0x100,
    kAudioModeCreateCompressedSample = 0x200,  // decoded whole on open, as a sample
    kAudioModeOpenUser = 0x400,
    kAudioModeOpenMemory = 0x800,
    kAudioModeOpenRaw = 0x1000,
    kAudioModeAccurateTime = 0x4000,
    kAudioModeNonBlocking = 0x10000,
    kAudioModeIgnoreTags = 0x2000000,
};

// Memory types handed to the memory callbacks.
enum AudioMemoryType : uint32_t
{
    kAudioMemoryNormal = 0,
    kAudioMemoryStreamFile = 1,
    kAudioMemoryStreamDecode = 2,
    kAudioMemorySampleData = 4,
    kAudioMemoryDspBuffer = 8,
    kAudioMemoryAll = 0xFFFFFFFF,
};

enum AudioOpenState : int32_t
{
    kAudioOpenReady = 0,
    kAudioOpenLoading = 1,
    kAudioOpenError = 2,
};

enum AudioDelayType : int32_t
{
    kAudioDelayEndMs = 0,
    kAudioDelayDspClockStart = 1,
    kAudioDelayDspClockEnd = 2,
    kAudioDelayDspClockPause = 3,   // pauses the channel when the mixer reaches the clock
};

enum AudioChannelCallbackType : int32_t
{
    kAudioChannelEnded = 0,
    kAudioChannelVirtual = 1,
};

enum AudioSystemEventType : int32_t
{
    kAudioSystemDeviceListChanged = 0,
    kAudioSystemBadDspConnection = 7,
};

enum AudioTimeUnit : uint32_t
{
    kAudioTimeUnitMs = 1,
    kAudioTimeUnitPcm = 2,
    kAudioTimeUnitPcmBytes = 4,
    kAudioTimeUnitRawBytes = 8,
};

class AudioSystem;
class AudioSound;
class AudioChannelGroup;
class AudioDsp;
class AudioDspConnection;
class AudioReverb;

struct AudioVector
{
    float x, y, z;
};

using AudioAllocCallback = void* (*)(uint32_t size, uint32_t type, const char* source);
using AudioReallocCallback = void* (*)(void* block, uint32_t size, uint32_t type, const char* source);
using AudioFreeCallback = void (*)(void* block, uint32_t type, const char* source);

using AudioFileOpenCallback = AudioResult (*)(const char* name, int32_t unicode, uint32_t* fileSize, void** handle,
                                              void** userData);
using AudioFileCloseCallback = AudioResult (*)(void* handle, void* userData);
using AudioFileReadCallback = AudioResult (*)(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead,
                                              void* userData);
using AudioFileSeekCallback = AudioResult (*)(void* handle, uint32_t position, void* userData);

using AudioSystemCallback = AudioResult (*)(AudioSystem* system, int32_t type, void* data1, void* data2);
using AudioRolloffCallback = float (*)(void* channelUserData, float distance);
using AudioPcmReadCallback = AudioResult (*)(AudioSound* sound, void* data, uint32_t bytes);
using AudioPcmSetPositionCallback = AudioResult (*)(AudioSound* sound, int32_t subSound, uint32_t position,
                                                    uint32_t timeUnit);

// A channel's identity: the system and a slot with its generation. A channel
// whose voice ended answers kAudioErrInvalidHandle; a default one too.
class AudioChannel;
using AudioChannelCallback = AudioResult (*)(AudioChannel channel, int32_t type, void* data1, void* data2);

class AudioChannel
{
public:
    AudioChannel() = default;
    AudioChannel(AudioSystem* system, uint32_t handle) : system_(system), handle_(handle) {}
    bool IsNull() const { return system_ == nullptr; }
    uint32_t Handle() const { return handle_; }
    AudioSystem* System() const { return system_; }
    bool operator==(const AudioChannel& other) const = default;

    AudioResult stop();
    AudioResult setPaused(bool paused);
    AudioResult getPaused(bool* paused);
    AudioResult setVolume(float volume);
    AudioResult getVolume(float* volume);
    AudioResult setFrequency(float frequency);
    AudioResult getFrequency(float* frequency);
    AudioResult setPan(float pan);
    AudioResult setDelay(int32_t type, uint32_t high, uint32_t low);
    AudioResult getDelay(int32_t type, uint32_t* high, uint32_t* low);
    AudioResult setMute(bool mute);
    AudioResult setPriority(int32_t priority);
    AudioResult setPosition(uint32_t position, uint32_t timeUnit);
    AudioResult getPosition(uint32_t* position, uint32_t timeUnit);
    AudioResult setReverbProperties(int32_t instance, float wet);
    AudioResult setChannelGroup(AudioChannelGroup* group);
    AudioResult getChannelGroup(AudioChannelGroup** group);
    AudioResult setCallback(AudioChannelCallback callback);
    AudioResult set3DAttributes(const AudioVector* position, const AudioVector* velocity);
    AudioResult set3DMinMaxDistance(float minDistance, float maxDistance);
    AudioResult set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
    AudioResult set3DConeOrientation(const AudioVector* orientation);
    AudioResult get3DAttributes(AudioVector* position, AudioVector* velocity);
    AudioResult get3DMinMaxDistance(float* minDistance, float* maxDistance);
    AudioResult get3DPanLevel(float* level);
    AudioResult get3DSpread(float* angle);
    AudioResult get3DConeOrientation(AudioVector* orientation);
    AudioResult set3DSpread(float angle);
    AudioResult set3DPanLevel(float level);
    AudioResult set3DDopplerLevel(float level);
    AudioResult isPlaying(bool* playing);
    AudioResult isVirtual(bool* isVirtual);
    AudioResult setMode(uint32_t mode);
    AudioResult setUserData(void* userData);
    AudioResult getUserData(void** userData);

private:
    AudioSystem* system_ = nullptr;
    uint32_t handle_ = 0;
};

struct AudioCreateSoundInfo
{
    uint32_t length = 0;            // user sounds: bytes of PCM data
    int32_t channels = 0;
    int32_t defaultFrequency = 0;
    int32_t format = kAudioFormatNone;
    uint32_t decodeBufferSize = 0;  // streams: frames decoded per read
    uint32_t fileOffset = 0;        // the data starts here in the file
    uint32_t fileSize = 0;          // 0: to the end of the file
    AudioPcmReadCallback pcmRead = nullptr;
    AudioPcmSetPositionCallback pcmSetPosition = nullptr;
    void* userData = nullptr;
    int32_t suggestedType = kAudioSoundTypeUnknown;
    // The sound's own file callbacks, in place of the system's: with open
    // set, the name is handed to them as it stands (it need not be text),
    // and the sound opens at once also when asked not to block.
    AudioFileOpenCallback fileOpen = nullptr;
    AudioFileCloseCallback fileClose = nullptr;
    AudioFileReadCallback fileRead = nullptr;
    AudioFileSeekCallback fileSeek = nullptr;
};

struct AudioDspState;
using AudioDspReadCallback = AudioResult (*)(AudioDspState* state, float* in, float* out, uint32_t length,
                                             int32_t inChannels, int32_t outChannels);
using AudioDspSetParamCallback = AudioResult (*)(AudioDspState* state, int32_t index, float value);
// text, when not null, takes the value as a short text (16 bytes).
using AudioDspGetParamCallback = AudioResult (*)(AudioDspState* state, int32_t index, float* value, char* text);
using AudioDspCallback = AudioResult (*)(AudioDspState* state);
using AudioDspSetPositionCallback = AudioResult (*)(AudioDspState* state, uint32_t position);

// How a custom unit's parameter is shown and bounded.
struct AudioDspParameterDescription
{
    float minimum;
    float maximum;
    float defaultValue;
    char name[16];
    char label[16];
    const char* description;
};

// A custom unit. Its callbacks run under the engine's lock: create when the
// unit is made (a failure makes nothing), release when it goes, reset when it
// joins a chain or is asked to, set-position when the channel that plays it
// seeks, read for every block on the mixer thread.
struct AudioDspDescription
{
    char name[32] = {};
    int32_t channels = 0;       // 0: any
    AudioDspReadCallback read = nullptr;
    AudioDspSetParamCallback setParameter = nullptr;
    AudioDspGetParamCallback getParameter = nullptr;
    int32_t parameterCount = 0;
    // The unit's user data (AudioDsp::getUserData) until set otherwise.
    void* userData = nullptr;
    AudioDspCallback create = nullptr;
    AudioDspCallback release = nullptr;
    AudioDspCallback reset = nullptr;
    AudioDspSetPositionCallback setPosition = nullptr;
    const AudioDspParameterDescription* parameters = nullptr;   // parameterCount of them, or null
};

// What a DSP callback sees of its unit.
struct AudioDspState
{
    AudioDsp* instance;
    void* pluginData;
};

enum AudioDspType : int32_t
{
    kAudioDspMixer = 0,       // passes its input through
    kAudioDspLowPass = 3,     // resonant: 0 cutoff (Hz), 1 resonance
    kAudioDspHighPass = 5,    // 0 cutoff (Hz), 1 resonance
    kAudioDspEcho = 6,        // 0 delay (ms), 1 decay ratio, 2 unused, 3 dry mix, 4 wet mix
    kAudioDspDistortion = 8,  // 0 level
    kAudioDspChorus = 12,     // 0 dry mix, 1..3 wet mixes, 4 delay (ms), 5 rate (Hz), 6 depth
    kAudioDspSfxReverb = 17,  // 0..13: the reverb's levels (mB), times (s), diffusion, density, references (Hz)
};

class AudioChannelGroup
{
public:
    AudioResult release();
    AudioResult setVolume(float volume);
    AudioResult getVolume(float* volume);
    AudioResult setPitch(float pitch);
    AudioResult getPitch(float* pitch);
    AudioResult setMute(bool mute);
    AudioResult getMute(bool* mute);
    AudioResult addGroup(AudioChannelGroup* group);
    AudioResult getParentGroup(AudioChannelGroup** group);
    AudioResult getNumGroups(int32_t* count);
    AudioResult getGroup(int32_t index, AudioChannelGroup** group);
    AudioResult getNumChannels(int32_t* count);
    AudioResult getDSPHead(AudioDsp** dsp);
    // Index 0 is the head: the unit that processes the group's mix last.
    AudioResult addDSP(AudioDsp* dsp, int32_t index);
    // The units of the chain, index 0 the head (the group's own fader not counted).
    AudioResult getNumDSPs(int32_t* count);
    AudioResult getDSP(int32_t index, AudioDsp** dsp);
    AudioResult getName(const char** name);
    // The most recent output block of the group, per channel (numValues frames at most).
    AudioResult getWaveData(float* values, int32_t numValues, int32_t channelOffset);
    AudioResult getSpectrum(float* values, int32_t numValues, int32_t channelOffset, int32_t window);

protected:
    AudioChannelGroup() = default;
    ~AudioChannelGroup() = default;
};

class AudioDsp
{
public:
    AudioResult release();
    AudioResult addInput(AudioDsp* input, AudioDspConnection** connection);
    AudioResult disconnectAll(bool inputs, bool outputs);
    // Takes the unit out of the group chain or graph it sits in.
    AudioResult remove();
    AudioResult getNumInputs(int32_t* count);
    AudioResult getNumOutputs(int32_t* count);
    // The units connected to this one; a unit in a group's chain has one
    // input more after them, the chain's: its unit is the one before it
    // towards the chain's tail (null at the tail, where the group's mix comes
    // in), and its connection's mix scales what the unit processes, kept
    // with the unit when it moves. An index beyond them answers
    // kAudioErrInvalidParam and null.
    AudioResult getInput(int32_t index, AudioDsp** input, AudioDspConnection** connection);
    AudioResult getOutput(int32_t index, AudioDsp** output, AudioDspConnection** connection);
    AudioResult setActive(bool active);
    AudioResult getActive(bool* active);
    AudioResult setBypass(bool bypass);
    AudioResult getBypass(bool* bypass);
    // A unit in a group's chain has no output connections: what it hands
    // on is wet x its output plus dry x its input (1 and 0 until set), the
    // same cross-fade a wet and a dry connection give a unit in a graph.
    AudioResult setWetDryMix(float wet, float dry);
    AudioResult getWetDryMix(float* wet, float* dry);
    AudioResult setParameter(int32_t index, float value);
    AudioResult getParameter(int32_t index, float* value);
    // Runs the unit's reset callback; built-in units clear their delay lines.
    AudioResult reset();
    AudioResult getInfo(char* name32, int32_t* channels);
    AudioResult setUserData(void* userData);
    AudioResult getUserData(void** userData);

protected:
    AudioDsp() = default;
    ~AudioDsp() = default;
};

class AudioDspConnection
{
public:
    AudioResult setMix(float volume);
    AudioResult getMix(float* volume);

protected:
    AudioDspConnection() = default;
    ~AudioDspConnection() = default;
};

// The 80-byte reverb record, stored as given.
struct AudioReverbProperties
{
    uint8_t bytes[80];
};

class AudioReverb
{
public:
    AudioResult release();
    AudioResult set3DAttributes(const AudioVector* position, float minDistance, float maxDistance);
    AudioResult setProperties(const AudioReverbProperties* properties);
    AudioResult getProperties(AudioReverbProperties* properties);
    AudioResult setActive(bool active);
    AudioResult getActive(bool* active);

protected:
    AudioReverb() = default;
    ~AudioReverb() = default;
};

class AudioSound
{
public:
    AudioResult release();
    // Gives the sample data (float frames of its channels) for direct access.
    AudioResult lock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1, uint32_t* len2);
    AudioResult unlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);
    AudioResult getDefaults(float* frequency, float* volume, float* pan, int32_t* priority);
    AudioResult getNumSubSounds(int32_t* count);
    AudioResult getSubSound(int32_t index, AudioSound** sound);
    AudioResult getLength(uint32_t* length, uint32_t timeUnit);
    AudioResult getFormat(int32_t* type, int32_t* format, int32_t* channels, int32_t* bits);
    AudioResult getOpenState(int32_t* state, uint32_t* percentBuffered, bool* starving);
    AudioResult setLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit);
    // In PCM samples; the end is the last sample of the loop.
    AudioResult getLoopPoints(uint32_t* start, uint32_t* end);
    AudioResult setMode(uint32_t mode);
    AudioResult setUserData(void* userData);
    AudioResult getUserData(void** userData);

protected:
    AudioSound() = default;
    ~AudioSound() = default;
};

// Installs the engine's memory callbacks; only before any system exists.
AudioResult AudioMemoryInitialize(AudioAllocCallback alloc, AudioReallocCallback realloc, AudioFreeCallback free,
                                  uint32_t memoryTypes);
AudioResult AudioSystemCreate(AudioSystem** system);

class AudioSystem
{
public:
    AudioResult setFileSystem(AudioFileOpenCallback open, AudioFileCloseCallback close, AudioFileReadCallback read,
                              AudioFileSeekCallback seek, int32_t blockAlign);
    AudioResult getVersion(uint32_t* version);
    AudioResult setStreamBufferSize(uint32_t size, uint32_t timeUnit);
    AudioResult setCallback(AudioSystemCallback callback);
    AudioResult set3DRolloffCallback(AudioRolloffCallback callback);
    AudioResult getNumDrivers(int32_t* count);
    AudioResult getDriverInfo(int32_t id, char* name, int32_t nameLength, uint8_t guid[16]);
    AudioResult getDriverCaps(int32_t id, uint32_t* caps, int32_t* minFrequency, int32_t* maxFrequency,
                              int32_t* speakerMode);
    // After init the output moves to the driver; when it cannot start there
    // the old driver is started again and kAudioErrOutputDriverRestored
    // answers.
    AudioResult setDriver(int32_t driver);
    AudioResult getDriver(int32_t* driver);
    AudioResult setOutput(int32_t output);
    AudioResult getOutput(int32_t* output);
    AudioResult setSpeakerMode(int32_t speakerMode);
    AudioResult getSpeakerMode(int32_t* speakerMode);
    AudioResult setDSPBufferSize(uint32_t length, int32_t buffers);
    AudioResult getDSPBufferSize(uint32_t* length, int32_t* buffers);
    AudioResult setSoftwareFormat(int32_t sampleRate, int32_t format, int32_t outputChannels, int32_t maxInputChannels,
                                  int32_t resampler);
    AudioResult getSoftwareFormat(int32_t* sampleRate, int32_t* format, int32_t* outputChannels,
                                  int32_t* maxInputChannels, int32_t* resampler, int32_t* bits);
    AudioResult setSoftwareChannels(int32_t count);
    AudioResult init(int32_t maxChannels, uint32_t flags, void* extraDriverData);
    // Delivers channel and system callbacks on the calling thread; when the
    // output cards changed since it last looked (every half second at most)
    // the system callback hears that the device list changed.
    // Non-blocking opens run on the engine's open thread; their state is
    // polled with AudioSound::getOpenState.
    AudioResult update();
    AudioResult close();
    AudioResult release();
    AudioResult getMasterChannelGroup(AudioChannelGroup** group);
    AudioResult createChannelGroup(const char* name, AudioChannelGroup** group);
    AudioResult createSound(const char* nameOrData, uint32_t mode, const AudioCreateSoundInfo* info,
                            AudioSound** sound);
    AudioResult playSound(int32_t channelIndex, AudioSound* sound, bool paused, AudioChannel* channel);
    AudioResult playDSP(int32_t channelIndex, AudioDsp* dsp, bool paused, AudioChannel* channel);
    AudioResult createDSP(const AudioDspDescription* description, AudioDsp** dsp);
    AudioResult createDSPByType(int32_t type, AudioDsp** dsp);
    AudioResult createReverb(AudioReverb** reverb);
    AudioResult getDSPClock(uint32_t* high, uint32_t* low);
    AudioResult getDSPClock64(uint64_t* clock);
    AudioResult set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    AudioResult get3DSettings(float* dopplerScale, float* distanceFactor, float* rolloffScale);
    AudioResult set3DListenerAttributes(int32_t listener, const AudioVector* position, const AudioVector* velocity,
                                        const AudioVector* forward, const AudioVector* up);
    // Recording drivers: the ALSA capture devices of the cards, then the null
    // capture device, which records a 440 Hz sine at half scale, paced by the
    // mixed blocks. A recording writes into a user sample sound from its
    // start (an ALSA device as fast as it delivers, the null device as fast
    // as the output mixes) and stops at the sound's end unless it loops. The
    // devices are listed afresh whenever the drivers are counted.
    AudioResult getRecordNumDrivers(int32_t* count);
    AudioResult getRecordDriverInfo(int32_t id, char* name, int32_t nameLength, uint8_t guid[16]);
    // caps: the kAudioRecordCaps bits of the sample formats the driver records.
    AudioResult getRecordDriverCaps(int32_t id, uint32_t* caps, int32_t* minFrequency, int32_t* maxFrequency);
    AudioResult recordStart(int32_t driver, AudioSound* sound, bool loop);
    AudioResult recordStop(int32_t driver);
    AudioResult getRecordPosition(int32_t driver, uint32_t* position);
    AudioResult isRecording(int32_t driver, bool* recording);
    AudioResult getChannelsPlaying(int32_t* count);

    // The capture output: mixes whole blocks now and appends them to the
    // captured samples (interleaved floats of the output channels).
    AudioResult captureBlocks(int32_t blocks);
    const float* capturedSamples() const;
    uint64_t capturedSampleCount() const;   // floats, all channels
    void clearCaptured();

protected:
    AudioSystem() = default;
    ~AudioSystem() = default;
};

// A recording driver tests put in place of the ALSA and null capture devices;
// it records the null device's tone.
struct AudioFakeRecordDriver
{
    const char* name = nullptr;
    uint32_t caps = 0;
};

// Start-failure switches and events for tests of the code above the engine.
struct AudioEngineTestControls
{
    int32_t recordDriverCount = -1;       // -1: the ALSA and null capture devices; else the first of recordDrivers
    AudioFakeRecordDriver recordDrivers[4];
    bool alsaRecordDevices = true;        // false: the null capture device alone
    const char* extraAlsaRecordDevice = nullptr; // an ALSA device name listed first (tests: "null")
    AudioResult failRecordCaps = 0;       // answered by every capability query while set
    AudioResult failRecordStart = 0;      // answered once, by the next recording start
    AudioResult failCreate = 0;
    AudioResult failDriverCount = 0;
    AudioResult failSpeakerMode = 0;
    AudioResult failSoftwareFormat = 0;   // answered once, by the next set
    AudioResult failInit = 0;             // answered once, by the next init
    AudioResult failUpdate = 0;           // answered by every update while set
    AudioResult failSetDriver = 0;        // answered once, by the next driver selection
    AudioResult failOutputStart = 0;      // answered once, by the next start of an output's thread
    int64_t outputCards = -1;             // -1: the ALSA cards; else the set of output cards the system sees
    int32_t failChannelGroupAfter = -1;   // the group creation after this many more fails (-1: never)
    int32_t driverCount = -1;             // -1: the real count
    int32_t driverSpeakerMode = -1;       // -1: the real mode
    bool autoIsCapture = false;           // the automatic output becomes the capture output
    int32_t positionNotReadyCount = 0;    // the next this many channel position sets answer not ready
};
AudioEngineTestControls& GetAudioEngineTestControls();
// While held, the open thread starts no further non-blocking open, so tests
// can see a sound in its loading state.
void HoldNonBlockingOpens(bool hold);
// Tests watch the order of channel calls: each channel operation that finds
// its voice passes its own name to the trace (null: no trace).
using AudioChannelCallTrace = void (*)(const char* operation);
void SetAudioChannelCallTrace(AudioChannelCallTrace trace);
// Queues a system event; the system's next update delivers it.
void RaiseAudioSystemEvent(AudioSystem* system, int32_t type, void* data1, void* data2);
