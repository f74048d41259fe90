/*
 * Drives the editing calls of a mesh on a recording device and checks what ends up in its buffers,
 * bounds and section records. The fixture's helpers read indices, positions and normals back out
 * of the mesh, so a test compares stored data and not only return values. Tests of refused calls
 * open a LogCapture just before the call, then check both the record count and that the mesh kept
 * its earlier state. Several tests run their cases on one mesh in a loop, so they first put back
 * the state that the previous round changed.
 */
#include "MeshTestSupport.h"
#include "core/memory/HandlePool.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr uint32_t kPosition = 1u << kVertexChannelPosition;
constexpr uint32_t kNormal = 1u << kVertexChannelNormal;
constexpr uint32_t kColor = 1u << kVertexChannelColor;

class MeshEditingOperationsTest : public MeshOnRecordingDeviceTest
{
protected:
    // Copies the index bytes of the whole buffer, not of one section, so the result shows the
    // sections back to back in 16-bit form.
    std::vector<uint16_t> Indices() const
    {
        const DynamicArray<uint8_t>& bytes = mesh->GetSharedData()->indexData;
        return AsIndices(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    std::vector<Vector3> Positions() const
    {
        std::vector<Vector3> out(mesh->GetVertexCount());
        // With no vertices the vector is empty and its data() need not point anywhere, so the call
        // is skipped.
        if (!out.empty())
            mesh->GetPositions(out.data());
        return out;
    }
    std::vector<Vector3> Normals() const
    {
        // Copies 12 raw bytes per vertex, which is right only while the channel is stored as three
        // 32-bit floats. The stride steps over whatever other channels share the stream.
        const VertexData::StridedPointer p = mesh->GetVertexData().GetChannelPointer(kVertexChannelNormal);
        std::vector<Vector3> out(mesh->GetVertexCount());
        for (size_t i = 0; i < out.size(); ++i)
            std::memcpy(&out[i], p.pointer + i * p.stride, 12);
        return out;
    }
    // n positions along x.
    void MakeVertices(uint32_t n)
    {
        // Vertex i sits at x = i, which lets a test work out expected bounds from the indices
        // alone.
        std::vector<Vector3> positions(n);
        for (uint32_t i = 0; i < n; ++i)
            positions[i] = Vector3(float(i), 0, 0);
        mesh->SetVertices(positions.data(), n);
    }
};

TEST_F(MeshEditingOperationsTest, SetVerticesRefusesWhatSixteenBitIndicesCannotReach)
{
    struct Case
    {
        // The limit is on the count: 65535 vertices use indices 0 to 65534 and pass, while 65536
        // is refused.
        uint32_t count;
        bool accepted;
    } cases[] = {{65536, false}, {65535, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        // Back to 4 vertices in each round, so a refused call shows as a count that is still 4.
        // The log capture starts after this and does not see it.
        MakeVertices(4);
        LogCapture log;
        std::vector<Vector3> positions(c.count, Vector3(1, 2, 3));
        mesh->SetVertices(positions.data(), c.count);
        EXPECT_EQ(mesh->GetVertexCount(), c.accepted ? c.count : 4u);
        EXPECT_EQ(LogCapture::Records().size(), c.accepted ? 0u : 1u);
    }

    // An index that the smaller count would leave dangling refuses the shrink
    // until the indices are set first.
    MakeVertices(100);
    // Index 50 is valid among 100 vertices but would point past the end of 10.
    const uint16_t far[3] = {0, 50, 1};
    ASSERT_TRUE(mesh->SetSectionIndicesFromUInt16(far, 3, 0, kTopologyTriangles, true));
    {
        LogCapture log;
        MakeVertices(10);
        EXPECT_EQ(mesh->GetVertexCount(), 100u);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].context, mesh);
    }
    // The highest index is now 5, which is below 10, so the same shrink goes through.
    const uint16_t near[3] = {0, 5, 1};
    ASSERT_TRUE(mesh->SetSectionIndicesFromUInt16(near, 3, 0, kTopologyTriangles, true));
    MakeVertices(10);
    EXPECT_EQ(mesh->GetVertexCount(), 10u);
}

TEST_F(MeshEditingOperationsTest, SetVerticesFillsNewVerticesAndRebuildsBoundsOnlyForANewCount)
{
    SetLayout(*mesh, 4, kPosition | kColor | kNormal, kStream0);
    SetColors(*mesh, {0x11223344u, 0x11223344u, 0x11223344u, 0x11223344u});
    std::vector<Vector3> eight(8, Vector3(1, 1, 1));
    mesh->SetVertices(eight.data(), 8);
    ASSERT_EQ(mesh->GetVertexCount(), 8u);
    const std::vector<uint32_t> colors = RawColors(*mesh);
    // Vertices 0 to 3 keep their colour, while the added 4 to 7 become opaque white. Added normals
    // are zero instead.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(colors[i], i < 4 ? 0x11223344u : 0xFFFFFFFFu) << i;
    EXPECT_EQ(Normals()[6], Vector3(0, 0, 0));
    EXPECT_EQ(mesh->GetBounds().m_Center, Vector3(1, 1, 1));

    // Same count: positions change, bounds stay; another count rebuilds them.
    std::vector<Vector3> moved(8, Vector3(5, 5, 5));
    mesh->SetVertices(moved.data(), 8);
    EXPECT_EQ(Positions()[3], Vector3(5, 5, 5));
    EXPECT_EQ(mesh->GetBounds().m_Center, Vector3(1, 1, 1));
    // Only the first seven entries are read. Going from 8 to 7 is a new count, so the bounds
    // finally move to (5, 5, 5).
    mesh->SetVertices(moved.data(), 7);
    EXPECT_EQ(mesh->GetBounds().m_Center, Vector3(5, 5, 5));
}

TEST_F(MeshEditingOperationsTest, SetSectionIndicesRefusesBadArgumentsAndLeavesTheMeshAlone)
{
    MakeVertices(4);
    SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}, {kTopologyTriangles, {1, 2, 3}}});
    // Five is no multiple of three, so it fails as triangles. The same array is accepted further
    // down as lines, although five is odd.
    const uint32_t five[5] = {0, 1, 2, 3, 0};
    // With 4 vertices the valid indices are 0 to 3, so 4 is the first one out of range.
    const uint32_t tooFar[3] = {0, 1, 4};
    struct Case
    {
        const char* name;
        const uint32_t* indices;
        uint32_t count, section, topology;
    } cases[] = {
        {"null with a count", nullptr, 3, 0, kTopologyTriangles},
        {"no such section", five, 3, 2, kTopologyTriangles},
        {"five triangle indices", five, 5, 0, kTopologyTriangles},
        {"index at the vertex count", tooFar, 3, 0, kTopologyTriangles},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(mesh->SetSectionIndices(c.indices, c.count, c.section, c.topology, 0));
        EXPECT_EQ(LogCapture::Records().size(), 1u);
        // A refused call must leave both sections intact, including the one it did not name.
        EXPECT_EQ(Indices(), (std::vector<uint16_t>{0, 1, 2, 1, 2, 3}));
        EXPECT_EQ(mesh->GetSection(0).topology, kTopologyTriangles);
    }
    EXPECT_TRUE(mesh->SetSectionIndices(five, 5, 0, kTopologyLines, 0));
    // Section 0 now holds five 16-bit indices, so section 1 starts at byte 5 * 2 = 10, with no
    // padding between them.
    EXPECT_EQ(mesh->GetSection(1).firstIndexByte, 10u);
    const uint32_t six[6] = {3, 2, 1, 3, 2, 1};
    EXPECT_TRUE(mesh->SetSectionIndices(six, 6, 0, kTopologyTriangles, 0));
    EXPECT_EQ(mesh->GetSection(1).firstIndexByte, 12u);
    EXPECT_EQ(Indices(), (std::vector<uint16_t>{3, 2, 1, 3, 2, 1, 1, 2, 3}));
    // The range comes from the smallest and largest index, 1 and 3, giving three vertices from
    // vertex 1. These lie at x = 1 to 3, hence the centre at x = 2.
    EXPECT_EQ(mesh->GetSection(0).firstVertex, 1u);
    EXPECT_EQ(mesh->GetSection(0).vertexCount, 3u);
    EXPECT_EQ(mesh->GetSection(0).bounds.m_Center, Vector3(2, 0, 0));
}

