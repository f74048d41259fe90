/*
 * Makes Vulkan surfaces for windows of the open X display and answers whether a window or a queue
 * family can be presented to. The functions take the display from the window system and find a
 * window by its X id, so the connection must be open before they can succeed.
 */
#include "platform/vulkan/VulkanXlibSurface.h"

#include "platform/vulkan/VulkanLoader.h"
#include "platform/window/WindowSystem.h"

#include <X11/Xlib.h>

const char* const kVulkanWantedInstanceExtensions[kVulkanWantedInstanceExtensionCount] = {
    "VK_KHR_surface", "VK_KHR_xlib_surface", "VK_EXT_debug_utils"};

bool CreateVulkanWindowSurface(VkInstance instance, void* window, VkSurfaceKHR* surface)
{
    return CreateXlibWindowSurface(vk().vkCreateXlibSurfaceKHR, instance, window, surface);
}

bool CreateXlibWindowSurface(PFN_vkCreateXlibSurfaceKHR create, VkInstance instance, void* window,
                             VkSurfaceKHR* surface)
{
    *surface = nullptr;
    void* display = GetDisplayServerHandle();
    const uintptr_t id = window ? GetDisplayWindowId(window) : 0;
    if (!display || !id || !create)
        return false;
    VkXlibSurfaceCreateInfoKHR info = {VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR, nullptr, 0, display,
                                       static_cast<unsigned long>(id)};
    // The handle is tested as well as the result, so true promises a surface that is not null.
    return create(instance, &info, nullptr, surface) == VK_SUCCESS && *surface;
}

bool IsVulkanSurfaceWindow(void* window)
{
    return window && GetDisplayServerHandle() && GetDisplayWindowId(window) != 0;
}

bool CanVulkanFamilyPresent(VkPhysicalDevice device, uint32_t queueFamily)
{
    auto* display = static_cast<Display*>(GetDisplayServerHandle());
    // The pointer stays null until its group is loaded; before that the answer is false.
    if (!display || !vk().vkGetPhysicalDeviceXlibPresentationSupportKHR)
        return false;
    const VisualID visual = XVisualIDFromVisual(DefaultVisual(display, DefaultScreen(display)));
    return vk().vkGetPhysicalDeviceXlibPresentationSupportKHR(device, queueFamily, display, visual) != 0;
}
