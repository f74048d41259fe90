/*
 * Exercises the device's compute path against the fake runtime: buffer creation, byte transfers,
 * resource binding, dispatches, constant buffers and counter copies. The fake records the calls it
 * receives as text. Mark starts a new stretch of that record, and Sent and SentStarting hand back
 * what came since the last look, so a second look shows just the newer calls. Binding comes before
 * dispatching, because a refused binding leaves a flag on the device that makes the next dispatch
 * do nothing. The feature level index in the program-wide capabilities is set for each test and
 * lowered inside one of them.
 */
#include "D3D11DeviceFixture.h"

#include "gfx/d3d11/D3D11Compute.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11RenderTargets.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <cstring>

namespace
{

class D3D11ComputeTest : public D3D11DeviceTest
{
protected:
    void SetUp() override
    {
        D3D11DeviceTest::SetUp();
        // The base fixture can leave the device null. Nothing is set up in that case, and TearDown
        // makes the same test so that it undoes just what was done.
        if (!device)
            return;
        CreateTextureIdMap();
        // Index 6 is level 11.1, where views and compute shaders are available.
        GetGraphicsCaps().direct3D11.featureLevelIndex = 6;
    }
    void TearDown() override
    {
        if (device)
        {
            // Targets are let go while the device and the texture id map still exist, so this runs
            // before both are taken down.
            ResetD3D11RenderTargets();
            DestroyTextureIdMap();
        }
        D3D11DeviceTest::TearDown();
    }
    D3D11_BUFFER_DESC DescOf(int32_t id)
    {
        D3D11_BUFFER_DESC desc = {};
        // An id without a buffer fails the check here, and the caller then gets a zeroed
        // description.
        EXPECT_TRUE(FakeD3D11GetBufferDesc(device->GetNativeBuffer(id), desc));
        return desc;
    }
};

TEST_F(D3D11ComputeTest, BufferCreationFollowsTheFlags)
{
    LogCapture log;
    // The arguments are id, element count, stride and flags. A stride of 6 is not a multiple of 4,
    // and 2052 is a multiple but lies past the 2048 byte limit for structures. Each is refused
    // with a log record and leaves no buffer behind.
    device->CreateComputeBuffer(1, 4, 6, 0);
    device->CreateComputeBuffer(2, 4, 2052, 0);
    EXPECT_EQ(device->GetNativeBuffer(1), nullptr);
    EXPECT_EQ(device->GetNativeBuffer(2), nullptr);
    EXPECT_EQ(log.Records().size(), 2u);
    EXPECT_NE(log.Records()[0].message.find("6"), std::string::npos);

    Mark();
    // 2048 is the largest stride accepted, and 2 elements of it make the 4096 bytes below.
    device->CreateComputeBuffer(3, 2, 2048, 0);
    EXPECT_EQ(DescOf(3).byteWidth, 4096u);
    EXPECT_EQ(DescOf(3).miscFlags, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED);
    EXPECT_EQ(DescOf(3).bindFlags, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS);
    device->CreateComputeBuffer(4, 1, 4, kD3D11ComputeIndirectArguments | kD3D11ComputeRaw);
    // One element of 4 bytes is raised to 12, the three group counts that an indirect dispatch
    // reads.
    EXPECT_EQ(DescOf(4).byteWidth, 12u);
    EXPECT_EQ(DescOf(4).miscFlags, D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS);
    // The third record comes from the raw flag, which cannot be combined with indirect arguments
    // and is dropped.
    EXPECT_EQ(log.Records().size(), 3u);
    device->CreateComputeBuffer(5, 8, 4, kD3D11ComputeRaw);
    EXPECT_EQ(DescOf(5).miscFlags, D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS);
    // View formats: 0 structured, 42 indirect arguments (raw dropped), 39 raw.
    const auto views = SentStarting("device.Create");
    // Buffer creations are filtered out by looking for "View(", and the text after the last comma
    // is kept, such as "format42)". Each of the three buffers has a shader view and a random-write
    // view, hence six entries in pairs.
    std::vector<std::string> formats;
    for (const std::string& call : views)
        if (call.find("View(") != std::string::npos)
            formats.push_back(call.substr(call.rfind(',') + 1));
    EXPECT_EQ(formats, (std::vector<std::string>{"format0)", "format0)", "format42)", "format42)", "format39)",
                                                 "format39)"}));
    EXPECT_NE(views.back().find(",11,format39"), std::string::npos);

    // Below 10.0 nothing is made; below 11.0 no views and no compute shaders.
    GetGraphicsCaps().direct3D11.featureLevelIndex = 2;
    device->CreateComputeBuffer(6, 4, 4, 0);
    EXPECT_EQ(device->GetNativeBuffer(6), nullptr);
    GetGraphicsCaps().direct3D11.featureLevelIndex = 4;
    device->CreateComputeBuffer(7, 1, 4, kD3D11ComputeIndirectArguments);
    // At index 4 the size stays at the 4 bytes asked for; the raise to 12 seen above does not
    // happen.
    EXPECT_EQ(DescOf(7).byteWidth, 4u);
    EXPECT_EQ(device->GetTextureStore().FindComputeBuffer(7)->randomWriteView, nullptr);
    const uint8_t bytecode[32] = {'D', 'X', 'B', 'C'};
    EXPECT_EQ(device->CreateComputeShader(bytecode, sizeof bytecode), nullptr);
}

TEST_F(D3D11ComputeTest, BufferBytesRoundTripWithinTheBuffer)
{
    // Four elements of 4 bytes, so 16 bytes is exactly the whole buffer. Zero would mean that no
    // buffer was made.
    const int32_t id = device->CreateComputeBufferHandle({4, 4, 0});
    ASSERT_NE(id, 0);
    const uint32_t values[4] = {1, 2, 3, 0xDEADBEEF};
    EXPECT_EQ(device->SetComputeBufferBytes(id, values, 16), 16);
    // One word more than the buffer holds, so that the 20 byte request below still fits in this
    // array.
    uint32_t back[5] = {};
    EXPECT_EQ(device->GetComputeBufferBytes(id, back, 16), 16);
    EXPECT_EQ(std::memcmp(back, values, 16), 0);

    // Counts past the buffer would read or write past the mapping.
    LogCapture log;
    Mark();
    // 17 is one byte past the end. A refused transfer returns 0, adds a log record and sends
    // nothing to the context; it is not cut down to the 16 bytes that would fit.
    EXPECT_EQ(device->SetComputeBufferBytes(id, values, 17), 0);
    EXPECT_EQ(device->GetComputeBufferBytes(id, back, 20), 0);
    EXPECT_EQ(log.Records().size(), 2u);
    EXPECT_TRUE(SentStarting("context.").empty());
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty());

