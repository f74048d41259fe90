/*
 * Exercises the path from a render mesh to a physics shape and back to ray hits: triangles are
 * gathered and welded, cooked into a hull or triangle mesh, attached to a collider, and queried.
 * The fixture builds small indexed meshes and attaches colliders whose settings are already made,
 * so a test can look at the shape right after the component is added. Refusals are checked through
 * captured log records, matched by the line constant of the message and often by its context
 * object. The later tests cover the serialized cooked bytes, the per-mesh cache of cooked shapes,
 * and the mapping of a hit back to the source triangle.
 */
#include "BodyTestSupport.h"
#include "core/memory/Allocation.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/mesh/MeshSharedData.h"
#include "physics/MeshCollider.h"
#include "physics/PrimitiveColliders.h"
#include "platform/physics/PhysicsQueries.h"
#include "physics/SceneQueries.h"
#include "physics/MeshTriangles.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/ReferenceRemapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Counts the captured records that carry this line and have the lowest mode bit set. FindLine does
// not look at the mode, so a record it returns may be one this count passes over.
int CountLines(int line)
{
    int n = 0;
    for (const auto& r : LogCapture::Records())
        n += r.line == line && (r.mode & 1) ? 1 : 0;
    return n;
}

// Returns the first record with this line, or null when there is none, so a count is checked
// before the result is dereferenced. When the same line was logged more than once, the later
// records have to be searched for by hand.
const LogCapture::Record* FindLine(int line)
{
    for (const auto& r : LogCapture::Records())
        if (r.line == line)
            return &r;
    return nullptr;
}

class MeshColliderTest : public BodyTest
{
protected:
    // The collider type and the physics module both have to exist before a test adds a
    // MeshCollider, because adding one may cook a mesh and make a shape at once.
    void RegisterMoreHandlers() override
    {
        MeshCollider::InitType();
        CreatePhysicsModuleInterface();
    }
    // Runs in the reverse order of the setup: the base takes down its objects first, while the
    // physics module they may still use is alive.
    void TearDown() override
    {
        BodyTest::TearDown();
        DestroyPhysicsModuleInterface();
    }

    // A mesh of the positions and one section per index list.
    Mesh* MakeMesh(const std::vector<Vector3>& positions, const std::vector<std::vector<uint16_t>>& sections,
                   const std::vector<uint32_t>& topologies = {})
    {
        Mesh* mesh = MakeLoose<Mesh>();
        // The log tests search messages for this name, so changing it here breaks them.
        mesh->SetName("rock");
        mesh->SetVertices(positions.data(), uint32_t(positions.size()));
        // The sections must exist before the loop, which fills them by index.
        mesh->SetSectionCount(uint32_t(sections.size()), false);
        for (uint32_t s = 0; s < sections.size(); ++s)
        {
            // Topologies may be listed for fewer sections than there are; the remaining sections
            // are plain triangle lists.
            const uint32_t topology = s < topologies.size() ? topologies[s] : kTopologyTriangles;
            EXPECT_TRUE(mesh->SetSectionIndicesFromUInt16(sections[s].data(), uint32_t(sections[s].size()), s,
                                                           topology, false));
        }
        return mesh;
    }
    // A unit cube of 8 corners and 12 triangles, wound outwards.
    Mesh* MakeCube()
    {
        std::vector<Vector3> p;
        // The bits of the corner number choose the signs: bit 0 is x, bit 1 is y and bit 2 is z.
        // Corner 5 is binary 101 and lands on (0.5, -0.5, 0.5).
        for (int i = 0; i < 8; ++i)
            p.push_back(Vector3(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f));
        // The first triangle, 0, 2, 1, lies on the z = -0.5 side, and its edge cross product
        // points towards -z. The mirrored-scale test relies on this triangle being first and on
        // its corner order.
        return MakeMesh(p, {{0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                             2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5}});
    }
    // Sets the mesh and the convex flag before the component is added, so the shape is made from
    // the final settings. The collider is returned even when no shape could be made; callers test
    // GetShape() themselves. Reset runs while the collider has no entity yet, so there is no
    // holder whose mesh it could take.
    MeshCollider* AddMeshCollider(Entity* entity, Mesh* mesh, bool convex)
    {
        auto* collider = Make<MeshCollider>();
        collider->Reset();
        collider->SetMesh(mesh->GetInstanceId());
        collider->SetConvex(convex);
        entity->AddComponent(collider);
        return collider;
    }
    // Fetches the cooked mesh and the scale held by the shape's geometry. With no shape it returns
    // false and leaves both outputs as they were.
    static bool ShapeMesh(const MeshCollider& collider, PhysicsMesh*& mesh, Vector3& scale)
    {
        return collider.GetShape() && collider.GetShape()->GetMeshGeometry(mesh, scale);
    }
};

