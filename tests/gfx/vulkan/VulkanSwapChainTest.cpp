/*
 * Tests swap chain code from the outside in: first the functions that choose a present mode, a
 * surface format and a create record, which need no device, then the screen mode and resize
 * entries through recorded callbacks, and last the chain itself on a real lavapipe device. The
 * device tests share one path: MakeChain fills m_Chain, ClearAndPresent runs a whole frame and
 * leaves its image index in m_LastIndex, and the test then reads that image or the X window back.
 * Failures are forced by swapping an entry of the process-wide Vulkan table for the length of a
 * scope. Tests that need a window skip themselves when no X server can be started.
 */
#include "gfx/vulkan/VulkanSwapChain.h"

#include "gfx/vulkan/VulkanCommandBuffers.h"
#include "gfx/vulkan/VulkanSubmission.h"

#include "platform/window/WindowSystem.h"

#include "VulkanImageFixture.h"
#include "support/LogCapture.h"
#include "VulkanTestDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace
{

// Matches on the line number stored in the record, not on its text. The caller must have a
// LogCapture alive before the code that logs runs.
bool Logged(int line)
{
    for (const LogCapture::Record& record : LogCapture::Records())
        if (record.line == line)
            return true;
    return false;
}

TEST(VulkanPresentMode, FollowsVerticalSyncAndTheListedModes)
{
    struct Case
    {
        int32_t vsync;
        std::vector<int32_t> listed;
        int32_t mode;
    };
    // List order must not matter for the known modes: vsync 2 with IMMEDIATE listed first still
    // gives FIFO, and vsync 1 prefers MAILBOX although FIFO comes first. An empty list, passed
    // with count 0, still yields FIFO, the one mode Vulkan requires each surface to support.
    const Case cases[] = {
        {1, {VK_PRESENT_MODE_FIFO_KHR}, VK_PRESENT_MODE_FIFO_KHR},
        {1, {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, VK_PRESENT_MODE_MAILBOX_KHR},
        {2, {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR}, VK_PRESENT_MODE_FIFO_KHR},
        {1, {}, VK_PRESENT_MODE_FIFO_KHR},
        {0, {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}, VK_PRESENT_MODE_IMMEDIATE_KHR},
        // Vertical sync off without IMMEDIATE: MAILBOX tears least, else FIFO.
        {0, {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, VK_PRESENT_MODE_MAILBOX_KHR},
        {0, {VK_PRESENT_MODE_FIFO_KHR}, VK_PRESENT_MODE_FIFO_KHR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PickPresentMode(c.listed.data(), uint32_t(c.listed.size()), c.vsync), c.mode)
            << "vsync " << c.vsync << ", " << c.listed.size() << " modes";
}

TEST(VulkanSurfaceFormat, LinearColourSpacePicksTheFirstSrgbFormat)
{
    // The sRGB entry is second, so asking for a linear colour space has to step over the first
    // format, while the other call has to stop at it.
    const VkSurfaceFormatKHR unormFirst[] = {{VK_FORMAT_B8G8R8A8_UNORM, 0}, {VK_FORMAT_B8G8R8A8_SRGB, 0}};
    EXPECT_EQ(PickSurfaceFormat(unormFirst, 2, true).format, VK_FORMAT_B8G8R8A8_SRGB);
    EXPECT_EQ(PickSurfaceFormat(unormFirst, 2, false).format, VK_FORMAT_B8G8R8A8_UNORM);
    // With no UNORM entry to find, the choice falls back to entry 0 instead of failing.
    const VkSurfaceFormatKHR srgbOnly[] = {{VK_FORMAT_R8G8B8A8_SRGB, 0}, {VK_FORMAT_B8G8R8A8_SRGB, 0}};
    EXPECT_EQ(PickSurfaceFormat(srgbOnly, 2, false).format, VK_FORMAT_R8G8B8A8_SRGB) << "none of the kind: the first";
    // A null list with count 0 must not be read; VK_FORMAT_UNDEFINED tells the caller that nothing
    // was found.
    EXPECT_EQ(PickSurfaceFormat(nullptr, 0, true).format, VK_FORMAT_UNDEFINED);
    // Vulkan numbers its 8-bit formats in runs of seven that end with the sRGB one, so these run
    // from VK_FORMAT_R8_SRGB (15) in steps of 7 to VK_FORMAT_A8B8G8R8_SRGB_PACK32 (57).
    for (VkFormat f : {15, 22, 29, 36, 43, 50, 57})
        EXPECT_TRUE(IsSrgbSurfaceFormat(f)) << f;
    EXPECT_FALSE(IsSrgbSurfaceFormat(VK_FORMAT_B8G8R8A8_UNORM));
}

TEST(VulkanSwapchainRecord, AsksForTwoImagesOfTheTransferAndAttachmentUsage)
{
    VkSurfaceCapabilitiesKHR capabilities = {};
    // Both alpha modes are offered so that the first check proves a preference for opaque; further
    // down only INHERIT is left and must be taken instead.
    capabilities.supportedCompositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR | VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    VkSwapchainCreateInfoKHR info =
        MakeSwapchainCreateInfo({VK_FORMAT_B8G8R8A8_UNORM, 0}, nullptr, {32, 16}, VK_PRESENT_MODE_FIFO_KHR, capabilities);
    EXPECT_EQ(info.sType, 1000001000);
    // The capabilities still hold a minimum of 0 here, so the 2 is the function's own floor.
    EXPECT_EQ(info.minImageCount, 2u);
    // 0x13 is transfer source (0x1), transfer destination (0x2) and colour attachment (0x10): the
    // image can be read back, cleared or copied into, and rendered to.
    EXPECT_EQ(info.imageUsage, 0x13u);
    EXPECT_EQ(info.imageArrayLayers, 1u);
    // The transform fields of the capabilities are zero, so this identity value is not copied from
    // the surface.
    EXPECT_EQ(info.preTransform, 1u);
    EXPECT_EQ(info.compositeAlpha, VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
    EXPECT_EQ(info.clipped, 1u);
    EXPECT_EQ(info.imageExtent.width, 32u);
    capabilities.supportedCompositeAlpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    info = MakeSwapchainCreateInfo({VK_FORMAT_B8G8R8A8_UNORM, 0}, nullptr, {32, 16}, 2, capabilities);
    EXPECT_EQ(info.compositeAlpha, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR);
    // The larger of the two minimums wins: the function's 2 against the surface's 3 gives 3.
    capabilities.minImageCount = 3;
    info = MakeSwapchainCreateInfo({VK_FORMAT_B8G8R8A8_UNORM, 0}, nullptr, {32, 16}, 2, capabilities);
    EXPECT_EQ(info.minImageCount, 3u) << "never below the surface's least";
}

// s_Changes keeps a copy of each parameter set passed to the callback, in call order. s_Current
// holds the latest one, which a resize reads back through CurrentParameters to fill in what it
// does not change.
std::vector<VulkanWindowParameters> s_Changes;
VulkanWindowParameters s_Current;

// Stands in for the real reconfiguration. It has to update s_Current as well as the list, or the
// resize that follows would start from stale values.
bool RecordingChange(const VulkanWindowParameters& parameters)
{
    s_Changes.push_back(parameters);
    s_Current = parameters;
    return true;
}

const VulkanWindowParameters* CurrentParameters()
{
    return &s_Current;
}

TEST(VulkanScreenEntries, ANewModeIsLoggedAndPassedWholeAndAResizeKeepsTheRest)
{
    PrintCapture print;
    int window = 0;
    // No callbacks are installed yet, so the call must return false, but its mode line is still
    // printed and counted at the end. That is why the PrintCapture is built first.
    EXPECT_FALSE(VulkanSetScreenMode(&window, 1920, 1080, 800, 600, 60, true, false, 1, 4))
        << "no Vulkan device: not available";
    EXPECT_FALSE(VulkanResizeWindow(640, 480));

    s_Changes.clear();
    GetVulkanScreenReconfiguration() = {&RecordingChange, &CurrentParameters};
    // The numbers differ from one another, so two swapped arguments would show up in the field
    // checks below.
    EXPECT_TRUE(VulkanSetScreenMode(&window, 1920, 1080, 800, 600, 60, true, false, 0, 4));
    EXPECT_TRUE(VulkanResizeWindow(640, 480));
    // The callbacks are shared state that outlives the test; clearing them keeps later tests from
    // calling into this one's recorder.
    GetVulkanScreenReconfiguration() = {};

    ASSERT_EQ(s_Changes.size(), 2u);
    const VulkanWindowParameters& mode = s_Changes[0];
    EXPECT_EQ(mode.window, &window);
    EXPECT_EQ(mode.reserved0, 1920);
    EXPECT_EQ(mode.reserved1, 1080);
    EXPECT_EQ(mode.width, 800);
    EXPECT_EQ(mode.height, 600);
    EXPECT_EQ(mode.reserved2, 60);
    EXPECT_EQ(mode.flag0, 1);
    EXPECT_EQ(mode.flag1, 0);
    EXPECT_EQ(mode.vsyncCount, 0);
    EXPECT_EQ(mode.antiAliasing, 4);
    const VulkanWindowParameters& resized = s_Changes[1];
    // The resize passed only 640 and 480. Window, anti-aliasing and vsync can match only if they
    // were taken from the current parameters.
    EXPECT_EQ(resized.width, 640);
    EXPECT_EQ(resized.height, 480);
    EXPECT_EQ(resized.window, &window);
    EXPECT_EQ(resized.antiAliasing, 4);
    EXPECT_EQ(resized.vsyncCount, 0);
    int modeLines = 0;
    // The two hits are the refused call and the accepted one, both for 800 x 600; the resize to
    // 640 x 480 does not match this text.
    for (const std::string& line : PrintCapture::Lines())
        modeLines += line.find("800 x 600, 4 samples") != std::string::npos;
    EXPECT_EQ(modeLines, 2) << "each mode is logged, with or without a device";
}

// Adds a chain, its semaphores and an optional window to the image fixture, and owns all three
// until TearDown.
class VulkanSwapChainTest : public LavapipeImageTest
{
protected:
    // Also runs for a skipped test, so the chain and window may be null. The order matters: the
    // device goes idle before anything it may still use is destroyed, the chain goes before the
    // window its surface was made from, and the base teardown follows the last use of Device().
    void TearDown() override
    {
        if (m_Chain)
        {
            vk().vkDeviceWaitIdle(Device());
            DestroyVulkanSwapChain(m_Chain);
        }
        for (VkSemaphore semaphore : m_Semaphores)
            vk().vkDestroySemaphore(Device(), semaphore, nullptr);
        LavapipeImageTest::TearDown();
        CloseTestWindow(m_Window, "VulkanSwapChainClass");
    }
    // A window of a virtual X server of the test's own; null when there is none.
    void* MakeDisplayWindow(int32_t width, int32_t height)
    {
        m_Window = OpenTestWindow("VulkanSwapChainClass", width, height);
        return m_Window;
    }
    // The semaphore belongs to m_Semaphores and lives until TearDown, because a present may still
    // be waiting on it when the frame's helper returns. A failed creation stores a null handle,
    // which vkDestroySemaphore ignores.
    VkSemaphore MakeSemaphore()
    {
        const VkSemaphoreCreateInfo info = {VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
        VkSemaphore semaphore = nullptr;
        EXPECT_EQ(vk().vkCreateSemaphore(Device(), &info, nullptr, &semaphore), VK_SUCCESS);
        m_Semaphores.push_back(semaphore);
        return semaphore;
    }
    // Creation only gives the chain object; RecreateSwapChain builds its images for the given
    // size. A null window asks for the off-screen form. The ASSERT leaves this helper only, not
    // the calling test.
    void MakeChain(void* window, int32_t width, int32_t height)
    {
        m_Chain = CreateVulkanSwapChain(*m_Context, m_Factory);
        ASSERT_NE(m_Chain, nullptr);
        VulkanWindowParameters parameters;
        parameters.window = window;
        parameters.width = width;
        parameters.height = height;
        RecreateSwapChain(*m_Chain, parameters);
    }
    // Acquires, clears the image, and presents it after the clear.
    void ClearAndPresent(const VkClearColorValue& color)
    {
        const VkSemaphore acquired = MakeSemaphore();
        const VkSemaphore finished = MakeSemaphore();
        // An index no chain can have, so an acquire that succeeds without writing it fails the
        // range check below.
        uint32_t index = ~0u;
        // VkResult errors are negative, while VK_SUBOPTIMAL_KHR is positive and still delivers an
        // image, hence the comparison with 0.
        ASSERT_GE(AcquireNextImage(*m_Chain, acquired, &index), 0);
        ASSERT_LT(index, m_Chain->images.size());
        // Taken only after the acquire, which may recreate the chain and replace its images.
        VulkanImage& image = *m_Chain->images[index];
        VkCommandBuffer cb = Begin();
        TransitionImage(cb, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
        ClearColorImage(image, cb, color);
        // Presentation requires this layout, so the change is recorded in the same command buffer,
        // after the clear.
        TransitionImage(cb, image, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
        vk().vkEndCommandBuffer(cb);
        const VkFlags stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo submit = {};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        // The off-screen images signal nothing on acquisition.
        submit.waitSemaphoreCount = m_Chain->headless ? 0 : 1;
        submit.pWaitSemaphores = &acquired;
        submit.pWaitDstStageMask = &stage;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cb;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &finished;
        ASSERT_EQ(vk().vkQueueSubmit(m_Context->queue, 1, &submit, nullptr), VK_SUCCESS);
        EXPECT_GE(PresentImage(*m_Chain, finished, index), 0);
        // Once the queue is idle the command buffer may be freed, and the caller may read the
        // image back at once.
        vk().vkQueueWaitIdle(m_Context->queue);
        vk().vkFreeCommandBuffers(Device(), m_Pool, 1, &cb);
        m_LastIndex = index;
    }

    // Red 1 and green 0.5 (in the surface's encoding) at the window's centre.
    bool WindowShowsRedAndHalfGreen(void* window)
    {
        // A connection of its own, to the server that OpenTestDisplay named in DISPLAY, so the
        // check sees what the server holds.
        Display* peer = XOpenDisplay(nullptr);
        if (!peer)
            return false;
        const Window id = Window(GetDisplayWindowId(window));
        bool shown = false;
        for (int attempt = 0; attempt < 100 && !shown; ++attempt)
        {
            XImage* image = XGetImage(peer, id, 32, 24, 1, 1, AllPlanes, ZPixmap);
            if (image)
            {
                const unsigned long pixel = XGetPixel(image, 0, 0);
                XDestroyImage(image);
                const bool srgb = IsSrgbSurfaceFormat(m_Chain->surfaceFormat.format);
                const int green = int((pixel >> 8) & 0xFF);
                // Green 0.5 is stored as 0.5 * 255 = 127.5, about 128, in a UNORM format. An sRGB
                // format encodes it as about 0.735, which gives 188. One step either way is
                // allowed for rounding; red and blue must be exact.
                shown =
                    ((pixel >> 16) & 0xFF) == 255 && std::abs(green - (srgb ? 188 : 128)) <= 1 && (pixel & 0xFF) == 0;
            }
            if (!shown)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XCloseDisplay(peer);
        return shown;
    }

    void* m_Window = nullptr;
    VulkanSwapChain* m_Chain = nullptr;
    std::vector<VkSemaphore> m_Semaphores;
    // The image used by the last completed ClearAndPresent; stays at ~0u if no frame got through.
    uint32_t m_LastIndex = ~0u;
};

TEST_F(VulkanSwapChainTest, WithoutAWindowTwoOffScreenImagesTakeTurns)
{
    LogCapture log;
    MakeChain(nullptr, 24, 16);
    EXPECT_TRUE(m_Chain->headless);
    EXPECT_EQ(m_Chain->surface, nullptr);
    EXPECT_EQ(m_Chain->swapchain, nullptr);
    ASSERT_EQ(m_Chain->images.size(), 2u);
    EXPECT_EQ(m_Chain->extent.width, 24u);
    EXPECT_EQ(m_Chain->images[0]->usage, 0x13u);
    EXPECT_NE(m_Chain->images[0]->view, nullptr);
    EXPECT_FALSE(Logged(kVulkanLogSwapChainFailedLine)) << "a window-less run is no failure";
    VkClearColorValue red = {};
    red.float32[0] = 1.0f;
    red.float32[3] = 1.0f;
    ClearAndPresent(red);
    EXPECT_EQ(m_LastIndex, 0u);
    // Image 0 can be read here because the frame just finished used it and waited for the queue.
    const std::vector<uint8_t> texels = Read(*m_Chain->images[0], 0, 0);
    EXPECT_EQ(texels[2], 255) << "B8G8R8A8: red is the third byte";
    EXPECT_EQ(texels[0], 0);
    // Same colour again, as only the index counts now: the three frames must use images 0, 1 and
    // 0.
    ClearAndPresent(red);
    EXPECT_EQ(m_LastIndex, 1u);
    ClearAndPresent(red);
    EXPECT_EQ(m_LastIndex, 0u);
}

// Replaces the driver's entry to act out a refused swap chain: a null handle and an error result.
VkResult FailingCreateSwapchain(VkDevice, const VkSwapchainCreateInfoKHR*, VkAlloc, VkSwapchainKHR* swapchain)
{
    *swapchain = nullptr;
    return VK_ERROR_NATIVE_WINDOW_IN_USE_KHR;
}

TEST_F(VulkanSwapChainTest, AWindowGetsASwapChainOfItsSizeAndShowsWhatIsPresented)
{
    void* window = MakeDisplayWindow(64, 48);
    if (!window)
        GTEST_SKIP() << "no virtual X server";
    MakeChain(window, 64, 48);
    // Needed because a chain that fell back to off-screen images would still have images to clear
    // and present.
    ASSERT_FALSE(m_Chain->headless);
    EXPECT_NE(m_Chain->surface, nullptr);
    EXPECT_NE(m_Chain->swapchain, nullptr);
    EXPECT_EQ(m_Chain->extent.width, 64u);
    EXPECT_EQ(m_Chain->extent.height, 48u);
    // The create record asks for a minimum, so the driver may hand out more than two.
    ASSERT_GE(m_Chain->images.size(), 2u);
    for (VulkanImage* image : m_Chain->images)
    {
        EXPECT_EQ(image->usage, 0x13u);
        EXPECT_EQ(image->extent.width, 64u);
        // The memory of a presentable image belongs to the Vulkan swap chain, so the wrapper has
        // no allocator to return it to.
        EXPECT_EQ(image->allocator, nullptr);
    }

    VkClearColorValue color = {};
    color.float32[0] = 1.0f;
    color.float32[1] = 0.5f;
    color.float32[3] = 1.0f;
    ClearAndPresent(color);
    EXPECT_TRUE(WindowShowsRedAndHalfGreen(window)) << "the X server holds the cleared colour";
}

TEST_F(VulkanSwapChainTest, AFramePresentedByTheSubmissionWorkerAppearsInTheWindow)
{
    void* window = MakeDisplayWindow(64, 48);
    if (!window)
        GTEST_SKIP() << "no virtual X server";
    MakeChain(window, 64, 48);
    ASSERT_FALSE(m_Chain->headless);
    SubmissionQueue* queue = CreateSubmissionQueue(nullptr, *m_Context, m_Chain, true);
    ASSERT_NE(queue, nullptr);
    StartSubmissionWorker(*queue);
    // Flags of 0 create the fences unsignalled, so the later wait succeeds only if both
    // submissions really ran.
    const VkFenceCreateInfo fenceInfo = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, 0};
    VkFence fences[2] = {};
    for (VkFence& fence : fences)
        ASSERT_EQ(vk().vkCreateFence(Device(), &fenceInfo, nullptr, &fence), VK_SUCCESS);
    {
        // Lives in an inner block so that it is destroyed before the submission queue and the
        // fences.
        VulkanCommandBuffer object(Device(), m_Context->queueFamilyIndex, false);
        const VkSemaphore acquired = MakeSemaphore();
        uint32_t index = ~0u;
        ASSERT_GE(AcquireNextImage(*m_Chain, acquired, &index), 0);
        VulkanImage& image = *m_Chain->images[index];
        object.Reset(nullptr, nullptr);
        TransitionImage(object.GetCurrent(), image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                        VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
        VkClearColorValue color = {};
        color.float32[0] = 1.0f;
        color.float32[1] = 0.5f;
        color.float32[3] = 1.0f;
        ClearColorImage(image, object.GetCurrent(), color);
        TransitionImage(object.GetCurrent(), image, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                        VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
        // The recording waits for the image; the present then submits with
        // nothing pending, only to signal the semaphore it waits on.
        SetAcquiredImage(*queue, index, acquired);
        VulkanCommandBuffer* contexts[] = {&object};
        SubmitCommandBuffers(*queue, contexts, 1, fences[0]);
        // The second fence goes with the submission made for the present, so each of the two steps
        // can be waited for separately.
        SubmitFrameAndPresent(*queue, 0, index, fences[1]);
        // Lets the worker work off what was queued; the fences then cover the GPU's side, with a
        // limit of 5,000,000,000 ns, which is 5 seconds.
        WaitForSubmissionIdle(*queue);
        EXPECT_EQ(vk().vkWaitForFences(Device(), 2, fences, 1, 5000000000ull), VK_SUCCESS);
        EXPECT_TRUE(WindowShowsRedAndHalfGreen(window));
        // The command buffer is destroyed at the end of this block, so the device must be done
        // with it first.
        vk().vkDeviceWaitIdle(Device());
    }
    // The queue was given the chain's pointer, so it has to go before TearDown destroys the chain.
    DestroySubmissionQueue(queue);
    for (VkFence fence : fences)
        vk().vkDestroyFence(Device(), fence, nullptr);
}

int s_Acquires = 0;
PFN_vkAcquireNextImageKHR s_RealAcquire = nullptr;
// Reports out of date on the first call and passes later ones to the driver. The refused call
// leaves the semaphore untouched, so the retry may use the same one.
VkResult OutOfDateOnce(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout, VkSemaphore semaphore,
                       VkFence fence, uint32_t* index)
{
    if (s_Acquires++ == 0)
        return VK_ERROR_OUT_OF_DATE_KHR;
    return s_RealAcquire(device, swapchain, timeout, semaphore, fence, index);
}

TEST_F(VulkanSwapChainTest, AnOutOfDateAcquireRecreatesTheChainAtTheWindowsNewSize)
{
    void* window = MakeDisplayWindow(64, 48);
    if (!window)
        GTEST_SKIP() << "no virtual X server";
    MakeChain(window, 64, 48);
    ASSERT_FALSE(m_Chain->headless);
    const VkSwapchainKHR before = m_Chain->swapchain;
    ASSERT_TRUE(PlaceWindow(window, 0, 0, 96, 80, 0));
    // The server has the new size before the driver is asked for it.
    Display* peer = XOpenDisplay(nullptr);
    ASSERT_NE(peer, nullptr);
    // Waits at most about one second (100 tries of 10 ms). If the new size never arrives the test
    // goes on, and the extent checks at the end fail.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        XWindowAttributes attributes = {};
        XGetWindowAttributes(peer, Window(GetDisplayWindowId(window)), &attributes);
        if (attributes.width == 96 && attributes.height == 80)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XCloseDisplay(peer);

    s_Acquires = 0;
    // Must be read before the entry is replaced, or OutOfDateOnce would end up calling itself.
    s_RealAcquire = vk().vkAcquireNextImageKHR;
    {
        ScopedEntryPoint acquire(vk().vkAcquireNextImageKHR, &OutOfDateOnce);
        VkClearColorValue blue = {};
        blue.float32[2] = 1.0f;
        blue.float32[3] = 1.0f;
        ClearAndPresent(blue);
    }
    // One refused acquire and one retry, both within the single ClearAndPresent: the recreation
    // stays hidden from the caller.
    EXPECT_EQ(s_Acquires, 2);
    EXPECT_FALSE(m_Chain->headless);
    EXPECT_NE(m_Chain->swapchain, nullptr);
    (void)before;
    EXPECT_EQ(m_Chain->extent.width, 96u);
    EXPECT_EQ(m_Chain->extent.height, 80u);
    // Checks the image as well as the chain's extent, so images left over from the 64 x 48 chain
    // would be noticed.
    EXPECT_EQ(m_Chain->images[m_LastIndex]->extent.width, 96u);
}

TEST_F(VulkanSwapChainTest, ARefusedSwapChainIsLoggedAndFramesGoOffScreen)
{
    void* window = MakeDisplayWindow(64, 48);
    if (!window)
        GTEST_SKIP() << "no virtual X server";
    LogCapture log;
    {
        // Only the creation sees the failing entry; the driver's own is back before the frame
        // below.
        ScopedEntryPoint create(vk().vkCreateSwapchainKHR, &FailingCreateSwapchain);
        MakeChain(window, 64, 48);
    }
    EXPECT_TRUE(Logged(kVulkanLogSwapChainFailedLine));
    EXPECT_TRUE(m_Chain->headless);
    EXPECT_EQ(m_Chain->swapchain, nullptr);
    EXPECT_EQ(m_Chain->surface, nullptr) << "nothing of the failed chain is kept";
    ASSERT_EQ(m_Chain->images.size(), 2u);
    VkClearColorValue green = {};
    green.float32[1] = 1.0f;
    ClearAndPresent(green);
    // Green is byte 1 of a B8G8R8A8 texel. Reading the image the frame really used shows that
    // drawing goes on after the refusal.
    EXPECT_EQ(Read(*m_Chain->images[m_LastIndex], 0, 0)[1], 255);
}

} // namespace
