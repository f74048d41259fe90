/*
 * Ties remote input to the application's life cycle. Registration adds the settings class and
 * three module callbacks; the create callback subscribes StartRemoteInput to the core-initialised
 * event, which in turn makes the device registry and installs the per-frame poll. The destroy
 * callback undoes these steps, taking the poll out before the registry it uses goes away.
 */
#include "app/remoteinput/RemoteInputModule.h"

#include "app/FeatureSettingsManager.h"
#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "app/ShellServices.h"
#include "app/remoteinput/RemoteDeviceRegistry.h"
#include "app/remoteinput/RemoteInputSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "object/managed/ScriptNativeMethods.h"

namespace
{

NativeMethodFamily s_RemoteInputFunctions;

void CreateRemoteInputModule()
{
    CallbackList& initialised = GetEventCallbackLists().lists[kCoreInitialisedList];
    // Unregistering first keeps a single subscription if the create callback runs more than once.
    initialised.Unregister(&StartRemoteInput);
    initialised.Register(&StartRemoteInput, nullptr);
}

} // namespace

void SetRemoteInputBindingTable(const char* const* names, const void* const* functions)
{
    s_RemoteInputFunctions.Set(names, functions);
}

void RegisterRemoteInputBindings()
{
    s_RemoteInputFunctions.Register();
}

void StartRemoteInput()
{
    FeatureSettingsManager* features = GetFeatureSettingsManager();
    if (!features || features->GetSwitchByte(kSwitchRemoteInput) == 0)
        return;
    // The hook is set only once a registry exists; with the switch off or the allocation failed,
    // no poll is installed.
    if (!CreateRemoteDeviceRegistry())
        return;
    SetFrameHook(kRemoteInputPollHookSlot, &PollRemoteDevices);
}

void PollRemoteDevices()
{
    // Without a network module the process polls as a leader would.
    NetworkModuleInterface* group = GetNetworkModule();
    if (group && !group->IsLeader())
        return;
    // Entries are updated first, so a remote opened here gets its first main loop in the same
    // frame, and its reports reach the entries one poll later.
    if (RemoteInputSettings* settings = GetRemoteInputSettings())
        settings->UpdateAllEntries();
    if (RemoteDeviceRegistry* registry = GetRemoteDeviceRegistry())
        registry->RunMainLoops();
}

void DestroyRemoteInputModule()
{
    GetEventCallbackLists().lists[kCoreInitialisedList].Unregister(&StartRemoteInput);
    // The slot is cleared only while it still holds this poll, so a hook set by other code
    // survives.
    if (GetFrameHook(kRemoteInputPollHookSlot) == &PollRemoteDevices)
        SetFrameHook(kRemoteInputPollHookSlot, nullptr);
    DestroyRemoteDeviceRegistry();
}

void RegisterModule_RemoteInput()
{
    RegisterRemoteInputSettingsClass();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&RegisterRemoteInputBindings, nullptr);
    callbacks->createInterfaces.Register(&CreateRemoteInputModule, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyRemoteInputModule, nullptr);
}
