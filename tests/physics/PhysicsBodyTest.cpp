/*
 * Tests a physics body from its stored bytes to the forces on its engine actor. The cases follow
 * the actor as it is made on waking, leaves and re-enters the scene, is destroyed or is taken away
 * at shutdown, and check what happens to the colliders, depth list and interpolation node that
 * hang on it. The rest drive the setters, transform and animation messages, forces, teleports and
 * shape filter data. Many cases write fields or the actor directly, past the setters, so that the
 * call under test is the one that makes the difference.
 */
#include "BodyTestSupport.h"

#include "object/serialize/LayoutTreeReader.h"

#include <algorithm>
#include <limits>

namespace
{

constexpr int32_t kOldBodyClassId = 9903;

// The stored layout of a body before the lock bits: a rotation-freeze bool.
class OldPhysicsBody : public Component
{
    GANNET_CLASS(OldPhysicsBody, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    // The order and the Align calls fix the byte layout. Counted from m_Mass, the three floats
    // take 12 bytes, the three single bytes and one of padding reach 16, and the freeze flag with
    // its padding puts m_CollisionDetection at 20.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(1);
        TransferField(pass, mass, "m_Mass");
        TransferField(pass, drag, "m_Drag");
        TransferField(pass, angularDrag, "m_AngularDrag");
        TransferField(pass, useGravity, "m_UseGravity");
        TransferField(pass, isKinematic, "m_IsKinematic");
        TransferField(pass, interpolate, "m_Interpolate");
        pass.Align();
        TransferField(pass, freeze, "m_FreezeRotation");
        pass.Align();
        TransferField(pass, detection, "m_CollisionDetection");
    }
    // The test looks for these values after the read. A mass of 3 differs from a new body's 1, so
    // a field that was skipped shows up.
    float mass = 3.0f;
    float drag = 0.5f;
    float angularDrag = 0.25f;
    bool useGravity = false;
    bool isKinematic = true;
    uint8_t interpolate = 2;
    bool freeze = false;
    int32_t detection = 1;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OldPhysicsBody)

class PhysicsBodyTest : public BodyTest
{
protected:
    // The class has to be registered before a test can make one of its objects.
    void RegisterMoreClasses() override { RegisterClass<OldPhysicsBody>({kOldBodyClassId, "OldPhysicsBody"}); }

    // A body (and a sphere collider when asked) on a new active entity.
    PhysicsBody* MakeBody(Entity** entityOut = nullptr, bool withSphere = true, Entity* parent = nullptr)
    {
        // The sphere goes on before the body, so a body made here finds its collider at once.
        // Tests that need the other order pass withSphere as false and add colliders themselves.
        Entity* entity = MakeNode(parent);
        if (withSphere)
            Add<TestSphereCollider>(entity);
        PhysicsBody* body = Add<PhysicsBody>(entity);
        if (entityOut)
            *entityOut = entity;
        return body;
    }
    static std::vector<uint8_t> Write(SceneObject& object)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        // EXPECT and not ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns one.
        EXPECT_TRUE(WriteObjectToMemory(bytes, object, kTransferKeepOwner));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    // Plays the part of loading old data: stored is written with its own layout, a layout tree
    // describes those bytes, and target reads them through the tree. The write and the tree must
    // use the same transfer flags, or the tree would not describe the bytes. An ASSERT that fails
    // in here leaves just this helper, and the calling test goes on.
    static void ReadWithLayoutOf(SceneObject& stored, SceneObject& target)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        ASSERT_TRUE(WriteObjectToMemory(bytes, stored, kTransferKeepOwner));
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(stored, tree, kTransferKeepOwner);
        ByteArrayBlockSource source(bytes);
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&source);
        target.TransferLayoutTreeRead(reader);
        reader.End();
        EXPECT_FALSE(reader.HasError());
    }
    // Tells messages apart by the source line they were logged from, not by their text. The
    // comparison adds 0 or 1 to the count.
    static int CountLines(int line)
    {
        int count = 0;
        for (const auto& r : LogCapture::Records())
            count += r.line == line;
        return count;
    }
};

// ---- stored form --------------------------------------------------------------------------------------

TEST_F(PhysicsBodyTest, TheStoredFormIsVersion2WithTheLockBitsAfterTheAlignedBytes)
{
    auto* body = MakeLoose<PhysicsBody>();
    body->mass = 2.5f;
    body->linearDamping = 0.5f;
    body->angularDamping = 0.125f;
    body->useGravity = false;
    body->isKinematic = true;
    body->interpolation = 1;
    body->constraints = 0x4A;
    body->collisionDetection = 2;
    std::vector<uint8_t> expected;
    AppendFloat(expected, 2.5f);
    AppendFloat(expected, 0.5f);
    AppendFloat(expected, 0.125f);
    // Gravity off, kinematic on, interpolation 1, then one byte of padding, so the lock bits start
    // at offset 16.
    expected.insert(expected.end(), {0, 1, 1, 0});
    AppendWord(expected, 0x4A);
    AppendWord(expected, 2);
    const std::vector<uint8_t> bytes = Write(*body);
    EXPECT_EQ(bytes, expected);

    auto* read = MakeLoose<PhysicsBody>();
    DynamicArray<uint8_t> stored(MemoryCategory::Default);
    for (uint8_t b : bytes)
        stored.PushBack(b);
    ASSERT_TRUE(ReadObjectFromMemory(*read, stored, kTransferKeepOwner));
    EXPECT_EQ(read->mass, 2.5f);
    EXPECT_EQ(read->angularDamping, 0.125f);
    EXPECT_FALSE(read->useGravity);
    EXPECT_TRUE(read->isKinematic);
    EXPECT_EQ(read->interpolation, 1);
    EXPECT_EQ(read->constraints, 0x4A);
    EXPECT_EQ(read->collisionDetection, 2);

    // The layout tree is checked apart from the bytes because the version and the flags of a field
    // are kept there and do not appear in the data.
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*body, tree, kTransferKeepOwner);
    EXPECT_EQ(tree.GetNode(0).version, kPhysicsBodyVersion);
    bool found = false;
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
        if (std::strcmp(LayoutTreeIterator(&tree, i).Name(), "m_Constraints") == 0)
        {
            found = true;
            // Both bits of the mask must be set; other flags on the node are not looked at.
            EXPECT_EQ(tree.GetNode(i).metaFlags & 0x400001u, 0x400001u);
        }
    EXPECT_TRUE(found);
}

