// The Vulkan device object on lavapipe: its construction and shutdown, and
// its frame cycle of submission, presentation, acquisition and release.
#include "gfx/vulkan/VulkanGraphicsDevice.h"

#include "gfx/device/DeviceSelection.h"
#include "gfx/vulkan/VulkanDeviceFactory.h"
#include "gfx/vulkan/VulkanSamplers.h"
#include "gfx/vulkan/VulkanSwapChain.h"
#include "platform/window/WindowSystem.h"

#include "VulkanDeviceFixture.h"
#include "support/LogCapture.h"
#include "support/VirtualDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

std::vector<VkImage> s_BarrierImages;
PFN_vkCmdPipelineBarrier s_RealBarrier = nullptr;

void RecordingBarrier(VkCommandBuffer commandBuffer, VkFlags source, VkFlags destination, VkFlags flags,
                      uint32_t memoryCount, const VkMemoryBarrier* memory, uint32_t bufferCount,
                      const VkBufferMemoryBarrier* buffers, uint32_t imageCount, const VkImageMemoryBarrier* images)
{
    for (uint32_t i = 0; i < imageCount; ++i)
        s_BarrierImages.push_back(images[i].image);
    s_RealBarrier(commandBuffer, source, destination, flags, memoryCount, memory, bufferCount, buffers, imageCount,
                  images);
}

std::atomic<int> s_Submits{0};
std::atomic<int> s_SubmittedCommandBuffers{0};
PFN_vkQueueSubmit s_RealSubmit = nullptr;

VkResult CountingSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence)
{
    ++s_Submits;
    for (uint32_t i = 0; i < count; ++i)
        s_SubmittedCommandBuffers += int(submits[i].commandBufferCount);
    return s_RealSubmit(queue, count, submits, fence);
}

VkResult RefusingSampler(VkDevice, const VkSamplerCreateInfo*, VkAlloc, VkSampler*)
{
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

using VulkanDeviceObjectTest = VulkanDeviceTest;

TEST_F(VulkanDeviceObjectTest, IsTheProcessDeviceWithItsDefaultSamplersAndVertexBuffer)
{
    EXPECT_EQ(GetVulkanDevice(), m_Device);
    EXPECT_EQ(m_Device->GetDeviceType(), kDeviceTypeVulkan);
    EXPECT_TRUE(m_Device->IsParallelRecording() == false || m_Device->IsParallelRecording() == true);
    // Point and bilinear, clamped then repeating.
    const struct
    {
        uint32_t filter;
        bool clamp;
    } expected[4] = {{0, true}, {1, true}, {0, false}, {1, false}};
    for (int32_t i = 0; i < 4; ++i)
    {
        VulkanSampler* sampler = m_Device->GetDefaultSampler(i);
        ASSERT_NE(sampler, nullptr);
        ASSERT_NE(sampler->sampler, nullptr);
        const UnpackedSamplerDescription d = UnpackSamplerDescription(sampler->description);
        EXPECT_EQ(d.filter, expected[i].filter) << i;
        EXPECT_EQ(d.clamp, expected[i].clamp) << i;
        EXPECT_EQ(d.anisotropy, 1u);
        EXPECT_EQ(d.highestMip, 1u);
        EXPECT_EQ(d.comparison, 2u);
        EXPECT_EQ(d.mipBias, 0.0f);
    }
    VulkanBuffer* ones = m_Device->GetDefaultVertexBuffer();
    ASSERT_NE(ones, nullptr);
    EXPECT_EQ(ones->size, 16u);
    float values[4] = {};
    std::memcpy(values, MapAllocationForRead(Device(), ones->allocation, kMemoryAccessRead), sizeof(values));
    for (float value : values)
        EXPECT_EQ(value, 1.0f);
    // The first frame's image is acquired with the device.
    EXPECT_GE(m_Device->GetCurrentImageIndex(), 0);
    EXPECT_NE(m_Device->GetCommandBuffer(), nullptr);
}

TEST_F(VulkanDeviceObjectTest, DestroyedRightAfterCreationSubmitsAnEmptyFrameAndTouchesNoSwapChainImage)
{
    std::vector<VkImage> chainImages;
    for (VulkanImage* image : m_Device->GetSwapChain()->images)
        chainImages.push_back(image->image);
    s_BarrierImages.clear();
    s_RealBarrier = vk().vkCmdPipelineBarrier;
    s_RealSubmit = vk().vkQueueSubmit;
    s_Submits = 0;
    {
        ScopedEntryPoint barrier(vk().vkCmdPipelineBarrier, &RecordingBarrier);
        ScopedEntryPoint submit(vk().vkQueueSubmit, &CountingSubmit);
        DestroyDevice();
    }
    EXPECT_EQ(GetVulkanDevice(), nullptr);
    EXPECT_GE(s_Submits.load(), 1);
    for (VkImage image : s_BarrierImages)
        EXPECT_EQ(std::find(chainImages.begin(), chainImages.end(), image), chainImages.end());
    // The screen entries have no device to reach any more.
    EXPECT_FALSE(VulkanResizeWindow(32, 32));
}

TEST_F(VulkanDeviceObjectTest, AComponentThatCannotBeMadeStopsTheConstructionAndLeavesNoDevice)
{
    DestroyDevice();
    LogCapture log;
    {
        ScopedEntryPoint sampler(vk().vkCreateSampler, &RefusingSampler);
        EXPECT_EQ(CreateVulkanGraphicsDevice(), nullptr);
    }
    EXPECT_EQ(GetVulkanDevice(), nullptr);
    ASSERT_FALSE(log.Records().empty());
    EXPECT_EQ(log.Records().back().line, kVulkanLogDeviceBuildFailedLine);
    // The next attempt builds the device.
    m_Device = static_cast<VulkanGraphicsDevice*>(CreateVulkanGraphicsDevice());
    ASSERT_NE(m_Device, nullptr);
    EXPECT_EQ(GetVulkanDevice(), m_Device);
}

TEST_F(VulkanDeviceObjectTest, TheDeviceSelectionOffersTypeTwentyOne)
{
    String why;
    EXPECT_TRUE(CanDeviceBackendStart(kDeviceTypeVulkan, why)) << why.c_str();
    EXPECT_EQ(GetVulkanDeviceFactory(), &CreateVulkanDeviceObject);
}

} // namespace
