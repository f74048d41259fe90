#pragma once

#include "platform/vulkan/VulkanApi.h"

#include <cstdint>

// Stands in for a swap chain where there is no window to present to (the
// hidden in-process window, no display, or a surface the driver refused):
// two plain colour images that acquisition cycles through. Presenting shows
// nothing; frames render off-screen.
struct VulkanHeadlessSwapchain
{
    static constexpr uint32_t kImageCount = 2;
    VkDevice device = nullptr;
    VkQueue queue = nullptr;
    VkImage images[kImageCount] = {};
    VkDeviceMemory memory[kImageCount] = {};
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent = {0, 0};
    uint32_t next = 0;
};

// Images of the format and size with the usage of a swap chain's (transfer
// both ways and colour attachment), in device-local memory. False when one
// cannot be made; nothing is then kept.
bool CreateVulkanHeadlessSwapchain(VkDevice device, VkQueue queue, const VkPhysicalDeviceMemoryProperties& memory,
                                   VkFormat format, VkExtent2D extent, VulkanHeadlessSwapchain& chain);
void DestroyVulkanHeadlessSwapchain(VulkanHeadlessSwapchain& chain);
// The next image in turn. No queue call and no semaphore: acquisition runs on
// the recording thread while a submission worker may be using the queue, and
// the images are reused in submission order, so the frame has nothing to wait
// for.
VkResult AcquireVulkanHeadlessImage(VulkanHeadlessSwapchain& chain, uint32_t* index);
// Consumes the wait semaphore, as presentation would (on the thread that
// submits); shows nothing.
VkResult PresentVulkanHeadlessImage(VulkanHeadlessSwapchain& chain, VkSemaphore waitSemaphore);
