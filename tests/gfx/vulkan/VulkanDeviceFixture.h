/*
 * Gives each test a whole Vulkan device on Mesa's software driver, with helpers to make targets
 * and to read images back. SetUp makes the texture-id map and then the device, and TearDown undoes
 * this in reverse, after the surfaces are gone. A null m_Device means that the test was skipped or
 * has already destroyed the device, and the teardown goes by it. Read waits for the device's
 * recorded work and then copies the image with a command buffer of its own, so the device's
 * recording is left alone.
 */
#pragma once

#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/vulkan/VulkanCommandBuffers.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanGraphicsDevice.h"
#include "gfx/vulkan/VulkanImages.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "gfx/vulkan/VulkanTransfers.h"
#include "platform/vulkan/VulkanLoader.h"

#include "VulkanTestFixture.h"

#include <cstring>
#include <vector>

// The whole Vulkan device on lavapipe, made through the device selection's
// creation entry, with the texture-id map the device layer makes beside it.
class VulkanDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip returns from this function alone. A derived SetUp carries on after it and has
        // to check m_Device itself.
        if (!PinLavapipe())
            GTEST_SKIP() << "Mesa's lavapipe is not installed";
        CreateTextureIdMap();
        InstallVulkanDeviceCreators();
        m_Device = static_cast<VulkanGraphicsDevice*>(CreateVulkanGraphicsDevice());
        ASSERT_NE(m_Device, nullptr);
        // As the device selection does once the device exists.
        BindBackBufferAsTarget(*m_Device);
    }
    void TearDown() override
    {
        // A derived fixture or a test may have called DestroyDevice already; the map and the
        // context are still taken down here.
        if (m_Device)
        {
            // A test that destroys the surfaces itself must also clear the list if it leaves a
            // device behind, or they would be destroyed a second time here.
            for (RenderSurface*& surface : m_Surfaces)
                m_Device->DestroyRenderSurface(surface);
            DestroyDevice();
        }
        DestroyTextureIdMap();
        ShutdownVulkanContext();
        SetVulkanLibraryName(nullptr);
    }
    void DestroyDevice()
    {
        DeleteTagged(m_Device, kGraphicsDeviceCategory);
        // The null tells a later TearDown that the device is gone.
        m_Device = nullptr;
    }

    VkDevice Device() const { return m_Device->GetContext().device; }
    VulkanResourceFactory& Factory() const { return *m_Device->GetResourceFactory(); }
    // Asked anew on each call: the device moves on to another command buffer when it submits, so
    // the handle should not be kept across passes.
    VkCommandBuffer Primary() const { return m_Device->GetCommandBuffer()->GetPrimary(); }
    RenderPassState& State() const { return *m_Device->GetRenderPassState(); }

    // Destroyed before the device at the end of the test.
    VulkanRenderSurface* ColorTarget(int32_t textureId, int32_t width, int32_t height, uint32_t flags = 0,
                               int32_t samples = 1, int32_t format = 0)
    {
        RenderSurface* surface =
            m_Device->CreateRenderColorSurface(textureId, width, height, samples, 1, kTexDim2D, format, flags);
        // A failed creation is returned as null and not listed, so the caller has to check the
        // result.
        if (surface)
            m_Surfaces.push_back(surface);
        return static_cast<VulkanRenderSurface*>(surface);
    }
    VulkanRenderSurface* DepthTarget(int32_t textureId, int32_t width, int32_t height, int32_t depthFormat = 1)
    {
        RenderSurface* surface =
            m_Device->CreateRenderDepthSurface(textureId, width, height, 1, kTexDim2D, depthFormat, 0);
        // Owned by the fixture in the same way as a colour target.
        if (surface)
            m_Surfaces.push_back(surface);
        return static_cast<VulkanRenderSurface*>(surface);
    }
    void Viewport(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        m_Device->SetViewport(RectInt{x, y, width, height});
    }

    // Everything recorded is carried out first; then one level of the image,
    // tightly packed. The image keeps its recorded layout.
    std::vector<uint8_t> Read(VulkanImage& image, uint32_t mip = 0, uint32_t bytesPerTexel = 4, uint32_t layer = 0)
    {
        // Work that is recorded but not yet submitted would otherwise run after the copy below,
        // which would then read older contents.
        m_Device->FinishAndWait();
        // Each level halves the size but never goes under one texel: 64 wide at level 7 shifts to
        // 0 and is raised to 1.
        const VkExtent3D extent = {std::max(1u, image.extent.width >> mip), std::max(1u, image.extent.height >> mip),
                                   1};
        const uint64_t size = uint64_t(extent.width) * extent.height * bytesPerTexel;
        VulkanBuffer* buffer = CreateHostBuffer(Factory(), size, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        EXPECT_NE(buffer, nullptr);
        // EXPECT_NE records the failure and goes on, so this return is what keeps the null buffer
        // from being used.
        if (!buffer)
            return {};
        const VulkanContext& context = m_Device->GetContext();
        VkCommandPool pool = nullptr;
        const VkCommandPoolCreateInfo poolInfo = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr, 0,
                                                  context.queueFamilyIndex};
        vk().vkCreateCommandPool(Device(), &poolInfo, nullptr, &pool);
        const VkCommandBufferAllocateInfo allocate = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, pool,
                                                      VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
        VkCommandBuffer commandBuffer = nullptr;
        vk().vkAllocateCommandBuffers(Device(), &allocate, &commandBuffer);
        const VkCommandBufferBeginInfo begin = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                                VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr};
        vk().vkBeginCommandBuffer(commandBuffer, &begin);
        {
            // The block closes before vkEndCommandBuffer, so that what the scope records at its
            // end still lands in this command buffer.
            ScopedImageLayout scope(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            VkBufferImageCopy region = {};
            // A copy names a single aspect: colour where the image has it, otherwise depth. The
            // zeroed row length and image height of the region mean tightly packed rows.
            region.imageSubresource = {(image.aspectMask & VK_IMAGE_ASPECT_COLOR_BIT) ? VK_IMAGE_ASPECT_COLOR_BIT
                                                                                       : VK_IMAGE_ASPECT_DEPTH_BIT,
                                       mip, layer, 1};
            region.imageExtent = extent;
            vk().vkCmdCopyImageToBuffer(commandBuffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                        buffer->buffer, 1, &region);
        }
        vk().vkEndCommandBuffer(commandBuffer);
        VkSubmitInfo submit = {};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commandBuffer;
        vk().vkQueueSubmit(context.queue, 1, &submit, nullptr);
        // Stands in for a fence: after it the pool can be destroyed together with its command
        // buffer, and the buffer holds the texels.
        vk().vkQueueWaitIdle(context.queue);
        vk().vkDestroyCommandPool(Device(), pool, nullptr);
        std::vector<uint8_t> bytes(size);
        void* mapped = MapAllocationForRead(Device(), buffer->allocation, kMemoryAccessRead);
        // If the mapping fails, the result has the right size but holds zeros.
        if (mapped)
            std::memcpy(bytes.data(), mapped, size);
        ReleaseResource(buffer);
        return bytes;
    }
    // The texel at (x, y) of a four-byte image, as R, G, B, A.
    static uint32_t Texel(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t x, uint32_t y, VkFormat format)
    {
        // Rows are packed, so in an image 64 wide the texel (2, 1) starts at byte (64 + 2) * 4 =
        // 264.
        const uint8_t* p = bytes.data() + (size_t(y) * width + x) * 4;
        const bool bgra = format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_B8G8R8A8_SRGB;
        // Swaps the first and third byte of BGRA images, so red is in the low byte for either
        // order: opaque red is 0xFF0000FF.
        const uint32_t r = bgra ? p[2] : p[0], b = bgra ? p[0] : p[2];
        return r | (uint32_t(p[1]) << 8) | (b << 16) | (uint32_t(p[3]) << 24);
    }

    VulkanGraphicsDevice* m_Device = nullptr;
    // Surfaces the teardown destroys through the device; a test that creates one directly adds it
    // here.
    std::vector<RenderSurface*> m_Surfaces;
};
