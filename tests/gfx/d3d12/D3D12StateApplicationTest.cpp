/*
 * Tests how a requested block of graphics or compute state becomes D3D12 commands. A test fills
 * the fixture's requested block and binding tables and hands them to the command context, which
 * compares them with what it last applied and records the differences. Some tests watch the
 * recorded calls and barriers through a spy on the command list; others run small shader programs
 * and compare the texels read back. Applying without binding tables sets targets and viewport
 * alone, the way a clear does, while applying with them also prepares a draw.
 */
#include "gfx/d3d12/D3D12StateApplication.h"

#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"

#include "D3D12TestPrograms.h"
#include "D3D12TestSupport.h"

#include <cstring>

namespace
{

// Every texture here is 16 x 16, the size the viewports, clear rectangles and ReadBack count on.
// The caller owns the returned reference.
ID3D12Resource* CreateTexture(DXGI_FORMAT format, D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES state,
                              uint32_t samples = 1)
{
    return CreateCommittedTexture2D(format, 16, 16, samples, flags, state);
}

// Builds the description of a colour target without creating any view. A null resource is allowed
// and stands for a target that cannot be bound. Both formats are filled in, so a request for sRGB
// writes can be told from a linear one.
D3D12SurfaceViews ColorSurface(ID3D12Resource* resource, uint32_t samples = 1)
{
    D3D12SurfaceViews surface = {};
    surface.resource = resource;
    surface.renderTargetView.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    surface.renderTargetView.ViewDimension =
        samples > 1 ? D3D12_RTV_DIMENSION_TEXTURE2DMS : D3D12_RTV_DIMENSION_TEXTURE2D;
    surface.linearFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
    surface.srgbFormat = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    surface.sampleCount = samples;
    return surface;
}

// The depth format has no stencil part; a test that needs stencil replaces it in the returned
// copy.
D3D12SurfaceViews DepthSurface(ID3D12Resource* resource)
{
    D3D12SurfaceViews surface = {};
    surface.resource = resource;
    surface.depthStencilView.Format = DXGI_FORMAT_D32_FLOAT;
    surface.depthStencilView.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
    surface.sampleCount = 1;
    return surface;
}

// Two colour textures and a depth texture, with a requested block that
// draws into the first colour target and the depth target.
class D3D12StateTest : public D3D12DeviceTest
{
protected:
    void SetUp() override
    {
        D3D12DeviceTest::SetUp();
        // After a skip or a failure in the base there may be no device, so nothing is created and
        // the pointers keep their null defaults.
        if (IsSkipped() || HasFatalFailure())
            return;
        for (ID3D12Resource*& color : m_Colors)
        {
            color = CreateTexture(DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                  D3D12_RESOURCE_STATE_RENDER_TARGET);
            ASSERT_NE(color, nullptr);
        }
        m_Depth = CreateTexture(DXGI_FORMAT_D32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL,
                                D3D12_RESOURCE_STATE_DEPTH_WRITE);
        ASSERT_NE(m_Depth, nullptr);
        m_ColorViews[0] = ColorSurface(m_Colors[0]);
        m_ColorViews[1] = ColorSurface(m_Colors[1]);
        m_DepthView = DepthSurface(m_Depth);
        // The block stores pointers to the surfaces, so they are members that live as long as it
        // does.
        m_Requested.targets.colors[0] = &m_ColorViews[0];
        m_Requested.targets.depth = &m_DepthView;
        m_Requested.targets.colorCount = 1;
        // -1 means that no particular cube face or depth slice is asked for.
        m_Requested.targets.cubeFace = -1;
        m_Requested.targets.depthSlice = -1;
        // Viewport and scissor are x, y, width and height; x and y keep the 0 they start with.
        m_Requested.viewport[2] = m_Requested.viewport[3] = 16;
        m_Requested.scissor[2] = m_Requested.scissor[3] = 16;
        // A new block holds -1, which stands for no reference set; 0 is a real value that gets
        // recorded.
        m_Requested.stencilReference = 0;
        // All tables start with null resources and null constant buffers, and tests fill in just
        // the slots they use.
        std::memset(&m_Bindings, 0, sizeof m_Bindings);
    }
    void TearDown() override
    {
        // The recorded list refers to the textures and vertex buffers, so it is submitted before
        // their references are dropped.
        if (m_Device)
            m_Device->Submit();
        for (ID3D12Resource*& color : m_Colors)
            ReleaseD3D12Object(color);
        ReleaseD3D12Object(m_Depth);
        for (ID3D12Resource*& extra : m_Extra)
            ReleaseD3D12Object(extra);
        D3D12DeviceTest::TearDown();
    }
    D3D12CommandContext& Context() { return m_Device->GetContext(); }
    // Applies the requested block and draws one triangle of the vertices
    // (kept until the list ran); false when the state cannot draw.
    template <size_t N> bool DrawTriangle(const float (&corners)[3][N])
    {
        // Lies in an upload heap, where the CPU can write it directly; such a buffer stays in the
        // generic read state.
        ID3D12Resource* vertices =
            CreateTestBuffer(D3D12_HEAP_TYPE_UPLOAD, sizeof corners, D3D12_RESOURCE_STATE_GENERIC_READ);
        void* mapped = nullptr;
        if (!vertices || !D3D12Succeeded(vertices->Map(0, nullptr, &mapped)))
            return false;
        // TearDown releases it after submitting, so the buffer outlives the recorded draw.
        m_Extra.push_back(vertices);
        std::memcpy(mapped, corners, sizeof corners);
        vertices->Unmap(0, nullptr);
        D3D12CommandContext& context = Context();
        // Must come before the question below, which answers for the state just applied: a
        // pipeline or root signature that could not be made shows up there.
        context.ApplyGraphicsState(m_Requested, &m_Bindings);
        if (!context.CanDraw())
            return false;
        ID3D12GraphicsCommandList* list = context.GetCommandList();
        // The stride follows from the array type: four floats per vertex give 16 bytes and 48 in
        // all, five give 20 and 60.
        const D3D12_VERTEX_BUFFER_VIEW view = {vertices->GetGPUVirtualAddress(), UINT(sizeof corners),
                                               UINT(sizeof corners[0])};
        list->IASetVertexBuffers(0, 1, &view);
        list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        list->DrawInstanced(3, 1, 0, 0);
        return true;
    }

