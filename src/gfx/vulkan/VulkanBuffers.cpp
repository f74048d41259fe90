/*
 * Makes, fills and recycles the Vulkan buffers behind the engine's vertex and index buffers. A
 * device call such as UpdateBuffer or LockBuffer reaches a VulkanDeviceBuffer, which picks a
 * VulkanBuffer that the GPU is not reading and writes into it, either through mapped memory or
 * through a staging copy on the upload command buffer. New buffers come from the factory, whose
 * block allocator supplies their memory. Buffers that are given up go through ReleaseResource or,
 * in streamed mode, wait in a ring for reuse. The factory has to outlive the buffers it made.
 */
#include "gfx/vulkan/VulkanBuffers.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/vulkan/VulkanCommandBuffers.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanGraphicsDevice.h"
#include "platform/vulkan/VulkanLoader.h"

#include <algorithm>
#include <cstring>

// Also runs on a half-made buffer when CreateVulkanBuffer fails, so the handle and the memory are
// each tested. The buffer goes before its memory returns to the allocator, which may hand the
// range out again.
VulkanBuffer::~VulkanBuffer()
{
    if (buffer)
        vk().vkDestroyBuffer(device, buffer, nullptr);
    if (allocator && !IsNullAllocation(allocation))
        allocator->Free(device, allocation);
}

void* VulkanBuffer::Map(int access)
{
    return MapAllocationForRead(device, allocation, access);
}

void VulkanBuffer::Unmap(int access)
{
    FlushAllocation(device, allocation, access);
}

void VulkanBuffer::Flush(uint64_t offset, uint64_t byteSize)
{
    FlushAllocationRange(device, allocation, offset, byteSize);
}

bool VulkanBuffer::Upload(const void* data, uint64_t byteSize, uint64_t offset, VkCommandBuffer commandBuffer,
                          const VulkanBufferFactory* factory)
{
    if (!data || byteSize == 0)
        return false;
    // More than the buffer holds is cut to its size; a write that would then
    // still run past its end is refused.
    const uint64_t count = std::min(byteSize, size);
    // Testing the offset first keeps size - offset from wrapping below zero. With a size of 256,
    // 300 bytes at offset 0 are cut to 256 and written, while 300 bytes at offset 64 are cut to
    // 256 and refused, since only 192 remain.
    if (offset > size || count > size - offset)
    {
        LogFormat("Vulkan: an upload of %llu bytes at offset %llu does not fit a buffer of %llu bytes\n",
                  (unsigned long long)byteSize, (unsigned long long)offset, (unsigned long long)size);
        return false;
    }
    if (hostVisible)
    {
        auto* mapped = static_cast<uint8_t*>(Map(kMemoryAccessWrite));
        if (!mapped)
            return false;
        std::memcpy(mapped + offset, data, size_t(count));
        Unmap(kMemoryAccessWrite);
        return true;
    }
    // Memory the processor cannot write needs a command buffer to record the copy and a factory to
    // make the staging buffer, so without either one nothing is written.
    if (!factory || !commandBuffer)
        return false;
    // The staging buffer is host-visible, so the nested Upload takes the mapped path above and
    // never recurses a second time.
    VulkanBuffer* staging = factory->CreateBuffer(count, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, false);
    if (!staging)
        return false;
    const bool written = staging->Upload(data, count, 0, nullptr, factory);
    if (written)
    {
        const VkBufferCopy region = {0, offset, count};
        // GetHandle marks both buffers as used by the frame being recorded, which is what keeps
        // the staging memory alive after ReleaseResource below.
        vk().vkCmdCopyBuffer(commandBuffer, staging->GetHandle(), GetHandle(), 1, &region);
    }
    // Destroyed once the frame that copies from it has finished.
    ReleaseResource(staging);
    return written;
}

