// Small meshes drawn as dynamic batches: the index and layout rules, the
// batch callback's runs on the recording device, and the same picture from a
// batch and from single draws on llvmpipe.

#include "MeshTestSupport.h"

#include "app/GlobalJobQueue.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/mesh/MeshDynamicBatching.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "math/Color.h"
#include "support/OpenGLTestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

// Three floats and four colour bytes make a 16-byte vertex, the stride used for the byte offsets
// in the tests below.
constexpr uint32_t kPositionColor = (1u << kVertexChannelPosition) | (1u << kVertexChannelColor);

TEST(DynamicBatchIndicesTest, IndicesMoveAndStripsJoinKeepingTheirWinding)
{
    // Each index has the mesh's first vertex taken off and the place in the batch added: 12 - 10 +
    // 100 = 102.
    const uint16_t triangles[6] = {10, 11, 12, 10, 12, 13};
    uint16_t out[16] = {};
    EXPECT_EQ(AppendIndicesWithOffset(out, triangles, 6, 10, 100, false, -1), 6);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 6), (std::vector<uint16_t>{100, 101, 102, 100, 102, 103}));

    // The first strip of a batch as it is; an odd one repeats its last index.
    const uint16_t strip[5] = {4, 5, 6, 7, 8};
    // The last argument is the index the batch ends with so far; -1 means that nothing comes
    // before, so no joining pair is written.
    EXPECT_EQ(AppendIndicesWithOffset(out, strip, 4, 4, 0, true, -1), 4);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{0, 1, 2, 3}));
    // Five indices become six. An even length keeps the next strip starting on an even position,
    // where its triangles face the same way as on their own.
    EXPECT_EQ(AppendIndicesWithOffset(out, strip, 5, 4, 0, true, -1), 6);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 6), (std::vector<uint16_t>{0, 1, 2, 3, 4, 4}));
    // A later one starts with the degenerate pair.
    EXPECT_EQ(AppendIndicesWithOffset(out, strip, 3, 4, 20, true, 9), 6);
    // The old last index 9 is repeated, then the new first index 20, then come 20, 21, 22 and a
    // second 22 because three is odd. The triangles across the join have two equal corners and
    // cover no pixels.
    EXPECT_EQ(std::vector<uint16_t>(out, out + 6), (std::vector<uint16_t>{9, 20, 20, 21, 22, 22}));

    struct Case
    {
        uint32_t topology;
        int32_t count;
        bool joined;
        int32_t expected;
    };
    // Joining adds indices to strips only: 5 becomes 6 to be even, then 8 with the pair. Triangles
    // and lines keep their count even when joined. Eight quad indices are two quads, written as 2
    // * 6 = 12.
    const Case cases[] = {
        {kTopologyTriangles, 6, true, 6}, {kTopologyQuads, 8, false, 12}, {kTopologyTriangleStrip, 4, false, 4},
        {kTopologyTriangleStrip, 5, true, 8}, {kTopologyLines, 4, true, 4}, {kTopologyPoints, 0, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BatchedIndexCount(c.topology, c.count, c.joined), c.expected) << c.topology << " " << c.count;

    EXPECT_EQ(ExpandBatchChannelMask(0x1), 0x1u);
    // Colour is bit 2 and texture coordinate 2 is bit 5. The channels between them are added
    // because they are copied as one run of bytes: bits 2 to 5 are 0x3C.
    EXPECT_EQ(ExpandBatchChannelMask(0x1 | 0x4 | 0x20), 0x1u | 0x3Cu) << "colour to texture coordinate 2";
    // Bit 4 is the sole copied channel here, so nothing is filled in. Position, normal and tangent
    // (bits 0, 1 and 7) are outside the run and do not stretch it.
    EXPECT_EQ(ExpandBatchChannelMask(0x83 | 0x10), 0x93u);
}

