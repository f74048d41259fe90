/*
 * Exercises the 2D body component from its stored bytes to the Box2D body it drives. The first
 * tests work on a lone component without an entity: writing, reading, converting older layouts and
 * clamping values. Most later ones add the component to an entity, which creates the library body,
 * and compare component fields with what Box2D reports after setters, collider changes,
 * destruction and re-creation. Lone components are destroyed by hand at the end of their test;
 * those added to an entity are not.
 */
#include "Physics2DTestSupport.h"
#include "support/LayoutTreeRead.h"

#include <cstring>

namespace
{

class Body2DTest : public Physics2DTest
{
};

TEST_F(Body2DTest, TheStoredFormIsByteExact)
{
    // Reset fills the fields this test leaves alone, such as the angular damping, which the
    // expected bytes hold at its default.
    auto* body = Make<Body2D>();
    body->Reset();
    body->motionType = kMotionKinematic;
    body->simulationEnabled = false;
    body->kinematicContactsAll = true;
    body->bodyMass = 2.5f;
    body->linearDamping = 0.25f;
    body->gravityFactor = -1.0f;
    body->poseSmoothing = kPoseSmoothingExtrapolate;
    body->sleepPolicy = kAsleepAtStart;
    body->sweepMode = kSweepContinuous;
    body->freezeFlags = kFreezeX | kFreezeRotation;
    const std::vector<uint8_t> bytes =
        WriteWith([&](auto& pass) { body->Transfer(pass); }, kTransferKeepOwner);
    // The form is 52 bytes: the motion type, three bools and one padding byte (8), four floats (to
    // 24), an int32 and an int64 that are zero here (to 36), then four int32 settings. A field
    // that is added, widened or reordered shifts what follows it, so data already stored would be
    // read wrongly; the comparison catches that.
    std::vector<uint8_t> expected;
    Append(expected, int32_t(1));
    Append(expected, uint8_t(0));
    Append(expected, uint8_t(1));
    Append(expected, uint8_t(0));
    Append(expected, uint8_t(0)); // align
    Append(expected, 2.5f);
    Append(expected, 0.25f);
    Append(expected, kDefaultAngularDamping2D);
    Append(expected, -1.0f);
    Append(expected, int32_t(0));
    Append(expected, int64_t(0));
    Append(expected, int32_t(2));
    Append(expected, int32_t(2));
    Append(expected, int32_t(1));
    Append(expected, int32_t(5));
    EXPECT_EQ(bytes, expected);

    // The same bytes go back through the same Transfer method, so reading has to agree with
    // writing on field order and on the padding after the bools.
    auto* into = Make<Body2D>();
    ReadWith(bytes, [&](auto& pass) { into->Transfer(pass); }, kTransferKeepOwner);
    EXPECT_EQ(into->motionType, kMotionKinematic);
    EXPECT_FALSE(into->simulationEnabled);
    EXPECT_EQ(into->bodyMass, 2.5f);
    EXPECT_EQ(into->freezeFlags, 5);
    DestroyObjectWithChecks(body, true);
    DestroyObjectWithChecks(into, true);
}

// Layouts of older programs: a kinematic bool (version 3) and a fixed-angle bool (version 1).
class OlderBody2D : public Component
{
    GANNET_CLASS(OlderBody2D, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    // The version goes out through SetVersion and not as a field, so one class can pose as either
    // old layout. Mass sits at offset 0 here but at offset 8 in the current form, so the reader
    // has to match fields by name instead of by position.
    template <class Pass> void Transfer(Pass& pass)
    {
        pass.SetVersion(version);
        TransferField(pass, mass, "m_Mass");
        TransferField(pass, kinematic, "m_IsKinematic");
        TransferField(pass, fixedAngle, "m_FixedAngle");
        // A float and two bools make 6 bytes; the padding brings the record to 8.
        pass.Align();
    }
    int16_t version = 3;
    float mass = 3.0f;
    bool kinematic = true;
    bool fixedAngle = true;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OlderBody2D)

TEST_F(Body2DTest, OlderLayoutsGiveTheMotionTypeAndTheRotationFreeze)
{
    {
        // Version 3 with both bools true: the kinematic one becomes the motion type, while the
        // fixed-angle one is ignored and the freeze flags stay 0.
        OlderBody2D older(MemoryCategory::Default, 0);
        auto* into = Make<Body2D>();
        into->Reset();
        ReadThroughLayoutTree(older, *into);
        EXPECT_EQ(into->bodyMass, 3.0f);
        EXPECT_EQ(into->motionType, kMotionKinematic);
        EXPECT_EQ(into->freezeFlags, 0) << "the fixed-angle bool counts only up to version 1";
        DestroyObjectWithChecks(into, true);
    }
    {
        OlderBody2D older(MemoryCategory::Default, 0);
        older.version = 1;
        older.kinematic = false;
        auto* into = Make<Body2D>();
        into->Reset();
        // Starting from static shows that a false kinematic bool really writes kMotionDynamic and
        // does not just leave the old value. The fixed-angle bool is still true from its
        // initializer and at version 1 turns into kFreezeRotation.
        into->motionType = kMotionStatic;
        ReadThroughLayoutTree(older, *into);
        EXPECT_EQ(into->motionType, kMotionDynamic);
        EXPECT_EQ(into->freezeFlags, kFreezeRotation);
        DestroyObjectWithChecks(into, true);
    }
}

TEST_F(Body2DTest, CheckConsistencyClampsAndReplacesEnumerations)
{
    auto* body = Make<Body2D>();
    // Numbers move to the nearest bound, but an enumeration outside its range falls back to a
    // default. Pose smoothing 3 becomes kPoseSmoothingNone and not its neighbour
    // kPoseSmoothingExtrapolate, which is 2.
    body->bodyMass = -3.0f;
    // NaN fails every ordered comparison, so a clamp built from < and > alone can let it through.
    // It has to come out as 0.
    body->linearDamping = std::nanf("");
    body->angularDamping = 1e9f;
    body->gravityFactor = -1e9f;
    body->poseSmoothing = 3;
    body->sleepPolicy = -1;
    body->sweepMode = 2;
    body->motionType = 3;
    body->CheckConsistency();
    EXPECT_EQ(body->bodyMass, kMinimumMass2D);
    EXPECT_EQ(body->linearDamping, 0.0f);
    EXPECT_EQ(body->angularDamping, kMaximumValue2D);
    EXPECT_EQ(body->gravityFactor, kMinimumValue2D);
    EXPECT_EQ(body->poseSmoothing, kPoseSmoothingNone);
    EXPECT_EQ(body->sleepPolicy, kAwakeAtStart);
    EXPECT_EQ(body->sweepMode, kSweepDiscrete);
    EXPECT_EQ(body->motionType, kMotionDynamic);
    DestroyObjectWithChecks(body, true);
}

TEST_F(Body2DTest, TheBodyDefinitionFollowsTheSettingsAndTheTransform)
{
    Entity* parent = MakeEntity();
    Entity* entity = MakeEntity(parent, Vector3(2, 3, 7));
    // This is a turn of 0.6 about z written with both parts negated: z is about -0.296 and w about
    // -0.955. Taking 2 * atan2(z, w) directly would give about -5.68, the same direction but one
    // full turn off. Negating the quaternion first gives 0.6.
    TransformOf(entity)->SetWorldPose(Vector3(2, 3, 7), Quaternion(0, 0, std::sin(-0.3f), -std::cos(-0.3f)));
    // The lambda writes plain fields and calls no setters, so the library body can carry these
    // values only if it is created after the lambda has run.
    auto* body = Add<Body2D>(entity, [](Body2D* b) {
        b->sleepPolicy = kAsleepAtStart;
        b->sweepMode = kSweepContinuous;
        b->freezeFlags = kFreezeRotation;
        b->gravityFactor = 0.5f;
        b->linearDamping = 0.3f;
    });
    b2Body* b = body->body;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetType(), b2_dynamicBody);
    EXPECT_NEAR(b->GetPosition().x, 2.0f, 1e-5f);
    EXPECT_NEAR(b->GetAngle(), 0.6f, 1e-5f) << "w < 0 is negated first";
    EXPECT_FALSE(b->IsAwake());
    EXPECT_TRUE(b->IsBullet());
    EXPECT_TRUE(b->IsFixedRotation());
    EXPECT_EQ(b->GetGravityScale(), 0.5f);
    EXPECT_EQ(b->GetLinearDamping(), 0.3f);
    // The user data leads from the library body back to its component, so code that gets a b2Body
    // from Box2D can find its owner.
    EXPECT_EQ(reinterpret_cast<Body2D*>(b->GetUserData().pointer), body);
    // The body lists are indexed by depth in the hierarchy: the entity has one ancestor, so its
    // node heads list 1.
    EXPECT_EQ(Module()->bodyLists[1].next, &body->depthNode);

