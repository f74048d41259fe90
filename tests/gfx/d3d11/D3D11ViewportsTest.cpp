#include "D3D11DeviceFixture.h"

#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11RenderTargets.h"
#include "platform/windows/MonitorTable.h"

#include <gtest/gtest.h>

namespace
{

// The device on the fake runtime with the window's back buffer 600 pixels high.
class D3D11ViewportTest : public D3D11DeviceTest
{
protected:
    void SetUp() override
    {
        D3D11DeviceTest::SetUp();
        if (!device)
            return;
        SetBackBufferPlaceholderSize(800, 600);
        texture.width = 256;
        texture.height = 128;
        BindBackBuffer();
        Sent();
    }
    void TearDown() override
    {
        GetMonitorTable() = m_SavedMonitors;
        D3D11DeviceTest::TearDown();
    }
    void BindBackBuffer() { device->SetRenderTargets(GetBackBufferColorPlaceholder(), GetBackBufferDepthPlaceholder()); }
    std::vector<std::string> Viewports() { return SentStarting("context.RSSetViewports"); }
    static std::string Viewport(int x, int y, int w, int h)
    {
        return "context.RSSetViewports(1," + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) +
               " " + std::to_string(h) + " 0 1)";
    }
    static std::string Scissor(int l, int t, int r, int b)
    {
        return "context.RSSetScissorRects(1," + std::to_string(l) + " " + std::to_string(t) + " " +
               std::to_string(r) + " " + std::to_string(b) + ")";
    }
    void EnterEyeMode()
    {
        device->SetEyeViewport(0, {0, 0, 400, 600});
        device->SetEyeViewport(1, {400, 0, 400, 600});
        device->SetStereoRenderingMode(1);
        Sent();
    }

    D3D11RenderSurface texture;

private:
    MonitorTable m_SavedMonitors = GetMonitorTable();
};

TEST_F(D3D11ViewportTest, RectanglesFlipOnlyOnTheBackBuffer)
{
    device->SetViewport({0, 0, 100, 50});
    EXPECT_EQ(Viewports(), std::vector<std::string>{Viewport(0, 550, 100, 50)});
    RectInt stored = {};
    device->GetViewport(stored);
    EXPECT_EQ(stored, (RectInt{0, 0, 100, 50}));

    device->SetRenderTargets(&texture, nullptr);
    device->SetViewport({0, 0, 100, 50});
    EXPECT_EQ(Viewports(), std::vector<std::string>{Viewport(0, 0, 100, 50)});
    // Scissor rectangles go by their edges.
    device->SetScissorRect({10, 20, 30, 40});
    EXPECT_EQ(SentStarting("context.RSSetScissorRects"), std::vector<std::string>{Scissor(10, 20, 40, 60)});
    RectInt scissor = {};
    device->GetScissorRect(scissor);
    EXPECT_EQ(scissor, (RectInt{10, 20, 30, 40}));

    // An extra display's back buffer flips by its monitor's height.
    MonitorTable& monitors = GetMonitorTable();
    monitors.count = 2;
    monitors.records[1].nativeHeight = 300;
    BindBackBuffer();
    device->SetActiveDisplay(1);
    Sent();
    device->SetViewport({0, 0, 100, 50});
    EXPECT_EQ(Viewports(), std::vector<std::string>{Viewport(0, 250, 100, 50)});
}

TEST_F(D3D11ViewportTest, TheFirstScissorRectangleForgetsTheRasterizerState)
{
    device->SetRasterState(device->CreateRasterState(RasterStateDescription{2, 0, 0.0f}));
    device->ApplyRasterState();
    ASSERT_NE(device->GetAppliedRasterizerState(), nullptr);
    device->SetScissorRect({0, 0, 10, 10});
    EXPECT_TRUE(device->IsScissorEnabled());
    EXPECT_EQ(device->GetAppliedRasterizerState(), nullptr);
    device->ApplyRasterState();
    ID3D11RasterizerState* withScissor = device->GetAppliedRasterizerState();
    ASSERT_NE(withScissor, nullptr);
    D3D11_RASTERIZER_DESC desc = {};
    ASSERT_TRUE(FakeD3D11GetRasterizerDesc(withScissor, desc));
    EXPECT_EQ(desc.scissorEnable, 1);
    device->SetScissorRect({0, 0, 20, 20});
    EXPECT_EQ(device->GetAppliedRasterizerState(), withScissor);
    // The eyes' pair enables it the same way.
    device->DisableScissor();
    device->ApplyRasterState();
    device->SetScissorRectPair({0, 0, 5, 5}, {5, 0, 5, 5});
    EXPECT_EQ(device->GetAppliedRasterizerState(), nullptr);
}