TEST_F(MeshColliderTest, GatheringWeldsConvertsStripsAndDropsDegenerates)
{
    DynamicArray<Vector3> vertices(MemoryCategory::Default);
    DynamicArray<uint16_t> indices(MemoryCategory::Default);
    DynamicArray<uint16_t> remap(MemoryCategory::Default);
    // Source vertices 3 and 4 repeat the positions of 2 and 1, so six vertices weld to four and
    // source vertex 5 becomes welded vertex 3. The remap holds the welded index of each source
    // vertex; it equals the index list here because the section simply counts from 0 to 5.
    Mesh* quad = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2, 3, 4, 5}});
    ASSERT_TRUE(GatherMeshTriangles(*quad, vertices, indices, remap));
    EXPECT_EQ(vertices.size(), 4u);
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.end()), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(std::vector<uint16_t>(remap.begin(), remap.end()), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));

    // A strip makes a triangle from each run of three indices and swaps two corners of every
    // second one to keep the winding: 0, 1, 2, 3 gives (0, 1, 2) and (2, 1, 3). In the second
    // strip the doubled 2 makes both (1, 2, 2) and (2, 2, 3) degenerate, which leaves one
    // triangle.
    struct Case
    {
        std::vector<uint16_t> strip;
        std::vector<uint16_t> expected;
    } strips[] = {
        {{0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
        {{0, 1, 2, 2, 3}, {0, 1, 2}},
    };
    for (const Case& c : strips)
    {
        Mesh* mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {c.strip}, {kTopologyTriangleStrip});
        // The three arrays still hold the result of the previous gathering. The exact comparison
        // below therefore also shows that a successful call replaces the old indices instead of
        // adding to them.
        ASSERT_TRUE(GatherMeshTriangles(*mesh, vertices, indices, remap));
        EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.end()), c.expected);
    }
}

TEST_F(MeshColliderTest, GatheringErrorsNameTheMeshWithTheirLines)
{
    DynamicArray<Vector3> vertices(MemoryCategory::Default);
    DynamicArray<uint16_t> indices(MemoryCategory::Default);
    DynamicArray<uint16_t> remap(MemoryCategory::Default);
    // Four points, so that the four-index sections and the triangle 1, 2, 3 below refer to
    // vertices that exist.
    const std::vector<Vector3> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    {
        LogCapture capture;
        Mesh* empty = MakeLoose<Mesh>();
        EXPECT_FALSE(GatherMeshTriangles(*empty, vertices, indices, remap));
        EXPECT_TRUE(LogCapture::Records().empty()) << "no vertices: no message";
    }
    {
        LogCapture capture;
        Mesh* bad = MakeMesh({{0, 0, 0}, {1, std::nanf(""), 0}, {0, 1, 0}}, {{0, 1, 2}});
        // A marker value in the index list shows the order of work: the positions are checked
        // before the index list is cleared or written, so the 77 survives the refusal.
        indices.ResizeUninitialized(1);
        indices[0] = 77;
        EXPECT_FALSE(GatherMeshTriangles(*bad, vertices, indices, remap));
        ASSERT_EQ(CountLines(kGatherNonFiniteLine), 1);
        const auto* record = FindLine(kGatherNonFiniteLine);
        EXPECT_NE(record->message.find("Vertex 1"), std::string::npos);
        EXPECT_NE(record->message.find("rock"), std::string::npos);
        EXPECT_EQ(record->context, bad);
        ASSERT_EQ(indices.size(), 1u);
        EXPECT_EQ(indices[0], 77) << "indices untouched";
    }
    struct TopologyCase
    {
        // The flag tells whether the message goes on with advice about splitting into triangles,
        // which is expected for quads but not for lines or points.
        uint32_t topology;
        bool furtherSentence;
    } topologies[] = {{kTopologyQuads, true}, {kTopologyLines, false}, {kTopologyPoints, false}};
    for (const TopologyCase& c : topologies)
    {
        LogCapture capture;
        // The good section comes first on purpose. Gathering stops at the second one, and the
        // three indices of the first stay in the output, so a caller has to go by the return value
        // and not by whether the list is empty.
        Mesh* mesh = MakeMesh(tri, {{0, 1, 2}, {0, 1, 2, 3}}, {kTopologyTriangles, c.topology});
        EXPECT_FALSE(GatherMeshTriangles(*mesh, vertices, indices, remap));
        ASSERT_EQ(CountLines(kGatherTopologyLine), 1) << c.topology;
        const std::string& text = FindLine(kGatherTopologyLine)->message;
        EXPECT_NE(text.find(MeshTopologyName(int32_t(c.topology))), std::string::npos);
        EXPECT_NE(text.find(MeshTopologyName(0)), std::string::npos);
        EXPECT_NE(text.find(MeshTopologyName(1)), std::string::npos);
        EXPECT_EQ(text.find("split into triangles") != std::string::npos, c.furtherSentence);
        EXPECT_EQ(indices.size(), 3u) << "the first section was appended";
    }
    {
        LogCapture capture;
        Mesh* mesh = MakeMesh(tri, {{0, 1, 2}, {1, 2, 3}});
        // Moves the start of the second section far past the six indices that were written, so its
        // range has no data behind it.
        mesh->GetSection(1).firstIndexByte = 1000;
        EXPECT_FALSE(GatherMeshTriangles(*mesh, vertices, indices, remap));
        EXPECT_EQ(CountLines(kGatherNoIndexDataLine), 1);
    }
    {
        LogCapture capture;
        Mesh* mesh = MakeMesh(tri, {{0, 1, 2}});
        mesh->GetVertexData().Free();
        // If freeing the data also brought the vertex count to zero, the mesh would count as
        // empty, and an empty mesh is refused without a message. The line is therefore expected
        // only while a count remains.
        if (mesh->GetVertexCount() > 0)
        {
            EXPECT_FALSE(GatherMeshTriangles(*mesh, vertices, indices, remap));
            EXPECT_EQ(CountLines(kGatherNoVertexDataLine), 1);
        }
    }
    // Values outside the known topologies, above or below, share one fallback name, so the lookup
    // can be used on a bad value while a message is being built.
    EXPECT_STREQ(MeshTopologyName(9), MeshTopologyName(-1));
}

