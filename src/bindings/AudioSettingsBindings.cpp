/*
 * Gives scripts static access to the audio settings, the listener and the microphones. Calls fetch
 * the audio manager afresh and nothing is cached here; those about the output format or the master
 * mix go one step further, to the manager's engine system. Without a manager, plain value getters
 * fall back to zero or false. Microphone calls first turn the device name into a driver index and
 * stop at -1. The macro list at the end is expanded twice, into the two parallel arrays of the
 * exported table.
 */
#include "bindings/AudioSettingsBindings.h"

#include "audio/engine/AudioManager.h"
#include "audio/engine/SoundClip.h"
#include "core/log/LogMessage.h"
#include "object/types/TypeRegistry.h"
#include "platform/audio/AudioEngine.h"

#include <vector>

namespace
{

// The line comes from the caller, since __LINE__ written here would name this helper; __FILE__ is
// the same for every caller in this file.
void LogError(const char* text, int line)
{
    LogMessage(text, 0, __FILE__, line, 1, nullptr);
}

void LogWarning(const char* text, int line)
{
    LogMessage(text, 0, __FILE__, line, 512, nullptr);
}

AudioManager* Settings()
{
    return GetAudioManagerInstance();
}

// Accepts a null manager, so callers can chain it onto Settings() and test one pointer; null also
// when the manager has no engine system.
AudioSystem* EngineOf(AudioManager* manager)
{
    return manager != nullptr ? manager->GetEngineSystem() : nullptr;
}

// The obsolete setters of the output: they go through the configuration
// record, which the running engine applies.
template <class Change> void ApplyObsoleteSetting(const char* what, Change change)
{
    std::string text = "Setting the ";
    text += what;
    text += " directly is obsolete: change the audio configuration instead";
    LogWarning(text.c_str(), __LINE__);
    AudioManager* manager = Settings();
    // Starting from the current configuration keeps the other fields: setting a sample rate of
    // 48000 changes sampleRate and sends speakerMode and dspBufferSize back as they were. Without
    // a manager the record stays zeroed apart from the change and is never applied.
    AudioConfiguration configuration{};
    if (manager != nullptr)
        manager->GetConfiguration(configuration);
    change(configuration);
    if (manager == nullptr || !manager->SetConfiguration(configuration))
    {
        text = "The audio configuration with the new ";
        text += what;
        text += " could not be applied";
        LogWarning(text.c_str(), __LINE__);
    }
}

// A recording device named by a script; -1 when there are none.
int32_t DeviceOf(ScriptObject* name)
{
    // Callers take any result other than -1 as proof that a manager exists, and call Settings()
    // again without a null test.
    AudioManager* manager = Settings();
    return manager != nullptr ? manager->FindRecordDevice(ScriptStringArg(name).AsString()) : -1;
}

// Fills the array with the master mix's wave data or spectrum of one output channel.
template <class Read> void ReadMasterData(ScriptObject* samples, int32_t channel, Read read)
{
    // Engine and master group come first: while either is missing the call returns quietly, before
    // the arguments are looked at, and the array keeps its old contents.
    AudioManager* manager = Settings();
    AudioSystem* system = EngineOf(manager);
    AudioChannelGroup* master = nullptr;
    if (system == nullptr || system->getMasterChannelGroup(&master) != kAudioOk || master == nullptr)
        return;
    // Channels count from 0: with 2 output channels, 0 and 1 pass, while 2 or -1 raises. A failed
    // format query raises too, since the channel then cannot be checked.
    int32_t outputChannels = 0;
    if (system->getSoftwareFormat(nullptr, nullptr, &outputChannels, nullptr, nullptr, nullptr) != kAudioOk ||
        channel < 0 || channel >= outputChannels)
        RaiseArgumentException("The channel %d is not one of the %d output channels", channel, outputChannels);
    if (samples == nullptr)
        RaiseArgumentException("The sample array is null");
    const uint32_t length = GetScriptArrayLength(samples);
    if (length == 0)
        return;
    // The engine writes straight into the script array's own storage, and the array's length
    // decides how many values are asked for.
    read(master, static_cast<float*>(ScriptArrayElementAddress(samples, 0, sizeof(float))), int32_t(length),
         channel);
}

// Shared by the settings that no longer do anything; as __LINE__ is taken here, their errors all
// carry this one line.
void LogObsolete()
{
    LogError("This audio setting is obsolete and has no effect", __LINE__);
}

} // namespace

