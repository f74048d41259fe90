// The Vulkan device object on lavapipe: its construction and shutdown, and
// its frame cycle of submission, presentation, acquisition and release.
#include "gfx/vulkan/VulkanGraphicsDevice.h"

#include "core/containers/RefCounted.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/vulkan/VulkanDeviceFactory.h"
#include "gfx/vulkan/VulkanPipelineState.h"
#include "gfx/vulkan/VulkanRenderPasses.h"
#include "gfx/vulkan/VulkanSamplers.h"
#include "gfx/vulkan/VulkanSwapChain.h"
#include "platform/window/WindowSystem.h"

#include "VulkanDeviceFixture.h"
#include "support/LogCapture.h"
#include "VulkanTestDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

// Shared with RecordingBarrier, which is installed as a plain function pointer and so has no other
// way to reach a test's state. s_RealBarrier must be set before the hook is installed, as the hook
// calls through it.
std::vector<VkImage> s_BarrierImages;
PFN_vkCmdPipelineBarrier s_RealBarrier = nullptr;

// Notes the image of each image barrier and passes the call on unchanged, so the device works as
// usual while it is observed.
void RecordingBarrier(VkCommandBuffer commandBuffer, VkFlags source, VkFlags destination, VkFlags flags,
                      uint32_t memoryCount, const VkMemoryBarrier* memory, uint32_t bufferCount,
                      const VkBufferMemoryBarrier* buffers, uint32_t imageCount, const VkImageMemoryBarrier* images)
{
    for (uint32_t i = 0; i < imageCount; ++i)
        s_BarrierImages.push_back(images[i].image);
    s_RealBarrier(commandBuffer, source, destination, flags, memoryCount, memory, bufferCount, buffers, imageCount,
                  images);
}