    ID3D12Resource* m_Colors[2] = {};
    ID3D12Resource* m_Depth = nullptr;
    // Released after the list ran.
    std::vector<ID3D12Resource*> m_Extra;
    D3D12SurfaceViews m_ColorViews[2];
    D3D12SurfaceViews m_DepthView;
    GraphicsStateBlock m_Requested;
    BindingTables m_Bindings;
};

// Copies the first level of a 16 x 16 RGBA8 texture into a read-back buffer
// on the context's list, runs the list and waits; the texels by row.
std::vector<uint32_t> ReadBack(D3D12DeviceCore& device, ID3D12Resource* texture)
{
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint;
    ID3D12Resource* buffer = RecordReadBack(device.GetContext(), texture, footprint);
    // An expectation rather than an assertion, since gtest's fatal assertions cannot be used in a
    // function that returns a value. The empty vector then fails the caller's size check.
    EXPECT_NE(buffer, nullptr);
    if (!buffer)
        return {};
    device.Submit();
    // The buffer holds the texels only once the GPU has run the copy.
    device.WaitForIdle();
    std::vector<uint32_t> texels(16 * 16);
    uint8_t* mapped = nullptr;
    if (D3D12Succeeded(buffer->Map(0, nullptr, reinterpret_cast<void**>(&mapped))))
    {
        // Rows are copied one by one because the buffer's pitch is aligned to 256 bytes while a
        // row of texels takes 16 * 4 = 64.
        for (uint32_t y = 0; y < 16; ++y)
            std::memcpy(&texels[y * 16], mapped + y * footprint.Footprint.RowPitch, 16 * 4);
        buffer->Unmap(0, nullptr);
    }
    ReleaseD3D12Object(buffer);
    return texels;
}

} // namespace

// ApplyGraphicsState returns whether it recorded anything. The test repeats and varies one request
// and counts the calls that reach the list.
TEST_F(D3D12StateTest, OnlyWhatChangedIsRecorded)
{
    D3D12CommandContext& context = Context();
    // Wraps the live list, so the calls are both counted and recorded.
    CommandListSpy spy(context.GetCommandList());
    EXPECT_TRUE(context.ApplyGraphicsState(m_Requested, nullptr));
    EXPECT_EQ(spy.Count("OMSetRenderTargets"), 1u);
    EXPECT_EQ(spy.Count("RSSetViewports"), 1u);
    EXPECT_EQ(spy.Count("RSSetScissorRects"), 1u);
    EXPECT_EQ(spy.Count("OMSetStencilRef"), 1u);

    spy.calls.clear();
    EXPECT_FALSE(context.ApplyGraphicsState(m_Requested, nullptr));
    EXPECT_TRUE(spy.calls.empty());

    // Only the width changes, and neither the targets nor the scissor may be set again for it.
    m_Requested.viewport[2] = 8;
    EXPECT_TRUE(context.ApplyGraphicsState(m_Requested, nullptr));
    EXPECT_EQ(spy.calls, std::vector<std::string>{"RSSetViewports"});

    // A forgotten state (stencil reference -1) is set again.
    context.ForgetAppliedState();
    // -1 differs from any reference a draw requests, so the next apply is bound to set it again.
    EXPECT_EQ(context.GetAppliedGraphicsState().stencilReference, -1);
    spy.calls.clear();
    context.ApplyGraphicsState(m_Requested, nullptr);
    EXPECT_EQ(spy.Count("OMSetStencilRef"), 1u);

    // Unchanged targets only move back into their states.
    context.SetResourceState(m_Colors[0], D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    // Cleared after the state change above, so that its barrier is not counted with those of the
    // apply.
    spy.calls.clear();
    spy.barriers.clear();
    // Returns true for a barrier alone: the targets are still bound, but the texture had left the
    // state that rendering into it needs.
    EXPECT_TRUE(context.ApplyGraphicsState(m_Requested, nullptr));
    EXPECT_EQ(spy.calls, std::vector<std::string>{"ResourceBarrier"});
    ASSERT_EQ(spy.barriers.size(), 1u);
    EXPECT_EQ(spy.barriers[0].Transition.StateAfter, D3D12_RESOURCE_STATE_RENDER_TARGET);
}

// The depth target's state follows whether the draw writes it: a draw that
// tests depth or stencil and writes neither reads it (the layout a
// Vulkan-based runtime renders such a pipeline in), one that tests neither
// leaves it as it was, a clear writes it.
TEST_F(D3D12StateTest, TheDepthTargetIsReadOnlyForDrawsThatWriteNoDepthOrStencil)
{
    // A second depth texture, since the fixture's own has no stencil and the same stencil state
    // must act differently on the two.
    ID3D12Resource* stencilDepth = CreateTexture(DXGI_FORMAT_D32_FLOAT_S8X24_UINT,
                                                 D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL, D3D12_RESOURCE_STATE_DEPTH_WRITE);
    ASSERT_NE(stencilDepth, nullptr);
    m_Extra.push_back(stencilDepth);
    D3D12SurfaceViews stencilView = DepthSurface(stencilDepth);
    stencilView.depthStencilView.Format = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
    // Known to the device as its own targets are, so that the list puts
    // them in the states it asks for.
    m_Device->SetResourceState(m_Depth, D3D12_RESOURCE_STATE_DEPTH_WRITE);
    m_Device->SetResourceState(stencilDepth, D3D12_RESOURCE_STATE_DEPTH_WRITE);

    // The first field is the write flag, and the two descriptions differ in it alone.
    const DepthStateDescription writes = {1, 4, {}};
    const DepthStateDescription tests = {0, 4, {}};
    const StencilStateDescription::Face keep = {8, 0, 0, 0};
    // This state and the next differ in the third field, the write mask. Every face operation is
    // the same, so the mask decides whether stencil counts as written.
    const StencilStateDescription masked = {1, 0xFF, 0, 0, keep, keep};
    const StencilStateDescription writing = {1, 0xFF, 0xFF, 0, keep, keep};
    // The order of the rows matters. Those without a depth test expect the state the row before
    // left behind, once after a write and once after a read.
    const struct
    {
        const char* what;
        const DepthStateDescription* depth;
        const StencilStateDescription* stencil;
        bool withStencil;
        uint32_t expected;
    } cases[] = {
        {"depth write", &writes, nullptr, false, D3D12_RESOURCE_STATE_DEPTH_WRITE},
        {"no depth test after a write", nullptr, nullptr, false, D3D12_RESOURCE_STATE_DEPTH_WRITE},
        {"depth test alone", &tests, nullptr, false, D3D12_RESOURCE_STATE_DEPTH_READ},
        {"no depth test after a read", nullptr, nullptr, false, D3D12_RESOURCE_STATE_DEPTH_READ},
        {"stencil without a write mask", &tests, &masked, true, D3D12_RESOURCE_STATE_DEPTH_READ},
        {"stencil writes", &tests, &writing, true, D3D12_RESOURCE_STATE_DEPTH_WRITE},
        {"stencil writes on a format without stencil", &tests, &writing, false, D3D12_RESOURCE_STATE_DEPTH_READ},
        {"depth write after a read-only draw", &writes, nullptr, false, D3D12_RESOURCE_STATE_DEPTH_WRITE},
    };
    D3D12CommandContext& context = Context();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Requested.targets.depth = c.withStencil ? &stencilView : &m_DepthView;
        m_Requested.key.depthState = c.depth;
        m_Requested.key.stencilState = c.stencil;
        // Passing the bindings makes this a draw, for which the depth and stencil descriptions are
        // taken into account.
        context.ApplyGraphicsState(m_Requested, &m_Bindings);
        // Reads the state tracked by the context, so no barrier has to be caught.
        const ResourceStateEntry* entry = context.FindResourceState(c.withStencil ? stencilDepth : m_Depth);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->currentState, c.expected);
    }
    // A clear of the target writes it, whatever the last draw did.
    m_Requested.targets.depth = &m_DepthView;
    m_Requested.key.depthState = &tests;
    m_Requested.key.stencilState = nullptr;
    // Brings the target into the read state first, so that the next call has something to change.
    context.ApplyGraphicsState(m_Requested, &m_Bindings);
    // Without bindings the call prepares a clear. The depth description still asks for reading
    // alone, yet the target has to become writable.
    context.ApplyGraphicsState(m_Requested, nullptr);
    EXPECT_EQ(context.FindResourceState(m_Depth)->currentState, uint32_t(D3D12_RESOURCE_STATE_DEPTH_WRITE));
}

