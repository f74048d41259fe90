/*
 * Keeps a small ring of device-local colour images that frames render into when nothing is
 * presented. Creation fills the struct and on failure hands the partly built chain to the destroy
 * function, which copes with empty slots. Each frame then acquires an index and later presents
 * with a semaphore, which an empty queue submission consumes.
 */
#include "platform/vulkan/VulkanHeadlessSwapchain.h"

#include "platform/vulkan/VulkanLoader.h"

namespace
{

// Returns the lowest memory type index that is both device-local and set in the allowed mask. With
// allowed 0b110 and types 0 and 2 device-local, type 0 is masked out and 2 is returned; -1 means
// no match.
int32_t FindDeviceLocalType(const VkPhysicalDeviceMemoryProperties& memory, uint32_t allowed)
{
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
        if ((allowed & (1u << i)) && (memory.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT))
            return int32_t(i);
    return -1;
}

// A batch without command buffers still waits on its semaphore and unsignals it, so the semaphore
// can be signalled again by a later frame. With no fence, the call returns before the wait has
// completed on the GPU.
VkResult SubmitWait(VulkanHeadlessSwapchain& chain, VkSemaphore wait)
{
    const VkFlags stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &wait;
    submit.pWaitDstStageMask = &stage;
    return vk().vkQueueSubmit(chain.queue, 1, &submit, nullptr);
}

} // namespace

bool CreateVulkanHeadlessSwapchain(VkDevice device, VkQueue queue, const VkPhysicalDeviceMemoryProperties& memory,
                                   VkFormat format, VkExtent2D extent, VulkanHeadlessSwapchain& chain)
{
    // Overwrites any handles the chain held without destroying them, so an existing chain must be
    // destroyed first. The null slots also let a failure below clean up a half-built chain.
    chain = VulkanHeadlessSwapchain();
    chain.device = device;
    chain.queue = queue;
    chain.format = format;
    // Vulkan forbids zero-sized images, so 0x600 becomes 1x600.
    chain.extent = {extent.width ? extent.width : 1, extent.height ? extent.height : 1};
    for (uint32_t i = 0; i < VulkanHeadlessSwapchain::kImageCount; ++i)
    {
        VkImageCreateInfo info = {};
        info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = format;
        info.extent = {chain.extent.width, chain.extent.height, 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                     VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (vk().vkCreateImage(device, &info, nullptr, &chain.images[i]) != VK_SUCCESS || !chain.images[i])
        {
            // A failed call may leave the handle undefined; null makes the destroy function skip
            // it.
            chain.images[i] = nullptr;
            DestroyVulkanHeadlessSwapchain(chain);
            return false;
        }
        VkMemoryRequirements requirements = {};
        vk().vkGetImageMemoryRequirements(device, chain.images[i], &requirements);
        const int32_t type = FindDeviceLocalType(memory, requirements.memoryTypeBits);
        const VkMemoryAllocateInfo allocate = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, requirements.size,
                                               uint32_t(type)};
        // The sign test comes first, so a type of -1, cast to a huge index above, never reaches
        // the allocation.
        if (type < 0 || vk().vkAllocateMemory(device, &allocate, nullptr, &chain.memory[i]) != VK_SUCCESS ||
            vk().vkBindImageMemory(device, chain.images[i], chain.memory[i], 0) != VK_SUCCESS)
        {
            DestroyVulkanHeadlessSwapchain(chain);
            return false;
        }
    }
    return true;
}

// The GPU must have finished with the images before this runs, since nothing here waits for it.
void DestroyVulkanHeadlessSwapchain(VulkanHeadlessSwapchain& chain)
{
    for (uint32_t i = 0; i < VulkanHeadlessSwapchain::kImageCount; ++i)
    {
        if (chain.images[i])
            vk().vkDestroyImage(chain.device, chain.images[i], nullptr);
        if (chain.memory[i])
            vk().vkFreeMemory(chain.device, chain.memory[i], nullptr);
        // Cleared handles let a repeated call find nothing to release.
        chain.images[i] = nullptr;
        chain.memory[i] = nullptr;
    }
}

VkResult AcquireVulkanHeadlessImage(VulkanHeadlessSwapchain& chain, uint32_t* index)
{
    *index = chain.next;
    // With two images the index runs 0, 1, 0, advancing at each acquisition whether or not the
    // image is presented.
    chain.next = (chain.next + 1) % VulkanHeadlessSwapchain::kImageCount;
    return VK_SUCCESS;
}

VkResult PresentVulkanHeadlessImage(VulkanHeadlessSwapchain& chain, VkSemaphore waitSemaphore)
{
    return waitSemaphore ? SubmitWait(chain, waitSemaphore) : VK_SUCCESS;
}