int32_t AudioSettingsGetDriverSpeakerMode()
{
    AudioManager* manager = Settings();
    return manager != nullptr ? manager->driverSpeakerMode : 0;
}

int32_t AudioSettingsGetSpeakerMode()
{
    AudioManager* manager = Settings();
    return manager != nullptr ? manager->speakerMode : 0;
}

// The lambda alters only speakerMode in the record it is handed. There is no return value, so a
// failure shows only as a logged warning.
void AudioSettingsSetSpeakerMode(int32_t mode)
{
    ApplyObsoleteSetting("speaker mode", [mode](AudioConfiguration& c) { c.speakerMode = mode; });
}

// Scripts reach this one as get_profilerCaptureFlags, as the list below shows.
int32_t AudioSettingsGetScriptVisibleInteger()
{
    AudioManager* manager = Settings();
    return manager != nullptr ? manager->scriptVisibleInteger : 0;
}

double AudioSettingsGetDspTime()
{
    AudioManager* manager = Settings();
    return manager != nullptr ? manager->GetDSPTime() : 0.0;
}

// Asks the engine rather than the stored configuration. A 0 can mean no manager, no engine or a
// query that left the rate unset; only disabled audio is logged as the cause.
int32_t AudioSettingsGetOutputSampleRate()
{
    AudioManager* manager = Settings();
    AudioSystem* system = EngineOf(manager);
    if (system == nullptr)
    {
        if (manager != nullptr && manager->IsAudioDisabled())
            LogError("The output sample rate is 0: audio is disabled in the project's settings", __LINE__);
        return 0;
    }
    int32_t rate = 0;
    system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    return rate;
}

void AudioSettingsSetOutputSampleRate(int32_t rate)
{
    ApplyObsoleteSetting("output sample rate", [rate](AudioConfiguration& c) { c.sampleRate = rate; });
}

void AudioSettingsSetDspBufferSize(int32_t size)
{
    ApplyObsoleteSetting("DSP buffer size", [size](AudioConfiguration& c) { c.dspBufferSize = size; });
}

// Without a manager, or with a null target, nothing is written, so the caller's record should be
// initialised before the call.
void AudioSettingsGetConfiguration(AudioConfiguration* out)
{
    AudioManager* manager = Settings();
    if (manager != nullptr && out != nullptr)
        manager->GetConfiguration(*out);
}

uint8_t AudioSettingsSetConfiguration(const AudioConfiguration* configuration)
{
    AudioManager* manager = Settings();
    if (manager == nullptr || configuration == nullptr)
        return ScriptBoolResult(false);
    manager->SetConfiguration(*configuration);
    // The answer tells whether the manager has an engine system after the change; the value
    // SetConfiguration itself returns is not used here, unlike in ApplyObsoleteSetting.
    return ScriptBoolResult(manager->GetEngineSystem() != nullptr);
}

uint8_t AudioSettingsIsAudioDisabled()
{
    AudioManager* manager = Settings();
    return ScriptBoolResult(manager != nullptr && manager->IsAudioDisabled());
}

ScriptObject* AudioSettingsNewClip()
{
    SceneObject* clip =
        CreateObjectOfType(SoundClip::GetClassTypeInfo(), 0, MemoryCategory(50), kCreateRegisteredLocked);
    return ScriptObjectResult(clip);
}

float AudioListenerGetVolume()
{
    AudioManager* manager = Settings();
    return manager != nullptr ? manager->GetVolume() : 0.0f;
}

void AudioListenerSetVolume(float volume)
{
    if (AudioManager* manager = Settings())
        manager->SetVolume(volume);
}

uint8_t AudioListenerIsPaused()
{
    AudioManager* manager = Settings();
    return ScriptBoolResult(manager != nullptr && manager->IsListenerPaused());
}

void AudioListenerSetPaused(uint8_t paused)
{
    if (AudioManager* manager = Settings())
        manager->SetListenerPause(ScriptBoolArgument(paused));
}

