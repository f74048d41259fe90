#include "FakeD3D9Runtime.h"
#include "FakeD3D9Fixture.h"

#include "core/sync/ThreadIdentity.h"
#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/device/DeviceResourcesLost.h"
#include "platform/d3d/D3DRuntimeLibraries.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

void NoteResourcesLost()
{
    FakeD3D9Note("resourcesLost");
}

void NoteRenderTexturesReleased()
{
    FakeD3D9Note("renderTextureObjectsReleased");
}

// A started fake runtime with a device whose back buffer was acquired, a
// plug-in that notes its device events and a holder of device data on the
// reset callback list.
class D3D9DeviceLossTest : public FakeD3D9RuntimeTest
{
protected:
    void SetUp() override
    {
        FakeD3D9RuntimeTest::SetUp();
        D3D9Api& api = GetD3D9Api();
        api.device = FakeD3D9MakeDevice();
        api.presentParams = {};
        api.presentParams.backBufferWidth = 640;
        api.presentParams.backBufferHeight = 480;
        api.presentParams.backBufferFormat = D3DFMT_X8R8G8B8;
        api.presentParams.windowed = 1;
        api.currentDepthFormat = D3DFMT_D24S8;
        m_Device = std::make_unique<D3D9GraphicsDevice>();
        // The render size, as a screen change gives it.
        m_Device->GetBackBufferColor()->width = 640;
        m_Device->GetBackBufferColor()->height = 480;
        ASSERT_TRUE(AcquireD3D9BackBufferSurfaces(*m_Device));
        GetDeviceResourcesLostCallbacks().Register(&NoteResourcesLost, nullptr);
        SetReleaseRenderTextureObjectsHook(&NoteRenderTexturesReleased);
        SetMainThreadId(CurrentThreadId());
    }
    void TearDown() override
    {
        GetDeviceResourcesLostCallbacks().Unregister(&NoteResourcesLost);
        SetReleaseRenderTextureObjectsHook(nullptr);
        m_Device.reset();
        EXPECT_EQ(FakeD3D9LiveSurfaces(), 0);
        FakeD3D9RuntimeTest::TearDown();
    }