TEST_F(MeshColliderTest, StoredFormVersionTwoAndTheReferencePass)
{
    Mesh* cube = MakeCube();
    auto* collider = MakeLoose<MeshCollider>();
    collider->SetMesh(cube->GetInstanceId());
    collider->SetConvex(true);
    collider->SetInflate(true);
    collider->SetSkinWidth(0.25f);
    std::vector<uint8_t> bytes;
    {
        DynamicArray<uint8_t> written(MemoryCategory::Default);
        ASSERT_TRUE(WriteObjectToMemory(written, *collider, kTransferKeepOwner));
        bytes.assign(written.begin(), written.end());
    }
    // The whole buffer is compared, so a field that is added, dropped, moved or padded differently
    // shows up here. The skin width, the mesh id and two zero words follow the leading bytes in
    // that order.
    std::vector<uint8_t> expected(12, 0);
    expected.insert(expected.end(), {0, 1, 0, 0, 1, 1, 0, 0});
    AppendFloat(expected, 0.25f);
    AppendWord(expected, uint32_t(cube->GetInstanceId()));
    AppendWord(expected, 0);
    AppendWord(expected, 0);
    EXPECT_EQ(bytes, expected);

    // Reading goes into a second, untouched collider, so the values checked below can only have
    // come from the bytes.
    auto* into = MakeLoose<MeshCollider>();
    DynamicArray<uint8_t> source(MemoryCategory::Default);
    for (uint8_t b : bytes)
        source.PushBack(b);
    ASSERT_TRUE(ReadObjectFromMemory(*into, source, kTransferKeepOwner));
    EXPECT_TRUE(into->IsConvex());
    EXPECT_TRUE(into->GetInflate());
    EXPECT_FLOAT_EQ(into->GetSkinWidth(), 0.25f);
    EXPECT_EQ(into->GetMesh(), cube->GetInstanceId());

    // The reference pass visits the mesh.
    struct Recorder final : ReferenceRemapFunction
    {
        // Hands each id back unchanged, so the pass records the references without altering the
        // collider.
        InstanceId Remap(InstanceId id, uint32_t) override
        {
            seen.push_back(id);
            return id;
        }
        std::vector<InstanceId> seen;
    } remap;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&remap);
    collider->TransferReferences(remapper);
    EXPECT_NE(std::find(remap.seen.begin(), remap.seen.end(), cube->GetInstanceId()), remap.seen.end());
}

TEST_F(MeshColliderTest, SharedOrPrivateCookingFollowsTheScale)
{
    // Uniform scales without inflation share the mesh's own cooked shape and carry the scale in
    // the geometry. The mirrored and the inflated cases cook a private mesh with the scale in its
    // vertices and leave the geometry scale at one. The mirrored scale is also non-uniform, so
    // these rows do not settle what a positive non-uniform scale does.
    struct Case
    {
        const char* what;
        Vector3 scale;
        bool convex, inflate;
        bool shared;
        Vector3 geometryScale;
    } cases[] = {
        {"uniform, triangles", Vector3(2, 2, 2), false, false, true, Vector3(2, 2, 2)},
        {"uniform, hull", Vector3(2, 2, 2), true, false, true, Vector3(2, 2, 2)},
        {"mirrored, triangles", Vector3(2, -3, 2), false, false, false, Vector3(1, 1, 1)},
        {"mirrored, hull", Vector3(2, -3, 2), true, false, false, Vector3(1, 1, 1)},
        {"inflated hull at unit scale", Vector3(1, 1, 1), true, true, false, Vector3(1, 1, 1)},
    };
    Mesh* cube = MakeCube();
    for (const Case& c : cases)
    {
        Entity* entity = MakeNode();
        TransformOf(entity)->SetLocalScale(c.scale);
        auto* collider = Make<MeshCollider>();
        // Reset leaves the skin width at kDefaultContactOffset, which is the amount the inflated
        // case expects to find added to its height.
        collider->Reset();
        collider->SetMesh(cube->GetInstanceId());
        collider->SetConvex(c.convex);
        collider->SetInflate(c.inflate);
        entity->AddComponent(collider);
        PhysicsMesh* mesh = nullptr;
        Vector3 scale;
        ASSERT_TRUE(ShapeMesh(*collider, mesh, scale)) << c.what;
        EXPECT_EQ(collider->UsesSharedMesh(), c.shared) << c.what;
        ExpectNear(scale, c.geometryScale);
        if (c.shared)
        {
            EXPECT_EQ(mesh, c.convex ? cube->GetConvexCollisionMesh() : cube->GetTriangleCollisionMesh()) << c.what;
        }
        // The largest height among the cooked vertices tells whether the scale is in them. A
        // shared mesh keeps the cube's 0.5 although the entity is scaled by 2; the mirrored one
        // reaches 0.5 * 3 = 1.5; the inflated hull reaches 0.5 plus the contact offset.
        float top = 0.0f;
        for (uint32_t i = 0; i < mesh->GetVertexCount(); ++i)
            top = std::max(top, std::fabs(mesh->GetVertices()[i].y));
        EXPECT_NEAR(top, c.shared ? 0.5f : 0.5f * std::fabs(c.scale.y) + (c.inflate ? kDefaultContactOffset : 0.0f),
                    1e-4f)
            << c.what << ": the scale is baked in when cooked privately";
        if (!c.convex && !c.shared)
        {
            // Mirrored: every triangle wound the other way.
            const uint32_t* t = mesh->GetTriangles();
            // A single negative axis turns a triangle inside out, so two corners are exchanged to
            // keep it facing outwards: the cube's first triangle, 0, 2, 1, comes back as 0, 1, 2.
            EXPECT_EQ(t[1], 1u) << "stored as 0, 2, 1";
            EXPECT_EQ(t[2], 2u);
        }
    }
}