TEST_F(MeshEditingOperationsTest, SectionIndexFlagsChooseTheRangeAndBoundsWork)
{
    MakeVertices(4);
    // A centre that vertices at x = 0 to 3 could never produce, so it shows whether a section's
    // bounds were computed or taken over.
    mesh->SetBoundsNoNotify(AABB(Vector3(9, 9, 9), Vector3(1, 1, 1)));
    const uint16_t some[3] = {1, 2, 3};
    // With the whole-mesh flag the section takes all 4 vertices and the mesh's own bounds,
    // although its indices start at 1.
    ASSERT_TRUE(mesh->SetSectionIndices(some, 3, 0, kTopologyTriangles,
                                        kSectionIndicesSixteenBit | kSectionIndicesWholeMeshRange));
    EXPECT_EQ(mesh->GetSection(0).firstVertex, 0u);
    EXPECT_EQ(mesh->GetSection(0).vertexCount, 4u);
    EXPECT_EQ(mesh->GetSection(0).bounds.m_Center, Vector3(9, 9, 9));

    // Passing false skips only the bounds: the range is still narrowed to vertices 1 to 3, but the
    // centre does not become (2, 0, 0).
    ASSERT_TRUE(mesh->SetSectionIndicesFromUInt16(some, 3, 0, kTopologyTriangles, false));
    EXPECT_EQ(mesh->GetSection(0).firstVertex, 1u);
    EXPECT_EQ(mesh->GetSection(0).vertexCount, 3u);
    EXPECT_EQ(mesh->GetSection(0).bounds.m_Center, Vector3(9, 9, 9));
}

