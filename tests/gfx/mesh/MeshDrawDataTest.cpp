/*
 * Checks the draw records that let a draw outlive or overlap changes to its mesh. Init takes
 * references to the mesh's data and buffer blocks and to the extra buffers; FillDrawBuffers and
 * GetSectionDrawRange then read from the record alone, and Release gives the references back.
 * Because the mesh detaches from a block that a record still holds, another thread can draw the
 * old data while the mesh is edited. The other tests follow which streams, strides and index
 * ranges come out of a record.
 */
#include "gfx/mesh/MeshDrawData.h"
#include "MeshTestSupport.h"
#include "core/memory/ChunkPool.h"
#include "gfx/device/GraphicsDevice.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

struct CountedExtraBuffer : DrawExtraBuffer
{
    // A plain int is enough: the test with a second thread passes no extra buffers, so this
    // counter changes on the test's thread only.
    static inline int destroyed = 0;
    ~CountedExtraBuffer() override { ++destroyed; }
};

class MeshDrawDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The device is set before the mesh is made and taken away after it is deleted, so the
        // mesh has a current device for its whole life.
        SetThreadGraphicsDevice(&device);
        mesh = NewMesh();
    }
    void TearDown() override
    {
        // A test that deletes the mesh itself sets the pointer to null, so it is not deleted
        // twice.
        if (mesh)
            DeleteMesh(mesh);
        SetThreadGraphicsDevice(nullptr);
    }
    // Records come from the draw queue's kind of storage.
    MeshDrawData& NewRecord() { return *static_cast<MeshDrawData*>(cursor.Allocate(sizeof(MeshDrawData))); }
    void Uploaded(Mesh& m, uint32_t mask, const uint32_t (&streams)[4],
                  const std::vector<SectionSpec>& sections)
    {
        SetLayout(m, 4, mask, streams);
        SetSections(m, sections);
        // Both pending bits are set so that the upload sends vertices and indices, whatever the
        // setters marked before.
        m.SetDirtyFlags(m.GetDirtyFlags() | kMeshVertexUploadPending | kMeshIndexUploadPending);
        m.UploadToGpu();
    }
    RecordingGraphicsDevice device;
    Mesh* mesh = nullptr;
    ChunkPool pool{"draw records", kTestMeshCategory};
    // Declared after the pool it draws from: members are destroyed in reverse order, so the cursor
    // goes first.
    ChunkCursor cursor{pool};
};

TEST_F(MeshDrawDataTest, RecordsKeepTheBlocksAliveAfterTheMeshIsGone)
{
    Uploaded(*mesh, 0x01, kStream0, {{kTopologyTriangles, {0, 1, 2}}});
    CountedExtraBuffer::destroyed = 0;
    auto* extra = NewTagged<CountedExtraBuffer>(kDrawExtraBufferCategory);
    MeshDrawData& record = NewRecord();
    MeshDrawData::Init(record, *mesh, nullptr, 77, extra, nullptr);
    // Init took its own reference, so the test can drop the one it got from NewTagged; the record
    // now keeps the buffer alive alone.
    ReleaseDrawExtraBuffer(extra);
    // One reference is the mesh's, the other the record's. Deleting the mesh takes the count to 1.
    EXPECT_EQ(record.sharedData->refCount.load(), 2);
    EXPECT_EQ(record.value, 77u);
    DeleteMesh(mesh);
    mesh = nullptr;
    EXPECT_EQ(record.sharedData->refCount.load(), 1);
    EXPECT_EQ(record.gpuBuffers->refCount.load(), 1);
    DrawBufferSet set = {};
    EXPECT_TRUE(record.FillDrawBuffers(0x01, set, false, false));
    EXPECT_EQ(set.streamCount, 1);
    EXPECT_EQ(CountedExtraBuffer::destroyed, 0);
    MeshDrawData::Release(record);
    EXPECT_EQ(CountedExtraBuffer::destroyed, 1);
    // Release also clears the record's pointers, so the record must not be filled from afterwards.
    EXPECT_EQ(record.sharedData, nullptr);
}

