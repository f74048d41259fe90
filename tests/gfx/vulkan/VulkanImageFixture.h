/*
 * Gives image tests a device plus the few pieces needed to make images and look at their texels.
 * SetUp wires the resource factory to the fixture's own allocator, release queue and recording
 * framebuffer cache, so tests can see what reaches them. Upload and Read both go through a
 * host-visible buffer and Run, which records, submits and waits, so the copy is done when the call
 * returns. Images passed to Keep and buffers from HostBuffer live until TearDown, which waits for
 * the device before releasing them.
 */
#pragma once

#include "gfx/vulkan/VulkanFrameClock.h"
#include "gfx/vulkan/VulkanImages.h"
#include "gfx/vulkan/VulkanMemory.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "gfx/vulkan/VulkanTransfers.h"

#include "VulkanTestFixture.h"

#include <cstring>
#include <functional>
#include <vector>

// Keeps the views whose framebuffers were asked to go, in order.
class RecordingFramebufferCache final : public VulkanFramebufferCache
{
public:
    // Destroys nothing and keeps duplicates, so a test can compare the exact sequence of calls.
    // The stored handles are for comparing only, as the views may be gone by then.
    void DestroyFramebuffersUsing(VkImageView view) override { views.push_back(view); }
    std::vector<VkImageView> views;
};

