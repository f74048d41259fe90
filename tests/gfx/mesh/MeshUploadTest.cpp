/*
 * Checks how a mesh's CPU data reaches device buffers: which buffers are created, filled, reused,
 * lost and deleted, and what a draw is given. The fixture's tests change the mesh, call
 * UploadToGpu, PrepareDrawBuffers or GetSkinBuffer, and compare the recorded calls and buffer
 * contents with the mesh's own bytes. SetDirtyFlags replaces the earlier flags, so a test names
 * all the flags it wants at that point. The last test runs an upload through a threaded device;
 * there the recording device works on the render thread, and the test must wait for it before
 * reading the record.
 */
#include "MeshTestSupport.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/threaded/ThreadedGraphicsDevice.h"
#include "gfx/mesh/MeshTriangulation.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace
{

// Empty items in the middle are kept, so positions stay fixed: "a;;b" gives three items. An empty
// string gives none.
std::vector<std::string> Split(const std::string& arguments)
{
    std::vector<std::string> out;
    std::stringstream in(arguments);
    std::string item;
    while (std::getline(in, item, ';'))
        out.push_back(item);
    return out;
}

// The arguments of every UpdateBuffer: {usage, second hint, size, flag}.
std::vector<std::vector<std::string>> Updates(RecordingGraphicsDevice& device)
{
    std::vector<std::vector<std::string>> out;
    for (const RecordingGraphicsDevice::Call& call : device.Calls())
    {
        if (call.name != "UpdateBuffer")
            continue;
        const std::vector<std::string> a = Split(call.arguments);
        // Fields 0 and 4 are left out of the comparison. The call must have recorded at least six
        // fields.
        out.push_back({a[1], a[2], a[3], a[5]});
    }
    return out;
}

std::vector<uint8_t> StreamBytes(const Mesh& mesh, int stream)
{
    const VertexData& data = mesh.GetVertexData();
    // A stream is one contiguous run in the vertex block, stride times vertex count bytes long, so
    // it can be compared with a buffer's contents in one go.
    const uint8_t* begin = data.GetData() + data.GetStream(stream).offset;
    return {begin, begin + data.GetStream(stream).stride * data.GetVertexCount()};
}

class MeshUploadTest : public MeshOnRecordingDeviceTest
{
protected:
    // Position in stream 0, colour and one texture coordinate in stream 1.
    void TwoStreamMesh(Mesh& m, uint32_t n = 3)
    {
        // Both streams come out 12 bytes wide: three floats of position in stream 0, and 4 bytes
        // of colour plus two floats in stream 1. Three vertices therefore make 36 bytes per
        // stream, the size the tests expect. Colour and texture coordinate values are not set
        // here.
        const uint32_t streams[4] = {0x01, 0x0C, 0, 0};
        SetLayout(m, n, 0x0D, streams);
        std::vector<Vector3> positions;
        for (uint32_t i = 0; i < n; ++i)
            positions.push_back({float(i), 2.0f * i, -1.0f});
        SetPositions(m, positions);
    }
    // The cast holds because the buffers passed in were made by the fixture's recording device.
    RecordingBuffer* Recorded(DeviceBuffer* buffer) { return static_cast<RecordingBuffer*>(buffer); }
};

TEST(TriangulateSections, StripsAndQuadsBecomeTriangleListsAfterTheSourceIndices)
{
    DynamicArray<MeshSection> sections(kMeshSectionCategory);
    DynamicArray<uint16_t> indices(MemoryCategory(1));
    // 19 indices, 38 bytes, so the first converted section must start at byte 38.
    const uint16_t source[] = {0, 1, 2, 2, 3, 4, 0, 1, 2, 3, 4, 5, 6, 7, 9, 9, 9, 8, 8};
    for (uint16_t i : source)
        indices.PushBack(i);
    auto add = [&](uint32_t first, uint32_t count, uint32_t topology)
    {
        MeshSection s;
        s.firstIndexByte = first * 2;
        s.indexCount = count;
        s.topology = topology;
        // Marker values: a section that is not converted must still hold 77 and 99 afterwards.
        s.triangulatedFirstByte = 77;
        s.triangulatedIndexCount = 99;
        sections.PushBack(s);
    };
    add(0, 6, kTopologyTriangleStrip);
    add(6, 8, kTopologyQuads);
    add(14, 3, kTopologyQuads);          // too short: kept
    add(17, 2, kTopologyTriangleStrip);  // too short: kept
    add(0, 3, kTopologyTriangles);       // not converted
    add(15, 10, kTopologyTriangleStrip); // reads past the indices: kept
    TriangulateSections(sections, indices);

    // The strip 0 1 2 2 3 4 has four windows, but 1 2 2 and 2 2 3 repeat an index and are dropped.
    // The last window, 2 3 4, is at an odd position, so its first two indices swap to keep the
    // winding: 3 2 4. A quad a b c d becomes a b c and a c d.
    const std::vector<uint16_t> expected = {0, 1, 2, 2, 3, 4, 0, 1, 2, 3, 4, 5, 6, 7, 9, 9, 9, 8, 8,
                                            0, 1, 2, 3, 2, 4, 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.end()), expected);
    EXPECT_EQ(sections[0].triangulatedFirstByte, 38u);
    EXPECT_EQ(sections[0].triangulatedIndexCount, 6u);
    // The strip's 6 new indices take 12 bytes, so the quads follow at 38 + 12 = 50. Two quads give
    // 12 indices.
    EXPECT_EQ(sections[1].triangulatedFirstByte, 50u);
    EXPECT_EQ(sections[1].triangulatedIndexCount, 12u);
    for (uint32_t s : {2u, 3u, 4u, 5u})
    {
        EXPECT_EQ(sections[s].triangulatedFirstByte, 77u) << s;
        EXPECT_EQ(sections[s].triangulatedIndexCount, 99u) << s;
    }
}

