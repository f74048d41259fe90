/*
 * Checks which views, samplers, layout and rectangles the D3D12 binding state holds after
 * textures, buffers, programs and targets are set. Two plain callbacks, LookUp and Describe,
 * answer for made-up textures and programs, and the results are read back from the stage tables
 * and the requested state, so most tests record no draw. Both callbacks are installed process-wide
 * and read the shared Textures() map, so the set-up refills the map and the tear-down takes the
 * callbacks out again. The last two tests create a whole graphics device and look at its requested
 * state instead.
 */
#include "gfx/d3d12/D3D12BindingState.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12Samplers.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceSelection.h"

#include "D3D12TestSupport.h"

#include <map>

namespace
{

// Textures 1 to 3 with made-up views; texture 2 is the back buffer's.
std::map<int32_t, D3D12TextureViews>& Textures()
{
    // The look-up callback is a plain function without a context argument, so the map it reads has
    // to be reachable from anywhere. It outlives each test, which is why SetUp clears it before
    // filling in ids 1 to 3.
    static std::map<int32_t, D3D12TextureViews> textures;
    return textures;
}
bool LookUp(int32_t id, D3D12TextureViews& out)
{
    auto found = Textures().find(id);
    // An id that is not in the map leaves the caller's views untouched; only the return value
    // tells that it is unknown.
    if (found == Textures().end())
        return false;
    out = found->second;
    return true;
}

// What the opaque program pointers given to SetPrograms point at. Describe casts them back, so
// anything else passed there would be misread. The state keeps the address of the bytecode, so a
// Program has to stay alive while its keys are compared.
struct Program
{
    D3D12_SHADER_BYTECODE bytecode;
    D3D12ProgramDescription counts;
};
bool Describe(const void* program, D3D12ProgramDescription& out)
{
    // The counts are copied first because that overwrites the whole description, including its
    // bytecode pointer, which the tests leave null. The pointer is set after that; the other way
    // round it would be lost.
    out = static_cast<const Program*>(program)->counts;
    out.bytecode = &static_cast<const Program*>(program)->bytecode;
    return true;
}

class D3D12BindingStateTest : public D3D12SamplerCacheTest
{
protected:
    void SetUp() override
    {
        // The base set-up may skip or fail the test, but that only returns from the base function.
        // Without the check below, the lines after it would use a device that may not exist.
        D3D12SamplerCacheTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_Nulls = m_Device->GetNullDescriptors();
        m_Binding.Init(m_Nulls, GetSamplerCache()->GetDefault());
        Textures().clear();
        // Each view is a multiple of the id, so a wrong binding shows in the number. Texture 3
        // gets shader view 0x3000, sampler 0x6000 and unordered-access view 0x9000. The last
        // field, false here, marks a depth texture.
        for (int32_t id = 1; id <= 3; ++id)
            Textures()[id] = {{SIZE_T(0x1000 * id)}, Fake(id), {SIZE_T(0x2000 * id)}, {SIZE_T(0x3000 * id)}, false};
        SetD3D12TextureLookup(&LookUp);
        SetD3D12ProgramDescribe(&Describe);
        // Resource and id both name texture 2, so the state can recognise it as the first colour
        // target. The height of 100 is what the flip test mirrors against.
        m_Target.resource = Fake(2);
        m_Target.hasTexture = true;
        m_Target.textureId = 2;
        m_Target.height = 100;
        m_Targets = {};
        m_Targets.colors[0] = &m_Target;
        m_Targets.colorCount = 1;
    }
    void TearDown() override
    {
        // Both callbacks are taken out so that no later test is answered from this fixture's map.
        SetD3D12TextureLookup(nullptr);
        SetD3D12ProgramDescribe(nullptr);
        D3D12SamplerCacheTest::TearDown();
    }
    // An address made from the id with no object behind it: it can be compared, but a call through
    // it would crash.
    static ID3D12Resource* Fake(int32_t id) { return reinterpret_cast<ID3D12Resource*>(uintptr_t(0x10000 * id)); }
    // Stage kinds count from 1 while the array counts from 0, so kind 2, the pixel stage, is
    // stages[1].
    const D3D12StageBindings& Stage(int kind) { return m_Binding.Tables().stages[kind - 1]; }

