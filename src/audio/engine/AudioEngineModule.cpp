#include "audio/engine/AudioEngineModule.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "audio/engine/AudioManager.h"
#include "audio/engine/AudioMemory.h"
#include "audio/engine/SoundRegistry.h"
#include "core/memory/NewTagged.h"
#include "object/types/TypeRegistry.h"

namespace
{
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
    AudioEngineModule* module = NewTaggedWithFlags<AudioEngineModule>(kAudioObjectCategory, kAllocateNullOnFailure);
    SetAudioModule(module);
    if (module != nullptr)
    {
        SetFrameHook(kAudioFixedUpdateHookSlot, &AudioFixedUpdateHook);
        SetFrameHook(kAudioUpdateHookSlot, &AudioUpdateHook);
    }
}

void DestroyAudioModuleInterface()
{
    // Only our own: a test may have put another interface in the slot.
    if (AudioEngineModule* module = dynamic_cast<AudioEngineModule*>(GetAudioModule()))
    {
        SetFrameHook(kAudioFixedUpdateHookSlot, nullptr);
        SetFrameHook(kAudioUpdateHookSlot, nullptr);
        DeleteTagged(module, kAudioObjectCategory);
        SetAudioModule(nullptr);
    }
}
} // namespace

void AudioFixedUpdateHook()
{
    if (!IsWorldRunningThisFrame())
        return;
    if (AudioManager* manager = GetAudioManagerInstance())
        manager->FixedUpdate();
}

void AudioUpdateHook()
{
    AudioManager* manager = GetAudioManagerInstance();
    if (manager == nullptr)
        return;
    manager->Update();
    if (SoundRegistry* registry = manager->GetSoundRegistry())
        registry->Update();
}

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
