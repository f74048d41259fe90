/*
 * Exercises the interface through which other modules use physics: body state, capsule changes,
 * collider lists, primitive descriptions, mesh cooking, height fields and overlap queries. The
 * fixture creates that interface on top of the body fixture, which supplies the manager, the
 * entities and the stepping, and the tests reach it through GetPhysicsModule. The first test
 * stands apart and pins the order of the virtual functions, on which callers depend. The last
 * fixture makes the SDK fail before anything is set up and checks that operations then answer with
 * empty results.
 */
#include "BodyTestSupport.h"

#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "math/Ray.h"
#include "physics/MeshCollider.h"
#include "physics/PhysicsQueryModule.h"
#include "physics/PrimitiveColliders.h"
#include "platform/physics/PhysicsHeightField.h"
#include "support/DispatchSlot.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <vector>

namespace
{


// A call through an interface picks its function by slot, so a caller built against one order
// would reach the wrong function if an entry were moved or inserted. The arrays list the functions
// in slot order.
TEST(PhysicsModuleDispatchTest, TheOperationsOtherModulesRelyOnKeepTheirSlots)
{
    using I = PhysicsModuleInterface;
    // Slots 0 and 1: the destructors of every module interface.
    const ptrdiff_t first[] = {
        DispatchSlot(&I::SetBodyState),     DispatchSlot(&I::GetBodyState),      DispatchSlot(&I::GetBodyVelocity),
        DispatchSlot(&I::GetGravity),       DispatchSlot(&I::IsBodyKinematic),   DispatchSlot(&I::SetCapsuleValue),
        DispatchSlot(&I::BuildScriptCollision), DispatchSlot(&I::CookMesh),      DispatchSlot(&I::CreateHeightField),
        DispatchSlot(&I::ReleaseSdkObject), DispatchSlot(&I::FreeBlock),         DispatchSlot(&I::CreateMeshFromCookedData),
        DispatchSlot(&I::OverlapBoxCallback), DispatchSlot(&I::CookConvexMesh),  DispatchSlot(&I::GetMeshHolderMesh),
        DispatchSlot(&I::GetMeshColliderMesh), DispatchSlot(&I::CollectColliders), DispatchSlot(&I::DescribeColliderPrimitive),
    };
    // Entry i belongs in slot 2 + i: SetBodyState is in slot 2, and DescribeColliderPrimitive, the
    // eighteenth entry, is in slot 19.
    for (size_t i = 0; i < std::size(first); ++i)
        EXPECT_EQ(first[i], ptrdiff_t(2 + i)) << i;

    using Q = PhysicsQueryModuleInterface;
    // The query interface has a table of its own, so its count starts again at 2 and ends with
    // GetHitEntity in slot 6.
    const ptrdiff_t queries[] = {DispatchSlot(&Q::CollideParticles), DispatchSlot(&Q::TestParticlesAgainstColliders),
                                 DispatchSlot(&Q::Raycast), DispatchSlot(&Q::RaycastMulti), DispatchSlot(&Q::GetHitEntity)};
    for (size_t i = 0; i < std::size(queries); ++i)
        EXPECT_EQ(queries[i], ptrdiff_t(2 + i)) << i;
}

class PhysicsModuleInterfaceTest : public BodyTest
{
protected:
    // Dereferences the pointer unchecked, so it may be used only while the interface exists,
    // between SetUp and TearDown.
    PhysicsModuleInterface& Module() { return *GetPhysicsModule(); }
    void SetUp() override
    {
        // The base runs first here and in TearDown as well, so the teardown does not mirror this
        // order.
        BodyTest::SetUp();
        CreatePhysicsModuleInterface();
    }
    // The objects go first: meshes give their cooked data back through the interface.
    void TearDown() override
    {
        BodyTest::TearDown();
        DestroyPhysicsModuleInterface();
    }
    void RegisterMoreHandlers() override { MeshCollider::InitType(); }