    D3D12NullDescriptors m_Nulls;
    D3D12BindingState m_Binding;
    D3D12SurfaceViews m_Target = {};
    RenderTargetSet m_Targets = {};
};

TEST_F(D3D12BindingStateTest, TexturesBindTheirViewsUnlessTheyAreTheFirstTargetOrUnknown)
{
    // The targets go in first because SetTexture is to refuse the texture that is already the
    // first colour target. The opposite order has its own test below.
    m_Binding.SetRenderTargets(m_Targets);
    // The arguments are stage kind, texture slot, sampler slot and texture id. The view therefore
    // lands in slot 0 and the sampler of the same texture in slot 3.
    m_Binding.SetTexture(2, 0, 3, 1);
    EXPECT_EQ(Stage(2).srvs[0].ptr, 0x1000u);
    EXPECT_EQ(Stage(2).srvResources[0], Fake(1));
    EXPECT_EQ(Stage(2).samplers[3].ptr, 0x2000u);
    EXPECT_EQ(m_Binding.GetSamplerTextureId(2, 3), 1);
    EXPECT_EQ(Stage(2).srvTextures & 1u, 1u) << "read in the shader resource states";
    // Bit 0 of srvTextures belongs to slot 0. Binding a buffer there has to clear it, or the state
    // would still ask for the shader resource states on something that is not a texture.
    m_Binding.SetBuffer(2, 0, 0);
    EXPECT_EQ(Stage(2).srvTextures & 1u, 0u) << "a buffer is read in GENERIC_READ";
    m_Binding.SetTexture(2, 0, 3, 1);

    m_Binding.SetTexture(2, 1, -1, 2);
    EXPECT_EQ(Stage(2).srvs[1].ptr, m_Nulls.texture.cpu.ptr) << "the first colour target is not sampled";
    EXPECT_EQ(Stage(2).srvResources[1], nullptr);
    EXPECT_EQ(m_Binding.GetTextureId(2, 1), -1);

    // Id 99 is not in the map, so the look-up fails. The slot then gets the null texture view and
    // the default sampler, so nothing from an earlier binding stays behind.
    m_Binding.SetTexture(1, 4, 4, 99);
    EXPECT_EQ(Stage(1).srvs[4].ptr, m_Nulls.texture.cpu.ptr);
    EXPECT_EQ(Stage(1).srvResources[4], nullptr);
    EXPECT_EQ(Stage(1).samplers[4].ptr, GetSamplerCache()->GetDefault().ptr);
    // Out-of-range kinds and slots are ignored.
    m_Binding.SetTexture(0, 0, 0, 1);
    // Kinds run from 1 to 5, so 6 lies just past the last stage as 0 lies just before the first.
    m_Binding.SetTexture(6, 0, 0, 1);
    m_Binding.SetTexture(1, 32, 0, 1);
}

// A program's comparison slot reads the default depth texture unless a depth
// texture is bound there: nothing, a colour texture (the engine's white
// default, say) or a buffer cannot be compared against.
TEST_F(D3D12BindingStateTest, ComparisonSlotsWithoutADepthTextureReadTheDefaultDepth)
{
    // A depth texture, marked by the last field; textures 1 to 3 are colour textures. The next
    // SetUp clears it from the map.
    Textures()[4] = {{SIZE_T(0x4000)}, Fake(4), {SIZE_T(0x8000)}, {}, true};
    const Program vertex = {{"v", 1}, {nullptr, 0, 0, 0, 0, 0}};
    // The mask 0x6 has bits 1 and 2 set, so slots 1 and 2 are comparison slots and slot 0 is an
    // ordinary one.
    const Program pixel = {{"p", 1}, {nullptr, 3, 0, 3, 0, 0x6u}};
    const void* programs[5] = {&vertex, &pixel, nullptr, nullptr, nullptr};
    m_Binding.SetPrograms(programs, nullptr, nullptr);
    D3D12DrawResources draw;
    draw.defaultDepthResource = Fake(9);
    draw.comparisonSampler = {SIZE_T(0x9000)};
    // The lambda holds the draw by reference, so the later changes to defaultDepthResource count
    // in the calls after them.
    const auto reads = [&](int slot) { return ReadsDefaultDepth(draw, Stage(2), uint32_t(slot)); };
    EXPECT_EQ(Stage(2).comparisonSamplers, 0x6u);

    EXPECT_FALSE(reads(0)) << "not a comparison slot";
    EXPECT_TRUE(reads(1)) << "nothing bound";
    m_Binding.SetTexture(2, 1, 1, 1);
    EXPECT_TRUE(reads(1)) << "a colour texture";
    m_Binding.SetTexture(2, 1, 1, 4);
    EXPECT_FALSE(reads(1)) << "a depth texture";
    m_Binding.SetBuffer(2, 1, 0);
    EXPECT_TRUE(reads(1)) << "a buffer";
    m_Binding.SetTexture(2, 2, 2, 4);
    // Slot 2 held the depth texture a line earlier, so it would have read that. Unbinding by
    // texture id empties the slot and brings the default depth back.
    m_Binding.UnbindTexture(4);
    EXPECT_TRUE(reads(2)) << "unbound";
    // Without a default depth texture the slot keeps what is bound.
    draw.defaultDepthResource = nullptr;
    EXPECT_FALSE(reads(2));
    // Another program's slots are its own.
    const Program plain = {{"q", 1}, {nullptr, 3, 0, 3, 0, 0}};
    // Entry 1 is the pixel program. Its mask is 0, so slot 2 is no longer a comparison slot even
    // though nothing is bound there and a default depth exists again.
    programs[1] = &plain;
    draw.defaultDepthResource = Fake(9);
    m_Binding.SetPrograms(programs, nullptr, nullptr);
    EXPECT_FALSE(reads(2));
}

TEST_F(D3D12BindingStateTest, SettingTargetsUnbindsThemFromEveryStagesSlots)
{
    // Texture 2 is bound while it is not yet a target, in the first and the last stage, with
    // different texture and sampler slots in the latter. Setting the targets must find and clear
    // them all, while texture 3 keeps its sampler, 3 * 0x2000 = 0x6000.
    m_Binding.SetTexture(1, 0, 0, 2);
    m_Binding.SetTexture(5, 7, 9, 2);
    m_Binding.SetTexture(5, 8, 10, 3);
    m_Binding.SetRenderTargets(m_Targets);
    EXPECT_EQ(m_Binding.GetTextureId(1, 0), -1);
    EXPECT_EQ(Stage(1).srvs[0].ptr, m_Nulls.texture.cpu.ptr);
    EXPECT_EQ(Stage(1).samplers[0].ptr, GetSamplerCache()->GetDefault().ptr);
    EXPECT_EQ(m_Binding.GetTextureId(5, 7), -1);
    EXPECT_EQ(m_Binding.GetSamplerTextureId(5, 9), -1);
    EXPECT_EQ(Stage(5).samplers[9].ptr, GetSamplerCache()->GetDefault().ptr);
    EXPECT_EQ(m_Binding.GetTextureId(5, 8), 3);
    EXPECT_EQ(Stage(5).samplers[10].ptr, 0x6000u);
}

TEST_F(D3D12BindingStateTest, ProgramsFillTheLayoutOnlyWithBothVertexAndPixelPrograms)
{
    const Program vertex = {{"v", 1}, {nullptr, 1, 2, 0, 1, 0}};
    const Program pixel = {{"p", 1}, {nullptr, 3, 1, 3, 2, 0}};
    m_Binding.SetTexture(3, 0, 0, 1);
    const void* vertexOnly[5] = {&vertex, nullptr, nullptr, nullptr, nullptr};
    // A made-up count of 9 is written into the layout so that the comparison below proves the call
    // cleared it and did not merely leave it at zero.
    m_Binding.Requested().layout.srvCounts[0] = 9;
    m_Binding.SetPrograms(vertexOnly, nullptr, nullptr);
    const DescriptorLayout cleared = {};
    EXPECT_EQ(std::memcmp(&m_Binding.Requested().layout, &cleared, sizeof cleared), 0);
    EXPECT_EQ(m_Binding.GetTextureId(3, 0), 1) << "no bindings are touched";
    EXPECT_TRUE(m_Binding.HasProgram(1));
    EXPECT_FALSE(m_Binding.HasProgram(2));

    const void* both[5] = {&vertex, &pixel, nullptr, nullptr, nullptr};
    m_Binding.SetPrograms(both, nullptr, nullptr);
    const DescriptorLayout& layout = m_Binding.Requested().layout;
    // Three groups of five bytes, one byte per stage, then a single one. The first group holds 1
    // and 3 from the programs' first counts, the second 2 and 1, the third 0 and 3, and the last
    // byte joins 1 and 2 to 3.
    const uint8_t expected[16] = {1, 3, 0, 0, 0, 2, 1, 0, 0, 0, 0, 3, 0, 0, 0, 3};
    EXPECT_EQ(std::memcmp(layout.Bytes(), expected, 16), 0);
    EXPECT_EQ(m_Binding.Requested().key.programs[0], &vertex.bytecode);
    EXPECT_EQ(m_Binding.Requested().key.programs[1], &pixel.bytecode);
    EXPECT_EQ(m_Binding.Requested().key.programs[2], nullptr);
    // The geometry stage has no program: its bindings are reset.
    EXPECT_EQ(m_Binding.GetTextureId(3, 0), -1);
    EXPECT_EQ(Stage(3).srvs[0].ptr, m_Nulls.texture.cpu.ptr);
}

TEST_F(D3D12BindingStateTest, TheScissorFollowsTheViewportUntilItIsSetAndFlippedTargetsFlip)
{
    m_Binding.SetViewport(RectInt{1, 2, 30, 40});
    // A second viewport is set to show that the scissor follows every change and not only the
    // first one.
    m_Binding.SetViewport(RectInt{5, 6, 70, 80});
    const int32_t moved[4] = {5, 6, 70, 80};
    EXPECT_EQ(std::memcmp(m_Binding.Requested().scissor, moved, sizeof moved), 0);
    m_Binding.SetScissor(RectInt{0, 0, 8, 8});
    EXPECT_TRUE(m_Binding.IsScissorEnabled());
    // With the scissor switched on, a new viewport must leave it alone; switching it off makes it
    // equal to the viewport again.
    m_Binding.SetViewport(RectInt{9, 9, 9, 9});
    const int32_t kept[4] = {0, 0, 8, 8};
    EXPECT_EQ(std::memcmp(m_Binding.Requested().scissor, kept, sizeof kept), 0);
    m_Binding.DisableScissor();
    EXPECT_FALSE(m_Binding.IsScissorEnabled());
    EXPECT_EQ(std::memcmp(m_Binding.Requested().scissor, m_Binding.Requested().viewport, 16), 0);

    m_Target.flipVertically = true;
    m_Binding.SetRenderTargets(m_Targets);
    m_Binding.SetViewport(RectInt{10, 20, 30, 40});
    RectInt flipped = {10, 20, 30, 40};
    // The expected rectangle comes from the device's own flip with the target's height of 100, so
    // the state has to agree with that function. Only the requested viewport is flipped; the
    // getter still answers with the rectangle as it was given.
    GraphicsDevice::FlipRectVertically(flipped, 100);
    const int32_t expected[4] = {flipped.x, flipped.y, flipped.width, flipped.height};
    EXPECT_EQ(std::memcmp(m_Binding.Requested().viewport, expected, sizeof expected), 0);
    EXPECT_EQ(m_Binding.GetViewport().y, 20) << "the rect as given is kept";
}

TEST_F(D3D12BindingStateTest, UavsBindTheirViewsOrTheNullViewAndClearToNullAtAllEightIndices)
{
    m_Binding.SetTextureUav(0, 1);
    m_Binding.SetTextureUav(1, 42);
    m_Binding.SetBufferUav(2, 7);
    EXPECT_TRUE(m_Binding.AreUavsBound());
    EXPECT_EQ(m_Binding.Tables().uavs[0].ptr, 0x3000u);
    EXPECT_EQ(m_Binding.Tables().uavs[1].ptr, m_Nulls.unorderedAccess.cpu.ptr);
    EXPECT_EQ(m_Binding.Tables().uavs[2].ptr, m_Nulls.unorderedAccess.cpu.ptr);
    // Index 0 held texture 1. An index carries either a texture or a buffer, so setting the buffer
    // resets the texture id, to 0 here, whereas an empty shader view slot answers -1.
    m_Binding.SetBufferUav(0, 7);
    EXPECT_EQ(m_Binding.GetUavTextureId(0), 0) << "the other kind's id is cleared";
    m_Binding.ClearUavs();
    EXPECT_FALSE(m_Binding.AreUavsBound());
    for (int index = 0; index < kD3D12UavSlots; ++index)
    {
        EXPECT_EQ(m_Binding.Tables().uavs[index].ptr, m_Nulls.unorderedAccess.cpu.ptr) << index;
        EXPECT_EQ(m_Binding.Tables().uavResources[index], nullptr) << index;
    }
    // Buffers unknown to the device bind the null buffer view.
    m_Binding.SetBuffer(1, 3, 5);
    EXPECT_EQ(Stage(1).srvs[3].ptr, m_Nulls.buffer.cpu.ptr);
    // The id is remembered even though the null view is bound for it.
    EXPECT_EQ(m_Binding.GetBufferId(1, 3), 5);
}

class D3D12DeviceBindingTest : public D3D12Test
{
protected:
    void TearDown() override
    {
        // The graphics device goes before the base tear-down, while what the base set up is still
        // there. The pointer is null if a test stopped before creating it.
        if (m_Graphics)
            DeleteTagged(m_Graphics, kGraphicsDeviceCategory);
        D3D12Test::TearDown();
    }
    D3D12GraphicsDevice* m_Graphics = nullptr;
};

TEST_F(D3D12DeviceBindingTest, ForgetCachedStateKeepsTheTargetsAndMarksTheMatrices)
{
    GetGraphicsDeviceOptions().threadingOption = kThreadingAutomatic;
    m_Graphics = D3D12GraphicsDevice::Create();
    ASSERT_NE(m_Graphics, nullptr);
    // This has to be a copy: ForgetCachedState changes the state in place, and a reference would
    // compare the targets with themselves.
    const RenderTargetSet targets = m_Graphics->GetRequestedState().targets;
    ASSERT_EQ(targets.colorCount, 1);
    // Wireframe and scissor are switched on first so that there is cached state to forget.
    m_Graphics->SetWireframe(true);
    EXPECT_TRUE(m_Graphics->GetRequestedState().key.flags & kPipelineWireframe);
    m_Graphics->SetScissorRect(RectInt{1, 1, 2, 2});
    m_Graphics->ForgetCachedState();
    const GraphicsStateBlock& requested = m_Graphics->GetRequestedState();
    EXPECT_EQ(std::memcmp(&requested.targets, &targets, sizeof targets), 0);
    EXPECT_FALSE(requested.flags & kStateScissorEnabled);
    // The low three bits are the matrices' change marks; all three must be set so that they are
    // sent again.
    EXPECT_EQ(m_Graphics->GetMatrixChangeBits() & 7u, 7u);
    EXPECT_EQ(requested.key.blendState, nullptr);
}

TEST_F(D3D12DeviceBindingTest, TheSRGBWriteRequestIsTheRequestedStatesBit)
{
    GetGraphicsDeviceOptions().threadingOption = kThreadingAutomatic;
    m_Graphics = D3D12GraphicsDevice::Create();
    ASSERT_NE(m_Graphics, nullptr);
    // The calls go through the base interface, while the bit is read from the D3D12 state, so
    // setter, getter and stored flag are held to one another.
    GraphicsDevice& device = *m_Graphics;
    device.SetSRGBWrite(true);
    EXPECT_TRUE(m_Graphics->GetRequestedState().flags & kStateSRGBWrite);
    EXPECT_TRUE(device.GetSRGBWrite());
    device.SetSRGBWrite(false);
    EXPECT_FALSE(m_Graphics->GetRequestedState().flags & kStateSRGBWrite);
    EXPECT_FALSE(device.GetSRGBWrite());
}

} // namespace
