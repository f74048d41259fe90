/*
 * Checks how dynamic vertex chunks get upload memory and records, how a draw is worked out from
 * them, and what pixels come out. A fixture on the shared device test base fetches the device's
 * dynamic geometry object and keeps the programs, parameter tables and value words that its
 * helpers build. Two tests look at records and prepared draws alone. The others bind the green
 * programs first, then clear, fill a chunk, release it, draw it and copy the back buffer to the
 * CPU. They tell drawn from undrawn texels by green against a blue clear.
 */
#include "gfx/d3d12/D3D12Buffers.h"
#include "gfx/d3d12/D3D12DynamicGeometry.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"

#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ShaderPropertyName.h"

#include "D3D12TestPrograms.h"
#include "D3D12TestSupport.h"

#include <cstring>
#include <utility>
#include <vector>

namespace
{

class D3D12DynamicGeometryTest : public D3D12GraphicsDeviceTestBase
{
protected:
    // The base sets up the device and may skip or fail, in which case the device must not be
    // touched. An ASSERT in a called function returns only from that function, so the outcome is
    // asked for explicitly.
    void SetUp() override
    {
        D3D12GraphicsDeviceTestBase::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        geometry = dynamic_cast<D3D12DynamicGeometry*>(device->GetDynamicVertexBuffer());
        ASSERT_NE(geometry, nullptr);
    }
    // The base's TearDown runs last because deleting the programs still needs the device.
    void TearDown() override
    {
        for (DeviceProgram* program : programs)
            device->DeleteGpuProgram(program);
        D3D12GraphicsDeviceTestBase::TearDown();
    }

    // The program data of assembled bytecode with its resource counts.
    DeviceProgram* MakeProgram(int32_t kind, const char* text, uint8_t constantBuffers)
    {
        // The assembled program lives only until this method returns, so its bytecode is copied
        // into the blob behind six leading bytes, of which only the constant buffer count varies.
        const TestProgram program(text);
        const D3D12_SHADER_BYTECODE& code = program.Bytecode();
        std::vector<uint8_t> blob = {1, 0, constantBuffers, 0, 0, 0};
        const auto* bytes = static_cast<const uint8_t*>(code.pShaderBytecode);
        blob.insert(blob.end(), bytes, bytes + code.BytecodeLength);
        DeviceProgram* made = device->CreateGpuProgram(kind, blob.data(), int32_t(blob.size()));
        programs.push_back(made);
        return made;
    }

    // A pass-through vertex program and a pixel program drawing green.
    bool BindGreenPrograms()
    {
        // The vertex program has no constant buffer and the pixel program has one, which the
        // parameter tables below must agree with.
        DeviceProgram* vertex = MakeProgram(16, kPassThroughVertexProgram, 0);
        DeviceProgram* pixel = MakeProgram(18, kConstantColorPixelProgram, 1);
        if (!(vertex && vertex->IsSupported() && pixel && pixel->IsSupported()))
            return false;
        // The buffer is 16 bytes, exactly the one vector of four floats placed at its start.
        pixelParameters.AddConstantBuffer("TestDrawColor", 16, 0, kConstantBufferOrdinary);
        pixelParameters.AddVectorParam("TestDrawColorValue", 0, 0, kValueTypeFloat, 4, 0, nullptr);
        pixelParameters.Finalize();
        vertexParameters.Finalize();
        // Green through the pixel stage's constant buffer.
        const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        // The first word is a placeholder for the byte length of what follows it, known only once
        // the block is complete. Here 3 + 4 + 3 = 10 words are written, so it becomes 10 * 4 - 4 =
        // 36.
        words = {0, kValueBlockEnd, 1u << 16};
        for (float value : green)
        {
            // The float's bits are copied, not its converted value, since the stream is made of
            // 32-bit words.
            uint32_t word;
            std::memcpy(&word, &value, 4);
            words.push_back(word);
        }
        words.insert(words.end(), {kValueBlockEnd, 0, kBufferBlockEnd});
        words[0] = uint32_t(words.size() * 4 - 4);
        // The same layout with no values: four words, so the length is 4 * 4 - 4 = 12.
        vertexWords = {12, kValueBlockEnd, 0, kBufferBlockEnd};
        // Stages without a program stay null in all three arrays, because aggregate initialisation
        // zeroes the remaining elements.
        DeviceProgram* stages[kDeviceProgramStageCount] = {vertex, pixel};
        const void* parameters[kDeviceProgramStageCount] = {&vertexParameters, &pixelParameters};
        const uint8_t* values[kDeviceProgramStageCount] = {
            reinterpret_cast<const uint8_t*>(vertexWords.data()),
            reinterpret_cast<const uint8_t*>(words.data())};
        device->SetGpuPrograms(stages, parameters, values);
        return true;
    }

