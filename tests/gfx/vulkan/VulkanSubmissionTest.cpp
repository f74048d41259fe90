/*
 * Runs the submission queue in its two modes: operations carried out directly by the caller, or
 * written to a ring and carried out by a worker thread. RecordingSubmit takes the place of
 * vkQueueSubmit, notes waits, signals, fence and thread, and forwards to the driver, so fences
 * really signal. The tests queue operations, wait until the queue is idle and then read s_Submits,
 * which has no lock of its own. That wait is what makes reading it from the test thread sound.
 */
#include "gfx/vulkan/VulkanSubmission.h"

#include "app/GlobalJobQueue.h"
#include "core/containers/RefCounted.h"
#include "core/memory/NewTagged.h"
#include "gfx/vulkan/VulkanCommandBuffers.h"
#include "gfx/vulkan/VulkanSwapChain.h"

#include "VulkanImageFixture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{

// What one vkQueueSubmit was asked to do, and on which thread.
struct SubmitRecord
{
    uint32_t waitCount = 0;
    VkSemaphore wait = nullptr;
    VkFlags waitStage = 0;
    uint32_t commandBufferCount = 0;
    uint32_t signalCount = 0;
    VkSemaphore signal = nullptr;
    VkFence fence = nullptr;
    std::thread::id thread;
};

// Written by whichever thread submits; the tests read it after the worker
// reported idle (or after their own direct calls).
std::vector<SubmitRecord> s_Submits;
// Also called directly by the fixture and tests for submissions of their own, which then leave no
// record.
PFN_vkQueueSubmit s_RealSubmit = nullptr;

VkResult RecordingSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* infos, VkFence fence)
{
    // One record for each VkSubmitInfo, not for each call: two infos leave two records with the
    // same fence.
    for (uint32_t i = 0; i < count; ++i)
    {
        SubmitRecord record;
        record.waitCount = infos[i].waitSemaphoreCount;
        // The array pointers may be null when their count is 0, so the first element is read only
        // for a non-zero count. Further elements are not kept, but the count would give them away.
        record.wait = infos[i].waitSemaphoreCount ? infos[i].pWaitSemaphores[0] : nullptr;
        record.waitStage = infos[i].waitSemaphoreCount ? infos[i].pWaitDstStageMask[0] : 0;
        record.commandBufferCount = infos[i].commandBufferCount;
        record.signalCount = infos[i].signalSemaphoreCount;
        record.signal = infos[i].signalSemaphoreCount ? infos[i].pSignalSemaphores[0] : nullptr;
        record.fence = fence;
        record.thread = std::this_thread::get_id();
        s_Submits.push_back(record);
    }
    return s_RealSubmit(queue, count, infos, fence);
}

// Notes the pointer and the calling thread and takes no ownership, so a test can pass contexts
// that live on its stack.
class RecordingRecycler final : public VulkanContextRecycler
{
public:
    void RecycleContext(VulkanCommandBuffer* context) override
    {
        contexts.push_back(context);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<VulkanCommandBuffer*> contexts;
    std::vector<std::thread::id> threads;
};

// Notes where and on which thread it went.
class Probe final : public RefCounted
{
public:
    // Both references point to the test's locals, which therefore have to outlive the probe.
    explicit Probe(std::atomic<bool>& gone, std::thread::id& thread) : m_Gone(gone), m_Thread(thread) {}
    ~Probe() override
    {
        // The thread id is written before the flag is stored. A thread that sees the flag set then
        // also sees the id.
        m_Thread = std::this_thread::get_id();
        m_Gone.store(true);
    }

private:
    std::atomic<bool>& m_Gone;
    std::thread::id& m_Thread;
};

// A queue over a lavapipe context; the parameter says whether a worker
// carries out the operations.
class VulkanSubmissionTest : public LavapipeImageTest
{
protected:
    void SetUp() override
    {
        LavapipeImageTest::SetUp();
        // A skip or fatal failure in the base set-up returns from that function alone, so it has
        // to be checked here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        s_Submits.clear();
        // Saved before a test installs RecordingSubmit, which would otherwise forward to itself.
        s_RealSubmit = vk().vkQueueSubmit;
    }
    void TearDown() override
    {
        // There is no context if the set-up was skipped. Otherwise the GPU must be done first,
        // because fences and semaphores may not be destroyed while a submission uses them.
        if (m_Context)
            vk().vkDeviceWaitIdle(Device());
        // The queue goes before the chain it was created with. The pointer can be null here, after
        // a skipped set-up or when a test has destroyed the queue itself.
        DestroySubmissionQueue(m_Queue);
        if (m_Chain)
            DestroyVulkanSwapChain(m_Chain);
        if (m_Context)
        {
            for (VkFence fence : m_Fences)
                vk().vkDestroyFence(Device(), fence, nullptr);
            for (VkSemaphore semaphore : m_Semaphores)
                vk().vkDestroySemaphore(Device(), semaphore, nullptr);
        }
        LavapipeImageTest::TearDown();
    }

