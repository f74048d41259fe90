// Opening random bytes as an engine sound in memory, through the decoder's
// virtual I/O: every input gives a result code, and a sound that opens plays
// one block and is released.
#include "FuzzSupport.h"
#include "platform/audio/AudioEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static AudioSystem* system = []
    {
        QuietFuzzLog();
        AudioSystem* made = nullptr;
        if (AudioSystemCreate(&made) != kAudioOk || made->setOutput(kAudioOutputCapture) != kAudioOk ||
            made->setDSPBufferSize(64, 2) != kAudioOk || made->init(4, 0, nullptr) != kAudioOk)
            return static_cast<AudioSystem*>(nullptr);
        return made;
    }();
    FUZZ_CHECK(system != nullptr);
    for (uint32_t mode : {uint32_t(kAudioModeOpenMemory), uint32_t(kAudioModeOpenMemory | kAudioModeCreateStream)})
    {
        AudioCreateSoundInfo info;
        info.length = static_cast<uint32_t>(size);
        AudioSound* sound = nullptr;
        AudioResult result = system->createSound(reinterpret_cast<const char*>(data), mode, &info, &sound);
        FUZZ_CHECK(result >= 0 && result <= kAudioLastResultCode);
        FUZZ_CHECK((result == kAudioOk) == (sound != nullptr));
        if (sound == nullptr)
            continue;
        AudioChannel channel;
        if (system->playSound(-1, sound, false, &channel) == kAudioOk)
            FUZZ_CHECK(system->captureBlocks(2) == kAudioOk);
        FUZZ_CHECK(sound->release() == kAudioOk);
        FUZZ_CHECK(system->update() == kAudioOk);
        system->clearCaptured();
    }
    return 0;
}