// Records are released by the draw side while the main thread edits the mesh:
// the edit detaches, the old block goes with the last record.
TEST_F(MeshDrawDataTest, RecordsReleasedOnAnotherThreadWhileTheMeshIsEdited)
{
    Uploaded(*mesh, 0x03, kStream0, {{kTopologyTriangles, {0, 1, 2}}});
    std::vector<MeshDrawData*> records;
    // The 64 records and the mesh hold the same block, a count of 65 before the drawer starts.
    for (int i = 0; i < 64; ++i)
    {
        records.push_back(&NewRecord());
        MeshDrawData::Init(*records.back(), *mesh, nullptr, uint32_t(i), nullptr, nullptr);
    }
    std::thread drawer(
        [&records]
        {
            DrawBufferSet set = {};
            for (MeshDrawData* record : records)
            {
                // Filling comes before Release, which gives up the blocks that the record reads
                // from.
                record->FillDrawBuffers(0x03, set, true, false);
                MeshDrawData::Release(*record);
            }
        });
    const Vector3 normals[4] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    // A write while records still hold the block moves the mesh to a copy, and the drawer goes on
    // reading the old normals. Once the mesh has a block of its own, later writes go straight into
    // it.
    for (int i = 0; i < 16; ++i)
        mesh->SetNormals(normals, 4);
    drawer.join();
    // After the join the records are released, so only the mesh's reference is left, however the
    // two threads took turns.
    EXPECT_EQ(mesh->GetSharedData()->refCount.load(), 1);
}

TEST_F(MeshDrawDataTest, FilledSetsFollowTheMeshAndItsExtras)
{
    // No vertices: nothing, even with an index buffer.
    SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}});
    mesh->UploadToGpu();
    MeshDrawData& empty = NewRecord();
    MeshDrawData::Init(empty, *mesh, nullptr, 0, nullptr, nullptr);
    DrawBufferSet set;
    // The set is filled with junk first, so the null and zero below must have been written by the
    // failing call. Callers may pass a set that was never initialised.
    std::memset(static_cast<void*>(&set), 0xAB, sizeof(set));
    EXPECT_FALSE(empty.FillDrawBuffers(0x01, set, false, false));
    EXPECT_EQ(set.indexBuffer, nullptr);
    EXPECT_EQ(set.streamCount, 0);
    MeshDrawData::Release(empty);

    Uploaded(*mesh, 0x01, kStream0, {{kTopologyTriangles, {0, 1, 2}}});
    Mesh* additional = NewMesh("Additional");
    // The additional mesh has its normals in stream 0 and its colours in stream 1.
    const uint32_t two[4] = {0x02, 0x04, 0, 0};
    Uploaded(*additional, 0x06, two, {{kTopologyTriangles, {0, 1, 2}}});
    MeshDrawData& record = NewRecord();
    MeshDrawData::Init(record, *mesh, additional, 0, nullptr, nullptr);
    // Mask 0x07 needs position from the mesh and normal and colour from the additional one: 1 + 2
    // = 3 streams, the mesh's first.
    EXPECT_TRUE(record.FillDrawBuffers(0x07, set, false, false));
    ASSERT_EQ(set.streamCount, 3);
    EXPECT_EQ(set.streams[1].buffer, additional->GetGpuBuffers()->GetStream(0).buffer);
    EXPECT_EQ(set.streams[2].buffer, additional->GetGpuBuffers()->GetStream(1).buffer);
    EXPECT_EQ(set.declaration, mesh->GetGpuBuffers()->GetVertexFormat()->GetDeviceDeclaration(
                                   0x07, additional->GetGpuBuffers()->GetVertexFormat()));
    MeshDrawData::Release(record);
    DeleteMesh(additional);

    // Extra 1 stands in for stream 0 with its stride; extra 2 adds normals.
    auto* skinned = NewTagged<DrawExtraBuffer>(kDrawExtraBufferCategory);
    auto* normals = NewTagged<DrawExtraBuffer>(kDrawExtraBufferCategory);
    skinned->buffer = reinterpret_cast<DeviceBuffer*>(0x1000);
    normals->buffer = reinterpret_cast<DeviceBuffer*>(0x2000);
    MeshDrawData& extras = NewRecord();
    MeshDrawData::Init(extras, *mesh, nullptr, 0, skinned, normals);
    ReleaseDrawExtraBuffer(skinned);
    ReleaseDrawExtraBuffer(normals);
    EXPECT_TRUE(extras.FillDrawBuffers(0x01, set, false, true));
    ASSERT_EQ(set.streamCount, 2);
    EXPECT_EQ(set.streams[0].buffer, skinned->buffer);
    EXPECT_EQ(set.streams[0].stride, mesh->GetGpuBuffers()->GetStream(0).stride);
    EXPECT_EQ(set.streams[1].buffer, normals->buffer);
    // The second extra buffer brings no stride of its own and gets that of stream 0.
    EXPECT_EQ(set.streams[1].stride, set.streams[0].stride);
    MeshDrawData::Release(extras);
}