TEST_F(MeshUploadTest, VertexStreamsUploadFromTheBlockWithTheMeshsHints)
{
    TwoStreamMesh(*mesh);
    mesh->SetDirtyFlags(kMeshVertexUploadPending | kMeshDynamic | kMeshSecondUsageHint);
    // Kept so the reference count can be checked on the same block after the upload.
    MeshSharedData* block = mesh->GetSharedData();
    mesh->UploadToGpu();
    EXPECT_EQ(mesh->GetDirtyFlags() & (kMeshVertexUploadPending | kMeshIndexUploadPending), 0u);
    EXPECT_EQ(device.Count("CreateVertexBuffer"), 2u);
    EXPECT_EQ(device.Count("ReleaseMeshDataWhenDone"), 1u);
    // The upload's extra reference has been given back through the single ReleaseMeshDataWhenDone;
    // the mesh's own remains.
    EXPECT_EQ(block->refCount.load(), 1);
    const auto updates = Updates(device);
    ASSERT_EQ(updates.size(), 2u);
    // The second usage hint never becomes a fill offset.
    EXPECT_EQ(updates[0], (std::vector<std::string>{"1", "0", "36", "1"}));
    EXPECT_EQ(updates[1], (std::vector<std::string>{"1", "0", "36", "1"}));
    const MeshGpuBuffers& buffers = *mesh->GetGpuBuffers();
    for (int s = 0; s < 2; ++s)
    {
        ASSERT_NE(buffers.GetStream(s).buffer, nullptr);
        EXPECT_EQ(buffers.GetStream(s).stride, 12);
        EXPECT_EQ(Recorded(buffers.GetStream(s).buffer)->contents, StreamBytes(*mesh, s));
        EXPECT_EQ(Recorded(buffers.GetStream(s).buffer)->name, "Box");
    }
    EXPECT_EQ(buffers.GetStream(2).buffer, nullptr);
    ASSERT_NE(buffers.GetVertexFormat(), nullptr);
    // The vertex format must describe exactly the mesh's channel layout, so the two are compared
    // byte for byte.
    EXPECT_EQ(std::memcmp(&buffers.GetVertexFormat()->GetLayout(), &mesh->GetVertexData().GetChannels(),
                          sizeof(VertexChannelLayout)),
              0);

    // A static mesh passes hints 0; buffers are reused.
    device.ClearCalls();
    // Without kMeshDynamic in the new flags the usage field drops from 1 to 0.
    mesh->SetDirtyFlags(kMeshVertexUploadPending);
    mesh->UploadToGpu();
    EXPECT_EQ(device.Count("CreateVertexBuffer"), 0u);
    EXPECT_EQ(Updates(device)[0], (std::vector<std::string>{"0", "0", "36", "1"}));

    // No vertices: every stream goes and nothing is drawn.
    SetLayout(*mesh, 0, 0x0D, kStream0);
    mesh->SetDirtyFlags(kMeshVertexUploadPending);
    mesh->UploadToGpu();
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(mesh->GetGpuBuffers()->GetStream(s).buffer, nullptr);
    EXPECT_EQ(device.GetLiveBufferCount(), 0u);
    DrawBufferSet set = {};
    // The draw fails although position was asked for, and the set is left without streams.
    EXPECT_FALSE(mesh->PrepareDrawBuffers(set, 0x01, nullptr, false));
    EXPECT_EQ(set.streamCount, 0);
}