TEST_F(D3D12StateTest, AColorTargetWithoutResourceEndsTheBindingAndRebindsNextTime)
{
    // Slot 1 has a surface but no resource, between two usable targets in slots 0 and 2.
    D3D12SurfaceViews empty = ColorSurface(nullptr);
    m_Requested.targets.colors[1] = &empty;
    m_Requested.targets.colors[2] = &m_ColorViews[1];
    m_Requested.targets.colorCount = 3;
    D3D12CommandContext& context = Context();
    CommandListSpy spy(context.GetCommandList());
    context.ApplyGraphicsState(m_Requested, nullptr);
    EXPECT_EQ(spy.Count("OMSetRenderTargets"), 1u);
    // Binding stops at the first surface without a resource: one target is set, and the usable one
    // in slot 2 is not reached.
    EXPECT_EQ(spy.lastTargetCount, 1u);
    // The apply writes this mark into the requested block itself, which is why the same unchanged
    // block binds again on the next call.
    EXPECT_TRUE(m_Requested.rebindTargets);
    context.ApplyGraphicsState(m_Requested, nullptr);
    EXPECT_EQ(spy.Count("OMSetRenderTargets"), 2u) << "an incomplete binding is made again";

    // Depth alone is a complete binding.
    m_Requested.targets.colorCount = 0;
    // Targets differ from the last ones, so this is the third OMSetRenderTargets call. It clears
    // the mark, and the repeat after it adds no fourth.
    context.ApplyGraphicsState(m_Requested, nullptr);
    EXPECT_FALSE(m_Requested.rebindTargets);
    EXPECT_EQ(spy.lastTargetCount, 0u);
    context.ApplyGraphicsState(m_Requested, nullptr);
    EXPECT_EQ(spy.Count("OMSetRenderTargets"), 3u);
}

