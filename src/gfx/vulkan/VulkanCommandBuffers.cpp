/*
 * Hands out and recycles Vulkan command buffers for one recording at a time. A wrapper owns a pool
 * of one level and keeps its handles in a free and a handed-out list, and the recording object
 * joins a primary pool, a secondary pool, descriptor pools and a read-back buffer. A recording
 * starts with Reset, may switch to secondary buffers through BeginSecondary and End, and closes
 * with EndForSubmit. Reset may run only once the GPU has finished with the previous recording,
 * because it takes back everything at once.
 */
#include "gfx/vulkan/VulkanCommandBuffers.h"

#include "core/log/LogMessage.h"
#include "gfx/vulkan/VulkanBuffers.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanDescriptors.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "platform/vulkan/VulkanLoader.h"

#include <algorithm>
#include <cstring>

CommandPoolWrapper::CommandPoolWrapper(VkDevice device, uint32_t queueFamilyIndex, uint32_t level)
    : m_Device(device), m_Level(level)
{
    // The flags are 0, so the pool does not allow its command buffers to be reset one by one. They
    // become recordable again only through vkResetCommandPool, which is why Reset works on the
    // whole pool.
    const VkCommandPoolCreateInfo info = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr, 0, queueFamilyIndex};
    const VkResult result = vk().vkCreateCommandPool(device, &info, nullptr, &m_Pool);
    if (result != VK_SUCCESS)
    {
        m_Pool = nullptr;
        LogFormat("Vulkan: vkCreateCommandPool failed: %s (%d)\n", VulkanResultName(result), int(result));
    }
}

CommandPoolWrapper::~CommandPoolWrapper()
{
    // Destroying the pool also frees the command buffers allocated from it, so neither list is
    // walked.
    if (m_Pool)
        vk().vkDestroyCommandPool(m_Device, m_Pool, nullptr);
}

VkCommandBuffer CommandPoolWrapper::AllocateNew()
{
    if (!m_Pool)
        return nullptr;
    const VkCommandBufferAllocateInfo info = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, m_Pool,
                                              int32_t(m_Level), 1};
    VkCommandBuffer commandBuffer = nullptr;
    const VkResult result = vk().vkAllocateCommandBuffers(m_Device, &info, &commandBuffer);
    if (result != VK_SUCCESS)
    {
        LogFormat("Vulkan: vkAllocateCommandBuffers failed: %s (%d)\n", VulkanResultName(result), int(result));
        return nullptr;
    }
    // Listed as handed out from the start, so that the next Reset moves it to the free list like a
    // reused one.
    m_HandedOut.PushBack(commandBuffer);
    return commandBuffer;
}

void CommandPoolWrapper::Reset()
{
    if (m_Pool)
        vk().vkResetCommandPool(m_Device, m_Pool, 0);
    // All at once: the handles are plain values.
    const uint32_t freeCount = m_Free.size();
    const uint32_t handedOut = m_HandedOut.size();
    // The handed-out handles are appended behind the free ones: 3 free and 2 handed out give 5
    // free. Allocate takes from the end, so the handle handed out last is reused first.
    if (handedOut && m_Free.ResizeUninitialized(freeCount + handedOut))
        std::memcpy(m_Free.data() + freeCount, m_HandedOut.data(), handedOut * sizeof(VkCommandBuffer));
    m_HandedOut.ResizeUninitialized(0);
}

VulkanCommandBuffer::VulkanCommandBuffer(VkDevice device, uint32_t queueFamilyIndex, bool secondaryOnly)
    : m_Device(device), m_PrimaryPool(device, queueFamilyIndex, VK_COMMAND_BUFFER_LEVEL_PRIMARY),
      m_SecondaryPool(device, queueFamilyIndex, VK_COMMAND_BUFFER_LEVEL_SECONDARY)
{
    // The buffer is only allocated here, not begun; Reset must come before anything is recorded.
    if (!secondaryOnly)
        m_Primary = m_Current = m_PrimaryPool.Allocate();
    else
        m_Current = m_SecondaryPool.Allocate();
}

VulkanCommandBuffer::~VulkanCommandBuffer()
{
    DestroyDescriptorPools(m_DescriptorPools);
    ReleaseResource(m_Readback);
}

VulkanBuffer* VulkanCommandBuffer::ReserveReadback(const VulkanResourceFactory& factory, uint64_t size)
{
    // At least one byte, rounded up to a multiple of 4: 0 becomes 4 and 5 becomes 8.
    size = (std::max<uint64_t>(size, 1) + 3) & ~uint64_t(3);
    if (m_Readback && m_Readback->size >= size)
        return m_Readback;
    // Growing drops the old buffer first, so a pointer from an earlier call must not be kept
    // across this one. If the new buffer fails, the member is null and the next call tries again.
    ReleaseResource(m_Readback);
    // Whole blocks of 256 KB, so that a run of slightly growing reads does
    // not make a buffer for each.
    constexpr uint64_t kBlock = 0x40000;
    // A request for 300000 bytes makes a buffer of 524288, two blocks, and later reads up to that
    // size reuse it.
    m_Readback = CreateHostBuffer(factory, (size + kBlock - 1) & ~(kBlock - 1), VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    if (!m_Readback)
        LogFormat("Vulkan: no host memory for a read-back of %llu bytes\n", static_cast<unsigned long long>(size));
    return m_Readback;
}

DescriptorPoolList& VulkanCommandBuffer::GetDescriptorPools()
{
    if (!m_DescriptorPools)
        m_DescriptorPools = CreateDescriptorPoolList(m_Device);
    return *m_DescriptorPools;
}

void VulkanCommandBuffer::Reset(VkRenderPass renderPass, VkFramebuffer framebuffer)
{
    // The GPU has finished with what was recorded: its sets can be reused.
    if (m_DescriptorPools)
        ResetDescriptorPools(*m_DescriptorPools);
    ++m_BeginCount;
    m_PrimaryPool.Reset();
    m_SecondaryPool.Reset();
    if (m_Primary)
    {
        // The reset pool keeps the primary handle: the object records into it
        // for its whole life.
        m_Current = m_Primary;
        const VkCommandBufferBeginInfo begin = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                                VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr};
        vk().vkBeginCommandBuffer(m_Current, &begin);
    }
    else
        BeginSecondary(renderPass, framebuffer);
}

void VulkanCommandBuffer::BeginSecondary(VkRenderPass renderPass, VkFramebuffer framebuffer)
{
    // On failure the current buffer is null and nothing is begun; End then skips the Vulkan call
    // and returns null.
    m_Current = m_SecondaryPool.Allocate();
    if (!m_Current)
        return;
    const VkCommandBufferInheritanceInfo inheritance = {
        VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO, nullptr, renderPass, 0, framebuffer, 0, 0, 0};
    const VkCommandBufferBeginInfo begin = {
        VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
        VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT | VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT, &inheritance};
    vk().vkBeginCommandBuffer(m_Current, &begin);
}

VkCommandBuffer VulkanCommandBuffer::End()
{
    VkCommandBuffer ended = m_Current;
    if (ended)
        vk().vkEndCommandBuffer(ended);
    // For a secondary-only object the primary is null, so it has no current buffer until the next
    // BeginSecondary or Reset.
    m_Current = m_Primary;
    return ended;
}

VkCommandBuffer VulkanCommandBuffer::EndForSubmit()
{
    VkCommandBuffer ended = m_Current;
    if (ended)
        vk().vkEndCommandBuffer(ended);
    // A primary stays current although it has ended; it takes commands again only after Reset has
    // begun it anew.
    if (!m_Primary)
        m_Current = nullptr;
    return ended;
}