TEST_F(MeshUploadTest, IndexDataUploadsFromTwoBytesAndTriangulatedCopiesAreTemporary)
{
    TwoStreamMesh(*mesh, 8);
    for (uint32_t bytes : {0u, 1u, 2u})
    {
        Mesh* m = NewMesh();
        TwoStreamMesh(*m);
        m->GetSharedData()->indexData.Free();
        for (uint32_t i = 0; i < bytes; ++i)
            m->GetSharedData()->indexData.PushBack(0);
        // The buffer is made beforehand, so a null pointer after the upload means the upload took
        // it away. Two bytes, one whole index, is the smallest size that keeps it.
        m->GetGpuBuffers()->CreateIndexBuffer();
        m->SetDirtyFlags(kMeshIndexUploadPending);
        m->UploadToGpu();
        EXPECT_EQ(m->GetGpuBuffers()->GetIndexBuffer() != nullptr, bytes == 2) << bytes;
        DeleteMesh(m);
    }

    device.ClearCalls();
    SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}});
    mesh->SetDirtyFlags(kMeshIndexUploadPending);
    mesh->UploadToGpu();
    ASSERT_EQ(Updates(device).size(), 1u);
    // Three 16-bit indices make 6 bytes. The last field is 1 here, as for the vertex streams,
    // because the bytes come straight from the block.
    EXPECT_EQ(Updates(device)[0], (std::vector<std::string>{"0", "0", "6", "1"}));
    EXPECT_EQ(AsIndices(Recorded(mesh->GetGpuBuffers()->GetIndexBuffer())->contents),
              (std::vector<uint16_t>{0, 1, 2}));

    device.ClearCalls();
    SetSections(*mesh, {{kTopologyQuads, {0, 1, 2, 3, 4, 5, 6, 7}}});
    mesh->SetDirtyFlags(kMeshIndexUploadPending);
    mesh->UploadToGpu();
    // 8 source indices plus 12 triangulated ones make 20, or 40 bytes. The last field is 0 because
    // this data is a temporary copy that does not outlive the upload.
    EXPECT_EQ(Updates(device)[0], (std::vector<std::string>{"0", "0", "40", "0"}));
    EXPECT_EQ(AsIndices(Recorded(mesh->GetGpuBuffers()->GetIndexBuffer())->contents),
              (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    // The triangles start right after the 8 source indices, at byte 8 * 2 = 16 of the buffer,
    // although the block itself holds no such bytes.
    EXPECT_EQ(mesh->GetSection(0).triangulatedFirstByte, 16u);
    EXPECT_EQ(mesh->GetSection(0).triangulatedIndexCount, 12u);
    // The block's own index bytes are untouched.
    EXPECT_EQ(mesh->GetSharedData()->indexData.size(), 16u);
}

TEST_F(MeshUploadTest, LostBuffersAreFoundForDynamicMeshesAndRecreated)
{
    TwoStreamMesh(*mesh);
    SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}});
    mesh->UploadToGpu();
    device.MarkBuffersLost();
    mesh->CheckGpuBuffersLost();
    // The mesh is not dynamic, so the check leaves its flags alone even though its buffers are
    // lost.
    EXPECT_EQ(mesh->GetDirtyFlags() & 3u, 0u);

    mesh->SetDirtyFlags(kMeshDynamic);
    mesh->CheckGpuBuffersLost();
    // Both low bits are set: the next upload must remake the vertex streams and the index buffer.
    EXPECT_EQ(mesh->GetDirtyFlags() & 3u, 3u);
    device.ClearCalls();
    mesh->UploadToGpu();
    // Three buffers are replaced: two vertex streams and one index buffer.
    EXPECT_EQ(device.Count("DeleteBuffer"), 3u);
    EXPECT_EQ(device.Count("CreateVertexBuffer"), 2u);
    EXPECT_EQ(device.Count("CreateIndexBuffer"), 1u);
    // Each delete comes before the buffer that replaces it is filled.
    const auto calls = device.Calls();
    EXPECT_EQ(calls[0].name, "DeleteBuffer");
    EXPECT_EQ(calls[1].name, "CreateVertexBuffer");
    EXPECT_EQ(calls[2].name, "UpdateBuffer");
    EXPECT_EQ(device.GetLiveBufferCount(), 3u);
    // The new buffers are not lost, so a second check asks for no further upload.
    mesh->CheckGpuBuffersLost();
    EXPECT_EQ(mesh->GetDirtyFlags() & 3u, 0u);
}

