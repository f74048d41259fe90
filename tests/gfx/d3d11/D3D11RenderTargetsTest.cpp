/*
 * Checks how colour and depth surfaces reach the output merger, by comparing the call texts
 * recorded by a fake D3D11 runtime with the names of the views that should have been bound. The
 * fixture creates the device and a texture store, makes surfaces through small helpers and keeps
 * them until teardown, and a single bind helper passes them to SetD3D11RenderTargets. The current
 * targets, the sRGB write switch and the caps live outside the fixture, so setup brings them to a
 * known state and teardown resets or restores them.
 */
#include "D3D11FakeRuntimeFixture.h"

#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11RenderTargets.h"
#include "gfx/d3d11/D3D11TextureStore.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "support/LogCapture.h"

#include <memory>

namespace
{

class D3D11RenderTargetsTest : public D3D11FakeRuntimeTest
{
protected:
    void SetUp() override
    {
        D3D11FakeRuntimeTest::SetUp();
        ASSERT_TRUE(CreateD3D11Device());
        CreateTextureIdMap();
        GraphicsCaps& caps = GetGraphicsCaps();
        // The caps are shared with other tests, so the values found here are kept before they are
        // overwritten and go back in TearDown.
        m_SavedLevel = caps.direct3D11.featureLevelIndex;
        m_SavedSupported = caps.renderTextureFormatSupported[0];
        caps.direct3D11.featureLevelIndex = 6;
        caps.renderTextureFormatSupported[0] = true;
        ResetD3D11RenderTargets();
        SetD3D11SRGBWrite(true);
        m_Store = std::make_unique<D3D11TextureStore>();
    }
    void TearDown() override
    {
        // The surfaces give up their objects while m_Store still exists, because the release takes
        // the store by reference; the store is reset only afterwards.
        for (auto& surface : m_Colors)
            ReleaseD3D11SurfaceObjects(*surface, *m_Store);
        for (auto& surface : m_Depths)
            ReleaseD3D11SurfaceObjects(*surface, *m_Store);
        ResetD3D11RenderTargets();
        SetD3D11SRGBWrite(false);
        m_Store.reset();
        DestroyTextureIdMap();
        GetGraphicsCaps().direct3D11.featureLevelIndex = m_SavedLevel;
        GetGraphicsCaps().renderTextureFormatSupported[0] = m_SavedSupported;
        D3D11FakeRuntimeTest::TearDown();
    }
    D3D11RenderSurface* Color(int32_t id, uint32_t flags, int32_t dimension = 2, int32_t slices = 0)
    {
        // The vector holds unique_ptrs, so growing it moves the pointers and not the surfaces:
        // what an earlier call returned stays valid when a test makes a second surface.
        m_Colors.push_back(std::make_unique<D3D11RenderSurface>());
        D3D11RenderSurface& surface = *m_Colors.back();
        surface.textureId = id;
        surface.width = surface.height = 16;
        surface.flags = flags;
        surface.depthSlices = slices;
        EXPECT_TRUE(CreateD3D11ColorSurface(surface, dimension, 0, *m_Store));
        return &surface;
    }
    D3D11DepthSurface* Depth()
    {
        m_Depths.push_back(std::make_unique<D3D11DepthSurface>());
        D3D11DepthSurface& surface = *m_Depths.back();
        surface.width = surface.height = 16;
        EXPECT_TRUE(CreateD3D11DepthSurface(surface, 2, 2, false));
        return &surface;
    }
    // Passes on the result of SetD3D11RenderTargets: the tests expect true for a bind that was
    // carried out and false for a request that matches what is already bound, unless force is set.
    bool Bind(std::vector<RenderSurface*> colors, RenderSurface* depth, int32_t slice = 0, bool force = false)
    {
        return SetD3D11RenderTargets(int32_t(colors.size()), colors.data(), depth, 0, -1, slice, *m_Store, force);
    }
    static std::vector<std::string> CallsStarting(const std::string& prefix)
    {
        std::vector<std::string> found;
        // rfind with position 0 is a starts-with test. Prefixes here end in the opening bracket,
        // so "context.OMSetRenderTargets(" does not also match
        // OMSetRenderTargetsAndUnorderedAccessViews.
        for (const std::string& call : FakeD3D11Calls())
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        return found;
    }
    static std::string NameOfView(const D3D11RenderSurface& surface, uint32_t key)
    {
        return FakeD3D11ObjectName(FindD3D11RenderTargetView(surface, key));
    }

