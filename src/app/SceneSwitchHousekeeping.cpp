/*
 * Runs a fixed series of steps after a scene has been integrated. A start-up callback hands
 * RunSceneSwitchHousekeeping to the scene loader, and other layers add their steps by filling the
 * function table that GetSceneSwitchServices returns.
 */
#include "app/SceneSwitchHousekeeping.h"

#include "app/DeferredCallQueue.h"
#include "app/FatalError.h"
#include "core/containers/EventCallbackLists.h"
#include "core/threads/StartupCallbackTable.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "resources/Scene.h"

namespace {

SceneSwitchServices s_Services;

// The scene loader runs the housekeeping after each integrated scene.
void InstallHousekeeping(void*)
{
    GetSceneServices().afterLoadHousekeeping = RunSceneSwitchHousekeeping;
}

struct StartupRegistration
{
    // Constructing the static object below registers the callback, so no other code has to call
    // into this module for the housekeeping to be installed.
    StartupRegistration() { RegisterStartupCallback(InstallHousekeeping, nullptr, 0, nullptr); }
} s_StartupRegistration;

} // namespace

SceneSwitchServices& GetSceneSwitchServices()
{
    return s_Services;
}

void RunSceneSwitchHousekeeping()
{
    GetEventCallbackLists().lists[kSceneSwitchEventList].Invoke();
    if (s_Services.purgeRenderTextures)
        s_Services.purgeRenderTextures();
    if (s_Services.forgetDeviceState)
        s_Services.forgetDeviceState();
    ClearLoggedOnceSet();
    if (s_Services.collectScriptGarbage)
        s_Services.collectScriptGarbage();
    if (s_Services.runRenderListSceneStep)
        s_Services.runRenderListSceneStep();
    // The physics slot may hold no manager, and the deferred-call queue below may not exist;
    // either step is then left out.
    if (Manager* physics = GetManager(kPhysicsManagerSlot))
        physics->WakeAfterLoad(0);
    if (DeferredCallQueue* calls = GetDeferredCallQueue())
        calls->RunDue(kSceneSwitchDeferredMask);
    if (s_Services.reapplyQualityLevel)
        s_Services.reapplyQualityLevel();
}