TEST_F(MeshUploadTest, DrawBuffersUploadAtDrawTimeOnlyForMeshesThatKeepTheirData)
{
    TwoStreamMesh(*mesh);
    SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}});
    // Neither readable nor keeping its vertices, the mesh may not upload at draw time, so the draw
    // is refused and the pending data stays where it is.
    mesh->SetReadable(false);
    DrawBufferSet set = {};
    EXPECT_FALSE(mesh->PrepareDrawBuffers(set, 0x0D, nullptr, false));
    EXPECT_EQ(device.Count("UpdateBuffer"), 0u);
    mesh->SetKeepVertices(true);
    EXPECT_TRUE(mesh->PrepareDrawBuffers(set, 0x0D, nullptr, false));
    // One update per vertex stream and one for the indices, all made inside PrepareDrawBuffers.
    EXPECT_EQ(device.Count("UpdateBuffer"), 3u);
    EXPECT_EQ(set.indexBuffer, mesh->GetGpuBuffers()->GetIndexBuffer());
    EXPECT_EQ(set.streamCount, 2);
    EXPECT_EQ(set.streams[1].buffer, mesh->GetGpuBuffers()->GetStream(1).buffer);
    EXPECT_EQ(set.streams[1].stride, 12);
    ASSERT_NE(set.declaration, nullptr);

    // Another mesh's streams follow; its channels count as present and its
    // format joins the declaration.
    Mesh* extra = NewMesh("Extra");
    // The second mesh also uses two streams, 0x02 in the first and 0x80 in the second, so it adds
    // two to the draw.
    const uint32_t normalStreams[4] = {0x02, 0x80, 0, 0};
    SetLayout(*extra, 3, 0x82, normalStreams);
    extra->UploadToGpu();
    // The device wants normals and tangents always; the other mesh has them.
    RecordingDeviceCaps caps = RecordingGraphicsDevice::CurrentCaps();
    // The first mesh has 0x0D, which covers 0x04 of the required 0x86. The missing 0x82 is exactly
    // what the second mesh holds.
    caps.requiredChannels = 0x86;
    device.ApplyCaps(caps);
    EXPECT_TRUE(mesh->PrepareDrawBuffers(set, 0x8F, extra, false));
    // The first mesh's two streams come first, so the other mesh's stream 0 lands at index 2.
    EXPECT_EQ(set.streamCount, 4);
    EXPECT_EQ(set.streams[2].buffer, extra->GetGpuBuffers()->GetStream(0).buffer);
    EXPECT_EQ(device.Count("GetDefaultStream"), 0u);
    const RecordingDeclaration* declaration = RecordedDeclaration(set.declaration);
    ASSERT_NE(declaration, nullptr);
    EXPECT_NE(declaration->layout.channels[kVertexChannelNormal].dimension, 0);
    EXPECT_NE(declaration->layout.channels[kVertexChannelPosition].dimension, 0);

    // Without it the device's default streams stand in, after the mesh's own.
    EXPECT_TRUE(mesh->PrepareDrawBuffers(set, 0x8F, nullptr, false));
    // Two of its own plus one default stream: a single default stream covers both missing
    // channels.
    EXPECT_EQ(set.streamCount, 3);
    EXPECT_EQ(device.Count("GetDefaultStream"), 1u);

    // Appending adds streams to what the set holds and keeps its declaration.
    DeviceVertexDeclaration* kept = set.declaration;
    EXPECT_TRUE(extra->PrepareDrawBuffers(set, 0x8F, nullptr, true));
    // 3 + 2 = 5. The appended mesh lacks the required 0x04, yet no default stream is added for it.
    EXPECT_EQ(set.streamCount, 5);
    EXPECT_EQ(set.declaration, kept);
    DeleteMesh(extra);
}

