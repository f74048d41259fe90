/*
 * Runs device operations on the fake runtime and compares the recorded call strings, reference
 * counts and bound-texture tables with what is expected. The fixture adds a texture id map,
 * surfaces it owns and two saved capability values to the base device. A test usually sets up its
 * state, moves the mark, acts, and then reads the calls; since reading moves the mark too, two
 * looks at the same calls need one saved list. Textures made by a test are deleted by it, while
 * surfaces are released in TearDown.
 */
#include "D3D11DeviceFixture.h"

#include "gfx/d3d11/D3D11Buffers.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11RenderTargets.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceProgram.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace
{

class D3D11DeviceOperationsTest : public D3D11DeviceTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp returns only from that function, so the pointer has
        // to be tested again here before it is used.
        D3D11DeviceTest::SetUp();
        if (!device)
            return;
        CreateTextureIdMap();
        GraphicsCaps& caps = GetGraphicsCaps();
        // The capabilities are one global object that outlives the test, so the values changed by
        // the fixture or by a test are saved here and put back in TearDown.
        m_SavedReversed = caps.usesReversedDepth;
        m_SavedSupported = caps.renderTextureFormatSupported[0];
        caps.renderTextureFormatSupported[0] = true;
        ResetD3D11RenderTargets();
        // The base SetUp has already marked once; resetting the targets may send calls of its own,
        // which must not count as a test's.
        Mark();
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp failed. Without a device SetUp returned before saving the
        // capabilities, so restoring them would write the false defaults of the members over the
        // real values.
        if (device)
        {
            // The targets go first so that no binding still names a surface whose objects are
            // released below. The surfaces must in turn go before the base destroys the device,
            // because releasing them uses its texture store.
            ResetD3D11RenderTargets();
            for (auto& surface : m_Colors)
                ReleaseD3D11SurfaceObjects(*surface, device->GetTextureStore());
            for (auto& surface : m_Depths)
                ReleaseD3D11SurfaceObjects(*surface, device->GetTextureStore());
            GetGraphicsCaps().usesReversedDepth = m_SavedReversed;
            GetGraphicsCaps().renderTextureFormatSupported[0] = m_SavedSupported;
        }
        D3D11DeviceTest::TearDown();
        DestroyTextureIdMap();
    }
    D3D11RenderSurface* ColorSurface(int32_t id)
    {
        // The vector holds pointers, so a surface keeps its address when the vector grows. Tests
        // rely on this when they ask for several surfaces and use the earlier ones afterwards.
        m_Colors.push_back(std::make_unique<D3D11RenderSurface>());
        D3D11RenderSurface& surface = *m_Colors.back();
        surface.textureId = id;
        surface.width = surface.height = 16;
        // A failed creation is recorded but does not stop the helper: the surface is returned
        // either way.
        EXPECT_TRUE(CreateD3D11ColorSurface(surface, 2, 0, device->GetTextureStore()));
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
    // A plain 4 x 4 RGBA texture with a view, registered under the id.
    ID3D11ShaderResourceView* RegisterTexture(int32_t id)
    {
        D3D11_TEXTURE2D_DESC desc = {4, 4, 1, 1, DXGI_FORMAT(28), {1, 0}, D3D11_USAGE_DEFAULT,
                                     D3D11_BIND_SHADER_RESOURCE, 0, 0};
        ID3D11Texture2D* texture = nullptr;
        ID3D11ShaderResourceView* view = nullptr;
        EXPECT_EQ(GetD3D11Device()->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        EXPECT_EQ(GetD3D11Device()->CreateShaderResourceView(texture, nullptr, &view), S_OK);
        // Neither object is released here, because registration takes over the references made
        // above. The upload test bears this out: after DeleteTexture the view's count is 0.
        EXPECT_TRUE(RegisterD3D11Texture(id, texture, view, nullptr, 28, false));
        return view;
    }

private:
    std::vector<std::unique_ptr<D3D11RenderSurface>> m_Colors;
    std::vector<std::unique_ptr<D3D11DepthSurface>> m_Depths;
    bool m_SavedReversed = false;
    bool m_SavedSupported = false;
};

TEST_F(D3D11DeviceOperationsTest, ClearsReachTheViewsOfTheLastBind)
{
    RenderSurface* colors[2] = {ColorSurface(31), ColorSurface(32)};
    D3D11DepthSurface* depth = Depth();
    ASSERT_TRUE(SetD3D11RenderTargets(2, colors, depth, 0, -1, 0, device->GetTextureStore(), true));
    ID3D11RenderTargetView* const* views = nullptr;
    ID3D11DepthStencilView* depthView = nullptr;
    // The bound views are asked for rather than taken from the surfaces, so the expected strings
    // name what a clear would really reach. The return value is the number of colour views.
    ASSERT_EQ(GetBoundD3D11Views(views, depthView), 2);
    ASSERT_EQ(depthView, depth->depthStencilView);
    const std::string depthName = FakeD3D11ObjectName(depthView);
    Mark();

    struct Case
    {
        // In these flags 1 is colour, 2 depth and 4 stencil. The runtime call has its own bits, 1
        // for depth and 2 for stencil, so 6 here becomes 3 there and 4 becomes 2.
        uint32_t flags;
        bool reversed;
        float depth;
        std::vector<std::string> calls;
    };
    // The components are exact binary fractions, so the recorded text shows them without rounding.
    const ::Color color(0.25f, 0.5f, 0.75f, 1.0f);
    const std::string first = "context.ClearRenderTargetView(" + FakeD3D11ObjectName(views[0]) + ",0.25 0.5 0.75 1)";
    const std::string second = "context.ClearRenderTargetView(" + FakeD3D11ObjectName(views[1]) + ",0.25 0.5 0.75 1)";
    const Case cases[] = {
        {1, false, 0.0f, {first, second}},
        // Depth and stencil together go in one call with both flags.
        {6, false, 0.25f, {"context.ClearDepthStencilView(" + depthName + ",3,0.25,7)"}},
        // Reversed depth stores 1 - d.
        {2, true, 0.0f, {"context.ClearDepthStencilView(" + depthName + ",1,1,7)"}},
        {4, false, 0.5f, {"context.ClearDepthStencilView(" + depthName + ",2,0.5,7)"}},
        {7, true, 0.75f, {first, second, "context.ClearDepthStencilView(" + depthName + ",3,0.25,7)"}},
    };
    // Take the last row: flags 7 clear both colour views and then the depth view, with runtime
    // flags 3. Reversed depth turns 0.75 into 1 - 0.75 = 0.25, and the stencil value 7 passes
    // through unchanged.
    for (const Case& c : cases)
    {
        GetGraphicsCaps().usesReversedDepth = c.reversed;
        device->Clear(c.flags, color, c.depth, 7);
        EXPECT_EQ(SentStarting("context.Clear"), c.calls) << "flags " << c.flags;
    }

    // Without a depth target only colours are cleared.
    RenderSurface* single = colors[0];
    ASSERT_TRUE(SetD3D11RenderTargets(1, &single, nullptr, 0, -1, 0, device->GetTextureStore(), true));
    Mark();
    // The flags still ask for depth and stencil, but no depth view is bound, so those two bits
    // lead to no call. The surface keeps its view across binds, which is why the earlier string
    // can be used again.
    device->Clear(7, color, 1.0f, 0);
    EXPECT_EQ(SentStarting("context.Clear"), std::vector<std::string>{first});
}

TEST_F(D3D11DeviceOperationsTest, RandomWriteTargetsBindBesideTheColoursAtOnce)
{
    RenderSurface* color = ColorSurface(33);
    ASSERT_TRUE(SetD3D11RenderTargets(1, &color, nullptr, 0, -1, 0, device->GetTextureStore(), true));
    EXPECT_EQ(device->GetActiveCubeFace(), -1);
    Mark();
    // No slot in use and none given: nothing to bind.
    device->SetRandomWriteTarget(1, 0);
    EXPECT_TRUE(Sent().empty());
    device->SetRandomWriteTarget(1, 5);
    // The bind is sent by the setter itself, without waiting for a draw, although no buffer or
    // texture was registered under id 5 in this test.
    EXPECT_EQ(SentStarting("context.OMSetRenderTargetsAndUnorderedAccessViews").size(), 1u);
    EXPECT_TRUE(HasD3D11RandomWriteTargets());
    // The random-write state is reached through free functions, so it is emptied here instead of
    // being left for whatever runs next.
    ClearRandomWriteTargets(device->GetTextureStore());
}

TEST_F(D3D11DeviceOperationsTest, BufferModesMapAsTheirUsageAsks)
{
    struct Case
    {
        int32_t mode;
        bool atOffset;
        D3D11_USAGE usage;
        UINT cpu;
        D3D11_MAP map;
    };
    // Mode 1 discards at any offset. Mode 2 discards only when writing from the start; at an
    // offset it maps with no-overwrite, which keeps the earlier contents and obliges the writer to
    // leave alone ranges the GPU may still read. Other values, here 0, 9 and -1, get default usage
    // with no CPU access.
    const Case cases[] = {
        {0, false, D3D11_USAGE_DEFAULT, 0, D3D11_MAP_WRITE},
        {0, true, D3D11_USAGE_DEFAULT, 0, D3D11_MAP_WRITE},
        {1, false, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_WRITE_DISCARD},
        {1, true, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_WRITE_DISCARD},
        {2, false, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_WRITE_DISCARD},
        {2, true, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_WRITE_NO_OVERWRITE},
        {9, true, D3D11_USAGE_DEFAULT, 0, D3D11_MAP_WRITE},
        {-1, false, D3D11_USAGE_DEFAULT, 0, D3D11_MAP_WRITE},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetD3D11BufferUsage(c.mode), c.usage) << c.mode;
        EXPECT_EQ(GetD3D11BufferCpuAccess(c.mode), c.cpu) << c.mode;
        EXPECT_EQ(GetD3D11BufferMapType(c.mode, c.atOffset), c.map) << c.mode << " " << c.atOffset;
    }
}

