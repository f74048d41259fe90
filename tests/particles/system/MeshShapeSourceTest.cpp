#include "particles/modules/EmitterShapeModule.h"
#include "ParticleSystemTestSupport.h"
#include "gfx/mesh/MeshSharedData.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// A mesh made through the editing operations, destroyed with the test.
struct TestMesh
{
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfType(Mesh::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    ~TestMesh() { DestroySceneObject(mesh); }
    Mesh* operator->() const { return mesh; }

    void Vertices(const std::vector<Vector3>& positions) { mesh->SetVertices(positions.data(), uint32_t(positions.size())); }
    void Section(uint32_t section, const std::vector<uint16_t>& indices, uint32_t topology = kTopologyTriangles)
    {
        if (mesh->GetSectionCount() <= section)
            mesh->SetSectionCount(section + 1, false);
        ASSERT_TRUE(mesh->SetSectionIndicesFromUInt16(indices.data(), uint32_t(indices.size()), section, topology, true));
    }
};

// Two triangles of areas 1 and 3 (vertices 0-2 and 3-5), in that order.
void TwoTriangles(TestMesh& m)
{
    m.Vertices({{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 1}, {3, 0, 1}, {0, 2, 1}});
    m.Section(0, {0, 1, 2, 3, 4, 5});
}

struct Store
{
    ParticleArrays p;
    explicit Store(uint32_t n)
    {
        uint32_t count = n, first = 0;
        BeginAppendParticles(p, 1 << 20, count, first);
        for (uint32_t i = 0; i < p.GetCount(); ++i)
        {
            p.positionX[i] = p.positionY[i] = p.positionZ[i] = 0.0f;
            p.velocityX[i] = p.velocityY[i] = 0.0f;
            p.velocityZ[i] = 1.0f;
            p.color[i] = PackedColor(255, 255, 255, 255);
        }
    }
    ~Store() { p.Release(); }
    Vector3 Position(uint32_t i) const { return {p.positionX[i], p.positionY[i], p.positionZ[i]}; }
    Vector3 Velocity(uint32_t i) const { return {p.velocityX[i], p.velocityY[i], p.velocityZ[i]}; }
};

void Place(EmitterShapeModule& m, Store& s)
{
    PlaybackModule playback;
    ParticleSystemState state;
    m.AcquireMeshData(IdentityMatrix4x4());
    m.PlaceNewParticles(playback, state, s.p, IdentityMatrix4x4(), 0, s.p.GetCount(), 0.0f, false);
    m.ReleaseMeshData();
}

struct MeshShape : EmitterShapeModule
{
    explicit MeshShape(const TestMesh& m)
    {
        type = kShapeMeshAsset;
        mesh = m->GetInstanceId();
        SeedRandom(3);
    }
};

using MeshShapeSource = ParticleSystemTest;

} // namespace

TEST_F(MeshShapeSource, TheMeshAssetSourceGivesItsMeshBoundsAndTable)
{
    TestMesh m;
    TwoTriangles(m);
    MeshShape shape(m);
    shape.ResolveMeshSource();
    ASSERT_EQ(shape.resolvedMesh, m.mesh);
    EXPECT_EQ(shape.meshBounds.GetMax(), m->GetBounds().GetMax());
    EXPECT_TRUE(shape.GetMeshListNode().IsLinked());
    // Largest first.
    ASSERT_EQ(shape.GetTriangles().size(), 2u);
    EXPECT_FLOAT_EQ(shape.GetTriangles()[0].area, 3.0f);
    EXPECT_EQ(shape.GetTriangles()[0].corners[0], 3);
    EXPECT_FLOAT_EQ(shape.GetTriangles()[1].area, 1.0f);
    EXPECT_FLOAT_EQ(shape.totalArea, 4.0f);
    // Resolving again keeps one membership.
    shape.ResolveMeshSource();
    int users = 0;
    for (const MeshUserNode* n = m->GetUserListHead().next; n && n != &m->GetUserListHead(); n = n->next)
        ++users;
    EXPECT_EQ(users, 1);

    // No source: the default box and no mesh.
    MeshShape none(m);
    none.mesh = 0;
    none.ResolveMeshSource();
    EXPECT_EQ(none.resolvedMesh, nullptr);
    EXPECT_EQ(none.meshBounds.m_Extent, kDefaultShapeMeshBounds.m_Extent);
    EXPECT_TRUE(none.GetTriangles().empty());
}