    // The pointer is fetched first because the id finds nothing after the release. Afterwards it
    // serves just to ask the fake for its reference count.
    ID3D11Buffer* buffer = device->GetNativeBuffer(id);
    device->ReleaseComputeBuffer(id);
    EXPECT_EQ(device->GetNativeBuffer(id), nullptr);
    EXPECT_EQ(FakeD3D11RefCount(buffer), 0);
}

TEST_F(D3D11ComputeTest, RefusedBindingsSkipTheDispatch)
{
    device->CreateComputeBuffer(1, 4, 4, 0);
    ID3D11ComputeShader* shader = reinterpret_cast<ID3D11ComputeShader*>(device->GetNativeBuffer(1));
    // Nine entries for eight random-write slots. The last one repeats slot 0, so all slot numbers
    // are in range and it is the count that causes the refusal.
    int32_t handles[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t slots[9] = {0, 1, 2, 3, 4, 5, 6, 7, 0};
    ComputeResourceTables tables = {};
    tables.randomWriteCount = 9;
    tables.randomWriteBufferHandles = handles;
    tables.randomWriteBindPoints = slots;
    LogCapture log;
    Mark();
    device->SetComputeResources(tables);
    device->Dispatch(shader, 1, 1, 1);
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(device->AreComputeResourcesValid());

    tables.randomWriteCount = 1;
    // The flag is worked out anew by each call, so a good table clears an earlier refusal.
    device->SetComputeResources(tables);
    EXPECT_TRUE(device->AreComputeResourcesValid());
    // A slot past the stage's own refuses the binding too (logged once).
    slots[0] = 8;
    device->SetComputeResources(tables);
    EXPECT_FALSE(device->AreComputeResourcesValid());
    slots[0] = 0;
    // The shader stage has 128 resource slots, 0 to 127, so this is the first one outside.
    int32_t bufferSlot = 128;
    tables.bufferCount = 1;
    tables.bufferHandles = handles;
    tables.bufferBindPoints = &bufferSlot;
    device->SetComputeResources(tables);
    EXPECT_FALSE(device->AreComputeResourcesValid());
    // Three refusals in this test leave a single record.
    EXPECT_EQ(log.Records().size(), 1u);
}

TEST_F(D3D11ComputeTest, DispatchBindsThenUnbindsTheStage)
{
    device->CreateComputeBuffer(1, 4, 4, 0);
    const D3D11ComputeBufferRecord* record = device->GetTextureStore().FindComputeBuffer(1);
    int32_t handle = 1;
    // The two slots differ, so a mix-up of the resource and random-write tables would show in the
    // calls.
    uint32_t slot = 3;
    int32_t resourceSlot = 5;
    ComputeResourceTables tables = {};
    tables.bufferCount = 1;
    tables.bufferHandles = &handle;
    tables.bufferBindPoints = &resourceSlot;
    tables.randomWriteCount = 1;
    tables.randomWriteBufferHandles = &handle;
    tables.randomWriteBindPoints = &slot;
    Mark();
    device->SetComputeResources(tables);
    const auto bound = SentStarting("context.CS");
    ASSERT_EQ(bound.size(), 2u);
    EXPECT_EQ(bound[0], "context.CSSetShaderResources(5,1," + FakeD3D11ObjectName(record->shaderView) + ")");
    // The -1 is the initial count, which tells Direct3D to keep the buffer's hidden counter as it
    // is.
    EXPECT_EQ(bound[1], "context.CSSetUnorderedAccessViews(3,1," + FakeD3D11ObjectName(record->randomWriteView) + ",-1)");

    auto* shader = reinterpret_cast<ID3D11ComputeShader*>(record->buffer);
    device->DispatchCompute(reinterpret_cast<DeviceComputeProgram*>(shader), 2, 3, 4);
    // Both kinds of slot are emptied after the dispatch, random-write views first. Direct3D does
    // not allow a buffer to be bound for writing and reading at once, so a view left behind would
    // get in the way of the next use.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"context.CSSetShader(shader,0)", "context.Dispatch(2,3,4)",
                                                "context.CSSetUnorderedAccessViews(0,8,null,none)",
                                                "context.CSSetShaderResources(0,16,null)"}));
    // No buffer has the id 42, so there are no arguments to read and the call is dropped before
    // anything is set.
    device->DispatchIndirect(shader, 42, 0);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(D3D11ComputeTest, ConstantBuffersFollowTheRotatingDirtyBit)
{
    void* handles[3] = {};
    const int32_t sizes[3] = {16, 16, 32};
    device->CreateComputeConstantBuffers(3, sizes, handles);
    ASSERT_NE(handles[2], nullptr);
    uint8_t data[64];
    for (int i = 0; i < 64; ++i)
        data[i] = uint8_t(i);
    const int32_t offsets[3] = {0, 16, 32};
    const int32_t slots[3] = {0, -1, 2};
    Mark();
    // The mask 0x4 has just bit 2 set, so the third buffer alone is mapped, from bytes 32 to 63 of
    // the data. Binding does not depend on the mask: slots 0 and 2 are set, and the -1 leaves the
    // second buffer unbound.
    device->UpdateComputeConstantBuffers(3, handles, 0x4, 64, data, sizes, offsets, slots);
    const auto sent = Sent();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& c) { return c.rfind("context.Map(", 0) == 0; }),
              1);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& c) { return c.rfind("context.CSSetConstantBuffers(", 0) == 0; }),
              2);
    const std::vector<uint8_t> written = FakeD3D11BufferContents(handles[2]);
    EXPECT_EQ(std::vector<uint8_t>(data + 32, data + 64), written);
    device->DestroyComputeConstantBuffers(3, handles);
}

