#pragma once

#include <cstdint>

// Event list run first by the housekeeping.
constexpr int kSceneSwitchEventList = 8;
// The deferred-call group run by the housekeeping.
constexpr uint32_t kSceneSwitchDeferredMask = 16;

// The steps that layers above the shell carry out; each one the layer has not
// installed is skipped.
struct SceneSwitchServices
{
    // Destroys the pooled render textures not in use.
    void (*purgeRenderTextures)() = nullptr;
    // The calling thread's graphics device forgets its cached state.
    void (*forgetDeviceState)() = nullptr;
    // The script runtime collects its garbage of every generation.
    void (*collectScriptGarbage)() = nullptr;
    // The render lists' update after a scene switch.
    void (*runRenderListSceneStep)() = nullptr;
    // Re-applies the current quality level without its expensive changes.
    void (*reapplyQualityLevel)() = nullptr;
};
SceneSwitchServices& GetSceneSwitchServices();

// The fixed clean-up and re-apply sequence run on the main thread each time a
// loaded scene has been integrated, the first scene too.
void RunSceneSwitchHousekeeping();