    // The back buffer's texels, row by row (empty when it cannot be read).
    std::vector<uint32_t> ReadBackTarget()
    {
        // Records a copy of the back buffer into a readback buffer, waits for the GPU, then maps
        // it. Callers must treat an empty result as failure, which is why the tests assert on it
        // before indexing.
        D3D12CommandContext& context = device->Core().GetContext();
        if (!context.CanDraw())
            return {};
        ID3D12Resource* back = device->GetBackBufferColorViews().resource;
        D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint;
        ID3D12Resource* readback = RecordReadBack(context, back, footprint);
        if (!readback)
            return {};
        // The copy has only been recorded so far. Mapping before the GPU has finished would read
        // memory it has not written yet.
        device->FinishAndWait();
        uint8_t* mapped = nullptr;
        std::vector<uint32_t> pixels;
        if (D3D12Succeeded(readback->Map(0, nullptr, reinterpret_cast<void**>(&mapped))))
        {
            const uint32_t width = footprint.Footprint.Width, height = footprint.Footprint.Height;
            pixels.resize(size_t(width) * height);
            // D3D12 aligns the row pitch of a buffer footprint to 256 bytes, so rows may have
            // padding: 100 texels take 400 bytes but sit 512 apart. Copying row by row drops the
            // padding, and a texel is then found at y * width + x.
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(&pixels[size_t(y) * width], mapped + size_t(y) * footprint.Footprint.RowPitch,
                            width * 4u);
            readback->Unmap(0, nullptr);
        }
        ReleaseD3D12Object(readback);
        return pixels;
    }

    // Borrowed from the device in SetUp and not deleted here.
    D3D12DynamicGeometry* geometry = nullptr;
    std::vector<DeviceProgram*> programs;
    // What the bound programs read; kept while they are bound.
    DeviceProgramParameters pixelParameters, vertexParameters;
    // SetGpuPrograms is given pointers into these vectors, so resizing them while the programs are
    // bound would leave those pointers dangling.
    std::vector<uint32_t> words, vertexWords;
};

TEST_F(D3D12DynamicGeometryTest, ChunksWriteAlignedUploadMemoryAndFrameArrays)
{
    // Ten vertices of 20 bytes make 200 bytes and six 16-bit indices make 12. Each piece is
    // rounded up to 1,024 bytes, so the second chunk's vertices start 2,048 bytes after the
    // first's. The second chunk asks for no indices and must get a null index pointer.
    DynamicVertexChunk first, second;
    ASSERT_TRUE(geometry->GetChunk(20, 10, 6, kPrimitiveTriangles, first));
    ASSERT_TRUE(geometry->GetChunk(20, 3, 0, kPrimitiveTriangles, second));
    EXPECT_EQ(first.chunkId, 0);
    EXPECT_EQ(second.chunkId, 1);
    EXPECT_NE(first.indexData, nullptr);
    EXPECT_EQ(second.indexData, nullptr);
    EXPECT_TRUE(geometry->IsChunkValid(first));
    const D3D12ChunkRecord* a = geometry->GetChunkRecord(first, false);
    const D3D12ChunkRecord* b = geometry->GetChunkRecord(second, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->vertexBytes, 200u);
    EXPECT_EQ(a->indexBytes, 12u);
    EXPECT_EQ(a->hasIndices, 1);
    EXPECT_EQ(b->hasIndices, 0);
    // Every piece starts on a 1,024-byte boundary of the same page.
    EXPECT_EQ(a->vertexAddress % 1024, 0u);
    EXPECT_EQ(a->indexAddress - a->vertexAddress, 1024u);
    EXPECT_EQ(b->vertexAddress - a->indexAddress, 1024u);
    EXPECT_EQ(static_cast<uint8_t*>(second.vertexData) - static_cast<uint8_t*>(first.vertexData), 2048);

    // A far id grows the array; the records between are fresh.
    DynamicVertexChunk far = first;
    // The copy keeps the first chunk's frame stamp, so the new record lands in the same array. Id
    // 200 needs 201 records, counting from zero.
    far.chunkId = 200;
    D3D12ChunkRecord* grown = geometry->GetChunkRecord(far, true);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->marker, -1);
    EXPECT_EQ(grown->vertexAddress, 0u);
    // The low bit of the frame stamp picks the record array, so consecutive frames use different
    // ones.
    const int parity = int(first.frameStamp & 1u);
    EXPECT_EQ(geometry->GetRecordCount(parity), 201u);

    // The frame of that parity starts its array over.
    geometry->ResetFrame(first.frameStamp);
    EXPECT_EQ(geometry->GetRecordCount(parity), 0u);
    EXPECT_EQ(geometry->GetChunkRecord(first, false), nullptr);
}