    bool CalledSince(const std::string& call) const
    {
        const std::vector<std::string> calls = Since();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // The calls up to the first one that forgets the cached state.
    std::vector<std::string> RecoveryCalls() const
    {
        std::vector<std::string> calls = Since();
        calls.erase(std::find(calls.begin(), calls.end(), "device.SetVertexShader(null)"), calls.end());
        return calls;
    }

    std::unique_ptr<D3D9GraphicsDevice> m_Device;
};

TEST_F(D3D9DeviceLossTest, AcquiringTakesTheSwapChainSurfaceAndMakesAMatchingDepthSurface)
{
    EXPECT_EQ(FakeD3D9LiveSurfaces(), 2);
    const D3D9RenderSurface& colour = *m_Device->GetBackBufferColor();
    const D3D9RenderSurface& depth = *m_Device->GetBackBufferDepth();
    EXPECT_EQ(colour.width, 640);
    EXPECT_EQ(depth.height, 480);
    EXPECT_EQ(depth.kind, kRenderSurfaceDepth);
    EXPECT_EQ(depth.engineFormat, 1);
    EXPECT_EQ(depth.format, D3DFMT_D24S8);
    // The engine sees the placeholder; the real record stands behind it.
    RenderSurface* active = nullptr;
    m_Device->GetActiveDepthSurface(active);
    EXPECT_EQ(active, m_Device->GetCanonicalBackBufferDepth());
    EXPECT_EQ(m_Device->GetCurrentBackBufferDepth(), &depth);

    // Without a colour surface nothing else is made.
    ReleaseD3D9BackBufferSurfaces(*m_Device);
    EXPECT_EQ(FakeD3D9LiveSurfaces(), 0);
    FakeD3D9GetDeviceScript().noRenderTarget = true;
    Mark();
    EXPECT_FALSE(AcquireD3D9BackBufferSurfaces(*m_Device));
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.GetRenderTarget(0)"}));
}

TEST_F(D3D9DeviceLossTest, AStillLostDeviceStaysLostWithoutAReset)
{
    m_Device->SetLost(true);
    EXPECT_FALSE(m_Device->IsReadyToRender());
    FakeD3D9GetDeviceScript().cooperativeResults = {D3DERR_DEVICELOST};
    Mark();
    EXPECT_FALSE(m_Device->TestDeviceReady());
    EXPECT_EQ(RecoveryCalls(), (std::vector<std::string>{"renderTextureObjectsReleased", "resourcesLost",
                                                         "device.TestCooperativeLevel"}));
    EXPECT_TRUE(m_Device->IsLost());
    EXPECT_FALSE(m_Device->IsReadyToRender());
    // The back buffer is kept until the runtime allows a reset.
    EXPECT_EQ(FakeD3D9LiveSurfaces(), 2);
}

TEST_F(D3D9DeviceLossTest, AResettableDeviceReleasesEverythingResetsAndReacquires)
{
    m_Device->SetMaxBufferedFrames(8);
    m_Device->PresentFrame();
    ASSERT_EQ(FakeD3D9LiveQueries(), 1);
    m_Device->SetLost(true);
    FakeD3D9GetDeviceScript().cooperativeResults = {D3DERR_DEVICENOTRESET};
    Mark();
    EXPECT_TRUE(m_Device->TestDeviceReady());
    // The render textures' GPU objects go first (on the main thread); the
    // device's own releases run once before recovery and once when the
    // runtime says a reset may go ahead; the back buffer goes before the
    // plug-ins hear of the reset and comes back after.
    EXPECT_EQ(RecoveryCalls(),
              (std::vector<std::string>{"renderTextureObjectsReleased", "resourcesLost", "query.Release", "device.TestCooperativeLevel",
                                        "resourcesLost", "backBuffer.Release", "depth.Release",
                                        "plugin(device,1,2)", "device.Reset(640,480,1)", "plugin(device,1,3)",
                                        "device.GetRenderTarget(0)", "device.CreateDepthStencilSurface(640,480,75,0,0,1)",
                                        "device.SetRenderTarget(0,surface)", "device.SetDepthStencilSurface(surface)",
                                        "device.SetRenderState(7,1)"}));
    EXPECT_FALSE(m_Device->IsLost());
    EXPECT_TRUE(m_Device->IsReadyToRender());
    EXPECT_EQ(FakeD3D9LiveQueries(), 0);
    EXPECT_EQ(FakeD3D9LiveSurfaces(), 2);
    // Recovery ends by forgetting the cached state on the usable device.
    EXPECT_TRUE(CalledSince("device.SetRenderState(142,1)"));
    EXPECT_TRUE(GetD3D9Api().presentationWindowed);
}

TEST_F(D3D9DeviceLossTest, AFailedResetLeavesTheDeviceLostWithoutItsBackBuffer)
{
    struct Case
    {
        HRESULT resetResult;
    };
    for (const Case& c : {Case{D3DERR_DEVICELOST}, Case{D3DERR_INVALIDCALL}})
    {
        SCOPED_TRACE(D3D9ErrorText(c.resetResult));
        if (FakeD3D9LiveSurfaces() == 0)
        {
            ASSERT_TRUE(AcquireD3D9BackBufferSurfaces(*m_Device));
        }
        m_Device->SetLost(true);
        FakeD3D9GetDeviceScript().cooperativeResults = {D3DERR_DEVICENOTRESET};
        FakeD3D9GetDeviceScript().resetResults = {c.resetResult};
        Mark();
        EXPECT_FALSE(m_Device->TestDeviceReady());
        EXPECT_TRUE(m_Device->IsLost());
        EXPECT_TRUE(CalledSince("plugin(device,1,2)"));
        EXPECT_FALSE(CalledSince("plugin(device,1,3)"));
        EXPECT_FALSE(CalledSince("device.GetRenderTarget(0)"));
        EXPECT_EQ(FakeD3D9LiveSurfaces(), 0);
        // A lost device is not sent the forgotten state.
        EXPECT_FALSE(CalledSince("device.SetRenderState(142,1)"));
    }
}

TEST_F(D3D9DeviceLossTest, ADeviceTheRuntimeFindsUsableNeedsNoReset)
{
    m_Device->SetLost(true);
    Mark();
    EXPECT_TRUE(m_Device->TestDeviceReady());
    EXPECT_FALSE(CalledSince("device.Reset(640,480,1)"));
    EXPECT_FALSE(m_Device->IsLost());

    // Any other answer of the runtime is a failed recovery.
    m_Device->SetLost(true);
    FakeD3D9GetDeviceScript().cooperativeResults = {D3DERR_DRIVERINTERNALERROR};
    EXPECT_FALSE(m_Device->TestDeviceReady());
    EXPECT_TRUE(m_Device->IsLost());
}

TEST_F(D3D9DeviceLossTest, ReleasingForAResetTellsTheHoldersAndDropsTheFrameQueries)
{
    m_Device->SetMaxBufferedFrames(8);
    m_Device->PresentFrame();
    m_Device->PresentFrame();
    Mark();
    m_Device->ResetDevice();
    EXPECT_EQ(Since(), (std::vector<std::string>{"resourcesLost", "query.Release", "query.Release"}));
    EXPECT_EQ(m_Device->GetPendingFrameQueryCount(), 0u);
}

} // namespace
