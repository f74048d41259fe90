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
// Whether the queue family can present to the display's windows; false
// without a display.
bool CanVulkanFamilyPresent(VkPhysicalDevice device, uint32_t queueFamily);
