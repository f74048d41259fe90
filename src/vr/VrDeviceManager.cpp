/*
 * Ties the headset's lifetime to one heap-allocated manager. Its constructor hooks the
 * program-stop list; that callback and the destructor both destroy the device through the VR
 * settings. Script binding tables are stored separately and must be set before they are
 * registered.
 */
#include "vr/VrDeviceManager.h"

#include "core/containers/EventCallbackLists.h"
#include "core/memory/NewTagged.h"
#include "object/managed/ScriptNativeMethods.h"
#include "vr/VrDeviceRegistry.h"
#include "vr/VrSettings.h"

namespace
{

// Program stop: the end-of-run list the modules clean up on.
constexpr int kVrDeviceProgramStopList = 31;

VrDeviceManager* s_DeviceManager = nullptr;
NativeMethodFamily s_VrDeviceBindings;

void ShutDownVrHeadset()
{
    // Null settings mean there is no device to destroy here.
    if (VrSettings* settings = GetVrSettings())
        settings->DestroyDevice();
}

void OnVrDeviceProgramStop()
{
    ShutDownVrHeadset();
}

} // namespace

VrDeviceManager::VrDeviceManager()
{
    GetEventCallbackLists().lists[kVrDeviceProgramStopList].Register(&OnVrDeviceProgramStop, nullptr);
}

VrDeviceManager::~VrDeviceManager()
{
    GetEventCallbackLists().lists[kVrDeviceProgramStopList].Unregister(&OnVrDeviceProgramStop);
    ShutDownVrHeadset();
    // Comes after the device teardown because VrDevice keeps a raw descriptor pointer.
    VrDeviceRegistry::Get().Clear();
}

VrDeviceManager* GetVrDeviceManager()
{
    return s_DeviceManager;
}

void SetVrDeviceScriptBindingTables(const char* const* names, const void* const* functions)
{
    s_VrDeviceBindings.Set(names, functions);
}

void RegisterVrDeviceBindings()
{
    s_VrDeviceBindings.Register();
}

void CreateVrDeviceManager()
{
    // Repeat calls keep the existing manager; a failed allocation leaves null, so a later call
    // tries again.
    if (!s_DeviceManager)
        s_DeviceManager = NewTaggedWithFlags<VrDeviceManager>(kVrMemoryCategory, kAllocateNullOnFailure);
}

void DestroyVrDeviceManager()
{
    VrDeviceManager* manager = s_DeviceManager;
    // Cleared first, so GetVrDeviceManager already returns null while the destructor runs.
    s_DeviceManager = nullptr;
    DeleteTagged(manager, kVrMemoryCategory);
}
