/*
 * Publishes the graphics interfaces to native plug-ins through the process's registry. A static
 * object queues the registration as a start-up callback, so the registry itself is not touched
 * during static initialisation.
 */
#include "gfx/device/PluginGraphicsInterfaces.h"

#include "core/containers/EventCallbackLists.h"
#include "core/threads/StartupCallbackTable.h"

namespace
{
void RegisterDeviceEventCallback(PluginGraphicsEventFunction function)
{
    // Registered with null user data; removal goes by the function alone.
    GetEventCallbackLists().lists[kDeviceEventCallbackList].Register(function, nullptr);
}

void UnregisterDeviceEventCallback(PluginGraphicsEventFunction function)
{
    GetEventCallbackLists().lists[kDeviceEventCallbackList].Unregister(function);
}

void* NoDevice()
{
    return nullptr;
}

void* NoTexture(void*)
{
    return nullptr;
}

PluginGraphicsInterface s_Graphics{GetPluginRendererType, RegisterDeviceEventCallback, UnregisterDeviceEventCallback};
// Both entries start with stubs that answer null, so a plug-in can call them before a back end
// replaces them.
PluginD3D11Interface s_D3D11{NoDevice, NoTexture};
// The registry holds slots that hold the interfaces.
PluginGraphicsInterface* s_GraphicsSlot = &s_Graphics;
PluginD3D11Interface* s_D3D11Slot = &s_D3D11;

void RegisterAtStartup(void*)
{
    RegisterGraphicsPluginInterfaces();
}

struct StartupRegistration
{
    StartupRegistration() { RegisterStartupCallback(RegisterAtStartup, nullptr, 0, nullptr); }
} s_StartupRegistration;
} // namespace

PluginGraphicsInterface* GetPluginGraphicsInterface()
{
    return &s_Graphics;
}

PluginD3D11Interface* GetPluginD3D11Interface()
{
    // The same object the registered slot points to, so entries filled in through this pointer
    // show up for plug-ins.
    return &s_D3D11;
}

void RegisterGraphicsPluginInterfaces()
{
    PluginInterfaceRegistry* registry = GetPluginInterfaceRegistry();
    registry->RegisterInterface(kPluginGraphicsInterfaceId, &s_GraphicsSlot);
    registry->RegisterInterface(kPluginD3D11InterfaceId, &s_D3D11Slot);
}