TEST_F(MeshColliderTest, UnreadableMeshesAndCookingFailuresLog)
{
    LogCapture capture;
    Mesh* cube = MakeCube();
    cube->SetReadable(false);
    Entity* entity = MakeNode();
    // The mirrored scale rules out the shared shape, so the collider has to cook privately from
    // the mesh's own data, which the cleared readable flag forbids.
    TransformOf(entity)->SetLocalScale(Vector3(1, -1, 2));
    auto* collider = AddMeshCollider(entity, cube, true);
    EXPECT_EQ(collider->GetShape(), nullptr);
    EXPECT_GE(CountLines(kMeshColliderNotReadableLine), 1);
    // This message points at the collider, whereas the cooking failures below point at the mesh.
    EXPECT_EQ(FindLine(kMeshColliderNotReadableLine)->context, collider);

    // A flat mesh has no hull.
    Mesh* flat = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {{0, 1, 2, 2, 1, 3}});
    // All four points have y = 0, so they span no volume. Cooking itself fails here, although the
    // mesh is readable and its positions are finite.
    auto* hull = AddMeshCollider(MakeNode(), flat, true);
    EXPECT_EQ(hull->GetShape(), nullptr);
    ASSERT_GE(CountLines(kMeshColliderCookingFailedLine), 1);
    EXPECT_NE(FindLine(kMeshColliderCookingFailedLine)->message.find("rock"), std::string::npos);
    EXPECT_EQ(FindLine(kMeshColliderCookingFailedLine)->context, flat);

    // An inflated hull over a corner too far out for the hull's arithmetic
    // is refused with the same line (its inflation once crashed Bullet).
    const int before = CountLines(kMeshColliderCookingFailedLine);
    // A cube of half size 1 with two corners moved. The x of -1.7e38 is still a finite float, so
    // it is no case for the non-finite check, but its square overflows to infinity.
    std::vector<Vector3> far;
    for (int i = 0; i < 8; ++i)
        far.push_back(Vector3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
    far[0].x = -1.7e38f;
    far[2].y = 2.0f;
    Mesh* rock = MakeMesh(far, {{0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5}});
    auto* inflated = Make<MeshCollider>();
    inflated->Reset();
    inflated->SetMesh(rock->GetInstanceId());
    inflated->SetConvex(true);
    inflated->SetInflate(true);
    // Added after every setting is made, so there is a single cooking attempt and the count below
    // can rise by exactly one.
    MakeNode()->AddComponent(inflated);
    EXPECT_EQ(inflated->GetShape(), nullptr);
    EXPECT_EQ(CountLines(kMeshColliderCookingFailedLine), before + 1);
    // The flat mesh has already logged the same line, and FindLine would return that first record.
    // The loop keeps the last match instead.
    const LogCapture::Record* last = nullptr;
    for (const auto& r : LogCapture::Records())
        last = r.line == kMeshColliderCookingFailedLine ? &r : last;
    EXPECT_EQ(last->context, rock);
}

TEST_F(MeshColliderTest, TrianglesNeedAKinematicBodyAndNoTrigger)
{
    LogCapture capture;
    Mesh* cube = MakeCube();
    Entity* entity = MakeNode();
    PhysicsBody* body = Add<PhysicsBody>(entity);
    auto* collider = AddMeshCollider(entity, cube, false);
    EXPECT_EQ(collider->GetShape(), nullptr);
    // The refusal is not logged at once: the collider links itself into a list that the next
    // simulation step works through. That leaves time for the body to become kinematic and the
    // warning to be withdrawn, as happens next.
    EXPECT_TRUE(collider->unsupportedWarning.IsInList()) << "queued for the step";

    body->SetKinematic(true);
    ASSERT_NE(collider->GetShape(), nullptr) << "made again on the kinematic body";
    EXPECT_EQ(collider->GetShape()->GetGeometryType(), PhysicsGeometryType::TriangleMesh);
    EXPECT_FALSE(collider->unsupportedWarning.IsInList());
    // Going back to a dynamic body drops the shape again and queues the warning anew, so the
    // collider follows the body's state in both directions.
    body->SetKinematic(false);
    EXPECT_EQ(collider->GetShape(), nullptr);
    EXPECT_TRUE(collider->unsupportedWarning.IsInList());

    // The step logs the queued warning once, naming the mesh.
    m_Manager->Simulate();
    // One single record has to hold both the mesh's name and this collider as its context; two
    // records with one half each would not do.
    bool named = false;
    for (const auto& r : LogCapture::Records())
        named |= r.message.find("rock") != std::string::npos && r.context == collider;
    EXPECT_TRUE(named);

    // Triangles as a trigger (stored so) are refused the same way.
    auto* trigger = Make<MeshCollider>();
    trigger->Reset();
    trigger->SetMesh(cube->GetInstanceId());
    // Convex has to come before the trigger flag, since a triangle collider refuses to become a
    // trigger.
    trigger->SetConvex(true);
    trigger->SetIsTrigger(true);
    Entity* other = MakeNode();
    other->AddComponent(trigger);
    ASSERT_NE(trigger->GetShape(), nullptr);
    const size_t before = LogCapture::Records().size();
    // The rule is kept from both sides. Here an existing trigger refuses to give up its hull;
    // further down a triangle collider refuses to become a trigger. Each refusal leaves the old
    // value and logs the same line, so the count goes from 1 to 2 within one capture.
    trigger->SetConvex(false);
    EXPECT_TRUE(trigger->IsConvex()) << "a trigger stays convex";
    EXPECT_EQ(CountLines(kMeshColliderTriggerLine), 1);
    EXPECT_GT(LogCapture::Records().size(), before);

    auto* solid = AddMeshCollider(MakeNode(), cube, false);
    ASSERT_NE(solid->GetShape(), nullptr) << "a static triangle collider is fine";
    solid->SetIsTrigger(true);
    EXPECT_FALSE(solid->IsTrigger());
    EXPECT_EQ(CountLines(kMeshColliderTriggerLine), 2);
}