// The batch's jobs run on the job queue's workers.
class DynamicBatchRecordingTest : public MeshOnRecordingDeviceTest
{
protected:
    void SetUp() override
    {
        // The workers are started before the fixture and stopped after it, so they are there for
        // as long as the device and meshes are.
        StartDefaultJobQueue();
        MeshOnRecordingDeviceTest::SetUp();
    }
    void TearDown() override
    {
        for (Mesh* other : others)
            DeleteMesh(other);
        MeshOnRecordingDeviceTest::TearDown();
        ShutdownDefaultJobQueue();
    }
    // A unit quad of two triangles (its section's vertex range set) with the
    // channels of the mask.
    static void FillQuad(Mesh& target, uint32_t mask, uint32_t color, const uint16_t* formats = DefaultChannelFormats)
    {
        SetLayout(target, 4, mask, kStream0, formats);
        SetPositions(target, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
        if (mask & (1u << kVertexChannelColor))
            SetColors(target, {color, color, color, color});
        SetSections(target, {{kTopologyTriangles, {0, 1, 2, 0, 2, 3}}});
        target.GetSharedData()->sections[0].firstVertex = 0;
        target.GetSharedData()->sections[0].vertexCount = 4;
        // The upload comes last, after the section's vertex range has been written directly into
        // the shared data.
        target.UploadToGpu();
    }
    Mesh* Another(uint32_t color)
    {
        // The list owns the mesh and TearDown deletes it, so tests do not delete what they get
        // from here.
        others.push_back(NewMesh("Other"));
        FillQuad(*others.back(), kPositionColor, color);
        return others.back();
    }
    // Nodes drawing the meshes at x = 2 i, with their records.
    void MakeNodes(const std::vector<Mesh*>& meshes)
    {
        // Sized once before the loop, because each node keeps a pointer to its record and growing
        // the vector would move the records. The tests call ReleaseNodes before making new nodes,
        // since assign overwrites the records and the references noted in them.
        records.assign(meshes.size(), MeshDrawData{});
        nodes.assign(meshes.size(), DrawNode{});
        items.clear();
        for (size_t i = 0; i < meshes.size(); ++i)
        {
            MeshDrawData::Init(records[i], *meshes[i], nullptr, 0, nullptr, nullptr);
            DrawNode& node = nodes[i];
            node.customData = &records[i];
            node.drawFlags = kDrawNodeCombinable | kDrawNodeNotStaticBatched;
            node.drawCallback = &MeshDrawCallback;
            node.scaleClass = 0;
            node.worldMatrix.SetTranslate(Vector3(2.0f * float(i), 0.0f, 0.0f));
            // Items name their node by index, so their order here is the order in which the
            // callback looks for runs.
            items.push_back({uint32_t(i), 0});
        }
    }
    void ReleaseNodes()
    {
        for (MeshDrawData& record : records)
            MeshDrawData::Release(record);
        // The nodes still point at the cleared records, so nothing may be drawn again until
        // MakeNodes has run.
        records.clear();
    }
    void Draw(bool allowDynamic, uint32_t mask = kPositionColor)
    {
        const BatchDrawRequest request = {items.data(), int32_t(items.size()), allowDynamic, nullptr};
        // The channel mask is passed by address and lives on this stack frame, so it is good for
        // the length of this call.
        MeshDrawBatchCallback(nodes.data(), request, &mask);
    }

    std::vector<Mesh*> others;
    std::vector<MeshDrawData> records;
    std::vector<DrawNode> nodes;
    std::vector<BatchItem> items;
};

TEST_F(DynamicBatchRecordingTest, SmallMeshesBecomeOneChunkInWorldSpace)
{
    FillQuad(*mesh, kPositionColor, 0xFF0000FFu);
    Mesh* green = Another(0xFF00FF00u);
    // The first and third nodes share a mesh; a batch may take the same mesh more than once, each
    // time with another matrix.
    MakeNodes({mesh, green, mesh});
    // The batch counters move only while the frame timer runs.
    device.GetCurrentFrameStats().timerRunning = true;
    // Cleared after the uploads, so the count below covers the draw alone.
    device.ClearCalls();
    Draw(true);
    EXPECT_EQ(device.Count("DrawBuffers"), 1u) << "the chunk's one draw, no single ones";
    EXPECT_EQ(device.GetCurrentFrameStats().counterBlock[kStatsDynamicBatches], 1);
    EXPECT_EQ(device.GetCurrentFrameStats().counterBlock[kStatsDynamicBatchItems], 3);
    EXPECT_EQ(device.GetCurrentFrameStats().counterBlock[kStatsDynamicBatchPrimitives], 6);
    const uint8_t* vertices = LastDynamicVertexBytes(device);
    const uint8_t* indices = LastDynamicIndexBytes(device);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    // Position and colour: 16 bytes a vertex, the third quad's third corner
    // at (2 * 2 + 1, 1, 0).
    float corner[3];
    // Vertex 2 * 4 + 2 = 10 starts at byte 160. Its corner (1, 1, 0) is moved by x = 4, which
    // shows that the world matrix is already in the vertices.
    std::memcpy(corner, vertices + (2 * 4 + 2) * 16, 12);
    EXPECT_FLOAT_EQ(corner[0], 5.0f);
    EXPECT_FLOAT_EQ(corner[1], 1.0f);
    uint32_t color = 0;
    // The second quad starts at vertex 4, byte 64, and colour follows 12 bytes of position, so
    // this reads byte 76.
    std::memcpy(&color, vertices + (1 * 4) * 16 + 12, 4);
    EXPECT_EQ(color, 0xFF00FF00u);
    std::vector<uint16_t> drawn(18);
    std::memcpy(drawn.data(), indices, 36);
    // Each quad's six indices are raised by the four vertices of every quad before it, so one draw
    // can cover all 18.
    EXPECT_EQ(drawn, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11}));
    ReleaseNodes();
}

