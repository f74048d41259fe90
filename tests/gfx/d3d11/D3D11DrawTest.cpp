/*
 * Follows draws from the device's entry points to the calls recorded by the fake context, and
 * checks frame counters, constant buffers and bound-texture tables on the way. A test describes
 * its constant buffers with AddBuffers, hands programs, parameters and value streams over with
 * UsePrograms, and then draws. The device caches shaders, topology, textures and matrices, so
 * several tests repeat an action to see that nothing is sent twice. The programs and parameters
 * belong to the fixture, and the device is given only pointers to them.
 */
#include "D3D11ProgramFixture.h"

#include "core/memory/NewTagged.h"
#include "gfx/d3d11/D3D11Buffers.h"
#include "gfx/d3d11/D3D11Draw.h"
#include "gfx/d3d11/D3D11Programs.h"
#include "gfx/d3d11/D3D11TextureStore.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "math/Matrix4x4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{

// The program writes a constant colour and declares no resources, so the buffers a test sees come
// from the parameters it adds.
constexpr const char kPixelProgram[] = "ps_5_0\noutput o0 SV_Target0\nmov o0, l(1, 0, 0, 1)\nret\n";

TEST(D3D11DrawCountTest, PrimitivesByKind)
{
    // Each quad counts as two triangles, so 8 vertices give 4. A triangle strip of 5 gives 5 - 2 =
    // 3, a line strip of 4 gives 3, and 7 line vertices give 3 with the odd one dropped. The
    // unknown kind 9 counts none.
    struct Case
    {
        int32_t kind, count;
        uint32_t primitives;
    };
    // Strips shorter than one primitive count none (not a wrapped negative).
    const Case cases[] = {{kPrimitiveTriangles, 36, 12}, {kPrimitiveTriangleStrip, 5, 3},
                          {kPrimitiveTriangleStrip, 1, 0}, {kPrimitiveQuads, 8, 4},
                          {kPrimitiveLines, 7, 3},        {kPrimitiveLineStrip, 4, 3},
                          {kPrimitiveLineStrip, 0, 0},    {kPrimitivePoints, 7, 7},
                          {9, 30, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CountD3D11Primitives(c.kind, c.count), c.primitives) << c.kind << " " << c.count;
    // Topology 0 is D3D11's undefined value, which the draw path takes as a reason to skip the
    // range.
    EXPECT_EQ(GetD3D11Topology(kPrimitiveQuads, false), 0u);
    EXPECT_EQ(GetD3D11Topology(kPrimitiveTriangles, true), D3D11_PRIMITIVE_TOPOLOGY_PATCHLIST_3);
}

// The draw path on the fake runtime: a vertex and a pixel program, each with
// its own parameters, an index and a vertex buffer, statistics on.
class D3D11DrawTest : public D3D11ProgramTest
{
protected:
    void SetUp() override
    {
        D3D11ProgramTest::SetUp();
        if (!device)
            return;
        CreateTextureIdMap();
        const std::vector<uint8_t> pixel = MakeProgramData(AssembleProgram(kPixelProgram));
        const std::vector<uint8_t> vertex = MakeProgramData(AssembleProgram(kPositionColorVertexProgram));
        pixelProgram = std::make_unique<D3D11GpuProgram>(kProgramStageFragment, 18, pixel.data(), pixel.size());
        vertexProgram = std::make_unique<D3D11VertexProgram>(16, vertex.data(), vertex.size());
        ASSERT_FALSE(pixelProgram->Failed());
        indexBuffer = device->CreateIndexBuffer();
        vertexBuffer = device->CreateVertexBuffer();
        // The contents are zeros because the tests look at recorded calls and not at pixels. The
        // 36 indices and 36 vertices of three floats are enough for the largest range drawn below.
        const uint16_t indices[36] = {};
        device->UpdateBuffer(indexBuffer, 0, 0, sizeof indices, indices, 0);
        const float vertices[36 * 3] = {};
        device->UpdateBuffer(vertexBuffer, 0, 0, sizeof vertices, vertices, 0);
        // The counters are cleared and switched on last, so the uploads above are not part of the
        // numbers the tests expect.
        device->GetCurrentFrameStats().Reset();
        device->SetFrameStatsEnabled(true);
        Sent();
    }
    void TearDown() override
    {
        if (device)
        {
            device->SetFrameStatsEnabled(false);
            // The device was given raw pointers to the programs, so they are unbound before the
            // owners are reset below. The programs in turn are destroyed while the device still
            // exists.
            device->SetGpuPrograms(nullptr, nullptr, nullptr);
            device->DeleteBuffer(indexBuffer);
            device->DeleteBuffer(vertexBuffer);
        }
        pixelProgram.reset();
        vertexProgram.reset();
        D3D11ProgramTest::TearDown();
        DestroyTextureIdMap();
    }

    // Parameters of constant buffers {name, size, slot}, finalized, and the
    // value stream that hands them over empty.
    struct Buffer
    {
        const char* name;
        int32_t size;
        int32_t slot;
    };
    // Call this before UsePrograms, which finalizes the parameters and passes the stream's address
    // on. An empty list is still useful: it writes the four words of a stream without buffers.
    static void AddBuffers(DeviceProgramParameters& parameters, std::vector<uint8_t>& stream,
                           std::initializer_list<Buffer> buffers)
    {
        for (const Buffer& buffer : buffers)
            parameters.AddConstantBuffer(buffer.name, buffer.size, buffer.slot, kConstantBufferOrdinary);
        stream.clear();
        // Appends one 32-bit word in native byte order. The memcpy avoids writing through a cast
        // pointer into a byte vector.
        const auto word = [&](uint32_t value) {
            const size_t at = stream.size();
            stream.resize(at + 4);
            std::memcpy(stream.data() + at, &value, 4);
        };
        word(0);
        // The loop runs once more than there are buffers. Two buffers give 0, three block ends, 0
        // and the buffer end: six words or 24 bytes.
        for (size_t i = 0; i <= buffers.size(); ++i)
            word(kValueBlockEnd);
        word(0);
        word(kBufferBlockEnd);
    }
    void UsePrograms(bool withVertex = true)
    {
        // Parameters must be complete by now, so tests add their matrix and vector entries before
        // calling this.
        vertexParameters.Finalize();
        pixelParameters.Finalize();
        // The arrays are indexed by stage: 1 is vertex, 2 fragment and 4 hull. The hull stage gets
        // a program without parameters or values, and leaving out the vertex program empties only
        // its program slot.
        DeviceProgram* programs[6] = {nullptr, withVertex ? vertexProgram.get() : nullptr, pixelProgram.get(),
                                      nullptr, hullProgram, nullptr};
        const void* sets[6] = {nullptr, &vertexParameters, &pixelParameters, nullptr, nullptr, nullptr};
        const uint8_t* values[6] = {nullptr, vertexStream.data(), pixelStream.data(), nullptr, nullptr, nullptr};
        device->SetGpuPrograms(programs, sets, values);
    }
    D3D11ConstantBuffer* FindBuffer(const char* name, int32_t size) const
    {
        // The key joins the name's id and the size, so a buffer is found only when both match what
        // the parameters declared.
        return device->GetConstantBuffers().Find(D3D11ConstantBufferCache::MakeKey(GetShaderPropertyId(name), size));
    }

    void Draw(std::vector<DeviceDrawRange> ranges, bool indexed = true)
    {
        // The index buffer comes last, so passing a count of 1 leaves it out and turns the call
        // into a draw without indices. The stream entry {0, 12} is offset 0 and a stride of 12
        // bytes, three floats.
        DeviceBuffer* buffers[2] = {vertexBuffer, indexBuffer};
        const DeviceVertexStream streams[2] = {{0, 12}, {0, 0}};
        const VertexChannelLayout layout = {};
        device->DrawBuffers(buffers, indexed ? 2 : 1, streams, int32_t(ranges.size()), ranges.data(), &layout, 0);
    }
    static DeviceDrawRange Range(int32_t kind, int32_t firstIndex, int32_t indexCount, int32_t instances = 0)
    {
        // The first index is a byte offset into 16-bit indices, so 12 means index 6. The count is
        // stored twice, for the indexed and the plain form, and 0 instances ask for a draw that is
        // not instanced.
        return {kind, firstIndex, indexCount, 0, 0, indexCount, instances, 0};
    }
    // The draw calls and viewport changes since the last look, in order.
    std::vector<std::string> DrawsAndViewports()
    {
        std::vector<std::string> found;
        // Reading goes through Sent, so calls of other kinds are dropped as well and cannot be
        // asked for afterwards.
        for (const std::string& call : Sent())
            if (call.rfind("context.Draw", 0) == 0 || call.rfind("context.RSSetViewports", 0) == 0)
                found.push_back(call);
        return found;
    }
    int32_t Counter(int index) { return device->GetCurrentFrameStats().counterBlock[index]; }
    void EnterEyeMode(uint32_t mask)
    {
        // The eyes lie side by side, the left at x 0 and the right at x 40, so a recorded viewport
        // tells which eye was drawn. Bit 1 of the mask selects the left eye and bit 2 the right.
        device->SetEyeViewport(0, {0, 0, 40, 60});
        device->SetEyeViewport(1, {40, 0, 40, 60});
        device->SetStereoRenderingMode(1);
        device->SetStereoEyeMask(mask);
        Sent();
    }

    std::unique_ptr<D3D11GpuProgram> pixelProgram;
    std::unique_ptr<D3D11VertexProgram> vertexProgram;
    // Borrowed: the test that sets it owns the program and must unbind it and clear this pointer
    // before the program goes.
    DeviceProgram* hullProgram = nullptr;
    DeviceProgramParameters vertexParameters, pixelParameters;
    std::vector<uint8_t> vertexStream, pixelStream;
    DeviceBuffer* indexBuffer = nullptr;
    DeviceBuffer* vertexBuffer = nullptr;
};

TEST_F(D3D11DrawTest, ARangeDrawsIndexedAndCounts)
{
    AddBuffers(vertexParameters, vertexStream, {});
    AddBuffers(pixelParameters, pixelStream, {});
    UsePrograms();
    Draw({Range(kPrimitiveTriangles, 0, 36)});
    // The calls are saved once because several kinds are looked up in them; the order among them
    // is not checked here.
    const std::vector<std::string> sent = Sent();
    const auto has = [&](const std::string& call) { return std::find(sent.begin(), sent.end(), call) != sent.end(); };
    EXPECT_TRUE(has("context.DrawIndexed(36,0,0)"));
    EXPECT_TRUE(has("context.IASetVertexBuffers(0,1," + FakeD3D11ObjectName(static_cast<D3D11Buffer*>(vertexBuffer)->GetBuffer()) + " 12 0)"));
    // Format 57 is DXGI_FORMAT_R16_UINT, matching the uint16_t indices uploaded in SetUp.
    EXPECT_TRUE(has("context.IASetIndexBuffer(" + FakeD3D11ObjectName(static_cast<D3D11Buffer*>(indexBuffer)->GetBuffer()) + ",57,0)"));
    EXPECT_TRUE(has("context.IASetPrimitiveTopology(4)"));
    EXPECT_TRUE(has("context.VSSetShader(shader,0)"));
    EXPECT_TRUE(has("context.PSSetShader(shader,0)"));
    EXPECT_EQ(Counter(kStatsPrimitives), 12);
    EXPECT_EQ(Counter(kStatsTriangles), 12);
    EXPECT_EQ(Counter(kStatsDrawCalls), 1);
    EXPECT_EQ(Counter(kStatsBatches), 1);

    // A byte offset of 12 starts at index 6; only the first range is a batch.
    // Unchanged shaders and topology are not sent again.
    Draw({Range(kPrimitiveTriangles, 12, 3), Range(kPrimitiveTriangles, 0, 6, 2)});
    EXPECT_EQ(DrawsAndViewports(), (std::vector<std::string>{"context.DrawIndexed(3,6,0)",
                                                             "context.DrawIndexedInstanced(6,2,0,0,0)"}));
    // The two ranges came in one DrawBuffers call, so the batches rise from 1 to 2 while the draw
    // calls rise from 1 to 3.
    EXPECT_EQ(Counter(kStatsBatches), 2);
    EXPECT_EQ(Counter(kStatsDrawCalls), 3);
    // Three indices are one triangle; six indices are two triangles, drawn for two instances,
    // which makes four.
    EXPECT_EQ(Counter(kStatsPrimitives), 12 + 1 + 4);
    Draw({Range(kPrimitiveTriangles, 0, 3)});
    EXPECT_TRUE(SentStarting("context.VSSetShader").empty());
    // The look for VSSetShader has used up the previous draw's calls, so another draw is needed to
    // ask about the topology.
    Draw({Range(kPrimitiveTriangles, 0, 3)});
    EXPECT_TRUE(SentStarting("context.IASetPrimitiveTopology").empty());

    // Quads have no topology: nothing is drawn or counted. Without an index
    // buffer the vertex form draws.
    Draw({Range(kPrimitiveQuads, 0, 8)});
    EXPECT_TRUE(DrawsAndViewports().empty());
    // The two single draws above brought the count from 3 to 5, and the skipped quads added
    // nothing.
    EXPECT_EQ(Counter(kStatsDrawCalls), 5);
    Draw({Range(kPrimitiveLines, 0, 4)}, false);
    EXPECT_EQ(DrawsAndViewports(), std::vector<std::string>{"context.Draw(4,0)"});
}

TEST_F(D3D11DrawTest, InstancedStereoDoublesTheInstancesTheShadersSee)
{
    AddBuffers(vertexParameters, vertexStream, {});
    AddBuffers(pixelParameters, pixelStream, {{kD3D11PerDrawBufferName, kD3D11PerDrawBufferSize, 4}});
    UsePrograms();
    device->SetStereoRenderingMode(2);
    Draw({Range(kPrimitiveTriangles, 0, 36, 3)});
    // Three instances are sent as six, one set for each eye.
    EXPECT_EQ(DrawsAndViewports(), std::vector<std::string>{"context.DrawIndexedInstanced(36,6,0,0,0)"});
    D3D11ConstantBuffer* perDraw = device->GetBuiltinBuffer(0);
    uint32_t words[2];
    std::memcpy(words, perDraw->image, sizeof words);
    // The second word of the per-draw buffer holds the count before doubling, 3 and not 6. Both
    // the CPU image and the uploaded contents are checked, because a value that stayed in the
    // image would not reach the shaders.
    EXPECT_EQ(words[1], 3u);
    const std::vector<uint8_t> uploaded = FakeD3D11BufferContents(perDraw->buffer);
    ASSERT_GE(uploaded.size(), 8u);
    std::memcpy(words, uploaded.data(), sizeof words);
    EXPECT_EQ(words[1], 3u);
    // Statistics follow what is really drawn: six instances of 12 triangles, 72.
    EXPECT_EQ(Counter(kStatsPrimitives), 6 * 12);
    device->SetStereoRenderingMode(0);
}

TEST_F(D3D11DrawTest, OnePassPerEyeDrawsTheEyesOfTheMask)
{
    AddBuffers(vertexParameters, vertexStream, {});
    // One buffer has a version for each eye and the other does not, so the test can tell rebinding
    // the eye's buffer from rebinding everything.
    AddBuffers(pixelParameters, pixelStream,
               {{kD3D11EyeIndexBufferName, kD3D11EyeIndexBufferSize, 5}, {"TestPass", 64, 2}});
    UsePrograms();
    EnterEyeMode(2);
    Draw({Range(kPrimitiveTriangles, 0, 3)});
    // Mask 2 holds only the right eye, so its viewport at x 40 is set before the single draw.
    EXPECT_EQ(DrawsAndViewports(), (std::vector<std::string>{"context.RSSetViewports(1,40 0 40 60 0 1)",
                                                             "context.DrawIndexed(3,0,0)"}));
    EXPECT_EQ(device->GetEyeSelector(), 1);

    // Both eyes: the current one, then the other after NextEye, which binds
    // the other eye's buffer and leaves buffers without eyes alone.
    device->SetStereoEyeMask(3);
    // The previous draw left the right eye current. This one therefore starts there without a
    // viewport call, then switches to the left eye at x 0 and draws again.
    Draw({Range(kPrimitiveTriangles, 0, 3)});
    const std::vector<std::string> sent = Sent();
    std::vector<std::string> order;
    for (const std::string& call : sent)
        if (call.rfind("context.Draw", 0) == 0 || call.rfind("context.RSSetViewports", 0) == 0 ||
            call.rfind("context.PSSetConstantBuffers", 0) == 0)
            order.push_back(call);
    const std::string leftEye = FakeD3D11ObjectName(device->GetBuiltinBuffer(4)->buffer);
    // Only slot 5, the eye index buffer, is bound again between the draws. The buffer at slot 2 is
    // the same for both eyes and does not appear.
    EXPECT_EQ(order, (std::vector<std::string>{"context.DrawIndexed(3,0,0)", "context.RSSetViewports(1,0 0 40 60 0 1)",
                                               "context.PSSetConstantBuffers(5," + leftEye + ")",
                                               "context.DrawIndexed(3,0,0)"}));
    device->SetStereoRenderingMode(0);
}

TEST_F(D3D11DrawTest, BuiltinMatricesAreWrittenOncePerDrawWhereStagesWantThem)
{
    AddBuffers(vertexParameters, vertexStream, {{"TestVertexMatrices", 128, 1}});
    AddBuffers(pixelParameters, pixelStream, {{"TestPixelMatrices", 128, 1}});
    // The same matrix is placed at byte 0 for the vertex stage and at byte 64, the second half of
    // the 128-byte buffer, for the pixel stage. A write that ignored the offset would show up
    // below.
    vertexParameters.AddMatrixParam("_ProgramMV", 0, 0, kValueTypeFloat, 4, 4, 0, kValueParameterMatrix, nullptr);
    pixelParameters.AddMatrixParam("_ProgramMV", 64, 0, kValueTypeFloat, 4, 4, 0, kValueParameterMatrix, nullptr);
    UsePrograms();
    Matrix4x4 view, world, expected;
    view.SetIdentity();
    world.SetIdentity();
    // The scale and the translations are chosen so that the order of the product matters: one
    // order keeps the x translation at 3, the other scales it to 6.
    view[12] = 3.0f;
    world[13] = 5.0f;
    world[0] = 2.0f;
    device->SetViewMatrix(view);
    device->SetWorldMatrix(world);
    Matrix4x4::MultiplySimd(view, world, expected);
    // The bits must be set before the draw; otherwise finding them clear afterwards would prove
    // nothing.
    ASSERT_NE(device->GetMatrixChangeBits() & (kWorldMatrixChanged | kViewMatrixChanged), 0u);
    device->BeforeDraw();
    // One map for each of the two buffers that changed.
    EXPECT_EQ(SentStarting("context.Map").size(), 2u);
    EXPECT_EQ(device->GetMatrixChangeBits() & (kWorldMatrixChanged | kViewMatrixChanged), 0u);
    D3D11ConstantBuffer* vertexMatrices = FindBuffer("TestVertexMatrices", 128);
    D3D11ConstantBuffer* pixelMatrices = FindBuffer("TestPixelMatrices", 128);
    ASSERT_TRUE(vertexMatrices && pixelMatrices);
    EXPECT_EQ(std::memcmp(vertexMatrices->image, &expected, 64), 0);
    EXPECT_EQ(std::memcmp(pixelMatrices->image + 64, &expected, 64), 0);
    // Nobody wants the projection product: it is not computed.
    Matrix4x4 identity;
    identity.SetIdentity();
    EXPECT_EQ(std::memcmp(&device->GetCachedMatrix(0), &identity, 64), 0);
    // An unchanged draw uploads nothing.
    device->BeforeDraw();
    // BeforeDraw cleared the change bits and uploaded both buffers, so a second call finds nothing
    // to compute or send.
    EXPECT_TRUE(SentStarting("context.Map").empty());
}

TEST_F(D3D11DrawTest, ADrawsOwnValuesReachTheStagesThatReadThem)
{
    AddBuffers(vertexParameters, vertexStream, {});
    AddBuffers(pixelParameters, pixelStream, {{"TestDrawValues", 64, 3}});
    pixelParameters.AddVectorParam("TestDrawTint", 16, 0, kValueTypeFloat, 4, 0, nullptr);
    UsePrograms();
    ParameterSheet sheet(MemoryCategory::Temporary);
    sheet.SetVector(ShaderPropertyName(GetShaderPropertyId("TestDrawTint")), Vector4(1, 2, 3, 4));
    std::vector<uint8_t> flat(sizeof(DeviceParameterSheet) + sheet.GetFlatSize());
    // The sheet is handed over as one block, a header with the payload's size and the flattened
    // values directly behind it, so the vector is sized for both.
    const DeviceParameterSheet header = {sheet.GetFlatSize(), 0};
    std::memcpy(flat.data(), &header, sizeof header);
    sheet.WriteFlat(flat.data() + sizeof header);
    device->SetDrawParameterSheet(reinterpret_cast<const DeviceParameterSheet*>(flat.data()));
    D3D11ConstantBuffer* buffer = FindBuffer("TestDrawValues", 64);
    ASSERT_NE(buffer, nullptr);
    float tint[4];
    // The tint was declared at byte 16, so it is read from there in the buffer's CPU image.
    std::memcpy(tint, buffer->image + 16, sizeof tint);
    EXPECT_EQ(tint[3], 4.0f);
    // The sheet only changes the image and marks the buffer; no draw has followed that would
    // upload it.
    EXPECT_EQ(buffer->dirty, 1);
    // An empty sheet changes nothing.
    const DeviceParameterSheet empty = {0, 0};
    device->SetDrawParameterSheet(&empty);
    device->SetDrawParameterSheet(nullptr);
}

TEST_F(D3D11DrawTest, APatchTopologyWhileAHullProgramIsBound)
{
    const std::vector<uint8_t> data = MakeProgramData(AssembleProgram(kPixelProgram));
    // The pixel program's data stands in for a hull program. That is enough here, because the test
    // depends on which stage is occupied and not on what the program does.
    auto hull = std::make_unique<D3D11GpuProgram>(kProgramStageHull, 21, data.data(), data.size());
    hullProgram = hull.get();
    AddBuffers(vertexParameters, vertexStream, {});
    AddBuffers(pixelParameters, pixelStream, {});
    UsePrograms();
    EXPECT_TRUE(device->HasProgramOnStage(kProgramStageHull));
    Draw({Range(kPrimitiveTriangles, 0, 3), Range(kPrimitiveTriangleStrip, 0, 4)});
    // Value 35 is the patch list of three control points. The strip has no patch form, so its
    // range is skipped, which is why only one draw is counted below.
    EXPECT_EQ(SentStarting("context.IASetPrimitiveTopology"),
              std::vector<std::string>{"context.IASetPrimitiveTopology(35)"});
    EXPECT_EQ(Counter(kStatsDrawCalls), 1);
    // The hull program is owned by this function and destroyed when it returns, before TearDown
    // runs, so the device and the fixture must both let go of it here.
    device->SetGpuPrograms(nullptr, nullptr, nullptr);
    hullProgram = nullptr;
}

TEST_F(D3D11DrawTest, ProceduralDrawsStopInTheirPrelude)
{
    AddBuffers(vertexParameters, vertexStream, {});
    AddBuffers(pixelParameters, pixelStream, {});
    UsePrograms(false);
    // The indexed forms need an index buffer.
    device->DrawIndexedProcedural(kPrimitiveTriangles, nullptr, 3, 1, 0);
    device->DrawIndexedProceduralIndirect(kPrimitiveTriangles, nullptr, 5, 0);
    EXPECT_TRUE(Sent().empty());
    // The indirect forms need level 11.0 and a known argument buffer; the
    // after-draw step (a counted call) runs only for draws that reach the context.
    GetGraphicsCaps().direct3D11.featureLevelIndex = 4;
    device->DrawProceduralIndirect(kPrimitiveTriangles, 5, 0);
    EXPECT_TRUE(Sent().empty());
    GetGraphicsCaps().direct3D11.featureLevelIndex = 6;
    // The feature level now suffices, but id 5 is not yet known as an argument buffer. Only draws
    // are looked for this time, since state may be set before the draw is given up.
    device->DrawProceduralIndirect(kPrimitiveTriangles, 5, 0);
    EXPECT_TRUE(DrawsAndViewports().empty());
    EXPECT_EQ(Counter(kStatsDrawCalls), 0);

    D3D11_BUFFER_DESC desc = {16, D3D11_USAGE_DEFAULT, 0, 0, 0, 0};
    ID3D11Buffer* arguments = nullptr;
    ASSERT_EQ(GetD3D11Device()->CreateBuffer(&desc, nullptr, &arguments), S_OK);
    D3D11ComputeBufferRecord record = {arguments, nullptr, nullptr, 0};
    // The table stores a pointer to a local record. The entry is erased below, before the
    // arguments are released and the record goes out of scope.
    device->GetTextureStore().GetComputeResources()[5] = &record;
    device->DrawProceduralIndirect(kPrimitiveTriangles, 5, 16);
    EXPECT_EQ(DrawsAndViewports(),
              std::vector<std::string>{"context.DrawInstancedIndirect(" + FakeD3D11ObjectName(arguments) + ",16)"});
    device->DrawIndexedProceduralIndirect(kPrimitiveLines, indexBuffer, 5, 0);
    EXPECT_EQ(DrawsAndViewports(), std::vector<std::string>{"context.DrawIndexedInstancedIndirect(" +
                                                            FakeD3D11ObjectName(arguments) + ",0)"});
    // Only the two indirect draws that reached the context are counted; the refused ones above
    // left the counter at 0.
    EXPECT_EQ(Counter(kStatsDrawCalls), 2);
    device->GetTextureStore().GetComputeResources().erase(5);
    arguments->Release();

    // No vertex buffer, no input layout; instanced stereo doubles, one
    // instance stays a plain draw.
    device->DrawProcedural(kPrimitivePoints, 3, 1);
    const std::vector<std::string> sent = Sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "context.IASetVertexBuffers(0,1,null 0 0)"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "context.Draw(3,0)"), sent.end());
    device->SetStereoRenderingMode(2);
    device->DrawProcedural(kPrimitivePoints, 3, 1);
    // A single instance is drawn plainly in mono, but doubling it for the eyes gives two, which
    // needs the instanced call.
    EXPECT_EQ(DrawsAndViewports(), std::vector<std::string>{"context.DrawInstanced(3,2,0,0)"});
    device->SetStereoRenderingMode(0);
    EnterEyeMode(3);
    // The last argument is a start index and not a byte offset as in the ranges of DrawBuffers, so
    // 3 arrives unchanged. The left eye is current, so the first draw needs no viewport and the
    // right eye's is set before the second.
    device->DrawIndexedProcedural(kPrimitiveTriangles, indexBuffer, 6, 0, 3);
    EXPECT_EQ(DrawsAndViewports(),
              (std::vector<std::string>{"context.DrawIndexed(6,3,0)", "context.RSSetViewports(1,40 0 40 60 0 1)",
                                        "context.DrawIndexed(6,3,0)"}));
    device->SetStereoRenderingMode(0);
}

