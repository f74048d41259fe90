#include "audio/engine/AudioEngineModule.h"

#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "audio/engine/AudioManager.h"
#include "core/memory/Allocation.h"
#include "object/types/TypeRegistry.h"

#include <new>

namespace
{
constexpr MemoryCategory kAudioObjectCategory = MemoryCategory(26);

// The audio slot of the module interfaces until the audio module's own
// interface takes its place: it answers whether sound can be played.
class AudioEngineModule : public AudioModuleInterface
{
public:
    bool Query() override
    {
        AudioManager* manager = GetAudioManagerInstance();
        return manager != nullptr && manager->GetEngineSystem() != nullptr;
    }
};

void CreateAudioModuleInterface()
{
    // The engine started again in one process: its interface is kept.
    if (dynamic_cast<AudioEngineModule*>(GetAudioModule()))
        return;
    void* block = AllocateTaggedWithFlags(sizeof(AudioEngineModule), 16, kAudioObjectCategory,
                                          kAllocateNullOnFailure, __FILE__, __LINE__);
    SetAudioModule(block ? new (block) AudioEngineModule() : nullptr);
}

void DestroyAudioModuleInterface()
{
    // Only our own: a test may have put another interface in the slot.
    if (AudioEngineModule* module = dynamic_cast<AudioEngineModule*>(GetAudioModule()))
    {
        module->~AudioEngineModule();
        FreeTagged(module, kAudioObjectCategory);
        SetAudioModule(nullptr);
    }
}
} // namespace

void RegisterAudioEngineClasses()
{
    RegisterClass<AudioManager>({kAudioManagerClassId, "AudioManager"});
}

void RegisterModule_AudioEngine()
{
    RegisterAudioEngineClasses();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->createInterfaces.Register(&CreateAudioModuleInterface, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyAudioModuleInterface, nullptr);
}
