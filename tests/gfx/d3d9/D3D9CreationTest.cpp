/*
 * Runs the engine's Direct3D 9 device creation, reset, presenting and plug-in announcements
 * against a fake runtime that records calls as text. A test scripts the runtime's answers or the
 * capabilities, calls Mark, triggers a screen change and compares the calls logged since then with
 * exact strings. The first change creates the device and later ones reset it, so a test that wants
 * another creation must first release the back buffer surfaces and the device. The capabilities
 * and the threading mode outlive a test, so the fixture puts them back.
 */
#include "FakeD3D9Runtime.h"
#include "FakeD3D9Fixture.h"

#include "core/memory/Allocation.h"
#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9Caps.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "platform/d3d/D3DRuntimeLibraries.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A started fake runtime and a device object without a Direct3D device yet:
// the first screen change creates it.
class D3D9CreationTest : public FakeD3D9RuntimeTest
{
protected:
    void SetUp() override
    {
        // Saved before the base class starts the runtime, so that whatever start-up writes into
        // this area is undone by TearDown too.
        m_SavedCaps = GetGraphicsCaps().direct3D9;
        FakeD3D9RuntimeTest::SetUp();
        GetD3D9Api().presentationWindowed = true;
        m_Device = std::make_unique<D3D9GraphicsDevice>();
    }
    void TearDown() override
    {
        // The device object goes while the fake runtime is still up, and the surfaces are counted
        // straight after: a count above zero means that something acquired was not given back.
        m_Device.reset();
        EXPECT_EQ(FakeD3D9LiveSurfaces(), 0);
        FakeD3D9RuntimeTest::TearDown();
        GetGraphicsCaps().direct3D9 = m_SavedCaps;
        SetGraphicsThreadingMode(0);
    }

    // Passes one size both as window size and as render size, so no intermediate target comes into
    // play; a test that needs two sizes calls D3D9SetScreenParameters itself. The four output
    // values are dropped.
    bool Apply(int32_t width, int32_t height, bool fullScreen = false, int32_t samples = 0)
    {
        int32_t colourBytes, displayBytes, depthBytes, sampleCount;
        return D3D9SetScreenParameters(*m_Device, reinterpret_cast<void*>(0x77), width, height, width, height, 60,
                                       fullScreen, 1, samples, colourBytes, displayBytes, depthBytes, sampleCount);
    }

    // The calls that start with the prefix, in order.
    std::vector<std::string> SinceStarting(const std::string& prefix) const
    {
        std::vector<std::string> kept;
        for (const std::string& call : Since())
            if (call.rfind(prefix, 0) == 0)
                kept.push_back(call);
        return kept;
    }

    std::unique_ptr<D3D9GraphicsDevice> m_Device;
    GraphicsCaps::Direct3D9Area m_SavedCaps = {};
};

