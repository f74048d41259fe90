/*
 * Checks how an emitter shape turns a mesh into places for new particles, from a mesh asset, a
 * rigid renderer or a skinned renderer. Small meshes with known areas, colours and positions are
 * built in code, a shape resolves them into a triangle table with section colours, and an acquire,
 * place, release sequence writes positions, velocities and colours into particle arrays. The tests
 * then read back the table, the arrays or the mesh's reference count. Acquire has to come before
 * placing and release after it, because mesh data and skinned pose are held just for that span.
 * Random picks are seeded, so results repeat from run to run.
 */
#include "particles/modules/EmitterShapeModule.h"
#include "ParticleSystemTestSupport.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/materials/Material.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/mesh/MeshSharedData.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/StoredShader.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// A mesh made through the editing operations, destroyed with the test.
struct TestMesh
{
    // Owned by this struct and destroyed with it, so pass a TestMesh by reference: a copy would
    // hold the same pointer and destroy the mesh a second time.
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfType(Mesh::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    ~TestMesh() { DestroySceneObject(mesh); }
    Mesh* operator->() const { return mesh; }

    void Vertices(const std::vector<Vector3>& positions) { mesh->SetVertices(positions.data(), uint32_t(positions.size())); }
    // Callers set the vertices first, since the indices refer to them. The default topology is a
    // triangle list, so three indices make one triangle.
    void Section(uint32_t section, const std::vector<uint16_t>& indices, uint32_t topology = kTopologyTriangles)
    {
        // The section count grows and is not cut back here, so rewriting section 0 of a
        // two-section mesh keeps section 1.
        if (mesh->GetSectionCount() <= section)
            mesh->SetSectionCount(section + 1, false);
        // A failed ASSERT in a helper returns from the helper alone; the calling test is marked as
        // failed but runs on.
        ASSERT_TRUE(mesh->SetSectionIndicesFromUInt16(indices.data(), uint32_t(indices.size()), section, topology, true));
    }
};

// Two triangles of areas 1 and 3 (vertices 0-2 and 3-5), in that order.
void TwoTriangles(TestMesh& m)
{
    // Right triangles with legs 1 and 2 (area 1) at z = 0, and 3 and 2 (area 3) at z = 1. The
    // differing z lets a test tell from a position which triangle a particle was placed on.
    m.Vertices({{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 1}, {3, 0, 1}, {0, 2, 1}});
    m.Section(0, {0, 1, 2, 3, 4, 5});
}

// Particle arrays with known start values, so a test can tell a placed particle from an untouched
// one. The arrays are released by the destructor, so keep one owner and do not copy it.
struct Store
{
    ParticleArrays p;
    explicit Store(uint32_t n)
    {
        uint32_t count = n, first = 0;
        BeginAppendParticles(p, 1 << 20, count, first);
        // Runs to the count the arrays report after the append, not to n, so the particles that
        // exist are the ones initialised.
        for (uint32_t i = 0; i < p.GetCount(); ++i)
        {
            p.positionX[i] = p.positionY[i] = p.positionZ[i] = 0.0f;
            p.velocityX[i] = p.velocityY[i] = 0.0f;
            // A unit velocity along +z is the start value that the lines-only test expects to find
            // unchanged.
            p.velocityZ[i] = 1.0f;
            p.color[i] = PackedColor(255, 255, 255, 255);
        }
    }
    ~Store() { p.Release(); }
    Vector3 Position(uint32_t i) const { return {p.positionX[i], p.positionY[i], p.positionZ[i]}; }
    Vector3 Velocity(uint32_t i) const { return {p.velocityX[i], p.velocityY[i], p.velocityZ[i]}; }
};

// Runs one whole emission over all particles in the store, with identity matrices so that placed
// positions stay in mesh space. The shape need not be resolved beforehand: several tests go
// straight from construction to here and rely on AcquireMeshData to find the mesh.
void Place(EmitterShapeModule& m, Store& s)
{
    PlaybackModule playback;
    ParticleSystemState state;
    m.AcquireMeshData(IdentityMatrix4x4());
    m.PlaceNewParticles(playback, state, s.p, IdentityMatrix4x4(), 0, s.p.GetCount(), 0.0f, false);
    m.ReleaseMeshData();
}

// An emitter shape set to take its triangles from a mesh asset. The constructor records the mesh's
// instance id but resolves nothing, so a test can still change fields before ResolveMeshSource or
// AcquireMeshData builds the table.
struct MeshShape : EmitterShapeModule
{
    explicit MeshShape(const TestMesh& m)
    {
        type = kShapeMeshAsset;
        mesh = m->GetInstanceId();
        // A fixed seed gives all shapes made this way the same random sequence. The colour test
        // depends on it: it compares particles from three shapes value by value.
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
    // ASSERT rather than EXPECT, because the checks below make no sense if the mesh was not found.
    ASSERT_EQ(shape.resolvedMesh, m.mesh);
    EXPECT_EQ(shape.meshBounds.GetMax(), m->GetBounds().GetMax());
    // Resolving links the shape into the mesh's list of users, which is counted further down.
    EXPECT_TRUE(shape.GetMeshListNode().IsLinked());
    // Largest first.
    ASSERT_EQ(shape.GetTriangles().size(), 2u);
    EXPECT_FLOAT_EQ(shape.GetTriangles()[0].area, 3.0f);
    // Corner 3 belongs to the second triangle in the index list, so its place at the front shows
    // that the table is ordered by area and not by index order.
    EXPECT_EQ(shape.GetTriangles()[0].corners[0], 3);
    EXPECT_FLOAT_EQ(shape.GetTriangles()[1].area, 1.0f);
    // The sum of the record areas, 3 + 1.
    EXPECT_FLOAT_EQ(shape.totalArea, 4.0f);
    // Resolving again keeps one membership.
    shape.ResolveMeshSource();
    int users = 0;
    // The list is circular with the head as its sentinel, so the walk stops on coming back to the
    // head; the null test also ends it for a head that was not linked.
    for (const MeshUserNode* n = m->GetUserListHead().next; n && n != &m->GetUserListHead(); n = n->next)
        ++users;
    EXPECT_EQ(users, 1);

    // No source: the default box and no mesh.
    MeshShape none(m);
    // The constructor stored m's id, and 0 clears it to stand for a shape with no mesh assigned.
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
        // The three triangles that survive from the strip below each have area 0.5, so the table's
        // order by area does not settle which comes first.
        m.Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 0}});
        m.Section(0, {0, 1, 2, 2, 3, 4, 1}, kTopologyTriangleStrip);
        MeshShape shape(m);
        shape.ResolveMeshSource();
        std::vector<std::vector<uint16_t>> corners;
        for (const TriangleRecord& r : shape.GetTriangles())
            corners.push_back({r.corners[0], r.corners[1], r.corners[2]});
        // Sorted by corner indices to make the comparison independent of how equal areas are
        // ordered. The order of corners inside a record is kept, since that is the winding under
        // test.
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
        // Both fields are set before resolving, because the table is built from them at that
        // point.
        shape.singleSection = true;
        shape.meshSection = 1;
        shape.ResolveMeshSource();
        ASSERT_EQ(shape.GetTriangles().size(), 1u);
        // Corner 2 in the middle identifies the triangle {0, 2, 4} of section 1; the two triangles
        // of section 0 have 1 and 4 there.
        EXPECT_EQ(shape.GetTriangles()[0].corners[1], 2);
        // The slot indexes the shape's own list of section colours, not the mesh's sections. With
        // a single section in use that list has one entry, so mesh section 1 maps to slot 0.
        EXPECT_EQ(shape.GetTriangles()[0].sectionSlot, 0);
        EXPECT_EQ(shape.GetSectionColors().size(), 1u);
        // A section the animated property wrote past the mesh uses no section.
        shape.meshSection = 7;
        // Called directly because ResolveMeshSource would first cut meshSection to the mesh's last
        // section. Here 7 has to reach the table builder, which matches it to neither section 0
        // nor 1 and leaves the table empty.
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
        // The arrays hold real particles, so an unchanged start velocity shows that placement ran
        // and left them alone.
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
    // Counts are compared with this baseline, since the mesh holds references of its own whose
    // number the test does not assume.
    const int before = m->GetSharedData()->refCount.load();
    shape.AcquireMeshData(IdentityMatrix4x4());
    EXPECT_TRUE(shape.HoldsMeshData());
    EXPECT_EQ(m->GetSharedData()->refCount.load(), before + 1);
    // A second acquire while held takes nothing more.
    shape.AcquireMeshData(IdentityMatrix4x4());
    EXPECT_EQ(m->GetSharedData()->refCount.load(), before + 1);
    shape.ReleaseMeshData();
    // The second release must do nothing. If it dropped another reference, the count would end at
    // before - 1 and the mesh would lose one it still relies on.
    shape.ReleaseMeshData();
    EXPECT_EQ(m->GetSharedData()->refCount.load(), before);
    EXPECT_FALSE(shape.HoldsMeshData());
}