TEST_F(MeshColliderTest, MeshMessagesDestroyMarkAndTheWakeRebuilds)
{
    Mesh* cube = MakeCube();
    Entity* entity = MakeNode();
    auto* collider = AddMeshCollider(entity, cube, true);
    ASSERT_NE(collider->GetShape(), nullptr);
    EXPECT_FALSE(collider->IsMeshDirty());
    // A change only marks the collider: the old shape stays in use until WakeAfterLoad rebuilds it
    // and clears the mark.
    cube->NotifyUsers(kMeshChangedMessage);
    EXPECT_TRUE(collider->IsMeshDirty());
    EXPECT_NE(collider->GetShape(), nullptr);
    collider->WakeAfterLoad(0);
    EXPECT_NE(collider->GetShape(), nullptr);
    EXPECT_FALSE(collider->IsMeshDirty()) << "rebuilt";
    // The destroy message drops the shape immediately, since it may rest on data the mesh is about
    // to give up. The cube itself is only notified here and stays alive, which is why the
    // following wake can make a shape again.
    cube->NotifyUsers(kMeshDestroyedMessage);
    EXPECT_EQ(collider->GetShape(), nullptr);
    collider->WakeAfterLoad(0);
    EXPECT_NE(collider->GetShape(), nullptr);
}

TEST_F(MeshColliderTest, ResetTakesTheHoldersMesh)
{
    Mesh* cube = MakeCube();
    Entity* entity = MakeNode();
    auto* holder = Make<MeshHolder>();
    entity->AddComponent(holder);
    holder->SetMeshRef(cube->GetInstanceId());
    auto* collider = Make<MeshCollider>();
    // Added without a Reset first, so the collider has no mesh and makes no shape. The holder on
    // the same entity is consulted by Reset, not by adding the component.
    entity->AddComponent(collider);
    EXPECT_EQ(collider->GetShape(), nullptr);
    collider->Reset();
    EXPECT_EQ(collider->GetMesh(), cube->GetInstanceId());
    EXPECT_FALSE(collider->IsConvex());
    EXPECT_FLOAT_EQ(collider->GetSkinWidth(), kDefaultContactOffset);
    ASSERT_NE(collider->GetShape(), nullptr) << "made at once on the active entity";
    EXPECT_EQ(collider->GetShape()->GetGeometryType(), PhysicsGeometryType::TriangleMesh);
}

// Kept at namespace level because the observer lambda captures nothing and needs somewhere it can
// reach. It outlives the test body, so the test clears it before use.
std::vector<uint32_t> s_CookingAllocations;

TEST_F(MeshColliderTest, CookingStreamsGrowReadBackAndFreeTheirBuffers)
{
    s_CookingAllocations.clear();
    SetAllocationObserver(
        [](uint32_t size, MemoryCategory category)
        {
            // Other allocations pass through the observer too; the category keeps the recorded
            // sizes to the streams' buffers.
            if (category == kCookingStreamCategory)
                s_CookingAllocations.push_back(size);
        });
    {
        // A first write of 10000 bytes reserves twice that, while a first write of 4 bytes gets
        // the 4096 minimum. The 1024 further words bring the small stream to 4100 bytes, just past
        // 4096, and it grows once to 8192.
        CookingStream stream(0u);
        std::vector<uint8_t> big(10000, 7);
        EXPECT_EQ(stream.Write(big.data(), 10000), 10000u);
        EXPECT_EQ(stream.GetCapacity(), 20000u);
        CookingStream small(0u);
        uint8_t word[4] = {1, 2, 3, 4};
        small.Write(word, 4);
        EXPECT_EQ(small.GetCapacity(), 4096u);
        for (int i = 0; i < 1024; ++i)
            small.Write(word, 4);
        EXPECT_EQ(small.GetCapacity(), 8192u);
        uint8_t back[8];
        // Reading has its own position, which starts at the first byte however much has been
        // written. Eight bytes cover two words, so back[4] is the first byte of the second. Of the
        // 4100 bytes written, 4092 remain for the next read, and after that a read returns 0.
        EXPECT_EQ(small.Read(back, 8), 8u);
        EXPECT_EQ(back[4], 1);
        std::vector<uint8_t> rest(10000);
        EXPECT_EQ(small.Read(rest.data(), 10000), 4100u - 8u) << "reads stop at the written length";
        EXPECT_EQ(small.Read(rest.data(), 4), 0u);
    }
    SetAllocationObserver(nullptr);
    // Exactly three buffers in this order: one for the big stream and two for the small one. An
    // extra or earlier growth step would change the list.
    EXPECT_EQ(s_CookingAllocations, (std::vector<uint32_t>{20000, 4096, 8192}));
    uint8_t own[16];
    CookingStream over(own, 16);
    EXPECT_EQ(over.Write(own, 8), 8u);
    EXPECT_EQ(over.GetData(), own) << "the caller's buffer while it fits";
}

