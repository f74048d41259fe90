/*
 * Times three pieces of recording and submission work, each beside a plain peer. The recording
 * pair fills command buffers with 1000 transitions and copies each and never submits them, so no
 * image data moves. The submission pair sends 100000 records to a worker thread and then waits
 * until it is idle, with a submit that does nothing. The pool pair hands out 64 command buffers
 * per pass. Two benchmarks time against stubs in the shared vk() table, where the recording pair
 * needs the real functions.
 */
#include "gfx/vulkan/VulkanCommandBuffers.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanImages.h"
#include "gfx/vulkan/VulkanMemory.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "gfx/vulkan/VulkanSubmission.h"
#include "gfx/vulkan/VulkanTransfers.h"
#include "platform/vulkan/VulkanLoader.h"

#include "LavapipeBenchContext.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Recording a transition and a one-region copy through our barrier helpers
// against the same Vulkan calls made by hand; the submission ring against a
// queue under a mutex and a condition variable; and a command buffer from a
// reset pool against a pop from a standard vector. The recording and pool
// benchmarks run on Mesa's lavapipe and are skipped without it.

namespace
{

// Pairs recorded into one command buffer before its pool is reset.
constexpr int kPairsPerBuffer = 1000;

// Two small colour images and a command pool of the context.
struct RecordingSetup
{
    // The factory is handed pointers to this object's allocator and release queue, so it must be
    // filled before the images are created, and the setup must not be copied.
    explicit RecordingSetup(VulkanContext& context) : device(context.device)
    {
        allocator = CreateBlockMemoryAllocator();
        factory.device = context.device;
        vk().vkGetPhysicalDeviceMemoryProperties(context.physicalDevice, &factory.memoryProperties);
        factory.allocator = allocator;
        factory.releaseQueue = &releaseQueue;
        const VkFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        source = CreateImage(factory, kTexDim2D, 1, {16, 16, 1}, VK_FORMAT_R8G8B8A8_UNORM, 1, usage,
                             VK_SAMPLE_COUNT_1_BIT, false);
        destination = CreateImage(factory, kTexDim2D, 1, {16, 16, 1}, VK_FORMAT_R8G8B8A8_UNORM, 1, usage,
                                  VK_SAMPLE_COUNT_1_BIT, false);
        pool = new CommandPoolWrapper(context.device, context.queueFamilyIndex, 0);
    }
    ~RecordingSetup()
    {
        // The pool goes first because its command buffers name the images. The allocator goes last
        // because flushing the released images may still hand memory back to it.
        delete pool;
        ReleaseResource(source);
        ReleaseResource(destination);
        releaseQueue.Flush();
        DestroyBlockMemoryAllocator(allocator);
    }
    VkCommandBuffer Begin()
    {
        // Vulkan forbids resetting a pool whose buffers are still executing; none are ever
        // submitted here, so the reset needs no wait. Allocation follows the reset so that the
        // wrapper can hand out the same buffer again.
        pool->Reset();
        VkCommandBuffer commandBuffer = pool->Allocate();
        const VkCommandBufferBeginInfo begin = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                                VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr};
        vk().vkBeginCommandBuffer(commandBuffer, &begin);
        return commandBuffer;
    }

    VkDevice device;
    BlockMemoryAllocator* allocator = nullptr;
    DeferredReleaseQueue releaseQueue{nullptr};
    VulkanResourceFactory factory;
    VulkanImage* source = nullptr;
    VulkanImage* destination = nullptr;
    CommandPoolWrapper* pool = nullptr;
};

