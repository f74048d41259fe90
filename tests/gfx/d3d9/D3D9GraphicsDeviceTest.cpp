/*
 * Drives a D3D9GraphicsDevice over a fake runtime library and checks the exact calls it sends for
 * state, frames, clears, viewports, scissoring and fences. Each test gets a new device object
 * built over a fake Direct3D device already placed in the process-wide state. Mark and Since cut
 * the shared call log into the part a step produced, so an empty result proves that a setter was
 * cached or skipped. The fake's script decides which calls fail and how many polls a query needs.
 * Graphics caps and the monitor table are process-wide too, so the tear-down puts back what tests
 * change there.
 */
#include "FakeD3D9Runtime.h"

#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/device/GraphicsCaps.h"
#include "math/Color.h"
#include "platform/d3d/D3DRuntimeLibraries.h"
#include "platform/windows/MonitorTable.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A started fake runtime with a fake device in the process-wide state, and a
// device object over it.
class D3D9GraphicsDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeD3D9Reset();
        // The fake is linked into a temporary folder under the name the loader looks for, and the
        // runtime folder is pointed there. Both must be done before InitializeD3D9, which then
        // loads the fake in the ordinary way.
        std::filesystem::create_symlink(GANNET_FAKE_D3D9_PATH, m_Folder.Path() / GetD3D9LibraryName());
        SetD3DRuntimeFolder(m_Folder.Path().string().c_str());
        ASSERT_TRUE(InitializeD3D9(D3DDEVTYPE_HAL));
        // The Direct3D device has to be in place before the object is built, because the
        // constructor sends its first state calls only to a device that exists.
        GetD3D9Api().device = FakeD3D9MakeDevice();
        m_SavedRasterCaps = GetGraphicsCaps().direct3D9.deviceCaps.rasterCaps;
        m_Device = std::make_unique<D3D9GraphicsDevice>();
    }
    void TearDown() override
    {
        // Destroying the object already releases the Direct3D device, the Direct3D object and the
        // library, as the construction test shows. The shutdown after it still matters when the
        // set-up stopped before an object was made.
        m_Device.reset();
        ShutdownD3D9();
        ForgetD3DRuntimeLibraries();
        SetD3DRuntimeFolder(String());
        GetGraphicsCaps().direct3D9.deviceCaps.rasterCaps = m_SavedRasterCaps;
        // The viewport test fills this process-wide table, and a new device sizes its display list
        // by the monitor count.
        GetMonitorTable().count = 0;
    }

    // The calls recorded from now on.
    void Mark() { m_Mark = FakeD3D9Calls().size(); }
    std::vector<std::string> Since() const
    {
        // Returns a copy, so a result stays as it was while later calls extend the log. The mark
        // must not lie past the log's end, so take a new one if the log has been cleared.
        const auto& calls = FakeD3D9Calls();
        return std::vector<std::string>(calls.begin() + std::ptrdiff_t(m_Mark), calls.end());
    }

    // A bound surface: with a Direct3D surface behind it unless empty.
    static D3D9RenderSurface Surface(int32_t width, int32_t height, bool empty, D3DFORMAT format, bool backBuffer)
    {
        D3D9RenderSurface surface = {};
        surface.width = width;
        surface.height = height;
        // The address is made up and only has to be non-null; there is no object behind it, so
        // nothing may call through it or release it.
        surface.surface = empty ? nullptr : reinterpret_cast<void*>(0x10);
        surface.format = format;
        surface.backBuffer = backBuffer ? 1 : 0;
        return surface;
    }

    TempDir m_Folder;
    std::unique_ptr<D3D9GraphicsDevice> m_Device;
    size_t m_Mark = 0;
    uint32_t m_SavedRasterCaps = 0;
};