TEST_F(MeshColliderTest, CookedBytesComeBackAsAnEqualMesh)
{
    Mesh* cube = MakeCube();
    for (bool convex : {false, true})
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        CookMeshToBytes(*cube, convex, false, false, bytes);
        ASSERT_FALSE(bytes.empty());
        PhysicsMesh* fromBytes = CreateMeshFromCookedBytes(bytes.data(), bytes.size());
        ASSERT_NE(fromBytes, nullptr);
        // These meshes belong to the cube and are not released here. The one made from bytes
        // belongs to the test, which releases it after the comparison.
        auto* direct = static_cast<PhysicsMesh*>(convex ? cube->GetConvexCollisionMesh()
                                                        : cube->GetTriangleCollisionMesh());
        ASSERT_NE(direct, nullptr);
        ASSERT_EQ(fromBytes->GetVertexCount(), direct->GetVertexCount());
        ASSERT_EQ(fromBytes->GetTriangleCount(), direct->GetTriangleCount());
        for (uint32_t i = 0; i < direct->GetVertexCount(); ++i)
            EXPECT_EQ(fromBytes->GetVertices()[i], direct->GetVertices()[i]);
        for (uint32_t i = 0; i < 3 * direct->GetTriangleCount(); ++i)
            EXPECT_EQ(fromBytes->GetTriangles()[i], direct->GetTriangles()[i]);
        fromBytes->Release();

        // The module takes our bytes and refuses others with one error.
        PhysicsModuleInterface* module = GetPhysicsModule();
        // The module's flag asks for triangles, the opposite sense of the convex flag used for
        // cooking, hence the negation. What it returns is an opaque pointer that goes back through
        // the module's own release call.
        void* baked = module->CreateMeshFromCookedData(!convex, bytes.data(), bytes.size());
        ASSERT_NE(baked, nullptr);
        module->ReleaseSdkObject(baked);
        LogCapture capture;
        // Flipping every bit guarantees that the first byte differs. The buffer is local to the
        // loop pass, so the damage does not reach the next kind.
        bytes[0] ^= 0xFF;
        EXPECT_EQ(module->CreateMeshFromCookedData(!convex, bytes.data(), bytes.size()), nullptr);
        EXPECT_EQ(CountLines(kCookedBytesRefusedLine), 1);
    }
    Mesh* flat = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 2}});
    DynamicArray<uint8_t> none(MemoryCategory::Default);
    // Starts with one byte in the list; otherwise an untouched list would look the same as one
    // emptied on failure.
    none.PushBack(1);
    CookMeshToBytes(*flat, true, false, false, none);
    EXPECT_TRUE(none.empty()) << "emptied on failure";
}

} // namespace