// A lavapipe context with a resource factory, a command pool and helpers
// that record, submit and wait, and read an image's texels back.
class LavapipeImageTest : public LavapipeTest
{
protected:
    void SetUp() override
    {
        LavapipeTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here. Returning early leaves m_Allocator null, which TearDown reads as
        // nothing to undo.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_Allocator = CreateBlockMemoryAllocator();
        m_Factory.device = Device();
        m_Factory.memoryProperties = MemoryProperties();
        m_Factory.allocator = m_Allocator;
        m_Factory.releaseQueue = &m_ReleaseQueue;
        m_Factory.framebufferCache = &m_Framebuffers;
        const VkCommandPoolCreateInfo pool = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr, 0,
                                              m_Context->queueFamilyIndex};
        ASSERT_EQ(vk().vkCreateCommandPool(Device(), &pool, nullptr, &m_Pool), VK_SUCCESS);
    }
    void TearDown() override
    {
        if (m_Allocator)
        {
            // Nothing may be destroyed while the queue can still use it, so the wait comes before
            // any release.
            vk().vkDeviceWaitIdle(Device());
            for (VulkanImage* image : m_Images)
                ReleaseResource(image);
            for (auto& [buffer, memory] : m_Buffers)
            {
                vk().vkDestroyBuffer(Device(), buffer, nullptr);
                m_Allocator->Free(Device(), memory);
            }
            // Flushed while the allocator still exists, since releases left in the queue may have
            // memory to give back to it.
            m_ReleaseQueue.Flush();
            vk().vkDestroyCommandPool(Device(), m_Pool, nullptr);
            DestroyBlockMemoryAllocator(m_Allocator);
        }
        LavapipeTest::TearDown();
    }

    // Owned by the test; released at its end.
    VulkanImage* Keep(VulkanImage* image)
    {
        // Null passes through unlisted, so a test can wrap a creation call in Keep and assert on
        // the result afterwards.
        if (image)
            m_Images.push_back(image);
        return image;
    }
    VulkanImage* MakeColorImage(VkFormat format, uint32_t width, uint32_t height, uint32_t mips = 1,
                                uint32_t layers = 1, int32_t samples = 1, int32_t dimension = kTexDim2D)
    {
        // One sample gives transfer source, transfer destination and sampled use (0x7); four
        // samples swap sampled for colour attachment (0x13). The sample count can be cast directly
        // because Vulkan's flag values equal the counts.
        const VkFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                              (samples > 1 ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT : VK_IMAGE_USAGE_SAMPLED_BIT);
        return Keep(CreateImage(m_Factory, dimension, layers, {width, height, 1}, format, mips, usage,
                                VkSampleCountFlagBits(samples), false));
    }

    // The pool has no reset flag, so each recording takes a new command buffer, which
    // SubmitAndWait frees.
    VkCommandBuffer Begin()
    {
        const VkCommandBufferAllocateInfo info = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, m_Pool,
                                                  VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
        VkCommandBuffer commandBuffer = nullptr;
        EXPECT_EQ(vk().vkAllocateCommandBuffers(Device(), &info, &commandBuffer), VK_SUCCESS);
        const VkCommandBufferBeginInfo begin = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                                VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr};
        vk().vkBeginCommandBuffer(commandBuffer, &begin);
        return commandBuffer;
    }
    void SubmitAndWait(VkCommandBuffer commandBuffer)
    {
        vk().vkEndCommandBuffer(commandBuffer);
        VkSubmitInfo submit = {};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commandBuffer;
        EXPECT_EQ(vk().vkQueueSubmit(m_Context->queue, 1, &submit, nullptr), VK_SUCCESS);
        // No fence is passed, so waiting for the queue is what makes it legal to free the command
        // buffer and lets the host read results.
        vk().vkQueueWaitIdle(m_Context->queue);
        vk().vkFreeCommandBuffers(Device(), m_Pool, 1, &commandBuffer);
    }
    void Run(const std::function<void(VkCommandBuffer)>& record)
    {
        VkCommandBuffer commandBuffer = Begin();
        record(commandBuffer);
        SubmitAndWait(commandBuffer);
    }

    // Writes tightly packed texels into one level and layer, leaving the
    // image in its recorded layout.
    void Upload(const VulkanImage& image, uint32_t layer, uint32_t mip, const std::vector<uint8_t>& bytes)
    {
        // Each level halves the size but never drops below one texel: an 8x4 image at mip 3 gives
        // 1 and 0, clamped to 1x1. The bytes must cover the whole level, so mip 1 of that image in
        // RGBA8 takes 4 * 2 * 4 = 32.
        const VkExtent3D extent = {std::max(1u, image.extent.width >> mip), std::max(1u, image.extent.height >> mip),
                                   1};
        VkBuffer buffer = HostBuffer(bytes.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        // HostBuffer has just appended its buffer, so back() is its memory. That memory is
        // host-coherent, so the write needs no flush.
        std::memcpy(m_Buffers.back().second.mapped, bytes.data(), bytes.size());
        Run(
            [&](VkCommandBuffer commandBuffer)
            {
                // The scope ends when the lambda returns, before SubmitAndWait closes the command
                // buffer, so what its destructor records still belongs to this submission.
                ScopedImageLayout scope(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
                // Zero row length and image height in the region mean tightly packed rows.
                VkBufferImageCopy region = {};
                region.imageSubresource = {image.aspectMask, mip, layer, 1};
                region.imageExtent = extent;
                vk().vkCmdCopyBufferToImage(commandBuffer, buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                            1, &region);
            });
    }
    VkBuffer HostBuffer(uint64_t size, VkFlags usage)
    {
        VkBufferCreateInfo info = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, nullptr, 0, size, usage,
                                   VK_SHARING_MODE_EXCLUSIVE, 0, nullptr};
        VkBuffer buffer = nullptr;
        EXPECT_EQ(vk().vkCreateBuffer(Device(), &info, nullptr, &buffer), VK_SUCCESS);
        const MemoryAllocation memory =
            AllocateBufferMemory(Device(), m_Factory.memoryProperties, *m_Allocator, buffer,
                                 VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        m_Buffers.emplace_back(buffer, memory);
        return buffer;
    }

    // The texels of one level and layer, tightly packed, bytesPerTexel each.
    std::vector<uint8_t> Read(const VulkanImage& image, uint32_t layer, uint32_t mip, uint32_t bytesPerTexel = 4)
    {
        const VkExtent3D extent = {std::max(1u, image.extent.width >> mip), std::max(1u, image.extent.height >> mip),
                                   1};
        const uint64_t size = uint64_t(extent.width) * extent.height * bytesPerTexel;
        VkBuffer buffer = HostBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        const MemoryAllocation memory = m_Buffers.back().second;
        Run(
            [&](VkCommandBuffer commandBuffer)
            {
                ScopedImageLayout scope(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
                VkBufferImageCopy region = {};
                // A copy to a buffer may name only one of depth and stencil, so a combined image
                // gives back its depth. bytesPerTexel must match that aspect, for example 2 for
                // D16.
                region.imageSubresource = {image.aspectMask & VK_IMAGE_ASPECT_COLOR_BIT ? VK_IMAGE_ASPECT_COLOR_BIT
                                                                                        : VK_IMAGE_ASPECT_DEPTH_BIT,
                                           mip, layer, 1};
                region.imageExtent = extent;
                vk().vkCmdCopyImageToBuffer(commandBuffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                            buffer, 1, &region);
            });
        // Zero-filled, so a failed mapping yields zeros of the expected size along with the test
        // failure.
        std::vector<uint8_t> bytes(size);
        void* mapped = MapAllocationForRead(Device(), memory, kMemoryAccessRead);
        EXPECT_NE(mapped, nullptr);
        if (mapped)
            std::memcpy(bytes.data(), mapped, size);
        return bytes;
    }

    BlockMemoryAllocator* m_Allocator = nullptr;
    DeferredReleaseQueue m_ReleaseQueue{nullptr};
    RecordingFramebufferCache m_Framebuffers;
    VulkanResourceFactory m_Factory;
    VkCommandPool m_Pool = nullptr;
    std::vector<VulkanImage*> m_Images;
    // Grows with each Upload and Read; both rely on the newest entry being last.
    std::vector<std::pair<VkBuffer, MemoryAllocation>> m_Buffers;
};