TEST_F(MeshUploadTest, SkinBuffersAreMadeOnceAndGoWithTheNextVertexUpload)
{
    TwoStreamMesh(*mesh);
    EXPECT_EQ(mesh->GetSkinBuffer(kSkinFourBones), nullptr);
    MeshSharedData& data = *mesh->GetSharedData();
    // Each vertex is bound with full weight to the bone of its own number, so vertices differ in
    // the uploaded bytes.
    for (int v = 0; v < 3; ++v)
        data.skin.PushBack(BoneWeights4{{1, 0, 0, 0}, {v, 0, 0, 0}});
    // Nothing to draw without indices.
    EXPECT_EQ(mesh->GetSkinBuffer(kSkinFourBones), nullptr);
    SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}});
    mesh->SetDirtyFlags(kMeshIndexUploadPending);

    struct Case
    {
        int kind;
        int slot;
        // Sizes for three vertices: 32 bytes each with four bones, 16 with two and 4 with one.
        size_t bytes;
    } cases[] = {{kSkinFourBones, 0, 96}, {kSkinTwoBones, 1, 48}, {kSkinOneBone, 2, 12}};
    for (const Case& c : cases)
    {
        DeviceBuffer* buffer = mesh->GetSkinBuffer(c.kind);
        ASSERT_NE(buffer, nullptr) << c.kind;
        EXPECT_EQ(mesh->GetSkinBufferSlot(c.slot), buffer);
        EXPECT_EQ(Recorded(buffer)->contents.size(), c.bytes);
        EXPECT_EQ(std::memcmp(Recorded(buffer)->contents.data(), mesh->GetSkin(c.kind), c.bytes), 0);
        // Asking again must return the same buffer without creating another.
        const size_t creates = device.Count("CreateVertexBuffer");
        EXPECT_EQ(mesh->GetSkinBuffer(c.kind), buffer);
        EXPECT_EQ(device.Count("CreateVertexBuffer"), creates);
    }
    mesh->SetDirtyFlags(kMeshVertexUploadPending);
    mesh->UploadToGpu();
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(mesh->GetSkinBufferSlot(slot), nullptr);
    // The two vertex streams and the index buffer are left; the three skin buffers are gone.
    EXPECT_EQ(device.GetLiveBufferCount(), 3u);
}

