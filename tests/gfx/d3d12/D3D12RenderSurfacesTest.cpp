#include "gfx/d3d12/D3D12RenderSurfaces.h"

#include "app/ModuleInterfaces.h"
#include "gfx/d3d12/D3D12Caps.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12Textures.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/TextureFormat.h"

#include "D3D12TestSupport.h"

#include <algorithm>
#include <cstring>

namespace
{

// Needs no device, as the tables are plain functions. Multisampling changes nothing for dimension
// 3, and cubes (4 and 6) become multisampled 2D arrays because D3D12 has no multisampled cube
// view. Dimension 7 stands for an unlisted value and must give UNKNOWN for both views.
TEST(D3D12SurfaceViewTableTest, DimensionsMapToTheirViews)
{
    struct Case
    {
        int32_t dimension;
        bool multisampled;
        D3D12_RTV_DIMENSION target;
        D3D12_SRV_DIMENSION shader;
    } const cases[] = {
        {2, false, D3D12_RTV_DIMENSION_TEXTURE2D, D3D12_SRV_DIMENSION_TEXTURE2D},
        {2, true, D3D12_RTV_DIMENSION_TEXTURE2DMS, D3D12_SRV_DIMENSION_TEXTURE2DMS},
        {3, false, D3D12_RTV_DIMENSION_TEXTURE3D, D3D12_SRV_DIMENSION_TEXTURE3D},
        {3, true, D3D12_RTV_DIMENSION_TEXTURE3D, D3D12_SRV_DIMENSION_TEXTURE3D},
        {4, false, D3D12_RTV_DIMENSION_TEXTURE2DARRAY, D3D12_SRV_DIMENSION_TEXTURECUBE},
        {4, true, D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY, D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY},
        {5, false, D3D12_RTV_DIMENSION_TEXTURE2DARRAY, D3D12_SRV_DIMENSION_TEXTURE2DARRAY},
        {5, true, D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY, D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY},
        {6, false, D3D12_RTV_DIMENSION_TEXTURE2DARRAY, D3D12_SRV_DIMENSION_TEXTURECUBEARRAY},
        {6, true, D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY, D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY},
        {7, false, D3D12_RTV_DIMENSION_UNKNOWN, D3D12_SRV_DIMENSION_UNKNOWN},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetD3D12RenderTargetViewDimension(c.dimension, c.multisampled), c.target) << c.dimension;
        EXPECT_EQ(GetD3D12ShaderViewDimension(c.dimension, c.multisampled), c.shader) << c.dimension;
    }
    // The first argument asks for a shadow map. With the same depth format 2 it gives the 32-bit
    // family without stencil, where false gives the family with a stencil plane. The resource
    // format is typeless in each case so that a depth view and a shader view can read the same
    // memory with different typed formats.
    const D3D12DepthFormats shadow = GetD3D12DepthFormats(true, 2);
    EXPECT_EQ(shadow.resource, DXGI_FORMAT_R32_TYPELESS);
    EXPECT_EQ(shadow.depthView, DXGI_FORMAT_D32_FLOAT);
    EXPECT_EQ(shadow.shaderView, DXGI_FORMAT_R32_FLOAT);
    const D3D12DepthFormats sixteen = GetD3D12DepthFormats(false, 1);
    EXPECT_EQ(sixteen.resource, DXGI_FORMAT_R16_TYPELESS);
    EXPECT_EQ(sixteen.depthView, DXGI_FORMAT_D16_UNORM);
    EXPECT_EQ(sixteen.shaderView, DXGI_FORMAT_R16_UNORM);
    const D3D12DepthFormats full = GetD3D12DepthFormats(false, 2);
    EXPECT_EQ(full.resource, DXGI_FORMAT_R32G8X24_TYPELESS);
    EXPECT_EQ(full.depthView, DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
    EXPECT_EQ(full.shaderView, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS);
}

// Owns the surfaces a test makes. They are destroyed through the device, so they have to go before
// it does, and the texture id map is dropped after both.
class D3D12RenderSurfacesTest : public D3D12GraphicsDeviceTestBase
{
protected:
    void SetUp() override
    {
        D3D12GraphicsDeviceTestBase::SetUp();
        // A skip or fatal failure in the base only returns from the base's SetUp, so it has to be
        // tested here. GoogleTest still runs TearDown afterwards, which is why that method checks
        // device for null.
        if (IsSkipped() || HasFatalFailure())
            return;
        CreateTextureIdMap();
    }
    void TearDown() override
    {
        // Bound by reference, so the call works on the list's own slot. A test that destroys a
        // surface early passes its slot too, and a slot that is null by now is skipped.
        for (RenderSurface*& surface : m_Surfaces)
            if (device && surface)
                device->DestroyRenderSurface(surface);
        if (device)
            DeleteTagged(device, kGraphicsDeviceCategory);
        device = nullptr;
        DestroyTextureIdMap();
        D3D12GraphicsDeviceTestBase::TearDown();
    }