TEST_F(MeshShapeSource, PickersPlaceByVertexOrByAreaOnTheTriangles)
{
    TestMesh m;
    TwoTriangles(m);
    const uint32_t n = 8000;
    // As the checks below show, 0 picks vertices, 1 picks points on edges and 2 picks points on
    // the triangle's face.
    for (int32_t placement : {0, 1, 2})
    {
        MeshShape shape(m);
        // A new shape for each placement restarts the random sequence from the same seed, so one
        // mode's picks do not depend on the modes run before it.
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
            // The hypotenuse is where the sum equals 1: on the large triangle, (3, 0) gives 3/3 +
            // 0 and (0, 2) gives 0 + 2/2. The small margins here and below absorb float rounding
            // from interpolation.
            EXPECT_LE(p.x / leg + p.y / 2.0f, 1.0f + 1e-4f);
            EXPECT_GE(p.x, -1e-6f);
            EXPECT_GE(p.y, -1e-6f);
            if (placement == 0)
            {
                // A corner.
                const bool corner = (p.x == 0.0f || p.x == leg) && (p.y == 0.0f || p.y == 2.0f);
                // Exact comparison works because the corner coordinates 0, 1, 2 and 3 are exact
                // floats and the identity matrices leave them unchanged.
                EXPECT_TRUE(corner) << p.x << " " << p.y;
            }
            if (placement == 1)
            {
                // On an edge: a leg or the hypotenuse.
                const bool edge = p.x == 0.0f || p.y == 0.0f || std::fabs(p.x / leg + p.y / 2.0f - 1.0f) < 1e-4f;
                EXPECT_TRUE(edge);
            }
        }
        // By area the large triangle should get 3 / (3 + 1) = 0.75 of the particles; by record it
        // gets 1 of 2, so 0.5. With 8000 samples the standard deviation is about 0.005, so the
        // 0.03 tolerance leaves wide room for chance but still separates the two rules.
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
    // Entry 4 is the middle corner of the second triangle {3, 4, 5}, and 40 is beyond the six
    // vertices. The edit has to come before resolving, when the indices are read into the table.
    indices[4] = 40;
    MeshShape shape(m);
    shape.ResolveMeshSource();
    // The whole record goes, not just the bad corner, which leaves the intact triangle of area 1.
    ASSERT_EQ(shape.GetTriangles().size(), 1u);
    EXPECT_FLOAT_EQ(shape.GetTriangles()[0].area, 1.0f);
}

