/*
 * Joins bodies through the joint components, then compares the stored fields, the values in the
 * underlying Box2D joint and the motion after some steps. Most tests place bodies, join them, cast
 * the result of GetB2Joint to its concrete type, change a setting and read both sides again.
 * Angles are degrees in the components and radians in Box2D. A Box2D joint pointer is good only
 * while the component keeps that joint, so it is fetched again after settings that may rebuild it.
 */
#include "Joint2DTestSupport.h"

#include <box2d/b2_distance_joint.h>
#include <box2d/b2_motor_joint.h>
#include <box2d/b2_mouse_joint.h>
#include <box2d/b2_prismatic_joint.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_weld_joint.h>
#include <box2d/b2_wheel_joint.h>

namespace
{

class JointKinds2DTest : public Joint2DTest
{
protected:
    void SetUp() override
    {
        Joint2DTest::SetUp();
        // Gravity is cleared both in the options and in the running world, so that only the joints
        // and the velocities a test sets move the bodies.
        options->gravity = Vector2(0.0f, 0.0f);
        World()->SetGravity(b2Vec2(0.0f, 0.0f));
    }
    // Measures between body origins, which equals the joint length only while both anchors sit at
    // the origins.
    float Distance(Entity* a, Entity* b) { return b2Distance(B2(a)->GetPosition(), B2(b)->GetPosition()); }
};

// ---- distance, spring, friction ---------------------------------------------------------------

TEST_F(JointKinds2DTest, ADistanceJointTakesItsDistanceAndARopeOnlyBoundsItFromAbove)
{
    Entity* a = BodyAt(Vector2(0.0f, 0.0f), kMotionStatic);
    Entity* b = BodyAt(Vector2(3.0f, 0.0f));
    auto* j = Join<DistanceJoint2D>(a, b);
    auto* rigid = static_cast<b2DistanceJoint*>(j->GetB2Joint());
    ASSERT_NE(rigid, nullptr);
    EXPECT_NEAR(j->distance, 3.0f, 1e-5f);
    EXPECT_NEAR(rigid->GetMinLength(), 3.0f, 1e-5f);
    EXPECT_NEAR(rigid->GetMaxLength(), 3.0f, 1e-5f);
    // Ten steps last 0.2 s, so an unheld body would come 0.6 closer, to 2.4, far outside the 0.02
    // tolerance.
    B2(b)->SetLinearVelocity(b2Vec2(-3.0f, 0.0f));
    Step(10);
    EXPECT_NEAR(Distance(a, b), 3.0f, 0.02f) << "rigid: the body cannot come closer";

    j->SetMaxDistanceOnly(true);
    auto* rope = static_cast<b2DistanceJoint*>(j->GetB2Joint());
    EXPECT_NEAR(rope->GetMaxLength(), 3.0f, 1e-3f);
    // Box2D does not let the minimum length go below b2_linearSlop, so a rope's lower bound is
    // that value and not 0.
    EXPECT_EQ(rope->GetMinLength(), b2_linearSlop);
    EXPECT_EQ(j->GetJointKind(), kJointKindRope2D);
    // The same push as before now succeeds: 3 - 3 * 0.2 = 2.4, just under the 2.5 checked below.
    B2(b)->SetLinearVelocity(b2Vec2(-3.0f, 0.0f));
    Step(10);
    EXPECT_LT(Distance(a, b), 2.5f) << "a rope lets the body come closer";
    // At 20 units per second for 0.4 s a free body would travel 8 units, so staying under 3.05
    // shows that the upper bound holds.
    B2(b)->SetLinearVelocity(b2Vec2(20.0f, 0.0f));
    Step(20);
    EXPECT_LT(Distance(a, b), 3.05f) << "but not farther";

    j->SetDistance(0.0f);
    EXPECT_EQ(j->distance, kMinimumDistance2D);
}

TEST_F(JointKinds2DTest, SpringAndFrictionSettingsClamp)
{
    // No entity is passed here, so these checks cover the clamping of stored fields without a
    // joined pair of bodies.
    auto* spring = Make<SpringJoint2D>();
    spring->Reset();
    EXPECT_FALSE(spring->autoPartnerAnchor);
    spring->SetDampingRatio(1.5f);
    spring->SetFrequency(-2.0f);
    spring->SetDistance(-1.0f);
    EXPECT_EQ(spring->dampingRatio, kDefaultUnit2D);
    EXPECT_EQ(spring->frequency, 0.0f);
    // A negative distance ends at the minimum distance, whereas a negative frequency becomes
    // exactly 0.
    EXPECT_EQ(spring->distance, kMinimumDistance2D);
    auto* friction = Make<FrictionJoint2D>();
    friction->Reset();
    EXPECT_TRUE(friction->autoPartnerAnchor);
    friction->SetMaxForce(-1.0f);
    // NaN fails every ordered comparison, so a plain "less than zero" test would let it through;
    // the setter has to turn it into 0.
    friction->SetMaxTorque(std::nanf(""));
    EXPECT_EQ(friction->maxForce, 0.0f);
    EXPECT_EQ(friction->maxTorque, 0.0f);
    DestroyObjectWithChecks(spring, true);
    DestroyObjectWithChecks(friction, true);
}

TEST_F(JointKinds2DTest, AOneHertzSpringOscillatesOncePerSecondAndFollowsTheMass)
{
    Entity* a = BodyAt(Vector2(0.0f, 0.0f), kMotionStatic);
    Entity* b = BodyAt(Vector2(2.0f, 0.0f));
    auto* j = Join<SpringJoint2D>(a, b, [](SpringJoint2D* s) {
        // With the automatic distance off, the rest length stays 1 although the bodies start 2
        // apart. That stretch of 1 is what starts the oscillation.
        s->autoDistance = false;
        s->distance = 1.0f;
        s->frequency = 1.0f;
    });
    auto* joint = static_cast<b2DistanceJoint*>(j->GetB2Joint());
    ASSERT_NE(joint, nullptr);
    const float stiffness = joint->GetStiffness();
    // Count the time between two turns of the body's motion (farthest points).
    float previous = Distance(a, b), time = 0.0f;
    // True while the last step brought the bodies closer; a change from false to true marks a
    // farthest point.
    bool closing = false;
    std::vector<float> turns;
    // One period is about 50 steps of 0.02 s, so 200 steps leave ample room for two turns, and the
    // cap ends the loop if the spring never swings.
    for (int i = 0; i < 200 && turns.size() < 2; ++i)
    {
        Step(1);
        time += kFallbackFixedDelta2D;
        const float now = Distance(a, b);
        // The body is released at its farthest point, so the first step already closes in.
        // Skipping i == 0 keeps the release from counting as a turn.
        if (!closing && now < previous && i > 0)
            turns.push_back(time);
        closing = now < previous;
        previous = now;
    }
    ASSERT_EQ(turns.size(), 2u);
    // Each turn is noticed a step late, but the difference of the two times cancels that delay.
    EXPECT_NEAR(turns[1] - turns[0], 1.0f, 0.1f);

    // Against a static body the stiffness is mass * (2 * pi * frequency)^2, so going from mass 1
    // to 4 at the same frequency multiplies it by 4. The old pointer is read again, so the joint
    // must be updated in place.
    BodyOf(b)->SetBodyMass(4.0f);
    EXPECT_NEAR(joint->GetStiffness(), stiffness * 4.0f, stiffness * 1e-3f) << "the frequency holds for a new mass";
    j->SetFrequency(0.0f);
    EXPECT_NEAR(joint->GetMinLength(), joint->GetMaxLength(), 1e-5f) << "no frequency: rigid";
}

TEST_F(JointKinds2DTest, AFrictionJointSlowsASlidingBodyWithAtMostItsForce)
{
    Entity* ground = BodyAt(Vector2(0.0f, 0.0f), kMotionStatic);
    Entity* slider = BodyAt(Vector2(0.0f, 1.0f));
    // A torque limit of 0 leaves rotation free, so the test sees the linear friction alone.
    auto* j = Join<FrictionJoint2D>(slider, ground, [](FrictionJoint2D* f) {
        f->maxForce = 2.0f;
        f->maxTorque = 0.0f;
    });
    ASSERT_NE(j->GetB2Joint(), nullptr);
    // Stopping the body would take an impulse of 5, while the joint may give only 2 * 0.02 = 0.04
    // per step. The force limit is therefore reached on each of the ten steps.
    B2(slider)->SetLinearVelocity(b2Vec2(5.0f, 0.0f));
    Step(10);
    // Mass 1, force 2 for 0.2 s: at most 0.4 slower.
    EXPECT_NEAR(B2(slider)->GetLinearVelocity().x, 5.0f - 0.4f, 0.01f);
}

// ---- revolute and weld --------------------------------------------------------------------------

TEST_F(JointKinds2DTest, RevoluteSettingsReachTheLibraryInRadiansAndSwitchTheirFlags)
{
    Entity* a = BodyAt(Vector2(0.0f, 0.0f), kMotionStatic);
    Entity* b = BodyAt(Vector2(1.0f, 0.0f));
    auto* j = Join<RevoluteJoint2D>(b, a);
    auto* revolute = static_cast<b2RevoluteJoint*>(j->GetB2Joint());
    ASSERT_NE(revolute, nullptr);
    EXPECT_EQ(j->GetLimitState(), kJointLimitInactive2D);
    // The limits come in the wrong order on purpose. Box2D needs lower <= upper, so they are
    // swapped on the way to the library while the stored field keeps 90 as its lower angle.
    j->SetLimits({90.0f, -30.0f});
    EXPECT_TRUE(j->useLimits);
    EXPECT_TRUE(revolute->IsLimitEnabled());
    EXPECT_NEAR(revolute->GetLowerLimit(), -30.0f * kDegreesToRadians2D, 1e-6f);
    EXPECT_NEAR(revolute->GetUpperLimit(), 90.0f * kDegreesToRadians2D, 1e-6f);
    EXPECT_EQ(j->limits.lowerAngle, 90.0f) << "stored as given";
    j->SetMotor({45.0f, 50.0f});
    EXPECT_TRUE(j->useMotor);
    EXPECT_NEAR(revolute->GetMotorSpeed(), 45.0f * kDegreesToRadians2D, 1e-6f);
    EXPECT_EQ(revolute->GetMaxMotorTorque(), 50.0f);

    // Waking with bit 0x10 pushes both again and keeps the flags as stored.
    j->useMotor = false;
    // Writing the fields directly bypasses SetMotor, which would switch useMotor on again; the
    // Box2D joint still has the old speed until the wake call.
    j->motor.motorSpeed = 90.0f;
    j->WakeAfterLoad(0x10);
    EXPECT_FALSE(j->useMotor);
    EXPECT_FALSE(revolute->IsMotorEnabled());
    EXPECT_NEAR(revolute->GetMotorSpeed(), 90.0f * kDegreesToRadians2D, 1e-6f);
    EXPECT_TRUE(revolute->IsLimitEnabled());

    // Both bodies are unrotated, so the joint angle is 0 in all four cases. A limit counts as
    // reached when it equals 0, and equal limits are reported as such even though 0 lies outside
    // 10 to 10.
    struct Case
    {
        float lower, upper, expected;
    } cases[] = {{-30.0f, 90.0f, kJointLimitInactive2D},
                 {0.0f, 90.0f, kJointLimitAtLower2D},
                 {-90.0f, 0.0f, kJointLimitAtUpper2D},
                 {10.0f, 10.0f, kJointLimitEqual2D}};
    for (const Case& c : cases)
    {
        j->SetLimits({c.lower, c.upper});
        EXPECT_EQ(j->GetLimitState(), c.expected) << c.lower << " " << c.upper;
    }
}

TEST_F(JointKinds2DTest, RevoluteReadingsAreInDegrees)
{
    Entity* a = BodyAt(Vector2(0.0f, 0.0f), kMotionStatic);
    Entity* b = BodyAt(Vector2(0.0f, 0.0f));
    auto* j = Join<RevoluteJoint2D>(b, a);
    EXPECT_EQ(j->GetJointAngle(), 0.0f);
    // The angle is the partner's rotation minus the own body's: 0 - (-90) = 90 degrees. The speed
    // below follows the same rule, 0 - (-1) = 1 radian per second, or about 57.3 degrees.
    B2(b)->SetTransform(B2(b)->GetPosition(), -0.5f * b2_pi);
    EXPECT_NEAR(j->GetJointAngle(), 90.0f, 1e-3f) << "the connected body turned a quarter turn against the own";
    B2(b)->SetAngularVelocity(-1.0f);
    EXPECT_NEAR(j->GetJointSpeed(), kRadiansToDegrees2D, 1e-3f);
    EXPECT_EQ(j->GetReferenceAngle(), 0.0f);
    EXPECT_EQ(j->GetMotorTorque(0.0f), 0.0f);
    // A joint that was never attached has no Box2D joint to ask, and its readings must fall back
    // to 0.
    auto* loose = Make<RevoluteJoint2D>();
    EXPECT_EQ(loose->GetJointAngle(), 0.0f);
    EXPECT_EQ(loose->GetLimitState(), 0);
    DestroyObjectWithChecks(loose, true);
}

TEST_F(JointKinds2DTest, AWeldKeepsItsReferenceAngleForASettingAndTakesItAnewForABody)
{
    Entity* a = BodyAt(Vector2(0.0f, 0.0f));
    Entity* b = BodyAt(Vector2(1.0f, 0.0f), kMotionDynamic, 20.0f);
    Entity* c = BodyAt(Vector2(-1.0f, 0.0f), kMotionDynamic, -40.0f);
    auto* weld = Join<WeldJoint2D>(a, b);
    EXPECT_NEAR(weld->GetReferenceAngle(), 20.0f, 1e-3f);
    // Turning b back to 0 makes the stored and the current angle differ, so a reference angle
    // taken anew would read 0 instead of 20.
    B2(b)->SetTransform(B2(b)->GetPosition(), 0.0f);
    weld->SetPartnerAnchor(Vector2(0.5f, 0.0f));
    EXPECT_NEAR(weld->GetReferenceAngle(), 20.0f, 1e-3f) << "a setting change keeps the angle";
    // The reference is the partner's angle minus the own: -40 - 0 = -40.
    weld->SetPartnerBody(BodyOf(c)->GetInstanceId());
    EXPECT_NEAR(weld->GetReferenceAngle(), -40.0f, 1e-3f) << "a new body takes the current angle";

    auto* joint = static_cast<b2WeldJoint*>(weld->GetB2Joint());
    EXPECT_EQ(joint->GetStiffness(), 0.0f) << "frequency 0 is rigid";
    // The joint pointer is kept across this call, so the test relies on the weld being changed in
    // place.
    weld->SetFrequency(2.0f);
    EXPECT_GT(joint->GetStiffness(), 0.0f) << "an angular spring";
    weld->SetDampingRatio(3.0f);
    EXPECT_EQ(weld->dampingRatio, kDefaultUnit2D);
}

// ---- prismatic and wheel ------------------------------------------------------------------------

TEST_F(JointKinds2DTest, APrismaticJointTakesItsAxisFromTheBodies)
{
    Entity* a = BodyAt(Vector2(0.0f, 0.0f));
    Entity* b = BodyAt(Vector2(0.0f, 2.0f));
    auto* loose = Make<PrismaticJoint2D>();
    loose->Reset();
    EXPECT_FALSE(loose->autoPartnerAnchor);
    EXPECT_EQ(loose->GetJointTranslation(), 0.0f);
    EXPECT_EQ(loose->GetMotorForce(1.0f), 0.0f);
    EXPECT_EQ(loose->GetLimitState(), 0);
    DestroyObjectWithChecks(loose, true);

    auto* j = Join<PrismaticJoint2D>(a, b);
    auto* prismatic = static_cast<b2PrismaticJoint*>(j->GetB2Joint());
    ASSERT_NE(prismatic, nullptr);
    // The axis runs from the own body to the partner: (0, 2) points at 90 degrees, which gives the
    // local axis (cos 90, sin 90) = (0, 1).
    EXPECT_NEAR(j->angle, 90.0f, 1e-4f);
    EXPECT_NEAR(prismatic->GetLocalAxisA().x, 0.0f, 1e-6f);
    EXPECT_NEAR(prismatic->GetLocalAxisA().y, 1.0f, 1e-6f);
    // Unlike the revolute limits, these are not swapped: the upper value is raised to the lower,
    // so {5, 2} becomes {5, 5} and the state reads as equal.
    j->SetLimits({5.0f, 2.0f});
    EXPECT_EQ(j->limits.upperTranslation, 5.0f);
    EXPECT_EQ(prismatic->GetLowerLimit(), 5.0f);
    EXPECT_EQ(j->GetLimitState(), kJointLimitEqual2D);
    j->SetMotor({2.0f, 30.0f});
    EXPECT_EQ(prismatic->GetMotorSpeed(), 2.0f) << "units per second, unconverted";
    EXPECT_EQ(prismatic->GetMaxMotorForce(), 30.0f);

    // A new axis starts from the current relative angle.
    B2(b)->SetTransform(B2(b)->GetPosition(), 0.3f);
    // The automatic angle goes off first, so that the 0 set next is not replaced by the 90 degrees
    // between the bodies.
    j->SetAutoAngle(false);
    j->SetAngle(0.0f);
    // Box2D has no setter for a prismatic axis, so a new axis needs a new joint and the old
    // pointer must not be used.
    prismatic = static_cast<b2PrismaticJoint*>(j->GetB2Joint());
    EXPECT_NEAR(prismatic->GetReferenceAngle(), 0.3f, 1e-5f);
    EXPECT_NEAR(prismatic->GetLocalAxisA().x, 1.0f, 1e-5f);
}

TEST_F(JointKinds2DTest, AWheelNeedsAConnectedBodyAndRebuildsOnlyForItsSuspension)
{
    Entity* car = BodyAt(Vector2(0.0f, 0.0f));
    Entity* wheel = BodyAt(Vector2(1.0f, -1.0f));
    // Without a partner the component exists but makes no Box2D joint.
    auto* grounded = Join<WheelJoint2D>(car, nullptr);
    EXPECT_EQ(grounded->GetB2Joint(), nullptr);

    // The wheel is offset by (1, -1), so an anchor computed from the poses would differ from
    // (0.25, 0).
    auto* j = Join<WheelJoint2D>(car, wheel, [](WheelJoint2D* w) { w->partnerAnchor = Vector2(0.25f, 0.0f); });
    auto* joint = static_cast<b2WheelJoint*>(j->GetB2Joint());
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->GetLocalAnchorB(), b2Vec2(0.25f, 0.0f)) << "the partner anchor as stored";
    EXPECT_EQ(j->partnerAnchor, Vector2(0.25f, 0.0f));
    EXPECT_NEAR(joint->GetLocalAxisA().y, 1.0f, 1e-6f);
    EXPECT_GT(joint->GetStiffness(), 0.0f);

