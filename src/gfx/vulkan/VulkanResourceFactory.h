#pragma once

#include "platform/vulkan/VulkanApi.h"

class DeferredReleaseQueue;
class DeviceMemoryAllocator;
class VulkanFramebufferCache;

// What image and sampler creation needs of the device: the device with its
// memory types, where memory comes from, where released objects wait for the
// GPU, and the cache of framebuffers that name render-target views.
struct VulkanResourceFactory
{
    VkDevice device = nullptr;
    VkPhysicalDeviceMemoryProperties memoryProperties = {};
    DeviceMemoryAllocator* allocator = nullptr;
    DeferredReleaseQueue* releaseQueue = nullptr;
    VulkanFramebufferCache* framebufferCache = nullptr;
};