TEST_F(MeshDrawDataTest, SectionRangesClampAndPickTheTriangulatedCopy)
{
    Uploaded(*mesh, 0x01, kStream0,
             {{kTopologyTriangles, {0, 1, 2}},
              {kTopologyTriangleStrip, {0, 1, 2, 3}},
              {kTopologyQuads, {0, 1, 2, 3}}});
    MeshDrawData& record = NewRecord();
    MeshDrawData::Init(record, *mesh, nullptr, 0, nullptr, nullptr);
    DrawBufferSet set = {};
    SectionDrawRange range = {};
    // Copied after the upload, since the offsets of the triangle copies are filled in by then.
    const MeshSection strip = mesh->GetSection(1);
    const MeshSection quads = mesh->GetSection(2);
    // Section 7 is past the end and clamps to the last of three, section 2. Quads and strips
    // default differently: without features the strip is drawn as it is and the quads as
    // triangles. Bit 4 switches the strip to its triangle copy, bit 5 keeps the quads native.
    struct Case
    {
        uint32_t section, features, topology, firstByte;
    } cases[] = {
        {7, 0, kTopologyTriangles, quads.triangulatedFirstByte},
        {1, 0, kTopologyTriangleStrip, strip.firstIndexByte},
        {1, 1u << 4, kTopologyTriangles, strip.triangulatedFirstByte},
        {2, 1u << 5, kTopologyQuads, quads.firstIndexByte},
        {0, 0, kTopologyTriangles, 0},
    };
    for (const Case& c : cases)
    {
        // The features are read at each call, so one record gives different ranges as they change.
        device.features = c.features;
        ASSERT_TRUE(record.GetSectionDrawRange(c.section, range, 0x01, set, false)) << c.section;
        EXPECT_EQ(range.topology, c.topology) << c.section << " " << c.features;
        EXPECT_EQ(range.firstIndexByte, c.firstByte) << c.section << " " << c.features;
    }
    EXPECT_NE(strip.triangulatedFirstByte, 0u);
    MeshDrawData::Release(record);

    // No section at all: nothing to draw.
    mesh->SetSectionCount(0, false);
    MeshDrawData& none = NewRecord();
    MeshDrawData::Init(none, *mesh, nullptr, 0, nullptr, nullptr);
    // Clamping needs a last section to fall back on; with a count of 0 there is none, and the
    // caller must skip the draw.
    EXPECT_FALSE(none.GetSectionDrawRange(0, range, 0x01, set, false));
    MeshDrawData::Release(none);
}

} // namespace