TEST_F(D3D9GraphicsDeviceTest, ConstructionStartsFromUnsetStateAndDestructionReleasesInOrder)
{
    EXPECT_EQ(m_Device->GetDeviceType(), kDeviceTypeDirect3D9);
    EXPECT_EQ(m_Device->GetMaxBufferedFrames(), 2);
    EXPECT_TRUE(m_Device->WantsFlattenedPrograms());
    EXPECT_EQ(m_Device->GetDisplays().size(), uint32_t(GetMonitorCount()));
    EXPECT_FALSE(m_Device->IsLost());
    EXPECT_EQ(m_Device->GetNativeDeviceObject(kDeviceTypeDirect3D9), GetD3D9Device());
    // The device existed, so forgetting the state at construction unbound
    // both programs and set the local viewer.
    const auto& calls = FakeD3D9Calls();
    // The expected calls are searched for anywhere in the log, because it also holds whatever the
    // set-up caused.
    for (const char* expected : {"device.SetVertexShader(null)", "device.SetPixelShader(null)",
                                 "device.SetRenderState(142,1)"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end()) << expected;

    Mark();
    m_Device.reset();
    // The whole list is compared, which fixes the order: the device goes before the Direct3D
    // object that it came from.
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.Release", "d3d.Release"}));
    EXPECT_EQ(GetD3D9Device(), nullptr);
    EXPECT_EQ(GetD3D9Object(), nullptr);
    EXPECT_EQ(GetLoadedD3D9RuntimeLibrary(), nullptr);
}

TEST_F(D3D9GraphicsDeviceTest, ForgettingTheStateMakesTheNextSetterSendAndSkipsALostDevice)
{
    const RectInt rect = {0, 0, 64, 32};
    D3D9RenderSurface target = Surface(64, 32, false, D3DFMT_A8R8G8B8, false);
    m_Device->BindD3D9Surfaces(&target, nullptr);
    // This first call fills the cache, so the same rectangle after the mark must send nothing.
    m_Device->SetViewport(rect);
    Mark();
    m_Device->SetViewport(rect);
    EXPECT_TRUE(Since().empty());

    m_Device->ForgetCachedState();
    // -1 stands for unset in the state block. No real value equals it, so the next setter finds a
    // difference and sends.
    EXPECT_EQ(m_Device->GetStateBlock().depthWrite, -1);
    EXPECT_EQ(m_Device->GetStateBlock().textures[35], -1);
    EXPECT_EQ(m_Device->GetStateBlock().colorMask, -1);
    Mark();
    m_Device->SetViewport(rect);
    EXPECT_EQ(Since().front(), "device.SetViewport(0,0,64,32,0,1)");

    // While the device is lost, forgetting the state must neither send calls nor clear the lost
    // mark.
    m_Device->SetLost(true);
    Mark();
    m_Device->ForgetCachedState();
    EXPECT_TRUE(Since().empty());
    EXPECT_TRUE(m_Device->IsLost());
}

TEST_F(D3D9GraphicsDeviceTest, FramesBracketTheSceneAndPresentMarksLoss)
{
    // One result is used up by each present that reaches the runtime, in this order.
    FakeD3D9GetDeviceScript().presentResults = {D3D_OK, D3DERR_DEVICELOST, D3DERR_DRIVERINTERNALERROR};
    // -1 turns the frame limiter off, so no query calls appear among the ones compared below.
    m_Device->SetMaxBufferedFrames(-1);
    Mark();
    m_Device->BeginFrame();
    EXPECT_TRUE(m_Device->IsInScene());
    m_Device->EndFrame();
    m_Device->PresentFrame();
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.BeginScene", "device.EndScene", "device.Present()"}));
    EXPECT_FALSE(m_Device->IsLost());

    m_Device->PresentFrame();
    EXPECT_TRUE(m_Device->IsLost());
    Mark();
    m_Device->BeginFrame();
    m_Device->EndFrame();
    m_Device->PresentFrame();
    EXPECT_TRUE(Since().empty());
    EXPECT_FALSE(m_Device->IsInScene());

    // The present made while lost never reached the runtime, so the third result is still waiting.
    // Clearing the mark by hand lets it through and shows that an internal driver error counts as
    // loss too.
    m_Device->SetLost(false);
    m_Device->PresentFrame();
    EXPECT_TRUE(m_Device->IsLost());
}

TEST_F(D3D9GraphicsDeviceTest, FrameLimiterKeepsAtMostTheAllowedQueries)
{
    // Each present makes one query and then waits on the oldest until no more than maxFrames are
    // pending. With two allowed, five presents make five queries, three of which are finished and
    // released, leaving two. A query that cannot be issued is released at once, so it counts as
    // made but never as pending.
    struct Case
    {
        const char* name;
        int32_t maxFrames;
        bool issueFails;
        int pollsBeforeDone;
        int presents;
        int queriesMade;
        uint32_t pending;
    };
    const Case cases[] = {
        {"limit off", -1, false, 0, 3, 0, 0},
        // Each frame's own query is waited for.
        {"no frame ahead", 0, false, 3, 3, 3, 0},
        {"two ahead", 2, false, 0, 5, 5, 2},
        {"failing issue", 1, true, 0, 3, 3, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The old device goes while the fake it belongs to is still set up. Its destruction
        // unloads the library, so the runtime must be started again, and the counts then begin at
        // zero for each case.
        m_Device.reset();
        FakeD3D9Reset();
        ASSERT_TRUE(InitializeD3D9(D3DDEVTYPE_HAL));
        GetD3D9Api().device = FakeD3D9MakeDevice();
        m_Device = std::make_unique<D3D9GraphicsDevice>();
        FakeD3D9GetDeviceScript().issueFails = c.issueFails;
        FakeD3D9GetDeviceScript().pollsBeforeDone = c.pollsBeforeDone;
        m_Device->SetMaxBufferedFrames(c.maxFrames);
        for (int i = 0; i < c.presents; ++i)
            m_Device->PresentFrame();
        EXPECT_EQ(FakeD3D9QueriesMade(), c.queriesMade);
        EXPECT_EQ(m_Device->GetPendingFrameQueryCount(), c.pending);
        // The fake's own count of live queries has to agree with the device's, or a query was
        // dropped without being released.
        EXPECT_EQ(FakeD3D9LiveQueries(), int(c.pending));
    }
    // Pending queries go with the device.
    m_Device.reset();
    EXPECT_EQ(FakeD3D9LiveQueries(), 0);
}

TEST_F(D3D9GraphicsDeviceTest, AQueryThatNeverCompletesIsDroppedAfterItsPolls)
{
    // -1 makes the query stay unfinished however often it is asked.
    FakeD3D9GetDeviceScript().pollsBeforeDone = -1;
    m_Device->SetMaxBufferedFrames(0);
    m_Device->PresentFrame();
    // The wait gives up after a fixed number of polls, so a query that never finishes cannot hold
    // up PresentFrame for good.
    EXPECT_EQ(FakeD3D9GetDataCalls(), kD3D9FrameQueryPollLimit);
    EXPECT_EQ(m_Device->GetPendingFrameQueryCount(), 0u);
    EXPECT_EQ(FakeD3D9LiveQueries(), 0);
}

TEST_F(D3D9GraphicsDeviceTest, ClearSendsOnlyWhatTheBoundTargetsHave)
{
    struct Case
    {
        const char* name;
        bool colourEmpty;
        bool depthBound;
        D3DFORMAT depthFormat;
        uint32_t flags;
        const char* expected;
    };
    // In the second number of each call, 1 is colour, 2 depth and 4 stencil, so 7 is all three. A
    // flag is dropped when its surface is empty or its format has no such bits: D24X8 has no
    // stencil, so depth and stencil come out as 2.
    const Case cases[] = {
        {"depth without a depth surface", false, false, D3DFMT_D24S8, kClearColor | kClearDepth,
         "device.Clear(0,1,80ff4000,0.5,3)"},
        {"stencil on D24X8", false, true, D3DFMT_D24X8, kClearDepth | kClearStencil,
         "device.Clear(0,2,80ff4000,0.5,3)"},
        {"stencil on D24S8", false, true, D3DFMT_D24S8, kClearColor | kClearDepth | kClearStencil,
         "device.Clear(0,7,80ff4000,0.5,3)"},
        {"target without colour", true, true, D3DFMT_D16, kClearColor | kClearDepth,
         "device.Clear(0,2,80ff4000,0.5,3)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        D3D9RenderSurface colour = Surface(16, 16, c.colourEmpty, D3DFMT_A8R8G8B8, false);
        D3D9RenderSurface depth = Surface(16, 16, !c.depthBound, c.depthFormat, false);
        m_Device->BindD3D9Surfaces(&colour, &depth);
        Mark();
        // The colour is packed as alpha, red, green, blue in bytes: 0.5 gives 80, 1.0 gives ff,
        // 0.25 gives 40 and 0 gives 00.
        m_Device->Clear(c.flags, Color{1.0f, 0.25f, 0.0f, 0.5f}, 0.5f, 3);
        EXPECT_EQ(Since(), (std::vector<std::string>{c.expected}));
    }
}

TEST_F(D3D9GraphicsDeviceTest, ViewportIsFlippedOnlyWithinTheBackBufferOrTheOverridingMonitor)
{
    const RectInt rect = {10, 20, 200, 100};
    D3D9RenderSurface texture = Surface(256, 256, false, D3DFMT_A8R8G8B8, false);
    D3D9RenderSurface backBuffer = Surface(800, 600, false, D3DFMT_X8R8G8B8, true);
    MonitorTable& monitors = GetMonitorTable();
    monitors.count = 3;
    monitors.records[2].nativeHeight = 1080;

    m_Device->BindD3D9Surfaces(&texture, nullptr);
    Mark();
    m_Device->SetViewport(rect);
    // A texture target keeps y as given. The constant shifts by half a pixel in clip space, which
    // is two units wide: -1/200 = -0.005 across and 1/100 = 0.01 down.
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.SetViewport(10,20,200,100,0,1)",
                                                 "device.SetVertexShaderConstantF(255,1,-0.005,0.01,0,0)"}));
    m_Device->BindD3D9Surfaces(&backBuffer, nullptr);
    Mark();
    m_Device->SetViewport(rect);
    // On the 600-line back buffer the top edge becomes 600 - (20 + 100) = 480.
    EXPECT_EQ(Since().front(), "device.SetViewport(10,480,200,100,0,1)");
    m_Device->BindD3D9Surfaces(&texture, nullptr);
    // The override flips even though a texture is bound, using the monitor's height: 1080 - (20 +
    // 100) = 960.
    m_Device->SetDisplayOverride(2);
    Mark();
    m_Device->SetViewport(rect);
    EXPECT_EQ(Since().front(), "device.SetViewport(10,960,200,100,0,1)");
    RectInt back;
    m_Device->GetViewport(back);
    // Callers get back the rectangle they set, not the flipped one that was sent.
    EXPECT_EQ(back.y, 20);
}