TEST_F(PhysicsBodyTest, AVersion1LayoutTurnsTheRotationFreezeIntoTheRotationLocks)
{
    for (const bool freeze : {true, false})
    {
        auto* old = MakeLoose<OldPhysicsBody>();
        old->freeze = freeze;
        auto* body = MakeLoose<PhysicsBody>();
        // Starts with a lock that the old data does not have, so the read has to replace the bits.
        // Without a freeze the result must be 0 and not the 2 left over.
        body->constraints = 0x2;
        ReadWithLayoutOf(*old, *body);
        // 112 is 16 + 32 + 64, the three rotation locks.
        EXPECT_EQ(body->constraints, freeze ? 112 : 0);
        EXPECT_EQ(body->mass, 3.0f);
        EXPECT_EQ(body->interpolation, 2);
        EXPECT_EQ(body->collisionDetection, 1);
    }
}

// ---- actor life cycle ---------------------------------------------------------------------------------

TEST_F(PhysicsBodyTest, WakingMakesOneActorInTheSceneWithTheBodysSettings)
{
    // Set before the body wakes, because the new actor takes its position iterations and sleep
    // threshold from the manager.
    m_Manager->SetSolverIterationCount(9);
    m_Manager->SetSleepThreshold(0.25f);
    Entity* entity = MakeNode();
    // Made in steps instead of with Add: AddComponent wakes the body and makes the actor, so the
    // fields have to be filled in before it.
    auto* body = Make<PhysicsBody>();
    body->Reset();
    body->mass = 3.0f;
    body->linearDamping = 0.5f;
    body->useGravity = false;
    body->isKinematic = true;
    entity->AddComponent(body);

    ASSERT_NE(body->actor, nullptr);
    EXPECT_EQ(DynamicsInScene(), 1u);
    EXPECT_EQ(body->actor->GetScene(), GetSdkScene());
    // The actor points back at its component, which is the way from an engine object to the body.
    EXPECT_EQ(body->actor->userData, body);
    uint32_t position, velocity;
    body->actor->GetSolverIterationCounts(position, velocity);
    EXPECT_EQ(position, 9u);
    EXPECT_EQ(velocity, uint32_t(kDefaultSolverVelocityIterationCount));
    EXPECT_EQ(body->actor->GetSleepThreshold(), 0.25f);
    EXPECT_EQ(body->actor->GetMass(), 3.0f);
    // The entity has no collider, so there is no shape to take a tensor from.
    ExpectNear(body->actor->GetMassSpaceInertiaTensor(), Vector3(1, 1, 1));
    EXPECT_EQ(body->actor->GetLinearDamping(), 0.5f);
    EXPECT_EQ(body->actor->GetAngularDamping(), kDefaultAngularDamping);
    EXPECT_TRUE(body->actor->GetActorFlags() & kPhysicsActorDisableGravity);
    EXPECT_TRUE(body->actor->GetRigidBodyFlags() & kPhysicsRigidBodyKinematic);
    EXPECT_TRUE(body->IsInScene());

    // On an inactive entity the actor is made but stays outside the scene.
    Entity* off = MakeNode(nullptr, false);
    PhysicsBody* outside = Add<PhysicsBody>(off);
    ASSERT_NE(outside->actor, nullptr);
    EXPECT_EQ(outside->actor->GetScene(), nullptr);
    EXPECT_FALSE(outside->depthLink.IsInList());
    EXPECT_EQ(DynamicsInScene(), 1u);
}

TEST_F(PhysicsBodyTest, TheBodySitsInTheDepthListOfItsAncestorCountUpTo63)
{
    Entity* root = MakeNode();
    Entity* middle = MakeNode(root);
    PhysicsBody* body = MakeBody(nullptr, false, middle);
    // Two ancestors put the body in list 2. Its prev is the list head itself, so it is also the
    // first entry there.
    EXPECT_EQ(body->depthLink.prev, &m_Manager->bodiesByDepth[2]);

    Entity* parent = root;
    // The root has depth 0, so 63 more nodes end at depth 63. The body made below sits on a child
    // of that, at depth 64, one past the last list: it is logged once and kept in list 63.
    for (int i = 0; i < 63; ++i)
        parent = MakeNode(parent);
    ASSERT_EQ(TransformOf(parent)->GetDepth(), 63);
    LogCapture log;
    PhysicsBody* deep = MakeBody(nullptr, false, parent);
    ASSERT_EQ(CountLines(kBodyTooDeepLine), 1);
    for (const auto& r : LogCapture::Records())
        if (r.line == kBodyTooDeepLine)
        {
            EXPECT_EQ(r.mode, 1u);
            EXPECT_EQ(r.context, deep);
        }
    EXPECT_EQ(deep->depthLink.prev, &m_Manager->bodiesByDepth[63]);
}