    // The order of arguments differs from MakeColorSurface: samples come late here so that they
    // can default to 1. Color(3, 8, 8, 1, 4, 0, 4) is id 3, 8 x 8, one slice, dimension 4, no
    // flags and four samples. Nothing is asserted, so the caller checks Failed; a failed surface
    // is listed as well and gets destroyed in TearDown.
    D3D12RenderSurface* Color(int32_t id, int32_t width, int32_t height, int32_t slices, int32_t dimension,
                              uint32_t flags, int32_t samples = 1, int32_t format = kRTFormatDefault)
    {
        RenderSurface* surface = nullptr;
        device->MakeColorSurface(surface, id, width, height, samples, slices, dimension, format, flags);
        m_Surfaces.push_back(surface);
        return static_cast<D3D12RenderSurface*>(surface);
    }
    // The surface is 8 x 8 whatever the color target's size. Id 0 makes one without a texture,
    // which shaders cannot read.
    D3D12RenderSurface* Depth(int32_t id, int32_t depthFormat, uint32_t flags = 0)
    {
        RenderSurface* surface = nullptr;
        device->MakeDepthSurface(surface, id, 8, 8, 1, 2, depthFormat, flags);
        m_Surfaces.push_back(surface);
        return static_cast<D3D12RenderSurface*>(surface);
    }
    // Reads the flags through the pointer, so creation has to hand out a record even when it
    // fails.
    static bool Failed(const RenderSurface* surface) { return (surface->flags & kRenderSurfaceCreationFailed) != 0; }