// ReadMasterData supplies the master group, buffer, length and checked channel; the lambda's
// offset parameter receives that channel index.
void AudioListenerGetOutputData(ScriptObject* samples, int32_t channel)
{
    ReadMasterData(samples, channel, [](AudioChannelGroup* master, float* values, int32_t count, int32_t offset) {
        master->getWaveData(values, count, offset);
    });
}

void AudioListenerGetSpectrumData(ScriptObject* samples, int32_t channel, int32_t window)
{
    ReadMasterData(samples, channel,
                   [window](AudioChannelGroup* master, float* values, int32_t count, int32_t offset) {
                       master->getSpectrum(values, count, offset, window);
                   });
}

// Results go to the caller only after the engine has answered; on a missing engine or a failed
// query the caller's variables keep their values.
void AudioSettingsGetDspBufferSize(int32_t* length, int32_t* count)
{
    AudioManager* manager = Settings();
    AudioSystem* system = EngineOf(manager);
    if (system == nullptr)
    {
        if (manager != nullptr && manager->IsAudioDisabled())
            LogError("The DSP buffer size cannot be read: audio is disabled in the project's settings", __LINE__);
        return;
    }
    uint32_t bufferLength = 0;
    int32_t buffers = 0;
    if (GANNET_CHECK_AUDIO(system->getDSPBufferSize(&bufferLength, &buffers)) != kAudioOk)
        return;
    if (length != nullptr)
        *length = int32_t(bufferLength);
    if (count != nullptr)
        *count = buffers;
}

// Logs an error on each read and gives a fixed 0, so scripts that still name the property find a
// binding.
int32_t AudioSettingsGetHardwareVoices()
{
    LogObsolete();
    return 0;
}

int32_t AudioSettingsGetOutputBufferCount()
{
    LogObsolete();
    return 0;
}

int32_t AudioSettingsGetDriverCapabilities()
{
    LogObsolete();
    return 0;
}

void AudioSettingsSetHardwareVoices(int32_t)
{
    LogObsolete();
}

void AudioSettingsSetOutputBufferCount(int32_t)
{
    LogObsolete();
}

void AudioSettingsSetDriverCapabilities(int32_t)
{
    LogObsolete();
}

ScriptObject* MicrophoneGetDevices()
{
    AudioManager* manager = Settings();
    std::vector<String> names;
    if (manager != nullptr)
        names = manager->GetRecordDeviceNames();
    return NewScriptStringArray(names);
}

ScriptObject* MicrophoneStart(ScriptObject* device, uint8_t loop, int32_t seconds, int32_t frequency)
{
    const int32_t driver = DeviceOf(device);
    if (driver == -1)
        return nullptr;
    // Settings() needs no null test, because DeviceOf gives -1 without a manager. StartRecording
    // answers with an object id, and 0 is taken as no object, which scripts see as null.
    const int32_t id = Settings()->StartRecording(driver, ScriptBoolArgument(loop), seconds, frequency);
    return id != 0 ? ScriptObjectResultById(id) : nullptr;
}

void MicrophoneEnd(ScriptObject* device)
{
    const int32_t driver = DeviceOf(device);
    if (driver != -1)
        Settings()->StopRecording(driver);
}

uint8_t MicrophoneIsRecording(ScriptObject* device)
{
    const int32_t driver = DeviceOf(device);
    return ScriptBoolResult(driver != -1 && Settings()->IsRecording(driver));
}

// An unknown device also gives 0, so 0 alone does not show that the device exists or has begun
// recording.
int32_t MicrophoneGetPosition(ScriptObject* device)
{
    const int32_t driver = DeviceOf(device);
    return driver != -1 ? int32_t(Settings()->GetRecordPosition(driver)) : 0;
}

// The manager takes both limits by reference, so one null pointer is enough to skip the query; the
// caller's variables then stay as they were.
void MicrophoneGetDeviceCaps(ScriptObject* device, int32_t* minFrequency, int32_t* maxFrequency)
{
    const int32_t driver = DeviceOf(device);
    if (driver == -1 || minFrequency == nullptr || maxFrequency == nullptr)
        return;
    Settings()->GetRecordDeviceCaps(driver, *minFrequency, *maxFrequency);
}

