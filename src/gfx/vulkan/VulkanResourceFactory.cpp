/*
 * Builds and tears down the record that resource creation draws on, and creates buffers from it.
 * Creation fills the device, memory types and release queue first, because the default sampler and
 * later buffers read them from the record. The framebuffer cache and release queue are borrowed,
 * so teardown leaves them alone.
 */
#include "gfx/vulkan/VulkanResourceFactory.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanSamplers.h"
#include "platform/vulkan/VulkanLoader.h"

VulkanResourceFactory* CreateResourceFactory(VkPhysicalDevice physicalDevice, VkDevice device,
                                             VulkanFramebufferCache* framebufferCache,
                                             DeferredReleaseQueue* releaseQueue)
{
    auto* factory = NewTagged<VulkanResourceFactory>(kGraphicsDeviceCategory);
    if (!factory)
        return nullptr;
    factory->physicalDevice = physicalDevice;
    factory->device = device;
    vk().vkGetPhysicalDeviceMemoryProperties(physicalDevice, &factory->memoryProperties);
    factory->framebufferCache = framebufferCache;
    factory->releaseQueue = releaseQueue;
    factory->ownedAllocator = CreateBlockMemoryAllocator();
    factory->allocator = factory->ownedAllocator;
    if (factory->allocator)
        factory->defaultSampler = CreateSampler(*factory, GetDefaultSamplerDescription());
    // Either failure takes the normal teardown path, which therefore has to cope with a factory
    // that has no allocator or no sampler yet.
    if (!factory->allocator || !factory->defaultSampler)
    {
        DestroyResourceFactory(factory);
        return nullptr;
    }
    return factory;
}

void DestroyResourceFactory(VulkanResourceFactory* factory)
{
    if (!factory)
        return;
    ReleaseResource(factory->defaultSampler);
    factory->defaultSampler = nullptr;
    // Buffers still in the table are released here, so an entry must be erased once its buffer has
    // been released elsewhere.
    for (auto& entry : factory->computeBuffers)
        ReleaseResource(entry.second);
    factory->computeBuffers.clear();
    if (factory->ownedAllocator)
        DestroyBlockMemoryAllocator(factory->ownedAllocator);
    DeleteTagged(factory, kGraphicsDeviceCategory);
}

VulkanResource* FindComputeBuffer(VulkanResourceFactory& factory, int32_t key)
{
    const auto found = factory.computeBuffers.find(key);
    return found == factory.computeBuffers.end() ? nullptr : found->second;
}

void InsertComputeBuffer(VulkanResourceFactory& factory, int32_t key, VulkanResource* buffer)
{
    // Stores the bare pointer: an entry already under this key is overwritten, and its old buffer
    // is not released.
    factory.computeBuffers[key] = buffer;
}

void EraseComputeBuffer(VulkanResourceFactory& factory, int32_t key)
{
    // Drops only the table entry, and an absent key does nothing; the buffer itself stays with the
    // caller.
    factory.computeBuffers.erase(key);
}

VulkanBuffer* CreateHostBuffer(const VulkanResourceFactory& factory, uint64_t size, VkFlags usage)
{
    return CreateBufferInMemory(factory, size, usage, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
}

VulkanBuffer* CreateBufferInMemory(const VulkanResourceFactory& factory, uint64_t size, VkFlags usage,
                                   uint32_t memoryProperties)
{
    // Dereferences the allocator, so the factory must have one set.
    return CreateVulkanBuffer(factory.device, factory.memoryProperties, *factory.allocator, factory.releaseQueue, size,
                              usage, memoryProperties);
}