// Hardware vertex processing is expected only with both the 0x10000 bit and a sufficient shader
// version: the second case fails by version (0xfffe0100), the third by the missing bit in spite of
// 0xfffe0300. Of the threading modes 0, 1 and 2, only 1 adds the multithreaded flag.
TEST_F(D3D9CreationTest, BehaviourFlagsFollowTheVertexProcessingCapsAndTheThreadingMode)
{
    struct Case
    {
        uint32_t devCaps;
        uint32_t vertexShaderVersion;
        int32_t threadingMode;
        DWORD flags;
    };
    const Case cases[] = {
        {0x10000, 0xfffe0101, 0, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE},
        {0x10000, 0xfffe0100, 0, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE},
        {0, 0xfffe0300, 0, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE},
        {0x10000, 0xfffe0300, 1,
         D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE},
        {0x10000, 0xfffe0300, 2, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        GetGraphicsCaps().direct3D9.deviceCaps.devCaps = c.devCaps;
        GetGraphicsCaps().direct3D9.deviceCaps.vertexShaderVersion = c.vertexShaderVersion;
        SetGraphicsThreadingMode(c.threadingMode);
        Mark();
        ASSERT_TRUE(Apply(1024, 768));
        const std::vector<std::string> created = SinceStarting("d3d.CreateDevice");
        ASSERT_EQ(created.size(), 1u);
        // The flags are logged in decimal: the first case gives 0x40 | 0x2 = 66, the fourth 0x40 |
        // 0x4 | 0x2 = 70.
        EXPECT_EQ(created[0], "d3d.CreateDevice(0,1,window," + std::to_string(c.flags) + ",1024x768,21,1,1,0)");
        EXPECT_EQ(GetD3D9Api().presentParams.swapEffect, D3DSWAPEFFECT_DISCARD);
        EXPECT_EQ(GetD3D9Api().presentParams.enableAutoDepthStencil, 0);
        // The back buffer is taken at once.
        EXPECT_NE(m_Device->GetBackBufferColor()->surface, nullptr);
        // The surfaces go before the device they came from. With both gone, the next turn's Apply
        // creates a device instead of resetting one, which the check for exactly one CreateDevice
        // call relies on.
        ReleaseD3D9BackBufferSurfaces(*m_Device);
        SafeRelease(GetD3D9Api().device);
    }
}

TEST_F(D3D9CreationTest, TimerQueriesNeedBothQueryTypes)
{
    // Type 0 names no real query, so that turn leaves both query types available and is the only
    // one to expect support.
    for (const D3DQUERYTYPE missing : {D3DQUERYTYPE(0), D3DQUERYTYPE_TIMESTAMPFREQ, D3DQUERYTYPE_TIMESTAMP})
    {
        SCOPED_TRACE(missing);
        FakeD3D9GetDeviceScript().missingQueryType = missing;
        ASSERT_TRUE(Apply(800, 600));
        EXPECT_EQ(GetGraphicsCaps().supportsTimerQueries, missing == 0);
        ReleaseD3D9BackBufferSurfaces(*m_Device);
        SafeRelease(GetD3D9Api().device);
    }
}

TEST_F(D3D9CreationTest, ARefusedCreationFailsTheChangeAndAMarkerAdapterStopsTheProgram)
{
    FakeD3D9GetScript().createDeviceResult = D3DERR_NOTAVAILABLE;
    EXPECT_FALSE(Apply(800, 600));
    EXPECT_EQ(GetD3D9Device(), nullptr);

    // The refusal scripted above is still in force. With the marker text in the adapter's
    // description, the change no longer returns false but ends the process with exit code 1.
    std::strcpy(FakeD3D9GetScript().identifier.description, "Frame Analysis Adapter");
    FakeD3D9GetScript().adapterCount = 2;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Apply(800, 600), ::testing::ExitedWithCode(1), "");
}

TEST_F(D3D9CreationTest, AMarkerAdapterIsUsedAsTheLastAdapterWithTheReferenceDevice)
{
    // The marker counts even behind other text. Of three adapters the last has index 2, the first
    // number in the expected call, and zero device caps give software vertex processing: 0x20 |
    // 0x2 = 34.
    std::strcpy(FakeD3D9GetScript().identifier.description, "xx Frame Analysis");
    FakeD3D9GetScript().adapterCount = 3;
    GetGraphicsCaps().direct3D9.deviceCaps.devCaps = 0;
    Mark();
    ASSERT_TRUE(Apply(640, 480));
    EXPECT_EQ(SinceStarting("d3d.CreateDevice"),
              (std::vector<std::string>{"d3d.CreateDevice(2,2,window,34,640x480,21,1,1,0)"}));
}

