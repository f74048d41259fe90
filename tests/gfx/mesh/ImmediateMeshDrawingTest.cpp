/*
 * Meshes, procedural geometry and render nodes are drawn against a recording device, and the tests
 * check the calls, ranges, buffer bytes and statistics that reach it. The fixture installs the
 * device for the thread, creates a mesh and restores the shared graphics capabilities afterwards.
 * Mesh tests fill in a layout and sections, mark the data as pending and upload it before drawing;
 * node tests hang a draw record or a piece of a dynamic chunk on a DrawNode. Draws that cannot
 * happen must leave the device untouched, and the tests also state whether they log.
 */
#include "gfx/mesh/ImmediateMeshDrawing.h"

#include "MeshTestSupport.h"
#include "core/memory/ChunkPool.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/shaders/ParameterSheet.h"
#include "support/LogCapture.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// The recording device that also keeps what each draw of buffers received.
class DrawRecordingDevice : public RecordingGraphicsDevice
{
public:
    // The bytes are held by value, so a draw can still be inspected after its device buffers have
    // been refilled or released.
    struct Draw
    {
        std::vector<DeviceDrawRange> ranges;
        std::vector<uint8_t> vertices;
        std::vector<uint8_t> indices;
    };
    // Takes its copy first and then forwards to the base class, so the call also shows up in the
    // general call list that Count and CallsNamed search.
    void DrawBuffers(DeviceBuffer* const* buffers, int32_t streamCount, const DeviceVertexStream* streams,
                     int32_t rangeCount, const DeviceDrawRange* ranges, const VertexChannelLayout* layout,
                     int32_t flags) override
    {
        Draw draw;
        draw.ranges.assign(ranges, ranges + rangeCount);
        for (int32_t i = 0; i < streamCount; ++i)
        {
            const auto* buffer = static_cast<const RecordingBuffer*>(buffers[i]);
            // An entry without a buffer adds nothing to the record. The others are sorted by kind:
            // index buffers go to indices and the rest to vertices, where a later stream replaces
            // an earlier one, so the bytes of a draw with several vertex streams are not all kept.
            if (!buffer)
                continue;
            (buffer->kind == kDeviceBufferIndex ? draw.indices : draw.vertices) = buffer->contents;
        }
        draws.push_back(std::move(draw));
        RecordingGraphicsDevice::DrawBuffers(buffers, streamCount, streams, rangeCount, ranges, layout,
                                             flags);
    }
    // Lets a test choose which device the drawing code believes it has; the text mesh test
    // switches it between two draws.
    int GetDeviceType() const override { return type; }

    std::vector<Draw> draws;
    int type = kDeviceTypeNull;
};

class ImmediateMeshDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The capabilities outlive a single test, so the values that the procedural cases
        // overwrite are kept here and put back in TearDown. The device is installed before the
        // mesh is made.
        savedInstancing = GetGraphicsCaps().supportsInstancing;
        savedIndirect = GetGraphicsCaps().supportsIndirectDraws;
        SetThreadGraphicsDevice(&device);
        mesh = NewMesh();
    }
    void TearDown() override
    {
        // The mesh goes first, while the recording device is still the thread's device, so that
        // anything its deletion asks of the device has somewhere to go.
        if (mesh)
            DeleteMesh(mesh);
        SetThreadGraphicsDevice(nullptr);
        GetGraphicsCaps().supportsInstancing = savedInstancing;
        GetGraphicsCaps().supportsIndirectDraws = savedIndirect;
    }
    // Three sections of one triangle each, positions only, uploaded.
    void ThreeSections()
    {
        // Nine vertices give each triangle three of its own. With three 16-bit indices per
        // section, the sections start at bytes 0, 6 and 12 of the index buffer, and the tests use
        // these offsets to tell which section was drawn.
        SetLayout(*mesh, 9, 1u << kVertexChannelPosition, kStream0);
        SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}},
                            {kTopologyTriangles, {3, 4, 5}},
                            {kTopologyTriangles, {6, 7, 8}}});
        // Setting the data by hand needs the pending bits as well, so that UploadToGpu has
        // vertices and indices to send. They are added with OR to keep flags that are already set.
        mesh->SetDirtyFlags(mesh->GetDirtyFlags() | kMeshVertexUploadPending | kMeshIndexUploadPending);
        mesh->UploadToGpu();
    }
    // Joins the ranges of all recorded draws in order, so a test sees the same list whether
    // sections arrive in one draw or in several. The values are byte offsets, not index numbers.
    std::vector<int32_t> FirstIndices() const
    {
        std::vector<int32_t> out;
        for (const DrawRecordingDevice::Draw& draw : device.draws)
            for (const DeviceDrawRange& range : draw.ranges)
                out.push_back(range.firstIndex);
        return out;
    }
    // Returns the arguments in call order, which lets callers use front and back for the first and
    // last call of a name.
    std::vector<std::string> CallsNamed(const std::string& name)
    {
        std::vector<std::string> out;
        for (const RecordingGraphicsDevice::Call& call : device.Calls())
            if (call.name == name)
                out.push_back(call.arguments);
        return out;
    }

    bool savedInstancing = false;
    bool savedIndirect = false;
    DrawRecordingDevice device;
    Mesh* mesh = nullptr;
};

