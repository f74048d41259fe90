/*
 * Takes swap chains through creation, mode changes, presenting, resizing and extra displays, on a
 * graphics device made for each test. Most cases use a window without a display surface and judge
 * a frame by copying a pixel of the back buffer into readable memory. The screen entry creates or
 * updates the main swap chain, the device then draws through that chain's surfaces, and each
 * present moves both to the next of three buffers. Settings read at startup, such as tearing, need
 * the device and Direct3D 12 to be restarted. The last case reads the pixel from a real X window
 * instead.
 */
#include "gfx/d3d12/D3D12SwapChain.h"

#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/device/GraphicsCaps.h"
#include "platform/d3d12/DxgiSwapChain.h"
#include "platform/window/WindowSystem.h"
#include "platform/windows/MonitorTable.h"

#include "D3D12TestSupport.h"
#include "gfx/vulkan/VulkanTestDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace
{

constexpr const char* kWindowClass = "D3D12SwapChainTest";
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// A window without a display surface: its swap chain presents nothing.
void* OpenInProcessWindow()
{
    WindowClassDescription description;
    description.name = kWindowClass;
    description.procedure = DefaultWindowProcedure;
    // The class is registered for each test and unregistered in TearDown, after the window that
    // uses it is gone.
    RegisterWindowClass(description);
    WindowCreation creation;
    creation.className = kWindowClass;
    creation.width = kWidth;
    creation.height = kHeight;
    return CreateNativeWindow(creation);
}

TEST(D3D12ChooseSampleCountTest, LowersTheCountToOneTheFormatSupports)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // The capabilities are global, so both masks are saved here and put back at the end for the
    // tests that follow.
    const uint32_t linear = caps.renderTextureSampleCounts[0];
    const uint32_t srgb = caps.renderTextureSampleCountsAlt[0];
    // Bit n stands for n samples: this mask offers 2 and 4, the alternative one below only 2. A
    // request with linear set is checked against the alternative.
    caps.renderTextureSampleCounts[0] = (1u << 2) | (1u << 4);
    caps.renderTextureSampleCountsAlt[0] = 1u << 2;
    struct Case
    {
        int32_t requested;
        bool linear;
        // The request falls to the nearest supported count below it: 3 gives 2, and 8 gives 4 or,
        // when linear, 2. One is the floor although neither mask has its bit, and zero and
        // negative requests end there too. 64 lies beyond the mask's 32 bits and must still come
        // down to 4.
        int32_t expected;
    } const cases[] = {{8, false, 4}, {4, false, 4}, {3, false, 2}, {1, false, 1},  {0, false, 1},
                       {8, true, 2},  {64, false, 4}, {-1, false, 1}, {-7, false, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(ChooseSampleCount(c.requested, c.linear), c.expected) << c.requested << " linear " << c.linear;
    caps.renderTextureSampleCounts[0] = linear;
    caps.renderTextureSampleCountsAlt[0] = srgb;
}

class D3D12SwapChainTest : public D3D12GraphicsDeviceTestBase
{
protected:
    void SetUp() override
    {
        D3D12GraphicsDeviceTestBase::SetUp();
        // A skipped base may have made no device, so nothing below may run. m_Window stays null
        // for TearDown.
        if (IsSkipped())
            return;
        d3d12test::SetDevicePatched(GetD3D12Device(), false);
        // The window system keeps the display it opened first (or that it
        // found none): the tests' own server, for every test of the program.
        OpenTestDisplay();
        m_Window = OpenInProcessWindow();
        ASSERT_NE(m_Window, nullptr);
    }
    void Restart()
    {
        // The device has to go before Direct3D 12 is shut down beneath it. Pointers to its swap
        // chains and buffers are dead afterwards, so cases restart before they fetch any.
        DeleteTagged(device, kGraphicsDeviceCategory);
        ShutdownD3D12();
        device = D3D12GraphicsDevice::Create();
        ASSERT_NE(device, nullptr);
        // The restart made a new Direct3D device, so the patching is switched off for this one as
        // well.
        d3d12test::SetDevicePatched(GetD3D12Device(), false);
    }
    void TearDown() override
    {
        // Cases may already have deleted the device or closed the window and set the pointer to
        // null. The order matters: the device's swap chains refer to the window, and the window to
        // its class.
        if (device)
            DeleteTagged(device, kGraphicsDeviceCategory);
        device = nullptr;
        if (m_Window)
            DestroyNativeWindow(m_Window);
        m_Window = nullptr;
        UnregisterWindowClass(kWindowClass, nullptr);
        // The monitor table is global too, and one case fills it with invented monitors.
        GetMonitorTable() = MonitorTable();
        D3D12GraphicsDeviceTestBase::TearDown();
    }

    bool SetScreen(int32_t syncInterval = 1, int32_t samples = 1, bool fullScreen = false, int32_t width = kWidth,
                   int32_t height = kHeight)
    {
        // The preset values differ from all the expected ones, so an output the entry leaves
        // unwritten is caught.
        int32_t outputs[4] = {-1, -1, -1, -1};
        const bool ok = D3D12SetScreenParameters(m_Window, width, height, width, height, 60, fullScreen, false,
                                                 syncInterval, samples, outputs);
        // These checks run whether or not the entry succeeded. The caller judges the result
        // itself.
        EXPECT_EQ(outputs[0], 4);
        EXPECT_EQ(outputs[1], 4);
        EXPECT_EQ(outputs[2], 4);
        EXPECT_EQ(outputs[3], 0);
        return ok;
    }

    // The first pixel of a resource's first level, after the recorded work.
    uint32_t ReadFirstPixel(ID3D12Resource* texture)
    {
        D3D12CommandContext& context = device->Core().GetContext();
        D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint;
        ID3D12Resource* readback = RecordReadBack(context, texture, footprint);
        EXPECT_NE(readback, nullptr);
        if (!readback)
            return 0;
        // The copy has only been recorded so far. It must be submitted and finished before the
        // memory is mapped, or the read would see old contents.
        device->FinishAndWait();
        uint32_t pixel = 0;
        uint8_t* mapped = nullptr;
        if (D3D12Succeeded(readback->Map(0, nullptr, reinterpret_cast<void**>(&mapped))))
        {
            // Red is the lowest byte and alpha the highest in this format, so opaque green reads
            // as 0xFF00FF00.
            std::memcpy(&pixel, mapped, 4);
            readback->Unmap(0, nullptr);
        }
        // The readback buffer belongs to this method and is released even when mapping failed.
        ReleaseD3D12Object(readback);
        return pixel;
    }

    // Null whenever there is no window for TearDown to destroy.
    void* m_Window = nullptr;
};

TEST_F(D3D12SwapChainTest, TheScreenEntryMakesTheMainSwapChainOnceWithThreeBuffersInPresent)
{
    ASSERT_TRUE(SetScreen());
    D3D12SwapChain* chain = device->GetMainSwapChain();
    ASSERT_NE(chain, nullptr);
    EXPECT_FALSE(IsSubstituteSwapChainOnSurface(chain->GetSwapChain())) << "an in-process window has no surface";
    DXGI_SWAP_CHAIN_DESC1 desc = {};
    chain->GetSwapChain()->GetDesc1(&desc);
    EXPECT_EQ(desc.BufferCount, 3u);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(desc.BufferUsage, 0x30u);
    EXPECT_EQ(desc.SwapEffect, DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL);
    EXPECT_EQ(desc.Flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH, DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH);
    for (int i = 0; i < 3; ++i)
    {
        // PRESENT has the value zero, so the variable starts at something else to show that the
        // lookup wrote it.
        uint32_t state = ~0u;
        ASSERT_NE(chain->GetBuffer(i), nullptr);
        EXPECT_TRUE(device->Core().GetResourceState(chain->GetBuffer(i), state));
        EXPECT_EQ(state, uint32_t(D3D12_RESOURCE_STATE_PRESENT));
    }
    // One sample: the colour surface is the current buffer, and the device
    // draws into it.
    EXPECT_EQ(chain->GetSampleCount(), 1);
    EXPECT_EQ(chain->GetColorSurface(0).views.resource, chain->GetBuffer(chain->GetCurrentBuffer()));
    EXPECT_EQ(chain->GetColorSurface(0).views.renderTargetView.ViewDimension, D3D12_RTV_DIMENSION_TEXTURE2D);
    EXPECT_EQ(chain->GetDepthSurface(0).views.depthStencilView.Format, DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
    // Addresses are compared, not contents: the device must use the chain's own views, so that it
    // follows them when they change.
    EXPECT_EQ(&device->GetBackBufferColorViews(), &chain->GetColorSurface(0).views);
    EXPECT_EQ(&device->GetBackBufferDepthViews(), &chain->GetDepthSurface(0).views);

    // Again: the same swap chain, its mode set again.
    ASSERT_TRUE(SetScreen(0));
    EXPECT_EQ(device->GetMainSwapChain(), chain);
    EXPECT_EQ(chain->GetSyncInterval(), 0);
}

TEST_F(D3D12SwapChainTest, AFailedCreationFailsTheScreenEntry)
{
    int32_t outputs[4] = {};
    // Without a window no swap chain can be made. The entry must report that and leave the device
    // with no main chain.
    EXPECT_FALSE(D3D12SetScreenParameters(nullptr, kWidth, kHeight, kWidth, kHeight, 60, false, false, 1, 1, outputs));
    EXPECT_EQ(device->GetMainSwapChain(), nullptr);
    EXPECT_EQ(outputs[0], 4);
    // Without the device there is nothing to set up.
    DeleteTagged(device, kGraphicsDeviceCategory);
    // TearDown would otherwise delete the device a second time.
    device = nullptr;
    EXPECT_FALSE(D3D12SetScreenParameters(m_Window, kWidth, kHeight, kWidth, kHeight, 60, false, false, 1, 1, outputs));
    // There is no result to check: with no device the call only has to return.
    D3D12ResizeSwapChain(10, 10);
}

TEST_F(D3D12SwapChainTest, PresentsTurnTheThreeBuffersAndDrawIntoTheCurrentOne)
{
    ASSERT_TRUE(SetScreen());
    D3D12SwapChain* chain = device->GetMainSwapChain();
    // The first buffer need not be index 0, so positions are counted from here, modulo three.
    const int start = chain->GetCurrentBuffer();
    for (int frame = 0; frame < 3; ++frame)
    {
        // Each frame's colour lands in the buffer it was drawn into.
        ID3D12Resource* buffer = chain->GetBuffer(chain->GetCurrentBuffer());
        // The red levels are 0.25, 0.5 and 0.75, which rounding turns into the bytes 64, 128 and
        // 191. A frame that landed in the wrong buffer would show another value.
        const float level = float(frame + 1) / 4.0f;
        device->Clear(kClearColor, Color(level, 0.0f, 1.0f, 1.0f), 1.0f, 0);
        EXPECT_EQ(ReadFirstPixel(buffer) & 0xFFu, uint32_t(level * 255.0f + 0.5f)) << "frame " << frame;
        device->PresentFrame();
        EXPECT_EQ(chain->GetCurrentBuffer(), (start + frame + 1) % 3);
        // The device's views must have moved along with the chain, or the next clear would hit the
        // buffer just presented.
        EXPECT_EQ(device->GetBackBufferColorViews().resource, chain->GetBuffer(chain->GetCurrentBuffer()));
        EXPECT_EQ(chain->GetSwapChain()->GetCurrentBackBufferIndex(), UINT(chain->GetCurrentBuffer()));
    }
    // Three presents bring a chain of three buffers back to where it began.
    EXPECT_EQ(chain->GetCurrentBuffer(), start);
    device->FinishAndWait();
    uint32_t state = ~0u;
    device->Core().GetResourceState(chain->GetBuffer(0), state);
    EXPECT_EQ(state, uint32_t(D3D12_RESOURCE_STATE_PRESENT)) << "presented buffers are left in PRESENT";
}

TEST_F(D3D12SwapChainTest, AMultisampledColourSurfaceIsResolvedIntoTheBuffer)
{
    const uint32_t mask = GetGraphicsCaps().renderTextureSampleCounts[0];
    if (!(mask & (1u << 4)))
        GTEST_SKIP() << "four samples are not supported";
    ASSERT_TRUE(SetScreen(1, 4));
    D3D12SwapChain* chain = device->GetMainSwapChain();
    ASSERT_EQ(chain->GetSampleCount(), 4);
    ID3D12Resource* buffer = chain->GetBuffer(chain->GetCurrentBuffer());
    ID3D12Resource* color = chain->GetColorSurface(0).views.resource;
    ASSERT_NE(color, nullptr);
    // With several samples drawing goes to a separate texture. The swap chain's buffer becomes
    // only the target of the resolve.
    EXPECT_NE(color, buffer);
    EXPECT_EQ(chain->GetPresentationSurface(0).views.resource, buffer);
    EXPECT_EQ(chain->GetColorSurface(0).views.renderTargetView.ViewDimension, D3D12_RTV_DIMENSION_TEXTURE2DMS);
    EXPECT_EQ(chain->GetDepthSurface(0).views.depthStencilView.ViewDimension, D3D12_DSV_DIMENSION_TEXTURE2DMS);
    D3D12_RESOURCE_DESC desc;
    color->GetDesc(&desc);
    EXPECT_EQ(desc.SampleDesc.Count, 4u);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_TYPELESS);

    device->Clear(kClearColor, Color(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0);
    // This records the resolve into the context that still holds the clear. ReadFirstPixel then
    // adds its copy behind it and submits all three in that order.
    chain->PrepareForPresent(device->Core().GetContext());
    uint32_t state = ~0u;
    EXPECT_EQ(ReadFirstPixel(buffer), 0xFF00FF00u) << "the resolve wrote the cleared colour into the buffer";
    device->Core().GetResourceState(color, state);
    // The multisampled texture was the source of the resolve and is left in that state, not
    // returned to a render target.
    EXPECT_EQ(state, uint32_t(D3D12_RESOURCE_STATE_RESOLVE_SOURCE));

    // Back to one sample: the old multisampled texture goes after its frame.
    ASSERT_TRUE(SetScreen(1, 1));
    EXPECT_EQ(chain->GetSampleCount(), 1);
    EXPECT_EQ(chain->GetColorSurface(0).views.resource, chain->GetBuffer(chain->GetCurrentBuffer()));
}

TEST_F(D3D12SwapChainTest, ASurfaceTextureThatCannotBeMadeFailsTheMode)
{
    if (!(GetGraphicsCaps().renderTextureSampleCounts[0] & (1u << 4)))
        GTEST_SKIP() << "four samples are not supported";
    // The multisampled colour texture, then the depth texture.
    for (int call : {1, 2})
    {
        // Each round has its own chain, so the second does not start from what the first failed
        // attempt left behind.
        D3D12SwapChain chain(kD3D12SwapChainFullScreenAllowed);
        ASSERT_TRUE(chain.Create(m_Window, kWidth, kHeight, false, nullptr));
        Faults().committed = {};
        // Picks which committed resource creation fails: 1 hits the colour texture, 2 lets that
        // one through and hits the depth texture.
        Faults().committed.call = call;
        // Patched only around SetMode, so that the chain's own creation above cannot use up the
        // count.
        d3d12test::SetDevicePatched(GetD3D12Device(), true);
        const bool made = chain.SetMode(kWidth, kHeight, kWidth, kHeight, 60, false, false, 1, 4, true);
        d3d12test::SetDevicePatched(GetD3D12Device(), false);
        Faults().committed = {};
        EXPECT_FALSE(made) << "creation " << call;
    }
    // The same mode on an undisturbed device succeeds, so the failures above came from the
    // injected fault and not from the arguments.
    D3D12SwapChain chain(kD3D12SwapChainFullScreenAllowed);
    ASSERT_TRUE(chain.Create(m_Window, kWidth, kHeight, false, nullptr));
    EXPECT_TRUE(chain.SetMode(kWidth, kHeight, kWidth, kHeight, 60, false, false, 1, 4, true));
}

TEST_F(D3D12SwapChainTest, PresentFlagsFollowTearingAndFullScreen)
{
    // Tearing is read when Direct3D 12 starts.
    SetSubstituteTearingSupported(true);
    Restart();
    ASSERT_TRUE(IsTearingSupported());

    ASSERT_TRUE(SetScreen(0));
    D3D12SwapChain* chain = device->GetMainSwapChain();
    DXGI_SWAP_CHAIN_DESC1 desc = {};
    chain->GetSwapChain()->GetDesc1(&desc);
    EXPECT_EQ(desc.Flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING, DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING);
    // Sync interval 0 in a window is the combination that gets the tearing flag.
    EXPECT_EQ(chain->GetPresentFlags(), DXGI_PRESENT_ALLOW_TEARING);
    EXPECT_TRUE(D3D12Succeeded(chain->Present()));
    EXPECT_EQ(GetSubstituteSwapChainLastPresentFlags(chain->GetSwapChain()), DXGI_PRESENT_ALLOW_TEARING);

    ASSERT_TRUE(SetScreen(0, 1, true));
    EXPECT_TRUE(chain->IsFullScreen());
    BOOL full = FALSE;
    chain->GetSwapChain()->GetFullscreenState(&full, nullptr);
    EXPECT_TRUE(full);
    // Still interval 0, but DXGI does not accept the tearing flag in exclusive full screen, so
    // another flag takes its place.
    EXPECT_EQ(chain->GetPresentFlags(), DXGI_PRESENT_RESTART);
    EXPECT_TRUE(D3D12Succeeded(chain->Present()));

    ASSERT_TRUE(SetScreen(1, 1, true));
    // Waiting for the vertical blank needs neither flag.
    EXPECT_EQ(chain->GetPresentFlags(), 0u);
}

TEST_F(D3D12SwapChainTest, TheSoftwareRasterizerNeverGoesFullScreen)
{
    // The option is read at startup, so it has to be in place before Restart.
    D3D12CommandLine line({std::string("-") + kOptionD3D12Warp});
    Restart();
    ASSERT_TRUE(IsD3D12WarpAdapter());
    ASSERT_TRUE(SetScreen(1, 1, true));
    EXPECT_FALSE(device->GetMainSwapChain()->IsFullScreen());
    // Asked twice, because the first request creates the chain and the second changes the mode of
    // an existing one.
    ASSERT_TRUE(SetScreen(1, 1, true));
    EXPECT_FALSE(device->GetMainSwapChain()->IsFullScreen());
    // Starts as TRUE so that a query which wrote nothing would fail the check.
    BOOL full = TRUE;
    device->GetMainSwapChain()->GetSwapChain()->GetFullscreenState(&full, nullptr);
    EXPECT_FALSE(full);
}

TEST_F(D3D12SwapChainTest, ResizingToTheSameSizeKeepsTheBuffers)
{
    ASSERT_TRUE(SetScreen());
    D3D12SwapChain* chain = device->GetMainSwapChain();
    ID3D12Resource* before = chain->GetBuffer(0);
    ID3D12Resource* depthBefore = chain->GetDepthSurface(0).views.resource;
    D3D12ResizeSwapChain(kWidth, kHeight);
    // Unchanged pointers show that neither the buffers nor the depth texture were made again.
    EXPECT_EQ(chain->GetBuffer(0), before);
    EXPECT_EQ(chain->GetDepthSurface(0).views.resource, depthBefore);

    D3D12ResizeSwapChain(32, 16);
    D3D12_RESOURCE_DESC desc;
    // The buffer is fetched anew, since the resize replaced it and the pointer in before no longer
    // counts.
    chain->GetBuffer(0)->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Height, 16u);
    chain->GetDepthSurface(0).views.resource->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(chain->GetColorSurface(0).width, 32);
    // The new buffers are drawn into.
    device->Clear(kClearColor, Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
    // Blue sits in the third byte, below alpha, so opaque blue is 0xFFFF0000.
    EXPECT_EQ(ReadFirstPixel(chain->GetBuffer(chain->GetCurrentBuffer())), 0xFFFF0000u);
}

TEST_F(D3D12SwapChainTest, ExtraDisplaysNeedAUsableMonitorOnce)
{
    ASSERT_TRUE(SetScreen());
    MonitorTable& table = GetMonitorTable();
    table = MonitorTable();
    table.count = 3;
    for (int i = 0; i < 3; ++i)
    {
        table.records[i].index = i;
        table.records[i].deviceIndex = i;
        table.records[i].nativeWidth = 40;
        table.records[i].nativeHeight = 30;
        table.records[i].refreshRate = 60;
        // Monitors 0 and 1 are attached; 2 has a record but is not attached.
        table.records[i].present = i != 2;
    }
    // 5 lies beyond the three records, while 2 and 0 are within them and are refused for reasons
    // of their own.
    EXPECT_FALSE(device->ActivateDisplay(5)) << "no such monitor";
    EXPECT_FALSE(device->ActivateDisplay(2)) << "not attached";
    EXPECT_FALSE(device->ActivateDisplay(0)) << "the main window is no extra display";
    ASSERT_TRUE(device->ActivateDisplay(1));
    EXPECT_FALSE(device->ActivateDisplay(1)) << "already active";
    const D3D12GraphicsDevice::DisplayRecord* record = device->GetDisplayRecord(1);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->swapChain, nullptr);
    EXPECT_EQ(record->width, 40);
    // The window made for the display is also entered in the monitor table, and both must name the
    // same one.
    EXPECT_EQ(table.records[1].window, record->window);
    EXPECT_FALSE(record->swapChain->IsFullScreen());

    // Rendering moves to the display and back to the main window.
    EXPECT_FALSE(device->SetActiveDisplay(2));
    ASSERT_TRUE(device->SetActiveDisplay(1));
    EXPECT_EQ(&device->GetBackBufferColorViews(), &record->swapChain->GetColorSurface(0).views);
    device->Clear(kClearColor, Color(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    // Read from the display's own buffer: opaque red is 0xFF0000FF.
    EXPECT_EQ(ReadFirstPixel(record->swapChain->GetBuffer(record->swapChain->GetCurrentBuffer())), 0xFF0000FFu);
    ASSERT_TRUE(device->SetActiveDisplay(0));
    EXPECT_EQ(&device->GetBackBufferColorViews(), &device->GetMainSwapChain()->GetColorSurface(0).views);

    // A frame presents the display first and leaves the main window bound.
    const int displayBuffer = record->swapChain->GetCurrentBuffer();
    device->PresentFrame();
    // One PresentFrame turns the display's buffers too, although the main window was the active
    // target.
    EXPECT_EQ(record->swapChain->GetCurrentBuffer(), (displayBuffer + 1) % 3);
    EXPECT_EQ(&device->GetBackBufferColorViews(), &device->GetMainSwapChain()->GetColorSurface(0).views);
}

// Under the tests' own X server: a cleared, presented frame shows in the
// window.
TEST_F(D3D12SwapChainTest, APresentedFrameShowsInTheWindow)
{
    DestroyNativeWindow(m_Window);
    // Null when no X server is available. TearDown then finds no window to destroy.
    m_Window = OpenTestWindow("D3D12SwapChainWindow", kWidth, kHeight);
    if (!m_Window)
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(SetScreen());
    D3D12SwapChain* chain = device->GetMainSwapChain();
    ASSERT_TRUE(IsSubstituteSwapChainOnSurface(chain->GetSwapChain()));
    // A second connection reads the window as another program would, so only what reached the
    // server counts.
    Display* peer = XOpenDisplay(nullptr);
    ASSERT_NE(peer, nullptr);
    const Window id = Window(GetDisplayWindowId(m_Window));
    bool shown = false;
    unsigned long pixel = 0;
    // The frame may reach the window late, so it is drawn again up to 50 times with 20 ms between,
    // about a second of sleeping in all.
    for (int attempt = 0; attempt < 50 && !shown; ++attempt)
    {
        device->Clear(kClearColor, Color(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0);
        device->PresentFrame();
        device->FinishAndWait();
        // One pixel at the centre, 32 by 24. The read may fail, in which case the image is null
        // and the attempt counts as not shown.
        XImage* image = XGetImage(peer, id, kWidth / 2, kHeight / 2, 1, 1, AllPlanes, ZPixmap);
        if (image)
        {
            pixel = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            // Only the 24 colour bits are compared, as the top byte carries no colour.
            shown = (pixel & 0xFFFFFF) == 0x00FF00;
        }
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(peer);
    EXPECT_TRUE(shown) << std::hex << pixel;
    // The swap chain presents to this window, so it is dropped before the window closes.
    device->SetMainSwapChain(nullptr);
    CloseTestWindow(m_Window, "D3D12SwapChainWindow");
    // Already closed, so TearDown must not destroy it again.
    m_Window = nullptr;
}

} // namespace