// Direct3D 9 refuses a reset while the back buffer or a depth surface is still held, so the order
// matters: the open scene is ended, both surfaces are released, plug-ins get event 2, and only
// then does the reset run. Event 3 and the new surfaces follow it.
TEST_F(D3D9CreationTest, AChangeResetsTheDeviceWithPluginsToldAndTheSceneReopened)
{
    ASSERT_TRUE(Apply(800, 600));
    m_Device->BeginFrame();
    Mark();
    ASSERT_TRUE(Apply(1024, 768));
    // Windowed, the desktop mode is read again for each change.
    EXPECT_EQ(Since(), (std::vector<std::string>{
                           "d3d.GetAdapterDisplayMode(0)", "device.EndScene", "backBuffer.Release", "depth.Release", "plugin(device,1,2)",
                           "device.Reset(1024,768,1)", "plugin(device,1,3)", "device.BeginScene",
                           "device.GetRenderTarget(0)", "device.CreateDepthStencilSurface(1024,768,75,0,0,1)",
                           "device.SetRenderTarget(0,surface)", "device.SetDepthStencilSurface(surface)",
                           "device.SetRenderState(7,1)"}));
    EXPECT_TRUE(m_Device->IsInScene());
    m_Device->EndFrame();

    // Loss during the reset is no failure: nothing is acquired until recovery.
    FakeD3D9GetDeviceScript().resetResults = {D3DERR_DEVICELOST};
    Mark();
    EXPECT_TRUE(Apply(800, 600));
    EXPECT_TRUE(m_Device->IsLost());
    EXPECT_TRUE(SinceStarting("device.GetRenderTarget").empty());
    EXPECT_EQ(FakeD3D9LiveSurfaces(), 0);

    // Any other failure ends the change with false.
    m_Device->SetLost(false);
    FakeD3D9GetDeviceScript().resetResults = {D3DERR_INVALIDCALL};
    EXPECT_FALSE(Apply(640, 480));
}

