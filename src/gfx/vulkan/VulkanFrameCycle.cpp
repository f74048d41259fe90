// How the Vulkan device ends a frame and starts the next: the swap-chain image
// goes to the presentation layout, the recorded command buffers are submitted
// with the frame fence and presented by the submission worker, and what the
// GPU has finished with returns to the pools before the next image is
// acquired.
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/vulkan/VulkanCommandBuffers.h"
#include "gfx/vulkan/VulkanConstantBuffers.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanGraphicsDevice.h"
#include "gfx/vulkan/VulkanImages.h"
#include "gfx/vulkan/VulkanPipelines.h"
#include "platform/vulkan/VulkanLoader.h"

#include <cstring>

namespace
{

constexpr VkFlags kAttachmentAccess = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;

void RecordSwapChainBarrier(VkCommandBuffer commandBuffer, VulkanImage& image, VkFlags sourceAccess,
                            VkFlags destinationAccess, VkImageLayout oldLayout, VkImageLayout newLayout,
                            VkFlags sourceStage, VkFlags destinationStage)
{
    VkImageMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = sourceAccess;
    barrier.dstAccessMask = destinationAccess;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.srcQueueFamilyIndex = ~0u;
    barrier.dstQueueFamilyIndex = ~0u;
    barrier.image = image.image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vk().vkCmdPipelineBarrier(commandBuffer, sourceStage, destinationStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    image.layout = newLayout;
    image.accessMask = destinationAccess;
}

// Moves every entry whose frame has finished on the GPU from the front of a
// retired list onto a free stack.
template <class Retired, class Free, class Take>
void ReturnFinished(DynamicArray<Retired>& retired, DynamicArray<Free>& free, Take take)
{
    const uint64_t completed = GetCompletedFrame();
    uint32_t done = 0;
    while (done < retired.size() && retired[done].frame <= completed)
        free.PushBack(take(retired[done++]));
    if (done == 0)
        return;
    const uint32_t rest = retired.size() - done;
    if (rest)
        std::memmove(static_cast<void*>(retired.data()), retired.data() + done, rest * sizeof(Retired));
    retired.ResizeUninitialized(rest);
}

} // namespace

void VulkanGraphicsDevice::TransitionToPresent(VulkanImage& image, VkCommandBuffer commandBuffer)
{
    RecordSwapChainBarrier(commandBuffer, image, image.accessMask, VK_ACCESS_MEMORY_READ_BIT, image.layout,
                           VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
}

// The previous contents are discarded.
void VulkanGraphicsDevice::TransitionToColorAttachment(VulkanImage& image, VkCommandBuffer commandBuffer)
{
    RecordSwapChainBarrier(commandBuffer, image, 0, kAttachmentAccess, VK_IMAGE_LAYOUT_UNDEFINED,
                           VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
}

VulkanImage* VulkanGraphicsDevice::CurrentSwapChainImage() const
{
    if (!m_SwapChain || m_CurrentImageIndex < 0 || uint32_t(m_CurrentImageIndex) >= m_SwapChain->images.size())
        return nullptr;
    return m_SwapChain->images[uint32_t(m_CurrentImageIndex)];
}

VulkanCommandBuffer* VulkanGraphicsDevice::TakeCommandBuffer()
{
    VulkanCommandBuffer* commandBuffer = nullptr;
    if (const uint32_t count = m_FreeCommandBuffers.size())
    {
        commandBuffer = m_FreeCommandBuffers[count - 1];
        m_FreeCommandBuffers.ResizeUninitialized(count - 1);
    }
    else
    {
        commandBuffer = NewTagged<VulkanCommandBuffer>(kGraphicsDeviceCategory, m_Context->device,
                                                       m_Context->queueFamilyIndex, false);
        if (!commandBuffer)
            return nullptr;
        ++m_CreatedCommandBuffers;
    }
    commandBuffer->Reset(nullptr, nullptr);
    return commandBuffer;
}

VkSemaphore VulkanGraphicsDevice::TakeSemaphore()
{
    if (const uint32_t count = m_FreeSemaphores.size())
    {
        const VkSemaphore semaphore = m_FreeSemaphores[count - 1];
        m_FreeSemaphores.ResizeUninitialized(count - 1);
        return semaphore;
    }
    const VkSemaphoreCreateInfo info = {VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
    VkSemaphore semaphore = nullptr;
    const VkResult result = vk().vkCreateSemaphore(m_Context->device, &info, nullptr, &semaphore);
    if (result != VK_SUCCESS)
    {
        LogFormat("Vulkan: vkCreateSemaphore failed: %s (%d)\n", VulkanResultName(result), int(result));
        return nullptr;
    }
    ++m_CreatedSemaphores;
    return semaphore;
}

void VulkanGraphicsDevice::TakeCommandBufferIfNone()
{
    if (m_CommandBuffer)
        return;
    m_CommandBuffer = TakeCommandBuffer();
}

void VulkanGraphicsDevice::RetireCommandBuffers(VulkanCommandBuffer* const* list, uint32_t count, VkFence fence)
{
    SubmitCommandBuffers(*m_Worker, list, count, fence);
    if (fence)
        ++m_FencedRequests;
    const uint64_t frame = GetCurrentFrame();
    for (uint32_t i = 0; i < count; ++i)
    {
        m_RetiredCommandBuffers.PushBack({frame, list[i]});
        if (m_CommandBuffer == list[i])
            m_CommandBuffer = nullptr;
        if (m_UploadCommandBuffer == list[i])
            m_UploadCommandBuffer = nullptr;
    }
}

void VulkanGraphicsDevice::SubmitRecorded(VkFence fence)
{
    // Constant-buffer uploads reach their device-local twin before the
    // frame's commands read them.
    if (m_ConstantBuffers && m_ConstantBuffers->upload && m_ConstantBuffers->upload->deviceLocalBuffer &&
        m_ConstantBuffers->upload->writeOffset)
        CopyUploadsToDeviceLocal(*m_ConstantBuffers->upload, GetUploadCommandBuffer()->GetPrimary());
    VulkanCommandBuffer* list[2];
    uint32_t count = 0;
    if (m_UploadCommandBuffer)
        list[count++] = m_UploadCommandBuffer;
    if (m_CommandBuffer)
        list[count++] = m_CommandBuffer;
    RetireCommandBuffers(list, count, fence);
}

void VulkanGraphicsDevice::SubmitEndedPass()
{
    SubmitRecorded(nullptr);
    TakeCommandBufferIfNone();
}

void VulkanGraphicsDevice::SubmitAndPresent(VulkanSwapChain&, int32_t imageIndex, VkFence fence)
{
    SubmitRecorded(nullptr);
    SubmitFrameAndPresent(*m_Worker, 0, uint32_t(imageIndex), fence);
    ++m_PresentRequests;
    if (fence)
        ++m_FencedRequests;
}

void VulkanGraphicsDevice::AcquireNextImage()
{
    // The window's swap chain is used by one thread at a time: the worker's
    // presentation has returned before the next image is acquired here.
    if (!m_SwapChain->headless)
        WaitForPresentations(*m_Worker, m_PresentRequests);
    const VkSemaphore semaphore = TakeSemaphore();
    uint32_t index = 0;
    if (::AcquireNextImage(*m_SwapChain, semaphore, &index) < 0)
        index = 0;
    m_CurrentImageIndex = int32_t(index);
    SetAcquiredImage(*m_Worker, index, semaphore);
    if (semaphore)
        m_RetiredSemaphores.PushBack({GetCurrentFrame(), semaphore});
    m_AcquireDeferred = false;
}

// A swap chain rebuilt while something else was bound has no image yet.
void VulkanGraphicsDevice::AcquireDeferredImage()
{
    if (!m_AcquireDeferred)
        return;
    AcquireNextImage();
    TakeCommandBufferIfNone();
    SetupSwapChainSurface(*m_BackColor, Primary(), *m_Resources, m_CurrentImageIndex);
}

void VulkanGraphicsDevice::PresentAndBeginFrame()
{
    const VkDevice device = m_Context->device;
    FinishRenderPass(*m_RenderPassState, *m_CommandBuffer, 1, kEndStoreResolved);
    AcquireDeferredImage();
    // An off-screen image is never presented: it stays in the layout it was
    // drawn in (the next frame discards it, a read-back moves it from there),
    // and the frame's last pass ends its last command buffer.
    VulkanImage* image = CurrentSwapChainImage();
    if (image && !m_SwapChain->headless)
    {
        // The move to presentation is a barrier as well: after a pass, in a
        // command buffer of its own where each pass goes in its own.
        if (m_SubmitEachPass)
            SubmitEndedPass();
        TransitionToPresent(*image, Primary());
    }
    const VkFence fence = BeginFrameFence(device);
    SubmitAndPresent(*m_SwapChain, m_CurrentImageIndex, fence);
    // The fence waited for next belongs to the frame before this one: the
    // worker must have handed that frame to the driver first.
    WaitForFencedSubmissions(*m_Worker, m_FencedRequests - 1);
    AdvanceFrame(device);
    m_Fences.Poll();
    // No job of the frame may still look entries up while they are published.
    WaitForDeviceJobs();
    // The pipelines made this frame are found without a lock from now on.
    if (m_PipelineCache)
        m_PipelineCache->Publish();
    if (m_StateObjects)
        m_StateObjects->Publish();
    ReleaseFinishedWork();
    AcquireNextImage();
    TakeCommandBufferIfNone();
    if (VulkanImage* image = CurrentSwapChainImage())
        TransitionToColorAttachment(*image, Primary());
    m_BackColor->frameState = 2;
    m_BackDepth->frameState = 2;
    BeginFrameTargets(*m_RenderPassState, m_CurrentImageIndex, 2);
}

void VulkanGraphicsDevice::ReleaseFinishedWork()
{
    ProcessDeferredReleases(m_ReleaseQueue);
    ReturnFinished(m_RetiredSemaphores, m_FreeSemaphores, [](const RetiredSemaphore& r) { return r.semaphore; });
    ReturnFinished(m_RetiredCommandBuffers, m_FreeCommandBuffers,
                   [](const RetiredCommandBuffer& r) { return r.commandBuffer; });
}

void VulkanGraphicsDevice::FinishAndWaitForIdle()
{
    const VkDevice device = m_Context->device;
    SubmitRecorded(BeginFrameFence(device));
    WaitForSubmissionIdle(*m_Worker);
    WaitForCurrentFrame(device);
    vk().vkQueueWaitIdle(m_Context->queue);
    ReleaseFinishedWork();
    TakeCommandBufferIfNone();
}

void VulkanGraphicsDevice::FinishAndWaitOutsideRenderPass()
{
    const bool active = SuspendRenderTargets(*m_RenderPassState, *m_CommandBuffer, true);
    // An open pass of targets that are not the frame's ends as well: a
    // command buffer is never submitted with its pass still open.
    if (m_RenderPassState->begun)
        FinishRenderPass(*m_RenderPassState, *m_CommandBuffer, kNoDepthStoreOverride, kEndAsKey);
    FinishAndWaitForIdle();
    ResumeRenderTargets(*m_RenderPassState, active);
}

bool VulkanGraphicsDevice::IsBackBufferBound() const
{
    const VulkanRenderSetup& setup = m_RenderPassState->setup;
    return (setup.colorCount == 1 && setup.colors[0] == m_BackColor) || setup.depth == m_BackDepth;
}

bool VulkanGraphicsDevice::ChangeScreenMode(const VulkanWindowParameters& parameters)
{
    const bool bound = IsBackBufferBound();
    bool active = false;
    if (bound)
        FinishRenderPass(*m_RenderPassState, *m_CommandBuffer, kNoDepthStoreOverride, kEndAsKey);
    else
        active = SuspendRenderTargets(*m_RenderPassState, *m_CommandBuffer, true);
    SubmitRecorded(nullptr);
    WaitForSubmissionIdle(*m_Worker);
    vk().vkDeviceWaitIdle(m_Context->device);
    RecreateSwapChain(*m_SwapChain, parameters);
    const bool changed = !m_SwapChain->images.empty();
    m_CurrentImageIndex = -1;
    m_AcquireDeferred = true;
    if (bound)
        AcquireNextImage();
    m_BackColor->width = int32_t(m_SwapChain->extent.width);
    m_BackColor->height = int32_t(m_SwapChain->extent.height);
    TakeCommandBufferIfNone();
    ResetSurface(*m_BackDepth, Primary(), *m_Resources, m_SwapChain->extent.width, m_SwapChain->extent.height, 2,
                 parameters.antiAliasing);
    if (bound)
    {
        SetupSwapChainSurface(*m_BackColor, Primary(), *m_Resources, m_CurrentImageIndex);
        // The same surface records, of a new height and sample count: the
        // viewport is flipped afresh and draws take pipelines of the new
        // pass.
        m_RenderState->targets = m_RenderPassState->setup;
        m_RenderState->ReapplyRenderTargets();
        ResetDrawState(m_DrawState);
        BeginFrameTargets(*m_RenderPassState, m_CurrentImageIndex, 2);
    }
    else
        ResumeRenderTargets(*m_RenderPassState, active);
    return changed;
}

bool VulkanGraphicsDevice::ResizeWindow(int32_t width, int32_t height)
{
    VulkanWindowParameters parameters = m_SwapChain->window;
    parameters.width = width;
    parameters.height = height;
    return ChangeScreenMode(parameters);
}