namespace
{

TEST_F(MeshColliderTest, TheMeshShapeCacheCooksEachRequestedKindOnceThroughTheModule)
{
    Mesh* cube = MakeCube();
    MeshCollisionShapes& shapes = cube->GetCollisionShapes();
    cube->SetCollisionUsage(kMeshCollisionUsageTriangles);
    shapes.CreateRequested(*cube);
    ASSERT_NE(shapes.shapeKind0, nullptr);
    EXPECT_EQ(shapes.shapeKind1, nullptr) << "only the requested kind";
    // Remembered so that the second CreateRequested can be shown to keep this very object while it
    // adds the missing kind.
    void* triangles = shapes.shapeKind0;

    // The usage is a bit mask, and each bit asks for one kind: shapeKind0 holds the triangle mesh
    // and shapeKind1 the hull, as the geometry types below confirm.
    cube->SetCollisionUsage(kMeshCollisionUsageTriangles | kMeshCollisionUsageConvex);
    shapes.CreateRequested(*cube);
    EXPECT_EQ(shapes.shapeKind0, triangles) << "a kind is made once";
    ASSERT_NE(shapes.shapeKind1, nullptr);
    EXPECT_EQ(shapes.GetShapeKind1(*cube), shapes.shapeKind1);
    auto* kind0 = static_cast<PhysicsMesh*>(shapes.shapeKind0);
    auto* kind1 = static_cast<PhysicsMesh*>(shapes.shapeKind1);
    EXPECT_EQ(kind0->GetGeometryType(), PhysicsGeometryType::TriangleMesh);
    EXPECT_EQ(kind0->GetTriangleCount(), 12u);
    EXPECT_EQ(kind1->GetGeometryType(), PhysicsGeometryType::ConvexMesh);

    EXPECT_EQ(shapes.rebuildNeeded, 0);
    const Vector3 moved[8] = {};
    cube->SetVertices(moved, 8);
    // Setting positions raises the flag but does not cook anything by itself.
    EXPECT_EQ(shapes.rebuildNeeded, 1) << "new positions leave the shapes out of date";
    // Gives up both cooked meshes and clears the pointers, so the local copies kind0, kind1 and
    // triangles must not be used from here on.
    shapes.Release();
    EXPECT_EQ(shapes.shapeKind0, nullptr);
    EXPECT_EQ(shapes.shapeKind1, nullptr);
}

TEST_F(MeshColliderTest, ARayHitOnAMeshHasItsBarycentricCoordinatesAndTheInterpolatedTextureCoordinate)
{
    // A quad of two triangles (0, 1, 2) and (2, 1, 3) facing the ray, with texture coordinates in both channels.
    Mesh* quad = MakeMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}}, {{0, 2, 1, 2, 3, 1}});
    // Each vertex gets half its position as texture coordinate, so the expected value at a hit is
    // half the hit point: (0.5, 1.0) gives (0.25, 0.5).
    const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    quad->SetTexCoords(0, uv, 2, 4);
    Entity* entity = MakeNode();
    MeshCollider* collider = AddMeshCollider(entity, quad, false);
    ASSERT_NE(collider->GetShape(), nullptr);

    QueryHit hit;
    // Down the z axis onto (0.5, 1.0): in triangle 0, a quarter towards corner 1 and half towards corner 2.
    ASSERT_TRUE(m_Manager->Raycast(Vector3(0.5f, 1.0f, -5.0f), Vector3(0, 0, 1), 100.0f, hit, ~0u,
                                   QueryTriggerMode::FromSettings));
    EXPECT_EQ(hit.collider, collider);
    EXPECT_EQ(hit.faceIndex, 0);
    // U weighs the second stored corner and v the third. Triangle 0 is stored as 0, 2, 1, so u =
    // 0.5 belongs to vertex 2 at (0, 2) and v = 0.25 to vertex 1 at (2, 0), which sum to (0.5,
    // 1.0).
    EXPECT_NEAR(hit.barycentricU, 0.5f, 1e-4f);
    EXPECT_NEAR(hit.barycentricV, 0.25f, 1e-4f);
    const Vector2 barycentric(hit.barycentricU, hit.barycentricV);
    for (int32_t set : {0, 1})
    {
        // The second channel falls back to the first, which this mesh has alone.
        const Vector2 at = GetQueryHitTextureCoord(collider, barycentric, hit.point, hit.faceIndex, set);
        EXPECT_NEAR(at.x, 0.25f, 1e-4f) << set;
        EXPECT_NEAR(at.y, 0.5f, 1e-4f) << set;
    }

    // The collider's own ray (the one scripts call on a collider) meets the same triangle at the same place.
    PhysicsRaycastHit own;
    ASSERT_TRUE(collider->Raycast(Vector3(0.5f, 1.0f, -5.0f), Vector3(0, 0, 1), 100.0f, own));
    EXPECT_EQ(own.faceIndex, 0u);
    EXPECT_NEAR(own.u, 0.5f, 1e-4f);
    EXPECT_NEAR(own.v, 0.25f, 1e-4f);
    // Off the mesh's triangles a primitive's hit names no triangle.
    BoxCollider* box = Add<BoxCollider>(MakeNode());
    box->Reset();
    ASSERT_TRUE(box->Raycast(Vector3(0, 0, -5.0f), Vector3(0, 0, 1), 100.0f, own));
    // The result struct is reused and still held face 0 from the mesh hit, so the box's ray has to
    // write the no-face value itself.
    EXPECT_EQ(own.faceIndex, kPhysicsNoFaceIndex);
}

TEST_F(MeshColliderTest, AHitOnAMirroredMeshHasTheBarycentricCoordinatesOfItsSourceTriangle)
{
    // The quad of the test above under a mirroring scale: cooked privately, its triangles wound the other way.
    Mesh* quad = MakeMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}}, {{0, 2, 1, 2, 3, 1}});
    const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    quad->SetTexCoords(0, uv, 2, 4);
    Entity* entity = MakeNode();
    // The negative y scale puts the quad between y = -2 and y = 0, which is why the rays below aim
    // at y = -1.
    TransformOf(entity)->SetLocalScale(Vector3(1.0f, -1.0f, 1.0f));
    MeshCollider* collider = AddMeshCollider(entity, quad, false);
    ASSERT_NE(collider->GetShape(), nullptr);

    // (0.5, -1) is the source point (0.5, 1): triangle 0, a quarter towards corner 1 and half towards corner 2.
    QueryHit hit;
    ASSERT_TRUE(m_Manager->Raycast(Vector3(0.5f, -1.0f, -5.0f), Vector3(0, 0, 1), 100.0f, hit, ~0u,
                                   QueryTriggerMode::FromSettings));
    EXPECT_EQ(hit.faceIndex, 0);
    // The cooked triangle is wound 0, 1, 2, so its raw weights would be u = 0.25 and v = 0.5. They
    // have to be exchanged to match the source order 0, 2, 1; otherwise the texture lookup, which
    // reads the source triangle, would give (0.5, 0.25).
    EXPECT_NEAR(hit.barycentricU, 0.5f, 1e-4f);
    EXPECT_NEAR(hit.barycentricV, 0.25f, 1e-4f);
    const Vector2 at =
        GetQueryHitTextureCoord(collider, Vector2(hit.barycentricU, hit.barycentricV), hit.point, hit.faceIndex, 0);
    EXPECT_NEAR(at.x, 0.25f, 1e-4f);
    EXPECT_NEAR(at.y, 0.5f, 1e-4f);
    PhysicsRaycastHit own;
    ASSERT_TRUE(collider->Raycast(Vector3(0.5f, -1.0f, -5.0f), Vector3(0, 0, 1), 100.0f, own));
    EXPECT_NEAR(own.u, 0.5f, 1e-4f);
    EXPECT_NEAR(own.v, 0.25f, 1e-4f);
}

