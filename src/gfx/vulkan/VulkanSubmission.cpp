/*
 * Carries out queue submits, presents, job waits, reference drops and context returns in call
 * order, either at once or on a worker thread. In threaded mode a public function writes a code
 * and its payload to the ring, and the worker's loop reads them back field for field; submits and
 * presents end in the same helpers in both modes. The pending list, image index and wait semaphore
 * thus belong to the thread that runs the commands. SetAcquiredImage has to precede the frame's
 * first submit, which uses up the wait semaphore. A threaded queue also needs
 * StartSubmissionWorker once it is created.
 */
#include "gfx/vulkan/VulkanSubmission.h"

#include "app/GlobalJobQueue.h"
#include "core/containers/RefCounted.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "gfx/vulkan/VulkanCommandBuffers.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanSwapChain.h"
#include "platform/vulkan/VulkanLoader.h"

#include <algorithm>
#include <new>
#include <cstring>

namespace
{

constexpr MemoryCategory kTemporaryCategory = MemoryCategory(1);
constexpr MemoryCategory kReferenceCategory = MemoryCategory(2);

// 64-bit values sit at multiples of 8 on both sides of the ring.
void AlignWrite(CommandRingBuffer& ring)
{
    // At offset 12 the rest is 4, so 4 bytes are skipped and the value starts at 16; at offset 16
    // nothing is skipped.
    if (const uint32_t rest = ring.GetWriteOffset() % 8)
        ring.Reserve(8 - rest);
}

void AlignRead(CommandRingBuffer& ring)
{
    if (const uint32_t rest = ring.GetReadOffset() % 8)
        ring.Consume(8 - rest);
}

template <typename T> void WriteAligned(CommandRingBuffer& ring, const T& value)
{
    AlignWrite(ring);
    ring.Write(value);
}

// Mirror of WriteAligned: both sides compute the same padding from their own offset, so a field
// written aligned must be read aligned, or every later read is shifted.
template <typename T> T ReadAligned(CommandRingBuffer& ring)
{
    AlignRead(ring);
    T value{};
    ring.Read(value);
    return value;
}

template <typename T> T ReadPlain(CommandRingBuffer& ring)
{
    T value{};
    ring.Read(value);
    return value;
}

// Sends the pending buffers as one batch. An empty batch is still submitted, because its
// semaphores and fence have to take effect all the same.
void Submit(SubmissionQueue& queue, VkSemaphore signal, VkFence fence)
{
    // Only colour output waits for the acquired image; earlier stages such as vertex work may
    // start before it is available.
    const VkFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = queue.waitSemaphore ? 1 : 0;
    submit.pWaitSemaphores = queue.waitSemaphore ? &queue.waitSemaphore : nullptr;
    submit.pWaitDstStageMask = queue.waitSemaphore ? &waitStage : nullptr;
    submit.commandBufferCount = queue.pending.size();
    submit.pCommandBuffers = queue.pending.data();
    submit.signalSemaphoreCount = signal ? 1 : 0;
    submit.pSignalSemaphores = signal ? &signal : nullptr;
    const VkResult result = vk().vkQueueSubmit(queue.context->queue, 1, &submit, fence);
    // Counted whether or not the submit succeeded, so a thread waiting for this count is not held
    // up by a failure. The release pairs with the acquire load in WaitForFencedSubmissions.
    if (fence)
        queue.fencedSubmissions.fetch_add(1, std::memory_order_release);
    if (result != VK_SUCCESS)
        LogFormat("Vulkan: vkQueueSubmit failed: %s (%d)\n", VulkanResultName(result), int(result));
    // One signal of a binary semaphore satisfies one wait, so only the first submit after
    // SetAcquiredImage waits on it.
    queue.waitSemaphore = nullptr;
    queue.pending.ResizeUninitialized(0);
}

void DoSubmitCommandBuffers(SubmissionQueue& queue, VulkanCommandBuffer* const* contexts, uint32_t count,
                            VkFence fence)
{
    // Null contexts and contexts that yield no ended buffer are left out; the submit below happens
    // even if none remain, so the fence still reaches the driver.
    for (uint32_t i = 0; i < count; ++i)
        if (contexts[i])
            if (VkCommandBuffer ended = contexts[i]->EndForSubmit())
                queue.pending.PushBack(ended);
    Submit(queue, nullptr, fence);
}

void DoSubmitFrameAndPresent(SubmissionQueue& queue, uint32_t imageIndex, VkFence fence)
{
    // Off-screen images are shown by nobody: nothing waits for the frame but
    // its fence, so no semaphore is signalled for them. Taking one back would
    // need a submit that waits on it, and a driver that submits on a thread
    // of its own holds such a submit, and this thread with it, until the
    // frame's commands have run: the commands of the frames after it would
    // reach the driver only once it is done, never while it renders.
    const bool offScreen = queue.swapChain && queue.swapChain->headless;
    const VkSemaphore finished = offScreen ? VkSemaphore(nullptr) : queue.renderFinished;
    // The submit comes before the present, because the present waits on the semaphore that this
    // submit signals.
    Submit(queue, finished, fence);
    if (queue.swapChain)
        PresentImage(*queue.swapChain, finished, imageIndex);
    // Goes up for every frame, even with no swap chain or after a failed present, so the count
    // stays in step with the frames requested.
    queue.presentations.fetch_add(1, std::memory_order_release);
}

void DoDropReference(RefCounted* object)
{
    if (object)
        object->Release(kReferenceCategory);
}

void DoRecycle(SubmissionQueue& queue, VulkanCommandBuffer* context)
{
    if (queue.device && context)
        queue.device->RecycleContext(context);
}

// Reads one record per turn. The payload is copied to locals before CommitRead gives its space
// back to the writer, and the slow work comes after, so the ring is not kept full during a driver
// call.
void* SubmissionWorkerMain(void* data)
{
    auto& queue = *static_cast<SubmissionQueue*>(data);
    CommandRingBuffer& ring = queue.ring;
    for (;;)
    {
        const uint32_t code = ReadPlain<uint32_t>(ring);
        switch (code)
        {
        case kSubmitWaitJobGroup:
        {
            JobGroup group = ReadPlain<JobGroup>(ring);
            ring.CommitRead();
            // Waiting here holds back every later record, so submits written after the group go
            // out only once its jobs are done.
            if (!group.IsEmpty())
                WaitForJobGroup(group);
            break;
        }
        case kSubmitSetAcquiredImage:
        {
            const uint32_t index = ReadPlain<uint32_t>(ring);
            // With the record starting at offset 8, code and index end at 16 and the semaphore
            // follows directly; starting at 12 they end at 20, and 4 bytes of padding move it to
            // 24.
            const VkSemaphore semaphore = ReadAligned<VkSemaphore>(ring);
            ring.CommitRead();
            queue.imageIndex = int32_t(index);
            queue.waitSemaphore = semaphore;
            break;
        }
        case kSubmitCommandBuffers:
        {
            const uint32_t count = ReadPlain<uint32_t>(ring);
            const uint64_t bytes = uint64_t(count) * sizeof(VulkanCommandBuffer*);
            VulkanCommandBuffer* stackList[kSubmissionStackListBytes / sizeof(VulkanCommandBuffer*)];
            VulkanCommandBuffer** list = stackList;
            // With 8-byte pointers, 249 contexts take 1992 bytes, and 1995 is under 2000, so they
            // stay on the stack; 250 contexts give 2003 and go to a block.
            if (bytes + 3 >= kSubmissionStackListBytes)
            {
                list = static_cast<VulkanCommandBuffer**>(
                    AllocateTaggedWithFlags(size_t(bytes), 8, kTemporaryCategory, 0, __FILE__, __LINE__));
                ++queue.heapContextLists;
            }
            // The list comes in pieces that always fit the ring, each handed
            // back at once, so a list longer than the ring cannot stall it.
            AlignRead(ring);
            // Turns false when the block or a piece could not be had. The loop still consumes the
            // whole list, as the next record would otherwise be read from the middle of it.
            bool complete = true;
            for (uint32_t done = 0; done < count;)
            {
                // A list of 1200 contexts comes as pieces of 512, 512 and 176.
                const uint32_t n = std::min(count - done, kSubmissionListPiece);
                const void* source = ring.Consume(n * uint32_t(sizeof(VulkanCommandBuffer*)));
                if (source && list)
                    std::memcpy(list + done, source, n * sizeof(VulkanCommandBuffer*));
                complete = complete && source && list;
                done += n;
                // The last piece is handed back together with the fence below, just as the writer
                // commits the two together.
                if (done < count)
                    ring.CommitRead();
            }
            const VkFence fence = ReadAligned<VkFence>(ring);
            ring.CommitRead();
            // An incomplete list is submitted as an empty one, so the fence is still passed to the
            // driver.
            DoSubmitCommandBuffers(queue, list, complete ? count : 0, fence);
            if (list != stackList)
                FreeTagged(list, kTemporaryCategory);
            break;
        }
        case kSubmitDropReference:
        {
            RefCounted* object = ReadAligned<RefCounted*>(ring);
            ring.CommitRead();
            DoDropReference(object);
            break;
        }
        case kSubmitFrameAndPresent:
        {
            // The reserved word is not used, but it has to be read to reach the index behind it.
            ReadPlain<uint32_t>(ring);
            const uint32_t index = ReadPlain<uint32_t>(ring);
            const VkFence fence = ReadAligned<VkFence>(ring);
            ring.CommitRead();
            DoSubmitFrameAndPresent(queue, index, fence);
            break;
        }
        case kSubmitRecycleContext:
        {
            VulkanCommandBuffer* context = ReadAligned<VulkanCommandBuffer*>(ring);
            ring.CommitRead();
            DoRecycle(queue, context);
            break;
        }
        case kSubmitSync:
            ring.CommitRead();
            // Records are carried out in order, so this signal means that everything written
            // before the sync is done.
            queue.idle.Signal();
            break;
        case kSubmitQuit:
            ring.CommitRead();
            return nullptr;
        default:
            // A code of no command carries no payload the reader could skip.
            ring.CommitRead();
            break;
        }
    }
}

} // namespace