TEST_F(D3D11DeviceOperationsTest, UploadsUnbindFirstAndRegionUpdatesDoNot)
{
    ID3D11ShaderResourceView* view = RegisterTexture(3);
    // The fields are texture slot 4, sampler slot 2 and texture id 3, as the two table lookups
    // below show.
    const DeviceTextureBinding binding = {4, 2, 3};
    const std::string unbind = "context.PSSetShaderResources(4,1,null)";

    // Deleting a bound texture empties its slot and its table entries.
    device->SetProgramTextures(kProgramStageFragment, 1, &binding);
    Mark();
    device->DeleteTexture(3);
    EXPECT_EQ(SentStarting("context.PSSetShaderResources"), std::vector<std::string>{unbind});
    // Table 0 is looked up by texture slot and table 1 by sampler slot, hence 4 here and 2 in the
    // next line. The entry -1 means that nothing is known to be bound.
    EXPECT_EQ(device->GetBoundTexture(0, 2, 4), -1);
    EXPECT_EQ(device->GetBoundTexture(1, 2, 2), -1);
    EXPECT_EQ(FakeD3D11RefCount(view), 0);

    // A 4 x 4 level of four-byte texels takes exactly 64 bytes, which is also the dataSize given
    // below.
    const uint8_t pixels[64] = {9};
    TextureUploadParameters parameters = {};
    parameters.format = kTexFormatR8G8B8A8;
    parameters.width = parameters.height = 4;
    parameters.mipCount = 1;
    parameters.dataSize = sizeof pixels;
    device->UploadTexture2D(3, parameters, pixels);
    ASSERT_NE(FindD3D11Texture(3), nullptr);

    // Every upload override unbinds first; the sampler settings too.
    const std::function<void()> unbinding[] = {
        [&] { device->UploadTexture2D(3, parameters, pixels); },
        [&] { device->SetTextureSampler(3, 2, 1, 1, 0, 0.0f, false, 0, 0); },
        [&] { device->UploadCubemap(3, pixels, 0, 0, 0, kTexFormatR8G8B8A8, 1, 0, 0); },
    };
    for (const auto& operation : unbinding)
    {
        // The previous round emptied the slot, so the texture is bound anew. That bind itself
        // sends a PSSetShaderResources call, and the mark must come after it or the comparison
        // would find two calls.
        device->SetProgramTextures(kProgramStageFragment, 1, &binding);
        Mark();
        operation();
        EXPECT_EQ(SentStarting("context.PSSetShaderResources"), std::vector<std::string>{unbind});
    }

    // The region update writes into the bound texture and leaves it bound.
    device->SetProgramTextures(kProgramStageFragment, 1, &binding);
    Mark();
    TextureUploadParameters region = parameters;
    region.width = region.height = 2;
    device->UploadTextureSubImage2D(3, region, pixels);
    // The calls are kept in a list because two questions are asked of them, and a second Sent
    // would come back empty.
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), unbind), 0);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& call) { return call.rfind("context.UpdateSubresource(", 0) == 0; }),
              1);
    EXPECT_EQ(device->GetBoundTexture(0, 2, 4), 3);

    // A rectangle in the texture's own bytes lands where it says; one that
    // does not fit, or comes with too few bytes, is refused.
    const uint8_t rgba[2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The fields are id 3, x 1, y 2, width 2, height 1 and the byte count, 2 x 1 x 4 = 8.
    const TextureRegionUpdate update = {3, 1, 2, 2, 1, sizeof rgba};
    device->UpdateTextureRegion(update, rgba);
    const std::vector<uint8_t> level = FakeD3D11ReadSubresource(FindD3D11Texture(3)->resource, 0);
    ASSERT_EQ(level.size(), 64u);
    // A row is 4 x 4 = 16 bytes, so row 2 starts at 32 and column 1 at 36. The second texel
    // follows at 40 and starts with the fifth source byte, 5.
    EXPECT_EQ(level[2 * 16 + 4], 1);
    EXPECT_EQ(level[2 * 16 + 8], 5);
    EXPECT_EQ(device->GetBoundTexture(0, 2, 4), 3);
    Mark();
    LogCapture log;
    // Starting at x 3 with width 2 would reach column 5 of a texture 4 wide. The next update fits
    // the texture, but its 2 x 2 texels need 16 bytes and only 8 are given. Each refusal logs one
    // record and sends no update.
    device->UpdateTextureRegion(TextureRegionUpdate{3, 3, 0, 2, 1, sizeof rgba}, rgba);
    device->UpdateTextureRegion(TextureRegionUpdate{3, 0, 0, 2, 2, sizeof rgba}, rgba);
    EXPECT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_TRUE(SentStarting("context.UpdateSubresource").empty());
    device->DeleteTexture(3);
}