void BM_TransitionAndCopy_Ours(benchmark::State& state)
{
    VulkanContext* context = LavapipeBenchContext();
    if (!context)
    {
        state.SkipWithError("lavapipe is not installed");
        return;
    }
    RecordingSetup setup(*context);
    for (auto _ : state)
    {
        VkCommandBuffer commandBuffer = setup.Begin();
        for (int i = 0; i < kPairsPerBuffer; ++i)
        {
            // Even passes ask for the read-only layout and odd ones for the general layout, so no
            // two requests in a row are alike. This holds across buffers too: pass 999 ends on
            // general and pass 0 begins with read-only.
            TransitionImage(commandBuffer, *setup.source,
                            (i & 1) ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                            VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
            CopyImageRegion(commandBuffer, *setup.source, 0, 0, {0, 0, 0}, {16, 16, 1}, *setup.destination, 0, 0,
                            {0, 0, 0});
        }
        vk().vkEndCommandBuffer(commandBuffer);
    }
    state.SetItemsProcessed(state.iterations() * kPairsPerBuffer);
}
BENCHMARK(BM_TransitionAndCopy_Ours);

// The barrier our helpers record, built by hand.
void Barrier(VkCommandBuffer commandBuffer, VkImage image, VkFlags oldAccess, VkImageLayout oldLayout,
             VkFlags newAccess, VkImageLayout newLayout, VkFlags destinationStages)
{
    VkImageMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = oldAccess;
    barrier.dstAccessMask = newAccess;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vk().vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, destinationStages, 0, 0, nullptr, 0,
                              nullptr, 1, &barrier);
}