TEST_F(D3D12DynamicGeometryTest, DrawsCountInVerticesAndAddDefaultStreams)
{
    DynamicVertexChunk chunk;
    ASSERT_TRUE(geometry->GetChunk(20, 12, 12, kPrimitiveTriangles, chunk));
    geometry->ReleaseChunk(chunk, 12, 12);
    // Offsets go in as bytes and come out as elements. With a 20-byte stride, 40 bytes is vertex 2
    // and 41 bytes rounds up to vertex 3; with 16-bit indices, 6 bytes is index 3.
    const DynamicDrawRange ranges[2] = {{20, 40, 3, 6, 3}, {20, 41, 4, 0, 6}};
    D3D12GeometryDraw draw;
    // Each channel is one bit, and the bit's position is its view slot: normal (2) is slot 1 and
    // colour (4) is slot 2. PrepareDraw takes the channels the chunk holds, then the channels
    // wanted; the difference is what needs default streams.
    const uint32_t position = 1, normal = 2, color = 4;
    ASSERT_TRUE(geometry->PrepareDraw(chunk, position, position | normal | color, ranges, 2, 20, draw));
    ASSERT_EQ(draw.rangeCount, 2u);
    EXPECT_EQ(draw.ranges[0].firstVertex, 2u);
    EXPECT_EQ(draw.ranges[0].firstIndex, 3u);
    EXPECT_EQ(draw.ranges[1].firstVertex, 3u) << "a partial vertex rounds up";
    EXPECT_EQ(draw.ranges[1].indexCount, 6u);
    EXPECT_TRUE(draw.indexed);
    EXPECT_EQ(draw.indices.Format, DXGI_FORMAT_R16_UINT);
    EXPECT_EQ(draw.indices.SizeInBytes, 24u);

    const D3D12ChunkRecord* record = geometry->GetChunkRecord(chunk, false);
    EXPECT_EQ(draw.views[0].BufferLocation, record->vertexAddress);
    EXPECT_EQ(draw.views[0].SizeInBytes, 240u);
    EXPECT_EQ(draw.views[0].StrideInBytes, 20u);
    // The normal (second variant) and the colour read their default streams
    // at their own slots, sized for the largest range (vertices 3 to 7).
    ASSERT_EQ(draw.viewCount, 3u);
    for (uint32_t slot : {1u, 2u})
    {
        EXPECT_NE(draw.views[slot].BufferLocation, 0u) << slot;
        EXPECT_EQ(draw.views[slot].StrideInBytes, 8u) << slot;
        EXPECT_GE(draw.views[slot].SizeInBytes, 7u * 8u) << slot;
    }
    EXPECT_NE(draw.views[1].BufferLocation, draw.views[2].BufferLocation);

    // A channel the device does not require of every declaration gets no
    // default stream: the declaration has no element for it.
    const uint32_t texCoord1 = 1u << 4;
    // The next check holds only on a device that does not require this channel, so that is
    // established first.
    ASSERT_EQ(GetGraphicsCaps().requiredVertexChannels & texCoord1, 0u);
    ASSERT_TRUE(geometry->PrepareDraw(chunk, position, position | normal | texCoord1, ranges, 2, 20, draw));
    EXPECT_EQ(draw.viewCount, 2u);
    EXPECT_EQ(draw.views[4].BufferLocation, 0u);

    // Without ranges the whole released chunk is drawn.
    ASSERT_TRUE(geometry->PrepareDraw(chunk, position, position, nullptr, 0, 20, draw));
    ASSERT_EQ(draw.rangeCount, 1u);
    EXPECT_EQ(draw.ranges[0].vertexCount, 12u);
    EXPECT_EQ(draw.ranges[0].indexCount, 12u);
    EXPECT_EQ(draw.viewCount, 1u);

    // The stamp is that of the current chunk, so it is the id without a record that makes the draw
    // fail.
    DynamicVertexChunk unknown;
    unknown.chunkId = 99;
    unknown.frameStamp = chunk.frameStamp;
    EXPECT_FALSE(geometry->PrepareDraw(unknown, position, position, nullptr, 0, 20, draw));
}

