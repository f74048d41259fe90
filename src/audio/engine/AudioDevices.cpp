#include "audio/engine/AudioManager.h"

#include "audio/engine/AudioThreadCheck.h"
#include "platform/audio/AudioEngine.h"

#include <cstring>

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