namespace
{
// One line per binding, the script name beside its native function. Both arrays below are made
// from this list, so a new entry lands at the same index in each.
#define AUDIO_SETTINGS(X)                                                                                      \
    X("GannetCore.AudioSettings::get_driverSpeakerMode", AudioSettingsGetDriverSpeakerMode)                  \
    X("GannetCore.AudioSettings::get_speakerMode", AudioSettingsGetSpeakerMode)                              \
    X("GannetCore.AudioSettings::set_speakerMode", AudioSettingsSetSpeakerMode)                              \
    X("GannetCore.AudioSettings::get_profilerCaptureFlags", AudioSettingsGetScriptVisibleInteger)            \
    X("GannetCore.AudioSettings::get_dspTime", AudioSettingsGetDspTime)                                      \
    X("GannetCore.AudioSettings::get_outputSampleRate", AudioSettingsGetOutputSampleRate)                    \
    X("GannetCore.AudioSettings::set_outputSampleRate", AudioSettingsSetOutputSampleRate)                    \
    X("GannetCore.AudioSettings::SetDSPBufferSize", AudioSettingsSetDspBufferSize)                           \
    X("GannetCore.AudioSettings::GetConfiguration_ByRef", AudioSettingsGetConfiguration)                  \
    X("GannetCore.AudioSettings::SetConfiguration_ByRef", AudioSettingsSetConfiguration)                  \
    X("GannetCore.AudioSettings::get_audioDisabled", AudioSettingsIsAudioDisabled)                           \
    X("GannetCore.AudioSettings::NewClip", AudioSettingsNewClip)                                             \
    X("GannetCore.AudioListener::get_volume", AudioListenerGetVolume)                                        \
    X("GannetCore.AudioListener::set_volume", AudioListenerSetVolume)                                        \
    X("GannetCore.AudioListener::get_pause", AudioListenerIsPaused)                                          \
    X("GannetCore.AudioListener::set_pause", AudioListenerSetPaused)                                         \
    X("GannetCore.AudioListener::GetOutputDataHelper", AudioListenerGetOutputData)                           \
    X("GannetCore.AudioListener::GetSpectrumDataHelper", AudioListenerGetSpectrumData)                       \
    X("GannetCore.AudioSettings::GetDSPBufferSize", AudioSettingsGetDspBufferSize)                           \
    X("GannetCore.AudioSettings::get_hardwareVoices", AudioSettingsGetHardwareVoices)                        \
    X("GannetCore.AudioSettings::get_outputBufferCount", AudioSettingsGetOutputBufferCount)                  \
    X("GannetCore.AudioSettings::get_driverCapabilities", AudioSettingsGetDriverCapabilities)                \
    X("GannetCore.AudioSettings::set_hardwareVoices", AudioSettingsSetHardwareVoices)                        \
    X("GannetCore.AudioSettings::set_outputBufferCount", AudioSettingsSetOutputBufferCount)                  \
    X("GannetCore.AudioSettings::set_driverCapabilities", AudioSettingsSetDriverCapabilities)                \
    X("GannetCore.Microphone::get_devices", MicrophoneGetDevices)                                            \
    X("GannetCore.Microphone::Start", MicrophoneStart)                                                       \
    X("GannetCore.Microphone::End", MicrophoneEnd)                                                           \
    X("GannetCore.Microphone::IsRecording", MicrophoneIsRecording)                                           \
    X("GannetCore.Microphone::GetPosition", MicrophoneGetPosition)                                           \
    X("GannetCore.Microphone::GetDeviceCaps", MicrophoneGetDeviceCaps)

// Each entry brings its own trailing comma, which lets the closing nullptr follow the last one
// directly.
#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The closing nullptr marks the end, as no count is given to the table.
const char* const kAudioSettingsNames[] = {AUDIO_SETTINGS(BINDING_NAME) nullptr};
const void* const kAudioSettingsFunctions[] = {AUDIO_SETTINGS(BINDING_FUNCTION) nullptr};
} // namespace

// A namespace-scope const has internal linkage by default; the extern declaration in the included
// header is what makes this table visible to other translation units.
const ScriptBindingTable kAudioSettingsBindings = {kAudioSettingsNames, kAudioSettingsFunctions};