TEST_F(D3D11DrawTest, TextureTablesFollowBindsBuffersAndUnbinds)
{
    D3D11_TEXTURE2D_DESC desc = {4, 4, 1, 1, DXGI_FORMAT(28), {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(GetD3D11Device()->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    ASSERT_EQ(GetD3D11Device()->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    ASSERT_TRUE(RegisterD3D11Texture(3, texture, view, nullptr, 28, false));
    const std::string srv = "context.PSSetShaderResources(4,1," + FakeD3D11ObjectName(view) + ")";

    const DeviceTextureBinding binding = {4, 2, 3};
    device->SetProgramTextures(kProgramStageFragment, 1, &binding);
    EXPECT_EQ(SentStarting("context.PSSetShaderResources"), std::vector<std::string>{srv});
    // One bind fills two tables: the first is looked up by texture slot 4, the second by sampler
    // slot 2.
    EXPECT_EQ(device->GetBoundTexture(0, 2, 4), 3);
    EXPECT_EQ(device->GetBoundTexture(1, 2, 2), 3);
    // The same binding again matches the table and sends nothing.
    device->SetProgramTextures(kProgramStageFragment, 1, &binding);
    EXPECT_TRUE(SentStarting("context.PSSetShaderResources").empty());

    // A buffer at the slot makes the next texture bind send again.
    device->SetStageBuffer(kProgramStageFragment, 4, 0);
    EXPECT_EQ(SentStarting("context.PSSetShaderResources"),
              std::vector<std::string>{"context.PSSetShaderResources(4,1,null)"});
    // The entry becomes 0, which no longer matches texture 3, so the following bind is sent
    // although the texture was there before.
    EXPECT_EQ(device->GetBoundTexture(0, 2, 4), 0);
    device->SetProgramTextures(kProgramStageFragment, 1, &binding);
    EXPECT_EQ(SentStarting("context.PSSetShaderResources"), std::vector<std::string>{srv});

    // Replacing the texture: views go where it is bound, sampler entries are forgotten.
    device->UnbindTextureEverywhere(3);
    EXPECT_EQ(SentStarting("context.PSSetShaderResources"),
              std::vector<std::string>{"context.PSSetShaderResources(4,1,null)"});
    // Unbinding leaves -1 in both tables, unlike the 0 left by a buffer or a failed bind.
    EXPECT_EQ(device->GetBoundTexture(0, 2, 4), -1);
    EXPECT_EQ(device->GetBoundTexture(1, 2, 2), -1);

    // A failed bind leaves 0.
    const DeviceTextureBinding unknown = {6, -1, 99};
    // Id 99 is not registered, so there is no view to bind, and the sampler slot of -1 asks for no
    // sampler.
    device->SetProgramTextures(kProgramStageFragment, 1, &unknown);
    EXPECT_EQ(device->GetBoundTexture(0, 2, 6), 0);

    device->UnbindAllTextures();
    const std::vector<std::string> sent = Sent();
    // One call clears 32 slots of a stage, and five such calls are expected.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& call) { return call.find("SetShaderResources(0,32,null)") != std::string::npos; }),
              5);
    EXPECT_EQ(device->GetBoundTexture(0, 2, 6), -1);
    // Registration took over the references made at the start, so deleting the texture from the
    // store is what gives them up.
    device->GetTextureStore().DeleteTexture(3);
}

} // namespace