// The real device behind the threaded one notes where the block is dropped.
class ThreadNotingDevice : public RecordingGraphicsDevice
{
public:
    void ReleaseMeshDataWhenDone(DeviceSharedData* data) override
    {
        // Both values are noted before the base call, because that call drops the reference being
        // counted.
        releaseThread = std::this_thread::get_id();
        countBeforeRelease = data->refCount.load();
        RecordingGraphicsDevice::ReleaseMeshDataWhenDone(data);
    }
    // Static because the device is made inside the creator function, out of the test's reach. The
    // render thread writes the two notes below, and the test reads them after FinishAndWait.
    static inline ThreadNotingDevice* made = nullptr;
    static inline std::thread::id releaseThread;
    static inline int32_t countBeforeRelease = 0;
};

GraphicsDevice* CreateThreadNotingDevice(int32_t, uint32_t)
{
    // Allocated under kGraphicsDeviceCategory, the category the threaded device is also deleted
    // with.
    ThreadNotingDevice::made = NewTagged<ThreadNotingDevice>(kGraphicsDeviceCategory);
    return ThreadNotingDevice::made;
}

TEST(MeshThreadedUpload, TheBlockIsReleasedOnTheRenderThreadAfterTheBufferCommands)
{
    // The creator must be in the table before the device is created, or the threaded device would
    // not wrap the noting one.
    GetGraphicsDeviceCreators().backends[kDeviceTypeDirect3D11] = CreateThreadNotingDevice;
    InstallThreadedGraphicsDevice();
    auto* threaded = static_cast<ThreadedGraphicsDevice*>(
        CreateGraphicsDeviceOfType(kDeviceTypeDirect3D11, kDeviceFlagRenderThread));
    ASSERT_NE(threaded, nullptr);
    SetThreadGraphicsDevice(threaded);
    {
        Mesh* mesh = NewMesh();
        const uint32_t streams[4] = {0x01, 0x04, 0, 0};
        SetLayout(*mesh, 4, 0x05, streams);
        SetPositions(*mesh, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}});
        // A strip, so the index upload goes through a temporary triangulated copy as well.
        SetSections(*mesh, {{kTopologyTriangleStrip, {0, 1, 2, 3}}});
        MeshSharedData* block = mesh->GetSharedData();
        mesh->UploadToGpu();
        // The upload has only queued commands so far. Nothing noted on the render thread may be
        // read before this returns.
        threaded->FinishAndWait();
        EXPECT_EQ(block->refCount.load(), 1);
        EXPECT_NE(ThreadNotingDevice::releaseThread, std::this_thread::get_id());
        // Two references at that moment: the mesh's own and the one held for the queued commands.
        EXPECT_EQ(ThreadNotingDevice::countBeforeRelease, 2);
        std::vector<std::string> names;
        for (const RecordingGraphicsDevice::Call& call : ThreadNotingDevice::made->Calls())
            names.push_back(call.name);
        const auto release = std::find(names.begin(), names.end(), "ReleaseMeshDataWhenDone");
        ASSERT_NE(release, names.end());
        // Two vertex streams and the indices are filled before the release and nothing after it,
        // so the block outlives the commands that read it.
        EXPECT_EQ(std::count(names.begin(), release, "UpdateBuffer"), 3);
        EXPECT_EQ(std::count(release, names.end(), "UpdateBuffer"), 0);
        DeleteMesh(mesh);
        // Lets the render thread finish the work queued so far before the device is taken down.
        threaded->FinishAndWait();
    }
    // The thread's pointer is cleared before the device it names is deleted. The creators and
    // threading mode are global, so they are reset for the tests that follow.
    SetThreadGraphicsDevice(nullptr);
    DeleteTagged(threaded, kGraphicsDeviceCategory);
    DestroyAdditionalDevices();
    GetGraphicsDeviceCreators() = GraphicsDeviceCreators();
    SetGraphicsThreadingMode(0);
}

} // namespace