TEST_F(ImmediateMeshDrawingTest, ProceduralDrawsCheckTheDeviceAndCountWhatTheyDraw)
{
    struct Case
    {
        const char* name;
        bool instancing;
        bool indirect;
        bool isIndirect;
        int32_t count;     // vertex count, or the argument buffer of an indirect draw
        int32_t instances; // instance count, or the byte offset of an indirect draw
        const char* drawn; // the device's arguments; null when nothing may reach it
        int logLine;       // 0 when nothing is logged
        int32_t calls;
        int32_t vertices;
    };
    const Case cases[] = {
        {"two instances without instancing", false, false, false, 6, 2, nullptr, kProceduralInstancingLine, 0,
         0},
        {"one instance needs no instancing", false, false, false, 6, 1, "0;6;1;", 0, 1, 6},
        {"instances multiply the vertices", true, false, false, 6, 3, "0;6;3;", 0, 1, 18},
        {"indirect without indirect draws", true, false, true, 4, 16, nullptr, kProceduralIndirectSupportLine,
         0, 0},
        {"indirect without instancing", false, true, true, 4, 16, nullptr, kProceduralIndirectSupportLine, 0,
         0},
        {"indirect without a buffer", true, true, true, 0, 16, nullptr, kProceduralIndirectBufferLine, 0, 0},
        {"indirect counts one of each", true, true, true, 4, 16, "0;4;16;", 0, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GetGraphicsCaps().supportsInstancing = c.instancing;
        GetGraphicsCaps().supportsIndirectDraws = c.indirect;
        device.ClearCalls();
        // The counters add up across draws, so each case has to start from zero for the expected
        // totals to hold.
        std::fill(std::begin(device.GetCurrentFrameStats().counterBlock),
                  std::end(device.GetCurrentFrameStats().counterBlock), 0);
        device.SetFrameStatsEnabled(true);
        LogCapture log;
        // Twice: a refusal is logged on every call, not once.
        for (int repeat = 0; repeat < 2; ++repeat)
        {
            if (c.isIndirect)
                DrawProceduralIndirect(kPrimitiveTriangles, c.count, c.instances);
            else
                DrawProcedural(kPrimitiveTriangles, c.count, c.instances);
        }
        // Which device call to look for depends on the kind of draw. An allowed draw must appear
        // twice with identical arguments, a refused one not at all.
        const std::vector<std::string> drawn =
            CallsNamed(c.isIndirect ? "DrawProceduralIndirect" : "DrawProcedural");
        if (c.drawn)
            EXPECT_EQ(drawn, std::vector<std::string>(2, c.drawn));
        else
            EXPECT_TRUE(drawn.empty());
        ASSERT_EQ(LogCapture::Records().size(), c.logLine ? 2u : 0u);
        for (const LogCapture::Record& record : LogCapture::Records())
        {
            EXPECT_EQ(record.line, c.logLine);
            EXPECT_EQ(record.mode, 1u);
        }
        const int32_t* counters = device.GetCurrentFrameStats().counterBlock;
        // Each total covers both repeats. Six vertices in three instances are 18 per draw, so 36
        // is expected in the vertex, primitive and triangle counters, with 2 draw calls and 2
        // batches. An indirect draw adds one to each, as its real size is in the argument buffer,
        // and a refused draw adds nothing.
        EXPECT_EQ(counters[kStatsDrawCalls], 2 * c.calls);
        EXPECT_EQ(counters[kStatsBatches], 2 * c.calls);
        EXPECT_EQ(counters[kStatsPrimitives], 2 * c.vertices);
        EXPECT_EQ(counters[kStatsTriangles], 2 * c.vertices);
        EXPECT_EQ(counters[kStatsVertices], 2 * c.vertices);
    }
    // Without statistics nothing is counted.
    device.SetFrameStatsEnabled(false);
    DrawProcedural(kPrimitiveTriangles, 6, 1);
    // The 2 is left over from the last case, which drew twice; the draw just made must not raise
    // it to 3.
    EXPECT_EQ(device.GetCurrentFrameStats().counterBlock[kStatsDrawCalls], 2);
}

TEST_F(ImmediateMeshDrawingTest, ImmediateMeshesDrawTheirSubmeshesAndPutTheWorldMatrixBack)
{
    ThreeSections();
    Matrix4x4 world;
    // A translation away from the origin differs from the identity, so the matrix set for the draw
    // and the one restored after it cannot be confused.
    world.SetTRS(Vector3(1, 2, 3), Quaternion::Identity(), Vector3(1, 1, 1));
    struct Case
    {
        int32_t submesh;
        std::vector<int32_t> firstIndices;
    };
    // -1 draws every submesh; an index past the end draws the last.
    for (const Case& c : {Case{-1, {0, 6, 12}}, Case{1, {6}}, Case{7, {12}}})
    {
        SCOPED_TRACE(c.submesh);
        device.draws.clear();
        device.ClearCalls();
        DrawMeshImmediate(1u << kVertexChannelPosition, *mesh, world, c.submesh, 2);
        // With three sections, index 7 is clamped to 2 and starts at byte 12, while -1 yields all
        // three offsets in section order.
        EXPECT_EQ(FirstIndices(), c.firstIndices);
        // The kind given as the last argument, 2 here, must reach the device together with the
        // matrix.
        EXPECT_EQ(CallsNamed("SetWorldMatrixWithKind").front(),
                  test_support::ArgumentText(world, int32_t(2)));
        // The last matrix set is the one the device had before: identity.
        Matrix4x4 identity;
        identity.SetIdentity();
        EXPECT_EQ(CallsNamed("SetWorldMatrix").back(), test_support::ArgumentText(identity));
    }
    // The position and rotation form builds the matrix and passes kind 0.
    device.ClearCalls();
    // The position and rotation are those used for world above, with a scale of one, so the same
    // matrix is expected.
    DrawMeshImmediateAt(1u << kVertexChannelPosition, *mesh, Vector3(1, 2, 3), Quaternion::Identity(), 0);
    EXPECT_EQ(CallsNamed("SetWorldMatrixWithKind").front(), test_support::ArgumentText(world, int32_t(0)));
    device.ClearCalls();
    DrawMeshImmediateWithMatrix(1u << kVertexChannelPosition, *mesh, world, 0);
    // This form takes a finished matrix and passes kind 1, which sets it apart from the position
    // and rotation form.
    EXPECT_EQ(CallsNamed("SetWorldMatrixWithKind").front(), test_support::ArgumentText(world, int32_t(1)));
}

TEST_F(ImmediateMeshDrawingTest, SubmeshesThatCannotDrawAreSkippedQuietly)
{
    LogCapture log;
    // No vertices: the streams cannot be prepared.
    Matrix4x4 identity;
    identity.SetIdentity();
    // The fixture's mesh is still as NewMesh made it, without layout or sections. Both entry
    // points have to give up before reaching the device.
    DrawMeshImmediate(1u << kVertexChannelPosition, *mesh, identity, -1, 0);
    DrawMeshWithChannels(1u << kVertexChannelPosition, *mesh, 0, nullptr);
    EXPECT_TRUE(device.draws.empty());

    // Sections gone after the buffers were prepared: nothing to clamp to.
    ThreeSections();
    DrawBufferSet set{};
    // The buffers are prepared while the sections still exist. Freeing the sections afterwards
    // gets past the preparation step and exercises the section lookup in DrawMeshSubmesh itself.
    ASSERT_TRUE(mesh->PrepareDrawBuffers(set, 1u << kVertexChannelPosition, nullptr, false));
    mesh->GetSharedData()->sections.Free();
    DrawMeshSubmesh(set, *mesh, 1u << kVertexChannelPosition, -1);
    EXPECT_TRUE(device.draws.empty());

    // An empty section draws nothing; its neighbour draws.
    SetSections(*mesh, {{kTopologyTriangles, {}}, {kTopologyTriangles, {0, 1, 2}}});
    // The earlier buffer set is reused: only the section table has changed, and the table is what
    // decides whether there is anything to draw. Asking for section 0 must not slide on to section
    // 1.
    DrawMeshSubmesh(set, *mesh, 1u << kVertexChannelPosition, 0);
    EXPECT_TRUE(device.draws.empty());
    DrawMeshSubmesh(set, *mesh, 1u << kVertexChannelPosition, 1);
    EXPECT_EQ(device.draws.size(), 1u);
    EXPECT_TRUE(LogCapture::Records().empty());
}

TEST_F(ImmediateMeshDrawingTest, TextMeshesGoThroughTheDynamicBufferOnlyWhereTheDeviceWantsIt)
{
    const uint32_t mask = (1u << kVertexChannelPosition) | (1u << kVertexChannelColor);
    // Position and colour share stream 0, so one block of stride times three bytes holds all the
    // vertices. That is the form the dynamic buffer path can take as one chunk.
    SetLayout(*mesh, 3, mask, kStream0);
    SetPositions(*mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    SetColors(*mesh, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u});
    SetSections(*mesh, {{kTopologyTriangles, {2, 1, 0}}});
    mesh->SetDirtyFlags(mesh->GetDirtyFlags() | kMeshVertexUploadPending | kMeshIndexUploadPending);
    mesh->UploadToGpu();
    const VertexData& vertices = mesh->GetVertexData();
    // A copy of the mesh's own vertex bytes, taken before drawing, to compare with what the device
    // receives.
    const std::vector<uint8_t> vertexBytes(vertices.GetData(),
                                           vertices.GetData() + vertices.GetStream(0).stride * 3u);

    // On this device type the mesh data is expected to pass through the dynamic buffer. Vertices
    // must arrive byte for byte and the indices in their original 2, 1, 0 order, without being
    // sorted or rebased.
    device.type = kDeviceTypeDirect3D12;
    DrawMeshImmediate(mask, *mesh, static_cast<const VertexFormat*>(nullptr));
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].vertices, vertexBytes);
    EXPECT_EQ(AsIndices(device.draws[0].indices), (std::vector<uint16_t>{2, 1, 0}));
    ASSERT_EQ(device.draws[0].ranges.size(), 1u);
    EXPECT_EQ(device.draws[0].ranges[0].indexCount, 3);
    EXPECT_EQ(device.draws[0].ranges[0].vertexCount, 3);

    // Elsewhere the mesh's own buffers draw its first submesh.
    device.type = kDeviceTypeNull;
    device.draws.clear();
    // Uploads made so far are counted first. An unchanged count after the draw shows that no data
    // was sent again, so the buffers filled by UploadToGpu were used.
    const size_t updates = device.Count("UpdateBuffer");
    DrawMeshImmediate(mask, *mesh, static_cast<const VertexFormat*>(nullptr));
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.Count("UpdateBuffer"), updates);
    EXPECT_EQ(device.draws[0].ranges[0].firstIndex, 0);

    // Data in two streams cannot be one chunk.
    const uint32_t split[4] = {1u << kVertexChannelPosition, 1u << kVertexChannelColor, 0, 0};
    SetLayout(*mesh, 3, mask, split);
    // Called directly, since DrawMeshImmediate would hide the result. False reports that nothing
    // was drawn this way.
    EXPECT_FALSE(DrawMeshThroughDynamicBuffer(*mesh->GetSharedData(), mask, nullptr));
}