TEST_F(DynamicBatchRecordingTest, WhatCannotBeBatchedIsDrawnOnItsOwn)
{
    FillQuad(*mesh, kPositionColor, 0xFF0000FFu);
    Mesh* second = Another(0xFF00FF00u);

    // Not allowed, or a run of one: single draws.
    MakeNodes({mesh, second});
    device.ClearCalls();
    Draw(false);
    EXPECT_EQ(device.Count("DrawBuffers"), 2u);
    ReleaseNodes();
    MakeNodes({mesh});
    device.ClearCalls();
    Draw(true);
    EXPECT_EQ(device.Count("DrawBuffers"), 1u) << "one item is drawn directly";
    ReleaseNodes();

    // A mirrored node breaks the run: each neighbour is then a run of one.
    MakeNodes({mesh, second, mesh});
    // The neighbours keep scale class 0. A run takes nodes of one class only, so three nodes give
    // runs of one, one and one, each drawn directly.
    nodes[1].scaleClass = 4;
    device.ClearCalls();
    Draw(true);
    EXPECT_EQ(device.Count("DrawBuffers"), 3u);
    ReleaseNodes();

    // 200 vertices with 5 requested channels are 1,000 attributes, over the
    // 900 of a batchable mesh; with 4 channels, 800.
    const uint32_t five = kPositionColor | (1u << kVertexChannelNormal) | (1u << kVertexChannelTexCoord0) |
                          (1u << kVertexChannelTexCoord1);
    Mesh* big = NewMesh("Big");
    others.push_back(big);
    SetLayout(*big, 200, five, kStream0);
    SetSections(*big, {{kTopologyTriangles, {0, 1, 2}}});
    big->GetSharedData()->sections[0].vertexCount = 200;
    // The count that matters is vertices times requested channels: 200 * 5 = 1,000 is refused, and
    // without the second texture coordinate 200 * 4 = 800 passes.
    EXPECT_FALSE(CanDynamicBatchMesh(five, 200, *big->GetSharedData()));
    EXPECT_TRUE(CanDynamicBatchMesh(five & ~(1u << kVertexChannelTexCoord1), 200, *big->GetSharedData()));
    // Two channels of 301 vertices are 602 attributes, well under 900, so this refusal comes from
    // the vertex count and not from the attributes.
    EXPECT_FALSE(CanDynamicBatchMesh(kPositionColor, 301, *big->GetSharedData()));
}

