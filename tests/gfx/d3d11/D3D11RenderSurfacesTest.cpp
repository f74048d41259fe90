/*
 * Checks which textures and views are made for colour and depth surfaces on the fake D3D11
 * runtime, how target views are keyed, and who holds references afterwards. A typical test fills a
 * surface record, passes it to the matching create function, inspects the record and the recorded
 * call text, and releases it through the texture store. The fixture provides the device, the
 * texture id map and the store that these calls share. Further tests cover a headset that supplies
 * its own texture, the window's placeholder surfaces, and copies of records that borrow the
 * source's objects.
 */
#include "D3D11FakeRuntimeFixture.h"

#include "gfx/d3d11/D3D11Formats.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11TextureStore.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "support/LogCapture.h"

#include <memory>

namespace
{

class D3D11RenderSurfacesTest : public D3D11FakeRuntimeTest
{
protected:
    void SetUp() override
    {
        D3D11FakeRuntimeTest::SetUp();
        ASSERT_TRUE(CreateD3D11Device());
        CreateTextureIdMap();
        // The caps are shared state that outlives a test, so the two values changed here are saved
        // for TearDown to put back.
        GraphicsCaps& caps = GetGraphicsCaps();
        m_SavedLevel = caps.direct3D11.featureLevelIndex;
        m_SavedSupported = caps.renderTextureFormatSupported[0];
        caps.direct3D11.featureLevelIndex = 6;
        caps.renderTextureFormatSupported[0] = true;
        m_Store = std::make_unique<D3D11TextureStore>();
    }
    // Undoes SetUp backwards: the store goes while the id map and the runtime are still there, and
    // the base fixture is torn down last.
    void TearDown() override
    {
        m_Store.reset();
        DestroyTextureIdMap();
        GetGraphicsCaps().direct3D11.featureLevelIndex = m_SavedLevel;
        GetGraphicsCaps().renderTextureFormatSupported[0] = m_SavedSupported;
        D3D11FakeRuntimeTest::TearDown();
    }
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test. Matches keep the order of the calls, so element 0 is the earliest one; it
    // exists only if there was such a call.
    static std::vector<std::string> CallsStarting(const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& call : FakeD3D11Calls())
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        return found;
    }
    // An id of 0 means the surface has no texture id, and then an ordinary colour surface gets no
    // shader view.
    static D3D11RenderSurface Color(int32_t id, int32_t width, int32_t height, int32_t samples, uint32_t flags,
                                    int32_t slices = 0)
    {
        D3D11RenderSurface surface;
        surface.textureId = id;
        surface.width = width;
        surface.height = height;
        surface.samples = samples;
        surface.flags = flags;
        surface.depthSlices = slices;
        return surface;
    }
    void Release(RenderSurface& surface) { ReleaseD3D11SurfaceObjects(surface, *m_Store); }

    std::unique_ptr<D3D11TextureStore> m_Store;
    int32_t m_SavedLevel = 0;
    bool m_SavedSupported = false;
};

TEST_F(D3D11RenderSurfacesTest, MultisampledCubeMapGetsArrayViewsAndAOneSliceShaderView)
{
    D3D11RenderSurface surface = Color(5, 64, 64, 4, 0);
    ASSERT_TRUE(CreateD3D11ColorSurface(surface, 4, 0, *m_Store));
    EXPECT_EQ(CallsStarting("device.CreateTexture2D(")[0],
              "device.CreateTexture2D(64x64,mips1,slices6,format27,usage0,bind28,cpu0,misc4,samples4)");
    const auto targets = CallsStarting("device.CreateRenderTargetView(");
    // One view of all faces plus one for each of six faces makes 7, and each comes in two colour
    // spaces: 14. Dimension 7, looked for below, is D3D11's multisampled 2D array.
    ASSERT_EQ(targets.size(), 14u);
    for (const std::string& call : targets)
        EXPECT_NE(call.find(",7,"), std::string::npos) << call;
    EXPECT_EQ(CountCalls("device.CreateShaderResourceView(texture2d0,7,format28)"), 1);
    // Keys: all faces, then face by face; each in both colour spaces.
    EXPECT_NE(FindD3D11RenderTargetView(surface, D3D11RenderTargetViewKey(0, 0, 0, true)), nullptr);
    EXPECT_NE(FindD3D11RenderTargetView(surface, D3D11RenderTargetViewKey(5, 0, 0, false)), nullptr);
    // The two views of all faces fill indices 0 and 1, so face 0 starts at index 2. Face 5 in
    // linear form is then at 2 + 5 * 2 + 1 = 13.
    EXPECT_EQ(surface.views[2].key, 0u);
    EXPECT_EQ(surface.views[13].key, D3D11RenderTargetViewKey(5, 0, 0, true));
    EXPECT_NE(FindD3D11Texture(5), nullptr);
    Release(surface);
    EXPECT_EQ(FindD3D11Texture(5), nullptr);
    // The device is still alive here, so the list of live objects need not be empty; what must be
    // gone is every texture and every kind of view.
    for (const std::string& live : LiveObjects())
        for (const char* kind : {"texture", "rtv", "srv", "uav", "dsv"})
            EXPECT_NE(live.rfind(kind, 0), 0u) << live;
    EXPECT_EQ(FakeD3D11OverReleases(), 0);
}