// Builds the semaphore first and, for a threaded queue, the ring and the idle semaphore. The
// context is kept by pointer and must outlive the queue.
SubmissionQueue* CreateSubmissionQueue(VulkanContextRecycler* device, const VulkanContext& context,
                                       VulkanSwapChain* swapChain, bool threaded)
{
    // The ring keeps its two sides on cache lines of their own.
    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(SubmissionQueue)), alignof(SubmissionQueue),
                                          kGraphicsDeviceCategory, 0, __FILE__, __LINE__);
    if (!block)
        return nullptr;
    auto* queue = new (block) SubmissionQueue();
    queue->device = device;
    queue->context = &context;
    queue->swapChain = swapChain;
    queue->threaded = threaded;
    const VkSemaphoreCreateInfo info = {VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
    const VkResult result = vk().vkCreateSemaphore(context.device, &info, nullptr, &queue->renderFinished);
    bool ready = result == VK_SUCCESS;
    if (!ready)
        LogFormat("Vulkan: vkCreateSemaphore failed: %s (%d)\n", VulkanResultName(result), int(result));
    if (ready && threaded)
        ready = queue->ring.Init(CommandRingBuffer::kModeRing, kSubmissionRingBytes) && queue->idle.Create();
    if (!ready)
    {
        // After a failed creation the handle's content is not to be relied on; null keeps
        // DestroySubmissionQueue from destroying it.
        queue->renderFinished = result == VK_SUCCESS ? queue->renderFinished : nullptr;
        // The queue may be half built here, so the ring and the idle semaphore have to accept
        // being released without ever having been set up.
        DestroySubmissionQueue(queue);
        return nullptr;
    }
    return queue;
}