VulkanBuffer* CreateVulkanBuffer(VkDevice device, const VkPhysicalDeviceMemoryProperties& memoryProperties,
                                 DeviceMemoryAllocator& allocator, DeferredReleaseQueue* releaseQueue, uint64_t size,
                                 VkFlags usage, uint32_t memoryProperty)
{
    const bool hostVisible = (memoryProperty & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0;
    auto* buffer = NewTagged<VulkanBuffer>(kGraphicsDeviceCategory, releaseQueue, device, &allocator);
    if (!buffer)
        return nullptr;
    // The size is kept as it was asked for, even when 0, because Upload checks its range against
    // it.
    buffer->size = size;
    buffer->usage = usage;
    buffer->hostVisible = hostVisible;
    // Vulkan forbids a buffer of size 0, so an empty one is created with a single byte.
    const VkBufferCreateInfo info = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, nullptr, 0, size ? size : 1, usage,
                                     VK_SHARING_MODE_EXCLUSIVE, 0, nullptr};
    VkResult result = vk().vkCreateBuffer(device, &info, nullptr, &buffer->buffer);
    if (result == VK_SUCCESS)
    {
        buffer->allocation = AllocateBufferMemory(device, memoryProperties, allocator, buffer->buffer, memoryProperty);
        // Host-visible memory without a mapped address counts as a failure too, since Map would
        // have nothing to give.
        if (IsNullAllocation(buffer->allocation) || (hostVisible && !buffer->allocation.mapped))
            result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    else
        buffer->buffer = nullptr;
    if (result != VK_SUCCESS)
    {
        LogFormat("Vulkan: a buffer of %llu bytes cannot be made: %s (%d)\n", (unsigned long long)size,
                  VulkanResultName(result), int(result));
        // Deleted at once instead of through ReleaseResource: no command has used the buffer yet.
        // The destructor frees whatever part was made.
        DeleteTagged(buffer, kGraphicsDeviceCategory);
        return nullptr;
    }
    return buffer;
}

VulkanBuffer* VulkanBufferFactory::CreateBuffer(uint64_t size, VkFlags usage, bool hostVisible, bool coherent) const
{
    // Coherent wins over hostVisible: a request for coherent memory gets host-visible memory even
    // when hostVisible is false.
    uint32_t properties = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    if (coherent)
        properties = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    else if (hostVisible)
        properties = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    return CreateVulkanBuffer(device, memoryProperties, *allocator, releaseQueue, size, usage, properties);
}

VulkanBufferFactory* CreateBufferFactory(VkPhysicalDevice physicalDevice, VkDevice device,
                                         DeferredReleaseQueue* releaseQueue)
{
    auto* factory = NewTagged<VulkanBufferFactory>(kGraphicsDeviceCategory);
    if (!factory)
        return nullptr;
    factory->device = device;
    factory->releaseQueue = releaseQueue;
    vk().vkGetPhysicalDeviceMemoryProperties(physicalDevice, &factory->memoryProperties);
    factory->ownedAllocator = NewTagged<BlockMemoryAllocator>(kGraphicsDeviceCategory, kVulkanBufferMemoryUnit,
                                                              kVulkanMemoryBlockSize, kVulkanMemoryBlocksPerType);
    // Both pointers name the same object: CreateBuffer allocates through this one, and
    // DestroyBufferFactory destroys the other.
    factory->allocator = factory->ownedAllocator;
    if (!factory->allocator)
    {
        DestroyBufferFactory(factory);
        return nullptr;
    }
    return factory;
}

void DestroyBufferFactory(VulkanBufferFactory* factory)
{
    if (!factory)
        return;
    // Each buffer of the factory keeps a plain pointer to this allocator and frees its memory
    // there, so those buffers must be gone before this call, including the ones waiting for
    // deferred release.
    DestroyBlockMemoryAllocator(factory->ownedAllocator);
    DeleteTagged(factory, kGraphicsDeviceCategory);
}

// ---- vertex and index buffers -------------------------------------------------------------------

VulkanDeviceBuffer::VulkanDeviceBuffer(bool index, const VulkanBufferFactory* bufferFactory)
    : isIndex(index), factory(bufferFactory)
{
    kind = index ? kDeviceBufferIndex : kDeviceBufferVertex;
}

VulkanDeviceBuffer::~VulkanDeviceBuffer()
{
    // The order matters: giving up a streamed buffer pushes it into the ring, so the ring can be
    // emptied only afterwards.
    GiveUpCurrent();
    ReleaseRing();
    ring.Destroy();
}

void VulkanDeviceBuffer::GiveUpCurrent()
{
    if (!current)
        return;
    // Only streamed buffers are kept for reuse. If the ring cannot take the buffer, it is released
    // like that of any other mode, so it does not leak.
    if (mode != kBufferModeStreamed || !ring.PushBack(current))
        ReleaseResource(current);
    current = nullptr;
}

void VulkanDeviceBuffer::ReleaseRing()
{
    while (!ring.empty())
    {
        ReleaseResource(ring.Front());
        ring.PopFront();
    }
}

bool VulkanDeviceBuffer::AcquireBuffer(uint64_t wanted, bool deviceLocalHeap)
{
    // Uses the mode as it is now, so Update stores the new mode before it calls this.
    GiveUpCurrent();
    if (mode == kBufferModeStreamed && !ring.empty())
    {
        VulkanBuffer* oldest = ring.Front();
        // One buffer that is too small empties the whole ring. After growing from 1024 to 4096
        // bytes, the old 1024-byte buffers are dropped together. A larger buffer is accepted, and
        // byteSize still limits what Lock hands out.
        if (oldest->size < wanted)
            ReleaseRing();
        else if (!IsResourceInUse(oldest->GetUseRecord()))
        {
            // Only the front is tried, as it was given up first. If the GPU still reads it, a new
            // buffer is made below and the ring keeps its entries.
            ring.PopFront();
            current = oldest;
            return true;
        }
    }
    VkFlags usage = isIndex ? VK_BUFFER_USAGE_INDEX_BUFFER_BIT : VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    // Only static data goes to device-local memory, and it then needs the transfer usage bit,
    // because Upload fills it with a copy command. Other modes stay host-visible so that they can
    // be rewritten directly.
    const bool deviceLocal = mode == kBufferModeStatic && deviceLocalHeap;
    if (deviceLocal)
        usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    current = factory->CreateBuffer(wanted, usage, !deviceLocal, false);
    return current != nullptr;
}

void VulkanDeviceBuffer::Update(int32_t newMode, int32_t newValue, int32_t newSize, const void* data,
                                VkCommandBuffer upload, bool deviceLocalHeap)
{
    value = newValue;
    const uint64_t wanted = newSize > 0 ? uint64_t(newSize) : 0;
    // The current buffer is rewritten in place only if it has memory, keeps its size and mode, is
    // not static and is not being read by the GPU. Otherwise a write could change data that a
    // recorded or running draw still needs.
    if (!current || !current->HasMemory() || wanted != byteSize || newMode != mode || mode == kBufferModeStatic ||
        IsResourceInUse(current->GetUseRecord()))
    {
        mode = newMode;
        usage = newMode;
        if (!AcquireBuffer(wanted, deviceLocalHeap))
            return;
        // Reached only when a buffer was found. After a failure current is null, so the next
        // update tries again.
        byteSize = wanted;
        size = newSize;
    }
    if (data)
        current->Upload(data, wanted, 0, deviceLocalHeap ? upload : nullptr, factory);
}

void* VulkanDeviceBuffer::Lock(int32_t offset, int32_t lockSize, bool deviceLocalHeap)
{
    // Negative values are refused before the casts would turn them into huge ones, and the sum is
    // taken in 64 bits so it cannot overflow. In a buffer of 1024 bytes, 24 bytes at offset 1000
    // fit and 25 do not.
    if (offset < 0 || lockSize < 0 || uint64_t(offset) + uint64_t(lockSize) > byteSize)
    {
        LogFormat("Vulkan: a lock of %d bytes at offset %d does not fit a buffer of %llu bytes\n", lockSize, offset,
                  (unsigned long long)byteSize);
        return nullptr;
    }
    // A buffer the GPU reads is swapped for another before writing. A streamed buffer locked past
    // offset 0 is the exception: it stays, so that data written by earlier locks at lower offsets
    // remains in the same buffer.
    if (!current || !current->HasMemory() ||
        (IsResourceInUse(current->GetUseRecord()) && (mode != kBufferModeStreamed || offset == 0)))
        AcquireBuffer(byteSize, deviceLocalHeap);
    auto* mapped = current && current->HasMemory() ? static_cast<uint8_t*>(current->Map(kMemoryAccessReadWrite))
                                                   : nullptr;
    if (!mapped)
    {
        LogFormat("Vulkan: a %s buffer of %llu bytes has no memory to lock\n", isIndex ? "index" : "vertex",
                  (unsigned long long)byteSize);
        return nullptr;
    }
    return mapped + offset;
}

void VulkanDeviceBuffer::Unlock()
{
    if (current && current->HasMemory())
        current->Unmap(kMemoryAccessReadWrite);
}

void VulkanDeviceBuffer::Release()
{
    // Streamed buffers are released here as well, not kept in the ring. byteSize stays, so a later
    // Lock still checks its range against it and acquires a buffer of that size.
    ReleaseResource(current);
    current = nullptr;
    ReleaseRing();
}

// ---- device operations --------------------------------------------------------------------------

namespace
{

bool HasDeviceLocalHeap()
{
    // The same field FillVulkanCaps sets when it finds a device-local heap.
    return GetGraphicsCaps().vulkan.hasDeviceLocalHeap;
}

} // namespace

DeviceBuffer* VulkanRecordingDevice::CreateDeviceBuffer(bool isIndex)
{
    if (!m_BufferFactory)
        return nullptr;
    auto* buffer = NewTagged<VulkanDeviceBuffer>(kGraphicsDeviceCategory, isIndex, m_BufferFactory);
    if (buffer)
        TrackResource(buffer);
    return buffer;
}

DeviceBuffer* VulkanRecordingDevice::CreateIndexBuffer()
{
    return CreateDeviceBuffer(true);
}

DeviceBuffer* VulkanRecordingDevice::CreateVertexBuffer()
{
    return CreateDeviceBuffer(false);
}

void VulkanRecordingDevice::UpdateBuffer(DeviceBuffer* buffer, int32_t mode, int32_t value, int32_t size,
                                         const void* bytes, int32_t)
{
    if (!buffer)
        return;
    const bool deviceLocal = HasDeviceLocalHeap();
    // An upload command buffer is asked for only when there are bytes and a device-local heap; in
    // the other cases no copy can be needed.
    VkCommandBuffer upload = nullptr;
    if (deviceLocal && bytes)
        if (VulkanCommandBuffer* commands = GetUploadCommandBuffer())
            upload = commands->GetPrimary();
    static_cast<VulkanDeviceBuffer*>(buffer)->Update(mode, value, size, bytes, upload, deviceLocal);
}

void* VulkanRecordingDevice::LockBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size)
{
    return buffer ? static_cast<VulkanDeviceBuffer*>(buffer)->Lock(offset, size, HasDeviceLocalHeap()) : nullptr;
}

void VulkanRecordingDevice::UnlockBuffer(DeviceBuffer* buffer, int32_t)
{
    if (buffer)
        static_cast<VulkanDeviceBuffer*>(buffer)->Unlock();
}

void VulkanRecordingDevice::DeleteBuffer(DeviceBuffer* buffer)
{
    if (!buffer)
        return;
    // Leaves the tracked resources before the memory goes, so tracking never holds a dangling
    // pointer. The destructor then hands the Vulkan buffers to ReleaseResource, so a frame in
    // flight can finish with them.
    UntrackResource(buffer);
    DeleteTagged(static_cast<VulkanDeviceBuffer*>(buffer), kGraphicsDeviceCategory);
}