    // In order of creation: tests rely on element 0 being their first surface and back() the
    // latest.
    std::vector<RenderSurface*> m_Surfaces;
};

TEST_F(D3D12RenderSurfacesTest, MipmappedSurfacesGetTheirMipsAndPerMipViews)
{
    // One slice is asked for, but a cube gets six, one per face. A 2 x 2 face has mips of 2 and 1
    // texels, hence two levels. The per-mip views leave out the last level here: one level times
    // six faces is six views.
    D3D12RenderSurface* cube = Color(1, 2, 2, 1, 4, kD3D12SurfaceMipmapped);
    ASSERT_FALSE(Failed(cube));
    D3D12_RESOURCE_DESC desc;
    cube->views.resource->GetDesc(&desc);
    EXPECT_EQ(desc.MipLevels, 2u);
    EXPECT_EQ(desc.DepthOrArraySize, 6u);
    EXPECT_EQ(cube->mipViews.size(), 6u) << "one view of mip 0 per face";
    EXPECT_EQ(cube->shaderViewDesc.ViewDimension, D3D12_SRV_DIMENSION_TEXTURECUBE);
    EXPECT_EQ(cube->views.renderTargetView.Texture2DArray.ArraySize, 6u);

    // The depth counts towards the mip chain: 16, 8, 4, 2, 1 makes five levels, where the width of
    // 4 alone would give three. Views exist for the first four.
    D3D12RenderSurface* volume = Color(2, 4, 4, 16, 3, kD3D12SurfaceMipmapped);
    ASSERT_FALSE(Failed(volume));
    volume->views.resource->GetDesc(&desc);
    EXPECT_EQ(desc.MipLevels, 5u);
    EXPECT_EQ(desc.Dimension, D3D12_RESOURCE_DIMENSION_TEXTURE3D);
    EXPECT_EQ(volume->mipViews.size(), 4u) << "mips 0 to 3";
    EXPECT_EQ(volume->views.renderTargetView.Texture3D.WSize, 16u);

    // Readable surfaces are textures of the device.
    EXPECT_EQ(device->GetTextures().Find(1)->resource, cube->views.resource);
    // The global lookup and the device's own table have to lead to the same record.
    EXPECT_EQ(FindNativeTexture(2), device->GetTextures().Find(2));
}

TEST_F(D3D12RenderSurfacesTest, AMultisampledCubeIsViewedAsAMultisampledArray)
{
    // Bit n of the mask stands for n samples, so four samples are bit 4, the value 16.
    if (!(GetGraphicsCaps().renderTextureSampleCounts[kRTFormatDefault] & (1u << 4)))
        GTEST_SKIP() << "four samples are not supported";
    D3D12RenderSurface* cube = Color(3, 8, 8, 1, 4, 0, 4);
    ASSERT_FALSE(Failed(cube));
    EXPECT_EQ(cube->shaderViewDesc.ViewDimension, D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY);
    EXPECT_EQ(cube->shaderViewDesc.Texture2DMSArray.ArraySize, 6u);
    EXPECT_EQ(cube->views.renderTargetView.ViewDimension, D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY);
}

TEST_F(D3D12RenderSurfacesTest, DepthSurfacesDenyShaderUseWithoutATextureAndFormatZeroMakesNothing)
{
    D3D12RenderSurface* plain = Depth(0, 2);
    ASSERT_FALSE(Failed(plain));
    D3D12_RESOURCE_DESC desc;
    plain->views.resource->GetDesc(&desc);
    // The flag keeps shader views off the resource, which matches the missing shader view block
    // checked below.
    EXPECT_EQ(desc.Flags & D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE, D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R32G8X24_TYPELESS);
    EXPECT_EQ(plain->shaderView.block, nullptr);
    EXPECT_EQ(plain->views.depthStencilView.Format, DXGI_FORMAT_D32_FLOAT_S8X24_UINT);

    D3D12RenderSurface* shadow = Depth(4, 2, kD3D12SurfaceShadowMap);
    ASSERT_FALSE(Failed(shadow));
    shadow->views.resource->GetDesc(&desc);
    EXPECT_EQ(desc.Flags & D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE, 0);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R32_TYPELESS);
    EXPECT_NE(shadow->shaderView.block, nullptr);
    EXPECT_EQ(shadow->shaderViewDesc.Format, DXGI_FORMAT_R32_FLOAT);
    // Only the shadow map samples with a comparison against its depth.
    ASSERT_NE(device->GetTextures().Find(4), nullptr);
    EXPECT_EQ(device->GetTextures().Find(4)->sampler.key.flags & kSamplerFlagComparison, kSamplerFlagComparison);
    EXPECT_NE(device->GetTextures().Find(4)->sampler.block, nullptr);
    // Same depth format as the shadow map but without its flag: it is still a readable texture,
    // only without the comparison sampler.
    ASSERT_FALSE(Failed(Depth(5, 2)));
    ASSERT_NE(device->GetTextures().Find(5), nullptr);
    EXPECT_EQ(device->GetTextures().Find(5)->sampler.key.flags & kSamplerFlagComparison, 0);
    // A depth texture whose format the driver cannot filter samples points.
    const bool filters = CanD3D12FormatFilter(DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS);
    // The expected value follows what the driver reports, so the test holds on adapters with and
    // without filtering for this format.
    EXPECT_EQ(device->GetTextures().Find(5)->sampler.key.flags & kSamplerFlagPointsOnly,
              filters ? 0 : kSamplerFlagPointsOnly);

