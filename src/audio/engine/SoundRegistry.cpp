#include "audio/engine/SoundRegistry.h"

#include "audio/engine/AudioMemory.h"
#include "core/memory/NewTagged.h"

SoundRegistry* SoundRegistry::Create()
{
    return NewTagged<SoundRegistry>(kAudioObjectCategory);
}

void SoundRegistry::Destroy(SoundRegistry* registry)
{
    DeleteTagged(registry, kAudioObjectCategory);
}

// No engine sounds are shared yet: nothing to update or flush.
void SoundRegistry::Update()
{
}

void SoundRegistry::Shutdown()
{
}