    // A unit cube of 8 corners and 12 triangles, wound outwards.
    Mesh* MakeCube()
    {
        std::vector<Vector3> p;
        // Bits 0, 1 and 2 of i choose the sign of x, y and z: corner 5, binary 101, is (0.5, -0.5,
        // 0.5). The indices below rely on this numbering.
        for (int i = 0; i < 8; ++i)
            p.push_back(Vector3(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f));
        // Two triangles for each face, in the order -z, +z, -y, +y, -x, +x. In the first one,
        // 0-2-1, the edges run along +y and +x, and their cross product points along -z, out of
        // the cube.
        const uint16_t indices[] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                    2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
        Mesh* mesh = MakeLoose<Mesh>();
        mesh->SetName("crate");
        mesh->SetVertices(p.data(), uint32_t(p.size()));
        mesh->SetSectionCount(1, false);
        EXPECT_TRUE(mesh->SetSectionIndicesFromUInt16(indices, uint32_t(std::size(indices)), 0, kTopologyTriangles,
                                                       false));
        return mesh;
    }
    // Counts errors from any source line, so a result of 1 also shows that no second message was
    // logged on the way.
    static int ErrorCount()
    {
        int n = 0;
        for (const auto& r : LogCapture::Records())
            n += (r.mode & 1) ? 1 : 0;
        return n;
    }
};

// A mesh's vertices in a fixed order, and its triangles as sorted corner sets.
std::vector<std::vector<float>> SortedVertices(const PhysicsMesh& mesh)
{
    // Sorting lets two meshes be compared whatever order they store their vertices in. The
    // coordinates themselves must match exactly.
    std::vector<std::vector<float>> out;
    for (uint32_t i = 0; i < mesh.GetVertexCount(); ++i)
        out.push_back({mesh.GetVertices()[i].x, mesh.GetVertices()[i].y, mesh.GetVertices()[i].z});
    std::sort(out.begin(), out.end());
    return out;
}

std::multiset<std::vector<float>> TriangleCorners(const PhysicsMesh& mesh)
{
    // Triangles are compared by corner positions, since indices into differently ordered vertex
    // lists mean nothing to each other. Sorting the three corners makes the starting corner
    // irrelevant and leaves winding out of the comparison. Each entry is nine floats, and the
    // multiset keeps repeated triangles apart.
    std::multiset<std::vector<float>> out;
    for (uint32_t t = 0; t < mesh.GetTriangleCount(); ++t)
    {
        std::vector<std::vector<float>> corners;
        for (int k = 0; k < 3; ++k)
        {
            const Vector3& v = mesh.GetVertices()[mesh.GetTriangles()[3 * t + k]];
            corners.push_back({v.x, v.y, v.z});
        }
        std::sort(corners.begin(), corners.end());
        std::vector<float> flat;
        for (const auto& c : corners)
            flat.insert(flat.end(), c.begin(), c.end());
        out.insert(flat);
    }
    return out;
}

TEST_F(PhysicsModuleInterfaceTest, BodyStateRoundTripsAndGravityIsTheManagers)
{
    Entity* entity = MakeNode();
    Add<TestSphereCollider>(entity);
    PhysicsBody* body = Add<PhysicsBody>(entity);
    BodyState state;
    state.position = Vector3(1, 2, 3);
    // A unit quaternion, as 0.36 + 0.64 = 1, so normalizing it would not change the values read
    // back.
    state.rotation = Quaternion(0, 0.6f, 0, 0.8f);
    state.linearVelocity = Vector3(4, 5, 6);
    state.angularVelocity = Vector3(0.5f, 0, 0);
    Module().SetBodyState(body, state);
    BodyState read;
    Module().GetBodyState(body, read);
    ExpectNear(read.position, state.position);
    EXPECT_NEAR(read.rotation.y, 0.6f, 1e-5f);
    EXPECT_NEAR(read.rotation.w, 0.8f, 1e-5f);
    ExpectNear(read.linearVelocity, state.linearVelocity);
    ExpectNear(read.angularVelocity, state.angularVelocity);
    Vector3 velocity;
    // The velocity is written into the caller's vector and a reference to that same vector is
    // returned, which is why the addresses are compared.
    EXPECT_EQ(&Module().GetBodyVelocity(velocity, body), &velocity);
    ExpectNear(velocity, Vector3(4, 5, 6));

    m_Manager->SetGravity(Vector3(0, -3, 1));
    Vector3 gravity;
    ExpectNear(Module().GetGravity(gravity), Vector3(0, -3, 1));
    EXPECT_FALSE(Module().IsBodyKinematic(body));
    body->SetKinematic(true);
    EXPECT_TRUE(Module().IsBodyKinematic(body));
}

TEST_F(PhysicsModuleInterfaceTest, TheCapsuleValueChangesTheLiveShapeAndTheMass)
{
    Entity* entity = MakeNode();
    auto* capsule = Add<CapsuleCollider>(entity);
    PhysicsBody* body = Add<PhysicsBody>(entity);
    // Radius 0.5 and height 1 leave no cylinder: the capsule is a ball.
    const float massBefore = body->GetMass();
    const Vector3 inertiaBefore = body->GetInertiaTensor();
    const Vector3 centreBefore = body->GetCenterOfMass();
    // The radius goes from 0.5 to 1. The change has to reach the shape in the scene and the body's
    // mass properties, not just the component.
    Module().SetCapsuleValue(capsule, 1.0f);
    const Vector3 inertiaAfter = body->GetInertiaTensor();
    float radius = 0, half = 0;
    ASSERT_TRUE(capsule->GetShape()->GetCapsuleGeometry(radius, half));
    EXPECT_NEAR(radius, 1.0f, 1e-5f);
    // The body keeps its mass and takes the inertia of the larger ball: twice
    // the radius at the same mass is four times the tensor on every axis.
    EXPECT_EQ(body->GetMass(), massBefore);
    for (int axis = 0; axis < 3; ++axis)
    {
        // The ratio below needs a divisor above zero.
        ASSERT_GT(inertiaBefore[axis], 0.0f) << axis;
        EXPECT_NEAR(inertiaAfter[axis] / inertiaBefore[axis], 4.0f, 1e-2f) << axis;
    }
    ExpectNear(body->GetCenterOfMass(), centreBefore);
}

TEST_F(PhysicsModuleInterfaceTest, CollectCollidersWithAndWithoutInactiveAndDisabledOnes)
{
    // The root carries the enabled collider a, an active child carries b, which is disabled below,
    // and an inactive child carries the enabled c.
    Entity* root = MakeNode();
    auto* a = Add<BoxCollider>(root);
    Entity* child = MakeNode(root);
    auto* b = Add<SphereCollider>(child);
    Entity* hidden = MakeNode(root, false);
    hidden->SetActive(false);
    auto* c = Add<BoxCollider>(hidden);
    b->SetEnabled(false);
    struct Case
    {
        bool inactive, disabled;
        std::set<Collider*> expected;
    };
    // The two filters work independently: leaving out inactive objects drops c, and leaving out
    // disabled colliders drops b.
    const Case cases[] = {
        {true, true, {a, b, c}},
        {false, true, {a, b}},
        {true, false, {a, c}},
        {false, false, {a}},
    };
    for (const Case& k : cases)
    {
        DynamicArray<Collider*> out(MemoryCategory::Default);
        Module().CollectColliders(root, k.inactive, k.disabled, out);
        EXPECT_EQ(std::set<Collider*>(out.begin(), out.end()), k.expected) << k.inactive << k.disabled;
    }
}

TEST_F(PhysicsModuleInterfaceTest, PrimitivesOfBoxSphereAndCapsule)
{
    // The entity starts out not activated, so its position and scale are in place before
    // activation.
    Entity* entity = MakeNode(nullptr, false);
    TransformOf(entity)->SetLocalPosition(Vector3(1, 2, 3));
    TransformOf(entity)->SetLocalScale(Vector3(2, 1, 3));
    entity->Activate();
    auto* box = Add<BoxCollider>(entity);
    box->SetSize(Vector3(1, 2, 3));
    auto* sphere = Add<SphereCollider>(MakeNode(entity));
    // A negative radius has to be described by its magnitude, 0.5.
    sphere->SetRadius(-0.5f);
    Entity* capsuleNode = MakeNode();
    auto* capsule = Add<CapsuleCollider>(capsuleNode);
    capsule->SetRadius(0.5f);
    capsule->SetHeight(3.0f);

    ColliderPrimitive p;
    ASSERT_TRUE(Module().DescribeColliderPrimitive(box, p));
    EXPECT_EQ(p.kind, kColliderPrimitiveBox);
    EXPECT_EQ(p.collider, box);
    ExpectNear(p.position, Vector3(1, 2, 3));
    // Size times scale is (1*2, 2*1, 3*3) = (2, 2, 9). Halving gives the half extents, which are
    // then multiplied by the size factor.
    ExpectNear(p.size, Vector3(2, 2, 9) * (kColliderPrimitiveSizeFactor / 2.0f));
    EXPECT_EQ(p.mesh, nullptr);

    ASSERT_TRUE(Module().DescribeColliderPrimitive(sphere, p));
    EXPECT_EQ(p.kind, kColliderPrimitiveSphere);
    // The sphere is a child of the scaled entity and takes the largest of the scales 2, 1 and 3,
    // so its radius is 0.5 * 3 = 1.5 before the factor.
    const float s = kColliderPrimitiveSizeFactor * 0.5f * 3.0f;
    ExpectNear(p.size, Vector3(s, s, s));

    const float k = kColliderPrimitiveSizeFactor;
    struct Axis
    {
        int32_t direction;
        Vector3 along;
    };
    for (const Axis& a : {Axis{0, {1, 0, 0}}, Axis{1, {0, 1, 0}}, Axis{2, {0, 0, 1}}})
    {
        capsule->SetDirection(a.direction);
        ASSERT_TRUE(Module().DescribeColliderPrimitive(capsule, p));
        EXPECT_EQ(p.kind, kColliderPrimitiveCapsule);
        // Height 3 less two radii of 0.5 leaves a cylinder of length 2. The factor applies to the
        // radius and not to that length. The size is the same for all three directions, because
        // the rotation alone turns the capsule's up axis onto the chosen one.
        ExpectNear(p.size, Vector3(k * 0.5f, 2.0f + k * 0.5f, k * 0.5f));
        ExpectNear(RotateVectorByQuaternion(p.rotation, kColliderPrimitiveCapsuleUp), a.along);
    }
    // Null, an object that is not a collider, and a collider of a class with no primitive form
    // each answer false.
    EXPECT_FALSE(Module().DescribeColliderPrimitive(nullptr, p));
    EXPECT_FALSE(Module().DescribeColliderPrimitive(capsuleNode, p));
    EXPECT_FALSE(Module().DescribeColliderPrimitive(Add<TestSphereCollider>(MakeNode()), p));
}

TEST_F(PhysicsModuleInterfaceTest, FreeBlockFreesWithTheDefaultCategory)
{
    // FreeBlock takes no category, so the block must be allocated with the one it assumes. Passing
    // null has to be harmless.
    void* block = AllocateTagged(64, MemoryCategory::Default, 16, __FILE__, __LINE__);
    Module().FreeBlock(block);
    Module().FreeBlock(nullptr);
}

TEST_F(PhysicsModuleInterfaceTest, CookedBytesMakeTheSameMeshAsCooking)
{
    Mesh* cube = MakeCube();
    Matrix4x4 identity;
    identity.SetIdentity();
    struct Case
    {
        bool convex;
    };
    for (const Case& k : {Case{true}, Case{false}})
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        Module().CookConvexMesh(cube, k.convex, false, false, bytes);
        ASSERT_FALSE(bytes.empty()) << k.convex;
        // The flags have opposite senses: cooking asks whether the mesh is convex, while this call
        // asks whether it is a triangle mesh, hence the negation.
        auto* fromBytes = static_cast<PhysicsMesh*>(Module().CreateMeshFromCookedData(!k.convex, bytes.data(),
                                                                                     bytes.size()));
        auto* cooked = static_cast<PhysicsMesh*>(Module().CookMesh(cube, k.convex, false, identity, 0, 0.01f));
        ASSERT_NE(fromBytes, nullptr) << k.convex;
        ASSERT_NE(cooked, nullptr) << k.convex;
        EXPECT_EQ(fromBytes->GetGeometryType(),
                  k.convex ? PhysicsGeometryType::ConvexMesh : PhysicsGeometryType::TriangleMesh);
        EXPECT_EQ(SortedVertices(*fromBytes), SortedVertices(*cooked)) << k.convex;
        EXPECT_EQ(TriangleCorners(*fromBytes), TriangleCorners(*cooked)) << k.convex;
        // A hull reports no triangles, so in that round the triangle comparison above matches two
        // empty sets and the vertices carry the check. The cube cooked as triangles keeps all
        // twelve.
        EXPECT_EQ(fromBytes->GetTriangleCount(), k.convex ? 0u : 12u);
        Module().ReleaseSdkObject(fromBytes);
        Module().ReleaseSdkObject(cooked);
    }