TEST_F(ImmediateMeshDrawingTest, MeshNodesDrawTheirRecordWithTheirSheetAndReleaseIt)
{
    ThreeSections();
    ChunkPool pool{"draw records", kTestMeshCategory};
    ChunkCursor cursor{pool};
    auto& record = *static_cast<MeshDrawData*>(cursor.Allocate(sizeof(MeshDrawData)));
    MeshDrawData::Init(record, *mesh, nullptr, 0, nullptr, nullptr);
    MeshSharedData* shared = mesh->GetSharedData();
    // The mesh holds one reference and Init took a second one for the record, so the shared data
    // stays alive for as long as the record may be drawn.
    ASSERT_EQ(shared->refCount.load(), 2);
    ParameterSheet sheet(MemoryCategory::Temporary);
    DrawNode nodes[2] = {};
    // Node 0 stays empty on purpose and serves as the case without mesh data; node 1 carries both
    // the record and the sheet.
    nodes[1].customData = &record;
    nodes[1].propertyBlock = &sheet;

    EXPECT_FALSE(DrawRenderNodeMesh(nodes, 0, 1u << kVertexChannelPosition, 0)) << "no mesh data";
    EXPECT_TRUE(DrawRenderNodeMesh(nodes, 1, 1u << kVertexChannelPosition, 2));
    // The record was initialised with submesh 0, yet the submesh passed to the draw call decides:
    // 2 starts at byte 12.
    EXPECT_EQ(FirstIndices(), (std::vector<int32_t>{12}));
    EXPECT_EQ(device.Count("SetDrawParameterSheet"), 1u);

    // Releasing gives back the record's reference and clears the node's pointer. The cleared
    // pointer is what makes the second release below harmless: the count stays at 1 and the mesh
    // keeps its data.
    ReleaseRenderNodeMesh(nodes, 1);
    EXPECT_EQ(nodes[1].customData, nullptr);
    EXPECT_EQ(shared->refCount.load(), 1);
    ReleaseRenderNodeMesh(nodes, 1);
    EXPECT_EQ(shared->refCount.load(), 1);
}