TEST_F(D3D11RenderSurfacesTest, CubeArrayViewsCountCubesFromTheSliceCount)
{
    // Twelve slices are two cubes: a view of twelve cubes would reach past
    // the texture and the surface would fail.
    D3D11RenderSurface surface = Color(8, 32, 32, 1, 0, 12);
    ASSERT_TRUE(CreateD3D11ColorSurface(surface, 6, 0, *m_Store));
    EXPECT_EQ(CallsStarting("device.CreateTexture2D(")[0],
              "device.CreateTexture2D(32x32,mips1,slices12,format27,usage0,bind28,cpu0,misc4,samples1)");
    // View dimension 10 is D3D11's cube array. The 12 slices have to be divided by 6 for it,
    // because the view counts whole cubes.
    EXPECT_EQ(CountCalls("device.CreateShaderResourceView(texture2d0,10,format28)"), 1);
    EXPECT_NE(surface.shaderView, nullptr);
    Release(surface);
}

TEST_F(D3D11RenderSurfacesTest, AutomaticMipsMakeTargetViewsForTheTopMipOnly)
{
    D3D11RenderSurface surface = Color(6, 256, 256, 1, kD3D11SurfaceMips | kD3D11SurfaceAutoMips);
    ASSERT_TRUE(CreateD3D11ColorSurface(surface, 2, 0, *m_Store));
    EXPECT_EQ(CallsStarting("device.CreateTexture2D(")[0],
              "device.CreateTexture2D(256x256,mips9,slices1,format27,usage0,bind28,cpu0,misc1,samples1)");
    // A 256 texel side halves down to 1 in 9 levels, yet only the top one gets target views, one
    // for each colour space. The lower levels are filled by mip generation, which misc flag 1
    // permits.
    ASSERT_EQ(surface.views.size(), 2u);
    EXPECT_EQ(surface.views[0].key, 0u);
    EXPECT_EQ(surface.views[1].key, kD3D11LinearViewKey);
    EXPECT_NE(surface.alternateView, nullptr);
    EXPECT_NE(surface.shaderView, nullptr);
    Release(surface);
}