    // Bytes that are not a sound cooked mesh of the asked kind: null and one error each.
    DynamicArray<uint8_t> hull(MemoryCategory::Default);
    Module().CookConvexMesh(cube, true, false, false, hull);
    ASSERT_GE(hull.size(), sizeof(CookedMeshHeader));
    std::vector<uint8_t> good(hull.begin(), hull.end());
    // Each copy starts from good bytes and is spoiled in one way, so a row that fails points to a
    // single check in the reader.
    std::vector<uint8_t> badMagic = good, badVersion = good, shortened = good, hugeCount = good;
    badMagic[0] ^= 0xFF;
    badVersion[4] = 99;
    shortened.resize(good.size() - 5);
    // Read as little-endian, bytes 16 to 19 become 0x7FFFFFFF, far more elements than the data
    // hold. Multiplying such a count by an element size in 32 bits would wrap round and could slip
    // past a length check.
    hugeCount[16] = 0xFF, hugeCount[17] = 0xFF, hugeCount[18] = 0xFF, hugeCount[19] = 0x7F;
    struct Bad
    {
        const char* what;
        bool triangleMesh;
        const std::vector<uint8_t>* bytes;
        size_t size;
    };
    const Bad bad[] = {
        {"a hull asked for as triangles", true, &good, good.size()},
        {"wrong magic", false, &badMagic, badMagic.size()},
        {"other version", false, &badVersion, badVersion.size()},
        {"cut short", false, &shortened, shortened.size()},
        {"a count past the bytes", false, &hugeCount, hugeCount.size()},
        {"only part of the header", false, &good, 20},
    };
    for (const Bad& b : bad)
    {
        // A capture opened for each row keeps the errors of one row out of the count of the next.
        LogCapture capture;
        EXPECT_EQ(Module().CreateMeshFromCookedData(b.triangleMesh, b.bytes->data(), uint32_t(b.size)), nullptr)
            << b.what;
        EXPECT_EQ(ErrorCount(), 1) << b.what;
    }
}