TEST_F(D3D9GraphicsDeviceTest, ScissorTestIsEnabledOnlyWithTheCapabilityButMarkedOnAlways)
{
    D3D9RenderSurface backBuffer = Surface(800, 600, false, D3DFMT_X8R8G8B8, true);
    m_Device->BindD3D9Surfaces(&backBuffer, nullptr);
    const RectInt rect = {0, 0, 100, 50};
    for (bool capable : {false, true})
    {
        SCOPED_TRACE(capable);
        // The capability is changed under a living device, so it has to be read at each call and
        // not kept from construction.
        GetGraphicsCaps().direct3D9.deviceCaps.rasterCaps = capable ? D3DPRASTERCAPS_SCISSORTEST : 0;
        Mark();
        m_Device->SetScissorRect(rect);
        m_Device->SetScissorRect(rect);
        // The runtime takes edges, not sizes: a height of 50 from the bottom of 600 lines becomes
        // 550 to 600. The rectangle is sent on both calls, while render state 174, the scissor
        // test, is sent only on the first.
        std::vector<std::string> expected = {"device.SetScissorRect(0,550,100,600)",
                                             "device.SetScissorRect(0,550,100,600)"};
        if (capable)
            expected.insert(expected.begin(), "device.SetRenderState(174,1)");
        EXPECT_EQ(Since(), expected);
        EXPECT_TRUE(m_Device->IsScissorEnabled());
        Mark();
        m_Device->DisableScissor();
        m_Device->DisableScissor();
        // Only the first disable can send a render state, and without the capability there was
        // none to switch off. The device's own mark is cleared either way.
        EXPECT_EQ(Since().size(), capable ? 1u : 0u);
        EXPECT_FALSE(m_Device->IsScissorEnabled());
    }
}

} // namespace