    // Depth format 0 is a valid request for no depth: the record exists, is not marked as failed
    // and has no resource.
    D3D12RenderSurface* none = Depth(0, 0);
    EXPECT_FALSE(Failed(none));
    EXPECT_EQ(none->views.resource, nullptr);
}

TEST_F(D3D12RenderSurfacesTest, TheBoundDepthMatchesOnlyTheKindItWasMadeWith)
{
    RenderSurface* backColor = nullptr;
    RenderSurface* backDepth = nullptr;
    // Fetched before anything else is bound, since afterwards the active surfaces would be those
    // of the test.
    device->GetActiveColorSurface(backColor, 0);
    device->GetActiveDepthSurface(backDepth);
    D3D12RenderSurface* color = Color(8, 8, 8, 1, 2, 0);
    D3D12RenderSurface* sixteen = Depth(0, kDepthFormat16);
    D3D12RenderSurface* full = Depth(0, kDepthFormat24Stencil);
    ASSERT_FALSE(Failed(color));
    ASSERT_FALSE(Failed(sixteen));
    ASSERT_FALSE(Failed(full));
    struct Case
    {
        D3D12RenderSurface* depth;
        // Indexed by depth kind: {false, true, false} means that only kind 1, the 16-bit one,
        // matches.
        bool matches[kDepthBufferFormatCount];
    } const cases[] = {
        {sixteen, {false, true, false}},
        {full, {false, false, true}},
    };
    for (const Case& c : cases)
    {
        device->SetRenderTargets(color, c.depth);
        for (int kind = 0; kind < kDepthBufferFormatCount; ++kind)
            EXPECT_EQ(device->GetBindingState().DepthMatches(kind), c.matches[kind])
                << c.depth << " " << kind;
        EXPECT_FALSE(device->GetBindingState().DepthMatches(kDepthBufferFormatCount)) << "no such kind";
    }
    // The back buffer's own depth is a full depth-stencil buffer.
    device->SetRenderTargets(backColor, backDepth);
    // Guards the two checks that follow: with no depth bound every kind matches, so the first of
    // them would pass without proving anything.
    ASSERT_NE(device->GetBindingState().Requested().targets.depth, nullptr);
    EXPECT_TRUE(device->GetBindingState().DepthMatches(kDepthFormat24Stencil));
    EXPECT_FALSE(device->GetBindingState().DepthMatches(kDepthFormat16));
    // Without a depth surface whatever is asked matches.
    device->SetRenderTargets(color, nullptr);
    for (int kind = 0; kind < kDepthBufferFormatCount; ++kind)
        EXPECT_TRUE(device->GetBindingState().DepthMatches(kind)) << kind;
}

TEST_F(D3D12RenderSurfacesTest, SurfacesThatCannotBeMadeFailBeforeOrInsteadOfBindingNothing)
{
    // An unsupported format fails before any resource is asked for.
    GraphicsCaps& caps = GetGraphicsCaps();
    // The caps are shared state, so the old value is kept and put back. The checks in between are
    // EXPECTs, which do not leave the test early.
    const bool supported = caps.renderTextureFormatSupported[kRTFormatDefault];
    caps.renderTextureFormatSupported[kRTFormatDefault] = false;
    // Marks the end of the call list, so that only calls made from here on are counted.
    const size_t calls = Faults().calls.size();
    {
        LogCapture log;
        EXPECT_TRUE(Failed(Color(5, 4, 4, 1, 2, 0)));
    }
    caps.renderTextureFormatSupported[kRTFormatDefault] = supported;
    EXPECT_EQ(std::count(Faults().calls.begin() + long(calls), Faults().calls.end(), "CreateCommittedResource"), 0);

    // A resource that cannot be made fails the surface.
    Faults().committed = {};
    Faults().committed.call = 1;
    LogCapture log;
    D3D12RenderSurface* color = Color(6, 4, 4, 1, 2, 0);
    EXPECT_TRUE(Failed(color));
    EXPECT_EQ(color->views.resource, nullptr);
    // A failed surface must not leave a texture under its id.
    EXPECT_EQ(device->GetTextures().Find(6), nullptr);
    Faults().committed = {};
    Faults().committed.call = 1;
    EXPECT_TRUE(Failed(Depth(0, 2)));
    Faults().committed = {};
}

