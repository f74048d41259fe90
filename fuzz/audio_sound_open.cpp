// Opening random bytes as an engine sound, in memory and through a sound's
// own file callbacks (all of the bytes there, or only the first half as a
// download that is still arriving), through the decoder's virtual I/O:
// every input gives a result code, and a sound that opens plays one block
// and is released.
#include "FuzzSupport.h"
#include "platform/audio/AudioEngine.h"

#include <algorithm>
#include <cstring>

namespace
{
// The bytes the sound's own callbacks hand out, and where they read; the
// name stands for it. One sound reads it at a time.
struct FuzzSource
{
    const uint8_t* data;
    uint32_t size;
    uint32_t available;
    uint32_t position;
};

AudioResult SourceOpen(const char* name, int32_t, uint32_t* fileSize, void** handle, void** userData)
{
    FuzzSource* source = reinterpret_cast<FuzzSource*>(const_cast<char*>(name));
    if (source->available == 0)
        return kAudioErrNotReady;
    source->position = 0;
    *fileSize = source->size;
    *handle = source;
    *userData = source;
    return kAudioOk;
}
AudioResult SourceClose(void*, void*)
{
    return kAudioOk;
}
AudioResult SourceRead(void*, void* buffer, uint32_t size, uint32_t* bytesRead, void* userData)
{
    FuzzSource* source = static_cast<FuzzSource*>(userData);
    if (source->available < source->position)
        return kAudioErrNotReady;
    const uint32_t given = std::min(source->available - source->position, size);
    if (given != 0)
        std::memcpy(buffer, source->data + source->position, given);
    source->position += given;
    *bytesRead = given;
    return given < size ? kAudioErrFileEndOfFile : kAudioOk;
}
AudioResult SourceSeek(void*, uint32_t position, void* userData)
{
    FuzzSource* source = static_cast<FuzzSource*>(userData);
    if (position > source->available)
        return kAudioErrFileCouldNotSeek;
    source->position = position;
    return kAudioOk;
}
} // namespace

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
    const uint32_t whole = static_cast<uint32_t>(std::min<size_t>(size, 0xFFFFFFFFu));
    FuzzSource all{data, whole, whole, 0};
    FuzzSource half{data, whole, whole / 2, 0};
    struct Pass
    {
        uint32_t mode;
        FuzzSource* source;   // null: from memory
    } passes[] = {{kAudioModeOpenMemory, nullptr},
                  {kAudioModeOpenMemory | kAudioModeCreateStream, nullptr},
                  {kAudioModeCreateSample, &all},
                  {kAudioModeCreateStream | kAudioModeNonBlocking, &half}};
    for (const Pass& pass : passes)
    {
        AudioCreateSoundInfo info;
        info.length = whole;
        const char* name = reinterpret_cast<const char*>(data);
        if (pass.source != nullptr)
        {
            info.fileOpen = &SourceOpen;
            info.fileClose = &SourceClose;
            info.fileRead = &SourceRead;
            info.fileSeek = &SourceSeek;
            name = reinterpret_cast<const char*>(pass.source);
        }
        AudioSound* sound = nullptr;
        AudioResult result = system->createSound(name, pass.mode, &info, &sound);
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