// Fences are event queries asked on the device's thread only: a wait on
// another thread returns once this one has polled the query done, and the
// query is released then.
TEST_F(D3D9GraphicsDeviceTest, AFenceIsAnEventQueryPolledOnTheDevicesThread)
{
    FakeD3D9GetDeviceScript().pollsBeforeDone = 2;
    const int queriesBefore = FakeD3D9QueriesMade();
    const int32_t fence = m_Device->InsertFence();
    // Zero is not a usable fence, so it is ruled out before anything waits on it.
    ASSERT_NE(fence, 0);
    EXPECT_EQ(FakeD3D9QueriesMade(), queriesBefore + 1);
    std::atomic<bool> returned{false};
    // The waiter only blocks and never asks the query itself; it depends on the polling loop below
    // to see the fence finish.
    std::thread waiter([&] {
        m_Device->WaitForFence(fence);
        returned.store(true);
    });
    // The loop is bounded at 5000 rounds of at least a millisecond. The flag is atomic because the
    // other thread sets it while this one reads it.
    for (int i = 0; i < 5000 && !returned.load(); ++i)
    {
        m_Device->PollFences();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_TRUE(returned.load());
    // With the fence's query released, the only live ones left are those the frame limiter holds.
    EXPECT_EQ(FakeD3D9LiveQueries(), int(m_Device->GetPendingFrameQueryCount()));

}