TEST_F(PhysicsModuleInterfaceTest, HeightFieldsCarryBodiesAndBadDescriptionsGiveAnError)
{
    // 5 x 5 samples at height 6 under scale 0.5: the ground stands at y = 3.
    std::vector<PhysicsHeightFieldSample> samples(25);
    for (PhysicsHeightFieldSample& s : samples)
        s.height = 6;
    PhysicsHeightFieldDesc desc;
    desc.rows = 5;
    desc.columns = 5;
    desc.samples = samples.data();
    desc.heightScale = 0.5f;
    void* made = Module().CreateHeightField(desc);
    ASSERT_NE(made, nullptr);
    // A void pointer must be cast back to the type it was handed out as, here the layer's base
    // object, before going down to the height field. A direct cast would give a wrong address if
    // the base did not lie at the start.
    auto* field = static_cast<PhysicsHeightField*>(static_cast<PhysicsLayerObject*>(made));
    EXPECT_EQ(field->GetRowCount(), 5u);
    // The actor is shifted so that the ground spreads round the origin, under the sphere that
    // starts at x = z = 0.5.
    PhysicsActor* ground = GetSdkScene()->CreateActor(kPhysicsActorStatic, Vector3(-2, 0, -2));
    ASSERT_NE(CreateHeightFieldShape(*ground, *field, *GetDefaultSdkMaterial()), nullptr);
    // The test gives up its hold on the field before the simulation, so the shape has to keep the
    // field alive by itself.
    Module().ReleaseSdkObject(made);

    Entity* entity = MakeNode(nullptr, false);
    TransformOf(entity)->SetLocalPosition(Vector3(0.5f, 6, 0.5f));
    entity->Activate();
    Add<TestSphereCollider>(entity);
    PhysicsBody* body = Add<PhysicsBody>(entity);
    // 150 steps of 1/60 s make 2.5 seconds, time for the sphere to fall from 6 and settle. Ground
    // at 3 plus a radius of 0.5 puts its centre at 3.5.
    for (int i = 0; i < 150; ++i)
        Step(1.0f / 60.0f);
    EXPECT_NEAR(body->actor->GetPosition().y, 3.5f, 0.05f) << "the sphere rests on the sampled height";
    ground->Release();

    struct Bad
    {
        const char* what;
        uint32_t rows;
        const PhysicsHeightFieldSample* samples;
        float rowScale;
    };
    const Bad bad[] = {{"one row", 1, samples.data(), 1.0f},
                       {"no samples", 5, nullptr, 1.0f},
                       {"zero row scale", 5, samples.data(), 0.0f}};
    for (const Bad& b : bad)
    {
        LogCapture capture;
        // Starts from the description that worked above, so the one bad value in the row is the
        // cause of the refusal.
        PhysicsHeightFieldDesc wrong = desc;
        wrong.rows = b.rows;
        wrong.samples = b.samples;
        wrong.rowScale = b.rowScale;
        EXPECT_EQ(Module().CreateHeightField(wrong), nullptr) << b.what;
        EXPECT_EQ(ErrorCount(), 1) << b.what;
    }
}

