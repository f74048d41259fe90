/*
 * Wires the scene loader to the shell and runs the clean-up after a scene has been integrated.
 * Static objects register the scene-loaded message and a start-up callback; that callback fills
 * the scene services table with the functions below, and the scene loader then calls them through
 * it. The housekeeping works through a second table of optional callbacks, skipping the empty
 * ones, and ends by applying the quality level again.
 */
#include "shell/SceneSwitchHousekeeping.h"

#include "app/DeferredCallQueue.h"
#include "app/FatalError.h"
#include "core/containers/EventCallbackLists.h"
#include "core/threads/StartupCallbackTable.h"
#include "app/quality/QualityLevels.h"
#include "input/backend/PlatformInput.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "object/ObjectSweep.h"
#include "resources/Scene.h"
#include "resources/objects/ObjectDestruction.h"
#include "resources/objects/UnreferencedObjects.h"
#include "scene/script/ScriptComponent.h"

namespace {

// The build index the scene-loaded message carries, a built-in type outside the class tree.
TypeInfo s_BuildIndexArgument = {nullptr, nullptr, "int", "", kMessageTagInteger, 0, 0, 0, 0, 0, 0};

} // namespace

MessageDescriptor kSceneLoadedMessage = {"SceneLoaded", 0, kNoMessageId, &s_BuildIndexArgument,
                                         kMessageDefaultHandled};

namespace {

struct SceneLoadedMessageAtStartup
{
    SceneLoadedMessageAtStartup() { AddMessageDescriptor(&kSceneLoadedMessage); }
} s_SceneLoadedMessageAtStartup;

// Adapts the sweep to the service's signature; the flag keeps its low 8 bits, so 1 stays 1 but 256
// would arrive as 0.
void SweepObjects(int32_t flag)
{
    CollectUnreferencedObjects(uint8_t(flag));
}

// The marker travels as an untyped pointer and must point to an ObjectMarkingTable, since the cast
// cannot check it.
void MarkObjectUsed(InstanceId id, void* marker)
{
    MarkEntryDirtyByKey(id, static_cast<ObjectMarkingTable*>(marker));
}

void InstallHousekeeping(void*)
{
    InstallSceneLoadServices();
}

struct StartupRegistration
{
    StartupRegistration() { RegisterStartupCallback(InstallHousekeeping, nullptr, 0, nullptr); }
} s_StartupRegistration;

} // namespace

void SendSceneLoadedMessage(int32_t buildIndex)
{
    MessageData data;
    data.type = &s_BuildIndexArgument;
    // Going through uint32_t keeps a negative index from being sign-extended: -1 is carried as
    // 0xFFFFFFFF, also where uintptr_t has 64 bits.
    data.value = uintptr_t(uint32_t(buildIndex));
    SendMessageToAllEntities(kSceneLoadedMessage, data);
}

void InstallSceneLoadServices()
{
    SceneServices& services = GetSceneServices();
    // The scene loader runs the housekeeping after each integrated scene.
    services.afterLoadHousekeeping = RunSceneSwitchHousekeeping;
    services.sendSceneLoadedMessage = SendSceneLoadedMessage;
    // What was pressed or queued while the old scene went away does not reach the new one.
    services.discardPendingInput = DiscardPendingInput;
    services.sweepObjects = SweepObjects;
    services.markObjectUsed = MarkObjectUsed;
}

void RunSceneSwitchHousekeeping()
{
    const SceneSwitchServices& services = GetSceneSwitchServices();
    // The listeners run first, before render textures are purged and script garbage is collected.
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