TEST_F(PhysicsBodyTest, LeavingAndReenteringTheSceneCarriesTheMotionStateOverWithLockedAxesZeroed)
{
    Entity* entity = nullptr;
    PhysicsBody* body = MakeBody(&entity);
    // Otherwise the tensor set by hand below would be worked out again from the sphere.
    body->automaticInertia = false;
    // Written to the field and not through SetConstraints, so the running actor keeps its full
    // velocities until the locks are applied on re-entry.
    body->constraints = kLockPositionY | kLockRotationX;
    PhysicsActor* first = body->actor;
    first->SetMassSpaceInertiaTensor(Vector3(2, 3, 4));
    first->SetLinearVelocity(Vector3(1, 2, 3));
    first->SetAngularVelocity(Vector3(4, 5, 6));
    // Neither count is in the range the body keeps: on re-entry 300 comes back as 255 and 0 as 1.
    first->SetSolverIterationCounts(300, 0);
    first->SetSleepThreshold(0.75f);
    first->SetMaxAngularVelocity(11.0f);
    first->SetMinCcdAdvanceCoefficient(0.4f);

    // Leaving the scene does not leave the body without an actor; it still has one that is in no
    // scene, and this carries the state until the entity is active again.
    entity->Deactivate(0);
    ASSERT_NE(body->actor, nullptr);
    EXPECT_EQ(body->actor->GetScene(), nullptr);
    EXPECT_EQ(DynamicsInScene(), 0u);
    EXPECT_FALSE(body->depthLink.IsInList());

    entity->Activate();
    // Read again from the body, since first need not be its actor any more.
    PhysicsActor* actor = body->actor;
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->GetScene(), GetSdkScene());
    EXPECT_EQ(DynamicsInScene(), 1u);
    ExpectNear(actor->GetLinearVelocity(), Vector3(1, 0, 3));
    ExpectNear(actor->GetAngularVelocity(), Vector3(0, 5, 6));
    // The lock on rotation x zeroes the inertia about x as well as the spin, so (2, 3, 4) turns
    // into (0, 3, 4). The position lock on y touches the linear velocity alone.
    ExpectNear(actor->GetMassSpaceInertiaTensor(), Vector3(0, 3, 4));
    uint32_t position, velocity;
    actor->GetSolverIterationCounts(position, velocity);
    EXPECT_EQ(position, 255u);
    EXPECT_EQ(velocity, 1u);
    EXPECT_EQ(actor->GetSleepThreshold(), 0.75f);
    EXPECT_EQ(actor->GetMaxAngularVelocity(), 11.0f);
    EXPECT_EQ(actor->GetMinCcdAdvanceCoefficient(), 0.4f);
    EXPECT_TRUE(body->depthLink.IsInList());
}

TEST_F(PhysicsBodyTest, DestroyingTheActorMovesTheCollidersUpOrMakesThemStatic)
{
    Entity* top = nullptr;
    PhysicsBody* upper = MakeBody(&top, false);
    Entity* child = MakeNode(top);
    // Added before the lower body exists, so the collider has to move from the upper body to the
    // lower one, as the ASSERT below confirms.
    auto* collider = Add<TestSphereCollider>(child);
    PhysicsBody* lower = Add<PhysicsBody>(child);
    lower->SetInterpolation(kInterpolationInterpolate);
    ASSERT_NE(lower->GetInterpolationNode(), nullptr);
    ASSERT_EQ(collider->GetAttachedBody(), lower);

    // The collider goes to the next body up the hierarchy and its shape lands on that actor. The
    // interpolation node and the place in the depth list go with the destroyed actor.
    lower->DestroyActor(true);
    EXPECT_EQ(lower->actor, nullptr);
    EXPECT_EQ(lower->GetInterpolationNode(), nullptr);
    EXPECT_FALSE(lower->depthLink.IsInList());
    EXPECT_EQ(collider->GetAttachedBody(), upper);
    EXPECT_EQ(upper->actor->GetShapeCount(), 1u);

    // Without a body further up the collider becomes static.
    Entity* lone = nullptr;
    PhysicsBody* only = MakeBody(&lone, false);
    auto* below = Add<TestSphereCollider>(MakeNode(lone));
    ASSERT_EQ(below->GetAttachedBody(), only);
    only->DestroyActor(true);
    ASSERT_NE(below->GetShape(), nullptr);
    EXPECT_EQ(below->GetShape()->GetActor()->GetKind(), kPhysicsActorStatic);
    EXPECT_EQ(below->GetAttachedBody(), nullptr);
    EXPECT_EQ(StaticsInScene(), 1u);
}

TEST_F(PhysicsBodyTest, ShuttingTheEngineDownTakesTheActorsAndShapesFromTheComponentsFirst)
{
    Entity* entity = nullptr;
    PhysicsBody* body = MakeBody(&entity);
    auto* attached = entity->GetComponent<TestSphereCollider>();
    TestSphereCollider* lone = Add<TestSphereCollider>(MakeNode());
    // This actor is in no scene, so walking the scene's actors would not reach it; shutdown has to
    // clear its pointer too.
    PhysicsBody* outside = Add<PhysicsBody>(MakeNode(nullptr, false));
    ASSERT_NE(outside->actor, nullptr);
    ShutdownPhysics();
    EXPECT_EQ(body->actor, nullptr);
    EXPECT_EQ(outside->actor, nullptr);
    EXPECT_EQ(attached->GetShape(), nullptr);
    EXPECT_EQ(lone->GetShape(), nullptr);
    // Started again so that the components, whose engine pointers are now null, are destroyed with
    // physics running.
    StartPhysics();
    // Destroying them now releases nothing twice (the address sanitizer's job).
}

// ---- mass properties ----------------------------------------------------------------------------------

TEST_F(PhysicsBodyTest, MassPropertiesFollowTheAutomaticFlagsAndTheSimulatedShapes)
{
    struct Case
    {
        const char* name;
        bool kinematic, autoInertia, autoCentre, sphere, trigger;
        float mass;
        Vector3 inertia, centre;
    };
    // Values that no computed case produces, so a tensor or centre that was left alone can be told
    // from one that was worked out.
    const Vector3 kept(7, 8, 9);
    const Vector3 keptCentre(0.25f, 0, 0);
    // A sphere of radius 0.5 and mass 2 has 0.4 x 2 x 0.25 = 0.2 about its centre. With the centre
    // kept 0.25 along x, the two axes across the shift gain 2 x 0.0625 = 0.125 and reach 0.325,
    // while the x axis stays at 0.2. With neither automatic flag set, even the mass stays at the 1
    // written to the actor before the call.
    const Case cases[] = {
        {"kinematic: the mass only", true, true, true, true, false, 2.0f, kept, keptCentre},
        {"neither automatic flag: nothing", false, false, false, true, false, 1.0f, kept, keptCentre},
        {"no shapes", false, true, true, false, false, 2.0f, kShapelessBodyInertia, Vector3::Zero},
        {"trigger only", false, true, true, true, true, 2.0f, kShapelessBodyInertia, Vector3::Zero},
        {"a sphere of mass 2", false, true, true, true, false, 2.0f, Vector3(0.2f, 0.2f, 0.2f), Vector3::Zero},
        {"the kept centre is the mass centre", false, true, false, true, false, 2.0f,
         Vector3(0.325f, 0.325f, 0.2f), keptCentre},
        {"the kept inertia comes back", false, false, true, true, false, 2.0f, kept, Vector3::Zero},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Entity* entity = MakeNode();
        if (c.sphere)
        {
            auto* sphere = Make<TestSphereCollider>();
            sphere->Reset();
            // Set before the sphere joins the entity, so its shape is a trigger from the start.
            sphere->SetIsTrigger(c.trigger);
            entity->AddComponent(sphere);
        }
        PhysicsBody* body = Add<PhysicsBody>(entity);
        body->mass = 2.0f;
        // The field and the actor's flag are written separately instead of through SetKinematic,
        // which would also remake the shapes.
        body->isKinematic = c.kinematic;
        body->actor->SetRigidBodyFlag(kPhysicsRigidBodyKinematic, c.kinematic);
        body->automaticInertia = c.autoInertia;
        body->automaticCenterOfMass = c.autoCentre;
        // Overwrites what waking worked out. The actor's 1 differs from the field's 2, so the
        // check shows whether UpdateMassProperties applied the mass.
        body->actor->SetMass(1.0f);
        body->actor->SetMassSpaceInertiaTensor(kept);
        body->actor->SetCMassLocalPose({Quaternion::Identity(), keptCentre});
        body->UpdateMassProperties();
        EXPECT_NEAR(body->actor->GetMass(), c.mass, 1e-5f);
        const Vector3 inertia = body->actor->GetMassSpaceInertiaTensor();
        // The principal axes may come in any order.
        float got[3] = {inertia.x, inertia.y, inertia.z};
        float want[3] = {c.inertia.x, c.inertia.y, c.inertia.z};
        std::sort(got, got + 3);
        std::sort(want, want + 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-4f);
        ExpectNear(body->actor->GetCMassLocalPose().p, c.centre);
    }
}