    j->SetMotor({180.0f, 20.0f});
    EXPECT_EQ(j->GetB2Joint(), joint) << "the motor is set in place";
    EXPECT_TRUE(joint->IsMotorEnabled());
    EXPECT_NEAR(joint->GetMotorSpeed(), b2_pi, 1e-5f);
    // Copied out before the suspension changes, because the rebuild destroys the joint that the
    // old pointer refers to.
    const float softer = joint->GetStiffness();
    SuspensionSettings2D suspension;
    suspension.frequency = 5.0f;
    j->SetSuspension(suspension);
    ASSERT_NE(j->GetB2Joint(), nullptr);
    // Exactly one joint proves both that the rebuild removed its predecessor and that the grounded
    // component added none.
    EXPECT_EQ(World()->GetJointCount(), 1);
    EXPECT_GT(static_cast<b2WheelJoint*>(j->GetB2Joint())->GetStiffness(), softer) << "rebuilt with the new spring";
}

// ---- motor and target ---------------------------------------------------------------------------

TEST_F(JointKinds2DTest, AMotorJointTakesItsOffsetsFromThePoses)
{
    Entity* own = BodyAt(Vector2(1.0f, 0.0f), kMotionDynamic, 90.0f);
    Entity* other = BodyAt(Vector2(1.0f, 2.0f), kMotionDynamic, 30.0f);
    auto* j = Join<MotorJoint2D>(own, other);
    auto* motor = static_cast<b2MotorJoint*>(j->GetB2Joint());
    ASSERT_NE(motor, nullptr);
    // The offset is in the own body's frame: the world difference (0, 2) turned back by 90 degrees
    // is (2, 0).
    EXPECT_NEAR(j->linearOffset.x, 2.0f, 1e-5f);
    EXPECT_NEAR(j->linearOffset.y, 0.0f, 1e-5f);
    EXPECT_NEAR(j->angularOffset, 30.0f - 90.0f, 1e-3f);
    // This runs the offset backwards: (2, 0) turned by 90 degrees is (0, 2), and the partner's (1,
    // 2) minus that is (1, 0), where the own body stands.
    const Vector2 target = j->GetTargetPosition();
    EXPECT_NEAR(target.x, 1.0f, 1e-4f) << "the own body satisfies the joint where it is";
    EXPECT_NEAR(target.y, 0.0f, 1e-4f);

    j->SetAngularOffset(45.0f);
    EXPECT_NEAR(motor->GetAngularOffset(), b2_pi / 4.0f, 1e-6f);
    EXPECT_NEAR(j->GetAngularOffset(), 45.0f, 1e-4f);
    // With the automatic offset left on, recreating the joint would take -60 degrees from the
    // poses again and lose the 45 just set.
    j->autoOffset = false;
    j->RecreateJoint(false);
    EXPECT_NEAR(static_cast<b2MotorJoint*>(j->GetB2Joint())->GetAngularOffset(), b2_pi / 4.0f, 1e-6f);
    j->SetCorrectionFactor(2.0f);
    EXPECT_EQ(j->correctionFactor, kDefaultUnit2D);
    j->SetMaxForce(-1.0f);
    EXPECT_EQ(j->maxForce, 0.0f);
}

