#pragma once

#include "gfx/vulkan/VulkanBuffers.h"
#include "gfx/vulkan/VulkanFrameClock.h"
#include "gfx/vulkan/VulkanMemory.h"
#include "platform/vulkan/VulkanApi.h"

#include <cstdint>
#include <map>

class BlockMemoryAllocator;
class DeferredReleaseQueue;
class DeviceMemoryAllocator;
class VulkanFramebufferCache;
class VulkanSampler;

// What image and sampler creation needs of the device: the device with its
// memory types, where memory comes from, where released objects wait for the
// GPU, and the cache of framebuffers that name render-target views. The
// device's own factory also owns the block allocator of its images, the
// default sampler and the table of compute buffers.
struct VulkanResourceFactory
{
    VkDevice device = nullptr;
    VkPhysicalDeviceMemoryProperties memoryProperties = {};
    DeviceMemoryAllocator* allocator = nullptr;
    DeferredReleaseQueue* releaseQueue = nullptr;
    VulkanFramebufferCache* framebufferCache = nullptr;
    VkPhysicalDevice physicalDevice = nullptr;
    BlockMemoryAllocator* ownedAllocator = nullptr;
    VulkanSampler* defaultSampler = nullptr;
    std::map<int32_t, VulkanResource*> computeBuffers;
};

// Reads the memory properties, builds the block allocator (256-byte units,
// 256 KB blocks, 128 blocks) and makes the default sampler; null when the
// allocator or the sampler cannot be had.
VulkanResourceFactory* CreateResourceFactory(VkPhysicalDevice physicalDevice, VkDevice device,
                                             VulkanFramebufferCache* framebufferCache,
                                             DeferredReleaseQueue* releaseQueue);
void DestroyResourceFactory(VulkanResourceFactory* factory);

VulkanResource* FindComputeBuffer(VulkanResourceFactory& factory, int32_t key);
void InsertComputeBuffer(VulkanResourceFactory& factory, int32_t key, VulkanResource* buffer);
void EraseComputeBuffer(VulkanResourceFactory& factory, int32_t key);

// A host-visible, mapped buffer of the usage; null (logged) when the buffer
// or its memory cannot be had.
VulkanBuffer* CreateHostBuffer(const VulkanResourceFactory& factory, uint64_t size, VkFlags usage);
// A buffer in memory with the properties (device-local for copies the GPU
// reads); null (logged) when the buffer or its memory cannot be had.
VulkanBuffer* CreateBufferInMemory(const VulkanResourceFactory& factory, uint64_t size, VkFlags usage,
                                   uint32_t memoryProperties);