// BuildRenderTargetViewDesc works on plain data, so this needs no device. The test goes through
// the view dimensions with face, slice and mip given or left at -1.
TEST(D3D12RenderTargetViewDesc, DimensionFaceSliceAndMip)
{
    // A face wins over a slice: face 4 with slice 2 starts at 4. Face 9 is cut to 5, the last face
    // of a cube. With neither given, the stored range of 7 and 6 is kept. Mip 3 becomes 0 when
    // rendering to a mip is not asked for, and multisampled arrays have no mip to set.
    const struct
    {
        D3D12_RTV_DIMENSION dimension;
        int32_t face, slice, mip;
        bool renderToMip;
        UINT mipSlice, first, size;
    } cases[] = {
        {D3D12_RTV_DIMENSION_TEXTURE2D, -1, -1, 3, true, 3, 0, 0},
        {D3D12_RTV_DIMENSION_TEXTURE2D, -1, -1, 3, false, 0, 0, 0},
        {D3D12_RTV_DIMENSION_TEXTURE2DARRAY, 4, 2, 1, true, 1, 4, 1},
        {D3D12_RTV_DIMENSION_TEXTURE2DARRAY, 9, -1, 0, true, 0, 5, 1},
        {D3D12_RTV_DIMENSION_TEXTURE2DARRAY, -1, 2, 0, true, 0, 2, 1},
        {D3D12_RTV_DIMENSION_TEXTURE2DARRAY, -1, -1, 0, true, 0, 7, 6},
        {D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY, 2, -1, 5, true, 0, 2, 1},
        {D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY, -1, 3, 0, true, 0, 3, 1},
        {D3D12_RTV_DIMENSION_TEXTURE3D, -1, 5, 2, true, 2, 5, 1},
        {D3D12_RTV_DIMENSION_TEXTURE3D, -1, -1, 2, true, 2, 7, UINT(-1)},
    };
    for (const auto& c : cases)
    {
        D3D12SurfaceViews surface = ColorSurface(nullptr);
        surface.renderTargetView.ViewDimension = c.dimension;
        // Stored values that an unfilled field keeps.
        surface.renderTargetView.Texture2DArray.FirstArraySlice = 7;
        surface.renderTargetView.Texture2DArray.ArraySize = 6;
        // The view description keeps its per-dimension fields in a union, so the values written
        // through Texture2DArray do not line up for the other layouts and are written again
        // through the right member.
        if (c.dimension == D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY)
            surface.renderTargetView.Texture2DMSArray = {7, 6};
        // The stored depth range is 6, but with no slice given the expected size is -1, which in
        // D3D12 means all slices from the first one on. The first slice stays 7.
        if (c.dimension == D3D12_RTV_DIMENSION_TEXTURE3D)
            surface.renderTargetView.Texture3D = {0, 7, 6};
        RenderTargetSet set = {};
        set.cubeFace = c.face;
        set.depthSlice = c.slice;
        set.mipLevel = c.mip;
        // The third argument asks for sRGB writes, so the result has the surface's sRGB format in
        // place of the linear one stored in the view.
        const D3D12_RENDER_TARGET_VIEW_DESC desc = BuildRenderTargetViewDesc(surface, set, true, c.renderToMip);
        EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
        // Compares just the union member that belongs to the dimension, as the others share its
        // memory.
        switch (c.dimension)
        {
        case D3D12_RTV_DIMENSION_TEXTURE2D:
            EXPECT_EQ(desc.Texture2D.MipSlice, c.mipSlice);
            break;
        case D3D12_RTV_DIMENSION_TEXTURE2DARRAY:
            EXPECT_EQ(desc.Texture2DArray.MipSlice, c.mipSlice);
            EXPECT_EQ(desc.Texture2DArray.FirstArraySlice, c.first) << c.face << " " << c.slice;
            EXPECT_EQ(desc.Texture2DArray.ArraySize, c.size);
            break;
        case D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY:
            EXPECT_EQ(desc.Texture2DMSArray.FirstArraySlice, c.first);
            EXPECT_EQ(desc.Texture2DMSArray.ArraySize, c.size);
            break;
        default:
            EXPECT_EQ(desc.Texture3D.MipSlice, c.mipSlice);
            EXPECT_EQ(desc.Texture3D.FirstWSlice, c.first);
            EXPECT_EQ(desc.Texture3D.WSize, c.size);
        }
    }
}

// FillTargetFormats copies what a pipeline depends on, the formats and the sample count, from the
// bound targets into the pipeline key.
TEST_F(D3D12StateTest, TargetFormatsGoIntoTheKey)
{
    FillTargetFormats(m_Requested);
    EXPECT_EQ(m_Requested.key.renderTargetFormats[0], uint32_t(DXGI_FORMAT_R8G8B8A8_UNORM));
    // Slot 1 is beyond the count of 1, and unused slots must be 0 for equal target sets to give
    // equal keys.
    EXPECT_EQ(m_Requested.key.renderTargetFormats[1], 0u);
    EXPECT_EQ(m_Requested.key.depthFormat, uint32_t(DXGI_FORMAT_D32_FLOAT));
    EXPECT_EQ(m_Requested.key.sampleCount, 1u);

    ID3D12Resource* multisampled = CreateTexture(DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                                 D3D12_RESOURCE_STATE_RENDER_TARGET, 4);
    ASSERT_NE(multisampled, nullptr);
    // Four samples in slot 0 and one in slot 1. The block is read for its formats here and never
    // applied, so the mixture does not reach D3D12.
    D3D12SurfaceViews views = ColorSurface(multisampled, 4);
    m_Requested.targets.colors[0] = &views;
    m_Requested.targets.colors[1] = &m_ColorViews[1];
    m_Requested.targets.colorCount = 2;
    m_Requested.targets.depth = nullptr;
    m_Requested.flags = kStateSRGBWrite;
    // Refills a key that still holds the first result: the depth format has to be reset to 0, not
    // just left alone.
    FillTargetFormats(m_Requested);
    EXPECT_EQ(m_Requested.key.renderTargetFormats[1], uint32_t(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB));
    EXPECT_EQ(m_Requested.key.depthFormat, 0u);
    EXPECT_EQ(m_Requested.key.sampleCount, 4u);
    // With neither colour nor depth the sample count falls back to 1, as a pipeline cannot have 0
    // samples.
    m_Requested.targets.colorCount = 0;
    FillTargetFormats(m_Requested);
    EXPECT_EQ(m_Requested.key.sampleCount, 1u);
    // Handed over at the end for TearDown to release.
    m_Extra = {multisampled};
}

