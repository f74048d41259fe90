#pragma once

#include "platform/vulkan/VulkanApi.h"

// The window-system part of Vulkan on this platform: instance extensions the
// back end asks for, and surfaces for windows of the X display.

// The surface extension, the window system's surface extension and the debug
// messenger (enabled only where some layer or driver carries it).
constexpr int kVulkanWantedInstanceExtensionCount = 3;
extern const char* const kVulkanWantedInstanceExtensions[kVulkanWantedInstanceExtensionCount];

// A surface for a window of the window table; false (surface null) for an
// in-process window, with no display open, or when the driver refuses.
bool CreateVulkanWindowSurface(VkInstance instance, void* window, VkSurfaceKHR* surface);
// The same through a creation command of another instance's table (the
// Direct3D 12 swap chains use vkd3d's instance).
bool CreateXlibWindowSurface(PFN_vkCreateXlibSurfaceKHR create, VkInstance instance, void* window,
                             VkSurfaceKHR* surface);
// Whether the window is one of the display's, which surfaces can be made for.
bool IsVulkanSurfaceWindow(void* window);
// Whether the queue family can present to the display's windows; false
// without a display.
bool CanVulkanFamilyPresent(VkPhysicalDevice device, uint32_t queueFamily);