TEST_F(JointKinds2DTest, ATargetJointHoldsItsBodyAndDragsItByItsAnchor)
{
    Entity* own = BodyAt(Vector2(2.0f, 3.0f));
    auto* j = Join<MouseJoint2D>(own, nullptr, [](MouseJoint2D* m) { m->anchor = Vector2(1.0f, 0.0f); });
    ASSERT_NE(j->GetB2Joint(), nullptr);
    // The target starts at the body's position, not at the anchor's world point (3, 3), so the
    // joint begins one unit out of place.
    EXPECT_EQ(j->target, Vector2(2.0f, 3.0f));
    Step(20);
    // The anchor (one to the right) is pulled to the body's position: the body moves left.
    const b2Vec2 anchorWorld = B2(own)->GetWorldPoint(b2Vec2(1.0f, 0.0f));
    EXPECT_NEAR(anchorWorld.x, 2.0f, 0.1f);
    EXPECT_NEAR(anchorWorld.y, 3.0f, 0.1f);
    j->SetTarget(Vector2(6.0f, 3.0f));
    Step(100);
    // It is the anchor that arrives at x = 6; the body's origin need not be there.
    EXPECT_NEAR(B2(own)->GetWorldPoint(b2Vec2(1.0f, 0.0f)).x, 6.0f, 0.1f);
    // Fitting uses the entity's position and ignores the anchor, hence the comparison with the
    // transform.
    j->FitTargetToTransform();
    EXPECT_NEAR(j->target.x, TransformOf(own)->GetWorldPosition().x, 1e-5f);
}

TEST_F(JointKinds2DTest, AStillTargetJointHoldsItsBodyWhereItIs)
{
    Entity* own = BodyAt(Vector2(-1.0f, 4.0f));
    // SetUp turned gravity off; here it is needed as the load the joint has to carry.
    options->gravity = Vector2(0.0f, -9.81f);
    World()->SetGravity(b2Vec2(0.0f, -9.81f));
    auto* j = Join<MouseJoint2D>(own, nullptr);
    // Fifty steps are one second, in which a free body would fall about 4.9 units, against a
    // tolerance of 0.05.
    Step(50);
    EXPECT_NEAR(B2(own)->GetPosition().x, -1.0f, 0.05f);
    EXPECT_NEAR(B2(own)->GetPosition().y, 4.0f, 0.05f);
    j->SetFrequency(-1.0f);
    EXPECT_EQ(j->frequency, 0.0f);
}

} // namespace