void BM_TransitionAndCopy_DirectCalls(benchmark::State& state)
{
    VulkanContext* context = LavapipeBenchContext();
    if (!context)
    {
        state.SkipWithError("lavapipe is not installed");
        return;
    }
    RecordingSetup setup(*context);
    const VkImage source = setup.source->image;
    const VkImage destination = setup.destination->image;
    constexpr VkFlags kGraphics = VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT;
    // These two follow the source image from pair to pair and from one buffer to the next; only
    // its very first barrier starts from undefined.
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkFlags access = 0;
    for (auto _ : state)
    {
        VkCommandBuffer commandBuffer = setup.Begin();
        for (int i = 0; i < kPairsPerBuffer; ++i)
        {
            const VkImageLayout next = (i & 1) ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            const VkFlags nextAccess = (i & 1) ? 0x19E0 : VK_ACCESS_SHADER_READ_BIT;
            // The source takes three steps in each pair. In pass 1 it goes from read-only to
            // general, then to transfer source, and after the copy back to general, which is why
            // layout and access still hold when pass 2 reads them.
            Barrier(commandBuffer, source, access, layout, nextAccess, next, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
            layout = next;
            access = nextAccess;
            Barrier(commandBuffer, source, access, layout, VK_ACCESS_TRANSFER_READ_BIT,
                    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, kGraphics);
            // An old layout of undefined lets the driver discard the contents, which is acceptable
            // as the copy overwrites all 16 by 16 pixels.
            Barrier(commandBuffer, destination, 0, VK_IMAGE_LAYOUT_UNDEFINED, VK_ACCESS_TRANSFER_WRITE_BIT,
                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, kGraphics);
            const VkImageCopy region = {{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                        {0, 0, 0},
                                        {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                        {0, 0, 0},
                                        {16, 16, 1}};
            vk().vkCmdCopyImage(commandBuffer, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination,
                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            // The destination goes back to undefined: nothing is recorded.
            Barrier(commandBuffer, source, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, access,
                    layout, kGraphics);
        }
        vk().vkEndCommandBuffer(commandBuffer);
    }
    state.SetItemsProcessed(state.iterations() * kPairsPerBuffer);
}
BENCHMARK(BM_TransitionAndCopy_DirectCalls);

// A submit the driver is never asked for: the ring's cost alone.
VkResult NoOpSubmit(VkQueue, uint32_t, const VkSubmitInfo*, VkFence)
{
    return VK_SUCCESS;
}
// Hands out a made-up handle that is not null, since null is how Vulkan spells the absence of a
// semaphore.
VkResult FakeSemaphore(VkDevice, const VkSemaphoreCreateInfo*, VkAlloc, VkSemaphore* semaphore)
{
    *semaphore = reinterpret_cast<VkSemaphore>(uintptr_t(0x10));
    return VK_SUCCESS;
}
void NoOpDestroySemaphore(VkDevice, VkSemaphore, VkAlloc) {}

constexpr uint32_t kRoundTrips = 100000;
constexpr uint32_t kContexts = 4;

void BM_SubmissionRing_RoundTrip(benchmark::State& state)
{
    // The worker only copies the context list and calls the no-op submit.
    const PFN_vkQueueSubmit submit = vk().vkQueueSubmit;
    const PFN_vkCreateSemaphore create = vk().vkCreateSemaphore;
    const PFN_vkDestroySemaphore destroy = vk().vkDestroySemaphore;
    // The stubs go in before the queue is created and come out after it is destroyed, so that a
    // semaphore made by the stub is not passed to the driver's destroy function.
    vk().vkQueueSubmit = &NoOpSubmit;
    vk().vkCreateSemaphore = &FakeSemaphore;
    vk().vkDestroySemaphore = &NoOpDestroySemaphore;
    VulkanContext context;
    SubmissionQueue* queue = CreateSubmissionQueue(nullptr, context, nullptr, true);
    if (!queue)
    {
        state.SkipWithError("no submission queue");
        return;
    }
    StartSubmissionWorker(*queue);
    VulkanCommandBuffer* contexts[kContexts] = {};
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kRoundTrips; ++i)
            SubmitCommandBuffers(*queue, contexts, kContexts, nullptr);
        // Each pass ends only when the worker has caught up, so the time covers both ends of the
        // ring and not just the writes.
        WaitForSubmissionIdle(*queue);
    }
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
    state.counters["writer_wait_s"] = queue->ring.GetWriterWaitTime();
    state.counters["reader_wait_s"] = queue->ring.GetReaderWaitTime();
    DestroySubmissionQueue(queue);
    vk().vkQueueSubmit = submit;
    vk().vkCreateSemaphore = create;
    vk().vkDestroySemaphore = destroy;
}
BENCHMARK(BM_SubmissionRing_RoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same records through a deque under a mutex, with a condition
// variable to wake the worker and one to report idle.
struct LockedSubmission
{
    // One record type serves submits, sync and quit; the last two use the code alone. The list
    // sits inside the record, so copying one needs no further allocation.
    struct Record
    {
        uint32_t code;
        uint32_t count;
        VulkanCommandBuffer* contexts[kContexts];
        VkFence fence;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Record> records;
    // Guarded by mutex: the worker sets it and the waiting benchmark clears it.
    bool synced = false;
};

void LockedWorker(LockedSubmission& queue)
{
    VkCommandBuffer pending[kContexts];
    for (;;)
    {
        LockedSubmission::Record record;
        {
            // The lock is held only while a record is taken out, so the producer can push while
            // the worker handles it. The predicate is tested before sleeping, so a record pushed
            // earlier is not missed.
            std::unique_lock<std::mutex> lock(queue.mutex);
            queue.wake.wait(lock, [&] { return !queue.records.empty(); });
            record = queue.records.front();
            queue.records.pop_front();
        }
        // Records leave in the order they came, so everything pushed before the quit has been
        // handled.
        if (record.code == kSubmitQuit)
            return;
        // For the same reason a sync record means that all earlier submits are done.
        if (record.code == kSubmitSync)
        {
            std::lock_guard<std::mutex> lock(queue.mutex);
            queue.synced = true;
            queue.idle.notify_one();
            continue;
        }
        // Counts the entries that are not null: a list with entries 0 and 2 set would give n = 2,
        // while the benchmark's empty lists leave it at 0. The record's count must not exceed
        // kContexts, the size of pending.
        uint32_t n = 0;
        for (uint32_t i = 0; i < record.count; ++i)
            if (record.contexts[i])
                pending[n++] = nullptr;
        VkSubmitInfo info = {};
        info.commandBufferCount = n;
        info.pCommandBuffers = pending;
        NoOpSubmit(nullptr, 1, &info, record.fence);
    }
}

void Push(LockedSubmission& queue, const LockedSubmission::Record& record)
{
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.records.push_back(record);
    }
    // Notifies after the lock is released, so the woken worker doesn't run straight into a held
    // mutex.
    queue.wake.notify_one();
}

void BM_MutexConditionQueue_RoundTrip(benchmark::State& state)
{
    LockedSubmission queue;
    std::thread worker(LockedWorker, std::ref(queue));
    LockedSubmission::Record submit = {kSubmitCommandBuffers, kContexts, {}, nullptr};
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kRoundTrips; ++i)
            Push(queue, submit);
        Push(queue, {kSubmitSync, 0, {}, nullptr});
        std::unique_lock<std::mutex> lock(queue.mutex);
        // If the worker synced before this thread got the lock, the predicate is already true and
        // the wait returns at once. Clearing the flag under the same lock readies it for the next
        // pass.
        queue.idle.wait(lock, [&] { return queue.synced; });
        queue.synced = false;
    }
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
    // The worker must have left its loop before queue goes out of scope, hence quit and then join.
    Push(queue, {kSubmitQuit, 0, {}, nullptr});
    worker.join();
}
BENCHMARK(BM_MutexConditionQueue_RoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kBuffersPerFrame = 64;

VkResult NoOpReset(VkDevice, VkCommandPool, VkFlags)
{
    return VK_SUCCESS;
}

void BM_CommandPoolAllocate_AfterReset(benchmark::State& state)
{
    VulkanContext* context = LavapipeBenchContext();
    if (!context)
    {
        state.SkipWithError("lavapipe is not installed");
        return;
    }
    CommandPoolWrapper pool(context->device, context->queueFamilyIndex, 1);
    // Allocates 64 buffers before the timing, so that each pass of the loop asks for no more than
    // the pool has already handed out.
    for (int i = 0; i < kBuffersPerFrame; ++i)
        pool.Allocate();
    // The driver's own pool reset is left out: the peer has none.
    const PFN_vkResetCommandPool reset = vk().vkResetCommandPool;
    vk().vkResetCommandPool = &NoOpReset;
    for (auto _ : state)
    {
        pool.Reset();
        for (int i = 0; i < kBuffersPerFrame; ++i)
            benchmark::DoNotOptimize(pool.Allocate());
    }
    // The real reset is back before pool is destroyed at the end of the function.
    vk().vkResetCommandPool = reset;
    state.SetItemsProcessed(state.iterations() * kBuffersPerFrame);
}
BENCHMARK(BM_CommandPoolAllocate_AfterReset);

// The peer does the same bookkeeping with standard vectors, without the
// driver's pool reset.
void BM_StdVectorPop(benchmark::State& state)
{
    std::vector<VkCommandBuffer> freeList;
    std::vector<VkCommandBuffer> handedOut;
    for (int i = 0; i < kBuffersPerFrame; ++i)
        handedOut.push_back(reinterpret_cast<VkCommandBuffer>(uintptr_t(i + 1)));
    for (auto _ : state)
    {
        // Plays the part of the pool reset: all 64 handles return to the free list. Clearing a
        // vector keeps its capacity, so after the first pass neither vector grows.
        freeList.insert(freeList.end(), handedOut.begin(), handedOut.end());
        handedOut.clear();
        for (int i = 0; i < kBuffersPerFrame; ++i)
        {
            // Takes from the back: handles 1 to 64 come out as 64 down to 1 in the first pass, and
            // the free list is empty again afterwards.
            VkCommandBuffer commandBuffer = freeList.back();
            freeList.pop_back();
            handedOut.push_back(commandBuffer);
            benchmark::DoNotOptimize(commandBuffer);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBuffersPerFrame);
}
BENCHMARK(BM_StdVectorPop);

} // namespace