void DestroySubmissionQueue(SubmissionQueue* queue)
{
    if (!queue)
        return;
    // The worker uses the ring, the idle semaphore and the pending list, so it has to end before
    // they go. This waits for the thread, not for the device: the caller makes sure that no
    // submitted work still uses renderFinished.
    StopSubmissionWorker(*queue);
    queue->idle.Destroy();
    queue->ring.Release();
    if (queue->renderFinished)
        vk().vkDestroySemaphore(queue->context->device, queue->renderFinished, nullptr);
    queue->pending.Free();
    queue->~SubmissionQueue();
    FreeTagged(queue, kGraphicsDeviceCategory);
}

void StartSubmissionWorker(SubmissionQueue& queue)
{
    if (!queue.threaded || queue.worker.IsRunning())
        return;
    queue.worker.SetName("Vulkan submission");
    queue.worker.Start(&SubmissionWorkerMain, &queue, 0, 0);
}

void StopSubmissionWorker(SubmissionQueue& queue)
{
    if (!queue.threaded || !queue.worker.IsRunning())
        return;
    // The quit lies behind all earlier records, so they are still carried out before the thread
    // ends.
    WriteSubmissionCode(queue, kSubmitQuit);
    queue.worker.WaitForExit(false);
}

// Puts a sync record in the ring and sleeps until the worker reaches it. It must not be called
// from the worker, which would then wait for a signal only it can give.
void WaitForSubmissionIdle(SubmissionQueue& queue)
{
    if (!queue.threaded || !queue.worker.IsRunning())
        return;
    // A fresh semaphore, so that no count left over from before can let the
    // wait return early.
    queue.idle.Destroy();
    if (!queue.idle.Create())
    {
        LogFormat("Vulkan: no semaphore to wait for the submission worker with\n");
        return;
    }
    WriteSubmissionCode(queue, kSubmitSync);
    queue.idle.Wait();
}

void WaitForFencedSubmissions(SubmissionQueue& queue, uint64_t count)
{
    // The quick way out, without touching the ring. With a count of 5, a counter at 3 and two
    // fenced submits in the ring, the wait below ends after both. It drains the ring once and does
    // not loop, so the count may only cover submits already requested.
    if (queue.fencedSubmissions.load(std::memory_order_acquire) >= count)
        return;
    WaitForSubmissionIdle(queue);
}

