#include "shell/SceneSwitchHousekeeping.h"

#include "app/DeferredCallQueue.h"
#include "app/FatalError.h"
#include "core/containers/EventCallbackLists.h"
#include "core/threads/StartupCallbackTable.h"
#include "app/quality/QualityLevels.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "resources/Scene.h"

namespace {

// The scene loader runs the housekeeping after each integrated scene.
void InstallHousekeeping(void*)
{
    GetSceneServices().afterLoadHousekeeping = RunSceneSwitchHousekeeping;
}

struct StartupRegistration
{
    StartupRegistration() { RegisterStartupCallback(InstallHousekeeping, nullptr, 0, nullptr); }
} s_StartupRegistration;

} // namespace

void RunSceneSwitchHousekeeping()
{
    const SceneSwitchServices& services = GetSceneSwitchServices();
    GetEventCallbackLists().lists[kSceneSwitchEventList].Invoke();
    if (services.purgeRenderTextures)
        services.purgeRenderTextures();
    if (services.forgetDeviceState)
        services.forgetDeviceState();
    ClearLoggedOnceSet();
    if (services.collectScriptGarbage)
        services.collectScriptGarbage();
    if (services.runRenderListSceneStep)
        services.runRenderListSceneStep();
    if (Manager* physics = GetManager(kPhysicsManagerSlot))
        physics->WakeAfterLoad(0);
    if (DeferredCallQueue* calls = GetDeferredCallQueue())
        calls->RunDue(kSceneSwitchDeferredMask);
    // The current quality level again, without its expensive changes.
    if (QualityLevels* levels = GetQualityLevels())
        levels->ApplyCurrentLevel(-1, false);
}
