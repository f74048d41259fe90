/*
 * Finds the recording devices and records from them into sound clips. Listing the devices fills
 * recordingDeviceNames, which FindRecordDevice uses to turn a name into the driver index that the
 * other calls take. StartRecording builds a clip and an engine sound of a fixed length, starts the
 * device on that sound and returns the clip's instance id. Listing and starting need the user's
 * microphone permission, and without an engine the calls return a neutral value.
 */
#include "audio/engine/AudioManager.h"

#include "audio/engine/AudioThreadCheck.h"
#include "audio/engine/AudioMemory.h"
#include "audio/engine/SoundClip.h"
#include "audio/engine/SoundRegistry.h"
#include "app/UserAuthorization.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "object/types/TypeRegistry.h"
#include "platform/audio/AudioEngine.h"

#include <cstring>
#include <limits>
#include <string>

// Null clears the stored id. FindRecordDevice compares it with the drivers' identifiers when a
// name is not in the list.
void AudioManager::SetDefaultRecordDevice(const uint8_t deviceId[16])
{
    if (deviceId != nullptr)
        std::memcpy(defaultRecordingDevice, deviceId, sizeof defaultRecordingDevice);
    else
        std::memset(defaultRecordingDevice, 0, sizeof defaultRecordingDevice);
}

int32_t AudioManager::GetOutputDriverCount() const
{
    CheckAudioThread("AudioManager::GetOutputDriverCount");
    if (engineSystem == nullptr)
        return 0;
    int32_t count = 0;
    if (GANNET_CHECK_AUDIO(engineSystem->getNumDrivers(&count)) != kAudioOk)
        return 0;
    return count;
}

namespace
{
constexpr const char* kRecordingClipName = "Microphone recording";

bool MicrophoneGranted()
{
    return HasUserAuthorization(kUserAuthorizationMicrophone);
}

void LogRecordError(const char* step, int32_t result)
{
    std::string message = step;
    if (result != kAudioOk)
    {
        message += " (";
        message += std::to_string(result);
        message += ": ";
        message += AudioEngineErrorText(result);
        message += ")";
    }
    LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1, nullptr);
}

struct RecordFormat
{
    uint32_t capability;
    int32_t format;
    uint32_t bytes;
};
// First match wins; none of them records 16-bit.
constexpr RecordFormat kRecordFormats[] = {
    {kAudioRecordCapsPcm16, kAudioFormatPcm16, 2}, {kAudioRecordCapsPcm8, kAudioFormatPcm8, 1},
    {kAudioRecordCapsPcm24, kAudioFormatPcm24, 3}, {kAudioRecordCapsPcm32, kAudioFormatPcm32, 4},
    {kAudioRecordCapsPcmFloat, kAudioFormatPcmFloat, 4},
};
} // namespace

// Rebuilds the name map from scratch, so indices from an earlier device list do not survive.
// Without an engine or the permission the map stays empty, and FindRecordDevice then answers -1.
std::vector<String> AudioManager::GetRecordDeviceNames()
{
    CheckAudioThread("AudioManager::GetRecordDeviceNames");
    std::vector<String> names;
    recordingDeviceNames.clear();
    if (engineSystem == nullptr || !MicrophoneGranted())
        return names;
    int32_t count = 0;
    if (GANNET_CHECK_AUDIO(engineSystem->getRecordNumDrivers(&count)) != kAudioOk)
        return names;
    for (int32_t driver = 0; driver < count; ++driver)
    {
        char read[256] = {};
        if (GANNET_CHECK_AUDIO(engineSystem->getRecordDriverInfo(driver, read, sizeof read, nullptr)) != kAudioOk)
            read[0] = '\0';
        String name(read);
        // Names must be unique, as they are the map's keys. Three devices called "Mic" become
        // "Mic", "Mic (1)" and "Mic (2)"; each try starts again from the name as read. A device
        // whose name could not be read goes through the same steps with an empty name, so it keeps
        // its index.
        for (int32_t suffix = 1; recordingDeviceNames.count(name) != 0; ++suffix)
        {
            name = String(read);
            name += " (";
            name += std::to_string(suffix).c_str();
            name += ")";
        }
        recordingDeviceNames[name] = driver;
        names.push_back(name);
    }
    return names;
}

// Returns -1 only when no device can be listed at all. A name that is not in the map falls back to
// the driver whose identifier equals the stored default, and then to driver 0. The map is filled
// here only while it is empty; a later change of devices shows after the next
// GetRecordDeviceNames.
int32_t AudioManager::FindRecordDevice(const String& name)
{
    if (recordingDeviceNames.empty())
        GetRecordDeviceNames();
    if (recordingDeviceNames.empty())
        return -1;
    auto found = recordingDeviceNames.find(name);
    if (found != recordingDeviceNames.end())
        return found->second;
    int32_t count = 0;
    if (engineSystem == nullptr || GANNET_CHECK_AUDIO(engineSystem->getRecordNumDrivers(&count)) != kAudioOk)
        return 0;
    for (int32_t driver = 0; driver < count; ++driver)
    {
        uint8_t identifier[16] = {};
        if (engineSystem->getRecordDriverInfo(driver, nullptr, 0, identifier) == kAudioOk &&
            std::memcmp(identifier, defaultRecordingDevice, 16) == 0)
            return driver;
    }
    return 0;
}