// The user pointer is what the test gave to OverlapBoxCallback and must point to a vector of
// Collider pointers, since the cast is unchecked. A collider handed over twice is stored twice.
void CollectOverlap(Collider* collider, void* user)
{
    static_cast<std::vector<Collider*>*>(user)->push_back(collider);
}

TEST_F(PhysicsModuleInterfaceTest, OverlapBoxHandsTheCollidersToTheCallback)
{
    auto boxAt = [this](const Vector3& position, uint32_t layer) {
        Entity* entity = MakeNode(nullptr, false);
        entity->SetLayer(layer);
        TransformOf(entity)->SetLocalPosition(position);
        entity->Activate();
        return Add<BoxCollider>(entity);
    };
    BoxCollider* a = boxAt(Vector3(0, 0, 0), 0);
    BoxCollider* b = boxAt(Vector3(1, 0, 0), 3);
    BoxCollider* trigger = boxAt(Vector3(0, 1, 0), 0);
    trigger->SetIsTrigger(true);
    // This box lies out of the query's reach, so it is expected in none of the rows.
    boxAt(Vector3(9, 0, 0), 0);
    struct Case
    {
        uint32_t mask;
        int32_t triggerMode;
        std::set<Collider*> expected;
    };
    // Trigger mode 1 leaves the trigger out and mode 2 takes it in. The last mask clears bit 3,
    // which drops b on layer 3.
    const Case cases[] = {
        {~0u, 1, {a, b}},
        {~0u, 2, {a, b, trigger}},
        {~(1u << 3), 2, {a, trigger}},
    };
    for (const Case& k : cases)
    {
        std::vector<Collider*> seen;
        Module().OverlapBoxCallback(Vector3(0.5f, 0.5f, 0), Vector3(1, 1, 1), Quaternion::Identity(), k.mask,
                                    k.triggerMode, &CollectOverlap, &seen);
        // The size is checked besides the set, because a set would hide a collider that was
        // reported twice.
        EXPECT_EQ(seen.size(), k.expected.size()) << "each collider once";
        EXPECT_EQ(std::set<Collider*>(seen.begin(), seen.end()), k.expected) << k.mask << " " << k.triggerMode;
    }
}