TEST_F(MeshColliderTest, HitsPastATriangleCookingLeftOutNameTheirSourceTriangle)
{
    // Triangle 0 repeats a corner and is not cooked; the quad is triangles 1 (0, 2, 1) and 2 (2, 3, 1).
    Mesh* quad = MakeMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}}, {{0, 0, 1, 0, 2, 1, 2, 3, 1}});
    const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    quad->SetTexCoords(0, uv, 2, 4);
    MeshCollider* collider = AddMeshCollider(MakeNode(), quad, false);
    ASSERT_NE(collider->GetShape(), nullptr);
    PhysicsMesh* cooked = nullptr;
    Vector3 scale;
    ASSERT_TRUE(ShapeMesh(*collider, cooked, scale));
    // The cooked triangles are numbered 0 and 1 but stand for source triangles 1 and 2. From here
    // on, any hit that reported the cooked number would be one too low.
    ASSERT_EQ(cooked->GetTriangleCount(), 2u);

    // The two points lie on either side of the diagonal x + y = 2, so each ray meets a different
    // triangle. As before, the expected texture coordinate is half the point.
    struct Case
    {
        Vector3 origin;
        int32_t triangle;
        Vector2 uv;
    } cases[] = {
        {{0.5f, 1.0f, -5.0f}, 1, {0.25f, 0.5f}},
        {{1.5f, 1.5f, -5.0f}, 2, {0.75f, 0.75f}},
    };
    for (const Case& c : cases)
    {
        QueryHit hit;
        ASSERT_TRUE(m_Manager->Raycast(c.origin, Vector3(0, 0, 1), 100.0f, hit, ~0u, QueryTriggerMode::FromSettings));
        EXPECT_EQ(hit.faceIndex, c.triangle);
        const Vector2 at = GetQueryHitTextureCoord(collider, Vector2(hit.barycentricU, hit.barycentricV), hit.point,
                                                   hit.faceIndex, 0);
        EXPECT_NEAR(at.x, c.uv.x, 1e-4f) << c.triangle;
        EXPECT_NEAR(at.y, c.uv.y, 1e-4f) << c.triangle;
        // The single ray, the multi ray and the collider's own ray are all held to the same source
        // numbering. The multi result is a reference to a list the manager holds, so it is read
        // before the next query.
        const DynamicArray<QueryHit>& all =
            m_Manager->RaycastMulti(c.origin, Vector3(0, 0, 1), 100.0f, ~0u, QueryTriggerMode::FromSettings);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].faceIndex, c.triangle);
        PhysicsRaycastHit own;
        ASSERT_TRUE(collider->Raycast(c.origin, Vector3(0, 0, 1), 100.0f, own));
        EXPECT_EQ(own.faceIndex, uint32_t(c.triangle));
    }

    // Baked bytes keep the remap; a remap that does not rise is refused.
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    CookMeshToBytes(*quad, false, false, false, bytes);
    PhysicsMesh* fromBytes = CreateMeshFromCookedBytes(bytes.data(), bytes.size());
    ASSERT_NE(fromBytes, nullptr);
    ASSERT_NE(fromBytes->GetTrianglesRemap(), nullptr);
    // The remap is indexed by cooked triangle and gives the source triangle.
    EXPECT_EQ(fromBytes->GetTrianglesRemap()[0], 1u);
    EXPECT_EQ(fromBytes->GetTrianglesRemap()[1], 2u);
    fromBytes->Release();
    const uint32_t repeated = 1;
    // The last four bytes are the last remap entry. Changing it from 2 to 1 makes the remap 1, 1,
    // which no longer rises, while the rest of the bytes stay as cooked.
    std::memcpy(bytes.data() + bytes.size() - 4, &repeated, 4);
    EXPECT_EQ(CreateMeshFromCookedBytes(bytes.data(), bytes.size()), nullptr);
    // A mesh that keeps every triangle carries no remap.
    Mesh* cube = MakeCube();
    CookMeshToBytes(*cube, false, false, false, bytes);
    fromBytes = CreateMeshFromCookedBytes(bytes.data(), bytes.size());
    ASSERT_NE(fromBytes, nullptr);
    // A null remap means that cooked and source triangle numbers are the same, so code that maps a
    // hit has to accept null.
    EXPECT_EQ(fromBytes->GetTrianglesRemap(), nullptr);
    fromBytes->Release();
}

} // namespace