TEST_F(D3D11ComputeTest, CountCopiesNeedARawOrIndirectDestination)
{
    device->CreateComputeBuffer(1, 4, 4, kD3D11ComputeAppend);
    device->CreateComputeBuffer(2, 4, 4, 0);
    device->CreateComputeBuffer(3, 4, 4, kD3D11ComputeIndirectArguments);
    LogCapture log;
    Mark();
    device->CopyComputeBufferCounter(1, 2, 0);
    // The plain structured destination is refused both times, but logged once. The indirect one
    // below is accepted at byte offset 4, which gives the single copy call.
    device->CopyComputeBufferCounter(1, 2, 0);
    EXPECT_EQ(log.Records().size(), 1u);
    device->CopyComputeBufferCounter(1, 3, 4);
    EXPECT_EQ(SentStarting("context.CopyStructureCount(").size(), 1u);
}

TEST_F(D3D11ComputeTest, ATextureDrawnIntoIsUnboundFromTheTargetsFirst)
{
    D3D11_TEXTURE2D_DESC desc = {4, 4, 1, 1, DXGI_FORMAT(28), {1, 0}, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(GetD3D11Device()->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    // The texture needs an id because the compute tables name textures by id, while the target
    // below holds the texture itself. Unbinding has to match the two.
    ASSERT_TRUE(RegisterD3D11Texture(9, texture, nullptr, nullptr, 28, false));
    D3D11RenderSurface surface;
    surface.width = surface.height = 4;
    surface.texture = texture;
    RenderSurface* color = &surface;
    SetD3D11RenderTargets(1, &color, nullptr, 0, -1, 0, device->GetTextureStore(), true);

    int32_t id = 9;
    // One word carries two slots: the texture's in the low 16 bits, here 0, and the sampler's
    // above them, here the value for none.
    int32_t word = 0 | int32_t(kD3D11ComputeNoSampler << 16);
    ComputeResourceTables tables = {};
    tables.textureCount = 1;
    tables.textureIds = &id;
    tables.textureBindPoints = &word;
    device->SetComputeResources(tables);
    // Direct3D will not read a texture that is still a render target, so the target falls back to
    // the placeholder and the binding itself stays valid.
    EXPECT_EQ(GetBoundD3D11Color(0), GetBackBufferColorPlaceholder());
    EXPECT_TRUE(device->AreComputeResourcesValid());
    // The surface lets go of the texture before the store deletes it, so it is not left with a
    // stale pointer.
    surface.texture = nullptr;
    device->GetTextureStore().DeleteTexture(9);
}

} // namespace