// ---- setters ------------------------------------------------------------------------------------------

TEST_F(PhysicsBodyTest, MassIsClampedToTheLimitsAndANonFiniteMassIsTheSmallest)
{
    PhysicsBody* body = MakeBody();
    // Keeps the tensor fixed while the mass runs through its extremes.
    body->automaticInertia = false;
    struct Case
    {
        float given, stored;
        int errors;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Finite values outside the limits are clamped without a message. NaN and infinity are logged
    // once each and both get the smallest mass, so infinity does not count as merely too large.
    for (const Case& c : {Case{4.0f, 4.0f, 0}, Case{0.0f, kBodyMassBelowMinimum, 0}, Case{-3.0f, kBodyMassBelowMinimum, 0},
                          Case{2e9f, kBodyMassAboveMaximum, 0}, Case{nan, kBodyMassBelowMinimum, 1},
                          Case{inf, kBodyMassBelowMinimum, 1}})
    {
        LogCapture log;
        body->SetMass(c.given);
        EXPECT_EQ(body->mass, c.stored) << c.given;
        EXPECT_EQ(body->actor->GetMass(), c.stored) << c.given;
        EXPECT_EQ(CountLines(kBodyBadMassLine), c.errors) << c.given;
    }
}

TEST_F(PhysicsBodyTest, ConstraintsWakeOnARemovedLockAndUnlockingRestoresInertiaOnlyWhenAutomatic)
{
    PhysicsBody* body = MakeBody();
    body->SetConstraints(kLockRotationZ);
    // A locked rotation axis is held by a zero in the mass-space tensor, not just by a zeroed
    // velocity.
    EXPECT_EQ(body->actor->GetMassSpaceInertiaTensor().z, 0.0f);
    body->actor->PutToSleep();
    body->SetConstraints(kLockRotationZ | kLockPositionX);
    EXPECT_TRUE(body->actor->IsSleeping()) << "adding a lock does not wake";
    // Drops the z rotation lock and keeps the position lock. The body wakes, and its tensor is
    // worked out again from the sphere: 0.4 x 1 x 0.25 = 0.1.
    body->SetConstraints(kLockPositionX);
    EXPECT_FALSE(body->actor->IsSleeping());
    EXPECT_NEAR(body->actor->GetMassSpaceInertiaTensor().z, 0.1f, 1e-5f) << "the sphere's own inertia again";

    body->SetConstraints(kLockRotationZ);
    // With automatic inertia off nothing recomputes the tensor, so the zero written for the lock
    // outlives the lock.
    body->automaticInertia = false;
    body->SetConstraints(0);
    EXPECT_EQ(body->actor->GetMassSpaceInertiaTensor().z, 0.0f) << "the axis stays locked";

    body->SetFreezeRotation(true);
    EXPECT_EQ(body->constraints, kLockRotationAll);
    EXPECT_TRUE(body->GetFreezeRotation());
    // The freeze switch owns just the three rotation bits: turning it off must leave the y
    // position lock in place.
    body->SetConstraints(kLockRotationAll | kLockPositionY);
    body->SetFreezeRotation(false);
    EXPECT_EQ(body->constraints, kLockPositionY);
}

TEST_F(PhysicsBodyTest, DetectionAndCollisionSwitchesRemakeTheShapesOnlyWhenTheyChange)
{
    Entity* entity = nullptr;
    PhysicsBody* body = MakeBody(&entity);
    auto* sphere = entity->GetComponent<TestSphereCollider>();
    // The sphere has already made a shape during set-up, so the counts are compared with this one
    // and not with zero.
    const int before = sphere->creates;
    // These are the values the body already has, so no shape may be remade.
    body->SetCollisionDetection(0);
    body->SetCollisionsOn(true);
    EXPECT_EQ(sphere->creates, before);
    body->SetCollisionDetection(2);
    EXPECT_EQ(sphere->creates, before + 1);
    // Compared for equality: detection 2 marks the shape as continuous dynamic on top of the plain
    // dynamic bit, and sets nothing else in the word.
    EXPECT_EQ(sphere->GetShape()->GetSimulationFilterData().word2, kFilterKindContinuousDynamic | kFilterKindDynamic);
    body->SetCollisionsOn(false);
    EXPECT_EQ(sphere->creates, before + 2);
    EXPECT_TRUE(sphere->GetShape()->GetSimulationFilterData().word2 & kFilterCollisionsOff);
    // The applied values have to follow the settings that the current shapes were made with.
    EXPECT_EQ(body->appliedCollisionDetection, 2);
    EXPECT_FALSE(body->appliedCollisionsOn);
}

TEST_F(PhysicsBodyTest, GravitySwitchedBackOnWakesAndSolverCountsClampKeepingTheOther)
{
    PhysicsBody* body = MakeBody();
    body->SetUseGravity(false);
    EXPECT_FALSE(body->IsGravityEnabled());
    body->actor->PutToSleep();
    // Gravity is off already, and repeating that must not wake the body. Going from off to on
    // must, or a body at rest in the air would stay there.
    body->SetUseGravity(false);
    EXPECT_TRUE(body->actor->IsSleeping());
    body->SetUseGravity(true);
    EXPECT_FALSE(body->actor->IsSleeping());
    EXPECT_TRUE(body->IsGravityEnabled());

    body->actor->SetSolverIterationCounts(7, 3);
    uint32_t position, velocity;
    // The position count is held between 1 and 255. The actor sets both counts in one call, so the
    // velocity count of 3 has to be read and passed back each time.
    for (const auto& [given, stored] : {std::pair{0, 1u}, std::pair{400, 255u}, std::pair{12, 12u}})
    {
        body->SetSolverIterationCount(given);
        body->actor->GetSolverIterationCounts(position, velocity);
        EXPECT_EQ(position, stored);
        EXPECT_EQ(velocity, 3u);
    }
    // Must be clamped while still signed: -5 turned into uint32_t is 4294967291 and would end up
    // at the upper limit instead of at 1.
    body->SetSolverVelocityIterationCount(-5);
    body->actor->GetSolverIterationCounts(position, velocity);
    EXPECT_EQ(position, 12u);
    EXPECT_EQ(velocity, 1u);
}

TEST_F(PhysicsBodyTest, ApplyConstraintsHoldsLockedAxesWithoutWaking)
{
    Entity* entity = nullptr;
    PhysicsBody* body = MakeBody(&entity);
    TransformOf(entity)->SetWorldPosition(Vector3(1, 2, 3));
    body->constraints = kLockPositionX;
    // Moves the actor away from the transform at (1, 2, 3). ApplyConstraints takes the locked x
    // from the transform and leaves the free axes with the actor, which gives (1, 6, 7).
    body->actor->SetGlobalPose({Quaternion::Identity(), Vector3(5, 6, 7)});
    body->actor->SetLinearVelocity(Vector3(1, 1, 1));
    body->actor->PutToSleep();
    // Set again without waking, so that the sleeping actor has a velocity for ApplyConstraints to
    // clear along x.
    body->actor->SetLinearVelocity(Vector3(1, 1, 1), false);
    body->ApplyConstraints();
    ExpectNear(body->GetWorldCenterOfMass(), Vector3(1, 6, 7));
    ExpectNear(body->actor->GetLinearVelocity(), Vector3(0, 1, 1));
    EXPECT_TRUE(body->actor->IsSleeping());

    body->constraints = kLockRotationY;
    body->actor->WakeUp();
    body->actor->SetAngularVelocity(Vector3(1, 2, 3));
    body->ApplyConstraints();
    // The lock came in through the field alone, so the zero inertia about y shows that
    // ApplyConstraints itself brings the tensor into line.
    EXPECT_EQ(body->actor->GetMassSpaceInertiaTensor().y, 0.0f);
    ExpectNear(body->actor->GetAngularVelocity(), Vector3(1, 0, 3));
}

TEST_F(PhysicsBodyTest, SwitchingKinematicRemakesTheShapesClearsFollowingAndWakesADynamicBody)
{
    Entity* entity = nullptr;
    PhysicsBody* body = MakeBody(&entity);
    auto* sphere = entity->GetComponent<TestSphereCollider>();
    const int before = sphere->creates;
    // Forgets the shape made during set-up, so the list compared below holds just the two made by
    // the switches.
    sphere->kinematicAtCreate.clear();
    body->PushTransformToActor();
    body->SetKinematic(true);
    EXPECT_TRUE(body->actor->GetRigidBodyFlags() & kPhysicsRigidBodyKinematic);
    EXPECT_EQ(sphere->creates, before + 1);
    // Pushing the transform to a kinematic actor marks the body as following it, which gives the
    // switch back to dynamic something to clear.
    body->PushTransformToActor();
    EXPECT_TRUE(body->FollowsTransform());
    body->SetKinematic(false);
    EXPECT_EQ(sphere->creates, before + 2);
    EXPECT_FALSE(body->FollowsTransform());
    EXPECT_FALSE(body->isKinematic);
    EXPECT_FALSE(body->actor->IsSleeping());
    // The shapes are made while the actor is kinematic: after the flag goes on,
    // before it goes off.
    EXPECT_EQ(sphere->kinematicAtCreate, (std::vector<bool>{true, true}));
    body->SetKinematic(false);
    EXPECT_EQ(sphere->creates, before + 2) << "no change, no new shapes";
}

// ---- transform messages and animation motion ----------------------------------------------------------

TEST_F(PhysicsBodyTest, TransformMessagesTakeThePosePartsTheFlagsName)
{
    struct Case
    {
        uint32_t flags;
        bool position, rotation;
    };
    // Bit 1 takes the position and bit 2 the rotation. Flag 8 takes both, and 0x20 by itself takes
    // neither.
    const Case cases[] = {{1, true, false}, {2, false, true}, {3, true, true}, {8, true, true}, {0x20, false, false}};
    const Quaternion turned = Normalize(Quaternion(0, 0.6f, 0, 0.8f));
    const Vector3 away(9, 9, 9);
    for (const bool kinematic : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "flags " << c.flags << (kinematic ? " kinematic" : " dynamic"));
            Entity* entity = nullptr;
            PhysicsBody* body = MakeBody(&entity);
            body->SetInterpolation(kInterpolationInterpolate);
            body->SetKinematic(kinematic);
            // The actor starts at (9, 9, 9) unrotated while the transform says (1, 2, 3) turned,
            // so each part of the pose shows whether it was taken over.
            body->actor->SetGlobalPose({Quaternion::Identity(), away});
            // Cleared by hand, so that a true found later was set by the message.
            body->GetInterpolationNode()->skipInterpolation = false;
            // Messages are off and the write does not notify, so the direct OnTransformChanged
            // call is the first the body hears of the new pose.
            m_Manager->transformMessagesEnabled = false;
            TransformOf(entity)->SetWorldPoseNoNotify(Vector3(1, 2, 3), turned);
            m_Manager->transformMessagesEnabled = true;
            body->OnTransformChanged(c.flags);
            const bool any = c.position || c.rotation;
            const PhysicsPose pose = body->actor->GetGlobalPose();
            ExpectNear(pose.p, c.position ? Vector3(1, 2, 3) : away);
            EXPECT_NEAR(pose.q.y, c.rotation ? turned.y : 0.0f, 1e-5f);
            PhysicsPose target;
            if (kinematic)
            {
                // A kinematic body answers a change with a target and starts to follow. A dynamic
                // one has its interpolation skipped instead, so that a jump is not smoothed. Flags
                // that take no part of the pose do neither.
                EXPECT_EQ(body->actor->GetKinematicTarget(target), any);
                EXPECT_EQ(body->FollowsTransform(), any);
            }
            else
                EXPECT_EQ(body->GetInterpolationNode()->skipInterpolation, any);
        }

    // A smooth move leaves a kinematic actor's pose alone and sets the target.
    Entity* entity = nullptr;
    PhysicsBody* body = MakeBody(&entity);
    body->SetKinematic(true);
    body->actor->SetGlobalPose({Quaternion::Identity(), away});
    TransformOf(entity)->SetWorldPoseNoNotify(Vector3(1, 2, 3), turned);
    body->OnTransformChanged(0x20 | 1);
    ExpectNear(body->actor->GetGlobalPose().p, away);
    PhysicsPose target;
    ASSERT_TRUE(body->actor->GetKinematicTarget(target));
    ExpectNear(target.p, Vector3(1, 2, 3));

    // With the messages off, an awake dynamic body ignores them; a sleeping one does not.
    PhysicsBody* dynamic = MakeBody(&entity);
    dynamic->actor->SetGlobalPose({Quaternion::Identity(), away});
    m_Manager->transformMessagesEnabled = false;
    TransformOf(entity)->SetWorldPoseNoNotify(Vector3(1, 2, 3), turned);
    dynamic->OnTransformChanged(1);
    ExpectNear(dynamic->actor->GetGlobalPose().p, away);
    dynamic->actor->PutToSleep();
    dynamic->OnTransformChanged(1);
    ExpectNear(dynamic->actor->GetGlobalPose().p, Vector3(1, 2, 3));
    m_Manager->transformMessagesEnabled = true;
}