TEST_F(D3D11ViewportTest, OnePassPerEyeKeepsTheRequestedViewportAside)
{
    device->SetEyeViewport(0, {0, 0, 400, 600});
    device->SetEyeViewport(1, {400, 0, 400, 600});
    Sent();
    device->SetStereoRenderingMode(1);
    EXPECT_EQ(Viewports(), std::vector<std::string>{Viewport(0, 0, 400, 600)});
    EXPECT_EQ(device->GetEyeSelector(), 0);

    device->SetViewport({0, 0, 100, 50});
    EXPECT_TRUE(Viewports().empty());
    RectInt stored = {};
    device->GetViewport(stored);
    EXPECT_EQ(stored, (RectInt{0, 0, 100, 50}));

    // Leaving the mode applies the working copy and leaves no eye current.
    device->SetStereoRenderingMode(0);
    EXPECT_EQ(Viewports(), std::vector<std::string>{Viewport(0, 550, 100, 50)});
    EXPECT_EQ(device->GetEyeSelector(), 2);

    // Suspending goes through the same switch and back.
    EnterEyeMode();
    device->SuspendStereo();
    EXPECT_EQ(device->GetStereoMode(), 0);
    EXPECT_EQ(Viewports(), std::vector<std::string>{Viewport(0, 550, 100, 50)});
    device->ResumeStereo();
    EXPECT_EQ(device->GetStereoMode(), 1);
    EXPECT_EQ(Viewports(), std::vector<std::string>{Viewport(0, 0, 400, 600)});
}

// The engine sets the eyes' viewports through the device layer: in the eye
// mode the change reaches the API at once, outside it is only kept.
TEST_F(D3D11ViewportTest, AnEyeViewportSetThroughTheDeviceLayerAppliesAtOnce)
{
    GraphicsDevice& layer = *device;
    layer.SetStereoViewport(0, {0, 0, 300, 600});
    EXPECT_TRUE(Viewports().empty());
    EXPECT_EQ(device->GetStereoViewport(0), (RectInt{0, 0, 300, 600}));

    EnterEyeMode();
    layer.SetStereoViewport(0, {10, 0, 390, 600});
    EXPECT_EQ(Viewports(), std::vector<std::string>{Viewport(10, 0, 390, 600)});
    EXPECT_EQ(device->GetEyeSelector(), 0);
}

TEST_F(D3D11ViewportTest, NextEyeSetsTheOtherEyesViewportAndScissor)
{
    EnterEyeMode();
    device->NextEye();
    EXPECT_EQ(device->GetEyeSelector(), 1);
    EXPECT_EQ(Sent(), std::vector<std::string>{Viewport(400, 0, 400, 600)});

    // With scissor on, the eye's own rectangle follows, unflipped.
    device->SetScissorRectPair({1, 2, 3, 4}, {5, 6, 7, 8});
    EXPECT_EQ(SentStarting("context.RSSetScissorRects"), std::vector<std::string>{Scissor(5, 6, 12, 14)});
    device->NextEye();
    EXPECT_EQ(device->GetEyeSelector(), 0);
    EXPECT_EQ(Sent(), (std::vector<std::string>{Viewport(0, 0, 400, 600), Scissor(1, 2, 4, 6)}));

    // With no eye current the pair sets the left eye's rectangle.
    device->SetStereoRenderingMode(0);
    ASSERT_EQ(device->GetEyeSelector(), 2);
    Sent();
    device->SetScissorRectPair({1, 2, 3, 4}, {5, 6, 7, 8});
    EXPECT_EQ(SentStarting("context.RSSetScissorRects"), std::vector<std::string>{Scissor(1, 2, 4, 6)});
}

TEST_F(D3D11ViewportTest, BindingTargetsAppliesSRGBForcesAndReappliesTheEyeMode)
{
    // A pending sRGB change rebinds with views of the new colour space first.
    device->SetSRGBWrite(true);
    device->SetRenderTargets(&texture, nullptr);
    EXPECT_TRUE(GetD3D11SRGBWrite());
    // The same targets again bind nothing, unless forced.
    RenderTargetSetup setup = {};
    setup.colors[0] = &texture;
    setup.colorCount = 1;
    setup.cubeFace = -1;
    Sent();
    device->SetRenderTargetsDesc(setup);
    EXPECT_TRUE(SentStarting("context.OMSetRenderTargets").empty());
    setup.flags = kD3D11ForceTargetBind;
    device->SetRenderTargetsDesc(setup);
    EXPECT_EQ(SentStarting("context.OMSetRenderTargets").size(), 1u);

    // A real bind forgets the blend state, so the next set sends it again.
    const DeviceBlendState* blend = device->CreateBlendState(BlendStateDescription{});
    device->SetBlendState(blend);
    device->SetBlendState(blend);
    EXPECT_EQ(SentStarting("context.OMSetBlendState").size(), 1u);
    device->SetRenderTargetsDesc(setup);
    device->SetBlendState(blend);
    EXPECT_EQ(SentStarting("context.OMSetBlendState").size(), 1u);
    setup.flags = 0;
    device->SetRenderTargetsDesc(setup);
    device->SetBlendState(blend);
    EXPECT_TRUE(SentStarting("context.OMSetBlendState").empty());

    // In an eye mode the new target starts at the left eye again.
    EnterEyeMode();
    device->NextEye();
    Sent();
    device->SetRenderTargets(&texture, nullptr);
    EXPECT_EQ(Viewports(), std::vector<std::string>{Viewport(0, 0, 400, 600)});
    EXPECT_EQ(device->GetEyeSelector(), 0);
    device->SetSRGBWrite(false);
    device->SetStereoRenderingMode(0);
}

} // namespace