TEST_F(MeshShapeSource, VertexColoursInEitherFormAndTheSectionColourTintTheParticles)
{
    // Corner colours red, green, blue on both triangles.
    const uint32_t bytes[6] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
    // The same colours as floats, lowest byte first: 0xFF0000FF becomes 1, 0, 0, 1, an opaque red.
    std::vector<float> floats;
    for (uint32_t c : bytes)
        for (int k = 0; k < 4; ++k)
            floats.push_back(float((c >> (8 * k)) & 0xFF) / 255.0f);
    TestMesh withBytes, withFloats, swapped;
    for (TestMesh* m : {&withBytes, &withFloats, &swapped})
        TwoTriangles(*m);
    withBytes->SetColors32(bytes, 6);
    swapped->SetColors32(bytes, 6);
    withFloats->SetColorsFloat(floats.data(), 6);
    // Kept in the device's order, red and blue exchanged.
    swapped->MatchColorByteOrder(true);

    std::vector<std::vector<uint32_t>> results;
    // Same triangles, placement and seed for the three meshes, so particle i lands on the same
    // point in each run and any difference comes from how the colours are stored.
    for (TestMesh* m : {&withBytes, &withFloats, &swapped})
    {
        MeshShape shape(*m);
        shape.meshPlacement = 2;
        Store s(64);
        Place(shape, s);
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < 64; ++i)
        {
            const PackedColor c = s.p.color[i];
            // Packed with red in the lowest byte, whatever the layout of PackedColor, so that the
            // three result lists can be compared as plain integers.
            out.push_back(uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24);
            // Interpolated: the three channels share the byte range.
            EXPECT_NEAR(int(c.r) + int(c.g) + int(c.b), 255, 3);
        }
        results.push_back(out);
    }
    // Exact equality: reading bytes, floats or exchanged bytes must lead to the same final colour,
    // not merely a close one.
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);

    // Mesh colours off: the start colours stay.
    MeshShape plain(withBytes);
    plain.useMeshColors = false;
    Store s(8);
    // Four different channel values, so a tint or an exchange of channels would show.
    for (uint32_t i = 0; i < 8; ++i)
        s.p.color[i] = PackedColor(10, 20, 30, 40);
    Place(plain, s);
    EXPECT_EQ(s.p.color[3], PackedColor(10, 20, 30, 40));
    // A mesh asset brings no materials, so its single section keeps the default colour.
    ASSERT_EQ(plain.GetSectionColors().size(), 1u);
    EXPECT_EQ(plain.GetSectionColors()[0], kDefaultShapeSectionColor);
}