TEST_F(D3D11DeviceOperationsTest, ARegionUpdateBringsTheTexturesEngineFormatAndIsConvertedAsItsUploads)
{
    // Three-byte texels have no DXGI format of their own: the texture holds
    // four bytes a texel, and a region in its engine format is widened.
    TextureUploadParameters parameters = {};
    parameters.format = kTexFormatR8G8B8;
    parameters.width = parameters.height = 4;
    parameters.mipCount = 1;
    const std::vector<uint8_t> pixels(4 * 4 * 3, 0);
    parameters.dataSize = uint32_t(pixels.size());
    device->UploadTexture2D(6, parameters, pixels.data());
    ASSERT_NE(FindD3D11Texture(6), nullptr);
    const uint8_t rgb[2 * 3] = {10, 20, 30, 40, 50, 60};
    Mark();
    // Two texels in the engine format are 2 x 3 = 6 bytes. The size must be judged by that format:
    // measured in the texture's four-byte texels the same region would need 8 and be refused.
    device->UpdateTextureRegion(TextureRegionUpdate{6, 1, 2, 2, 1, sizeof rgb}, rgb);
    EXPECT_EQ(SentStarting("context.UpdateSubresource").size(), 1u);
    const std::vector<uint8_t> level = FakeD3D11ReadSubresource(FindD3D11Texture(6)->resource, 0);
    ASSERT_EQ(level.size(), 64u);
    const uint8_t* texel = &level[2 * 16 + 4];
    // The missing fourth channel is filled with 255, so the six source bytes become eight.
    EXPECT_EQ(std::vector<uint8_t>(texel, texel + 8), (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));
    device->DeleteTexture(6);
}