// Writes both outputs on success only, so the caller has to give them values beforehand.
void AudioManager::GetRecordDeviceCaps(int32_t driver, int32_t& minFrequency, int32_t& maxFrequency)
{
    if (engineSystem == nullptr)
        return;
    uint32_t caps = 0;
    int32_t low = 0, high = 0;
    const int32_t result = engineSystem->getRecordDriverCaps(driver, &caps, &low, &high);
    if (result != kAudioOk)
    {
        LogRecordError("The recording device's capabilities could not be read", result);
        return;
    }
    minFrequency = low;
    maxFrequency = high;
}

// Makes the mono sound that a recording is written into, in the first format of kRecordFormats the
// device offers, or 16-bit when it offers none. The caller owns the result. Seconds and frequency
// must be above 0, which StartRecording checks before it calls.
EngineSound* AudioManager::CreateRecordSound(int32_t driver, int32_t seconds, int32_t frequency, SoundClip* clip)
{
    if (engineSystem == nullptr || soundRegistry == nullptr)
        return nullptr;
    uint32_t caps = 0;
    int32_t result = engineSystem->getRecordDriverCaps(driver, &caps, nullptr, nullptr);
    if (result != kAudioOk)
    {
        LogRecordError("The recording device's capabilities could not be read", result);
        return nullptr;
    }
    RecordFormat chosen{0, kAudioFormatPcm16, 2};
    for (const RecordFormat& format : kRecordFormats)
        if ((caps & format.capability) != 0)
        {
            chosen = format;
            break;
        }
    // The open record holds the length in 32 bits: a longer recording is refused.
    const uint64_t bytes = uint64_t(chosen.bytes) * uint64_t(seconds) * uint64_t(frequency);
    // Ten seconds at 44100 Hz in 16-bit take 2 * 10 * 44100 = 882000 bytes. The factors are
    // widened before they are multiplied: even 4 bytes with the largest seconds and frequency stay
    // below 2^64, so the comparison sees the true product.
    if (bytes > std::numeric_limits<uint32_t>::max())
    {
        LogRecordError("The recording is too long for its sound: fewer seconds or a lower frequency", kAudioOk);
        return nullptr;
    }
    AudioCreateSoundInfo record;
    record.length = uint32_t(bytes);
    record.channels = 1;
    record.defaultFrequency = frequency;
    record.format = chosen.format;
    EngineSound* sound = nullptr;
    result = soundRegistry->CreateSound(&sound, nullptr, kAudioModeOpenUser | kAudioModeSoftware | kAudioMode3D,
                                        clip, 0, 0, &record);
    if (result != kAudioOk)
    {
        LogRecordError("The recording sound could not be created", result);
        return nullptr;
    }
    return sound;
}

// Returns the instance id of the new clip, or 0 when nothing was started. The clip is made first
// because the sound is created for it, and each failure after that point destroys what exists so
// far.
int32_t AudioManager::StartRecording(int32_t driver, bool loop, int32_t seconds, int32_t frequency)
{
    CheckAudioThread("AudioManager::StartRecording");
    if (engineSystem == nullptr || !MicrophoneGranted())
        return 0;
    if (seconds <= 0)
    {
        LogRecordError("A recording needs a length above 0 seconds", kAudioOk);
        return 0;
    }
    if (frequency <= 0)
    {
        LogRecordError("A recording needs a frequency above 0", kAudioOk);
        return 0;
    }
    SceneObject* made =
        CreateObjectOfType(SoundClip::GetClassTypeInfo(), 0, MemoryCategory(50), kCreateRegisteredLocked);
    if (made == nullptr)
        return 0;
    SoundClip* clip = static_cast<SoundClip*>(made);
    EngineSound* sound = CreateRecordSound(driver, seconds, frequency, clip);
    if (sound == nullptr)
    {
        DestroySceneObject(clip);
        return 0;
    }
    const int32_t result = EngineSound::StartRecording(engineSystem, driver, sound, loop);
    if (result != kAudioOk)
    {
        // The clip has not adopted the sound yet, so the two are released separately.
        DeleteTagged(sound, kAudioObjectCategory);
        DestroySceneObject(clip);
        LogRecordError("The recording could not be started", result);
        return 0;
    }
    clip->Reset();
    clip->AdoptSound(sound);
    clip->SetName(kRecordingClipName);
    return clip->GetInstanceId();
}

bool AudioManager::StopRecording(int32_t driver)
{
    if (engineSystem == nullptr)
        return false;
    return GANNET_CHECK_AUDIO(engineSystem->recordStop(driver)) == kAudioOk;
}

bool AudioManager::IsRecording(int32_t driver)
{
    if (engineSystem == nullptr)
        return false;
    // Stays false when the engine cannot answer.
    bool recording = false;
    GANNET_CHECK_AUDIO(engineSystem->isRecording(driver, &recording));
    return recording;
}

uint32_t AudioManager::GetRecordPosition(int32_t driver)
{
    if (engineSystem == nullptr)
        return 0;
    uint32_t position = 0;
    GANNET_CHECK_AUDIO(engineSystem->getRecordPosition(driver, &position));
    return position;
}
