#pragma once

#include "core/containers/Deque.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/vulkan/VulkanFrameClock.h"
#include "gfx/vulkan/VulkanMemory.h"
#include "platform/vulkan/VulkanApi.h"

#include <cstdint>

class BlockMemoryAllocator;
class DeviceMemoryAllocator;
class DeferredReleaseQueue;
class VulkanCommandBuffer;
struct VulkanBufferFactory;

// A buffer with its memory: vertex, index and compute storage, staging
// buffers of uploads and the device's small fixed buffers. Destroyed through
// ReleaseResource once the GPU no longer reads it.
class VulkanBuffer final : public VulkanResource
{
public:
    VulkanBuffer(DeferredReleaseQueue* queue, VkDevice device, DeviceMemoryAllocator* allocator)
        : VulkanResource(queue), device(device), allocator(allocator)
    {
    }
    ~VulkanBuffer() override;

    // Writes size bytes at the offset: straight into host-visible memory, or
    // through a staging buffer copied on the command buffer. False for no
    // data, size 0, a range past the buffer's end (logged) or no staging.
    bool Upload(const void* data, uint64_t size, uint64_t offset, VkCommandBuffer commandBuffer,
                const VulkanBufferFactory* factory);
    // Access as the memory functions take it; host-visible memory stays
    // mapped, so these only invalidate or flush memory that is not coherent.
    void* Map(int access);
    void Unmap(int access);
    void Flush(uint64_t offset, uint64_t size);
    // The handle, marking the buffer used by the frame being recorded.
    VkBuffer GetHandle()
    {
        MarkResourceUsed(GetUseRecord());
        return buffer;
    }
    bool HasMemory() const { return !IsNullAllocation(allocation); }

    VkDevice device;
    DeviceMemoryAllocator* allocator;
    VkBuffer buffer = nullptr;
    MemoryAllocation allocation;
    uint64_t size = 0;
    VkFlags usage = 0;
    bool hostVisible = false;
};

// Makes the vertex, index and compute buffers from its own block allocator
// (128-byte units, 256 KB blocks, 128 blocks per memory type).
struct VulkanBufferFactory
{
    VkDevice device = nullptr;
    BlockMemoryAllocator* ownedAllocator = nullptr;
    DeviceMemoryAllocator* allocator = nullptr;
    VkPhysicalDeviceMemoryProperties memoryProperties = {};
    DeferredReleaseQueue* releaseQueue = nullptr;

    // Device-local memory unless host-visible (or host-visible and coherent)
    // is asked for; null (logged) when the buffer or its memory cannot be had.
    VulkanBuffer* CreateBuffer(uint64_t size, VkFlags usage, bool hostVisible, bool coherent) const;
};
constexpr uint32_t kVulkanBufferMemoryUnit = 128;

// Null when the allocator cannot be had.
VulkanBufferFactory* CreateBufferFactory(VkPhysicalDevice physicalDevice, VkDevice device,
                                         DeferredReleaseQueue* releaseQueue);
void DestroyBufferFactory(VulkanBufferFactory* factory);

// A buffer in memory with the properties; null (logged) when the buffer or
// its memory cannot be had.
VulkanBuffer* CreateVulkanBuffer(VkDevice device, const VkPhysicalDeviceMemoryProperties& memoryProperties,
                                 DeviceMemoryAllocator& allocator, DeferredReleaseQueue* releaseQueue, uint64_t size,
                                 VkFlags usage, uint32_t memoryProperty);

// Buffer modes of the device interface.
constexpr int32_t kBufferModeStatic = 0;
constexpr int32_t kBufferModeDynamic = 1;
constexpr int32_t kBufferModeStreamed = 2;

// The engine's vertex and index buffers. A streamed buffer keeps the buffers
// it gave up while the GPU read them and takes the oldest back once the GPU
// is done with it, so rewriting it every frame needs no new memory.
struct VulkanDeviceBuffer final : DeviceBuffer
{
    explicit VulkanDeviceBuffer(bool index, const VulkanBufferFactory* bufferFactory);
    ~VulkanDeviceBuffer() override;

    // Gives up the current buffer and finds or makes one of the size; false
    // (logged) when none can be had.
    bool AcquireBuffer(uint64_t byteSize, bool deviceLocalHeap);
    // The command buffer records the copy of static data into device-local
    // memory; null when every buffer is host-visible.
    void Update(int32_t newMode, int32_t newValue, int32_t byteSize, const void* data, VkCommandBuffer upload,
                bool deviceLocalHeap);
    // Null (logged) when there is no memory to write or the range does not
    // lie inside the buffer.
    void* Lock(int32_t offset, int32_t byteSize, bool deviceLocalHeap);
    void Unlock();
    // Gives up the current buffer and the ring; the next update makes anew.
    void Release() override;
    // The current VkBuffer; null before the first update made one.
    void* GetNativeBuffer() const override { return current ? static_cast<void*>(current->buffer) : nullptr; }

    bool isIndex;
    int32_t mode = kBufferModeStatic;
    int32_t value = 0;
    uint64_t byteSize = 0;
    VulkanBuffer* current = nullptr;
    const VulkanBufferFactory* factory;
    Deque<VulkanBuffer*, kGraphicsDeviceCategory> ring;

private:
    void GiveUpCurrent();
    void ReleaseRing();
};