TEST_F(D3D12StateTest, TablesFollowTheRootSignatureAndBatchTheirBarriers)
{
    // Plain buffers serve as both resources, because the test looks at barriers and table calls
    // and never draws.
    ID3D12Resource* texture = CreateTestBuffer(D3D12_HEAP_TYPE_DEFAULT, 256, D3D12_RESOURCE_STATE_COMMON);
    ID3D12Resource* writable = CreateTestBuffer(D3D12_HEAP_TYPE_DEFAULT, 256, D3D12_RESOURCE_STATE_COMMON);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(writable, nullptr);
    const D3D12NullDescriptors& nulls = m_Device->GetNullDescriptors();
    // The vertex stage has one texture and one buffer; the pixel stage has a
    // texture bound but no slots in the layout.
    m_Requested.layout.srvCounts[0] = 1;
    // Two constant buffer slots are declared and slot 0 stays without a record, so the apply has
    // to cope with an empty slot as well as a filled one.
    m_Requested.layout.constantBufferCounts[0] = 2;
    m_Requested.layout.uavCountAndCompute = 1;
    // Replaces the zeroed handles from SetUp, so that the slots without a resource still name a
    // real descriptor.
    for (D3D12StageBindings& stage : m_Bindings.stages)
        for (auto& srv : stage.srvs)
            srv = nulls.texture.cpu;
    for (auto& uav : m_Bindings.uavs)
        uav = nulls.unorderedAccess.cpu;
    m_Bindings.stages[0].srvResources[0] = texture;
    // The writable buffer is also bound as a pixel shader input. As the layout gives that stage no
    // slots, this must not ask for a read state that would conflict with unordered access.
    m_Bindings.stages[1].srvResources[0] = writable;
    m_Bindings.uavResources[0] = writable;
    uint8_t data[100];
    std::memset(data, 7, sizeof data);
    // The record holds the size, the data, the changed mark and the GPU address, which is 0 until
    // the first upload.
    D3D12ConstantBufferRecord buffer = {sizeof data, data, true, 0};
    m_Bindings.stages[0].constantBuffers[1] = &buffer;

    D3D12CommandContext& context = Context();
    // Both start in a state that no table uses, so each needs a transition.
    context.SetResourceState(texture, D3D12_RESOURCE_STATE_COPY_DEST);
    context.SetResourceState(writable, D3D12_RESOURCE_STATE_COPY_DEST);
    CommandListSpy spy(context.GetCommandList());
    context.ApplyGraphicsState(m_Requested, &m_Bindings);
    EXPECT_EQ(spy.Count("SetGraphicsRootSignature"), 1u);
    EXPECT_EQ(spy.Count("SetGraphicsRootDescriptorTable"), 2u) << "the vertex table and the UAV table";
    // Both transitions travel in a single ResourceBarrier call.
    EXPECT_EQ(spy.barrierCalls, 1);
    ASSERT_EQ(spy.barriers.size(), 2u);
    EXPECT_EQ(spy.barriers[0].Transition.pResource, texture);
    EXPECT_EQ(spy.barriers[0].Transition.StateAfter, D3D12_RESOURCE_STATE_GENERIC_READ);
    EXPECT_EQ(spy.barriers[1].Transition.pResource, writable);
    EXPECT_EQ(spy.barriers[1].Transition.StateAfter, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    // Marked as a texture, the same slot is read in the shader resource states.
    m_Bindings.stages[0].srvTextures = 1;
    context.ApplyGraphicsState(m_Requested, &m_Bindings);
    // The spy's list keeps growing; the third entry is the one new transition, and the writable
    // buffer needs none.
    ASSERT_EQ(spy.barriers.size(), 3u);
    EXPECT_EQ(spy.barriers[2].Transition.pResource, texture);
    EXPECT_EQ(spy.barriers[2].Transition.StateBefore, D3D12_RESOURCE_STATE_GENERIC_READ);
    EXPECT_EQ(spy.barriers[2].Transition.StateAfter,
              D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    m_Bindings.stages[0].srvTextures = 0;

    // Uploaded once, 256-aligned; again only when changed.
    EXPECT_FALSE(buffer.changed);
    // The apply wrote the address into the record and cleared its changed mark.
    const uint64_t address = buffer.gpuAddress;
    EXPECT_NE(address, 0u);
    // D3D12 requires constant buffer views to start at a multiple of 256 bytes.
    EXPECT_EQ(address % 256, 0u);
    context.ApplyGraphicsState(m_Requested, &m_Bindings);
    EXPECT_EQ(buffer.gpuAddress, address);
    buffer.changed = true;
    context.ApplyGraphicsState(m_Requested, &m_Bindings);
    // The 100 bytes of data take up a whole 256-byte step. A changed buffer gets new space instead
    // of being overwritten, as commands already recorded still read the old address.
    EXPECT_EQ(buffer.gpuAddress, address + 256) << "the next 256 bytes of the page";
    EXPECT_EQ(spy.Count("SetGraphicsRootSignature"), 1u) << "the layout did not change";

    m_Extra = {texture, writable};
}

TEST_F(D3D12StateTest, AFailedPipelineIsSkippedAndLoggedOnce)
{
    // Not a shader container, so creating a pipeline from it fails.
    const uint8_t garbage[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const D3D12_SHADER_BYTECODE program = {garbage, sizeof garbage};
    m_Requested.key.programs[0] = &program;
    D3D12CommandContext& context = Context();
    PrintCapture print;
    CommandListSpy spy(context.GetCommandList());
    context.ApplyGraphicsState(m_Requested, &m_Bindings);
    // The failure is not fatal to the apply: it returns with the pipeline left out, and the caller
    // must ask before drawing.
    EXPECT_FALSE(context.CanDraw());
    EXPECT_EQ(spy.Count("SetPipelineState"), 0u);
    // Without this the second apply could pass over the pipeline as unchanged. Now it is looked up
    // again, and the failure must still be logged just once.
    context.ForgetAppliedState();
    context.ApplyGraphicsState(m_Requested, &m_Bindings);
    EXPECT_FALSE(context.CanDraw());
    size_t skipped = 0;
    for (const std::string& line : PrintCapture::Lines())
        skipped += line.find("skipped") != std::string::npos;
    EXPECT_EQ(skipped, 1u);

    // Compute: tables through the compute setter, the pipeline skipped.
    ComputeStateBlock compute = {};
    // One byte holds both the mark of a compute layout and the number of UAVs, here 1.
    compute.layout.uavCountAndCompute = uint8_t(kComputeLayoutBit | 1);
    compute.program = program;
    for (auto& uav : m_Bindings.uavs)
        uav = m_Device->GetNullDescriptors().unorderedAccess.cpu;
    // Root signature and table are still set although the program is unusable; CanDispatch tells
    // the caller to leave out the dispatch.
    context.ApplyComputeState(compute, m_Bindings);
    EXPECT_EQ(spy.Count("SetComputeRootSignature"), 1u);
    EXPECT_EQ(spy.Count("SetComputeRootDescriptorTable"), 1u);
    EXPECT_FALSE(context.CanDispatch());
}

// ClearTargets takes a mask in which 1 is colour, 2 is depth and 4 is stencil. The rectangle comes
// from the viewport, cut to the size of the bound target.
TEST_F(D3D12StateTest, ClearsWithinTheViewport)
{
    D3D12CommandContext& context = Context();
    const float color[4] = {1, 0, 0, 1};
    CommandListSpy spy(context.GetCommandList());
    // A copy, so the fixture's own block keeps its 16 x 16 viewport for the cases that follow. An
    // empty viewport clears nothing even with all three bits set.
    GraphicsStateBlock nothing = m_Requested;
    std::memset(nothing.viewport, 0, sizeof nothing.viewport);
    context.ClearTargets(nothing, 7, color, 0.0f, 0);
    EXPECT_EQ(spy.Count("ClearRenderTargetView") + spy.Count("ClearDepthStencilView"), 0u);

    m_Requested.viewport[0] = 2;
    m_Requested.viewport[2] = 10;
    // The engine's bits are not D3D12's, where depth is 1 and stencil is 2: mask 7 gives depth
    // flags 3 and one colour clear. Depth and stencil share one call.
    const struct
    {
        uint32_t flags;
        D3D12_CLEAR_FLAGS depthFlags;
        size_t colorClears;
    } cases[] = {{2, D3D12_CLEAR_FLAG_DEPTH, 0}, {4, D3D12_CLEAR_FLAG_STENCIL, 0},
                 {7, D3D12_CLEAR_FLAGS(3), 1}, {1, D3D12_CLEAR_FLAGS(0), 1}};
    for (const auto& c : cases)
    {
        spy.calls.clear();
        // Reset per case, since a pure colour clear makes no depth call and would otherwise show
        // the flags of the case before.
        spy.lastClearFlags = {};
        context.ClearTargets(m_Requested, c.flags, color, 0.25f, 0);
        EXPECT_EQ(spy.lastClearFlags, c.depthFlags) << c.flags;
        EXPECT_EQ(spy.Count("ClearDepthStencilView"), c.depthFlags ? 1u : 0u);
        EXPECT_EQ(spy.Count("ClearRenderTargetView"), c.colorClears);
    }
    EXPECT_EQ(spy.lastClearRect.left, 2);
    // Left 2 plus width 10. The rectangle holds edges, the viewport a size.
    EXPECT_EQ(spy.lastClearRect.right, 12);
    EXPECT_EQ(spy.lastClearRect.bottom, 16);

    // A viewport left from a larger target is cut to the 16 x 16 one bound:
    // nothing clips a clear rect outside the resource, the runtime would
    // write past it. One wholly outside clears nothing.
    m_Requested.viewport[0] = 8;
    m_Requested.viewport[1] = 4;
    m_Requested.viewport[2] = m_Requested.viewport[3] = 64;
    // Colour and depth clears are made by different calls, and both need the cut: 8 + 64 = 72 and
    // 4 + 64 = 68 each end at 16.
    for (uint32_t flags : {1u, 2u})
    {
        spy.lastClearRect = {};
        context.ClearTargets(m_Requested, flags, color, 0.25f, 0);
        EXPECT_EQ(spy.lastClearRect.left, 8) << flags;
        EXPECT_EQ(spy.lastClearRect.top, 4) << flags;
        EXPECT_EQ(spy.lastClearRect.right, 16) << flags;
        EXPECT_EQ(spy.lastClearRect.bottom, 16) << flags;
    }
    spy.calls.clear();
    // x 20 lies beyond the right edge at 16, so nothing remains after the cut and no clear may be
    // recorded.
    m_Requested.viewport[0] = 20;
    context.ClearTargets(m_Requested, 7, color, 0.25f, 0);
    EXPECT_EQ(spy.Count("ClearRenderTargetView") + spy.Count("ClearDepthStencilView"), 0u);
}

// Clear(true) resets the requested state but keeps the targets, and Clear(false) drops those too.
// Every field is first set to something other than its default, so that a field left untouched
// shows.
TEST(D3D12GraphicsStateBlock, ClearForgetsWhatWasSetAndKeepsTargetsWhenAsked)
{
    D3D12SurfaceViews color = ColorSurface(nullptr);
    RasterStateDescription raster = {};
    GraphicsStateBlock block;
    // Both defaults mean that nothing was requested. They differ from 0, which is a valid stencil
    // reference.
    EXPECT_EQ(block.stencilReference, -1);
    EXPECT_EQ(block.key.cullOverride, kNoCullOverride);
    block.targets.colors[0] = &color;
    block.targets.colorCount = 1;
    block.key.rasterState = &raster;
    block.key.cullOverride = 2;
    // Wireframe shares the word with the variant number, which sits in the bits from
    // kPipelineVariantShift up.
    block.key.flags = kPipelineWireframe | (5u << kPipelineVariantShift);
    block.key.renderTargetFormats[0] = 28;
    block.viewport[2] = 8;
    block.stencilReference = 3;
    block.flags = kStateSRGBWrite;
    block.rebindTargets = true;
    block.Clear(true);
    EXPECT_EQ(block.targets.colors[0], &color);
    EXPECT_EQ(block.key.rasterState, nullptr);
    EXPECT_EQ(block.key.cullOverride, kNoCullOverride);
    EXPECT_EQ(block.key.flags, kPipelineWireframe) << "only the variant bits go";
    EXPECT_EQ(block.key.renderTargetFormats[0], 28u) << "rewritten before every use";
    EXPECT_EQ(block.viewport[2], 0);
    EXPECT_EQ(block.stencilReference, -1);
    EXPECT_EQ(block.flags, 0u);
    EXPECT_FALSE(block.rebindTargets);
    block.Clear(false);
    EXPECT_EQ(block.targets.colors[0], nullptr);
    EXPECT_EQ(block.targets.colorCount, 0);
}

using D3D12SerializerFailureTest = D3D12Test;

TEST_F(D3D12SerializerFailureTest, ALayoutThatCannotBeSerializedHasNoRootSignatureAndCannotDraw)
{
    // Set before the device starts, so the first root signature it serializes for this layout
    // already fails.
    Faults().serializerError = "parameter 0: bad range";
    ASSERT_TRUE(StartDevice());
    // A target without a resource is enough, as the test is about the layout and never draws.
    D3D12SurfaceViews none = ColorSurface(nullptr);
    GraphicsStateBlock requested;
    requested.targets.colors[0] = &none;
    requested.targets.colorCount = 1;
    requested.layout.srvCounts[0] = 1;
    BindingTables bindings;
    std::memset(&bindings, 0, sizeof bindings);
    D3D12CommandContext& context = m_Device->GetContext();
    PrintCapture print;
    {
        // The scope ends the spy before the log is examined.
        CommandListSpy spy(context.GetCommandList());
        context.ApplyGraphicsState(requested, &bindings);
        // Makes the second apply look up the same layout again; the failed result has to be
        // remembered for the error text to appear just once.
        context.ForgetAppliedState();
        context.ApplyGraphicsState(requested, &bindings);
        // Without a root signature, neither descriptor tables nor a pipeline may be set, since
        // both depend on it.
        EXPECT_EQ(spy.Count("SetGraphicsRootSignature") + spy.Count("SetPipelineState") +
                      spy.Count("SetGraphicsRootDescriptorTable"),
                  0u);
    }
    EXPECT_FALSE(context.CanDraw());
    size_t logged = 0;
    for (const std::string& line : PrintCapture::Lines())
        logged += line.find("parameter 0: bad range") != std::string::npos;
    EXPECT_EQ(logged, 1u) << "the error text once, for the layout";
}

// Draws for real and compares texels, which covers the pipeline, the vertex layout, the constant
// buffer upload and the target binding together.
TEST_F(D3D12StateTest, AnAssembledProgramDrawsItsConstantColourInRealPixels)
{
    const TestProgram vertex(kPassThroughVertexProgram);
    const TestProgram pixel(kConstantColorPixelProgram);
    const D3D12_INPUT_ELEMENT_DESC element = {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                              D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
    // The key points at this layout, which in turn points at the element, so both must live until
    // the draw has been recorded.
    D3D12VertexLayout vertexLayout = {};
    vertexLayout.variants[0] = {&element, 1};
    // Program 0 is the vertex stage and program 1 the pixel stage, the same order as the stages of
    // the bindings. The key keeps pointers, so the two program objects must outlive the apply.
    m_Requested.key.programs[0] = &vertex.Bytecode();
    m_Requested.key.programs[1] = &pixel.Bytecode();
    m_Requested.key.vertexLayout = &vertexLayout;
    m_Requested.key.primitiveType = kPrimitiveTriangles;
    // Colour only, so the depth texture plays no part in the pipeline or the draw.
    m_Requested.targets.depth = nullptr;
    m_Requested.layout.constantBufferCounts[1] = 1;
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    // Marked as changed, which makes the apply upload it.
    D3D12ConstantBufferRecord colour = {sizeof green, green, true, 0};
    m_Bindings.stages[1].constantBuffers[0] = &colour;

    // The upper-left half of the target, in clip space (y up).
    const float corners[3][4] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}};

    D3D12CommandContext& context = Context();
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // Clears the whole target first, so that texels outside the triangle have a known colour.
    context.ClearTargets(m_Requested, 1, blue, 0.0f, 0);
    ASSERT_TRUE(DrawTriangle(corners));

    const std::vector<uint32_t> texels = ReadBack(*m_Device, m_Colors[0]);
    ASSERT_EQ(texels.size(), 256u);
    // Red is the lowest byte of a texel and alpha the highest, so opaque green is 0xFF00FF00 and
    // opaque blue 0xFFFF0000.
    const uint32_t greenTexel = 0xFF00FF00u;
    const uint32_t blueTexel = 0xFFFF0000u;
    // Texels are indexed as y * 16 + x. A texel centre lies inside the triangle when x + y + 1 is
    // below 16: x 12 and y 2 give 15 and are green, while 12 and 12 give 25 and keep the clear
    // colour.
    EXPECT_EQ(texels[0 * 16 + 0], greenTexel);
    EXPECT_EQ(texels[2 * 16 + 12], greenTexel) << "upper right, above the diagonal";
    EXPECT_EQ(texels[12 * 16 + 2], greenTexel) << "lower left, above the diagonal";
    EXPECT_EQ(texels[15 * 16 + 15], blueTexel) << "below the diagonal the clear colour stays";
    EXPECT_EQ(texels[12 * 16 + 12], blueTexel);
}

// The compute counterpart of the drawing test: one UAV, one program, and every texel checked
// afterwards.
TEST_F(D3D12StateTest, AnAssembledComputeProgramFillsItsTexture)
{
    const TestProgram fill(kFillComputeProgram);
    ID3D12Resource* texture = CreateTexture(DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                            D3D12_RESOURCE_STATE_COMMON);
    ASSERT_NE(texture, nullptr);
    // Made and known to the device as the engine's textures are, so that the
    // list that first uses it prepares it.
    m_Device->SetResourceState(texture, D3D12_RESOURCE_STATE_COMMON);
    m_Extra = {texture};
    // Not shader visible: this heap only holds the source descriptor that the binding tables refer
    // to.
    D3D12_DESCRIPTOR_HEAP_DESC heapDesc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    ID3D12DescriptorHeap* heap = nullptr;
    ASSERT_TRUE(D3D12Succeeded(GetD3D12Device()->CreateDescriptorHeap(&heapDesc, __uuidof(ID3D12DescriptorHeap),
                                                                      reinterpret_cast<void**>(&heap))));
    D3D12_UNORDERED_ACCESS_VIEW_DESC uav = {};
    uav.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
    const D3D12_CPU_DESCRIPTOR_HANDLE handle = heap->GetCPUDescriptorHandleForHeapStart();
    GetD3D12Device()->CreateUnorderedAccessView(texture, nullptr, &uav, handle);
    // Unused slots get the null descriptor first, then slot 0 is replaced by the real view.
    for (auto& slot : m_Bindings.uavs)
        slot = m_Device->GetNullDescriptors().unorderedAccess.cpu;
    m_Bindings.uavs[0] = handle;
    // The handle alone does not tell the context which resource to move into the unordered access
    // state, so the resource is given as well.
    m_Bindings.uavResources[0] = texture;

    ComputeStateBlock compute = {};
    compute.layout.uavCountAndCompute = uint8_t(kComputeLayoutBit | 1);
    compute.program = fill.Bytecode();
    D3D12CommandContext& context = Context();
    context.ApplyComputeState(compute, m_Bindings);
    // Asserted because dispatching without a pipeline would be invalid.
    ASSERT_TRUE(context.CanDispatch());
    // Two by two groups have to fill all 16 x 16 texels, so a group must cover at least 8 x 8 of
    // them.
    context.GetCommandList()->Dispatch(2, 2, 1);
    // The transition also makes the copy wait for the shader's writes to finish.
    context.SetResourceState(texture, D3D12_RESOURCE_STATE_COPY_SOURCE);

    const std::vector<uint32_t> texels = ReadBack(*m_Device, texture);
    ASSERT_EQ(texels.size(), 256u);
    // 0xFF0000FF is opaque red, with red in the lowest byte.
    for (size_t i = 0; i < texels.size(); ++i)
        ASSERT_EQ(texels[i], 0xFF0000FFu) << "texel " << i;
    // Released after ReadBack has waited for the GPU.
    heap->Release();
}

TEST_F(D3D12StateTest, AnAssembledProgramSamplesATextureAtItsCoordinates)
{
    // The second colour target, blue with a red left half, is the texture.
    D3D12CommandContext& context = Context();
    // The clears below go through the same state block as draws, so the second texture is made the
    // target for a while.
    m_Requested.targets.colors[0] = &m_ColorViews[1];
    m_Requested.targets.depth = nullptr;
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    context.ClearTargets(m_Requested, 1, blue, 0.0f, 0);
    // Clears follow the viewport: at width 8 the red covers columns 0 to 7 and leaves the blue of
    // the first clear in 8 to 15.
    m_Requested.viewport[2] = 8;
    context.ClearTargets(m_Requested, 1, red, 0.0f, 0);
    // Restored before the draw, which would otherwise fill just the left half.
    m_Requested.viewport[2] = 16;
    m_Requested.targets.colors[0] = &m_ColorViews[0];

    D3D12_DESCRIPTOR_HEAP_DESC heapDesc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    ID3D12DescriptorHeap* views = nullptr;
    ID3D12DescriptorHeap* samplers = nullptr;
    ASSERT_TRUE(D3D12Succeeded(GetD3D12Device()->CreateDescriptorHeap(&heapDesc, __uuidof(ID3D12DescriptorHeap),
                                                                      reinterpret_cast<void**>(&views))));
    // Samplers cannot share a heap with other views in D3D12, so the description is reused with
    // another type.
    heapDesc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER;
    ASSERT_TRUE(D3D12Succeeded(GetD3D12Device()->CreateDescriptorHeap(&heapDesc, __uuidof(ID3D12DescriptorHeap),
                                                                      reinterpret_cast<void**>(&samplers))));
    D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
    srv.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    srv.Texture2D.MipLevels = 1;
    GetD3D12Device()->CreateShaderResourceView(m_Colors[1], &srv, views->GetCPUDescriptorHandleForHeapStart());
    D3D12_SAMPLER_DESC sampler = {};
    // Point sampling keeps the edge between red and blue sharp, so the results can be compared
    // exactly.
    sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    sampler.MaxLOD = 1000.0f;
    GetD3D12Device()->CreateSampler(&sampler, samplers->GetCPUDescriptorHandleForHeapStart());

    const TestProgram vertex(kTexturedVertexProgram);
    const TestProgram pixel(kTexturedPixelProgram);
    // Three floats of position take 12 bytes, where the two texture coordinates begin; the vertex
    // is 20 bytes, the stride DrawTriangle works out from five floats.
    const D3D12_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
    D3D12VertexLayout vertexLayout = {};
    vertexLayout.variants[0] = {elements, 2};
    m_Requested.key.programs[0] = &vertex.Bytecode();
    m_Requested.key.programs[1] = &pixel.Bytecode();
    m_Requested.key.vertexLayout = &vertexLayout;
    // The vertex stage reads the matrix, while the texture and its sampler belong to the pixel
    // stage.
    m_Requested.layout.constantBufferCounts[0] = 1;
    m_Requested.layout.srvCounts[1] = 1;
    m_Requested.layout.samplerCounts[1] = 1;
    // The matrix mirrors x, so the red half lands on the right.
    const float matrix[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    D3D12ConstantBufferRecord transform = {sizeof matrix, matrix, true, 0};
    m_Bindings.stages[0].constantBuffers[0] = &transform;
    m_Bindings.stages[1].srvs[0] = views->GetCPUDescriptorHandleForHeapStart();
    // Names the resource behind the view, so that the apply moves it from render target to a
    // readable state before it is sampled.
    m_Bindings.stages[1].srvResources[0] = m_Colors[1];
    // A texture: read in the shader-resource states its view is written for.
    m_Bindings.stages[1].srvTextures = 1;
    m_Bindings.stages[1].samplers[0] = samplers->GetCPUDescriptorHandleForHeapStart();

    // One triangle over the whole target, texture coordinates 0..1 across it.
    const float corners[3][5] = {{-1, 1, 0, 0, 0}, {3, 1, 0, 2, 0}, {-1, -3, 0, 0, 2}};

    // x runs from -1 to 3 while u runs from 0 to 2, so u reaches 1 at x = 1. Mirrored, the
    // triangle spans 1 down to -3 and still covers the whole target.
    ASSERT_TRUE(DrawTriangle(corners));

    const std::vector<uint32_t> texels = ReadBack(*m_Device, m_Colors[0]);
    ASSERT_EQ(texels.size(), 256u);
    for (uint32_t y : {0u, 7u, 15u})
    {
        // Column 1 has its centre at x -0.8125 in clip space. Mirrored back that is 0.8125, or u =
        // 0.90625, which falls in texture column 14, in the blue half. Column 14 likewise reads
        // column 1, which is red.
        EXPECT_EQ(texels[y * 16 + 1], 0xFFFF0000u) << "left, the texture's blue half, row " << y;
        EXPECT_EQ(texels[y * 16 + 14], 0xFF0000FFu) << "right, the texture's red half, row " << y;
    }
    // The descriptor heaps must last until the GPU has finished, which ReadBack has waited for.
    views->Release();
    samplers->Release();
}