// Fails without writing the output handle, which makes the first sampler that a device creates end
// its construction.
VkResult RefusingSampler(VkDevice, const VkSamplerCreateInfo*, VkAlloc, VkSampler*)
{
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

using VulkanDeviceObjectTest = VulkanDeviceTest;

TEST_F(VulkanDeviceObjectTest, IsTheProcessDeviceWithItsDefaultSamplersAndVertexBuffer)
{
    EXPECT_EQ(GetVulkanDevice(), m_Device);
    EXPECT_EQ(m_Device->GetDeviceType(), kDeviceTypeVulkan);
    // Point and bilinear, clamped then repeating.
    const struct
    {
        uint32_t filter;
        bool clamp;
    } expected[4] = {{0, true}, {1, true}, {0, false}, {1, false}};
    // The index encodes the pair: an odd index is bilinear, and the first two clamp.
    for (int32_t i = 0; i < 4; ++i)
    {
        VulkanSampler* sampler = m_Device->GetDefaultSampler(i);
        ASSERT_NE(sampler, nullptr);
        ASSERT_NE(sampler->sampler, nullptr);
        const UnpackedSamplerDescription d = UnpackSamplerDescription(sampler->description);
        EXPECT_EQ(d.filter, expected[i].filter) << i;
        EXPECT_EQ(d.clamp, expected[i].clamp) << i;
        EXPECT_EQ(d.anisotropy, 1u);
        EXPECT_EQ(d.highestMip, 1u);
        EXPECT_EQ(d.comparison, 2u);
        EXPECT_EQ(d.mipBias, 0.0f);
    }
    VulkanBuffer* ones = m_Device->GetDefaultVertexBuffer();
    ASSERT_NE(ones, nullptr);
    EXPECT_EQ(ones->size, 16u);
    float values[4] = {};
    // Four floats fill the 16 bytes; they are copied out of the mapped allocation before they are
    // compared.
    std::memcpy(values, MapAllocationForRead(Device(), ones->allocation, kMemoryAccessRead), sizeof(values));
    for (float value : values)
        EXPECT_EQ(value, 1.0f);
    // The first frame's image is acquired with the device.
    EXPECT_GE(m_Device->GetCurrentImageIndex(), 0);
    EXPECT_NE(m_Device->GetCommandBuffer(), nullptr);
}

TEST_F(VulkanDeviceObjectTest, DestroyedRightAfterCreationSubmitsAnEmptyFrameAndTouchesNoSwapChainImage)
{
    // The handles are collected now because the swap chain goes away with the device. Afterwards
    // they are only compared as values and not used in a Vulkan call.
    std::vector<VkImage> chainImages;
    for (VulkanImage* image : m_Device->GetSwapChain()->images)
        chainImages.push_back(image->image);
    s_BarrierImages.clear();
    // Read before the hook below replaces the entry, otherwise the hook would end up calling
    // itself.
    s_RealBarrier = vk().vkCmdPipelineBarrier;
    int submits = 0;
    {
        ScopedEntryPoint barrier(vk().vkCmdPipelineBarrier, &RecordingBarrier);
        ScopedSubmitCount count;
        DestroyDevice();
        // Copied out because the counter ends with this block.
        submits = count.Submits();
    }
    EXPECT_EQ(GetVulkanDevice(), nullptr);
    EXPECT_GE(submits, 1);
    // No barrier may name a swap chain image, since nothing was drawn or presented in this short
    // life.
    for (VkImage image : s_BarrierImages)
        EXPECT_EQ(std::find(chainImages.begin(), chainImages.end(), image), chainImages.end());
    // The screen entries have no device to reach any more.
    EXPECT_FALSE(VulkanResizeWindow(32, 32));
}

TEST_F(VulkanDeviceObjectTest, AComponentThatCannotBeMadeStopsTheConstructionAndLeavesNoDevice)
{
    // The fixture's own device has to go first, so that the null checked below can only come from
    // the failed construction.
    DestroyDevice();
    LogCapture log;
    {
        ScopedEntryPoint sampler(vk().vkCreateSampler, &RefusingSampler);
        EXPECT_EQ(CreateVulkanGraphicsDevice(), nullptr);
    }
    // A device that failed halfway must not stay reachable as the process device, and the later
    // attempt relies on that place being free.
    EXPECT_EQ(GetVulkanDevice(), nullptr);
    ASSERT_FALSE(log.Records().empty());
    // The failure is recognised by the line constant of the last log record, not by its text.
    EXPECT_EQ(log.Records().back().line, kVulkanLogDeviceBuildFailedLine);
    // The next attempt builds the device.
    m_Device = static_cast<VulkanGraphicsDevice*>(CreateVulkanGraphicsDevice());
    ASSERT_NE(m_Device, nullptr);
    EXPECT_EQ(GetVulkanDevice(), m_Device);
}

// Atomic, because with parallel recording the hook runs on the worker while the test thread reads
// the counts.
std::atomic<int> s_SubmitsHere{0};
std::atomic<int> s_SubmitsElsewhere{0};
// Set before the hook is installed and then left alone, so the worker can read it without a lock.
std::thread::id s_TestThread;
PFN_vkQueueSubmit s_RealSubmit = nullptr;

// Sorts each submission by the thread that makes it and then carries it out.
VkResult SubmitNotingThread(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence)
{
    ++(std::this_thread::get_id() == s_TestThread ? s_SubmitsHere : s_SubmitsElsewhere);
    return s_RealSubmit(queue, count, submits, fence);
}

TEST_F(VulkanDeviceObjectTest, SubmitsThroughAWorkerThreadOnlyWithParallelRecording)
{
    for (const bool parallel : {false, true})
    {
        // The context is used again after DestroyDevice, so it must outlive the device object;
        // both rounds build on the same one.
        VulkanContext& context = m_Device->GetContext();
        DestroyDevice();
        m_Device = static_cast<VulkanGraphicsDevice*>(CreateVulkanDeviceObject(context, parallel));
        ASSERT_NE(m_Device, nullptr);
        // The device was made by hand here, so its back buffer is bound by hand before the frame
        // is presented.
        BindBackBufferAsTarget(*m_Device);
        EXPECT_EQ(m_Device->IsParallelRecording(), parallel);
        EXPECT_EQ(m_Device->GetSubmissionQueue()->threaded, parallel);
        s_TestThread = std::this_thread::get_id();
        // Cleared per round, since the second pass of the loop would otherwise still count the
        // submissions of the first.
        s_SubmitsHere = 0;
        s_SubmitsElsewhere = 0;
        s_RealSubmit = vk().vkQueueSubmit;
        {
            ScopedEntryPoint submit(vk().vkQueueSubmit, &SubmitNotingThread);
            m_Device->Present(0);
            // Must stay inside the block: it waits until the worker has carried out what is
            // queued, so no submission slips past after the hook is gone.
            m_Device->FinishAndWait();
        }
        // Every submit and present of the frame goes the one way.
        EXPECT_GE(s_SubmitsHere + s_SubmitsElsewhere, 2) << parallel;
        // With a worker nothing may be submitted here; without one, the count of this thread must
        // equal the total, which means that none came from elsewhere.
        EXPECT_EQ(s_SubmitsHere.load(), parallel ? 0 : s_SubmitsHere + s_SubmitsElsewhere) << parallel;
    }
}

// Reports which thread ran its destructor, that is, which thread dropped the last reference.
class WorkerTaskProbe final : public RefCounted
{
public:
    explicit WorkerTaskProbe(std::thread::id& thread) : m_Thread(thread) {}
    ~WorkerTaskProbe() override { m_Thread = std::this_thread::get_id(); }

private:
    // Refers to a variable of the test, which has to live until the last reference is gone.
    std::thread::id& m_Thread;
};

TEST_F(VulkanDeviceObjectTest, AWorkerTaskDropsItsReferenceOnTheWorkerAfterWhatWasSubmittedBefore)
{
    VulkanContext& context = m_Device->GetContext();
    DestroyDevice();
    m_Device = static_cast<VulkanGraphicsDevice*>(CreateVulkanDeviceObject(context, true));
    ASSERT_NE(m_Device, nullptr);
    BindBackBufferAsTarget(*m_Device);
    std::thread::id thread;
    auto* probe = NewTagged<WorkerTaskProbe>(MemoryCategory(2), thread);
    ASSERT_NE(probe, nullptr);
    // Brings the count to two, one reference for each of the two tasks below. Without it the first
    // task would free the probe and the count could not be read afterwards.
    probe->Retain();
    // Hands one reference over to the worker, which drops it when it reaches the task.
    m_Device->QueueWorkerTask(probe);
    m_Device->FinishAndWait();
    EXPECT_EQ(probe->GetRefCount(), 1) << "one reference is left";
    // This gives away the last reference, so the probe must not be touched from here on.
    m_Device->QueueWorkerTask(probe);
    m_Device->FinishAndWait();
    // A default thread id stands for no thread, so any other value proves that the destructor has
    // run.
    EXPECT_NE(thread, std::thread::id()) << "the last reference freed it";
    EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(VulkanDeviceObjectTest, TheDeviceSelectionOffersTypeTwentyOne)
{
    String why;
    EXPECT_TRUE(CanDeviceBackendStart(kDeviceTypeVulkan, why)) << why.c_str();
    // The factory is the very function that the worker tests above call directly.
    EXPECT_EQ(GetVulkanDeviceFactory(), &CreateVulkanDeviceObject);
}

using VulkanFrameCycleTest = VulkanDeviceTest;

// Clears colour only, over the whole back buffer. The size is read on each call because a resize
// or a new screen mode changes it between frames.
void ClearBackBuffer(GraphicsDevice& device, const Color& color)
{
    RenderSurface* back = nullptr;
    device.GetBackBufferColorSurface(back);
    device.SetViewport(RectInt{0, 0, back->width, back->height});
    device.Clear(kClearColor, color, 1.0f, 0);
}

TEST_F(VulkanFrameCycleTest, TwoFrameFencesKeepTheGpuAtMostTwoFramesBehindAndThePoolsStopGrowing)
{
    uint32_t buffersAfterWarmUp = 0, semaphoresAfterWarmUp = 0;
    for (int frame = 0; frame < 12; ++frame)
    {
        // Taken before Present, which advances the clock. If it is 10, the clock reads 11
        // afterwards with 9 completed, and frame 10 may still be running.
        const uint64_t recorded = GetCurrentFrame();
        ClearBackBuffer(*m_Device, Color{1, 0, 0, 1});
        m_Device->Present(0);
        // Recording the frame after next waited for the frame before this one.
        EXPECT_EQ(GetCurrentFrame(), recorded + 1);
        EXPECT_EQ(GetCompletedFrame(), recorded - 1);
        // The finished frame and the new current one share this slot (9 and 11 are both slot 1),
        // so the signalled state also shows that the fence has not been reset for the new frame
        // yet.
        EXPECT_EQ(vk().vkGetFenceStatus(Device(), GetFrameFence(uint32_t((recorded - 1) % 2))), VK_SUCCESS);
        // Five frames are enough for the pools to reach their final size; the totals after all
        // twelve must equal the ones noted here.
        if (frame == 4)
        {
            buffersAfterWarmUp = m_Device->GetCreatedCommandBufferCount();
            semaphoresAfterWarmUp = m_Device->GetCreatedSemaphoreCount();
        }
        // Whatever is retired still belongs to a frame the GPU may be working on.
        EXPECT_LE(m_Device->GetRetiredCommandBufferCount(), 2u);
    }
    EXPECT_EQ(m_Device->GetCreatedCommandBufferCount(), buffersAfterWarmUp);
    EXPECT_EQ(m_Device->GetCreatedSemaphoreCount(), semaphoresAfterWarmUp);
    // Two frames in flight and one being recorded account for at most three of each.
    EXPECT_LE(buffersAfterWarmUp, 3u);
    EXPECT_LE(semaphoresAfterWarmUp, 3u);
}

TEST_F(VulkanFrameCycleTest, FinishAndWaitTwiceSubmitsEmptyWorkAndLeavesAFreshCommandBuffer)
{
    // Gets rid of what was recorded when the device was set up, so that the two counted rounds
    // start with nothing recorded.
    m_Device->FinishAndWait();
    int submits = 0;
    int submittedBuffers = 0;
    {
        ScopedSubmitCount count;
        for (int i = 0; i < 2; ++i)
        {
            const uint64_t before = GetCurrentFrame();
            m_Device->FinishAndWait();
            ASSERT_NE(m_Device->GetCommandBuffer(), nullptr);
            // Unlike Present, which leaves its frame in flight, this waits for the very frame it
            // ends; that is why nothing can remain retired either.
            EXPECT_EQ(GetCompletedFrame(), before);
            EXPECT_EQ(m_Device->GetRetiredCommandBufferCount(), 0u);
        }
        submits = count.Submits();
        submittedBuffers = count.CommandBuffers();
    }
    // One submission each, of nothing but the fresh (empty) command buffer.
    EXPECT_EQ(submits, 2);
    // An upper bound, because an empty submission may carry the empty command buffer or none at
    // all.
    EXPECT_LE(submittedBuffers, 2);
    // And recording goes on into the fresh one.
    ClearBackBuffer(*m_Device, Color{0, 0, 1, 1});
    m_Device->Present(0);
}

TEST_F(VulkanFrameCycleTest, AResizeWithTheBackBufferAsideAcquiresOnlyAtTheNextPresent)
{
    // Any other target will do; what matters is that the back buffer is not the one bound during
    // the resize.
    VulkanRenderSurface* target = ColorTarget(m_Device->CreateTextureId(nullptr), 16, 16);
    ASSERT_NE(target, nullptr);
    m_Device->SetRenderTargets(target, nullptr);
    EXPECT_TRUE(m_Device->ResizeWindow(32, 24));
    // An index of -1 means that no swap chain image is held.
    EXPECT_EQ(m_Device->GetCurrentImageIndex(), -1);
    EXPECT_EQ(m_Device->GetSwapChain()->extent.width, 32u);
    EXPECT_EQ(m_Device->GetSwapChain()->extent.height, 24u);
    // The back buffer record takes the new size at once, even though no image stands behind it
    // yet.
    EXPECT_EQ(m_Device->GetBackBufferColor()->width, 32);
    // The targets stay as they were.
    EXPECT_EQ(State().setup.colors[0], target);
    m_Device->Present(0);
    EXPECT_GE(m_Device->GetCurrentImageIndex(), 0);

    // With the back buffer bound the new image is acquired at once and the
    // targets are set up again.
    BindBackBufferAsTarget(*m_Device);
    // Goes through the free function this time, which finds the device by itself, while the first
    // resize called the device directly.
    EXPECT_TRUE(VulkanResizeWindow(40, 30));
    EXPECT_GE(m_Device->GetCurrentImageIndex(), 0);
    // The pass for the new image has not begun yet; it is only set up and waits for the next
    // drawing call.
    EXPECT_TRUE(State().pending);
    EXPECT_EQ(State().setup.colors[0], m_Device->GetBackBufferColor());
    // The depth buffer is an image of the device's own and has to be recreated with the new
    // extent, as its size must fit the colour target.
    VulkanImage* depth = m_Device->GetBackBufferDepth()->ownImage;
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->extent.width, 40u);
    EXPECT_EQ(depth->extent.height, 30u);
    ClearBackBuffer(*m_Device, Color{0, 1, 0, 1});
    m_Device->Present(0);
}

TEST_F(VulkanFrameCycleTest, SixtyClearedFramesRunOnTheOffScreenImages)
{
    int32_t lastIndex = -1;
    for (int frame = 0; frame < 60; ++frame)
    {
        ClearBackBuffer(*m_Device, (frame & 1) ? Color{0, 1, 0, 1} : Color{1, 0, 0, 1});
        // Read before Present, because Present moves on to the next image and the index would then
        // name one that does not hold this frame.
        lastIndex = m_Device->GetCurrentImageIndex();
        m_Device->Present(0);
    }
    VulkanSwapChain& chain = *m_Device->GetSwapChain();
    // The read below relies on this: off-screen images stay with the device after they are
    // presented.
    ASSERT_TRUE(chain.headless);
    VulkanImage& shown = *chain.images[uint32_t(lastIndex)];
    const std::vector<uint8_t> pixels = Read(shown);
    ASSERT_FALSE(pixels.empty());
    // Frame 59 is the last and odd, so it is green. Texel packs alpha in the top byte and red in
    // the lowest: opaque green is 0xFF00FF00, while red would be 0xFF0000FF.
    EXPECT_EQ(Texel(pixels, shown.extent.width, 3, 3, shown.format), 0xFF00FF00u);
}

TEST_F(VulkanFrameCycleTest, AMultisampledBackBufferIsResolvedIntoTheImageThatIsPresented)
{
    // A copy, so the edits below do not touch the parameters of the swap chain that is still in
    // use.
    VulkanWindowParameters parameters = m_Device->GetSwapChain()->window;
    parameters.width = 32;
    parameters.height = 16;
    parameters.antiAliasing = 4;
    ASSERT_TRUE(m_Device->ChangeScreenMode(parameters));
    VulkanRenderSurface* back = m_Device->GetBackBufferColor();
    // With several samples the back buffer draws into an image of its own, and the swap chain
    // image is only the target of the resolve.
    ASSERT_NE(back->ownImage, nullptr);
    EXPECT_EQ(back->samples, 4);
    EXPECT_TRUE(SurfaceNeedsResolve(*back));
    ASSERT_NE(m_Device->GetBackBufferDepth()->ownImage, nullptr);
    ClearBackBuffer(*m_Device, Color{0, 0, 1, 1});
    // Has to be noted before Present, which goes on to another image.
    const int32_t shown = m_Device->GetCurrentImageIndex();
    m_Device->Present(0);
    // The pass stored only what it resolved: the single-sampled image.
    EXPECT_EQ(State().key.Attachment(0)[1] & 0x8, 0x8);
    VulkanImage& image = *m_Device->GetSwapChain()->images[uint32_t(shown)];
    const std::vector<uint8_t> pixels = Read(image);
    ASSERT_FALSE(pixels.empty());
    // The last texel of the 32 x 16 image is checked, so a resolve that covered only part of it
    // would show. The value is opaque blue.
    EXPECT_EQ(Texel(pixels, 32, 31, 15, image.format), 0xFFFF0000u);
}

TEST_F(VulkanFrameCycleTest, ANewScreenModeWithTheBackBufferBoundReappliesItsViewportAndPassKey)
{
    // A draw's pipeline is made for the key of the targets' pass, and the
    // back buffer's viewport is flipped against its height: both change with
    // the mode, though the targets are the same records.
    const RectInt viewport = {0, 0, 8, 4};
    // Set before the mode changes, so the value checked at the end can only be right if the device
    // applied the rectangle again.
    m_Device->SetViewport(viewport);
    VulkanWindowParameters parameters = m_Device->GetSwapChain()->window;
    parameters.width = 32;
    parameters.height = 16;
    parameters.antiAliasing = 4;
    ASSERT_TRUE(m_Device->ChangeScreenMode(parameters));
    const PipelineStateRecord& record = *m_Device->GetRenderState();
    // Formats and sample counts as the pass has them (its load actions are
    // the frame start's).
    const RenderPassKey expected = BuildRenderPassKey(State().setup, 0);
    const RenderPassKey& key = record.key.renderPassKey;
    // Stops the test on a mismatch, since the loop below pairs the attachments of both keys by
    // index and needs them laid out alike.
    ASSERT_EQ(key.bytes[0], expected.bytes[0]);
    // The depth attachment, if there is one, follows the colours, hence one more step.
    for (uint32_t k = 0; k < uint32_t(key.ColorCount()) + (key.HasDepth() ? 1 : 0); ++k)
    {
        EXPECT_EQ(key.Attachment(k)[0], expected.Attachment(k)[0]) << k;
        EXPECT_EQ(key.Attachment(k)[1], expected.Attachment(k)[1]) << k;
    }
    // The low three bits hold the sample count as a power of two, so 2 stands for 4 samples.
    EXPECT_EQ(key.Attachment(0)[1] & 0x7, 2) << "four samples";
    RectInt flipped = viewport;
    // The caller's rectangle is flipped against the new height of 16; a viewport left over from
    // the previous mode would have been flipped against another height.
    GraphicsDevice::FlipRectVertically(flipped, 16);
    EXPECT_EQ(record.desiredViewport.y, flipped.y);
    EXPECT_EQ(record.desiredViewport.height, flipped.height);
    ClearBackBuffer(*m_Device, Color{0, 0, 1, 1});
    m_Device->Present(0);
}

// One acquired image: the semaphore that was passed and the frame that was current at the time.
struct AcquireRecord
{
    VkSemaphore semaphore;
    uint64_t frame;
};
std::vector<AcquireRecord> s_Acquires;
bool s_ReusedTooEarly = false;
PFN_vkAcquireNextImageKHR s_RealAcquire = nullptr;

// Looks through the earlier acquires for the same semaphore before it records the new one. If a
// semaphore was used in frame 5, seeing it again while completed is still 4 sets the flag. The
// call itself is always passed on.
VkResult RecordingAcquire(VkDevice device, VkSwapchainKHR chain, uint64_t timeout, VkSemaphore semaphore,
                          VkFence fence, uint32_t* index)
{
    // A semaphore that acquired the image of frame N waits until frame N is done.
    for (const AcquireRecord& earlier : s_Acquires)
        if (earlier.semaphore == semaphore && GetCompletedFrame() < earlier.frame)
            s_ReusedTooEarly = true;
    s_Acquires.push_back({semaphore, GetCurrentFrame()});
    return s_RealAcquire(device, chain, timeout, semaphore, fence, index);
}

TEST_F(VulkanFrameCycleTest, SixtyClearedFramesShowTheLastColourInTheWindow)
{
    void* window = OpenTestWindow("VulkanFrameCycleClass", 64, 48);
    // Without a server there is no window to show anything in, so the test is skipped and not
    // failed.
    if (!window)
        GTEST_SKIP() << "no virtual X server";

    EXPECT_TRUE(VulkanSetScreenMode(window, 640, 480, 64, 48, 60, false, false, 1, 1));
    ASSERT_FALSE(m_Device->GetSwapChain()->headless);
    // Emptied here because these are shared variables and the checks below count from zero.
    s_Acquires.clear();
    s_ReusedTooEarly = false;
    s_RealAcquire = vk().vkAcquireNextImageKHR;
    {
        ScopedEntryPoint acquire(vk().vkAcquireNextImageKHR, &RecordingAcquire);
        for (int frame = 0; frame < 60; ++frame)
        {
            ClearBackBuffer(*m_Device, (frame & 1) ? Color{0, 1, 0, 1} : Color{1, 0, 0, 1});
            m_Device->Present(0);
        }
        // Waits for the last frame while the hook is still in place, so the window has been handed
        // its final image before it is read.
        m_Device->FinishAndWait();
    }
    // The first image was acquired with the new screen mode, before the hook. After that each
    // Present acquires the image for the next frame, which makes 60, and FinishAndWait adds none.
    EXPECT_EQ(s_Acquires.size(), 60u);
    EXPECT_FALSE(s_ReusedTooEarly);

    // The window is read over a second connection of its own, apart from the one that presents.
    Display* peer = XOpenDisplay(nullptr);
    ASSERT_NE(peer, nullptr);
    bool green = false;
    // The server shows the image at some later moment, so the pixel is read up to 100 times with
    // 20 ms between, about two seconds at most.
    for (int attempt = 0; attempt < 100 && !green; ++attempt)
    {
        // A single pixel at the centre of the 64 x 48 window.
        if (XImage* image = XGetImage(peer, Window(GetDisplayWindowId(window)), 32, 24, 1, 1, AllPlanes, ZPixmap))
        {
            const unsigned long pixel = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            green = ((pixel >> 16) & 0xFF) == 0 && ((pixel >> 8) & 0xFF) == 255 && (pixel & 0xFF) == 0;
        }
        if (!green)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(peer);
    EXPECT_TRUE(green);
    // The device must go before its window, because its surface and swap chain are tied to that
    // window.
    DestroyDevice();
    CloseTestWindow(window, "VulkanFrameCycleClass");
}

} // namespace

// The generator thread's wait: a fence of the frame clock waited for on a
// thread of its own returns once the device's thread has seen its frame
// finish, after a present or, with no present coming, by the poll itself.
TEST_F(VulkanFrameCycleTest, AFenceWaitedForOnAnotherThreadReturnsWithAndWithoutAPresent)
{
    // The first round ends its frame with Present; the second submits nothing by itself and relies
    // on polling alone.
    for (bool present : {true, false})
    {
        ClearBackBuffer(*m_Device, present ? Color{1, 0, 0, 1} : Color{0, 0, 1, 1});
        // Noted before Present, like the frame number next to it, since both move on with it.
        const int32_t imageIndex = m_Device->GetCurrentImageIndex();
        const uint64_t frame = GetCurrentFrame();
        const int32_t fence = m_Device->InsertFence();
        ASSERT_NE(fence, 0);
        // Written by the waiting thread and read by this one, hence atomic.
        std::atomic<bool> returned{false};
        std::thread waiter([&] {
            m_Device->WaitForFence(fence);
            returned.store(true);
        });
        if (present)
            m_Device->Present(0);
        // The device's thread has to keep polling while the other one waits, as the waiter is
        // released from here. The loop gives it 5000 rounds of at least 1 ms.
        for (int i = 0; i < 5000 && !returned.load(); ++i)
        {
            m_Device->PollFences();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        waiter.join();
        // Either sign will do for the frame below: the clock may already count it as completed, or
        // its fence is signalled while the clock has not advanced, as can happen in the round
        // without a present.
        EXPECT_TRUE(returned.load()) << present;
        // The frame the fence stands for has finished.
        EXPECT_TRUE(GetCompletedFrame() >= frame ||
                    vk().vkGetFenceStatus(Device(), GetFrameFence(uint32_t(frame % GetFramesInFlight()))) == VK_SUCCESS)
            << present;
        // Only this round presented its image, so only here is there a finished red picture to
        // read back.
        if (present)
        {
            VulkanImage& shown = *m_Device->GetSwapChain()->images[uint32_t(imageIndex)];
            const std::vector<uint8_t> pixels = Read(shown);
            ASSERT_FALSE(pixels.empty());
            EXPECT_EQ(Texel(pixels, shown.extent.width, 3, 3, shown.format), 0xFF0000FFu);
        }
    }
    // Ends the frame that the second round cleared but did not present.
    m_Device->Present(0);
}