    std::unique_ptr<D3D11TextureStore> m_Store;
    std::vector<std::unique_ptr<D3D11RenderSurface>> m_Colors;
    std::vector<std::unique_ptr<D3D11DepthSurface>> m_Depths;
    int32_t m_SavedLevel = 0;
    bool m_SavedSupported = false;
};

TEST_F(D3D11RenderTargetsTest, TheSameTargetsBindOnce)
{
    D3D11RenderSurface* color = Color(0, 0);
    D3D11DepthSurface* depth = Depth();
    EXPECT_TRUE(Bind({color}, depth));
    EXPECT_FALSE(Bind({color}, depth));
    EXPECT_TRUE(Bind({color}, depth, 0, true));
    // Three requests leave two binds: the repeated one is dropped, the forced one is sent although
    // nothing changed.
    const auto binds = CallsStarting("context.OMSetRenderTargets(");
    ASSERT_EQ(binds.size(), 2u);
    EXPECT_EQ(binds[0], "context.OMSetRenderTargets(1," + NameOfView(*color, 0) + "," +
                            FakeD3D11ObjectName(depth->depthStencilView) + ")");
    // A request without any surface is turned down as well, and the change count stays at the two
    // binds above.
    EXPECT_FALSE(SetD3D11RenderTargets(0, nullptr, nullptr, 0, -1, 0, *m_Store, false));
    EXPECT_EQ(GetD3D11RenderTargetChanges(), 2);
}

TEST_F(D3D11RenderTargetsTest, SRGBWriteOffAndAllSlicesPickTheirViews)
{
    D3D11RenderSurface* color = Color(0, kD3D11SurfaceSRGB);
    SetD3D11SRGBWrite(false);
    EXPECT_TRUE(Bind({color}, nullptr));
    // With sRGB writing off, a surface flagged as sRGB is bound through the view stored under the
    // linear key.
    EXPECT_EQ(CountCalls("context.OMSetRenderTargets(1," + NameOfView(*color, kD3D11LinearViewKey) + ",null)"), 1);

    SetD3D11SRGBWrite(true);
    D3D11RenderSurface* array = Color(0, 0, 5, 3);
    // Slice -1 asks for the view over all slices, and slice 2 below for that slice alone. The
    // second bind needs no force although the surface is the same: a different slice already makes
    // it a different target.
    EXPECT_TRUE(Bind({array}, nullptr, -1));
    EXPECT_EQ(CountCalls("context.OMSetRenderTargets(1," +
                         NameOfView(*array, D3D11RenderTargetViewKey(0, 0, kD3D11AllSlices, false)) + ",null)"),
              1);
    EXPECT_TRUE(Bind({array}, nullptr, 2));
    EXPECT_EQ(CountCalls("context.OMSetRenderTargets(1," +
                         NameOfView(*array, D3D11RenderTargetViewKey(0, 0, 2, false)) + ",null)"),
              1);
}

TEST_F(D3D11RenderTargetsTest, RandomWriteTexturesBindBesideTheColours)
{
    D3D11RenderSurface* color = Color(0, 0);
    D3D11RenderSurface* written = Color(40, kD3D11SurfaceRandomWrite);
    // The texture is named by id, so 40 has to be the id its surface was created with.
    SetRandomWriteTexture(1, 40);
    EXPECT_TRUE(HasD3D11RandomWriteTargets());
    EXPECT_TRUE(Bind({color}, nullptr));
    // D3D11 counts colour views and random write views in one range of slots. With one colour in
    // slot 0, the texture set at index 1 gives a start slot of 1 and a count of 1.
    EXPECT_EQ(CountCalls("context.OMSetRenderTargetsAndUnorderedAccessViews(1," + NameOfView(*color, 0) +
                         ",null,1,1," + FakeD3D11ObjectName(written->randomWriteView) + ")"),
              1);
    ClearRandomWriteTargets(*m_Store);
    EXPECT_FALSE(HasD3D11RandomWriteTargets());
    // The bind above went through the combined call, so the one plain call found here comes from
    // clearing, which binds the targets again without the random write view.
    EXPECT_EQ(CallsStarting("context.OMSetRenderTargets(").size(), 1u);
}

TEST_F(D3D11RenderTargetsTest, LeavingAnAutoMipmappedTargetGeneratesItsMipsOnce)
{
    D3D11RenderSurface* mipped = Color(41, kD3D11SurfaceMips | kD3D11SurfaceAutoMips);
    D3D11RenderSurface* other = Color(0, 0);
    EXPECT_TRUE(Bind({mipped}, nullptr));
    // Binding the same target again, even by force, does not count as leaving it, so no mips are
    // generated yet.
    EXPECT_TRUE(Bind({mipped}, nullptr, 0, true));
    EXPECT_TRUE(CallsStarting("context.GenerateMips(").empty());
    EXPECT_TRUE(Bind({other}, nullptr));
    // A second bind of the other target must not generate the mips again; they were due once, when
    // the first target was left.
    EXPECT_TRUE(Bind({other}, nullptr, 0, true));
    EXPECT_EQ(CallsStarting("context.GenerateMips(").size(), 1u);
    EXPECT_EQ(CountCalls("context.GenerateMips(" + FakeD3D11ObjectName(mipped->alternateView) + ")"), 1);
}

TEST_F(D3D11RenderTargetsTest, PlaceholdersBindTheWindowsSurfaces)
{
    RenderSurface* colorPlaceholder = nullptr;
    RenderSurface* depthPlaceholder = nullptr;
    CreateBackBufferPlaceholders(colorPlaceholder, depthPlaceholder);
    D3D11RenderSurface* window = Color(0, 0);
    window->backBuffer = 1;
    D3D11DepthSurface* windowDepth = Depth();
    windowDepth->backBuffer = 1;
    // The placeholders stand for whatever surfaces are current here, so this has to come before
    // the bind.
    SetCurrentD3D11BackBufferSurfaces(window, windowDepth);

    EXPECT_TRUE(Bind({colorPlaceholder}, depthPlaceholder));
    EXPECT_EQ(CountCalls("context.OMSetRenderTargets(1," + NameOfView(*window, 0) + "," +
                         FakeD3D11ObjectName(windowDepth->depthStencilView) + ")"),
              1);
    // Two views of one bind: the bound targets are reported as the placeholders the caller passed,
    // the active colour as the window's surface that was really used.
    EXPECT_EQ(GetBoundD3D11Color(0), colorPlaceholder);
    EXPECT_EQ(GetBoundD3D11Depth(), depthPlaceholder);
    EXPECT_EQ(GetActiveD3D11Color(), window);
    EXPECT_EQ(GetD3D11RenderTargetChanges(), 0) << "binds of the window are not counted";
    EXPECT_FALSE(Bind({colorPlaceholder}, depthPlaceholder));
    // The binding state still points at the placeholders, so it is reset before they are
    // destroyed.
    ResetD3D11RenderTargets();
    DestroyBackBufferPlaceholders(colorPlaceholder, depthPlaceholder);
}

TEST_F(D3D11RenderTargetsTest, TheTargetBeingDrawnIsNotSampled)
{
    D3D11RenderSurface* target = Color(42, 0);
    EXPECT_TRUE(Bind({target}, nullptr));
    // D3D11 does not let a texture be drawn to and sampled at once, so setting texture 42 is
    // refused until another target is bound.
    EXPECT_FALSE(m_Store->SetTexture(2, 0, 0, 42));
    D3D11RenderSurface* other = Color(0, 0);
    EXPECT_TRUE(Bind({other}, nullptr));
    EXPECT_TRUE(m_Store->SetTexture(2, 0, 0, 42));
}

TEST_F(D3D11RenderTargetsTest, ReleasingABoundTargetBindsThePlaceholders)
{
    RenderSurface* colorPlaceholder = nullptr;
    RenderSurface* depthPlaceholder = nullptr;
    // The placeholders must exist before the release, since they are what takes the place of the
    // released target.
    CreateBackBufferPlaceholders(colorPlaceholder, depthPlaceholder);
    D3D11RenderSurface* target = Color(43, 0);
    EXPECT_TRUE(Bind({target}, nullptr));
    {
        // The capture covers only the release, so the single record has to come from it.
        LogCapture log;
        ReleaseD3D11SurfaceObjects(*target, *m_Store);
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_EQ(log.Records()[0].mode, 0x200u);
    }
    EXPECT_EQ(GetBoundD3D11Color(0), colorPlaceholder);
    EXPECT_EQ(GetBoundD3D11Depth(), depthPlaceholder);
    EXPECT_EQ(target->texture, nullptr);
    ResetD3D11RenderTargets();
    DestroyBackBufferPlaceholders(colorPlaceholder, depthPlaceholder);
}

} // namespace
