/*
 * Publishes a fixed table of two functions, through which plug-ins register VR devices and have
 * the current device invalidate its eye textures. A lookup through the registry yields the same
 * table that GetVrPluginInterface returns directly.
 */
#include "vr/VrPluginInterface.h"

#include "app/ModuleInterfaces.h"
#include "vr/VrDevice.h"
#include "vr/VrDeviceRegistry.h"

namespace
{

void RegisterDescriptorByValue(GannetVrDeviceDescriptor descriptor)
{
    RegisterVrDevice(descriptor);
}

void InvalidateLoadedEyeTextures()
{
    if (VrDevice* device = dynamic_cast<VrDevice*>(GetVrModule()))
        device->InvalidateEyeTextures();
}

GannetVrPluginInterface s_Interface{&RegisterDescriptorByValue, &InvalidateLoadedEyeTextures};
// The registry holds the address of this pointer, so FindVrPluginInterface dereferences once more
// to reach the table.
GannetVrPluginInterface* s_Slot = &s_Interface;

} // namespace

GannetVrPluginInterface* GetVrPluginInterface()
{
    return &s_Interface;
}

void RegisterVrPluginInterface()
{
    if (PluginInterfaceRegistry* registry = GetPluginInterfaceRegistry())
        registry->RegisterInterface(kVrPluginInterfaceId, &s_Slot);
}

GannetVrPluginInterface* FindVrPluginInterface()
{
    PluginInterfaceRegistry* registry = GetPluginInterfaceRegistry();
    void* slot = registry ? registry->GetInterface(kVrPluginInterfaceId) : nullptr;
    return slot ? *static_cast<GannetVrPluginInterface**>(slot) : nullptr;
}