TEST_F(D3D11DeviceOperationsTest, DebugNamesAreClearedThenSet)
{
    ID3D11ShaderResourceView* view = RegisterTexture(5);
    ID3D11Resource* texture = FindD3D11Texture(5)->resource;
    // Names may have been set before this point, so the sizes are compared with this starting list
    // and not with an empty one.
    const std::vector<UINT> before = FakeD3D11DebugNameSizes(texture);
    device->SetTextureName(5, "Grass");
    std::vector<UINT> sizes = FakeD3D11DebugNameSizes(texture);
    ASSERT_EQ(sizes.size(), before.size() + 2);
    EXPECT_EQ(sizes[before.size()], 0u) << "the old name is cleared first";
    // The size is the five letters of the name, without a terminating zero.
    EXPECT_EQ(sizes[before.size() + 1], 5u);
    EXPECT_EQ(FakeD3D11DebugName(texture), "Grass");

    // Buffers and surfaces are named through their own objects; nothing
    // happens for objects that do not exist.
    DeviceBuffer* buffer = device->CreateVertexBuffer();
    // The name goes on the object that GetBuffer returns, so the buffer is given 16 bytes of
    // storage first; no contents are needed for that.
    device->UpdateBuffer(buffer, 0, 0, 16, nullptr, 0);
    device->SetBufferName(buffer, "Mesh vertices");
    EXPECT_EQ(FakeD3D11DebugName(static_cast<D3D11Buffer*>(buffer)->GetBuffer()), "Mesh vertices");
    D3D11RenderSurface* color = ColorSurface(6);
    device->SetSurfaceName(color, "Camera target");
    EXPECT_EQ(FakeD3D11DebugName(color->texture), "Camera target");
    device->SetTextureName(77, "Nothing");
    device->SetBufferName(nullptr, "Nothing");
    device->SetSurfaceName(nullptr, "Nothing");
    device->SetProgramName(nullptr, "Nothing");
    device->DeleteBuffer(buffer);
    (void)view;
    device->DeleteTexture(5);
}