TEST_F(MeshShapeSource, TheSystemRebuildsTheTableOnAChangeAndForgetsAReleasedMesh)
{
    ParticleSystem* system = MakeSystem(MakeEntity());
    // Held by a plain pointer and not a TestMesh, because the test destroys the mesh itself and
    // TestMesh would then destroy it again.
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfType(Mesh::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    const std::vector<Vector3> small = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}};
    mesh->SetVertices(small.data(), 3);
    mesh->SetSectionCount(1, false);
    const uint16_t indices[3] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetSectionIndicesFromUInt16(indices, 3, 0, kTopologyTriangles, true));
    system->shape.type = kShapeMeshAsset;
    system->shape.mesh = mesh->GetInstanceId();
    // Deliberately past the end: the mesh has one section, so 0 is the last valid value.
    system->shape.meshSection = 5;
    system->shape.ResolveMeshSource();
    // Cut to the last section of the resolved mesh.
    EXPECT_EQ(system->shape.meshSection, 0);
    // Legs 1 and 2 give area 1, the baseline for the change below.
    EXPECT_FLOAT_EQ(system->shape.totalArea, 1.0f);

    const std::vector<Vector3> large = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    mesh->SetVertices(large.data(), 3);
    // Legs 2 and 2 give area 2. The test does not resolve again in between, so the new total shows
    // that changing the mesh rebuilt the table of the system's shape.
    EXPECT_FLOAT_EQ(system->shape.totalArea, 2.0f);

    DestroySceneObject(mesh);
    // After the destruction the shape must hold neither the pointer nor triangles taken from it,
    // or a later emission would read a freed mesh.
    EXPECT_EQ(system->shape.resolvedMesh, nullptr);
    EXPECT_TRUE(system->shape.GetTriangles().empty());
}