// More than one job's items: the workers write the chunk, still one draw.
TEST_F(DynamicBatchRecordingTest, ABatchOfSeveralJobsIsOneDrawCountedInTheFrame)
{
    FillQuad(*mesh, kPositionColor, 0xFF0000FFu);
    // All 70 nodes use one mesh: 70 * 4 = 280 vertices, 70 * 6 = 420 indices and 140 triangles,
    // the numbers expected of the counters below.
    MakeNodes(std::vector<Mesh*>(70, mesh));
    device.GetCurrentFrameStats().timerRunning = true;
    device.ClearCalls();
    Draw(true);
    EXPECT_EQ(device.Count("DrawBuffers"), 1u);
    const uint8_t* vertices = LastDynamicVertexBytes(device);
    const uint8_t* indices = LastDynamicIndexBytes(device);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    // Item 64 opens the second job: its quad follows the first job's 256 vertices.
    uint16_t drawn[6];
    // Each earlier item wrote 6 indices of 2 bytes, so item 64 starts at byte 768. Its indices
    // start at 64 * 4 = 256, counted over the whole chunk and not from the job's own start.
    std::memcpy(drawn, indices + 64 * 6 * 2, sizeof(drawn));
    EXPECT_EQ(std::vector<uint16_t>(drawn, drawn + 6), (std::vector<uint16_t>{256, 257, 258, 256, 258, 259}));
    float corner[3];
    // The last corner of the last item, vertex 279: x = 1 moved by 2 * 69 gives 139. It is right
    // only if the second job wrote to its own place in the chunk.
    std::memcpy(corner, vertices + (69 * 4 + 3) * 16, 12);
    EXPECT_FLOAT_EQ(corner[0], 2.0f * 69 + 1);
    const GraphicsFrameStats& stats = device.GetCurrentFrameStats();
    EXPECT_EQ(stats.counterBlock[kStatsDynamicBatches], 1);
    EXPECT_EQ(stats.counterBlock[kStatsDynamicBatchItems], 70);
    EXPECT_EQ(stats.counterBlock[kStatsDynamicBatchIndices], 420);
    EXPECT_EQ(stats.counterBlock[kStatsDynamicBatchPrimitives], 140);
    ReleaseNodes();
}

