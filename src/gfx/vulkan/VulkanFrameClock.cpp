/*
 * Counts frames against a ring of fences and uses that count to decide when a Vulkan object may be
 * destroyed. Recorded work stamps a resource with the current frame, and the stamp is later
 * compared with the completed frame. Releasing a resource that is still in use moves it to a
 * queue, which is drained from the front as frames complete. The clock is a single static, so
 * CreateFrameFences must run before frames are begun or advanced.
 */
#include "gfx/vulkan/VulkanFrameClock.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/vulkan/VulkanContext.h"
#include "platform/vulkan/VulkanLoader.h"

#include <atomic>

namespace
{

constexpr uint32_t kMaxFramesInFlight = 8;

struct FrameClock
{
    uint64_t currentFrame = 0;
    uint64_t completedFrame = 0;
    uint32_t framesInFlight = 0;
    VkFence fences[kMaxFramesInFlight] = {};
};
FrameClock s_Clock;

void WaitOnSlot(VkDevice device, uint32_t slot)
{
    const VkResult result = vk().vkWaitForFences(device, 1, &s_Clock.fences[slot], 1, UINT64_MAX);
    if (result != VK_SUCCESS)
        LogFormat("Waiting for the Vulkan frame fence failed: %s (%d)\n", VulkanResultName(result), result);
}

void DestroyNow(VulkanResource* resource)
{
    DeleteTagged(resource, kGraphicsDeviceCategory);
}

} // namespace

bool CreateFrameFences(VkDevice device, uint32_t count)
{
    if (count == 0 || count > kMaxFramesInFlight)
        return false;
    s_Clock = {};
    s_Clock.framesInFlight = count;
    // Starting at the count rather than 0 keeps completed = current - N true from the first frame
    // without going below zero.
    s_Clock.currentFrame = count;
    s_Clock.completedFrame = 0;
    // Created signalled because the first N - 1 calls of AdvanceFrame wait on slots that no frame
    // has submitted yet; an unsignalled fence there would block forever.
    const VkFenceCreateInfo info = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT};
    for (uint32_t i = 0; i < count; ++i)
        vk().vkCreateFence(device, &info, nullptr, &s_Clock.fences[i]);
    return true;
}

void DestroyFrameFences(VkDevice device)
{
    for (uint32_t i = 0; i < s_Clock.framesInFlight; ++i)
        if (s_Clock.fences[i] && vk().vkDestroyFence)
            vk().vkDestroyFence(device, s_Clock.fences[i], nullptr);
    s_Clock = {};
}

uint64_t GetCurrentFrame()
{
    return s_Clock.currentFrame;
}

uint64_t GetCompletedFrame()
{
    return s_Clock.completedFrame;
}

uint32_t GetFramesInFlight()
{
    return s_Clock.framesInFlight;
}

VkFence GetFrameFence(uint32_t slot)
{
    // Before creation and after destruction the count is 0, so every slot gives null.
    return slot < s_Clock.framesInFlight ? s_Clock.fences[slot] : nullptr;
}

VkFence BeginFrameFence(VkDevice device)
{
    const uint32_t slot = uint32_t(s_Clock.currentFrame % s_Clock.framesInFlight);
    // AdvanceFrame has already waited on this slot, so the fence is not pending when it is reset.
    // Once reset, it must be submitted before anything waits on it again.
    vk().vkResetFences(device, 1, &s_Clock.fences[slot]);
    return s_Clock.fences[slot];
}

void AdvanceFrame(VkDevice device)
{
    ++s_Clock.completedFrame;
    ++s_Clock.currentFrame;
    // The new frame shares its slot with the frame just counted as completed. With N = 2, going
    // from frame 4 to 5 makes 3 the completed frame and waits on slot 1, which frame 3 used.
    WaitOnSlot(device, uint32_t(s_Clock.currentFrame % s_Clock.framesInFlight));
}

void WaitForCurrentFrame(VkDevice device)
{
    WaitOnSlot(device, uint32_t(s_Clock.currentFrame % s_Clock.framesInFlight));
    s_Clock.completedFrame = s_Clock.currentFrame;
    // Jumping by N keeps both the slot and the distance to the completed frame: with N = 2, frame
    // 5 becomes 7, still slot 1, with 5 completed.
    s_Clock.currentFrame += s_Clock.framesInFlight;
}

// Recording contexts on job threads mark the shared buffers and textures
// they draw with at the same time.
void MarkResourceUsed(ResourceUseRecord& record)
{
    std::atomic_ref<uint64_t>(record.lastUsedFrame).store(s_Clock.currentFrame, std::memory_order_relaxed);
    std::atomic_ref<uint8_t>(record.neverUsed).store(0, std::memory_order_relaxed);
}

bool IsResourceInUse(const ResourceUseRecord& record)
{
    auto& mutableRecord = const_cast<ResourceUseRecord&>(record);
    // With 5 completed, a resource last used in frame 5 is free and one used in frame 6 is not.
    return std::atomic_ref<uint8_t>(mutableRecord.neverUsed).load(std::memory_order_relaxed) == 0 &&
           std::atomic_ref<uint64_t>(mutableRecord.lastUsedFrame).load(std::memory_order_relaxed) >
               s_Clock.completedFrame;
}

DeferredReleaseQueue::~DeferredReleaseQueue()
{
    Flush();
    m_Entries.Destroy();
}

void DeferredReleaseQueue::Push(VulkanResource* resource)
{
    ScopedLock lock(m_Lock);
    // A queue that cannot grow leaves the object alive rather than destroy
    // what the GPU may still read.
    if (!m_Entries.PushBack(resource))
        LogFormat("The Vulkan release queue is out of memory; an object is kept.\n");
}

void DeferredReleaseQueue::Process()
{
    ScopedLock lock(m_Lock);
    // Stops at the first entry still in use, so a finished object behind it waits too and release
    // order is kept.
    while (!m_Entries.empty())
    {
        VulkanResource* front = m_Entries.Front();
        if (IsResourceInUse(front->GetUseRecord()))
            break;
        m_Entries.PopFront();
        DestroyNow(front);
    }
}

void DeferredReleaseQueue::Flush()
{
    // Use records are not checked below; the idle wait stands in for them. It comes before the
    // lock, so a Push on another thread is not held up by it.
    if (m_Device && vk().vkDeviceWaitIdle)
        vk().vkDeviceWaitIdle(m_Device);
    ScopedLock lock(m_Lock);
    while (!m_Entries.empty())
    {
        VulkanResource* front = m_Entries.Front();
        m_Entries.PopFront();
        DestroyNow(front);
    }
}

uint32_t DeferredReleaseQueue::GetQueuedCount()
{
    ScopedLock lock(m_Lock);
    return m_Entries.size();
}

// The caller must not touch the resource afterwards, as it may already be destroyed. Null is
// ignored.
void ReleaseResource(VulkanResource* resource)
{
    if (!resource)
        return;
    if (IsResourceInUse(resource->GetUseRecord()) && resource->GetReleaseQueue())
        resource->GetReleaseQueue()->Push(resource);
    else
        DestroyNow(resource);
}

void ProcessDeferredReleases(DeferredReleaseQueue& queue)
{
    queue.Process();
}

void FlushDeferredReleases(DeferredReleaseQueue& queue)
{
    queue.Flush();
}

void DestroyDeferredReleaseQueue(DeferredReleaseQueue* queue)
{
    DeleteTagged(queue, kGraphicsDeviceCategory);
}
