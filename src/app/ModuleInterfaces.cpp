/*
 * Stores one plain pointer per optional module and hands it out through getter and setter pairs
 * generated from the list macro in the header. The terrain physics pointer has its own
 * hand-written pair. The audio helpers at the end read the registry on each call, so they follow
 * whatever module is set at that moment.
 */
#include "app/ModuleInterfaces.h"

namespace
{

struct ModuleInterfaceTable
{
#define GANNET_MODULE_FIELD(Name) Name##ModuleInterface* Name = nullptr;
    GANNET_MODULE_INTERFACES(GANNET_MODULE_FIELD)
#undef GANNET_MODULE_FIELD
};

ModuleInterfaceTable s_Modules;
TerrainPhysicsModuleInterface* s_TerrainPhysics = nullptr;

} // namespace

#define GANNET_DEFINE_MODULE_ACCESSORS(Name)                                                                 \
    Name##ModuleInterface* Get##Name##Module()                                                               \
    {                                                                                                        \
        return s_Modules.Name;                                                                               \
    }                                                                                                        \
    void Set##Name##Module(Name##ModuleInterface* module)                                                    \
    {                                                                                                        \
        s_Modules.Name = module;                                                                             \
    }
// For the entry Audio this defines GetAudioModule and SetAudioModule over s_Modules.Audio.
GANNET_MODULE_INTERFACES(GANNET_DEFINE_MODULE_ACCESSORS)
#undef GANNET_DEFINE_MODULE_ACCESSORS

TerrainPhysicsModuleInterface* GetTerrainPhysicsModule()
{
    return s_TerrainPhysics;
}

void SetTerrainPhysicsModule(TerrainPhysicsModuleInterface* module)
{
    // The previous module is not deleted; null unregisters.
    s_TerrainPhysics = module;
}

bool AudioModuleQuery()
{
    AudioModuleInterface* module = GetAudioModule();
    // The base interface answers true to IsAudioDisabled, so a module that does not override it
    // counts as silent.
    return module && !module->IsAudioDisabled();
}

void AudioModuleControl::Mute(bool muted)
{
    // Muting pauses the emitters rather than changing a volume; the module's answer is dropped.
    if (AudioModuleInterface* module = GetAudioModule())
        module->SetSystemPause(muted);
}

void AudioModuleControl::Stop()
{
    if (AudioModuleInterface* module = GetAudioModule())
        module->StopStreamedTextures();
}
