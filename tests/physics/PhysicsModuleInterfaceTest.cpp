#include "BodyTestSupport.h"

#include "math/Ray.h"
#include "physics/PhysicsQueryModule.h"
#include "physics/PrimitiveColliders.h"

#include <cstring>
#include <iterator>
#include <set>

namespace
{

// The dispatch-table slot of a virtual member (the Itanium form of a
// pointer to a virtual member holds 1 + its byte offset in the table).
template <class F> ptrdiff_t Slot(F function)
{
    struct
    {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    } raw;
    static_assert(sizeof(raw) == sizeof(function));
    std::memcpy(&raw, &function, sizeof(raw));
    return ptrdiff_t((raw.pointer - 1) / sizeof(void*));
}

TEST(PhysicsModuleDispatchTest, TheOperationsOtherModulesRelyOnKeepTheirSlots)
{
    using I = PhysicsModuleInterface;
    // Slots 0 and 1: the destructors of every module interface.
    const ptrdiff_t first[] = {
        Slot(&I::SetBodyState),     Slot(&I::GetBodyState),      Slot(&I::GetBodyVelocity),
        Slot(&I::GetGravity),       Slot(&I::IsBodyKinematic),   Slot(&I::SetCapsuleValue),
        Slot(&I::BuildScriptCollision), Slot(&I::CookMesh),      Slot(&I::CreateHeightField),
        Slot(&I::ReleaseSdkObject), Slot(&I::FreeBlock),         Slot(&I::CreateMeshFromCookedData),
        Slot(&I::OverlapBoxCallback), Slot(&I::CookConvexMesh),  Slot(&I::GetMeshHolderMesh),
        Slot(&I::GetMeshColliderMesh), Slot(&I::CollectColliders), Slot(&I::DescribeColliderPrimitive),
    };
    for (size_t i = 0; i < std::size(first); ++i)
        EXPECT_EQ(first[i], ptrdiff_t(2 + i)) << i;

    using Q = PhysicsQueryModuleInterface;
    const ptrdiff_t queries[] = {Slot(&Q::CollideParticles), Slot(&Q::TestParticlesAgainstColliders),
                                 Slot(&Q::Raycast), Slot(&Q::RaycastMulti), Slot(&Q::GetHitEntity)};
    for (size_t i = 0; i < std::size(queries); ++i)
        EXPECT_EQ(queries[i], ptrdiff_t(2 + i)) << i;
}

class PhysicsModuleInterfaceTest : public BodyTest
{
protected:
    PhysicsModuleInterface& Module() { return *GetPhysicsModule(); }
    void SetUp() override
    {
        BodyTest::SetUp();
        CreatePhysicsModuleInterface();
    }
    void TearDown() override
    {
        DestroyPhysicsModuleInterface();
        BodyTest::TearDown();
    }
};

TEST_F(PhysicsModuleInterfaceTest, BodyStateRoundTripsAndGravityIsTheManagers)
{
    Entity* entity = MakeNode();
    Add<TestSphereCollider>(entity);
    PhysicsBody* body = Add<PhysicsBody>(entity);
    BodyState state;
    state.position = Vector3(1, 2, 3);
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
    body->SetDensity(1.0f);
    const float before = body->GetMass();
    Module().SetCapsuleValue(capsule, 1.0f);
    float radius = 0, half = 0;
    ASSERT_TRUE(capsule->GetShape()->GetCapsuleGeometry(radius, half));
    EXPECT_NEAR(radius, 1.0f, 1e-5f);
    body->SetDensity(1.0f);
    EXPECT_GT(body->GetMass(), before);
}

TEST_F(PhysicsModuleInterfaceTest, CollectCollidersWithAndWithoutInactiveAndDisabledOnes)
{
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
    Entity* entity = MakeNode(nullptr, false);
    TransformOf(entity)->SetLocalPosition(Vector3(1, 2, 3));
    TransformOf(entity)->SetLocalScale(Vector3(2, 1, 3));
    entity->Activate();
    auto* box = Add<BoxCollider>(entity);
    box->SetSize(Vector3(1, 2, 3));
    auto* sphere = Add<SphereCollider>(MakeNode(entity));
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
    ExpectNear(p.size, Vector3(2, 2, 9) * (kColliderPrimitiveSizeFactor / 2.0f));
    EXPECT_EQ(p.mesh, nullptr);

    ASSERT_TRUE(Module().DescribeColliderPrimitive(sphere, p));
    EXPECT_EQ(p.kind, kColliderPrimitiveSphere);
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
        ExpectNear(p.size, Vector3(k * 0.5f, 2.0f + k * 0.5f, k * 0.5f));
        ExpectNear(RotateVectorByQuaternion(p.rotation, kColliderPrimitiveCapsuleUp), a.along);
    }
    EXPECT_FALSE(Module().DescribeColliderPrimitive(nullptr, p));
    EXPECT_FALSE(Module().DescribeColliderPrimitive(capsuleNode, p));
    EXPECT_FALSE(Module().DescribeColliderPrimitive(Add<TestSphereCollider>(MakeNode()), p));
}

TEST_F(PhysicsModuleInterfaceTest, FreeBlockFreesWithTheDefaultCategory)
{
    void* block = AllocateTagged(64, MemoryCategory::Default, 16, __FILE__, __LINE__);
    Module().FreeBlock(block);
    Module().FreeBlock(nullptr);
}

class NoEngineInterfaceTest : public PhysicsModuleInterfaceTest
{
protected:
    void SetUp() override
    {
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
    body->SetKinematic(true);
    auto* capsule = Add<CapsuleCollider>(MakeNode());
    m_Manager->SetGravity(Vector3(0, -3, 0));
    PhysicsModuleInterface& module = Module();
    BodyState state;
    state.position = Vector3(1, 1, 1);
    module.SetBodyState(body, state);
    BodyState read;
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
    module.ReleaseSdkObject(&state);

    QueryHit hit;
    PhysicsQueryModuleInterface* queries = GetPhysicsQueryModule();
    ASSERT_NE(queries, nullptr);
    EXPECT_FALSE(queries->Raycast(Ray(Vector3::Zero, Vector3(1, 0, 0)), 10.0f, ~0u, 0, &hit));
}

} // namespace