TEST_F(ImmediateMeshDrawingTest, GeometryNodesDrawTheirRangesOfTheChunkInOneCall)
{
    VertexChannelLayout layout = {};
    // Three 32-bit floats make a vertex of 12 bytes, which has to agree with kStride below.
    layout.channels[kVertexChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
    const VertexFormat* positions = GetVertexFormatCache().GetVertexFormat(layout);
    DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
    ASSERT_NE(buffer, nullptr);
    constexpr int32_t kNodes = 70;
    constexpr int32_t kStride = 12;
    DynamicVertexChunk chunk;
    // One chunk is shared by all nodes: 70 times 4 vertices and 70 times 6 indices, or 280 and
    // 420. It is released with the full counts before a node draws from it.
    ASSERT_TRUE(buffer->GetChunk(kStride, kNodes * 4, kNodes * 6, kPrimitiveTriangles, chunk));
    buffer->ReleaseChunk(chunk, kNodes * 4, kNodes * 6);

    std::vector<RenderNodeGeometry> geometry(kNodes);
    std::vector<DrawNode> nodes(kNodes);
    std::vector<BatchItem> items(kNodes);
    ParameterSheet sheet(MemoryCategory::Temporary);
    // Node i starts at byte i * 48, which is four 12-byte vertices, and at index byte i * 12,
    // which is six 2-byte indices. Node 69 therefore starts at vertex 276 and index byte 828. The
    // nodes store pointers into geometry, so that vector gets its full size up front and must not
    // grow afterwards.
    for (int32_t i = 0; i < kNodes; ++i)
    {
        // Vertex byte offsets that are not whole vertices round up.
        geometry[size_t(i)] = {chunk, {kStride, i * 48 + (i == 1 ? 1 : 0), 4, i * 12, 6}, positions};
        nodes[size_t(i)] = {};
        nodes[size_t(i)].customData = &geometry[size_t(i)];
        items[size_t(i)] = {uint32_t(i), 0};
    }
    nodes[3].propertyBlock = &sheet;
    const uint32_t channels = 1u << kVertexChannelPosition;

    device.ClearCalls();
    DrawRenderNodeGeometryBatch(nodes.data(), BatchDrawRequest{items.data(), kNodes, false, nullptr},
                                &channels);
    ASSERT_EQ(device.draws.size(), 1u);
    const std::vector<DeviceDrawRange>& ranges = device.draws[0].ranges;
    // All nodes share chunk, stride and format, so their ranges can be joined in a single draw, in
    // the order of the items.
    ASSERT_EQ(ranges.size(), size_t(kNodes));
    EXPECT_EQ(ranges[0].baseVertex, 0);
    EXPECT_EQ(ranges[1].baseVertex, 5) << "49 bytes of 12-byte vertices start at vertex 5";
    EXPECT_EQ(ranges[69].baseVertex, 69 * 4);
    EXPECT_EQ(ranges[69].firstIndex, 69 * 12);
    EXPECT_EQ(ranges[69].indexCount, 6);
    // Node 3 alone has a sheet, so one call is expected for the whole batch; its sheet does not
    // split the draw.
    EXPECT_EQ(device.Count("SetDrawParameterSheet"), 1u);
    Matrix4x4 identity;
    identity.SetIdentity();
    // The geometry is drawn with the identity matrix and kind 0, since none of the nodes here was
    // given a transform.
    EXPECT_EQ(CallsNamed("SetWorldMatrixWithKind").front(), test_support::ArgumentText(identity, int32_t(0)));

    // One node alone; a node of a chunk no longer current draws nothing.
    device.draws.clear();
    DrawRenderNodeGeometry(nodes.data(), 2, &channels, 0);
    ASSERT_EQ(device.draws.size(), 1u);
    // Node 2 starts at byte 96, and 96 / 12 is vertex 8.
    EXPECT_EQ(device.draws[0].ranges[0].baseVertex, 8);
    // Chunks last one frame, on whichever thread side the buffer was made.
    device.BeginFrame();
    DynamicVertexBuffer::AdvanceMainFrame();
    device.draws.clear();
    // The node still points to its geometry and the geometry still names the chunk. It is the
    // chunk's age that must stop the draw, so a node kept past its frame cannot show whatever now
    // occupies that memory.
    DrawRenderNodeGeometry(nodes.data(), 2, &channels, 0);
    EXPECT_TRUE(device.draws.empty());
}

} // namespace