TEST_F(D3D11RenderSurfacesTest, ViewKeysHoldSliceMipLinearAndFace)
{
    D3D11RenderSurface surface = Color(0, 16, 16, 1, 0, 3);
    ASSERT_TRUE(CreateD3D11ColorSurface(surface, 5, 0, *m_Store));
    // (all slices + 3 slices) x 2 colour spaces.
    EXPECT_EQ(surface.views.size(), 8u);
    // The slice starts at bit 8, the mip at bit 4, bit 3 marks linear and the face takes the three
    // bits below. Slice 0xFFFF stands for all slices, so that view's key is 0xFFFF00, or 0xFFFF08
    // in linear form.
    EXPECT_EQ(surface.views[0].key, 0xFFFF00u);
    EXPECT_EQ(surface.views[1].key, 0xFFFF08u);
    EXPECT_EQ(surface.views[7].key, (2u << 8) | 8u);
    // No texture id: no shader view.
    EXPECT_EQ(surface.shaderView, nullptr);
    Release(surface);

    // A mipmapped array with a texture id: views per mip.
    surface = Color(9, 16, 16, 1, kD3D11SurfaceMips, 3);
    ASSERT_TRUE(CreateD3D11ColorSurface(surface, 5, 0, *m_Store));
    // A side of 16 has 5 mips, and each has the 8 views counted above: 40. Mips are the outer
    // order, so index 8 is the first view of mip 1 and index 39 is the last slice of mip 4 in
    // linear form.
    EXPECT_EQ(surface.views.size(), 40u);
    EXPECT_EQ(surface.views[8].key, 0xFFFF10u);
    EXPECT_EQ(surface.views[39].key, (2u << 8) | (4u << 4) | 8u);
    // The arguments are face, mip, slice and linear: 0x700 + 0x20 + 8 + 3 = 0x72B. A face above 7
    // would run into the linear bit, and a mip above 15 into the slice.
    EXPECT_EQ(D3D11RenderTargetViewKey(3, 2, 7, true), (7u << 8) | (2u << 4) | 8u | 3u);
    EXPECT_NE(surface.shaderView, nullptr);
    EXPECT_NE(surface.alternateView, nullptr);
    Release(surface);
}

TEST_F(D3D11RenderSurfacesTest, SixteenBitDepthAtLevel9_3HasNoShaderView)
{
    // Lowers the pinned level for this test alone; TearDown restores the value saved in SetUp.
    GetGraphicsCaps().direct3D11.featureLevelIndex = 2;
    D3D11DepthSurface surface;
    surface.textureId = 7;
    surface.width = surface.height = 32;
    ASSERT_TRUE(CreateD3D11DepthSurface(surface, 2, 1, true));
    EXPECT_NE(surface.texture, nullptr);
    EXPECT_NE(surface.depthStencilView, nullptr);
    EXPECT_EQ(surface.shaderView, nullptr);
    EXPECT_TRUE(CallsStarting("device.CreateShaderResourceView(").empty());
    Release(surface);
    EXPECT_EQ(surface.depthKind, 0);
    EXPECT_EQ(FakeD3D11OverReleases(), 0);
}

TEST_F(D3D11RenderSurfacesTest, ADepthSurfaceWithoutItsTextureFails)
{
    FakeD3D11GetScript().failingCalls.insert("CreateTexture2D");
    D3D11DepthSurface surface;
    surface.width = surface.height = 32;
    LogCapture log;
    // The failure has to show in three ways: a false result, a null texture and at least one log
    // record. No texture was made, so there is nothing to release.
    EXPECT_FALSE(CreateD3D11DepthSurface(surface, 2, 2, false));
    EXPECT_EQ(surface.texture, nullptr);
    EXPECT_GE(log.Records().size(), 1u);
}

TEST_F(D3D11RenderSurfacesTest, SampleCountsHalveUntilTheDeviceHasAQualityLevel)
{
    // With no quality levels at 8 and 4 samples, a request for 8 goes to 4 and then to 2. The
    // entries belong to one format, so format 28 is unaffected, and a request for 1 is returned as
    // it is.
    FakeD3D11GetScript().qualityLevels[{DXGI_FORMAT(27), 8}] = 0;
    FakeD3D11GetScript().qualityLevels[{DXGI_FORMAT(27), 4}] = 0;
    EXPECT_EQ(GetSupportedSampleCount(8, DXGI_FORMAT(27)), 2);
    EXPECT_EQ(GetSupportedSampleCount(1, DXGI_FORMAT(27)), 1);
    EXPECT_EQ(GetSupportedSampleCount(2, DXGI_FORMAT(28)), 2);
    D3D11RenderSurface surface = Color(0, 8, 8, 8, 0);
    // Starts after the direct queries above, so the single record counted below comes from
    // creating the surface. It must mention the 8 samples asked for, while the surface itself ends
    // up with 2.
    LogCapture log;
    ASSERT_TRUE(CreateD3D11ColorSurface(surface, 2, 0, *m_Store));
    EXPECT_EQ(surface.samples, 2);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_NE(log.Records()[0].message.find("8"), std::string::npos);
    Release(surface);
}