// A render size below the window's: the engine draws into a multisampled
// target of its own, which each present resolves and stretches into the
// screen's output rectangle of the swap chain's surface.
TEST_F(D3D9CreationTest, ARenderSizeBelowTheWindowsGoesThroughAnIntermediateTargetAtEachPresent)
{
    int32_t colourBytes, displayBytes, depthBytes, sampleCount;
    Mark();
    ASSERT_TRUE(D3D9SetScreenParameters(*m_Device, reinterpret_cast<void*>(0x77), 1024, 768, 800, 600, 60, false, 1,
                                        4, colourBytes, displayBytes, depthBytes, sampleCount));
    EXPECT_EQ(GetD3D9Api().presentParams.multiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(GetD3D9Api().presentParams.backBufferWidth, 1024u);
    const D3D9RenderSurface& colour = *m_Device->GetBackBufferColor();
    EXPECT_EQ(colour.width, 800);
    EXPECT_EQ(colour.height, 600);
    EXPECT_EQ(colour.samples, 4);
    EXPECT_NE(m_Device->GetResolveColour()->surface, nullptr);
    EXPECT_EQ(m_Device->GetWindowBackBuffer()->width, 1024);
    EXPECT_EQ(m_Device->GetWindowBackBuffer()->height, 768);
    EXPECT_EQ(m_Device->GetBackBufferDepthKind(), 2);
    const std::string format = std::to_string(GetD3D9Api().presentParams.backBufferFormat);
    // The target with four samples is drawn into and the one logged with 0 receives the resolved
    // picture. The depth surface checked next has the same four samples, as it must to be bound
    // with the first target.
    EXPECT_EQ(SinceStarting("device.CreateRenderTarget"),
              (std::vector<std::string>{"device.CreateRenderTarget(800x600," + format + ",4,0,0)",
                                        "device.CreateRenderTarget(800x600," + format + ",0,0,0)"}));
    EXPECT_EQ(SinceStarting("device.CreateDepthStencilSurface"),
              (std::vector<std::string>{"device.CreateDepthStencilSurface(800,600,75,4,0,1)"}));
    // The first picture: a black window with the new target stretched into it.
    EXPECT_EQ(SinceStarting("device.Clear"), (std::vector<std::string>{"device.Clear(0,1,00000000,1,0)"}));
    EXPECT_EQ(SinceStarting("device.StretchRect"),
              (std::vector<std::string>{"device.StretchRect(target800x600s4whole->backBufferwhole,2)"}));

    Mark();
    // The resolve keeps the 800 x 600 size and only the second copy scales to the window, so a
    // multisampled picture takes two copies for each present.
    m_Device->PresentFrame();
    EXPECT_EQ(SinceStarting("device.StretchRect"),
              (std::vector<std::string>{"device.StretchRect(target800x600s4whole->target800x600s0whole,1)",
                                        "device.StretchRect(target800x600s0whole->backBuffer[0,0,1024,768],2)"}));
    EXPECT_EQ(SinceStarting("device.Present"), (std::vector<std::string>{"device.Present()"}));

    // The screen's letterbox is where the picture goes.
    SetD3D9OutputRectSource(+[](RectInt& output) {
        // Given as left, top, width and height but logged as left, top, right and bottom: 112 +
        // 800 = 912 and 84 + 600 = 684.
        output = {112, 84, 800, 600};
        return true;
    });
    Mark();
    m_Device->PresentFrame();
    SetD3D9OutputRectSource(nullptr);
    EXPECT_EQ(SinceStarting("device.StretchRect").back(),
              "device.StretchRect(target800x600s0whole->backBuffer[112,84,912,684],2)");

    // One sample is stretched straight from the target; an equal size uses
    // the swap chain's own surface and never stretches.
    ASSERT_TRUE(D3D9SetScreenParameters(*m_Device, reinterpret_cast<void*>(0x77), 1024, 768, 800, 600, 60, false, 1,
                                        1, colourBytes, displayBytes, depthBytes, sampleCount));
    EXPECT_EQ(m_Device->GetResolveColour()->surface, nullptr);
    Mark();
    m_Device->PresentFrame();
    EXPECT_EQ(SinceStarting("device.StretchRect"),
              (std::vector<std::string>{"device.StretchRect(target800x600s0whole->backBuffer[0,0,1024,768],2)"}));
    ASSERT_TRUE(Apply(800, 600));
    // With equal sizes the separate window record stays empty, because the engine draws into the
    // swap chain's surface itself.
    EXPECT_EQ(m_Device->GetWindowBackBuffer()->surface, nullptr);
    Mark();
    m_Device->PresentFrame();
    EXPECT_TRUE(SinceStarting("device.StretchRect").empty());
}

TEST_F(D3D9CreationTest, FullScreenOnADriverThatCannotMultisampleThereAsksForOneSample)
{
    // The fake driver accepts multisampling for every format and mode, so the drop from 4 samples
    // to 1 can only come from the flag set next.
    FakeD3D9GetScript().multiSample = [](D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE) { return true; };
    D3D9Flag(GetGraphicsCaps(), kD3D9NoMultisampleInFullScreen) = true;
    ASSERT_TRUE(Apply(1024, 768, true, 4));
    EXPECT_EQ(m_Device->GetBackBufferColor()->samples, 1);
    EXPECT_EQ(GetD3D9Api().presentParams.multiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(GetD3D9Api().presentParams.fullScreenRefreshRate, 60u);
}

TEST_F(D3D9CreationTest, OnlyAMadeDeviceIsAnnouncedToPlugins)
{
    // CreateD3D9GraphicsDevice brings up the runtime itself, so the fixture's device object and
    // runtime are taken down first.
    m_Device.reset();
    ShutdownD3D9();
    Mark();
    GraphicsDevice* device = CreateD3D9GraphicsDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(SinceStarting("plugin"), (std::vector<std::string>{"plugin(device,1,0)"}));
    // The object lives in tagged memory, so its destructor is called by hand and the block is
    // freed under its category; a plain delete would not match how it was allocated.
    device->~GraphicsDevice();
    FreeTagged(device, kGraphicsDeviceCategory);

    FakeD3D9GetScript().createDeviceResult = D3DERR_INVALIDCALL;
    Mark();
    EXPECT_EQ(CreateD3D9GraphicsDevice(), nullptr);
    // The device object made for the attempt said goodbye; no one heard of a
    // device that never existed.
    EXPECT_EQ(SinceStarting("plugin(device,1,0)").size(), 0u);
    EXPECT_EQ(GetLoadedD3D9RuntimeLibrary(), nullptr);
}

} // namespace