TEST_F(PhysicsBodyTest, AnimationMotionMovesKinematicBodiesAndMixesTheVerticalVelocityOfDynamicOnes)
{
    const Quaternion turned = Normalize(Quaternion(0, 0.6f, 0, 0.8f));
    Entity* entity = nullptr;
    PhysicsBody* kinematic = MakeBody(&entity);
    kinematic->SetKinematic(true);
    kinematic->actor->SetGlobalPose({Quaternion::Identity(), Vector3(1, 1, 1)});
    AnimationMotion motion;
    motion.deltaPosition = Vector3(0.5f, 0, 0);
    motion.targetRotation = turned;
    // Marked as handled already, so the body must leave the motion alone. With 0 it applies the
    // motion and sets the mark itself.
    motion.handled = 1;
    // The message carries the address of motion, and the body writes handled back through it, so
    // the struct has to live until Send returns.
    Send(entity, kAnimationMotionMessage, reinterpret_cast<uintptr_t>(&motion));
    ExpectNear(kinematic->actor->GetGlobalPose().p, Vector3(1, 1, 1));
    motion.handled = 0;
    Send(entity, kAnimationMotionMessage, reinterpret_cast<uintptr_t>(&motion));
    EXPECT_EQ(motion.handled, 1);
    // The delta is added to the position, 1 + 0.5 = 1.5, whereas the rotation is a target that
    // replaces the old one.
    ExpectNear(kinematic->actor->GetGlobalPose().p, Vector3(1.5f, 1, 1));
    EXPECT_NEAR(kinematic->actor->GetGlobalPose().q.y, turned.y, 1e-5f);

    // Without a time manager the inverse delta is 1: the desired velocity is the delta.
    PhysicsBody* dynamic = MakeBody(&entity);
    dynamic->mass = 2.0f;
    dynamic->actor->SetLinearVelocity(Vector3(0, -4, 0));
    AnimationMotion walk;
    walk.deltaPosition = Vector3(1, 2, 0);
    walk.targetRotation = Quaternion::Identity();
    walk.gravityWeight = 0.25f;
    dynamic->ApplyAnimationMotion(walk);
    EXPECT_EQ(walk.handled, 1);
    // The weight 0.25 is the share of the old vertical velocity: 0.75 x 2 + 0.25 x -4 = 0.5. The
    // horizontal part comes from the delta alone.
    ExpectNear(dynamic->actor->GetLinearVelocity(), Vector3(1, 0.75f * 2 + 0.25f * -4, 0));
    // The remaining 0.75 of gravity is cancelled by a force the other way; the 2 in the mass field
    // does not enter it.
    ExpectNear(dynamic->actor->GetPendingForce(), m_Manager->GetGravity() * -0.75f);
}

