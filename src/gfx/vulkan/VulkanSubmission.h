#pragma once

#include "app/JobQueue.h"
#include "core/memory/DynamicArray.h"
#include "core/sync/Semaphore.h"
#include "core/threads/CommandRingBuffer.h"
#include "core/threads/Thread.h"
#include "gfx/device/DeviceTypes.h"
#include "platform/vulkan/VulkanApi.h"

#include <atomic>
#include <cstdint>

class RefCounted;
class VulkanCommandBuffer;
struct VulkanContext;
struct VulkanSwapChain;

// Where a command-buffer context goes once its submission is done: the
// device's list of free contexts.
class VulkanContextRecycler
{
public:
    virtual ~VulkanContextRecycler() = default;
    virtual void RecycleContext(VulkanCommandBuffer* context) = 0;
};

// The codes of the worker's command records.
enum SubmissionCommand : uint32_t
{
    kSubmitWaitJobGroup = 0,
    kSubmitSetAcquiredImage = 1,
    kSubmitCommandBuffers = 2,
    kSubmitDropReference = 3,
    kSubmitFrameAndPresent = 4,
    kSubmitRecycleContext = 5,
    kSubmitSync = 6,
    kSubmitQuit = 7,
};

// Context lists whose bytes (plus the count word's 3) stay under this are
// copied to the worker's stack; longer ones to a temporary block.
constexpr uint32_t kSubmissionStackListBytes = 2000;
constexpr uint32_t kSubmissionRingBytes = 0x10000;
// Context pointers per piece of a list in the ring (a list of any length is
// carried in pieces that each fit).
constexpr uint32_t kSubmissionListPiece = 512;

// Every vkQueueSubmit and present of the device, in order: carried out at once,
// or written to a ring that a worker thread carries out, so the recording
// thread never waits in the driver.
struct SubmissionQueue
{
    VulkanContextRecycler* device = nullptr;
    const VulkanContext* context = nullptr;
    VulkanSwapChain* swapChain = nullptr;
    bool threaded = false;
    CommandRingBuffer ring;
    Thread worker;
    Semaphore idle;
    int32_t imageIndex = -1;
    VkSemaphore waitSemaphore = nullptr;
    VkSemaphore renderFinished = nullptr;
    DynamicArray<VkCommandBuffer> pending{kGraphicsDeviceCategory};
    // How many context lists went through a temporary block.
    uint32_t heapContextLists = 0;
    // Submissions with a fence that have returned from the driver: a fence
    // may be waited for or reset only once its submission is done with it.
    std::atomic<uint64_t> fencedSubmissions{0};
    // Presentations that have returned: the swap chain is the worker's while
    // one is under way.
    std::atomic<uint64_t> presentations{0};
};

// Null (logged) when the ring, the semaphores or the thread cannot be had.
SubmissionQueue* CreateSubmissionQueue(VulkanContextRecycler* device, const VulkanContext& context,
                                       VulkanSwapChain* swapChain, bool threaded);
// Stops a running worker first.
void DestroySubmissionQueue(SubmissionQueue* queue);
void StartSubmissionWorker(SubmissionQueue& queue);
void StopSubmissionWorker(SubmissionQueue& queue);
// Returns once the worker has carried out everything written before.
void WaitForSubmissionIdle(SubmissionQueue& queue);
// Returns once at least `count` submissions with a fence have returned.
void WaitForFencedSubmissions(SubmissionQueue& queue, uint64_t count);
// Returns once at least `count` presentations have returned.
void WaitForPresentations(SubmissionQueue& queue, uint64_t count);

// The caller's group is cleared once it is handed over.
void WaitJobGroupOnWorker(SubmissionQueue& queue, JobGroup& group);
void SetAcquiredImage(SubmissionQueue& queue, uint32_t imageIndex, VkSemaphore semaphore);
void SubmitCommandBuffers(SubmissionQueue& queue, VulkanCommandBuffer* const* contexts, uint32_t count,
                          VkFence fence);
// The reference is dropped on the worker; the last one frees the object
// (category 2).
void DropReferenceOnWorker(SubmissionQueue& queue, RefCounted* object);
void SubmitFrameAndPresent(SubmissionQueue& queue, uint32_t reserved, uint32_t imageIndex, VkFence fence);
void RecycleContext(SubmissionQueue& queue, VulkanCommandBuffer* context);

// Writes a raw code with no payload (tests of the worker's reading).
void WriteSubmissionCode(SubmissionQueue& queue, uint32_t code);
