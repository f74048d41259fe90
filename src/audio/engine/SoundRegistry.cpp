#include "audio/engine/SoundRegistry.h"

#include "core/memory/Allocation.h"

#include <new>

namespace
{
constexpr MemoryCategory kAudioObjectCategory = MemoryCategory(26);
}

SoundRegistry* SoundRegistry::Create()
{
    void* block = AllocateTaggedWithFlags(sizeof(SoundRegistry), 16, kAudioObjectCategory, 0, __FILE__, __LINE__);
    return block != nullptr ? new (block) SoundRegistry() : nullptr;
}

void SoundRegistry::Destroy(SoundRegistry* registry)
{
    if (registry == nullptr)
        return;
    registry->~SoundRegistry();
    FreeTagged(registry, kAudioObjectCategory);
}

// No engine sounds are shared yet: nothing to update or flush.
void SoundRegistry::Update()
{
}

void SoundRegistry::Shutdown()
{
}