TEST_F(PhysicsModuleInterfaceTest, MeshReferencesAndTheMeshPrimitive)
{
    Mesh* cube = MakeCube();
    Entity* entity = MakeNode(nullptr, false);
    TransformOf(entity)->SetLocalPosition(Vector3(1, 2, 3));
    TransformOf(entity)->SetLocalRotation(Quaternion(0, 0.6f, 0, 0.8f));
    TransformOf(entity)->SetLocalScale(Vector3(2, 3, 4));
    entity->Activate();
    auto* holder = Add<MeshHolder>(entity);
    holder->SetMeshRef(cube->GetInstanceId());
    // The collider is made on its own and gets its mesh and convex flag first, so it is fully set
    // up when it joins the entity.
    auto* collider = Make<MeshCollider>();
    collider->Reset();
    collider->SetMesh(cube->GetInstanceId());
    collider->SetConvex(true);
    entity->AddComponent(collider);
    auto* box = Add<BoxCollider>(MakeNode());

    EXPECT_EQ(Module().GetMeshHolderMesh(holder), cube->GetInstanceId());
    EXPECT_EQ(Module().GetMeshColliderMesh(collider), cube->GetInstanceId());
    // An object of the wrong class and null both answer 0 instead of failing.
    EXPECT_EQ(Module().GetMeshHolderMesh(collider), 0);
    EXPECT_EQ(Module().GetMeshColliderMesh(box), 0);
    EXPECT_EQ(Module().GetMeshHolderMesh(nullptr), 0);

    ColliderPrimitive p;
    ASSERT_TRUE(Module().DescribeColliderPrimitive(collider, p));
    EXPECT_EQ(p.kind, kColliderPrimitiveMesh);
    EXPECT_EQ(p.collider, collider);
    EXPECT_EQ(p.mesh, cube);
    ExpectNear(p.position, Vector3(1, 2, 3));
    EXPECT_NEAR(p.rotation.y, 0.6f, 1e-5f);
    EXPECT_NEAR(p.rotation.w, 0.8f, 1e-5f);
    // For a mesh the size is the entity's scale itself, without the size factor used for boxes,
    // spheres and capsules.
    ExpectNear(p.size, Vector3(2, 3, 4));

    collider->SetMesh(0);
    EXPECT_FALSE(Module().DescribeColliderPrimitive(collider, p)) << "a mesh reference that does not resolve";
}