TEST_F(D3D12DynamicGeometryTest, AChunkDrawnWithTheBoundProgramsShowsInRealPixels)
{
    ASSERT_TRUE(BindGreenPrograms());

    const GraphicsFrameStats& stats = device->GetCurrentFrameStats();
    device->SetViewport(RectInt{0, 0, stats.screenWidth, stats.screenHeight});
    device->Clear(kClearColor | kClearDepth, Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);

    // The upper-left half of the target in clip space, drawn by indices.
    DynamicVertexChunk chunk;
    ASSERT_TRUE(device->GetDynamicVertexBuffer()->GetChunk(16, 3, 3, kPrimitiveTriangles, chunk));
    // Three clip-space positions of four floats, matching the 16-byte stride: upper left, upper
    // right and lower left. The long edge therefore runs from the upper right to the lower left of
    // the target.
    const float corners[12] = {-1, 1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1};
    const uint16_t indices[3] = {0, 1, 2};
    std::memcpy(chunk.vertexData, corners, sizeof corners);
    std::memcpy(chunk.indexData, indices, sizeof indices);
    device->GetDynamicVertexBuffer()->ReleaseChunk(chunk, 3, 3);
    VertexChannelLayout layout = {};
    layout.channels[0] = {0, 0, 0, 4};
    device->GetDynamicVertexBuffer()->DrawChunk(chunk, 1, layout, device->GetVertexDeclaration(layout), nullptr, 0);

    const std::vector<uint32_t> pixels = ReadBackTarget();
    ASSERT_FALSE(pixels.empty());
    // The last column also serves as a row below, so the target must be at least as tall as it is
    // wide.
    const uint32_t last = uint32_t(stats.screenWidth - 1);
    auto texel = [&](uint32_t x, uint32_t y) { return pixels[y * uint32_t(stats.screenWidth) + x]; };
    // Red is in the lowest byte of a texel and alpha in the highest, so opaque green reads
    // 0xFF00FF00 and the opaque blue of the clear reads 0xFFFF0000.
    EXPECT_EQ(texel(0, 0), 0xFF00FF00u) << "upper left: the triangle's colour";
    // Close to the long edge but still inside: the coordinates add up to last - 2, and the edge
    // lies near a sum of last.
    EXPECT_EQ(texel(last - 4, 2), 0xFF00FF00u);
    EXPECT_EQ(texel(last, last), 0xFFFF0000u) << "lower right: the clear colour";
}

// The device has no quads: a chunk of quads, with or without indices, draws
// both triangles of every quad.
TEST_F(D3D12DynamicGeometryTest, QuadChunksDrawBothTrianglesOfEachQuad)
{
    ASSERT_TRUE(BindGreenPrograms());
    const GraphicsFrameStats& stats = device->GetCurrentFrameStats();
    device->SetViewport(RectInt{0, 0, stats.screenWidth, stats.screenHeight});
    // Two quads side by side, the left drawn by its own indices (given in a
    // turned order), the right from its vertex numbers.
    const float corners[32] = {-1, 1, 0, 1, 0, 1, 0, 1, 0, -1, 0, 1, -1, -1, 0, 1,
                               0,  1, 0, 1, 1, 1, 0, 1, 1, -1, 0, 1, 0,  -1, 0, 1};
    VertexChannelLayout layout = {};
    layout.channels[0] = {0, 0, 0, 4};
    // Both quads are drawn in each pass, first from vertex numbers alone and then through eight
    // indices.
    for (const bool indexed : {false, true})
    {
        SCOPED_TRACE(indexed ? "indexed" : "by vertex numbers");
        // Clearing in each pass keeps the green of the first from satisfying the checks of the
        // second.
        device->Clear(kClearColor | kClearDepth, Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
        DynamicVertexChunk chunk;
        ASSERT_TRUE(
            device->GetDynamicVertexBuffer()->GetChunk(16, 8, indexed ? 8 : 0, kPrimitiveQuads, chunk));
        std::memcpy(chunk.vertexData, corners, sizeof corners);
        if (indexed)
        {
            // Each quad starts one corner later but goes round in the same direction, so its
            // winding is unchanged.
            const uint16_t indices[8] = {1, 2, 3, 0, 5, 6, 7, 4};
            std::memcpy(chunk.indexData, indices, sizeof indices);
        }
        device->GetDynamicVertexBuffer()->ReleaseChunk(chunk, 8, indexed ? 8 : 0);
        device->GetDynamicVertexBuffer()->DrawChunk(chunk, 1, layout, device->GetVertexDeclaration(layout),
                                                    nullptr, 0);
        const std::vector<uint32_t> pixels = ReadBackTarget();
        ASSERT_FALSE(pixels.empty());
        const uint32_t width = uint32_t(stats.screenWidth), last = width - 1;
        // Four points near the target's corners and one in the middle of each quad. On a square
        // target, the corner points put one sample in each triangle of a quad, whichever diagonal
        // splits it, so a missing triangle shows up as blue.
        for (const auto& [x, y] : {std::pair{1u, 1u},
                                   {last - 1, 1u},
                                   {1u, last - 1},
                                   {last - 1, last - 1},
                                   {width / 4, width / 2},
                                   {3 * width / 4, width / 2}})
            EXPECT_EQ(pixels[y * width + x], 0xFF00FF00u) << x << ", " << y;
    }
}

} // namespace