TEST_F(MeshEditingOperationsTest, ClearKeepsTheLayoutOnlyWhenAskedAndAlwaysTheBindPoses)
{
    for (bool keep : {true, false})
    {
        SCOPED_TRACE(keep);
        SetLayout(*mesh, 4, kPosition | kNormal, kStream0);
        SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}, {kTopologyTriangles, {1, 2, 3}}});
        Matrix4x4 pose;
        pose.SetIdentity();
        mesh->SetBindPoses(&pose, 1);
        mesh->GetBoneNameHashes().PushBack(7);
        mesh->Clear(keep);
        EXPECT_EQ(mesh->GetVertexCount(), 0u);
        EXPECT_EQ(mesh->GetChannelMask(), keep ? kPosition | kNormal : 0u);
        // One section remains after clearing, without indices, whether or not the layout is kept.
        EXPECT_EQ(mesh->GetSectionCount(), 1u);
        EXPECT_TRUE(Indices().empty());
        EXPECT_EQ(mesh->GetSharedData()->bindPoses.size(), 1u);
        EXPECT_EQ(mesh->GetBoneNameHashes().size(), 1u);
        // Clear leaves the hashes alone, so without this the second round would push onto the old
        // list and find two entries.
        mesh->GetBoneNameHashes().Free();
    }
}

TEST_F(MeshEditingOperationsTest, RebuiltNormalsFollowWindingAndWeighByArea)
{
    // A flat quad and a fifth vertex no triangle uses.
    const std::vector<Vector3> quad = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}};
    // The second case lists the same two triangles in reverse order. For 0, 1, 2 the edges (1, 0,
    // 0) and (1, 1, 0) have the cross product (0, 0, 1); swapping them flips its sign.
    struct Case
    {
        std::vector<uint16_t> indices;
        float z;
    } cases[] = {{{0, 1, 2, 0, 2, 3}, 1.0f}, {{0, 2, 1, 0, 3, 2}, -1.0f}};
    for (const Case& c : cases)
    {
        mesh->SetVertices(quad.data(), 5);
        ASSERT_TRUE(mesh->SetSectionIndicesFromUInt16(c.indices.data(), 6, 0, kTopologyTriangles, true));
        mesh->RebuildNormals();
        const std::vector<Vector3> normals = Normals();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(normals[i], Vector3(0, 0, c.z)) << i;
        // Nothing is added up for the unused vertex, and its zero sum must stay zero and not turn
        // into NaN when normalized.
        EXPECT_EQ(normals[4], Vector3(0, 0, 0));
    }

    // A shared vertex between a large triangle facing +z and a small one facing +x.
    const Vector3 p[6] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const uint32_t triangles[6] = {0, 1, 2, 0, 4, 5};
    Vector3 n[6];
    ComputeVertexNormals(reinterpret_cast<const uint8_t*>(p), 12, triangles, 6, 2, reinterpret_cast<uint8_t*>(n),
                         12);
    // Areas 8 and 0.5: cross products (0, 0, 16) and (1, 0, 0).
    const Vector3 expected = Vector3(1, 0, 16) / std::sqrt(257.0f);
    // The sum (1, 0, 16) has length sqrt(257), so z is about 0.998 and x about 0.062. Equal
    // weights would give about 0.707 for both.
    EXPECT_NEAR(n[0].x, expected.x, 1e-6f);
    EXPECT_NEAR(n[0].z, expected.z, 1e-6f);
    // Vertex 3 has the same position as vertex 0, yet gets no normal: faces are gathered by index,
    // not by position.
    EXPECT_EQ(n[3], Vector3(0, 0, 0));
}