TEST_F(MeshShapeSource, TheTableOfStripsSectionsAndOtherTopologies)
{
    {
        // A strip with a repeated index: only the non-degenerate triangles,
        // odd ones with their first two corners exchanged.
        TestMesh m;
        m.Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 0}});
        m.Section(0, {0, 1, 2, 2, 3, 4, 1}, kTopologyTriangleStrip);
        MeshShape shape(m);
        shape.ResolveMeshSource();
        std::vector<std::vector<uint16_t>> corners;
        for (const TriangleRecord& r : shape.GetTriangles())
            corners.push_back({r.corners[0], r.corners[1], r.corners[2]});
        std::sort(corners.begin(), corners.end());
        // Triangles 0 (0,1,2), 3 (3,2,4 exchanged from 2,3,4 -> odd) and 4 (3,4,1 even).
        EXPECT_EQ(corners, (std::vector<std::vector<uint16_t>>{{0, 1, 2}, {3, 2, 4}, {3, 4, 1}}));
    }
    {
        // One section of two: its triangles alone, in slot 0.
        TestMesh m;
        TwoTriangles(m);
        m.Section(1, {0, 2, 4});
        MeshShape shape(m);
        shape.singleSection = true;
        shape.meshSection = 1;
        shape.ResolveMeshSource();
        ASSERT_EQ(shape.GetTriangles().size(), 1u);
        EXPECT_EQ(shape.GetTriangles()[0].corners[1], 2);
        EXPECT_EQ(shape.GetTriangles()[0].sectionSlot, 0);
        EXPECT_EQ(shape.GetSectionColors().size(), 1u);
        // A section the animated property wrote past the mesh uses no section.
        shape.meshSection = 7;
        shape.BuildTriangleTable();
        EXPECT_TRUE(shape.GetTriangles().empty());
        EXPECT_EQ(shape.totalArea, 0.0f);
    }
    {
        // Lines only: no mesh, and the mesh shape places nothing.
        TestMesh m;
        m.Vertices({{0, 0, 0}, {1, 0, 0}});
        m.Section(0, {0, 1}, kTopologyLines);
        MeshShape shape(m);
        shape.ResolveMeshSource();
        EXPECT_EQ(shape.resolvedMesh, nullptr);
        Store s(4);
        Place(shape, s);
        EXPECT_EQ(s.Velocity(0), Vector3(0.0f, 0.0f, 1.0f));
    }
}

TEST_F(MeshShapeSource, TheDataIsHeldForOneEmissionAndReleasedOnce)
{
    TestMesh m;
    TwoTriangles(m);
    MeshShape shape(m);
    const int before = m->GetSharedData()->refCount.load();
    shape.AcquireMeshData(IdentityMatrix4x4());
    EXPECT_TRUE(shape.HoldsMeshData());
    EXPECT_EQ(m->GetSharedData()->refCount.load(), before + 1);
    // A second acquire while held takes nothing more.
    shape.AcquireMeshData(IdentityMatrix4x4());
    EXPECT_EQ(m->GetSharedData()->refCount.load(), before + 1);
    shape.ReleaseMeshData();
    shape.ReleaseMeshData();
    EXPECT_EQ(m->GetSharedData()->refCount.load(), before);
    EXPECT_FALSE(shape.HoldsMeshData());
}

TEST_F(MeshShapeSource, PickersPlaceByVertexOrByAreaOnTheTriangles)
{
    TestMesh m;
    TwoTriangles(m);
    const uint32_t n = 8000;
    for (int32_t placement : {0, 1, 2})
    {
        MeshShape shape(m);
        shape.meshPlacement = placement;
        Store s(n);
        Place(shape, s);
        // The large triangle lies at z = 1, the small one at z = 0.
        uint32_t onLarge = 0;
        for (uint32_t i = 0; i < n; ++i)
        {
            const Vector3 p = s.Position(i);
            const bool large = p.z > 0.5f;
            onLarge += large;
            // On its triangle: x / a + y / 2 <= 1 with a the x leg.
            const float leg = large ? 3.0f : 1.0f;
            EXPECT_LE(p.x / leg + p.y / 2.0f, 1.0f + 1e-4f);
            EXPECT_GE(p.x, -1e-6f);
            EXPECT_GE(p.y, -1e-6f);
            if (placement == 0)
            {
                // A corner.
                const bool corner = (p.x == 0.0f || p.x == leg) && (p.y == 0.0f || p.y == 2.0f);
                EXPECT_TRUE(corner) << p.x << " " << p.y;
            }
            if (placement == 1)
            {
                // On an edge: a leg or the hypotenuse.
                const bool edge = p.x == 0.0f || p.y == 0.0f || std::fabs(p.x / leg + p.y / 2.0f - 1.0f) < 1e-4f;
                EXPECT_TRUE(edge);
            }
        }
        const float share = float(onLarge) / float(n);
        // Vertices: uniform over records; edges and triangles: by area.
        EXPECT_NEAR(share, placement == 0 ? 0.5f : 0.75f, 0.03f) << placement;
    }
}

TEST_F(MeshShapeSource, CorruptIndicesPastTheVerticesAreDropped)
{
    TestMesh m;
    TwoTriangles(m);
    // The index data edited behind the mesh's checks: one corner past the end.
    uint16_t* indices = reinterpret_cast<uint16_t*>(m->GetSharedData()->indexData.data());
    indices[4] = 40;
    MeshShape shape(m);
    shape.ResolveMeshSource();
    ASSERT_EQ(shape.GetTriangles().size(), 1u);
    EXPECT_FLOAT_EQ(shape.GetTriangles()[0].area, 1.0f);
}
