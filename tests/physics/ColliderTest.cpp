/*
 * These tests drive a collider through its whole life against a live physics scene: stored bytes,
 * attachment to a body or to its own static actor, filter words, shape flags, ignore lists,
 * transform messages, bounds and rays. Most of them build entities through the fixture, change one
 * setting and then read the result back from the shape or its actor rather than from the collider
 * alone. The manager's pair maps and warning list are shared state that some tests fill by hand.
 * Failure modes and hooks set through free functions are put back before a test ends.
 */
#include "BodyTestSupport.h"
#include "physics/PrimitiveColliders.h"

#include "physics/PhysicsPairs.h"
#include "physics/TerrainColliderSeam.h"
#include "object/serialize/ReferenceRemapper.h"

#include <algorithm>
#include <limits>

namespace
{

// Adds sphere creation, serialization to plain bytes and log counting to the body fixture. Scene
// access and entity creation come from that base.
class ColliderTest : public BodyTest
{
protected:
    // The collider is added to a fresh entity, so with no parent it has no body above it and ends
    // up on its own static actor. Pass entityOut when the test must move or reparent the entity
    // later.
    TestSphereCollider* MakeSphere(Entity** entityOut = nullptr, Entity* parent = nullptr)
    {
        Entity* entity = MakeNode(parent);
        if (entityOut)
            *entityOut = entity;
        return Add<TestSphereCollider>(entity);
    }
    static std::vector<uint8_t> Write(SceneObject& object)
    {
        // The engine array is copied into a std::vector so that results compare with == against a
        // hand-built byte list.
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        EXPECT_TRUE(WriteObjectToMemory(bytes, object, kTransferKeepOwner));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    static int CountLines(int line)
    {
        int count = 0;
        // Records are matched by their line field, not by text, so rewording a message doesn't
        // break a count. Each match adds 1 through the bool-to-int conversion.
        for (const auto& r : LogCapture::Records())
            count += r.line == line;
        return count;
    }
    // Requires a collider that has a shape; the pointer is followed without a check, so callers
    // assert on GetShape() first where it could be null.
    static PhysicsActor* ActorOf(const Collider* collider) { return collider->GetShape()->GetActor(); }
};

// ---- stored form --------------------------------------------------------------------------------------

TEST_F(ColliderTest, TheStoredFormHoldsTheMaterialAndTriggerOnlyWhenTheClassSupportsThem)
{
    struct Case
    {
        // These two switches decide which optional fields the class claims to support; prefix
        // holds the bytes expected ahead of the sphere's own data.
        bool materials, triggers;
        std::vector<uint8_t> prefix;
    };
    std::vector<uint8_t> withBoth;
    AppendWord(withBoth, 77);
    AppendWord(withBoth, 0);
    AppendWord(withBoth, 0);
    // The 1 is the trigger flag. The enabled flag is stored as 0 because the loop disables the
    // collider, and the rest fills the group up to four bytes.
    withBoth.insert(withBoth.end(), {1, 0, 0, 0});
    const Case cases[] = {{true, true, withBoth}, {false, true, {1, 0, 0, 0}}, {false, false, {0, 0, 0, 0}}};
    for (const Case& c : cases)
    {
        auto* collider = MakeLoose<TestSphereCollider>();
        collider->materials = c.materials;
        collider->triggers = c.triggers;
        // All three setters run for each case, including those where the class lacks support, so a
        // field missing from the output is missing because of the switch and not because it was
        // left at a default.
        collider->SetMaterial(77);
        collider->SetIsTrigger(true);
        collider->SetEnabled(false);
        std::vector<uint8_t> expected = c.prefix;
        if (!c.triggers)
            expected[0] = 0;
        // The sphere's own float follows the shared fields. The value 0.5 agrees with the half
        // extent that the bounds test expects.
        AppendFloat(expected, 0.5f);
        EXPECT_EQ(Write(*collider), expected) << c.materials << c.triggers;

        // The layout tree is a second description of the same fields, so it must leave out the
        // unsupported ones too. Only their absence is checked here; the byte comparison above
        // shows that supported ones are present.
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(*collider, tree, kTransferKeepOwner);
        for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
        {
            const char* name = LayoutTreeIterator(&tree, i).Name();
            EXPECT_FALSE(!c.materials && std::strcmp(name, "m_Material") == 0);
            EXPECT_FALSE(!c.triggers && std::strcmp(name, "m_IsTrigger") == 0);
            if (std::strcmp(name, "m_Enabled") == 0)
            {
                // Both bits of 0x101 must be set; masking first lets other flags vary freely.
                EXPECT_EQ(tree.GetNode(i).metaFlags & 0x101u, 0x101u);
            }
        }
    }

    // The reference pass visits the owner and, when supported, the material.
    struct Recorder final : ReferenceRemapFunction
    {
        // Returning the id unchanged makes this a pure observer: the visit order is recorded and
        // no reference is altered.
        InstanceId Remap(InstanceId id, uint32_t) override
        {
            seen.push_back(id);
            return id;
        }
        std::vector<InstanceId> seen;
    };
    for (const bool materials : {true, false})
    {
        Entity* entity = MakeNode();
        auto* collider = Add<TestSphereCollider>(entity);
        collider->materials = materials;
        collider->SetMaterial(55);
        Recorder remap;
        ReferenceRemapper remapper(0, true);
        remapper.SetFunction(&remap);
        collider->TransferReferences(remapper);
        // Order matters in this comparison: the owning entity comes first, then material 55 if
        // supported.
        std::vector<InstanceId> expected = {entity->GetInstanceId()};
        if (materials)
            expected.push_back(55);
        EXPECT_EQ(remap.seen, expected);
    }
}

// ---- attachment ---------------------------------------------------------------------------------------

TEST_F(ColliderTest, AChildColliderJoinsItsParentsBodyAndBecomesStaticWhenTheBodyGoes)
{
    Entity* parent = MakeNode();
    TransformOf(parent)->SetWorldPosition(Vector3(1, 0, 0));
    PhysicsBody* body = Add<PhysicsBody>(parent);
    Entity* child = nullptr;
    TestSphereCollider* collider = MakeSphere(&child, parent);
    // 0.6² + 0.8² = 1, so y keeps the value 0.6 and can be compared directly below.
    const Quaternion turned = Normalize(Quaternion(0, 0.6f, 0, 0.8f));
    TransformOf(child)->SetLocalPosition(Vector3(0, 2, 0));
    TransformOf(child)->SetLocalRotation(turned);
    // The child was moved after the shape was made, so the shape is rebuilt here to take in the
    // new local pose.
    collider->RecreateShape();
    ASSERT_EQ(collider->GetAttachedBody(), body);
    EXPECT_EQ(ActorOf(collider), body->actor);
    const PhysicsPose local = collider->GetShape()->GetLocalPose();
    ExpectNear(local.p, Vector3(0, 2, 0));
    // A quaternion and its negation describe the same rotation, hence the comparison of absolute
    // values.
    EXPECT_NEAR(std::fabs(local.q.y), turned.y, 1e-5f);

    // The body goes; the body-changed message puts the collider on its own static actor.
    DestroySceneObject(body);
    ASSERT_NE(collider->GetShape(), nullptr);
    PhysicsActor* actor = ActorOf(collider);
    EXPECT_EQ(actor->GetKind(), kPhysicsActorStatic);
    // A static actor made for a lone collider has no body behind it, and its null userData shows
    // that.
    EXPECT_EQ(actor->userData, nullptr);
    EXPECT_EQ(actor->GetScene(), GetSdkScene());
    // World position is the parent's (1, 0, 0) plus the child's local (0, 2, 0). The shape's
    // former offset from the body has become part of the actor's pose.
    ExpectNear(actor->GetGlobalPose().p, Vector3(1, 2, 0));
    EXPECT_NEAR(std::fabs(actor->GetGlobalPose().q.y), turned.y, 1e-5f);
}

TEST_F(ColliderTest, ABodyOnTheOwnEntityThatCannotBeUsedLeavesTheColliderToAnAncestorsBody)
{
    Entity* top = MakeNode();
    PhysicsBody* upper = Add<PhysicsBody>(top);
    Entity* child = MakeNode(top);
    PhysicsBody* own = Add<PhysicsBody>(child);
    auto* collider = Add<TestSphereCollider>(child);
    // The argument names a body to pass over. With null the nearest one wins; with own excluded
    // the search goes on upward and finds upper.
    EXPECT_EQ(collider->FindAttachedBody(nullptr), own);
    EXPECT_EQ(collider->FindAttachedBody(own), upper);
    // The shape must move, not be duplicated: afterwards upper's actor counts one shape and own's
    // counts none.
    collider->RecreateExcluding(own);
    EXPECT_EQ(collider->GetAttachedBody(), upper);
    EXPECT_EQ(upper->actor->GetShapeCount(), 1u);
    EXPECT_EQ(own->actor->GetShapeCount(), 0u);
}

TEST_F(ColliderTest, ABodyWithoutAnActorOrAStaticActorThatCannotBeMadeLogsOneLine)
{
    Entity* entity = MakeNode();
    PhysicsBody* body = Add<PhysicsBody>(entity);
    // The component stays on the entity but has no actor, so the collider finds a body that it
    // can't attach a shape to.
    body->DestroyActor(false);
    SetPhysicsLayerFailure(PhysicsLayerFailure::Actors);
    {
        LogCapture log;
        auto* collider = Add<TestSphereCollider>(entity);
        EXPECT_EQ(collider->GetShape(), nullptr);
        // This has to be an ASSERT, since calling back() on an empty record list would be
        // undefined.
        ASSERT_EQ(CountLines(kColliderNoActorLine), 1);
        EXPECT_EQ(LogCapture::Records().back().context, collider);
        EXPECT_EQ(LogCapture::Records().back().mode, 1u);
    }
    {
        LogCapture log;
        // With no body above, the collider needs a static actor of its own. The failure mode is
        // still on, so that creation fails and a different line is logged.
        TestSphereCollider* lone = MakeSphere();
        EXPECT_EQ(lone->GetShape(), nullptr);
        EXPECT_EQ(CountLines(kColliderNoStaticActorLine), 1);
    }
    SetPhysicsLayerFailure(PhysicsLayerFailure::None);
}

// ---- filter records and shape flags -------------------------------------------------------------------

TEST_F(ColliderTest, FilterRecordsCarryTheLayerPairFlagsColliderAndKindBits)
{
    // Expected word0 is word0Flags shifted up 8 bits with the layer in the low byte: 0x214 and
    // layer 7 give 0x21407. In word2 the table uses 1 for static and 2 for dynamic, adds 4 for
    // continuous detection, 8 more for continuous against dynamics, and 0x10 when collisions are
    // off.
    struct Case
    {
        const char* name;
        bool withBody;
        int32_t detection;
        bool collisionsOn;
        uint32_t ownMask, bodyMask;
        uint32_t word0Flags, word2;
    };
    // The flags in word0 come from the entity that holds the body, or from the collider's own
    // entity if there is none. The fifth row tells them apart: the own mask 0x2 alone would give
    // 0x214, but the body's mask 0x1 gives 0x21C.
    const Case cases[] = {
        {"static", false, 0, true, 0x2, 0, 0x214, 1},
        {"static, touches", false, 0, true, 0x1, 0, 0x21C, 1},
        {"dynamic, discrete", true, 0, true, 0, 0, 0, 2},
        {"dynamic, continuous", true, 1, true, 0, 0x2, 0x214, 4 + 2},
        {"dynamic, continuous against dynamics", true, 2, true, 0x2, 0x1, 0x21C, 12 + 2},
        {"dynamic, collisions off", true, 0, false, 0, 0, 0, 2 + 0x10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Entity* top = MakeNode();
        Add<MaskComponent>(top)->mask = c.bodyMask;
        // The entity's combined mask has to be refreshed after the component's mask changes, and
        // before the collider is added, because the filter words are read straight after creation.
        top->UpdateMessageMask();
        Entity* entity = MakeNode(top);
        entity->SetLayer(7);
        Add<MaskComponent>(entity)->mask = c.ownMask;
        entity->UpdateMessageMask();
        PhysicsBody* body = c.withBody ? Add<PhysicsBody>(top) : nullptr;
        if (body)
        {
            // Detection and collision settings are applied before the collider exists, so they are
            // already in place when its first filter record is written.
            body->SetCollisionDetection(c.detection);
            body->SetCollisionsOn(c.collisionsOn);
        }
        auto* collider = Add<TestSphereCollider>(entity);
        ASSERT_NE(collider->GetShape(), nullptr);
        const PhysicsFilterData simulation = collider->GetShape()->GetSimulationFilterData();
        const PhysicsFilterData query = collider->GetShape()->GetQueryFilterData();
        EXPECT_EQ(simulation.word0, (c.word0Flags << 8) | 7u);
        // The collider's address travels in word1, which lets filter code get back to the collider
        // from the record.
        EXPECT_EQ(simulation.word1, reinterpret_cast<uintptr_t>(collider));
        EXPECT_EQ(simulation.word2, c.word2);
        EXPECT_EQ(simulation.word3, 0u);
        EXPECT_EQ(query.word0, simulation.word0);
        EXPECT_EQ(query.word1, simulation.word1);
        // Queries share the layer, flags and collider words but carry no kind bits.
        EXPECT_EQ(query.word2, 0u);
        EXPECT_EQ(query.word3, 0u);
        if (body)
        {
            // Detection modes 1 and 2 both switch on the continuous flag of the actor; they differ
            // only in word2.
            EXPECT_EQ(bool(body->actor->GetRigidBodyFlags() & kPhysicsRigidBodyContinuous), c.detection != 0);
        }
        else
        {
            // A static collider follows its own entity's mask changes.
            entity->GetComponent<MaskComponent>()->mask = 0x1;
            entity->UpdateMessageMask();
            EXPECT_EQ(collider->GetShape()->GetSimulationFilterData().word0, (0x21Cu << 8) | 7u);
        }
    }
}

TEST_F(ColliderTest, ShapeFlagsFollowTheTriggerGeometryAndActorRule)
{
    constexpr uint32_t S = kPhysicsShapeSimulation, Q = kPhysicsShapeQuery, T = kPhysicsShapeTrigger,
                       V = kPhysicsShapeVisualization;
    struct Case
    {
        bool trigger;
        PhysicsGeometryType geometry;
        bool dynamic, kinematic;
        uint32_t flags;
    };
    using G = PhysicsGeometryType;
    // Being a trigger decides first: simulation goes and the trigger flag comes, whatever the
    // geometry. Otherwise triangle meshes and height fields lose simulation on a dynamic actor
    // that isn't kinematic, while a kinematic or static actor keeps it.
    const Case cases[] = {
        {true, G::Sphere, true, false, Q | T | V},         {true, G::TriangleMesh, false, false, Q | T | V},
        {false, G::Sphere, true, false, S | Q | V},        {false, G::Box, false, false, S | Q | V},
        {false, G::TriangleMesh, true, false, Q | V},      {false, G::HeightField, true, false, Q | V},
        {false, G::TriangleMesh, true, true, S | Q | V},   {false, G::HeightField, false, false, S | Q | V},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeShapeFlags(S | Q | V, c.trigger, c.geometry, c.dynamic, c.kinematic), c.flags)
            << int(c.geometry) << c.trigger << c.dynamic << c.kinematic;
    // A trigger flag taken off again simulates.
    EXPECT_EQ(ComputeShapeFlags(Q | T | V, false, G::Sphere, true, false), S | Q | V);

    Entity* entity = MakeNode();
    PhysicsBody* body = Add<PhysicsBody>(entity);
    auto* collider = Add<TestSphereCollider>(entity);
    EXPECT_EQ(collider->GetShape()->GetFlags(), S | Q | V);
    collider->SetIsTrigger(true);
    EXPECT_EQ(collider->GetShape()->GetFlags(), Q | T | V);
    // A trigger shape adds no mass properties, so the body falls back to the inertia it has with
    // no shapes at all.
    ExpectNear(body->actor->GetMassSpaceInertiaTensor(), kShapelessBodyInertia);
    collider->SetIsTrigger(false);
    EXPECT_EQ(collider->GetShape()->GetFlags(), S | Q | V);
    // A solid sphere has inertia 2/5 · m · r². With r = 0.5 and a mass of 1 that is 0.4 · 0.25 =
    // 0.1 on each axis.
    ExpectNear(body->actor->GetMassSpaceInertiaTensor(), Vector3(0.1f, 0.1f, 0.1f));
}

// ---- operations ---------------------------------------------------------------------------------------

TEST_F(ColliderTest, DisablingDropsThePairsAndTheShapeAndEnablingMakesItAgain)
{
    TestSphereCollider* collider = MakeSphere();
    TriggerPair pair;
    pair.triggerCollider = collider;
    // The key has to be taken while the shape still exists, since disabling the collider drops it.
    // Afterwards the stored pointer serves only as a map key.
    const TriggerPairKey key = {collider->GetShape(), nullptr};
    m_Manager->stayTriggerPairs[key] = pair;
    TriggerPair other;
    // A control pair that names no collider, to show that disabling doesn't mark unrelated
    // entries.
    m_Manager->stayTriggerPairs[{nullptr, nullptr}] = other;
    collider->SetEnabled(false);
    EXPECT_EQ(collider->GetShape(), nullptr);
    // Only the pair that names the collider is marked, and it goes at the end of the step.
    EXPECT_EQ(m_Manager->stayTriggerPairs.at(key).removed, 1);
    EXPECT_EQ(m_Manager->stayTriggerPairs.at({nullptr, nullptr}).removed, 0);
    EXPECT_EQ(m_Manager->stayPairRemovals.size(), 1u);
    // Removal has two stages: disabling marks the pair and queues it, and this call erases what
    // was queued. The test makes the call itself instead of running a step.
    PhysicsManager::EraseRemovedPairs(m_Manager->stayTriggerPairs, m_Manager->stayPairRemovals);
    EXPECT_EQ(m_Manager->stayTriggerPairs.size(), 1u);
    EXPECT_EQ(m_Manager->stayTriggerPairs.begin()->second.triggerCollider, nullptr);
    // The static actor leaves the scene together with its shape, so a disabled collider leaves
    // nothing behind there.
    EXPECT_EQ(StaticsInScene(), 0u);
    collider->SetEnabled(true);
    EXPECT_NE(collider->GetShape(), nullptr);
    EXPECT_EQ(StaticsInScene(), 1u);
}

TEST_F(ColliderTest, MaterialsContactOffsetsAndTheirErrors)
{
    TestSphereCollider* collider = MakeSphere();
    // No object has this id. The collider keeps the id as given, while the shape gets the default
    // material so that it always has a usable one.
    collider->SetMaterial(12345);
    EXPECT_EQ(collider->GetMaterial(), 12345);
    EXPECT_EQ(collider->GetShape()->GetMaterial(), GetDefaultSdkMaterial()) << "an unresolved reference";
    collider->SetMaterial(0);
    EXPECT_EQ(collider->GetShape()->GetMaterial(), GetDefaultSdkMaterial());

    collider->materials = false;
    {
        LogCapture log;
        // Lack of support is reported in the log but doesn't reject the value, unlike the bad
        // contact offsets below.
        collider->SetMaterial(9);
        ASSERT_EQ(CountLines(kColliderNoMaterialSupportLine), 1);
        EXPECT_NE(LogCapture::Records()[0].message.find("TestSphereCollider"), std::string::npos);
        EXPECT_EQ(collider->GetMaterial(), 9) << "stored all the same";
    }

    EXPECT_EQ(collider->GetContactOffset(), m_Manager->GetDefaultContactOffset());
    EXPECT_EQ(collider->GetShape()->GetContactOffset(), m_Manager->GetDefaultContactOffset());
    EXPECT_EQ(collider->GetShape()->GetRestOffset(), 0.0f);
    collider->SetContactOffset(0.05f);
    EXPECT_EQ(collider->GetShape()->GetContactOffset(), 0.05f);
    // NaN is listed because it compares false with everything, so a test written as "offset <= 0"
    // would let it through. After each bad value both the collider and the shape still hold 0.05.
    for (const float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        LogCapture log;
        collider->SetContactOffset(bad);
        EXPECT_EQ(CountLines(kColliderBadContactOffsetLine), 1);
        EXPECT_EQ(collider->GetContactOffset(), 0.05f);
        EXPECT_EQ(collider->GetShape()->GetContactOffset(), 0.05f);
    }
    collider->SetEnabled(false);
    collider->SetContactOffset(0.5f);
    EXPECT_EQ(collider->GetContactOffset(), 0.05f) << "without a shape nothing is stored";
}

TEST_F(ColliderTest, IgnoreListsStaySortedAndUniqueAndEveryChangeRefiltersTheShape)
{
    TestSphereCollider* a = MakeSphere();
    std::vector<TestSphereCollider*> others;
    for (int i = 0; i < 4; ++i)
        others.push_back(MakeSphere());
    // Baseline for the number of times filter data was written to the shape; the checks below
    // count from it.
    const uint32_t sets = a->GetShape()->GetSimulationFilterSetCount();
    // A collider can't ignore itself: the call adds no entry and doesn't touch the shape.
    a->SetColliderPairIgnored(a, true);
    EXPECT_TRUE(a->GetIgnoredColliders().empty());
    EXPECT_EQ(a->GetShape()->GetSimulationFilterSetCount(), sets);
    // Out of order, with index 2 given twice: five calls leave four entries, yet the shape is
    // refiltered five times because the direct call writes even when the list doesn't change.
    for (int i : {2, 0, 3, 1, 2})
        a->SetColliderPairIgnored(others[size_t(i)], true);
    EXPECT_EQ(a->GetShape()->GetSimulationFilterSetCount(), sets + 5);
    ASSERT_EQ(a->GetIgnoredColliders().size(), 4u);
    // The order is by pointer value, so it depends on where the colliders were allocated and says
    // nothing about the order of the calls.
    EXPECT_TRUE(std::is_sorted(a->GetIgnoredColliders().begin(), a->GetIgnoredColliders().end()));
    for (TestSphereCollider* other : others)
        EXPECT_TRUE(a->IsIgnoring(other));
    EXPECT_FALSE(a->IsIgnoring(a));
    a->SetColliderPairIgnored(others[1], false);
    EXPECT_FALSE(a->IsIgnoring(others[1]));
    EXPECT_EQ(a->GetIgnoredColliders().size(), 3u);

    // Through the manager both sides change, and an unchanged state writes nothing.
    m_Manager->SetColliderPairIgnored(others[3], others[1], true);
    EXPECT_TRUE(others[1]->IsIgnoring(others[3]));
    EXPECT_TRUE(others[3]->IsIgnoring(others[1]));
    const uint32_t before = others[1]->GetShape()->GetSimulationFilterSetCount();
    // Unlike the direct call on a collider, the manager's version checks the current state first,
    // so repeating it leaves the write count alone.
    m_Manager->SetColliderPairIgnored(others[3], others[1], true);
    EXPECT_EQ(others[1]->GetShape()->GetSimulationFilterSetCount(), before);

    // Destroying a collider takes it out of the others' lists.
    others[0]->SetColliderPairIgnored(a, true);
    others[2]->SetColliderPairIgnored(a, true);
    a->ClearIgnoredCollisions();
    EXPECT_TRUE(a->GetIgnoredColliders().empty());
    EXPECT_FALSE(others[0]->IsIgnoring(a));
    EXPECT_FALSE(others[2]->IsIgnoring(a));
}

// ---- messages -----------------------------------------------------------------------------------------

TEST_F(ColliderTest, LayerBodyAndTransformMessagesReachTheShape)
{
    Entity* entity = nullptr;
    TestSphereCollider* collider = MakeSphere(&entity);
    entity->SetLayer(9);
    // The layer sits in the low byte of word0, in the simulation and the query record alike.
    EXPECT_EQ(collider->GetShape()->GetSimulationFilterData().word0 & 0xFFu, 9u);
    EXPECT_EQ(collider->GetShape()->GetQueryFilterData().word0 & 0xFFu, 9u);

    // Static: the actor follows the transform.
    TransformOf(entity)->SetWorldPosition(Vector3(3, 0, 0));
    // The test passes the change flag itself after moving the transform, so each kind of change
    // can be checked separately.
    collider->OnTransformChanged(kTransformChangedPosition);
    ExpectNear(ActorOf(collider)->GetGlobalPose().p, Vector3(3, 0, 0));
    collider->OnTransformChanged(kTransformChangedScale);
    // A count of exactly 1 after both messages means the scale change rebuilt the geometry and the
    // earlier position change did not.
    EXPECT_EQ(collider->geometryUpdates, 1);

    // A body added above: the body-changed message moves the shape onto it.
    Entity* top = MakeNode();
    Entity* child = nullptr;
    TestSphereCollider* below = MakeSphere(&child, top);
    // Nothing is recreated by hand here: adding the body is enough for the collider below it to
    // switch over.
    PhysicsBody* body = Add<PhysicsBody>(top);
    EXPECT_EQ(below->GetAttachedBody(), body);

    // Reparenting under an entity without a body re-creates it as static.
    TransformOf(child)->SetParent(TransformOf(entity), 0);
    below->OnTransformChanged(kTransformChangedParent);
    EXPECT_EQ(below->GetAttachedBody(), nullptr);
    ASSERT_NE(below->GetShape(), nullptr);
    EXPECT_EQ(ActorOf(below)->GetKind(), kPhysicsActorStatic);

    // On a body's actor a move of the collider's own entity rewrites the local pose.
    TransformOf(child)->SetParent(TransformOf(top), 0);
    // Back under top, the same message attaches the collider to the body again, which the local
    // pose checks below depend on.
    below->OnTransformChanged(kTransformChangedParent);
    ASSERT_EQ(below->GetAttachedBody(), body);
    TransformOf(child)->SetLocalPosition(Vector3(0, 0, 4));
    // Put to sleep first so that the wake-up caused by the move can be seen.
    body->actor->PutToSleep();
    below->OnTransformChanged(kTransformChangedPosition);
    ExpectNear(below->GetShape()->GetLocalPose().p, Vector3(0, 0, 4));
    EXPECT_FALSE(body->actor->IsSleeping());
    // The sphere is the body's only shape, so the centre of mass moves with it to (0, 0, 4).
    ExpectNear(body->actor->GetCMassLocalPose().p, Vector3(0, 0, 4));
}

// ---- bounds and rays ----------------------------------------------------------------------------------

TEST_F(ColliderTest, BoundsAndRaysAskTheShapeAndARayFromInsideFindsNothing)
{
    Entity* entity = nullptr;
    TestSphereCollider* collider = MakeSphere(&entity);
    TransformOf(entity)->SetWorldPosition(Vector3(2, 0, 0));
    // Brings the static actor to the entity's new position; the bounds and rays below are answered
    // from the shape, not from the transform.
    collider->UpdateStaticPose();
    const AABB bounds = collider->GetWorldBounds();
    ExpectNear(bounds.m_Center, Vector3(2, 0, 0));
    ExpectNear(bounds.m_Extent, Vector3(0.5f, 0.5f, 0.5f));
    Vector3 closest;
    float distance;
    collider->NearestPointOnBounds(Vector3(5, 0, 0), closest, distance);
    ExpectNear(closest, Vector3(2.5f, 0, 0));
    // The distance returned is squared: the sphere's bounds end at x = 2.5, and 5 − 2.5 = 2.5
    // gives 6.25.
    EXPECT_NEAR(distance, 2.5f * 2.5f, 1e-4f);

    PhysicsRaycastHit hit;
    // An infinite length is accepted. The near side of the sphere is at x = 1.5, so a ray from x =
    // −5 travels 6.5, which is also why a length of 3 misses below.
    ASSERT_TRUE(collider->Raycast(Vector3(-5, 0, 0), Vector3(1, 0, 0), std::numeric_limits<float>::infinity(), hit));
    EXPECT_NEAR(hit.distance, 6.5f, 1e-3f);
    ExpectNear(hit.position, Vector3(1.5f, 0, 0), 1e-3f);
    ExpectNear(hit.normal, Vector3(-1, 0, 0), 1e-3f);
    EXPECT_EQ(hit.shape, collider->GetShape());
    EXPECT_FALSE(collider->Raycast(Vector3(-5, 0, 0), Vector3(1, 0, 0), 3.0f, hit)) << "too short";
    EXPECT_FALSE(collider->Raycast(Vector3(-5, 0, 0), Vector3(0, 1, 0), 100.0f, hit));
    EXPECT_FALSE(collider->Raycast(Vector3(2, 0, 0), Vector3(1, 0, 0), 100.0f, hit)) << "from inside";

    collider->SetEnabled(false);
    EXPECT_FALSE(collider->Raycast(Vector3(-5, 0, 0), Vector3(1, 0, 0), 100.0f, hit));
    // Without a shape the bounds shrink to a point at the entity's position instead of failing.
    const AABB none = collider->GetWorldBounds();
    ExpectNear(none.m_Center, Vector3(2, 0, 0));
    ExpectNear(none.m_Extent, Vector3::Zero);
}

// ---- the manager's deferred warnings and the terrain hook ---------------------------------------------

TEST_F(ColliderTest, AQueuedWarningMovesToTheTailOfTheManagersList)
{
    ListNode elsewhere;
    elsewhere.InitHead();
    DeferredWarning first, second;
    // The node starts in another list. Queueing it must unlink it from there first, which leaves
    // that list empty.
    ListNode::InsertBefore(&elsewhere, &first);
    m_Manager->QueueDeferredWarning(second);
    m_Manager->QueueDeferredWarning(first);
    EXPECT_TRUE(elsewhere.IsEmptyList());
    EXPECT_EQ(m_Manager->deferredWarnings.next, &second);
    // The list is circular around its head, so the head's prev is the tail and its next is the
    // oldest entry.
    EXPECT_EQ(m_Manager->deferredWarnings.prev, &first);
    // Queueing a node that is already in the list moves it: the order second, first becomes first,
    // second, with no duplicate.
    m_Manager->QueueDeferredWarning(second);
    EXPECT_EQ(m_Manager->deferredWarnings.prev, &second);
    EXPECT_EQ(m_Manager->deferredWarnings.next, &first);
    // The nodes are locals linked into the manager's list, so they must be taken out before they
    // go out of scope or the list would point at dead stack memory.
    first.Unlink();
    second.Unlink();
}

TEST_F(ColliderTest, OnlyTheTerrainHookNamesATerrainCollider)
{
    TestSphereCollider* collider = MakeSphere();
    // Starting at 7 shows whether a failed lookup writes to its outputs; with no hook set the call
    // returns false and x stays as it was.
    float x = 7, z = 7;
    EXPECT_FALSE(GetTerrainColliderScale(*collider, x, z));
    EXPECT_EQ(x, 7.0f);
    SetTerrainColliderScaleHook([](const Collider& c, float& sx, float& sz) {
        // The hook decides by class id whether a collider counts as terrain, and returns false
        // without writing the scales for other classes.
        if (c.GetTypeInfo()->persistentClassId != kTestColliderClassId)
            return false;
        sx = 0.5f;
        sz = 0.25f;
        return true;
    });
    EXPECT_TRUE(GetTerrainColliderScale(*collider, x, z));
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(z, 0.25f);
    // The hook is set through a free function and isn't tied to this fixture, so it is cleared to
    // keep it from answering in later tests.
    SetTerrainColliderScaleHook(nullptr);
}

} // namespace
