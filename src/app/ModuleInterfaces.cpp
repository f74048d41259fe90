#include "app/ModuleInterfaces.h"

#include <atomic>

static std::atomic<AudioModuleInterface*> s_AudioModule{nullptr};

AudioModuleInterface* GetAudioModule()
{
    return s_AudioModule.load(std::memory_order_acquire);
}

void SetAudioModule(AudioModuleInterface* module)
{
    s_AudioModule.store(module, std::memory_order_release);
}

bool AudioModuleQuery()
{
    AudioModuleInterface* module = GetAudioModule();
    return module && module->Query();
}

static std::atomic<TextModuleInterface*> s_TextModule{nullptr};

TextModuleInterface* GetTextModule()
{
    return s_TextModule.load(std::memory_order_acquire);
}

void SetTextModule(TextModuleInterface* module)
{
    s_TextModule.store(module, std::memory_order_release);
}