void WaitForPresentations(SubmissionQueue& queue, uint64_t count)
{
    if (queue.presentations.load(std::memory_order_acquire) >= count)
        return;
    WaitForSubmissionIdle(queue);
}

// Meant for codes without payload, such as sync and quit. It needs a threaded queue, since the
// ring is set up only for those.
void WriteSubmissionCode(SubmissionQueue& queue, uint32_t code)
{
    queue.ring.Write(code);
    queue.ring.CommitWrite();
}

void WaitJobGroupOnWorker(SubmissionQueue& queue, JobGroup& group)
{
    if (!queue.threaded)
    {
        // Without a worker the caller itself waits, so the jobs are done before its next submit in
        // this mode too.
        if (!group.IsEmpty())
            WaitForJobGroup(group);
        group = JobGroup();
        return;
    }
    queue.ring.Write(uint32_t(kSubmitWaitJobGroup));
    queue.ring.Write(group);
    queue.ring.CommitWrite();
    group = JobGroup();
}

void SetAcquiredImage(SubmissionQueue& queue, uint32_t imageIndex, VkSemaphore semaphore)
{
    // An off-screen image is acquired without signalling anything.
    if (queue.swapChain && queue.swapChain->headless)
        semaphore = nullptr;
    if (!queue.threaded)
    {
        queue.imageIndex = int32_t(imageIndex);
        queue.waitSemaphore = semaphore;
        return;
    }
    // The fields are not set from here: the worker may still be submitting the previous frame with
    // them.
    queue.ring.Write(uint32_t(kSubmitSetAcquiredImage));
    queue.ring.Write(imageIndex);
    WriteAligned(queue.ring, semaphore);
    queue.ring.CommitWrite();
}

// The pointers are copied into the ring, so the caller may reuse its array on return; the contexts
// themselves have to live until the worker has ended and submitted them.
void SubmitCommandBuffers(SubmissionQueue& queue, VulkanCommandBuffer* const* contexts, uint32_t count,
                          VkFence fence)
{
    if (!queue.threaded)
    {
        DoSubmitCommandBuffers(queue, contexts, count, fence);
        return;
    }
    CommandRingBuffer& ring = queue.ring;
    ring.Write(uint32_t(kSubmitCommandBuffers));
    ring.Write(count);
    // Done even for an empty list, because the worker aligns its read before looking at the
    // pieces.
    AlignWrite(ring);
    for (uint32_t done = 0; done < count;)
    {
        const uint32_t n = std::min(count - done, kSubmissionListPiece);
        if (void* place = ring.Reserve(n * uint32_t(sizeof(VulkanCommandBuffer*))))
            std::memcpy(place, contexts + done, n * sizeof(VulkanCommandBuffer*));
        done += n;
        // Committing each piece lets the worker free its space while the rest is written. The
        // ring's 65536 bytes hold 8192 pointers at most, so a longer list could not be written in
        // one go.
        if (done < count)
            ring.CommitWrite();
    }
    WriteAligned(ring, fence);
    ring.CommitWrite();
}

void DropReferenceOnWorker(SubmissionQueue& queue, RefCounted* object)
{
    if (!queue.threaded)
    {
        DoDropReference(object);
        return;
    }
    // The drop queues behind the commands already written, so this reference keeps the object
    // alive until they have been carried out.
    queue.ring.Write(uint32_t(kSubmitDropReference));
    WriteAligned(queue.ring, object);
    queue.ring.CommitWrite();
}

void SubmitFrameAndPresent(SubmissionQueue& queue, uint32_t reserved, uint32_t imageIndex, VkFence fence)
{
    if (!queue.threaded)
    {
        DoSubmitFrameAndPresent(queue, imageIndex, fence);
        return;
    }
    queue.ring.Write(uint32_t(kSubmitFrameAndPresent));
    // Travels through the ring only to be dropped by the worker; without a worker it is ignored.
    queue.ring.Write(reserved);
    queue.ring.Write(imageIndex);
    WriteAligned(queue.ring, fence);
    queue.ring.CommitWrite();
}

void RecycleContext(SubmissionQueue& queue, VulkanCommandBuffer* context)
{
    if (!queue.threaded)
    {
        DoRecycle(queue, context);
        return;
    }
    // Queued behind the context's own submit, so the recycler gets it only after that call has
    // returned. In threaded mode the recycler is called on the worker thread.
    queue.ring.Write(uint32_t(kSubmitRecycleContext));
    WriteAligned(queue.ring, context);
    queue.ring.CommitWrite();
}
