/*
 * Checks where an emitter starts its particles on a mesh: on the vertices in turn or at random, or
 * inside the triangles when interpolateTriangles is set, and what it does when the mesh offers
 * none. Each test builds a tiny mesh, gives its instance id to an emitter and calls SpawnParticles
 * directly, without the frame hook. Coordinates are chosen so that a position alone tells which
 * vertex or triangle it came from. A TestMesh dies at the end of its scope, before TearDown
 * destroys the emitter that refers to it.
 */
#include "LegacyParticleTestSupport.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/mesh/MeshSharedData.h"
#include "particles/legacy/LegacyParticleAnimator.h"
#include "particles/legacy/MeshSurfaceEmitter.h"

#include <vector>

namespace
{

// A mesh made through the editing operations, destroyed with the test.
struct TestMesh
{
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfType(Mesh::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    ~TestMesh() { DestroySceneObject(mesh); }
    void Vertices(const std::vector<Vector3>& positions)
    {
        mesh->SetVertices(positions.data(), uint32_t(positions.size()));
    }
    void Section(const std::vector<uint16_t>& indices, uint32_t topology = kTopologyTriangles)
    {
        // A new mesh has no section, so the first call makes one and a later call reuses it.
        if (mesh->GetSectionCount() == 0)
            mesh->SetSectionCount(1, false);
        // A failed assertion returns from this helper alone; the test that called it goes on.
        ASSERT_TRUE(mesh->SetSectionIndicesFromUInt16(indices.data(), uint32_t(indices.size()), 0, topology, true));
    }
};

} // namespace

class MeshEmitterTest : public LegacyParticleTest
{
protected:
    MeshSurfaceEmitter* MakeOn(TestMesh& m)
    {
        MeshSurfaceEmitter* emitter = MakeEmitter<MeshSurfaceEmitter>();
        // MakeEmitter does not reset the component, so it is done here, before the mesh reference
        // and any field a test sets.
        emitter->Reset();
        emitter->SetMeshRef(m.mesh->GetInstanceId());
        return emitter;
    }
};

TEST_F(MeshEmitterTest, SystematicWalksTheVerticesInOrder)
{
    TestMesh m;
    m.Vertices({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    m.Section({0, 1, 2, 0, 2, 3});
    MeshSurfaceEmitter* emitter = MakeOn(m);
    emitter->systematic = true;
    emitter->SpawnParticles(6, 1.0f);
    std::vector<float> xs;
    for (const LegacyParticle& p : emitter->GetParticleArray())
        xs.push_back(p.position.x);
    // Six particles over four vertices wrap round: 1, 2, 3, 4, 1, 2, with 6 mod 4 = 2 as the next
    // vertex. Following the index list instead would have given 1, 2, 3, 1, 3, 4.
    EXPECT_EQ(xs, (std::vector<float>{1, 2, 3, 4, 1, 2}));
    EXPECT_EQ(emitter->GetNextVertex(), 2);
    EXPECT_GT(emitter->GetParticleArray()[0].energy, 0.0f);
}

TEST_F(MeshEmitterTest, RandomVerticesLandOnVertices)
{
    TestMesh m;
    m.Vertices({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    m.Section({0, 1, 2});
    MeshSurfaceEmitter* emitter = MakeOn(m);
    // With even draws, the chance that 50 particles miss one of three vertices is about 3 *
    // (2/3)^50, far below one in a million.
    emitter->SpawnParticles(50, 1.0f);
    bool seen[3] = {};
    for (const LegacyParticle& p : emitter->GetParticleArray())
    {
        // Vertex v lies at x = v + 1. The exact comparison refuses points between vertices: 1.5
        // truncates to v = 0, and 1.5 is not 1.
        const int v = int(p.position.x) - 1;
        ASSERT_TRUE(v >= 0 && v < 3 && p.position.x == float(v + 1));
        seen[v] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST_F(MeshEmitterTest, StripTrianglesSkipTheStitchingOnes)
{
    TestMesh m;
    // Vertex 0 lies far off: only the degenerate (0, 1, 1) and (1, 1, 2) touch it.
    m.Vertices({{-10, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // The strip reads as (0, 1, 1), (1, 1, 2) and (1, 2, 3), and only the last has an area. It
    // covers x >= 0, y >= 0, x + y <= 1, the bounds checked below. A point from the first could
    // have x as low as -10.
    m.Section({0, 1, 1, 2, 3}, kTopologyTriangleStrip);
    MeshSurfaceEmitter* emitter = MakeOn(m);
    emitter->interpolateTriangles = true;
    emitter->SpawnParticles(200, 1.0f);
    for (const LegacyParticle& p : emitter->GetParticleArray())
    {
        ASSERT_GE(p.position.x, -1e-5f);
        ASSERT_GE(p.position.y, -1e-5f);
        ASSERT_LE(p.position.x + p.position.y, 1.0f + 1e-5f);
    }
}

TEST_F(MeshEmitterTest, UnusableMeshesStartParticlesAtTheEmitter)
{
    TestMesh stitching; // a strip of stitching triangles alone would search for ever
    stitching.Vertices({{5, 5, 5}, {6, 5, 5}});
    // Both triangles, (0, 0, 1) and (0, 1, 1), repeat an index, so no usable one exists.
    stitching.Section({0, 0, 1, 1}, kTopologyTriangleStrip);
    TestMesh empty;
    // Three cases: a mesh with nothing but stitching triangles, a mesh without vertices or
    // sections, and no mesh at all.
    for (Mesh* mesh : {stitching.mesh, empty.mesh, static_cast<Mesh*>(nullptr)})
    {
        MeshSurfaceEmitter* emitter = MakeEmitter<MeshSurfaceEmitter>();
        emitter->Reset();
        emitter->SetMeshRef(mesh ? mesh->GetInstanceId() : 0);
        emitter->interpolateTriangles = true;
        // Height 3 differs from the stitching mesh's vertices at height 5, so the check tells the
        // emitter's place from the mesh's.
        TransformOf(*emitter).SetWorldPosition(Vector3(0, 3, 0));
        emitter->SpawnParticles(4, 1.0f);
        for (const LegacyParticle& p : emitter->GetParticleArray())
        {
            EXPECT_EQ(p.position.y, 3.0f);
            // These particles are alive, unlike the empty records that a line mesh leaves.
            EXPECT_GT(p.energy, 0.0f);
        }
    }
}

TEST_F(MeshEmitterTest, IndicesPastTheVerticesAreNeverRead)
{
    TestMesh m;
    m.Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}, {9, 8, 9}, {8, 9, 9}});
    m.Section({3, 4, 5, 0, 1, 2});
    // The vertex streams shrink under the indices, as in a damaged file.
    m.mesh->ResizeVertices(3, m.mesh->GetChannelMask());
    ASSERT_EQ(m.mesh->GetVertexCount(), 3u);
    MeshSurfaceEmitter* emitter = MakeOn(m);
    emitter->interpolateTriangles = true;
    emitter->SpawnParticles(50, 1.0f);
    // The removed vertices have x + y of 17 or 18, so a point taken from their old values would
    // break this bound.
    for (const LegacyParticle& p : emitter->GetParticleArray())
        ASSERT_LE(p.position.x + p.position.y, 1.0f + 1e-5f);
}

TEST_F(MeshEmitterTest, LineMeshesLeaveEmptyRecordsThatTheAnimatorRemoves)
{
    TestMesh m;
    m.Vertices({{0, 0, 0}, {1, 0, 0}});
    m.Section({0, 1}, kTopologyLines);
    MeshSurfaceEmitter* emitter = MakeOn(m);
    emitter->interpolateTriangles = true;
    // The array still grows by the three requested, but a line list has no triangle to place them
    // in, so the records keep zero energy.
    emitter->SpawnParticles(3, 1.0f);
    ASSERT_EQ(emitter->GetParticleArray().size(), 3u);
    EXPECT_EQ(emitter->GetParticleArray()[2].energy, 0.0f);
    LegacyParticleAnimator* animator = Make<LegacyParticleAnimator>();
    emitter->GetEntity()->AddComponent(animator);
    // Called directly on the emitter's array, which it shrinks in place from 3 to 0.
    animator->Update(emitter->GetParticleArray(), emitter->GetUpdateData(), 0.02f);
    EXPECT_EQ(emitter->GetParticleArray().size(), 0u);
}

TEST_F(MeshEmitterTest, NormalsPushAndAMeshWithoutNormalsDoesNot)
{
    for (bool normals : {true, false})
    {
        TestMesh m;
        m.Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        if (normals)
        {
            // The normals have length 2 on purpose: the expected speed is 5 and not 10, so the
            // push must use their direction alone.
            const Vector3 n[3] = {{0, 0, 2}, {0, 0, 2}, {0, 0, 2}};
            m.mesh->SetNormals(n, 3);
        }
        m.Section({0, 1, 2});
        MeshSurfaceEmitter* emitter = MakeOn(m);
        // Equal limits take the random range out of the speed, so the result can be compared
        // exactly.
        emitter->minNormalVelocity = emitter->maxNormalVelocity = 5.0f;
        emitter->SpawnParticles(3, 1.0f);
        for (const LegacyParticle& p : emitter->GetParticleArray())
            EXPECT_FLOAT_EQ(p.velocity.z, normals ? 5.0f : 0.0f) << normals;
    }
}

TEST_F(MeshEmitterTest, TakesTheMeshOfItsEntitysHolder)
{
    TestMesh m;
    MeshSurfaceEmitter* emitter = MakeEmitter<MeshSurfaceEmitter>();
    MeshHolder* holder = Make<MeshHolder>();
    emitter->GetEntity()->AddComponent(holder);
    // The emitter is given no reference of its own, and the holder gets its mesh only after both
    // are on the entity.
    holder->SetMeshRef(m.mesh->GetInstanceId());
    EXPECT_EQ(emitter->GetMeshRef(), m.mesh->GetInstanceId());
    EXPECT_EQ(emitter->GetMesh(), m.mesh);
}

TEST_F(MeshEmitterTest, StoredFormContinuesTheBaseAndReadsBack)
{
    TestMesh m;
    MeshSurfaceEmitter* source = MakeOn(m);
    source->systematic = true;
    source->maxNormalVelocity = 2.5f;
    // The component part is written alone to learn its length, which makes the offsets below
    // relative to the emitter's own fields.
    const auto base = WriteWith([&](BinaryWriter& w) { source->Component::Transfer(w); });
    const auto bytes = WriteWith([&](BinaryWriter& w) { source->TransferWrite(w); });
    // 91 bytes of the base, two flags, the align, two speeds and the 12-byte reference.
    ASSERT_EQ(bytes.size(), base.size() + 116);
    // Offset 91 holds the first flag and 92 the second, so a 1 here shows that systematic is
    // stored second.
    EXPECT_EQ(bytes[base.size() + 92], 1);
    MeshSurfaceEmitter* copy = Make<MeshSurfaceEmitter>();
    ReadWith(bytes, [&](BinaryReader& r) { copy->TransferRead(r); });
    EXPECT_TRUE(copy->systematic);
    // Only one flag was set in the source, so this would catch the two being swapped on reading.
    EXPECT_FALSE(copy->interpolateTriangles);
    EXPECT_EQ(copy->maxNormalVelocity, 2.5f);
    // The copy was never added to an entity, so TearDown would not reach it.
    DestroyObjectWithChecks(copy, true);
}