// ---- forces -------------------------------------------------------------------------------------------

TEST_F(PhysicsBodyTest, ForcesCarryTheMassAndDoNothingForZeroKinematicOrOutOfSceneBodies)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        Vector3 velocity, force;
    };
    // Worked out for mass 2. An impulse of 1 gives 1 / 2 = 0.5, a velocity change of 1 is sent as
    // an impulse of 2 and gives 1, and an acceleration of 1 is sent as a force of 2. Forces stay
    // pending until a simulation step, so they leave the velocity at zero here.
    const Case cases[] = {
        {"force", kForceModeForce, Vector3::Zero, Vector3(1, 0, 0)},
        {"impulse", kForceModeImpulse, Vector3(0.5f, 0, 0), Vector3::Zero},
        {"velocity change: an impulse of mass times the vector", kForceModeVelocityChange, Vector3(1, 0, 0),
         Vector3::Zero},
        {"acceleration: a force of mass times the vector", kForceModeAcceleration, Vector3::Zero, Vector3(2, 0, 0)},
        {"an unknown mode is a force", 4, Vector3::Zero, Vector3(1, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new body for each case, because velocity and pending force add up.
        PhysicsBody* body = MakeBody();
        body->SetMass(2.0f);
        body->AddForce(Vector3(1, 0, 0), c.mode);
        ExpectNear(body->actor->GetLinearVelocity(), c.velocity);
        ExpectNear(body->actor->GetPendingForce(), c.force);
    }

    PhysicsBody* sleeping = MakeBody();
    sleeping->actor->PutToSleep();
    // A zero vector has to be dropped before it reaches the actor, since adding a force wakes it,
    // as the non-zero one below does.
    sleeping->AddForce(Vector3::Zero, kForceModeImpulse);
    sleeping->AddTorque(Vector3::Zero, kForceModeImpulse);
    EXPECT_TRUE(sleeping->actor->IsSleeping());
    sleeping->AddForce(Vector3(0, 1, 0), kForceModeForce);
    EXPECT_FALSE(sleeping->actor->IsSleeping());

    PhysicsBody* kinematic = MakeBody();
    kinematic->SetKinematic(true);
    kinematic->AddForce(Vector3(0, 1, 0), kForceModeImpulse);
    ExpectNear(kinematic->actor->GetLinearVelocity(), Vector3::Zero);

    Entity* off = MakeNode(nullptr, false);
    PhysicsBody* outside = Add<PhysicsBody>(off);
    // The actor exists but is in no scene, so having an actor is not enough for a force to be
    // applied.
    outside->AddForce(Vector3(0, 1, 0), kForceModeVelocityChange);
    ExpectNear(outside->actor->GetLinearVelocity(), Vector3::Zero);
}

TEST_F(PhysicsBodyTest, TorquesMapTheModeAndLocalOnesTurnWithTheBody)
{
    Entity* entity = nullptr;
    PhysicsBody* body = MakeBody(&entity, false);
    // With a tensor of one, an angular impulse and the angular velocity it causes are the same
    // number.
    body->actor->SetMassSpaceInertiaTensor(Vector3(1, 1, 1));
    body->AddTorque(Vector3(0, 0, 2), kForceModeImpulse);
    ExpectNear(body->actor->GetAngularVelocity(), Vector3(0, 0, 2));
    // In force mode the torque is collected for the next step instead of changing the velocity
    // now.
    body->AddTorque(Vector3(0, 0, 1), kForceModeForce);
    ExpectNear(body->actor->GetPendingTorque(), Vector3(0, 0, 1));

    // A quarter turn about y takes local x to world -z.
    PhysicsBody* turned = MakeBody(&entity, false);
    turned->actor->SetMassSpaceInertiaTensor(Vector3(1, 1, 1));
    turned->actor->SetGlobalPose({Quaternion(0, std::sqrt(0.5f), 0, std::sqrt(0.5f)), Vector3::Zero});
    // The mass and the tensor are both one, so the turned vector appears unscaled in the velocity.
    turned->AddLocalTorque(Vector3(1, 0, 0), kForceModeVelocityChange);
    ExpectNear(turned->actor->GetAngularVelocity(), Vector3(0, 0, -1));
    turned->AddLocalForce(Vector3(1, 0, 0), kForceModeVelocityChange);
    ExpectNear(turned->actor->GetLinearVelocity(), Vector3(0, 0, -1));
}

TEST_F(PhysicsBodyTest, AForceAtAPointAlsoTurnsTheBody)
{
    PhysicsBody* body = MakeBody(nullptr, false);
    // The torque is (1, 0, 0) x (0, 0, 1) = (0, -1, 0), and divided by an inertia of 0.5 it gives
    // -2 about y. The linear part is the plain impulse over a mass of 1.
    body->actor->SetMassSpaceInertiaTensor(Vector3(0.5f, 0.5f, 0.5f));
    body->AddForceAtPoint(Vector3(0, 0, 1), Vector3(1, 0, 0), kForceModeImpulse);
    ExpectNear(body->actor->GetLinearVelocity(), Vector3(0, 0, 1));
    ExpectNear(body->actor->GetAngularVelocity(), Vector3(0, -2, 0));
}

TEST_F(PhysicsBodyTest, ABlastFallsOffWithDistanceAndPushesFromItsPosition)
{
    // The sphere of radius 0.5 at the origin: its bounds reach x = 0.5.
    struct Case
    {
        const char* name;
        Vector3 position;
        float radius, upwards;
        Vector3 force;
    };
    // The strength is 10 times 1 - distance / radius, measured to the bounds. From x = 2.5 to 0.5
    // is 2, and 1 - 2 / 4 leaves 5. A radius of zero means no falloff, so the full 10 arrives from
    // any distance. Inside the bounds the distance is 0, and the vector to the centre of mass is
    // used at its own length: 0.2 x 10 = 2.
    const Case cases[] = {
        {"half the radius away", Vector3(2.5f, 0, 0), 4.0f, 0.0f, Vector3(-10 * 0.5f, 0, 0)},
        {"beyond the radius", Vector3(10, 0, 0), 4.0f, 0.0f, Vector3::Zero},
        {"a radius below the epsilon", Vector3(10, 0, 0), 0.0f, 0.0f, Vector3(-10, 0, 0)},
        {"lowered: the direction from below, the distance from the first query", Vector3(0.5f, 2.5f, 0), 4.0f, 2.0f,
         Vector3(0, 0, 0)},
        {"inside the bounds: towards the centre of mass", Vector3(0.2f, 0, 0), 4.0f, 0.0f,
         Vector3(-0.2f * 10, 0, 0)},
        {"at the centre of mass: upwards", Vector3(0, 0, 0), 4.0f, 0.0f, Vector3(0, 10, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhysicsBody* body = MakeBody();
        body->AddBlastForce(10.0f, c.position, c.radius, c.upwards, kForceModeForce);
        // This row works out its force here and not in the table. The falloff uses the position
        // before lowering, 2 above the bounds, and the direction uses the lowered one at (0.5,
        // 0.5, 0). That point is outside the sphere but on its bounding box, which is why it
        // counts as inside.
        if (c.upwards != 0.0f)
        {
            // From (0.5, 0.5, 0) the closest point is the position itself; the
            // push falls back to the centre of mass direction, unnormalised.
            const Vector3 force = body->actor->GetPendingForce();
            const float falloff = 1.0f - 2.0f / 4.0f;
            ExpectNear(force, Vector3(-0.5f, -0.5f, 0) * (10.0f * falloff));
        }
        else
            ExpectNear(body->actor->GetPendingForce(), c.force);
    }
}

// ---- teleport and move --------------------------------------------------------------------------------

TEST_F(PhysicsBodyTest, TeleportsAndMovesTouchTheTargetInterpolationAndRefuseBadRotations)
{
    Entity* off = MakeNode(nullptr, false);
    PhysicsBody* outside = Add<PhysicsBody>(off);
    outside->SetKinematic(true);
    outside->SetPosition(Vector3(4, 5, 6));
    ExpectNear(outside->actor->GetGlobalPose().p, Vector3(4, 5, 6));
    PhysicsPose target;
    // Outside the scene the teleport moves the pose but sets no target.
    EXPECT_FALSE(outside->actor->GetKinematicTarget(target));

    PhysicsBody* kinematic = MakeBody();
    kinematic->SetKinematic(true);
    // In the scene a kinematic teleport moves the pose and the target together, so that an older
    // target cannot pull the body back. MoveToPosition sets the target alone, and the pose waits
    // at (1, 0, 0) for a step.
    kinematic->SetPosition(Vector3(1, 0, 0));
    ASSERT_TRUE(kinematic->actor->GetKinematicTarget(target));
    ExpectNear(target.p, Vector3(1, 0, 0));
    kinematic->MoveToPosition(Vector3(2, 0, 0));
    ASSERT_TRUE(kinematic->actor->GetKinematicTarget(target));
    ExpectNear(target.p, Vector3(2, 0, 0));
    ExpectNear(kinematic->actor->GetGlobalPose().p, Vector3(1, 0, 0));

    PhysicsBody* dynamic = MakeBody();
    dynamic->SetInterpolation(kInterpolationInterpolate);
    // Cleared first, so the next two checks show which call sets it: a move keeps interpolating, a
    // teleport does not.
    dynamic->GetInterpolationNode()->skipInterpolation = false;
    dynamic->MoveToPosition(Vector3(3, 0, 0));
    ExpectNear(dynamic->actor->GetGlobalPose().p, Vector3(3, 0, 0));
    EXPECT_FALSE(dynamic->GetInterpolationNode()->skipInterpolation);
    dynamic->SetPosition(Vector3(4, 0, 0));
    EXPECT_TRUE(dynamic->GetInterpolationNode()->skipInterpolation);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Length 2, a NaN and length 1.01 are all refused. The two calls log one record each and leave
    // the rotation as it was.
    for (const Quaternion& bad : {Quaternion(0, 0, 0, 2), Quaternion(nan, 0, 0, 1), Quaternion(0, 0, 0, 1.01f)})
    {
        LogCapture log;
        dynamic->SetRotation(bad);
        dynamic->MoveToRotation(bad);
        ASSERT_EQ(LogCapture::Records().size(), 2u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
        EXPECT_EQ(LogCapture::Records()[0].context, dynamic);
        EXPECT_EQ(dynamic->actor->GetGlobalPose().q, Quaternion::Identity());
    }
    LogCapture log;
    // A length of 1.0005 is accepted and one of 1.01 is not, so small rounding errors in a
    // rotation pass without a message.
    const Quaternion nearlyUnit = Normalize(Quaternion(0, 0.6f, 0, 0.8f)) * 1.0005f;
    dynamic->SetRotation(nearlyUnit);
    EXPECT_TRUE(LogCapture::Records().empty()) << "within the tolerance";
    EXPECT_NEAR(dynamic->actor->GetGlobalPose().q.y, 0.6f, 1e-3f);
}

TEST_F(PhysicsBodyTest, SweepsUseTheRowOfTheBodysLayer)
{
    Entity* entity = nullptr;
    PhysicsBody* body = MakeBody(&entity);
    entity->SetLayer(4);
    m_Manager->SetLayerPairIgnored(4, 9, true);
    // Ignoring the pair 4 and 9 clears bit 9 in the row of layer 4. Row 31 was not touched and
    // still has all 32 bits set, which also shows that the mask follows a later change of layer.
    EXPECT_EQ(body->GetSweepLayerMask(), ~(1u << 9));
    entity->SetLayer(31);
    EXPECT_EQ(body->GetSweepLayerMask(), 0xFFFFFFFFu);
    // The body's own sphere is the one shape in the scene, and the sweep must not report it.
    EXPECT_FALSE(body->SweepSingle(Vector3(1, 0, 0), 10.0f, 0, nullptr));
}

// ---- entity message mask ------------------------------------------------------------------------------

TEST_F(PhysicsBodyTest, TheMessageMaskSetsThePairFlagsOfEveryShapeKeepingTheLayer)
{
    Entity* entity = nullptr;
    PhysicsBody* body = MakeBody(&entity, false);
    // The layer is given to the body's entity, while the spheres sit on child entities, so 5 must
    // not turn up in their filter data.
    entity->SetLayer(5);
    std::vector<TestSphereCollider*> spheres;
    for (int i = 0; i < 9; ++i)
        spheres.push_back(Add<TestSphereCollider>(MakeNode(entity)));
    ASSERT_EQ(body->actor->GetShapeCount(), 9u);
    // The pairs show that 0x3 gives the same flags as 0x1, that 0x2 alone lacks the 0x8 flag, and
    // that 0x4 gives none. Bit 0x200 adds nothing to 0x1.
    for (const auto& [mask, flags] : {std::pair{0x1u, 0x21Cu}, std::pair{0x3u, 0x21Cu}, std::pair{0x2u, 0x214u},
                                      std::pair{0x4u, 0u}, std::pair{0x201u, 0x21Cu}})
    {
        body->SetEntityMessageMask(mask);
        for (TestSphereCollider* sphere : spheres)
        {
            const uint32_t word0 = sphere->GetShape()->GetSimulationFilterData().word0;
            // The low eight bits hold the layer and the pair flags start above them, so 0x21C is
            // stored as 0x21C00. Rewriting the flags must keep the low byte.
            EXPECT_EQ(word0 >> 8, flags) << mask;
            EXPECT_EQ(word0 & 0xFFu, 0u) << "the layer of the collider's own entity";
        }
    }
}

} // namespace
