/*
 * Plugs the Vulkan backend into the device layer's creator table. A static object registers a
 * startup callback, which stores the create function and the start check for the Vulkan device
 * type and fills in the default device factory. The factory pointer is shared: the start check
 * refuses while it is null.
 */
#include "core/threads/StartupCallbackTable.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanDeviceFactory.h"
#include "gfx/vulkan/VulkanGraphicsDevice.h"
#include "platform/vulkan/VulkanLoader.h"

namespace
{

VulkanDeviceFactory s_Factory = nullptr;

GraphicsDevice* CreateVulkanBackend(int32_t, uint32_t)
{
    return CreateVulkanGraphicsDevice();
}

// The loader and a physical device must be there, and the device object.
bool CanVulkanStart(int32_t, String& why)
{
    const char* reason = nullptr;
    if (!ProbeVulkanAvailability(&reason))
    {
        why = FormatString("Vulkan cannot start here (%s)", reason ? reason : "unknown reason");
        return false;
    }
    if (!s_Factory)
    {
        why = "Vulkan cannot start here (the device object is not part of this player)";
        return false;
    }
    return true;
}

void InstallAtStartup(void*)
{
    InstallVulkanDeviceCreators();
}

struct StartupRegistration
{
    // Runs during static initialisation and only registers the callback; the creators are
    // installed when the startup callbacks run.
    StartupRegistration() { RegisterStartupCallback(InstallAtStartup, nullptr, 0, nullptr); }
} s_StartupRegistration;

} // namespace

void SetVulkanDeviceFactory(VulkanDeviceFactory factory)
{
    s_Factory = factory;
}

VulkanDeviceFactory GetVulkanDeviceFactory()
{
    return s_Factory;
}

void InstallVulkanDeviceCreators()
{
    GraphicsDeviceCreators& creators = GetGraphicsDeviceCreators();
    creators.backends[kDeviceTypeVulkan] = &CreateVulkanBackend;
    creators.canStart[kDeviceTypeVulkan] = &CanVulkanStart;
    // A factory set before this point is kept, so a repeated call does not replace it.
    if (!s_Factory)
        s_Factory = &CreateVulkanDeviceObject;
}
