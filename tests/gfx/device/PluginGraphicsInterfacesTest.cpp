/*
 * Runs the startup callbacks, looks up the plugin interfaces by id, and checks that they are the
 * engine's own objects and that a device event reaches a registered callback until it is
 * unregistered.
 */
#include "gfx/device/PluginGraphicsInterfaces.h"

#include "core/containers/EventCallbackLists.h"
#include "core/threads/StartupCallbackTable.h"

#include <gtest/gtest.h>

namespace
{

int g_LastEvent = -1;
void OnDeviceEvent(int kind)
{
    g_LastEvent = kind;
}

template <class T> T* Lookup(const PluginInterfaceId& id)
{
    // The registry returns the address of a slot holding the interface pointer, hence the extra
    // dereference; a null slot becomes a null result.
    void* slot = GetPluginInterfaceRegistry()->GetInterface(id);
    return slot ? *static_cast<T**>(slot) : nullptr;
}

TEST(PluginGraphicsInterfacesTest, PublishedAtStartupUnderTheirIds)
{
    RunStartupCallbacks();
    auto* graphics = Lookup<PluginGraphicsInterface>(kPluginGraphicsInterfaceId);
    ASSERT_EQ(graphics, GetPluginGraphicsInterface());
    SetPluginRendererType(17);
    EXPECT_EQ(graphics->GetRenderer(), 17);
    SetPluginRendererType(0);

    graphics->RegisterDeviceEventCallback(&OnDeviceEvent);
    GetEventCallbackLists().lists[kDeviceEventCallbackList].InvokePluginEvent(2);
    EXPECT_EQ(g_LastEvent, 2);
    graphics->UnregisterDeviceEventCallback(&OnDeviceEvent);
    GetEventCallbackLists().lists[kDeviceEventCallbackList].InvokePluginEvent(3);
    // Still 2: event 3 came after the callback was unregistered.
    EXPECT_EQ(g_LastEvent, 2);

    auto* d3d11 = Lookup<PluginD3D11Interface>(kPluginD3D11InterfaceId);
    ASSERT_EQ(d3d11, GetPluginD3D11Interface());
    EXPECT_EQ(d3d11->GetDevice(), nullptr);
    int buffer = 0;
    EXPECT_EQ(d3d11->TextureFromRenderBuffer(&buffer), nullptr);
    DestroyPluginInterfaceRegistry();
}

} // namespace
