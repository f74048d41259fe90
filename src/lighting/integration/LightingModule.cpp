#include "lighting/integration/LightingModule.h"

#include "app/FrameHooks.h"
#include "app/ModuleInterfaces.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/Allocation.h"
#include "gfx/probes/EnvironmentProbeManager.h"
#include "lighting/integration/LightingDrawHooks.h"
#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/integration/LightingInstanceDirectHooks.h"
#include "lighting/integration/LightingRuntimeInstanceHooks.h"
#include "lighting/integration/LightingRuntimeParameterHooks.h"
#include "lighting/integration/LightingRuntimeVolumeHooks.h"
#include "lighting/integration/LightingRuntimeUpdateManager.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/integration/PrecomputedLightingManager.h"

#include <new>

namespace
{

constexpr uint32_t kLightingManagerAlignment = 16;

LightingManager* s_LightingManager = nullptr;
LightingIntegrationBlockSource s_ManagerBlockSource = nullptr;
bool s_ManagerFromTestSource = false;

// Captures that wait for the lighting wait until the scene's lighting data
// is all loaded; with no manager nothing holds them back.
bool LightingReadyForCapture(EnvironmentProbe&)
{
    return !s_LightingManager || s_LightingManager->AllObjectsReady();
}

} // namespace

LightingManager* GetLightingManager()
{
    return s_LightingManager;
}

bool IsLightingManagerAvailable()
{
    return s_LightingManager != nullptr;
}

void SetLightingManagerBlockSourceForTesting(LightingIntegrationBlockSource source)
{
    s_ManagerBlockSource = source;
}

void CreateLightingModule()
{
    StartLightingIntegration();
    // The update manager the first data load makes runs the runtime's world.
    InstallRuntimeLightingUpdateManager();
    // The runtime reads the loaded data through these.
    InstallLightingRuntimeDataHooks();
    InstallLightingRuntimeInstanceHooks();
    InstallLightingRuntimeParameterHooks();
    InstallLightingRuntimeVolumeHooks();
    InstallLightingInstanceDirectHooks();
    // The draws bind the scene's lightmaps through these.
    InstallLightingDrawHooks();

    void* block = s_ManagerBlockSource
                      ? s_ManagerBlockSource(uint32_t(sizeof(LightingManager)), kLightingManagerAlignment)
                      : AllocateTaggedWithFlags(uint32_t(sizeof(LightingManager)), kLightingManagerAlignment,
                                                kLightingManagerCategory, kAllocateNullOnFailure, __FILE__, __LINE__);
    s_ManagerFromTestSource = s_ManagerBlockSource != nullptr;
    s_LightingManager = block ? new (block) LightingManager : nullptr;
    SetLightingModule(s_LightingManager);

    GetEventCallbackLists().lists[kLightingShutdownEventList].Register(&DestroyLightingModule, nullptr);
    // The frame step needs a manager; without one the slot stays as it was.
    if (s_LightingManager)
    {
        SetFrameHook(kLightingFrameHook, &LightingFrameHook);
        GetProbeCaptureHooks().lightingReady = &LightingReadyForCapture;
    }
}

void LightingFrameHook()
{
    // The slot can outlive the manager (a shutdown that already ran).
    if (LightingManager* manager = s_LightingManager)
        manager->Update();
    // After the update published this frame's realtime lightmaps.
    RefreshLightmapBindings();
}

void DestroyLightingModule()
{
    // Consumers asking during later shutdown steps must find no module.
    SetLightingModule(nullptr);
    if (GetProbeCaptureHooks().lightingReady == &LightingReadyForCapture)
        GetProbeCaptureHooks().lightingReady = nullptr;
    if (LightingManager* manager = s_LightingManager)
    {
        s_LightingManager = nullptr;
        manager->~LightingManager();
        if (!s_ManagerFromTestSource)
            FreeTagged(manager, kLightingManagerCategory);
    }
    // Only now: the manager and its update manager may free runtime blocks.
    StopLightingIntegration();
    UninstallLightingRuntimeDataHooks();
    UninstallLightingRuntimeInstanceHooks();
    UninstallLightingRuntimeParameterHooks();
    UninstallLightingRuntimeVolumeHooks();
    UninstallLightingInstanceDirectHooks();
    UninstallLightingDrawHooks();
}