// The device's own batch, begun, filled and ended by the caller.
TEST_F(DynamicBatchRecordingTest, TheDevicesOwnBatchWritesQuadsAsTrianglesAndCountsWhileTheTimerRuns)
{
    // One quad (topology quads) of position and colour.
    SetLayout(*mesh, 4, kPositionColor, kStream0);
    SetPositions(*mesh, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
    // A different colour for each corner, so that a copied vertex can be told by its colour alone.
    SetColors(*mesh, {1, 2, 3, 4});
    const VertexData& data = mesh->GetVertexData();
    DynamicBatchSourceLayout source;
    source.positionStride = int32_t(data.GetChannelPointer(kVertexChannelPosition).stride);
    // The distance in bytes from the start of the vertex data to the first colour. Position is
    // transformed by the matrix, while the copyBytes found here are taken over unchanged for each
    // vertex.
    source.copiedOffset = int32_t(data.GetChannelPointer(kVertexChannelColor).pointer - data.GetData());
    source.copiedStride = int32_t(data.GetChannelPointer(kVertexChannelColor).stride);
    source.copyBytes = 4;
    const uint16_t quad[4] = {0, 1, 2, 3};
    VertexChannelLayout output{};
    // Stream, byte offset, format and component count: the output has position at 0 and colour at
    // 12, which makes the 16-byte stride given to BeginDynamicBatch.
    output.channels[kVertexChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
    output.channels[kVertexChannelColor] = {0, 12, kVertexFormatUNorm8, 4};

    // Nothing before a batch begins.
    EXPECT_EQ(device.EndDynamicBatch(0), 0);
    Matrix4x4 matrix;
    matrix.SetIdentity();
    // Without an open batch there is no chunk to write to, so adding is refused and ending returns
    // 0.
    EXPECT_FALSE(device.AddToDynamicBatch(matrix, data.GetData(), source, 0, 4, quad, 4, 0));

    device.GetCurrentFrameStats().timerRunning = true;
    device.ClearCalls();
    // Room for 8 vertices and 8 quad indices, exactly two quads. The indices are counted as the
    // caller passes them, although the quads are written as 12 triangle indices.
    ASSERT_TRUE(device.BeginDynamicBatch(kPositionColor, output, 16, 0, 8, 8, kPrimitiveQuads));
    for (float x : {0.0f, 10.0f})
    {
        matrix.SetTranslate(Vector3(x, 0, 0));
        EXPECT_TRUE(device.AddToDynamicBatch(matrix, data.GetData(), source, 0, 4, quad, 4, 0));
    }
    // A refused quad leaves the batch as it was: the two already added are still drawn when it
    // ends.
    EXPECT_FALSE(device.AddToDynamicBatch(matrix, data.GetData(), source, 0, 4, quad, 4, 0))
        << "a third quad would overrun the chunk";
    EXPECT_EQ(device.EndDynamicBatch(0), 4) << "two quads, four triangles";
    EXPECT_EQ(device.Count("DrawBuffers"), 1u);
    // The batch was closed by the call above, so there is nothing left to draw and the result is
    // 0, as before the first Begin.
    EXPECT_EQ(device.EndDynamicBatch(0), 0) << "ended once";

    const uint8_t* vertices = LastDynamicVertexBytes(device);
    const uint8_t* indices = LastDynamicIndexBytes(device);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    uint16_t drawn[12];
    std::memcpy(drawn, indices, sizeof(drawn));
    EXPECT_EQ(std::vector<uint16_t>(drawn, drawn + 12),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    float corner[3];
    uint32_t color = 0;
    // Vertex 6 is the second quad's third corner: (1, 1, 0) moved by 10 gives x = 11, and its
    // colour is the third one, 3.
    std::memcpy(corner, vertices + 6 * 16, 12);
    std::memcpy(&color, vertices + 6 * 16 + 12, 4);
    EXPECT_FLOAT_EQ(corner[0], 11.0f);
    EXPECT_FLOAT_EQ(corner[1], 1.0f);
    EXPECT_EQ(color, 3u);
    const GraphicsFrameStats& stats = device.GetCurrentFrameStats();
    EXPECT_EQ(stats.counterBlock[kStatsDynamicBatches], 1);
    EXPECT_EQ(stats.counterBlock[kStatsDynamicBatchIndices], 12);
    EXPECT_EQ(stats.counterBlock[kStatsDynamicBatchPrimitives], 4);
    EXPECT_EQ(stats.counterBlock[kStatsDynamicBatchItems], 2);

    // Without the timer the frame's statistics stay as they are.
    device.GetCurrentFrameStats().timerRunning = false;
    ASSERT_TRUE(device.BeginDynamicBatch(kPositionColor, output, 16, 0, 4, 4, kPrimitiveQuads));
    EXPECT_TRUE(device.AddToDynamicBatch(matrix, data.GetData(), source, 0, 4, quad, 4, 0));
    EXPECT_EQ(device.EndDynamicBatch(0), 2);
    EXPECT_EQ(stats.counterBlock[kStatsDynamicBatches], 1);
}

// Strips of the device's own batch join through a degenerate pair; an odd one
// repeats its last index so that the next keeps its winding.
TEST_F(DynamicBatchRecordingTest, TheDevicesOwnBatchJoinsStrips)
{
    SetLayout(*mesh, 3, 1u << kVertexChannelPosition, kStream0);
    SetPositions(*mesh, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}});
    const VertexData& data = mesh->GetVertexData();
    DynamicBatchSourceLayout source;
    // Position is the only channel, so the fields for the copied bytes are left at their defaults.
    source.positionStride = int32_t(data.GetChannelPointer(kVertexChannelPosition).stride);
    VertexChannelLayout output{};
    output.channels[kVertexChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
    const uint16_t strip[3] = {0, 1, 2};
    Matrix4x4 matrix;
    matrix.SetIdentity();
    // Two strips need 6 vertices and, with the joins, 10 indices, so 12 leaves some room. A vertex
    // is 12 bytes, position alone.
    ASSERT_TRUE(device.BeginDynamicBatch(1u << kVertexChannelPosition, output, 12, 0, 6, 12, kPrimitiveTriangleStrip));
    EXPECT_TRUE(device.AddToDynamicBatch(matrix, data.GetData(), source, 0, 3, strip, 3, 0));
    EXPECT_TRUE(device.AddToDynamicBatch(matrix, data.GetData(), source, 0, 3, strip, 3, 0));
    // Ten indices in one strip count as 10 - 2 = 8 primitives, the flat ones of the join included,
    // although the source strips hold one triangle each.
    EXPECT_EQ(device.EndDynamicBatch(0), 8);
    const uint8_t* indices = LastDynamicIndexBytes(device);
    ASSERT_NE(indices, nullptr);
    uint16_t drawn[10];
    std::memcpy(drawn, indices, sizeof(drawn));
    // The first strip gives 0, 1, 2 and a repeated 2 because it is odd. The second adds 2 and 3 as
    // the pair, then 3, 4, 5 and its own repeated 5: 4 + 6 = 10.
    EXPECT_EQ(std::vector<uint16_t>(drawn, drawn + 10), (std::vector<uint16_t>{0, 1, 2, 2, 2, 3, 3, 4, 5, 5}));
}

TEST(DynamicBatchPrimitivesTest, EachTopologyCountsItsPrimitives)
{
    struct Case
    {
        int32_t topology;
        int32_t count;
        int32_t primitives;
    };
    // The count is of drawn primitives: 8 quad indices are two quads but 4 triangles. Strips lose
    // two indices and line strips one, and a strip of a single index gives 0 and not -1.
    const Case cases[] = {{kPrimitiveTriangles, 12, 4}, {kPrimitiveTriangleStrip, 10, 8}, {kPrimitiveQuads, 8, 4},
                          {kPrimitiveLines, 6, 3},      {kPrimitiveLineStrip, 6, 5},      {kPrimitivePoints, 7, 7},
                          {kPrimitiveTriangleStrip, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PrimitiveCountForTopology(c.topology, c.count), c.primitives) << c.topology << " " << c.count;
}

TEST(DynamicBatchLayoutTest, OnlyFloatPositionsNormalsAndTangentsAndWholeWordsTransform)
{
    // A layout that passes: 12 bytes of position, 12 of normal, 4 of colour and 8 of texture
    // coordinates, all in stream 0. Each case below changes one thing in a copy of it.
    VertexChannelLayout layout = {};
    layout.channels[kVertexChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
    layout.channels[kVertexChannelNormal] = {0, 12, kVertexFormatFloat32, 3};
    layout.channels[kVertexChannelColor] = {0, 24, kVertexFormatUNorm8, 4};
    layout.channels[kVertexChannelTexCoord0] = {0, 28, kVertexFormatFloat32, 2};
    EXPECT_TRUE(IsCpuTransformableLayout(layout));
    VertexChannelLayout half = layout;
    // Normals are turned by the matrix as floats, so halves are refused; colour in bytes is fine
    // because it is only copied.
    half.channels[kVertexChannelNormal].format = kVertexFormatFloat16;
    EXPECT_FALSE(IsCpuTransformableLayout(half));
    VertexChannelLayout odd = layout;
    odd.channels[kVertexChannelTexCoord0] = {0, 28, kVertexFormatFloat16, 1};
    EXPECT_FALSE(IsCpuTransformableLayout(odd)) << "two bytes of texture coordinates";
    VertexChannelLayout apart = layout;
    apart.channels[kVertexChannelTexCoord0].stream = 1;
    EXPECT_FALSE(IsCpuTransformableLayout(apart)) << "the copied channels are one run";
}

// The same 50 quads drawn by single draws and by one dynamic batch give the
// same picture on llvmpipe.
class DynamicBatchOnOpenGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping returns before the device is made, but TearDown still runs, which is why it
        // tests the device for null.
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        StartDefaultJobQueue();
        BeginOpenGLDeviceTest();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        // The cache is emptied before the new device is made, so that it starts without formats
        // kept from earlier tests.
        VertexFormatCache::Destroy();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        // One red mesh and one green one; the lowest byte is red, so 0xFF0000FF is opaque red.
        for (uint32_t color : {0xFF0000FFu, 0xFF00FF00u})
        {
            Mesh* quad = NewMesh("Quad");
            SetLayout(*quad, 4, kPositionColor, kStream0);
            SetPositions(*quad, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
            SetColors(*quad, {color, color, color, color});
            SetSections(*quad, {{kTopologyTriangles, {0, 1, 2, 0, 2, 3}}});
            quad->GetSharedData()->sections[0].vertexCount = 4;
            quad->UploadToGpu();
            meshes.push_back(quad);
        }
    }
    void TearDown() override
    {
        // Records and meshes both hold counted buffer blocks, so both go while the device is still
        // set and alive.
        for (MeshDrawData& record : records)
            MeshDrawData::Release(record);
        for (Mesh* quad : meshes)
            DeleteMesh(quad);
        if (device)
        {
            SetThreadGraphicsDevice(nullptr);
            SetMainGraphicsDevice(nullptr);
            DestroyOpenGLTestDevice(device);
            EndOpenGLDeviceTest();
        }
        ShutdownDefaultJobQueue();
    }
    std::vector<uint8_t> Picture(bool batched)
    {
        GLSLPassInfo pass;
        GLSLProgram program(6, kProgram, std::strlen(kProgram), pass);
        EXPECT_TRUE(program.IsSupported());
        device->BeginFrame();
        device->SetViewport(RectInt{0, 0, kWidth, kHeight});
        // Blue is in neither quad, so a pixel that no quad covers shows up in the colour checks.
        device->Clear(kClearColor, Color(0, 0, 1, 1), 1.0f, 0);
        device->SetProgram(&program);
        uint32_t mask = kPositionColor;
        const BatchDrawRequest request = {items.data(), int32_t(items.size()), batched, nullptr};
        // Both pictures take this same call with the same nodes; the batched flag in the request
        // is the only difference.
        MeshDrawBatchCallback(nodes.data(), request, &mask);
        device->EndFrame();
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
        EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, kWidth, kHeight, pixels.data()));
        // The program is a local, so the device has to let go of it before this function returns.
        device->SetProgram(nullptr);
        EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
        return pixels;
    }

    // The size of the test device's window surface.
    static constexpr int32_t kWidth = 32;
    static constexpr int32_t kHeight = 32;
    // Single draws get each node's world matrix through _ProgramMVP, while a batch has it in the
    // vertices already. The colour passes through untouched, so any difference between the
    // pictures comes from position or copying.
    static constexpr const char* kProgram = "#version 330\n"
                                            "#ifdef VERTEX\n"
                                            "uniform mat4 _ProgramMVP;\n"
                                            "in vec4 in_POSITION0;\n"
                                            "in vec4 in_COLOR0;\n"
                                            "out vec4 color;\n"
                                            "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);"
                                            " color = in_COLOR0; }\n"
                                            "#endif\n"
                                            "#ifdef FRAGMENT\n"
                                            "in vec4 color;\n"
                                            "out vec4 fragColor;\n"
                                            "void main() { fragColor = color; }\n"
                                            "#endif\n";
    OpenGLDevice* device = nullptr;
    std::vector<Mesh*> meshes;
    std::vector<MeshDrawData> records;
    std::vector<DrawNode> nodes;
    std::vector<BatchItem> items;
};

TEST_F(DynamicBatchOnOpenGLTest, FiftyQuadsLookTheSameBatchedAndDrawnOneByOne)
{
    // A 10 x 5 grid in clip space (cells of 3.2 x 6.4 pixels), each quad
    // scaled to 2 x 4 pixels and moved into its cell; red and green in turn.
    constexpr int kCount = 50;
    // Sized before the loop, since each node stores the address of its record.
    records.assign(kCount, MeshDrawData{});
    nodes.assign(kCount, DrawNode{});
    for (int i = 0; i < kCount; ++i)
    {
        MeshDrawData::Init(records[size_t(i)], *meshes[size_t(i % 2)], nullptr, 0, nullptr, nullptr);
        DrawNode& node = nodes[size_t(i)];
        node.customData = &records[size_t(i)];
        node.drawFlags = kDrawNodeCombinable | kDrawNodeNotStaticBatched;
        node.drawCallback = &MeshDrawCallback;
        // The same class for all 50 nodes, so that the scale does not split the run.
        node.scaleClass = 1;
        // A unit of clip space is 16 pixels here, so a step of 0.2 is 3.2 pixels and the extra
        // 0.0375 is 0.6. The first quad covers 0.6 to 2.6 across and, with 0.075, 1.2 to 5.2 along
        // y. No edge of it runs through a pixel centre, where rounding could make the two paths
        // differ.
        const float x = -1.0f + 0.2f * float(i % 10) + 0.0375f;
        const float y = -1.0f + 0.4f * float(i / 10) + 0.075f;
        // Scales of 0.125 and 0.25 times 16 give the 2 x 4 pixels; the quaternion is no rotation.
        node.worldMatrix.SetTRS(Vector3(x, y, 0.0f), Quaternion(0, 0, 0, 1), Vector3(0.125f, 0.25f, 1.0f));
        items.push_back({uint32_t(i), 0});
    }
    const std::vector<uint8_t> single = Picture(false);
    const std::vector<uint8_t> batched = Picture(true);
    ASSERT_EQ(single.size(), batched.size());
    // Compared byte for byte with no tolerance: transforming on the CPU must not shift a single
    // pixel.
    EXPECT_TRUE(single == batched) << "the two pictures differ";
    // Every quad is there: the centre of cell i has its colour.
    for (int i = 0; i < kCount; ++i)
    {
        // Picks a pixel near the quad's middle. In column 9, 28.8 + 1.3 is cut to pixel 30, whose
        // centre 30.5 lies inside the quad's 29.4 to 31.4.
        const int px = int(3.2f * float(i % 10) + 1.3f);
        const int py = int(6.4f * float(i / 10) + 2.6f);
        const uint8_t* pixel = &batched[(size_t(py) * kWidth + size_t(px)) * 4];
        EXPECT_EQ(pixel[0], i % 2 == 0 ? 255 : 0) << "quad " << i;
        EXPECT_EQ(pixel[1], i % 2 == 0 ? 0 : 255) << "quad " << i;
        // The background is full blue, so 0 here means that a quad was really drawn over this
        // pixel.
        EXPECT_EQ(pixel[2], 0) << "quad " << i;
    }
}

} // namespace