TEST_F(MeshEditingOperationsTest, GetTriangleAnswersFalseSilentlyPastTheLastOne)
{
    MakeVertices(4);
    SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}, {kTopologyQuads, {}}, {kTopologyTriangles, {3, 2, 1}}});
    uint32_t out[3] = {};
    LogCapture log;
    // Triangles are numbered across the sections. The empty quad section adds none, so number 1 is
    // the triangle of section 2.
    EXPECT_TRUE(mesh->GetTriangle(1, out));
    EXPECT_EQ(std::vector<uint32_t>(out, out + 3), (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_FALSE(mesh->GetTriangle(2, out));
    EXPECT_TRUE(LogCapture::Records().empty());
    DynamicArray<uint32_t> one(kTestMeshCategory);
    mesh->GetSectionTriangles(one, 2);
    // Here 2 is a section number, and the size counts indices, three for one triangle.
    EXPECT_EQ(one.size(), 3u);
}

TEST_F(MeshEditingOperationsTest, WakeReleasesTheCopiesOfUnreadableMeshesAfterUploading)
{
    // An unreadable mesh drops its vertex copy unless it is skinned or asked to keep its vertices;
    // keepsData is the expected outcome.
    struct Case
    {
        const char* name;
        bool readable, skinned, keepVertices;
        bool keepsData;
    } cases[] = {{"readable", true, false, false, true},
                 {"unreadable", false, false, false, false},
                 {"unreadable, skinned", false, true, false, true},
                 {"unreadable, keeps vertices", false, false, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* m = NewMesh();
        SetLayout(*m, 3, kPosition, kStream0);
        SetSections(*m, {{kTopologyTriangles, {0, 1, 2}}});
        if (c.skinned)
            for (int i = 0; i < 3; ++i)
                m->GetSharedData()->skin.PushBack(BoneWeights4{{1, 0, 0, 0}, {0, 0, 0, 0}});
        m->SetReadable(c.readable);
        m->SetKeepVertices(c.keepVertices);
        m->WakeAfterLoad(0);
        EXPECT_EQ(m->GetVertexData().GetData() != nullptr, c.keepsData);
        // For a mesh that keeps its vertices, keepsData says nothing about the indices, so they
        // are not checked.
        if (!c.keepVertices)
        {
            EXPECT_EQ(!m->GetSharedData()->indexData.empty(), c.keepsData);
        }
        // Drawn from the device buffers either way.
        DrawBufferSet buffers{};
        // This can succeed for the released meshes only if the upload came before the release.
        EXPECT_TRUE(m->PrepareDrawBuffers(buffers, kPosition, nullptr, false));
        EXPECT_NE(buffers.indexBuffer, nullptr);
        const uint32_t key = m->GetDrawKey();
        EXPECT_NE(key, 0u);
        // Waking a second time, possibly with the copies already gone, must not change the draw
        // key.
        m->WakeAfterLoad(0);
        EXPECT_EQ(m->GetDrawKey(), key);
        DeleteMesh(m);
    }
}

} // namespace
