#include "audio/engine/SoundClipServices.h"

#include "audio/engine/SoundClip.h"

SoundClip* CreateStreamedClipFromHolder(void* dataHolder, const char* name, int32_t first, int32_t second,
                                        int32_t third)
{
    (void)dataHolder;
    (void)name;
    (void)first;
    (void)second;
    (void)third;
    return nullptr;
}

bool IsSupportedSoundFileName(const char* name)
{
    return SoundSample::IsSupportedSoundName(name);
}