namespace
{

// A shader declaring the given colour properties, so that materials over it
// hold them; built from its parsed form in memory.
Shader* ColourShader(std::initializer_list<const char*> properties)
{
    // The caller owns the returned shader; the tests hand it to Keep, which has the fixture
    // destroy it.
    Shader* shader = static_cast<Shader*>(CreateObjectOfType(Shader::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    StoredShader& stored = *shader->GetParsedForm();
    stored.name = "ShapeColours";
    StoredSubShader sub;
    StoredPass pass;
    pass.kind = kShaderPassGrab;
    pass.passName = "Grab";
    sub.passes.push_back(pass);
    stored.subShaders.push_back(sub);
    for (const char* name : properties)
    {
        StoredProperty property;
        property.name = name;
        property.kind = 0;
        property.defaultValue[3] = 1.0f;
        stored.properties.push_back(property);
    }
    // Built once the parsed form is complete, since the subshader, pass and properties are taken
    // from it.
    shader->EnsureBuilt();
    return shader;
}

// Makes a material over the shader and sets one colour on it. A null property leaves the material
// without a colour set, for the case where the shader declares none. The caller owns the result.
Material* ColouredMaterial(Shader* shader, const char* property, const Vector4& colour)
{
    auto* material = static_cast<Material*>(CreateObjectOfType(Material::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    material->Reset();
    material->SetShaderReference(shader);
    if (property)
        material->SetVector(ShaderPropertyName(property).index, colour);
    return material;
}

// Adds to the particle fixture what tests with renderers and materials need: shader property
// names, a device capability the shaders here depend on, and a list of objects to destroy
// afterwards.
class RendererShapeSource : public ParticleSystemTest
{
protected:
    void SetUp() override
    {
        ParticleSystemTest::SetUp();
        // The names are global to the process and may already exist from an earlier test, so they
        // are set up just when absent.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        // Grab passes run where render textures need not be powers of two.
        m_NonPowerOfTwo = GetGraphicsCaps().nonPowerOfTwoRenderTextures;
        // The capabilities are global too; the old value is saved above and put back in TearDown
        // so that other tests see the real one.
        GetGraphicsCaps().nonPowerOfTwoRenderTextures = 1;
    }
    void TearDown() override
    {
        GetGraphicsCaps().nonPowerOfTwoRenderTextures = m_NonPowerOfTwo;
        // Objects handed to Keep are destroyed here, after the test body, so a test must not
        // destroy them itself.
        for (SceneObject* object : m_Objects)
            DestroySceneObject(object);
        ParticleSystemTest::TearDown();
    }
    // Takes ownership of the object and returns it with its own type, so a creation call can be
    // wrapped in place.
    template <class T> T* Keep(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }
    // An entity at the position showing the mesh through a holder and a renderer.
    RigidMeshRenderer* ShowRigid(Mesh* mesh, const Vector3& position)
    {
        Entity* entity = MakeEntity();
        entity->GetComponent<Transform>()->SetWorldPosition(position);
        auto* holder = static_cast<MeshHolder*>(CreateAndAttachComponent(nullptr, kMeshHolderClassId, entity, nullptr));
        holder->SetMesh(mesh);
        auto* renderer = static_cast<RigidMeshRenderer*>(
            CreateAndAttachComponent(nullptr, kRigidMeshRendererClassId, entity, nullptr));
        renderer->SetSingleMaterialSlot();
        // Activated last, when the holder already has its mesh and the renderer its material slot.
        entity->Activate();
        return renderer;
    }
    std::vector<SceneObject*> m_Objects;
    decltype(GetGraphicsCaps().nonPowerOfTwoRenderTextures) m_NonPowerOfTwo{};
};

} // namespace

TEST_F(RendererShapeSource, ARigidRendererGivesItsMeshItsTransformAndItsMaterialColours)
{
    // Two sections, one triangle each.
    TestMesh m;
    m.Vertices({{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 1}, {3, 0, 1}, {0, 2, 1}});
    m.Section(0, {0, 1, 2});
    m.Section(1, {3, 4, 5});
    RigidMeshRenderer* renderer = ShowRigid(m.mesh, Vector3(5, 0, 0));

    EmitterShapeModule shape;
    shape.type = kShapeRigidRenderer;
    shape.rigidRenderer = renderer->GetInstanceId();
    // The transform is found from the type and renderer id alone, before anything is resolved.
    EXPECT_EQ(shape.GetSourceTransform(), renderer->GetEntity()->GetComponent<Transform>());
    shape.ResolveMeshSource();
    ASSERT_EQ(shape.resolvedMesh, m.mesh);
    // With a renderer as the source the bounds come from the renderer's local box, where the asset
    // source uses the mesh's own.
    EXPECT_EQ(shape.meshBounds.GetMax(), renderer->GetLocalAABB().GetMax());
    ASSERT_EQ(shape.GetTriangles().size(), 2u);

    // Material 0 holds the main colour, material 1 only the second one; a
    // third section past the materials takes the default colour.
    Shader* both = Keep(ColourShader({kShapeMainColorProperty, kShapeSecondColorProperty}));
    Shader* second = Keep(ColourShader({kShapeSecondColorProperty}));
    Material* red = Keep(ColouredMaterial(both, kShapeMainColorProperty, Vector4(1, 0, 0, 1)));
    Material* blue = Keep(ColouredMaterial(second, kShapeSecondColorProperty, Vector4(0, 0, 1, 1)));
    renderer->SetMaterialCount(2);
    renderer->SetMaterialNoNotify(red->GetInstanceId(), 0);
    renderer->SetMaterialNoNotify(blue->GetInstanceId(), 1);
    // The shape was resolved before these materials were assigned. Acquiring reads the section
    // colours, so the test needs no second ResolveMeshSource call to see them.
    shape.AcquireMeshData(IdentityMatrix4x4());
    ASSERT_EQ(shape.GetSectionColors().size(), 2u);
    EXPECT_EQ(shape.GetSectionColors()[0], PackedColor(255, 0, 0, 255));
    EXPECT_EQ(shape.GetSectionColors()[1], PackedColor(0, 0, 255, 255));
    shape.ReleaseMeshData();

    // A material holding neither property leaves its slot as it was.
    Shader* none = Keep(ColourShader({}));
    Material* plain = Keep(ColouredMaterial(none, nullptr, Vector4()));
    renderer->SetMaterialNoNotify(plain->GetInstanceId(), 1);
    shape.AcquireMeshData(IdentityMatrix4x4());
    // Blue is left over from the previous acquire: section colours persist between emissions, and
    // a material without either property does not overwrite its slot.
    EXPECT_EQ(shape.GetSectionColors()[1], PackedColor(0, 0, 255, 255));
    shape.ReleaseMeshData();
    renderer->SetMaterialCount(1);
    shape.AcquireMeshData(IdentityMatrix4x4());
    // With one material left, section 1 has none at all. Unlike the case above, the slot is then
    // reset to the default instead of keeping blue.
    EXPECT_EQ(shape.GetSectionColors()[1], kDefaultShapeSectionColor);
    shape.ReleaseMeshData();

    // The renderer shows another mesh: the next emission finds it.
    TestMesh other;
    TwoTriangles(other);
    // Just the holder is changed; the shape still names the same renderer and is not told to
    // resolve.
    renderer->GetEntity()->GetComponent<MeshHolder>()->SetMesh(other.mesh);
    shape.AcquireMeshData(IdentityMatrix4x4());
    EXPECT_EQ(shape.resolvedMesh, other.mesh);
    shape.ReleaseMeshData();
}

TEST_F(RendererShapeSource, ASystemEmittingFromARendererFollowsTheRenderersTransform)
{
    TestMesh m;
    TwoTriangles(m);
    RigidMeshRenderer* renderer = ShowRigid(m.mesh, Vector3(5, 0, 0));
    Entity* emitter = MakeEntity();
    // Far from the renderer's x = 5, so the resulting x shows which of the two transforms was
    // used.
    emitter->GetComponent<Transform>()->SetWorldPosition(Vector3(-7, 0, 0));
    ParticleSystem* system = MakeSystem(emitter);
    Matrix4x4 matrix;
    Matrix3x3 rotation;
    Vector3 shapeScale, particleScale;
    system->shape.type = kShapeRigidRenderer;
    system->shape.rigidRenderer = renderer->GetInstanceId();
    system->ComputeEmitterTransform(*emitter->GetComponent<Transform>(), matrix, rotation, shapeScale, particleScale);
    EXPECT_EQ(matrix.GetPosition(), Vector3(5, 0, 0));
    // Without a renderer the system's own transform is the emitter.
    system->shape.rigidRenderer = 0;
    system->ComputeEmitterTransform(*emitter->GetComponent<Transform>(), matrix, rotation, shapeScale, particleScale);
    EXPECT_EQ(matrix.GetPosition(), Vector3(-7, 0, 0));
}

TEST_F(RendererShapeSource, ASkinnedRendererEmitsFromItsCurrentPose)
{
    // One bone at (10, 0, 0) with an identity bind pose moves every vertex by it.
    TestMesh m;
    TwoTriangles(m);
    const std::vector<Vector3> normals(6, Vector3(0, 0, 1));
    // The normals point along +z, and the bone does not rotate, so skinned particles should leave
    // with velocity z = 1.
    m->SetNormals(normals.data(), 6);
    const Matrix4x4 bindPose = IdentityMatrix4x4();
    m->SetBindPoses(&bindPose, 1);
    // Full weight on bone 0 for the six vertices, so the bone's offset of 10 is applied whole and
    // not blended.
    std::vector<BoneWeights4> skin(6, BoneWeights4{{1, 0, 0, 0}, {0, 0, 0, 0}});
    ASSERT_TRUE(m->SetBoneWeights(skin.data(), 6));
    Entity* bone = MakeEntity();
    bone->GetComponent<Transform>()->SetWorldPosition(Vector3(10, 0, 0));
    Entity* entity = MakeEntity();
    auto* renderer = static_cast<SkinnedRenderer*>(
        CreateAndAttachComponent(nullptr, kSkinnedRendererClassId, entity, nullptr));
    renderer->SetSingleMaterialSlot();
    renderer->SetMesh(m.mesh);
    entity->Activate();
    renderer->WakeAfterLoad(kMadeInCodeWakeMode);
    DynamicArray<InstanceId> bones(MemoryCategory::Default);
    // The list order matches the bind poses: entry 0 is the bone for bind pose 0.
    bones.PushBack(bone->GetComponent<Transform>()->GetInstanceId());
    renderer->SetBones(bones);

    EmitterShapeModule shape;
    shape.type = kShapeSkinnedRenderer;
    shape.skinnedRenderer = renderer->GetInstanceId();
    shape.meshPlacement = 2;
    shape.SeedRandom(5);
    EXPECT_EQ(shape.GetSourceTransform(), entity->GetComponent<Transform>());
    // Read after the renderer has taken the mesh, so its own references are part of the baseline.
    const int before = m->GetSharedData()->refCount.load();
    Store s(64);
    PlaybackModule playback;
    ParticleSystemState state;
    // Written out instead of calling Place, so that the pose can be checked while it is held and
    // again after release.
    shape.AcquireMeshData(IdentityMatrix4x4());
    EXPECT_TRUE(shape.HoldsSkinnedPose());
    shape.PlaceNewParticles(playback, state, s.p, IdentityMatrix4x4(), 0, s.p.GetCount(), 0.0f, false);
    shape.ReleaseMeshData();
    EXPECT_FALSE(shape.HoldsSkinnedPose());
    EXPECT_EQ(m->GetSharedData()->refCount.load(), before) << "the pose and the data are dropped once";
    for (uint32_t i = 0; i < 64; ++i)
    {
        // Mesh x runs from 0 to 3, so with the bone at 10 the skinned range is 10 to 13; unskinned
        // vertices would fall below 10.
        EXPECT_GE(s.Position(i).x, 10.0f - 1e-4f) << i;
        EXPECT_LE(s.Position(i).x, 13.0f + 1e-4f) << i;
        EXPECT_NEAR(s.Velocity(i).z, 1.0f, 1e-4f) << "the skinned normal";
    }

    // A bone gone: no pose, the mesh as it is.
    DestroyEntityWithComponents(bone);
    // The destroyed bone is taken out of the fixture's list so that no dangling pointer stays
    // there.
    m_Entities.erase(std::find(m_Entities.begin(), m_Entities.end(), bone));
    Store again(16);
    // The renderer still lists the bone's id, but it no longer leads to a transform. Acquiring
    // must still succeed and fall back to the unskinned mesh.
    shape.AcquireMeshData(IdentityMatrix4x4());
    EXPECT_FALSE(shape.HoldsSkinnedPose());
    shape.PlaceNewParticles(playback, state, again.p, IdentityMatrix4x4(), 0, again.p.GetCount(), 0.0f, false);
    shape.ReleaseMeshData();
    // The unskinned mesh ends at x = 3; a pose left over from the first emission would put
    // particles at 10 or more.
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_LE(again.Position(i).x, 3.0f + 1e-4f) << i;
}