TEST_F(D3D12RenderSurfacesTest, ABoundSurfaceIsDrawnIntoAndABackBufferSurfaceOnlyLetsItsResourceGo)
{
    D3D12RenderSurface* color = Color(7, 4, 4, 1, 2, 0);
    D3D12RenderSurface* depth = Depth(0, 2);
    ASSERT_FALSE(Failed(color));
    RenderSurface* backColor = nullptr;
    device->GetActiveColorSurface(backColor, 0);
    device->SetRenderTargets(color, depth);
    // The device reports the bound targets, which the GUI and clears size themselves by.
    RenderSurface* active = nullptr;
    device->GetActiveColorSurface(active, 0);
    EXPECT_EQ(active, color);
    device->GetActiveDepthSurface(active);
    EXPECT_EQ(active, depth);
    EXPECT_EQ(device->GetActiveColorSurfaceCount(), 1);
    // The width comes from the color target, which is 4 wide, and not from the 8 x 8 depth surface
    // bound with it.
    EXPECT_EQ(device->GetCurrentTargetWidth(), 4);
    device->SetViewport(RectInt{0, 0, 4, 4});
    // The qualified name is needed because the fixture's Color method hides the color type.
    device->Clear(kClearColor | kClearDepth, ::Color(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint;
    ID3D12Resource* readback = RecordReadBack(device->Core().GetContext(), color->views.resource, footprint);
    ASSERT_NE(readback, nullptr);
    // The copy is only recorded so far; the GPU has to finish it before the memory is mapped and
    // read.
    device->FinishAndWait();
    uint8_t* mapped = nullptr;
    ASSERT_TRUE(D3D12Succeeded(readback->Map(0, nullptr, reinterpret_cast<void**>(&mapped))));
    uint32_t pixel = 0;
    // Picks the last pixel, column 3 of row 3, at 4 bytes a pixel. Rows are padded to the
    // footprint's pitch: with a pitch of 256 the offset is 3 * 256 + 12 = 780.
    std::memcpy(&pixel, mapped + footprint.Footprint.RowPitch * 3 + 12, 4);
    // Opaque red: the bytes are FF 00 00 FF in RGBA order, read as a little-endian integer.
    EXPECT_EQ(pixel, 0xFF0000FFu);
    readback->Unmap(0, nullptr);
    ReleaseD3D12Object(readback);

    // Destroying a bound surface puts the back buffer back.
    ID3D12Resource* resource = color->views.resource;
    // Keeps the resource alive past its surface so that its reference count can still be asked
    // for.
    resource->AddRef();
    device->DestroyRenderSurface(m_Surfaces[0]);
    EXPECT_EQ(device->GetBindingState().Requested().targets.colors[0], &device->GetBackBufferColorViews());
    device->GetActiveColorSurface(active, 0);
    EXPECT_EQ(active, backColor) << "the back buffer is reported again";
    EXPECT_EQ(device->GetTextures().Find(7), nullptr);
    // AddRef returns the new count. The reference taken above and this one make two, so a third
    // must belong to the frame.
    EXPECT_GT(resource->AddRef(), 2u) << "the frame still holds it";
    resource->Release();

    // A surface the device does not own keeps its resource's owner.
    D3D12RenderSurface* back = Color(0, 4, 4, 1, 2, 0);
    ID3D12Resource* borrowed = back->views.resource;
    back->owned = false;
    // This extra reference makes it valid to call Release after the surface has let go; a result
    // of at least 1 means that another reference is still there.
    borrowed->AddRef();
    device->DestroySurfaceResources(back);
    EXPECT_EQ(back->views.resource, nullptr);
    EXPECT_GE(borrowed->Release(), 1u);
    device->FinishAndWait();
    // Presents enough frames for the deferred releases to run. After that the test's reference
    // must be the last one, so the final Release returns 0.
    for (int frame = 0; frame < 4; ++frame)
        device->PresentFrame();
    device->FinishAndWait();
    EXPECT_EQ(resource->Release(), 0u);
}

// A headset that supplies the resource of an eye texture when asked to,
// keeping a reference of its own until the surface is released.
class HeadsetResources : public VrModuleInterface
{
public:
    bool CreateEyeTextureSurface(void* nativeDevice, void* surface, bool& shaderViews, void** nativeTexture) override
    {
        ++asked;
        askedOn = nativeDevice;
        // Set before the decision, so it is true even when the headset declines.
        shaderViews = true;
        if (!give)
            return false;
        const auto* record = static_cast<const RenderSurface*>(surface);
        // The new resource's first reference stays with the headset. The class never releases it;
        // the test does that once the surface is gone.
        given = CreateD3D12SurfaceResource(record->width, record->height, 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, 2,
                                           1, nullptr, 1, DXGI_FORMAT_R8G8B8A8_TYPELESS);
        *nativeTexture = given;
        return given != nullptr;
    }
    bool TakeExternalSurface(uintptr_t nativeTexture, void*) override
    {
        // Only notes the address. Returning false leaves the texture with the player.
        told = nativeTexture;
        return false;
    }
    void ReleaseEyeTextureSurface(void* nativeDevice, void*) override
    {
        ++released;
        releasedOn = nativeDevice;
    }
    bool give = true;
    int asked = 0;
    int released = 0;
    // The resource the player made, as the headset was told of it.
    uintptr_t told = 0;
    void* askedOn = nullptr;
    void* releasedOn = nullptr;
    ID3D12Resource* given = nullptr;
};

TEST_F(D3D12RenderSurfacesTest, AnEyeTextureTakesTheHeadsetsResourceOrMakesItsOwnWhenItDeclines)
{
    HeadsetResources headset;
    SetVrModule(&headset);
    D3D12RenderSurface* eye = Color(9, 8, 8, 1, 2, kD3D12SurfaceVrEye);
    ASSERT_FALSE(Failed(eye));
    EXPECT_EQ(headset.asked, 1);
    EXPECT_EQ(headset.askedOn, static_cast<void*>(GetD3D12Device()));
    ASSERT_NE(headset.given, nullptr);
    EXPECT_EQ(eye->views.resource, headset.given);
    EXPECT_EQ(device->GetTextures().Find(9)->resource, headset.given);
    // Copied because the pointer is needed for the final Release, after the surface has been
    // destroyed.
    ID3D12Resource* given = headset.given;
    device->DestroyRenderSurface(m_Surfaces.back());
    EXPECT_EQ(headset.released, 1);
    EXPECT_EQ(headset.releasedOn, static_cast<void*>(GetD3D12Device()));
    device->FinishAndWait();
    for (int frame = 0; frame < 4; ++frame)
        device->PresentFrame();
    device->FinishAndWait();
    // The surface let its own reference go: the headset's is the last.
    EXPECT_EQ(given->Release(), 0u);

    // From here the headset is still asked, hence a count of 2, but gives nothing, so the device
    // makes the resource and tells the headset its address.
    headset.give = false;
    D3D12RenderSurface* own = Color(10, 8, 8, 1, 2, kD3D12SurfaceVrEye);
    ASSERT_FALSE(Failed(own));
    EXPECT_EQ(headset.asked, 2);
    EXPECT_NE(own->views.resource, nullptr);
    EXPECT_EQ(headset.told, reinterpret_cast<uintptr_t>(own->views.resource))
        << "a headset that submits the player's texture";
    // The headset lives on this test's stack, so it is unregistered before the scope ends. The
    // second surface is still alive and goes in TearDown, without a headset.
    SetVrModule(nullptr);
}

} // namespace