    Entity* other = MakeEntity();
    // Box2D does not keep a static body awake, so even kSleepNever leaves it asleep.
    auto* fixedBody = Add<Body2D>(other, [](Body2D* s) {
        s->motionType = kMotionStatic;
        s->sleepPolicy = kSleepNever;
    });
    EXPECT_EQ(fixedBody->body->GetType(), b2_staticBody);
    EXPECT_FALSE(fixedBody->body->IsAwake());
}

TEST_F(Body2DTest, TheMassRuleDecidesForTheComponent)
{
    struct Case
    {
        const char* name;
        int32_t motion;
        int colliders;
        bool fromShapes;
        bool freeze;
        float mass, inertia; // expected; inertia about the centre
    };
    // A circle of radius 0.5 at density 1 has a mass of about 0.785, and its inertia about its own
    // centre is half the mass times the radius squared, about 0.098.
    const float circle = b2_pi * 0.25f;
    const float circleInertia = 0.5f * circle * 0.25f;
    // TestCluster2D: three circles of radius 0.5 at x 0, 1 and 2 (centre x 1).
    const float clusterInertia = 3.0f * circleInertia + circle * 2.0f;
    const Case cases[] = {
        {"static", kMotionStatic, 1, false, false, 0.0f, 0.0f},
        {"kinematic", kMotionKinematic, 1, false, false, 0.0f, 0.0f},
        {"no colliders", kMotionDynamic, 0, false, false, 2.0f, 1.0f},
        {"scaled distribution", kMotionDynamic, 1, false, false, 2.0f, 2.0f / (3.0f * circle) * clusterInertia},
        {"from shapes", kMotionDynamic, 1, true, false, 3.0f * circle, clusterInertia},
        {"frozen rotation", kMotionDynamic, 1, false, true, 2.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        Entity* entity = MakeEntity();
        auto* body = Add<Body2D>(entity, [&](Body2D* b) {
            b->motionType = c.motion;
            b->bodyMass = 2.0f;
            b->massFromShapes = c.fromShapes;
            b->freezeFlags = c.freeze ? kFreezeRotation : 0;
        });
        // The collider arrives after the body exists, so the expected values hold only if adding
        // it recomputes the mass.
        if (c.colliders)
            Add<TestCluster2D>(entity);
        const b2Vec2 centre = body->body->GetLocalCenter();
        EXPECT_NEAR(body->body->GetMass(), c.mass, 1e-4f) << c.name;
        // GetInertia is about the body origin, not the centre of mass, so the mass times the
        // squared distance of the centre is taken off. In the scaled case that is 3.583 - 2 * 1 =
        // 1.583; with frozen rotation it is 2 - 2 = 0.
        EXPECT_NEAR(body->body->GetInertia() - body->body->GetMass() * b2Dot(centre, centre), c.inertia, 1e-3f)
            << c.name;
        if (c.motion == kMotionDynamic && c.colliders)
        {
            EXPECT_NEAR(centre.x, 1.0f, 1e-5f) << c.name;
        }
        if (c.fromShapes)
        {
            EXPECT_NEAR(body->bodyMass, c.mass, 1e-4f) << "copied into the body mass";
        }
    }
}

TEST_F(Body2DTest, MassFromShapesOfZeroDensityGivesOneAndCustomValuesNeedABody)
{
    Entity* entity = MakeEntity();
    auto* body = Make<Body2D>();
    body->Reset();
    // There is no library body yet, so both calls are refused and the flags stay false. Custom
    // values have to be set after the component is on its entity.
    body->SetCustomCentre(Vector2(1, 1));
    body->SetCustomInertia(5.0f);
    EXPECT_FALSE(body->hasCustomCentre);
    EXPECT_FALSE(body->hasCustomInertia);
    body->massFromShapes = true;
    entity->AddComponent(body);
    // A density of 0 makes the shapes add up to no mass at all; the body then gets 1, both in the
    // component field and in Box2D.
    auto* collider = Add<TestCircle2D>(entity, [](TestCircle2D* c) { c->density = 0.0f; });
    ASSERT_EQ(collider->fixtures.size(), 1u);
    EXPECT_EQ(body->bodyMass, 1.0f);
    EXPECT_NEAR(body->body->GetMass(), 1.0f, 1e-6f);

    body->SetCustomCentre(Vector2(0.5f, -0.5f));
    body->SetCustomInertia(4.0f);
    EXPECT_TRUE(body->hasCustomCentre);
    EXPECT_NEAR(body->body->GetLocalCenter().x, 0.5f, 1e-6f);
    EXPECT_NEAR(body->GetInertia(), 4.0f, 1e-5f);
    EXPECT_NEAR(body->GetCentreOfMass().y, -0.5f, 1e-6f);

    // The velocity is corrected for the moved centre (as the library does).
    body->body->SetAngularVelocity(2.0f);
    // Box2D stores the velocity of the centre of mass. The centre moves by (0, 1) while the body
    // turns at 2, so the velocity changes by (-2 * 1, 2 * 0) = (-2, 0) and the motion of the body
    // as a whole stays the same.
    body->body->SetLinearVelocity(b2Vec2(0, 0));
    body->SetCustomCentre(Vector2(0.5f, 0.5f));
    EXPECT_NEAR(body->body->GetLinearVelocity().x, -2.0f * 1.0f, 1e-5f);
}

TEST_F(Body2DTest, FreezeFlagsMakeWheelJointsToTheGroundAndAreOnlyLoggedOnAStaticBody)
{
    Entity* entity = MakeEntity(nullptr, Vector3(3, 4, 0));
    auto* body = Add<Body2D>(entity);
    Add<TestCluster2D>(entity);
    body->SetFreezeFlags(kFreezeX | kFreezeY);
    ASSERT_NE(body->freezeXJoint, nullptr);
    ASSERT_NE(body->freezeYJoint, nullptr);
    // A wheel joint leaves its body free along the axis and free to turn, and blocks the direction
    // across the axis. Freezing X therefore takes the Y axis, and freezing Y the X axis.
    auto* x = static_cast<b2WheelJoint*>(body->freezeXJoint);
    auto* y = static_cast<b2WheelJoint*>(body->freezeYJoint);
    EXPECT_EQ(x->GetType(), e_wheelJoint);
    EXPECT_EQ(x->GetBodyA(), Physics2DWorld::Get()->GetGroundBody());
    EXPECT_NEAR(x->GetLocalAxisA().y, 1.0f, 1e-6f) << "FreezeX leaves Y free";
    EXPECT_NEAR(y->GetLocalAxisA().x, 1.0f, 1e-6f);
    // The entity is at x 3 and the cluster's centre lies 1 further on, hence 4.
    EXPECT_NEAR(x->GetAnchorB().x, 4.0f, 1e-5f) << "at the centre of mass";
    EXPECT_TRUE(x->GetCollideConnected());

    // Moving the centre back to the body origin rebuilds the joints, with the anchor now at x 3.
    // The pointers x and y taken earlier must not be used from here on; the joint is read from the
    // component again.
    body->SetCustomCentre(Vector2(0, 0));
    auto* rebuilt = static_cast<b2WheelJoint*>(body->freezeXJoint);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NEAR(rebuilt->GetAnchorB().x, 3.0f, 1e-5f);
    body->SetFreezeFlags(0);
    EXPECT_EQ(body->freezeXJoint, nullptr);
    EXPECT_EQ(World()->GetJointCount(), 0);

    // A dynamic body frozen in X keeps its x under a sideways push.
    body->SetFreezeFlags(kFreezeX);
    // Unfrozen, the body would travel 5 * 0.2 = 1 in these ten steps of 0.02 s, far beyond the
    // tolerance of 0.01.
    body->body->SetLinearVelocity(b2Vec2(5, 0));
    Step(10);
    EXPECT_NEAR(body->body->GetPosition().x, 3.0f, 0.01f);

    Entity* other = MakeEntity();
    auto* fixedBody = Add<Body2D>(other, [](Body2D* s) { s->motionType = kMotionStatic; });
    LogCapture log;
    // On a static body the flags are stored and one line is logged, but no joint is made.
    fixedBody->SetFreezeFlags(kFreezeX);
    EXPECT_EQ(fixedBody->freezeFlags, kFreezeX);
    EXPECT_EQ(fixedBody->freezeXJoint, nullptr);
    EXPECT_EQ(CountLines(kFreezeOnStaticLine, kBody2DLogMode), 1);
}

TEST_F(Body2DTest, DestroyingABodyWhoseRotationFreezeWasReadInRemovesItsFreezeJoints)
{
    Entity* entity = MakeEntity(nullptr, Vector3(3, 4, 0));
    // No collider: nothing on the way out recomputes the mass before the constraints go.
    auto* body = Add<Body2D>(entity);
    body->SetFreezeFlags(kFreezeX);
    ASSERT_NE(body->freezeXJoint, nullptr);
    // Flags read into the live component: the library body's fixed rotation no longer matches them.
    body->freezeFlags = kFreezeX | kFreezeRotation;
    // Box2D destroys the joints attached to a body together with it, so the component has to clear
    // its joint pointers or they would dangle.
    body->DestroyBody(0);
    EXPECT_EQ(body->freezeXJoint, nullptr) << "the world took the joints along with the body";
    EXPECT_EQ(World()->GetJointCount(), 0);
    // Re-creation works from the stored flags. Rotation is frozen by the library's fixed-rotation
    // setting and X by a joint, so the world holds one joint and not two.
    body->CreateBody();
    ASSERT_NE(body->body, nullptr);
    EXPECT_TRUE(body->body->IsFixedRotation());
    EXPECT_NE(body->freezeXJoint, nullptr);
    EXPECT_EQ(World()->GetJointCount(), 1);
}

TEST_F(Body2DTest, SettersActAsTheRulesSay)
{
    Entity* entity = MakeEntity();
    auto* body = Add<Body2D>(entity);
    {
        body->SetMassFromShapes(true);
        LogCapture log;
        // While the mass comes from the shapes, a mass set by hand is refused with a log line; it
        // is accepted once that mode is off.
        body->SetBodyMass(7.0f);
        EXPECT_NE(body->bodyMass, 7.0f);
        EXPECT_EQ(CountLines(kBodyMassRefusedLine, kBody2DLogMode), 1);
        body->SetMassFromShapes(false);
        body->SetBodyMass(7.0f);
        EXPECT_EQ(body->body->GetMass(), 7.0f);
    }
    // The gravity factor acts beyond the tolerance only, and wakes for a non-zero value.
    body->SetSleeping(true);
    body->SetGravityFactor(1.0f + kChangeTolerance2D * 0.5f);
    EXPECT_TRUE(body->IsSleeping());
    body->SetGravityFactor(0.0f);
    EXPECT_EQ(body->body->GetGravityScale(), 0.0f);
    EXPECT_TRUE(body->IsSleeping()) << "a zero factor does not wake";
    body->SetGravityFactor(2.0f);
    EXPECT_FALSE(body->IsSleeping());

    // Static zeroes the velocity; back to dynamic it stays zero.
    body->body->SetLinearVelocity(b2Vec2(3, 1));
    body->body->SetAngularVelocity(2.0f);
    body->SetMotionType(kMotionStatic, false);
    EXPECT_EQ(body->body->GetType(), b2_staticBody);
    EXPECT_EQ(body->body->GetLinearVelocity().x, 0.0f);
    body->SetMotionType(kMotionDynamic, false);
    EXPECT_EQ(body->body->GetLinearVelocity().x, 0.0f);
    EXPECT_EQ(body->body->GetAngularVelocity(), 0.0f);

    // The kinematic flag switches the library body's type but leaves the stored motion type at
    // dynamic.
    body->SetKinematicFlag(true);
    EXPECT_EQ(body->body->GetType(), b2_kinematicBody);
    EXPECT_EQ(body->motionType, kMotionDynamic);
    body->SetKinematicFlag(false);
    body->SetMotionType(kMotionStatic, false);
    body->SetKinematicFlag(true);
    EXPECT_EQ(body->body->GetType(), b2_staticBody) << "only a dynamic body switches";
    body->SetMotionType(kMotionDynamic, false);

    // The body is not told of this move. Finding it at x 8 afterwards shows that the switch off
    // and on again has taken the pose from the transform.
    TransformOf(entity)->SetWorldPositionNoNotify(Vector3(8, 9, 0));
    body->SetSimulationEnabled(false, false);
    EXPECT_FALSE(body->body->IsEnabled());
    body->SetSimulationEnabled(true, true);
    EXPECT_TRUE(body->body->IsEnabled());
    EXPECT_NEAR(body->body->GetPosition().x, 8.0f, 1e-5f);

    body->SetSleepPolicy(kSleepNever);
    EXPECT_FALSE(body->body->IsSleepingAllowed());
    body->SetSweepMode(kSweepContinuous);
    EXPECT_TRUE(body->body->IsBullet());
}

TEST_F(Body2DTest, DestructionMovesTheCollidersUpTheHierarchyAndLeavesTheLists)
{
    Entity* parent = MakeEntity();
    Entity* child = MakeEntity(parent);
    auto* parentBody = Add<Body2D>(parent);
    auto* childBody = Add<Body2D>(child);
    auto* collider = Add<TestCircle2D>(child);
    ASSERT_EQ(collider->GetFirstFixtureBody(), childBody->body);
    // The collider loses the body it was on while its entity stays active, so its fixture is
    // rebuilt on the nearest body above it.
    childBody->DestroyBody(0);
    EXPECT_EQ(childBody->body, nullptr);
    EXPECT_FALSE(childBody->depthNode.IsInList());
    ASSERT_EQ(collider->fixtures.size(), 1u);
    EXPECT_EQ(collider->GetFirstFixtureBody(), parentBody->body) << "the next body up carries it";

    // Inactive: the fixtures go with the body.
    parent->Deactivate(0);
    EXPECT_EQ(parentBody->body, nullptr);
    EXPECT_TRUE(collider->fixtures.empty());
}

TEST_F(Body2DTest, WakeAfterLoadAppliesTheSleepPolicyForActivation)
{
    Entity* entity = MakeEntity();
    auto* body = Add<Body2D>(entity, [](Body2D* b) { b->sleepPolicy = kAsleepAtStart; });
    // The body is woken first, so the sleep found below has to come from WakeAfterLoad.
    body->SetSleeping(false);
    body->WakeAfterLoad(8);
    EXPECT_TRUE(body->IsSleeping());
    // The field is written directly, without SetSleepPolicy; WakeAfterLoad then has to wake the
    // body and forbid sleeping by itself.
    body->sleepPolicy = kSleepNever;
    body->WakeAfterLoad(0);
    EXPECT_FALSE(body->IsSleeping());
    EXPECT_FALSE(body->body->IsSleepingAllowed());
}

} // namespace