    // The chain is handed over at creation, so MakeHeadlessChain has to come before this. With
    // start set to false the records stay in the ring, where a test can look at them. Starting is
    // also asked for in direct mode, where no thread results.
    void MakeQueue(bool threaded, bool start = true)
    {
        m_Queue = CreateSubmissionQueue(&m_Recycler, *m_Context, m_Chain, threaded);
        ASSERT_NE(m_Queue, nullptr);
        EXPECT_NE(m_Queue->renderFinished, nullptr);
        if (start)
            StartSubmissionWorker(*m_Queue);
    }
    // Window-less: the off-screen images take the swap chain's place.
    void MakeHeadlessChain()
    {
        m_Chain = CreateVulkanSwapChain(*m_Context, m_Factory);
        ASSERT_NE(m_Chain, nullptr);
        VulkanWindowParameters parameters;
        parameters.width = 8;
        parameters.height = 8;
        RecreateSwapChain(*m_Chain, parameters);
        ASSERT_TRUE(m_Chain->headless);
    }
    VkFence MakeFence()
    {
        // Flags of 0 create the fence unsignalled, so a later signal can come only from a
        // submission.
        const VkFenceCreateInfo info = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, 0};
        VkFence fence = nullptr;
        EXPECT_EQ(vk().vkCreateFence(Device(), &info, nullptr, &fence), VK_SUCCESS);
        m_Fences.push_back(fence);
        return fence;
    }
    // A semaphore that a submission already signals, so a later one may wait.
    VkSemaphore MakeSignalledSemaphore()
    {
        const VkSemaphoreCreateInfo info = {VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
        VkSemaphore semaphore = nullptr;
        EXPECT_EQ(vk().vkCreateSemaphore(Device(), &info, nullptr, &semaphore), VK_SUCCESS);
        m_Semaphores.push_back(semaphore);
        VkSubmitInfo submit = {};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &semaphore;
        // Goes to the driver from the test thread and past the hook. Vulkan wants calls on one
        // queue kept apart, so the worker must have nothing to do at this moment.
        EXPECT_EQ(s_RealSubmit(m_Context->queue, 1, &submit, nullptr), VK_SUCCESS);
        return semaphore;
    }
    // The limit of five seconds turns a fence that never signals into a failed expectation instead
    // of a hang.
    bool Signalled(VkFence fence, uint64_t nanoseconds = 5000000000ull)
    {
        return vk().vkWaitForFences(Device(), 1, &fence, 1, nanoseconds) == VK_SUCCESS;
    }
    void WaitIdle()
    {
        // In direct mode each operation has finished by the time its call returns, so there is
        // nothing to wait for.
        if (m_Queue->threaded)
            WaitForSubmissionIdle(*m_Queue);
    }

    RecordingRecycler m_Recycler;
    SubmissionQueue* m_Queue = nullptr;
    // Stays null in tests that make no chain, and the queue then works without one.
    VulkanSwapChain* m_Chain = nullptr;
    std::vector<VkFence> m_Fences;
    std::vector<VkSemaphore> m_Semaphores;
};

class VulkanSubmissionModes : public VulkanSubmissionTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(VulkanSubmissionModes, SubmittedRecordingRunsAndItsFenceSignals)
{
    ScopedEntryPoint submit(vk().vkQueueSubmit, &RecordingSubmit);
    MakeQueue(GetParam());
    VulkanImage* image = MakeColorImage(VK_FORMAT_R8G8B8A8_UNORM, 4, 4);
    ASSERT_NE(image, nullptr);
    VulkanCommandBuffer object(Device(), m_Context->queueFamilyIndex, false);
    object.Reset(nullptr, nullptr);
    // vkCmdClearColorImage needs the image in a transfer destination or general layout, so the
    // transition is recorded before the clear.
    TransitionImage(object.GetCurrent(), *image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                    VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    VkClearColorValue green = {};
    green.float32[1] = 1.0f;
    green.float32[3] = 1.0f;
    ClearColorImage(*image, object.GetCurrent(), green);
    const VkFence fence = MakeFence();
    VulkanCommandBuffer* contexts[] = {&object};
    SubmitCommandBuffers(*m_Queue, contexts, 1, fence);
    // Queued behind the submission, so the context is not given back while its commands still have
    // to be submitted.
    RecycleContext(*m_Queue, &object);
    WaitIdle();

    ASSERT_EQ(s_Submits.size(), 1u) << "idle means the submission has reached the driver";
    EXPECT_EQ(s_Submits[0].fence, fence);
    EXPECT_EQ(s_Submits[0].commandBufferCount, 1u);
    EXPECT_EQ(s_Submits[0].waitCount, 0u);
    EXPECT_EQ(s_Submits[0].signalCount, 0u);
    // The comparison equals the parameter: with a worker the ids differ, in direct mode the caller
    // itself submits.
    EXPECT_EQ(s_Submits[0].thread != std::this_thread::get_id(), GetParam());
    // Idle says that the driver has the work, not that the GPU is done. The fence covers that
    // second part before the texels are read.
    ASSERT_TRUE(Signalled(fence));
    ASSERT_EQ(m_Recycler.contexts.size(), 1u);
    EXPECT_EQ(m_Recycler.contexts[0], &object);
    EXPECT_EQ(m_Recycler.threads[0], s_Submits[0].thread) << "recycled by the thread that submitted";

    const std::vector<uint8_t> texels = Read(*image, 0, 0);
    // Four bytes a texel, 16 texels in all. The first wrong one ends the test and is named by its
    // index.
    for (size_t i = 0; i < texels.size(); i += 4)
        ASSERT_EQ(std::vector<uint8_t>(texels.begin() + long(i), texels.begin() + long(i) + 4),
                  (std::vector<uint8_t>{0, 255, 0, 255}))
            << "texel " << i / 4;
}

TEST_P(VulkanSubmissionModes, PresentWithNothingPendingStillSubmitsFirst)
{
    MakeHeadlessChain();
    ScopedEntryPoint submit(vk().vkQueueSubmit, &RecordingSubmit);
    MakeQueue(GetParam());
    uint32_t index = ~0u;
    ASSERT_EQ(AcquireNextImage(*m_Chain, nullptr, &index), VK_SUCCESS);
    EXPECT_TRUE(s_Submits.empty()) << "off-screen acquisition stays off the queue the worker uses";

    const VkFence fence = MakeFence();
    // The null semaphore means there is no acquisition to wait for, which is why the submit below
    // has a wait count of 0.
    SetAcquiredImage(*m_Queue, index, nullptr);
    SubmitFrameAndPresent(*m_Queue, 0, index, fence);
    WaitIdle();

    // Nobody shows an off-screen image: the frame's fence is all that is
    // signalled, and no submit waits for the frame to be rendered (the
    // worker would be held there until it is).
    ASSERT_EQ(s_Submits.size(), 1u);
    const SubmitRecord& frame = s_Submits[0];
    // The submit carries no commands, but it cannot be left out: without it the frame's fence
    // would never signal.
    EXPECT_EQ(frame.commandBufferCount, 0u);
    EXPECT_EQ(frame.waitCount, 0u);
    EXPECT_EQ(frame.signalCount, 0u);
    EXPECT_EQ(frame.fence, fence);
    EXPECT_EQ(m_Queue->imageIndex, int32_t(index));
    // The frame counts as presented even though no window shows it.
    EXPECT_EQ(m_Queue->presentations.load(), 1u);
    EXPECT_TRUE(Signalled(fence));

    // The next frame's fenced submit is not held behind the last one either.
    const VkFence second = MakeFence();
    // No image is set again, so this frame runs on what the first one left behind. A semaphore
    // wait left over from it would show up in the counts.
    SubmitFrameAndPresent(*m_Queue, 0, index, second);
    WaitIdle();
    ASSERT_EQ(s_Submits.size(), 2u);
    EXPECT_EQ(s_Submits[1].waitCount, 0u);
    EXPECT_EQ(s_Submits[1].signalCount, 0u);
    EXPECT_TRUE(Signalled(second));
}

TEST_P(VulkanSubmissionModes, AFrameWithoutChainWaitsOnTheAcquiredSemaphoreOnce)
{
    ScopedEntryPoint submit(vk().vkQueueSubmit, &RecordingSubmit);
    MakeQueue(GetParam());
    // The signal must already be on its way, or the frame that waits for this semaphore would
    // hang.
    const VkSemaphore acquired = MakeSignalledSemaphore();
    const VkFence first = MakeFence();
    const VkFence second = MakeFence();
    s_Submits.clear();
    SetAcquiredImage(*m_Queue, 1, acquired);
    SubmitFrameAndPresent(*m_Queue, 0, 1, first);
    // Nothing presents here: take the render-finished signal back.
    WaitIdle();
    // Without a present, nothing else waits for renderFinished. This submission uses up its
    // signal, so the semaphore is not left signalled when the queue is destroyed.
    VkSubmitInfo drain = {};
    const VkFlags stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    drain.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    drain.waitSemaphoreCount = 1;
    drain.pWaitSemaphores = &m_Queue->renderFinished;
    drain.pWaitDstStageMask = &stage;
    // An empty submission behind the frame shows whether the acquired semaphore is waited for
    // again. It was signalled once, so a second wait would not end.
    SubmitCommandBuffers(*m_Queue, nullptr, 0, second);
    WaitIdle();
    // Sent past the hook so that s_Submits keeps its two records, and after WaitIdle so that the
    // worker is not using the queue.
    ASSERT_EQ(s_RealSubmit(m_Context->queue, 1, &drain, nullptr), VK_SUCCESS);

    ASSERT_EQ(s_Submits.size(), 2u);
    EXPECT_EQ(s_Submits[0].waitCount, 1u);
    EXPECT_EQ(s_Submits[0].wait, acquired);
    // Only colour output has to wait for the image; earlier stages may run before it is available.
    EXPECT_EQ(s_Submits[0].waitStage, VkFlags(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT));
    EXPECT_EQ(s_Submits[0].signal, m_Queue->renderFinished);
    EXPECT_EQ(s_Submits[0].fence, first);
    EXPECT_EQ(s_Submits[1].waitCount, 0u) << "the wait semaphore is used up";
    EXPECT_EQ(s_Submits[1].signalCount, 0u);
    EXPECT_TRUE(Signalled(first));
    EXPECT_TRUE(Signalled(second));
}

TEST_P(VulkanSubmissionModes, TheLastDroppedReferenceFreesTheObject)
{
    MakeQueue(GetParam());
    std::atomic<bool> gone{false};
    std::thread::id thread;
    auto* probe = NewTagged<Probe>(MemoryCategory(2), gone, thread);
    ASSERT_NE(probe, nullptr);
    // Makes two references, so the first drop goes from 2 to 1 and the second frees the object.
    probe->Retain();
    DropReferenceOnWorker(*m_Queue, probe);
    // The count and the flag are checked after the wait, since with a worker the drop happens some
    // time after the call.
    WaitIdle();
    EXPECT_FALSE(gone.load()) << "one reference is left";
    EXPECT_EQ(probe->GetRefCount(), 1);
    DropReferenceOnWorker(*m_Queue, probe);
    WaitIdle();
    EXPECT_TRUE(gone.load());
    // The destructor ran on the thread that dropped the last reference: the worker, or the caller
    // in direct mode.
    EXPECT_EQ(thread != std::this_thread::get_id(), GetParam());
}

TEST_P(VulkanSubmissionModes, AJobGroupIsWaitedForAndTheHandleCleared)
{
    StartDefaultJobQueue();
    MakeQueue(GetParam());
    // Static because the job is a lambda without captures and gets a null argument, so it cannot
    // reach a local. The test runs once for each mode, hence the reset that follows.
    static std::atomic<bool> s_Ran;
    s_Ran.store(false);
    JobGroup group;
    ScheduleJob(
        group,
        [](void*)
        {
            // Gives the queue time to reach the wait while the job is still running, so a wait
            // that returned early would be noticed.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            s_Ran.store(true);
        },
        nullptr, 0);
    ASSERT_FALSE(group.IsEmpty());
    WaitJobGroupOnWorker(*m_Queue, group);
    EXPECT_TRUE(group.IsEmpty()) << "the caller's handle is cleared at once";
    WaitIdle();
    EXPECT_TRUE(s_Ran.load());
    // A group without jobs has to pass through as well and not block the queue.
    JobGroup empty;
    WaitJobGroupOnWorker(*m_Queue, empty);
    WaitIdle();
    // Destroyed here, before the job queue is shut down, because its worker may wait for jobs. The
    // pointer is then set to null so that TearDown does not destroy it again.
    DestroySubmissionQueue(m_Queue);
    m_Queue = nullptr;
    ShutdownDefaultJobQueue();
}

INSTANTIATE_TEST_SUITE_P(Modes, VulkanSubmissionModes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? std::string("Worker") : std::string("Direct"); });

uint32_t Word(const SubmissionQueue& queue, uint32_t offset)
{
    uint32_t value;
    // Copies the bytes, so the offset needs no particular alignment. Offsets count from the start
    // of the buffer, which fits as long as the ring has not wrapped.
    std::memcpy(&value, queue.ring.GetBuffer() + offset, 4);
    return value;
}

template <typename T> T Wide(const SubmissionQueue& queue, uint32_t offset)
{
    T value;
    std::memcpy(&value, queue.ring.GetBuffer() + offset, sizeof(T));
    return value;
}

TEST_F(VulkanSubmissionTest, RecordsKeepTheirLayoutWithWidePayloadsOnMultiplesOfEight)
{
    ScopedEntryPoint submit(vk().vkQueueSubmit, &RecordingSubmit);
    // The worker is not started yet, so the records stay as written while their offsets are
    // compared.
    MakeQueue(true, false);
    const VkSemaphore ready = MakeSignalledSemaphore();
    s_Submits.clear();
    std::atomic<bool> gone{false};
    std::thread::id thread;
    auto* probe = NewTagged<Probe>(MemoryCategory(2), gone, thread);
    const VkFence fence = MakeFence();
    // Two null contexts give the list a length of 16 bytes without any commands to submit.
    VulkanCommandBuffer* none[2] = {nullptr, nullptr};
    JobGroup empty;

    SetAcquiredImage(*m_Queue, 3, ready);
    DropReferenceOnWorker(*m_Queue, probe);
    WaitJobGroupOnWorker(*m_Queue, empty);
    SubmitCommandBuffers(*m_Queue, none, 2, fence);

    // code 1 @0, index @4, semaphore @8; code 3 @16, object @24; code 0 @32,
    // group directly after it @36; code 2 @52, count @56, list @64, fence @80.
    EXPECT_EQ(Word(*m_Queue, 0), uint32_t(kSubmitSetAcquiredImage));
    EXPECT_EQ(Word(*m_Queue, 4), 3u);
    EXPECT_EQ(Wide<VkSemaphore>(*m_Queue, 8), ready);
    EXPECT_EQ(Word(*m_Queue, 16), uint32_t(kSubmitDropReference));
    EXPECT_EQ(Wide<RefCounted*>(*m_Queue, 24), probe);
    EXPECT_EQ(Word(*m_Queue, 32), uint32_t(kSubmitWaitJobGroup));
    const uint32_t afterGroup = 36 + uint32_t(sizeof(JobGroup));
    EXPECT_EQ(Word(*m_Queue, afterGroup), uint32_t(kSubmitCommandBuffers));
    EXPECT_EQ(Word(*m_Queue, afterGroup + 4), 2u);
    // Rounds up to a multiple of 8. With the group ending at 52, the count ends at 60, and (60 +
    // 7) / 8 * 8 = 64 is where the list starts. The fence follows two pointers later at 80, and
    // the write offset ends at 88.
    const uint32_t list = (afterGroup + 8 + 7) / 8 * 8;
    EXPECT_EQ(Wide<VulkanCommandBuffer*>(*m_Queue, list), nullptr);
    EXPECT_EQ(Wide<VkFence>(*m_Queue, list + 16), fence);
    EXPECT_EQ(m_Queue->ring.GetWriteOffset(), list + 24);

    EXPECT_TRUE(s_Submits.empty()) << "nothing runs before the worker does";
    StartSubmissionWorker(*m_Queue);
    WaitForSubmissionIdle(*m_Queue);
    EXPECT_TRUE(gone.load());
    EXPECT_EQ(m_Queue->imageIndex, 3);
    ASSERT_EQ(s_Submits.size(), 1u);
    EXPECT_EQ(s_Submits[0].wait, ready);
    // Null entries are left out, so a list of two gives a submit without command buffers.
    EXPECT_EQ(s_Submits[0].commandBufferCount, 0u);
    EXPECT_EQ(s_Submits[0].fence, fence);
    EXPECT_TRUE(Signalled(fence));
}

TEST_F(VulkanSubmissionTest, LongContextListsGoThroughATemporaryBlock)
{
    ScopedEntryPoint submit(vk().vkQueueSubmit, &RecordingSubmit);
    MakeQueue(true);
    VulkanCommandBuffer first(Device(), m_Context->queueFamilyIndex, false);
    VulkanCommandBuffer last(Device(), m_Context->queueFamilyIndex, false);
    struct Case
    {
        uint32_t count;
        bool heap;
    };
    // Eight bytes a pointer: 249 contexts are 1,992 bytes, 250 are 2,000;
    // 9,000 are more than the ring holds.
    const Case cases[] = {{1, false}, {10, false}, {249, false}, {250, true}, {600, true}, {9000, true}};
    for (const Case& c : cases)
    {
        // All entries but the first and the last stay null. A submitted count of 2 therefore shows
        // that both ends of the list arrived, however long it is.
        std::vector<VulkanCommandBuffer*> contexts(c.count, nullptr);
        first.Reset(nullptr, nullptr);
        contexts.front() = &first;
        // With a single entry, front and back are the same slot, and the second context would
        // replace the first.
        if (c.count > 1)
        {
            last.Reset(nullptr, nullptr);
            contexts.back() = &last;
        }
        // The counter runs on through all cases, so each one looks at the difference.
        const uint32_t heapBefore = m_Queue->heapContextLists;
        s_Submits.clear();
        const VkFence fence = MakeFence();
        SubmitCommandBuffers(*m_Queue, contexts.data(), c.count, fence);
        WaitForSubmissionIdle(*m_Queue);
        EXPECT_EQ(m_Queue->heapContextLists - heapBefore, c.heap ? 1u : 0u) << c.count << " contexts";
        ASSERT_EQ(s_Submits.size(), 1u) << c.count;
        EXPECT_EQ(s_Submits[0].commandBufferCount, c.count > 1 ? 2u : 1u) << "the whole list arrived: " << c.count;
        // Also holds back the next round, which resets the same two contexts and must not do so
        // while the GPU still uses them.
        EXPECT_TRUE(Signalled(fence)) << c.count;
    }
}

TEST_F(VulkanSubmissionTest, UnknownCodesAreIgnoredAndQuitEndsTheWorker)
{
    ScopedEntryPoint submit(vk().vkQueueSubmit, &RecordingSubmit);
    MakeQueue(true);
    EXPECT_TRUE(m_Queue->worker.IsRunning());
    // A bare code without payload. The worker has to step over just this word, or it would misread
    // the submission that follows.
    WriteSubmissionCode(*m_Queue, 99);
    const VkFence fence = MakeFence();
    SubmitCommandBuffers(*m_Queue, nullptr, 0, fence);
    WaitForSubmissionIdle(*m_Queue);
    ASSERT_EQ(s_Submits.size(), 1u);
    EXPECT_TRUE(Signalled(fence));
    WriteSubmissionCode(*m_Queue, kSubmitQuit);
    // Waits for the thread to end by itself after the quit code. TearDown then destroys a queue
    // whose worker is already gone.
    m_Queue->worker.WaitForExit(false);
    EXPECT_FALSE(m_Queue->worker.IsRunning());
}

TEST_F(VulkanSubmissionTest, DirectModeHasNoRingOrThread)
{
    MakeQueue(false);
    EXPECT_EQ(m_Queue->ring.GetBuffer(), nullptr);
    EXPECT_FALSE(m_Queue->worker.IsRunning());
    // Both calls have to return although there is no worker that could answer them.
    WaitForSubmissionIdle(*m_Queue);
    StopSubmissionWorker(*m_Queue);
}

} // namespace