// A headset that supplies its own textures when asked to, keeping a
// reference of its own until the surface is released.
class TestVr : public VrModuleInterface
{
public:
    // The shader view answer is written even when the headset declines, but the texture pointer is
    // left alone then. The reference from creation stays in given, so a surface that releases the
    // texture as well must hold a reference of its own.
    bool CreateEyeTextureSurface(void* nativeDevice, void*, bool& shaderViews, void** nativeTexture) override
    {
        ++asked;
        askedOn = nativeDevice;
        shaderViews = views;
        if (!give)
            return false;
        const D3D11_TEXTURE2D_DESC desc = {16, 16, 1, 1, DXGI_FORMAT(27), {1, 0}, D3D11_USAGE_DEFAULT, 0x28, 0, 0};
        GetD3D11Device()->CreateTexture2D(&desc, nullptr, &given);
        *nativeTexture = given;
        return true;
    }
    // Only notes which texture it was told about. Returning false means it did not take the
    // texture.
    bool TakeExternalSurface(uintptr_t nativeTexture, void*) override
    {
        told = nativeTexture;
        return false;
    }
    // Clears the pointer after releasing it, so a further call without a new texture releases
    // nothing.
    void ReleaseEyeTextureSurface(void* nativeDevice, void*) override
    {
        ++destroyed;
        releasedOn = nativeDevice;
        if (given)
            given->Release();
        given = nullptr;
    }
    // The two switches a test sets: whether a texture is supplied, and whether shader views are
    // wanted for it.
    bool give = true;
    bool views = true;
    int asked = 0;
    int destroyed = 0;
    // The texture the player made, as the headset was told of it.
    uintptr_t told = 0;
    void* askedOn = nullptr;
    void* releasedOn = nullptr;
    ID3D11Texture2D* given = nullptr;
};

TEST_F(D3D11RenderSurfacesTest, VrSurfacesAskTheHeadsetFirst)
{
    TestVr vr;
    SetVrModule(&vr);
    // No texture id of its own: the headset's answer decides the shader view.
    D3D11RenderSurface eye = Color(0, 16, 16, 1, kD3D11SurfaceVr);
    ASSERT_TRUE(CreateD3D11ColorSurface(eye, 2, 0, *m_Store));
    EXPECT_EQ(vr.asked, 1);
    EXPECT_EQ(vr.askedOn, static_cast<void*>(GetD3D11Device()));
    EXPECT_EQ(eye.texture, static_cast<ID3D11Resource*>(vr.given));
    EXPECT_EQ(CallsStarting("device.CreateTexture2D(").size(), 1u) << "only the headset's texture";
    EXPECT_NE(eye.shaderView, nullptr);
    Release(eye);
    EXPECT_EQ(vr.destroyed, 1);
    EXPECT_EQ(vr.releasedOn, static_cast<void*>(GetD3D11Device()));
    EXPECT_EQ(FakeD3D11OverReleases(), 0);

    vr.views = false;
    D3D11RenderSurface viewless = Color(0, 16, 16, 1, kD3D11SurfaceVr);
    // The first surface has already made a shader view, so the check compares with the count
    // before this creation, not with zero.
    const size_t viewsBefore = CallsStarting("device.CreateShaderResourceView(").size();
    ASSERT_TRUE(CreateD3D11ColorSurface(viewless, 2, 0, *m_Store));
    EXPECT_EQ(viewless.shaderView, nullptr);
    EXPECT_EQ(CallsStarting("device.CreateShaderResourceView(").size(), viewsBefore);
    Release(viewless);

    vr.give = false;
    D3D11RenderSurface declined = Color(0, 16, 16, 1, kD3D11SurfaceVr);
    ASSERT_TRUE(CreateD3D11ColorSurface(declined, 2, 0, *m_Store));
    EXPECT_EQ(vr.asked, 3);
    // Two of the three textures came from the headset for the surfaces before. The third is the
    // surface's own, made because the headset declined, and its address is what the headset must
    // be told.
    EXPECT_EQ(CallsStarting("device.CreateTexture2D(").size(), 3u);
    EXPECT_EQ(vr.told, reinterpret_cast<uintptr_t>(declined.texture)) << "a headset that submits the player's texture";
    Release(declined);
    EXPECT_EQ(FakeD3D11OverReleases(), 0);
    // The headset is a local variable, so the global pointer must be cleared before it goes out of
    // scope.
    SetVrModule(nullptr);
}