TEST_F(D3D11DeviceOperationsTest, OutsideTexturesKeepTheCallersCount)
{
    D3D11_TEXTURE2D_DESC desc = {4, 4, 1, 1, DXGI_FORMAT(28), {1, 0}, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(GetD3D11Device()->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    ASSERT_EQ(GetD3D11Device()->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    // The starting counts are measured, not assumed, because the view may hold a reference to its
    // texture besides the one the caller owns.
    const int viewRefs = FakeD3D11RefCount(view);
    const int textureRefs = FakeD3D11RefCount(texture);

    device->RegisterExternalTexture(8, view, 2);
    // Only the view was handed over, so the device finds the resource behind it. The cast to
    // ID3D11Resource comes before the one to void* so that both sides are pointers to the same
    // interface.
    EXPECT_EQ(device->GetNativeTexturePointer(8), static_cast<void*>(static_cast<ID3D11Resource*>(texture)));
    EXPECT_EQ(FakeD3D11RefCount(view), viewRefs);
    const DeviceTextureBinding binding = {0, 0, 8};
    device->SetProgramTextures(kProgramStageFragment, 1, &binding);
    EXPECT_EQ(device->GetBoundTexture(0, 2, 0), 8);
    device->UnregisterExternalTexture(8);
    EXPECT_EQ(device->GetNativeTexturePointer(8), nullptr);
    // Unregistering also clears the bound-texture entry, so the slot does not go on naming an id
    // that is gone.
    EXPECT_EQ(device->GetBoundTexture(0, 2, 0), -1);
    EXPECT_EQ(FakeD3D11RefCount(view), viewRefs);
    EXPECT_EQ(FakeD3D11RefCount(texture), textureRefs);
    // The test still owns its two references. Had the device dropped one of them, these releases
    // would be one too many and the fake would count them.
    view->Release();
    texture->Release();
    EXPECT_EQ(FakeD3D11OverReleases(), 0);
}

TEST_F(D3D11DeviceOperationsTest, RenderSurfaceRecordsAreThe64BitSizes)
{
    // The records hold pointers, so they are larger than the 32-bit 68 and 56.
    EXPECT_EQ(device->GetRenderSurfaceSize(kRenderSurfaceColor), int32_t(sizeof(D3D11RenderSurface)));
    EXPECT_EQ(device->GetRenderSurfaceSize(kRenderSurfaceDepth), int32_t(sizeof(D3D11DepthSurface)));
    EXPECT_GT(sizeof(D3D11RenderSurface), 68u);
    EXPECT_GT(sizeof(D3D11DepthSurface), 56u);
}

} // namespace
