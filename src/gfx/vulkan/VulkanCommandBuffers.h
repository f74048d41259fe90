#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "platform/vulkan/VulkanApi.h"

#include <cstdint>

// One command pool of one level, whose command buffers are handed out and
// taken back all at once when the pool is reset; handles are reused, so the
// steady state allocates nothing.
class CommandPoolWrapper
{
public:
    CommandPoolWrapper(VkDevice device, uint32_t queueFamilyIndex, uint32_t level);
    ~CommandPoolWrapper();
    CommandPoolWrapper(const CommandPoolWrapper&) = delete;
    CommandPoolWrapper& operator=(const CommandPoolWrapper&) = delete;

    // Null (logged) when the pool has none and the driver gives none.
    VkCommandBuffer Allocate()
    {
        const uint32_t freeCount = m_Free.size();
        if (freeCount == 0) [[unlikely]]
            return AllocateNew();
        const VkCommandBuffer commandBuffer = m_Free.data()[freeCount - 1];
        m_Free.ResizeUninitialized(freeCount - 1);
        m_HandedOut.PushBack(commandBuffer);
        return commandBuffer;
    }
    // Resets the pool and makes every handed-out command buffer free again.
    void Reset();

    VkCommandPool GetPool() const { return m_Pool; }
    uint32_t GetFreeCount() const { return m_Free.size(); }
    uint32_t GetHandedOutCount() const { return m_HandedOut.size(); }

private:
    // A new one from the driver, handed out at once.
    VkCommandBuffer AllocateNew();

    VkDevice m_Device;
    VkCommandPool m_Pool = nullptr;
    uint32_t m_Level;
    DynamicArray<VkCommandBuffer> m_Free{kGraphicsDeviceCategory};
    DynamicArray<VkCommandBuffer> m_HandedOut{kGraphicsDeviceCategory};
};

// What one recording needs for as long as it lives: its primary command
// buffer (or none, for an object that records secondary ones only) and the
// pools of both levels. Reused as a whole once the GPU has finished with it.
struct DescriptorPoolList;
class VulkanBuffer;
struct VulkanResourceFactory;

class VulkanCommandBuffer
{
public:
    VulkanCommandBuffer(VkDevice device, uint32_t queueFamilyIndex, bool secondaryOnly);
    ~VulkanCommandBuffer();
    VulkanCommandBuffer(const VulkanCommandBuffer&) = delete;
    VulkanCommandBuffer& operator=(const VulkanCommandBuffer&) = delete;

    // Takes back every command buffer and begins anew: the primary one, or a
    // secondary one inside the render pass and framebuffer.
    void Reset(VkRenderPass renderPass, VkFramebuffer framebuffer);
    // A new secondary command buffer becomes current and is begun.
    void BeginSecondary(VkRenderPass renderPass, VkFramebuffer framebuffer);
    // Ends the current command buffer and returns it; the primary one is
    // current again.
    VkCommandBuffer End();
    // Ends the current command buffer for submission; an object without a
    // primary then has no current one.
    VkCommandBuffer EndForSubmit();

    VkCommandBuffer GetCurrent() const { return m_Current; }
    VkCommandBuffer GetPrimary() const { return m_Primary; }
    CommandPoolWrapper& GetPrimaryPool() { return m_PrimaryPool; }
    CommandPoolWrapper& GetSecondaryPool() { return m_SecondaryPool; }
    // The descriptor sets of what this object records; made on first use and
    // reset with the object.
    DescriptorPoolList& GetDescriptorPools();
    // The host-visible buffer synchronous read-backs copy into: at least
    // size bytes (rounded up to 4), grown when a larger read comes, kept for
    // the next ones and destroyed with the object. Every read of it waits for
    // the GPU before the next one is recorded, so it is never marked used by a
    // frame. Null (logged) when no memory can be had.
    VulkanBuffer* ReserveReadback(const VulkanResourceFactory& factory, uint64_t size);
    // Counts the beginnings of the primary command buffer: its handle stays
    // the same from one to the next.
    uint64_t GetBeginCount() const { return m_BeginCount; }

private:
    VkDevice m_Device;
    // Destroyed after the object's other members, as the pools free their
    // command buffers with them.
    CommandPoolWrapper m_PrimaryPool;
    CommandPoolWrapper m_SecondaryPool;
    VkCommandBuffer m_Current = nullptr;
    VkCommandBuffer m_Primary = nullptr;
    DescriptorPoolList* m_DescriptorPools = nullptr;
    VulkanBuffer* m_Readback = nullptr;
    uint64_t m_BeginCount = 0;
};