TEST_F(D3D11RenderSurfacesTest, ReleasingTheCurrentBackBufferForgetsBoth)
{
    RenderSurface* colorPlaceholder = nullptr;
    RenderSurface* depthPlaceholder = nullptr;
    CreateBackBufferPlaceholders(colorPlaceholder, depthPlaceholder);
    ASSERT_NE(colorPlaceholder, nullptr);
    EXPECT_EQ(colorPlaceholder->kind, kRenderSurfaceColor);
    EXPECT_EQ(depthPlaceholder->kind, kRenderSurfaceDepth);
    EXPECT_EQ(colorPlaceholder->backBuffer, 1);
    // The result tells whether the size changed, so the same size a second time gives false. One
    // call sets both placeholders.
    EXPECT_TRUE(SetBackBufferPlaceholderSize(640, 480));
    EXPECT_FALSE(SetBackBufferPlaceholderSize(640, 480));
    EXPECT_EQ(depthPlaceholder->height, 480);

    D3D11RenderSurface color = Color(0, 8, 8, 1, 0);
    color.backBuffer = 1;
    D3D11DepthSurface depth;
    depth.backBuffer = 1;
    SetCurrentD3D11BackBufferSurfaces(&color, &depth);
    // Only the colour surface is released, yet the depth surface must be forgotten with it, so
    // that no half of the pair stays current.
    Release(color);
    EXPECT_EQ(GetCurrentD3D11BackBufferColor(), nullptr);
    EXPECT_EQ(GetCurrentD3D11BackBufferDepth(), nullptr);
    DestroyBackBufferPlaceholders(colorPlaceholder, depthPlaceholder);
    EXPECT_EQ(GetBackBufferColorPlaceholder(), nullptr);
}

TEST_F(D3D11RenderSurfacesTest, RecordCopiesTakeTheFieldsAndTheViewList)
{
    D3D11RenderSurface source = Color(8, 16, 16, 1, 0);
    ASSERT_TRUE(CreateD3D11ColorSurface(source, 2, 0, *m_Store));
    D3D11RenderSurface copy;
    CopyRenderSurface(copy, source);
    EXPECT_EQ(copy.textureId, 8);
    EXPECT_EQ(copy.texture, source.texture);
    EXPECT_EQ(copy.shaderView, source.shaderView);
    ASSERT_EQ(copy.views.size(), source.views.size());
    EXPECT_EQ(copy.views[1].view, source.views[1].view);
    // The copy has a list of its own, but the views in it are the same objects as in the source.
    // They are borrowed, so the source must outlive the copy.
    EXPECT_NE(copy.views.data(), source.views.data());
    EXPECT_EQ(FakeD3D11RefCount(source.texture), 1) << "a copy adds no references";

    // A placeholder source copies the current window surface.
    RenderSurface* colorPlaceholder = nullptr;
    RenderSurface* depthPlaceholder = nullptr;
    CreateBackBufferPlaceholders(colorPlaceholder, depthPlaceholder);
    D3D11DepthSurface windowDepth;
    windowDepth.width = 640;
    windowDepth.depthKind = 2;
    SetCurrentD3D11BackBufferSurfaces(&source, &windowDepth);
    D3D11RenderSurface fromWindow;
    // The placeholder has no texture of its own. Being given it makes the copy read the surfaces
    // registered as current just above, colour for colour and depth for depth.
    CopyD3D11RenderSurfaceDesc(fromWindow, *colorPlaceholder);
    EXPECT_EQ(fromWindow.texture, source.texture);
    D3D11DepthSurface depthCopy;
    CopyD3D11RenderSurfaceDesc(depthCopy, *depthPlaceholder);
    EXPECT_EQ(depthCopy.width, 640);
    EXPECT_EQ(depthCopy.depthKind, 2);
    DestroyBackBufferPlaceholders(colorPlaceholder, depthPlaceholder);
    // Frees just the storage of the copied lists. Releasing the copies like real surfaces would
    // drop references they never took; the source alone is released.
    copy.views.Free();
    fromWindow.views.Free();
    Release(source);
}

} // namespace