class NoEngineInterfaceTest : public PhysicsModuleInterfaceTest
{
protected:
    void SetUp() override
    {
        // The failure has to be arranged before the base fixture runs, because that is where the
        // engine would start.
        SetPhysicsLayerFailure(PhysicsLayerFailure::Sdk);
        PhysicsModuleInterfaceTest::SetUp();
    }
};

TEST_F(NoEngineInterfaceTest, EveryOperationAnswersEmpty)
{
    ASSERT_EQ(GetSdkPhysics(), nullptr);
    Entity* entity = MakeNode();
    Add<BoxCollider>(entity);
    PhysicsBody* body = Add<PhysicsBody>(entity);
    // The kinematic flag, like the gravity below, is something a working module would report, so
    // the empty answers come from the absent engine and not from idle objects.
    body->SetKinematic(true);
    auto* capsule = Add<CapsuleCollider>(MakeNode());
    m_Manager->SetGravity(Vector3(0, -3, 0));
    PhysicsModuleInterface& module = Module();
    BodyState state;
    state.position = Vector3(1, 1, 1);
    module.SetBodyState(body, state);
    BodyState read;
    // Filled with nines so that the zero afterwards shows the output being cleared and not merely
    // left alone.
    read.position = Vector3(9, 9, 9);
    module.GetBodyState(body, read);
    EXPECT_EQ(read.position, Vector3::Zero);
    Vector3 v(1, 1, 1);
    EXPECT_EQ(module.GetBodyVelocity(v, body), Vector3::Zero);
    EXPECT_EQ(module.GetGravity(v), Vector3::Zero);
    EXPECT_FALSE(module.IsBodyKinematic(body));
    module.SetCapsuleValue(capsule, 3.0f);
    EXPECT_NE(capsule->GetRadius(), 3.0f);
    EXPECT_EQ(module.BuildScriptCollision(0), nullptr);
    EXPECT_EQ(module.CreateMeshFromCookedData(true, "abc", 3), nullptr);
    DynamicArray<Collider*> out(MemoryCategory::Default);
    module.CollectColliders(entity, true, true, out);
    EXPECT_TRUE(out.empty());
    // The argument is no SDK object but a local of this test, so the call must return without
    // touching it.
    module.ReleaseSdkObject(&state);
    // Four samples for two rows and two columns make a complete description, so the null below is
    // not due to bad input.
    std::vector<PhysicsHeightFieldSample> samples(4);
    PhysicsHeightFieldDesc desc;
    desc.rows = 2;
    desc.columns = 2;
    desc.samples = samples.data();
    EXPECT_EQ(module.CreateHeightField(desc), nullptr);
    std::vector<Collider*> seen;
    module.OverlapBoxCallback(Vector3::Zero, Vector3(5, 5, 5), Quaternion::Identity(), ~0u, 2, &CollectOverlap, &seen);
    EXPECT_TRUE(seen.empty());
    Mesh* cube = MakeCube();
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    // The byte put in beforehand shows that the output is emptied even when nothing is cooked.
    bytes.PushBack(1);
    module.CookConvexMesh(cube, true, false, false, bytes);
    EXPECT_TRUE(bytes.empty());
    auto* holder = Add<MeshHolder>(entity);
    holder->SetMeshRef(cube->GetInstanceId());
    // The holder does refer to the cube, yet without the engine the answer is 0.
    EXPECT_EQ(module.GetMeshHolderMesh(holder), 0);

    QueryHit hit;
    // The query module still exists without the engine, and its ray query answers false.
    PhysicsQueryModuleInterface* queries = GetPhysicsQueryModule();
    ASSERT_NE(queries, nullptr);
    EXPECT_FALSE(queries->Raycast(Ray(Vector3::Zero, Vector3(1, 0, 0)), 10.0f, ~0u, 0, &hit));
}

} // namespace
