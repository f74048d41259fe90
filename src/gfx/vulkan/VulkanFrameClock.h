#pragma once

#include "core/containers/Deque.h"
#include "core/sync/CriticalSection.h"
#include "gfx/device/DeviceTypes.h"
#include "platform/vulkan/VulkanApi.h"

#include <cstdint>

// The frame clock: frame F records into fence slot F mod N, and every frame
// up to the completed frame has finished on the GPU (completed = current - N).
// Read and advanced by the thread that owns the device only.
bool CreateFrameFences(VkDevice device, uint32_t count);
// Destroys the fences and puts the clock back to its unstarted state.
void DestroyFrameFences(VkDevice device);
uint64_t GetCurrentFrame();
uint64_t GetCompletedFrame();
uint32_t GetFramesInFlight();
VkFence GetFrameFence(uint32_t slot);
// Resets and returns the fence the current frame's submission signals.
VkFence BeginFrameFence(VkDevice device);
// After a frame's submission: moves on one frame and waits until the frame
// N older has finished.
void AdvanceFrame(VkDevice device);
// Waits for the current slot's fence; then every frame recorded so far counts
// as finished.
void WaitForCurrentFrame(VkDevice device);

// When an object was last used by recorded GPU work.
struct ResourceUseRecord
{
    uint64_t lastUsedFrame = 0;
    uint8_t neverUsed = 1;
};
void MarkResourceUsed(ResourceUseRecord& record);
bool IsResourceInUse(const ResourceUseRecord& record);

class DeferredReleaseQueue;

// Base of every Vulkan object whose destruction waits for the GPU. Made with
// NewTagged in the device category; dropped only through ReleaseResource.
class VulkanResource
{
public:
    explicit VulkanResource(DeferredReleaseQueue* queue) : m_Queue(queue) {}
    virtual ~VulkanResource() = default;
    VulkanResource(const VulkanResource&) = delete;
    VulkanResource& operator=(const VulkanResource&) = delete;

    virtual ResourceUseRecord& GetUseRecord() { return m_Use; }
    DeferredReleaseQueue* GetReleaseQueue() const { return m_Queue; }

private:
    DeferredReleaseQueue* m_Queue;
    ResourceUseRecord m_Use;
};

// Objects released while the GPU may still use them, in release order.
class DeferredReleaseQueue
{
public:
    explicit DeferredReleaseQueue(VkDevice device) : m_Device(device) {}
    ~DeferredReleaseQueue();
    DeferredReleaseQueue(const DeferredReleaseQueue&) = delete;
    DeferredReleaseQueue& operator=(const DeferredReleaseQueue&) = delete;

    void Push(VulkanResource* resource);
    // Destroys from the front while the front object is no longer in use.
    void Process();
    // Waits for the device to go idle and destroys everything, in order.
    void Flush();
    uint32_t GetQueuedCount();

private:
    VkDevice m_Device;
    Deque<VulkanResource*, kGraphicsDeviceCategory> m_Entries;
    CriticalSection m_Lock;
};

// Destroys the object at once when no frame still in flight used it, else
// queues it on its owner's queue.
void ReleaseResource(VulkanResource* resource);
void ProcessDeferredReleases(DeferredReleaseQueue& queue);
void FlushDeferredReleases(DeferredReleaseQueue& queue);
void DestroyDeferredReleaseQueue(DeferredReleaseQueue* queue);
