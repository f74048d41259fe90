/*
 * Tests joint components against the engine joints that they make, through flags, frames, limits
 * and drives and through the motion of simulated bodies. A component makes its engine joint as it
 * wakes on an entity with a body. Its setters then write into that joint, or replace it when
 * another engine type is needed, so a pointer fetched earlier is good only while the joint is
 * kept. CreateOrRefresh applies the stored settings again and replaces a broken engine joint.
 * Stepping through the manager also removes broken joint components, which a bare engine step does
 * not.
 */
#include "PhysicsTestRecorder.h"

#include "physics/Joint.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

class JointEngineTest : public RecordingBodyTest
{
protected:
    Entity* BodyAt(const Vector3& at, float mass = 1.0f, bool kinematic = false)
    {
        Entity* entity = MakeNode();
        // The entity is placed before the body is added, so a test does not begin with a move of
        // the body.
        TransformOf(entity)->SetWorldPosition(at);
        auto* body = Add<PhysicsBody>(entity);
        body->SetMass(mass);
        body->SetKinematic(kinematic);
        return entity;
    }
    // Goes through the manager and not the fixture's bare step, because the work after a step,
    // such as destroying a broken joint component, belongs to the manager.
    void Steps(int count)
    {
        for (int i = 0; i < count; ++i)
            m_Manager->Simulate();
    }
    static PhysicsBody* BodyOf(Entity* e) { return e->GetComponent<PhysicsBody>(); }
};

void ExpectVectorsNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST_F(JointEngineTest, AHingeWithALowBreakingForceBreaksInTheFirstLoadedStepAndGoes)
{
    Entity* anchor = BodyAt(Vector3(0, 0, 0), 1.0f, true);
    Entity* weight = BodyAt(Vector3(0, -1, 0), 5.0f);
    Record(weight);
    auto* hinge = Add<HingeJoint>(weight);
    // The weight is at y = -1, so this anchor puts the hinge at the world's origin, where the
    // kinematic body is.
    hinge->SetBodyAnchor({0, 1, 0});
    hinge->SetPartnerBody(BodyOf(anchor)->GetInstanceId());
    hinge->SetBreakingForce(10.0f);
    ASSERT_NE(hinge->GetSdkJoint(), nullptr);
    float threshold, torque;
    hinge->GetSdkJoint()->GetBreakForce(threshold, torque);
    EXPECT_EQ(threshold, 10.0f);
    EXPECT_EQ(torque, kJointLargestBreakThreshold) << "infinity reaches the engine as the largest value";

    Steps(1);
    ASSERT_EQ(Count(weight, "OnJointBreak"), 1);
    float force;
    // The message's value carries the bits of a float in its low 32 bits. Copying the bytes gives
    // the number back; a numeric conversion would not.
    const uint32_t bits = uint32_t(RecordedMessages().back().value);
    std::memcpy(&force, &bits, 4);
    EXPECT_GT(force, 10.0f);
    // The load is the weight alone, 5 * 9.81 = 49.05, far above the threshold of 10.
    EXPECT_NEAR(force, 5.0f * 9.81f, 5.0f) << "the length of the force that broke it";
    EXPECT_EQ(weight->GetComponent<HingeJoint>(), nullptr) << "destroyed after the step";
    Steps(10);
    // Ten steps of 0.02 seconds of free fall cover about 0.5 * 9.81 * 0.2 * 0.2 = 0.2, which leads
    // to y = -1.2. A weight still held would stay near -1.
    EXPECT_LT(TransformOf(weight)->GetWorldPosition().y, -1.1f) << "and the weight falls";
}

TEST_F(JointEngineTest, JointSettingsReachTheEngineJointAndDeactivationReleasesIt)
{
    Entity* own = BodyAt(Vector3(0, 0, 0));
    Entity* other = BodyAt(Vector3(2, 0, 0));
    auto* joint = Add<FixedJoint>(own);
    ASSERT_NE(joint->GetSdkJoint(), nullptr) << "made as the component wakes";
    EXPECT_EQ(joint->GetSdkJoint()->GetType(), kPhysicsJointFixed);
    EXPECT_EQ(joint->GetSdkJoint()->userData, joint);
    joint->SetPartnerBody(BodyOf(other)->GetInstanceId());
    PhysicsJoint* engine = joint->GetSdkJoint();
    PhysicsActor *a0, *a1;
    engine->GetActors(a0, a1);
    // Without swapped bodies, slot 0 is the joint's own body and slot 1 the partner.
    EXPECT_EQ(a0, BodyOf(own)->GetActor());
    EXPECT_EQ(a1, BodyOf(other)->GetActor());

    joint->SetBodiesCollide(true);
    EXPECT_TRUE(engine->GetConstraintFlags() & kPhysicsConstraintCollisionEnabled);
    joint->SetSolverPreprocessing(false);
    // The engine flag has the opposite sense to the setting: it is set while preprocessing is off.
    // The response threshold goes along with it, positive while off and 0 while on.
    EXPECT_TRUE(engine->GetConstraintFlags() & kPhysicsConstraintDisablePreprocessing);
    EXPECT_GT(engine->GetMinResponseThreshold(), 0.0f);
    joint->SetSolverPreprocessing(true);
    EXPECT_FALSE(engine->GetConstraintFlags() & kPhysicsConstraintDisablePreprocessing);
    EXPECT_EQ(engine->GetMinResponseThreshold(), 0.0f);
    joint->SetBreakingTorque(7.0f);
    float force, torque;
    engine->GetBreakForce(force, torque);
    // The breaking force was not set, so its infinite default stands in the engine as the largest
    // threshold, and setting the torque must not disturb it.
    EXPECT_EQ(force, kJointLargestBreakThreshold);
    EXPECT_EQ(torque, 7.0f);

    // An inactive partner leaves slot 1 to the world.
    other->Deactivate(0);
    joint->CreateOrRefresh();
    // The pointer from before the refresh is used again: an unbroken fixed joint is updated in
    // place, not replaced.
    engine->GetActors(a0, a1);
    EXPECT_EQ(a1, nullptr);

    own->Deactivate(0);
    EXPECT_EQ(joint->GetSdkJoint(), nullptr);
    own->Activate();
    EXPECT_NE(joint->GetSdkJoint(), nullptr);
    // One joint in all: the one released on deactivation must not remain beside the new one.
    EXPECT_EQ(GetPhysicsJointCount(), 1u);
}

TEST_F(JointEngineTest, AJointWithoutABodyDoesNothingAndSaysSoOnce)
{
    Entity* bare = MakeNode();
    LogCapture log;
    auto* joint = Add<SpringJoint>(bare);
    joint->CreateOrRefresh();
    joint->SetStiffness(3.0f);
    EXPECT_EQ(joint->GetSdkJoint(), nullptr);
    // Adding the joint, the refresh and the setter each ran without a body, but together they log
    // a single error.
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    EXPECT_EQ(LogCapture::Records()[0].context, joint);
}

TEST_F(JointEngineTest, FrameSettingsRewriteOnlyTheirPartsOfTheLiveFrames)
{
    Entity* own = BodyAt(Vector3(0, 0, 0));
    Entity* other = BodyAt(Vector3(0, -2, 0));
    auto* joint = Add<SwingTwistJoint>(own);
    joint->SetPartnerBody(BodyOf(other)->GetInstanceId());
    PhysicsJoint* engine = joint->GetSdkJoint();
    // Copies, not references, so that they still hold the former frames after the setters have
    // run.
    const PhysicsPose before0 = engine->GetLocalPose(0), before1 = engine->GetLocalPose(1);
    joint->SetSecondaryAxis({0, 0, 1});
    ExpectVectorsNear(engine->GetLocalPose(0).p, before0.p);
    ExpectVectorsNear(engine->GetLocalPose(1).p, before1.p);
    EXPECT_GT(std::fabs(engine->GetLocalPose(0).q.x - before0.q.x), 0.1f) << "the rotation turned";
    const Quaternion turned = engine->GetLocalPose(0).q;
    joint->SetBodyAnchor({0, -1, 0});
    ExpectVectorsNear(engine->GetLocalPose(0).p, {0, -1, 0});
    // The anchor's world point is (0, -1, 0). Seen from the partner at (0, -2, 0) this is (0, -1 +
    // 2, 0) = (0, 1, 0).
    ExpectVectorsNear(engine->GetLocalPose(1).p, {0, 1, 0}); // the auto anchor follows
    // Compared exactly on purpose: an anchor change must leave the rotation alone and not write a
    // newly computed, nearly equal one.
    EXPECT_EQ(engine->GetLocalPose(0).q.x, turned.x);
}

TEST_F(JointEngineTest, HingeKindFollowsTheSpringAndKeepsItsFramesAcrossARebuild)
{
    Entity* own = BodyAt(Vector3(0, 0, 0));
    auto* hinge = Add<HingeJoint>(own);
    hinge->SetBodyAnchor({0, 0.5f, 0});
    hinge->CreateOrRefresh();
    EXPECT_EQ(hinge->GetSdkJoint()->GetType(), kPhysicsJointRevolute);
    hinge->SetDrive({30.0f, 5.0f, 1});
    hinge->SetDriveOn(true);
    auto* revolute = static_cast<PhysicsRevoluteJoint*>(hinge->GetSdkJoint());
    EXPECT_TRUE(revolute->GetRevoluteFlags() & kPhysicsRevoluteDriveEnabled);
    EXPECT_TRUE(revolute->GetRevoluteFlags() & kPhysicsRevoluteDriveFreeSpin);
    // The engine's hinge angle runs the other way round from the component's, so 30 degrees a
    // second arrive as negative radians. Spring targets and limits change sign in the same way.
    EXPECT_FLOAT_EQ(revolute->GetDriveVelocity(), -JointRadians(30.0f));
    EXPECT_EQ(revolute->GetDriveForceLimit(), 5.0f);

    hinge->SetSpring({4.0f, 2.0f, 45.0f});
    hinge->SetSpringOn(true);
    EXPECT_EQ(hinge->GetSdkJoint(), revolute) << "the drive keeps the revolute joint";
    // The frames are copied out first, because switching the drive off replaces this engine joint;
    // the pointer must not be used after that.
    const PhysicsPose frame0 = revolute->GetLocalPose(0), frame1 = revolute->GetLocalPose(1);
    hinge->SetDriveOn(false);
    ASSERT_EQ(hinge->GetSdkJoint()->GetType(), kPhysicsJointSixAxis);
    auto* six = static_cast<PhysicsSixAxisJoint*>(hinge->GetSdkJoint());
    ExpectVectorsNear(six->GetLocalPose(0).p, frame0.p);
    ExpectVectorsNear(six->GetLocalPose(1).p, frame1.p);
    EXPECT_NEAR(six->GetLocalPose(0).q.w, frame0.q.w, 1e-6f);
    EXPECT_EQ(six->GetDrive(kPhysicsDriveTwist).stiffness, 4.0f);
    // The target is 45 degrees about the twist axis with its sign turned, and a quaternion holds
    // half the angle: sin(-22.5 degrees) = -0.383.
    EXPECT_NEAR(six->GetDrivePosition().q.x, std::sin(-JointRadians(45.0f) / 2), 1e-6f);
    // With these five axes locked and the twist free, the six-axis joint moves as a hinge does.
    for (uint32_t axis : {kPhysicsAxisX, kPhysicsAxisY, kPhysicsAxisZ, kPhysicsAxisSwing1, kPhysicsAxisSwing2})
        EXPECT_EQ(six->GetMotion(axis), kPhysicsMotionLocked);
    EXPECT_EQ(six->GetMotion(kPhysicsAxisTwist), kPhysicsMotionFree);

    // Limits on the six-axis hinge: equal angles lock the twist, others limit it.
    struct Case
    {
        float lower, upper;
        int32_t motion;
    };
    for (const Case& c : {Case{10, 10, kPhysicsMotionLocked}, Case{-20, 40, kPhysicsMotionLimited}})
    {
        hinge->SetLimits({c.lower, c.upper, 0.0f, 0.5f, 0.0f});
        hinge->SetLimitsOn(true);
        // The same pointer serves both cases, so changing limits must not rebuild the engine
        // joint.
        EXPECT_EQ(six->GetMotion(kPhysicsAxisTwist), c.motion) << c.lower << " " << c.upper;
    }
    // Turning the sign also exchanges the ends: -20 to 40 becomes -40 to 20.
    EXPECT_FLOAT_EQ(six->GetTwistLimit().lower, -JointRadians(40.0f)) << "the engine's lower from upperAngle";
    EXPECT_FLOAT_EQ(six->GetTwistLimit().upper, JointRadians(20.0f));
    EXPECT_EQ(GetPhysicsJointCount(), 1u);
}

TEST_F(JointEngineTest, HingeLimitContactDistanceRules)
{
    Entity* own = BodyAt(Vector3(0, 0, 0));
    auto* hinge = Add<HingeJoint>(own);
    auto* revolute = static_cast<PhysicsRevoluteJoint*>(hinge->GetSdkJoint());
    struct Case
    {
        HingeLimitSettings limits;
        float contact;
    };
    // The distance between the limits -30 and 30, used as the upper bound for the contact
    // distance.
    const float range = JointRadians(60.0f);
    // The cases in order: a bouncy limit takes a fixed distance whatever was asked for; 10 degrees
    // are converted to radians; 90 degrees are cut to the range of 60; 0 asks for the engine's
    // default for that range; and with a range of only 0.1 degrees the default is so small that
    // the floor takes its place.
    for (const Case& c : {Case{{-30, 30, 0.5f, 0.5f, 10.0f}, kJointBouncyContactDistance},
                          Case{{-30, 30, 0.0f, 0.5f, 10.0f}, JointRadians(10.0f)},
                          Case{{-30, 30, 0.0f, 0.5f, 90.0f}, range},
                          Case{{-30, 30, 0.0f, 0.5f, 0.0f}, PhysicsDefaultAngularPairContactDistance(0, range)},
                          Case{{0, 0.1f, 0.0f, 0.5f, 0.0f}, kJointContactFloor}})
    {
        hinge->SetLimits(c.limits);
        EXPECT_NEAR(revolute->GetLimit().contactDistance, c.contact, 1e-6f) << c.limits.contactDistance;
        EXPECT_EQ(revolute->GetLimit().bounceThreshold, 0.5f);
    }
    // The limit values were written while limits were off, so this has only to set the flag, on
    // the same engine joint.
    hinge->SetLimitsOn(true);
    EXPECT_TRUE(revolute->GetRevoluteFlags() & kPhysicsRevoluteLimitEnabled);
}

TEST_F(JointEngineTest, ADrivenHingeTurnsAtItsSpeedAndReportsSpeedAndAngle)
{
    Entity* own = BodyAt(Vector3(0, 0, 0));
    // Without gravity the drive alone turns the body, so the speed can be compared with the
    // drive's target.
    BodyOf(own)->SetUseGravity(false);
    auto* hinge = Add<HingeJoint>(own);
    EXPECT_EQ(hinge->GetSpeed(), 0.0f);
    EXPECT_EQ(hinge->GetAngle(), 0.0f);
    hinge->SetDrive({90.0f, 1000.0f, 0});
    hinge->SetDriveOn(true);
    // Gives the drive time to come up to speed before anything is measured.
    Steps(25);
    EXPECT_NEAR(hinge->GetSpeed(), 90.0f, 2.0f);
    const float angle = hinge->GetAngle();
    Steps(10);
    // 90 degrees a second over 10 steps of 0.02 seconds is 18 degrees. All 35 steps together turn
    // about 63 degrees, so the angle does not wrap round between the two readings.
    EXPECT_NEAR(std::fabs(hinge->GetAngle() - angle), 90.0f * 10 * 0.02f, 2.0f);
}

TEST_F(JointEngineTest, BothBodiesTurningTogetherGiveNoHingeSpeed)
{
    Entity* own = BodyAt(Vector3(0, 0, 0));
    Entity* other = BodyAt(Vector3(0, 1, 0));
    auto* hinge = Add<HingeJoint>(own);
    hinge->SetPartnerBody(BodyOf(other)->GetInstanceId());
    BodyOf(own)->GetActor()->SetAngularVelocity({2, 0, 0});
    BodyOf(other)->GetActor()->SetAngularVelocity({2, 0, 0});
    EXPECT_NEAR(hinge->GetSpeed(), 0.0f, 1e-5f);
    BodyOf(own)->GetActor()->SetAngularVelocity({0, 0, 0});
    // The speed is the own body's turn minus the partner's, in degrees: 0 - 2 radians a second is
    // about -114.6.
    EXPECT_NEAR(hinge->GetSpeed(), -2.0f * 180.0f / 3.14159265f, 1e-2f);
}

TEST_F(JointEngineTest, SpringGivesTheEngineAnOrderedRangeAndKeepsItsEngineJoint)
{
    Entity* own = BodyAt(Vector3(0, 0, 0));
    auto* spring = Add<SpringJoint>(own);
    auto* distance = static_cast<PhysicsDistanceJoint*>(spring->GetSdkJoint());
    ASSERT_NE(distance, nullptr);
    EXPECT_EQ(distance->GetType(), kPhysicsJointDistance);
    const uint32_t flags = kPhysicsDistanceMaxEnabled | kPhysicsDistanceMinEnabled | kPhysicsDistanceSpringEnabled;
    EXPECT_EQ(distance->GetDistanceFlags() & flags, flags);
    spring->SetMinLength(2.0f);
    spring->SetMaxLength(1.0f);
    // The component keeps the lengths as they were set, 2 and 1, while the engine gets them in
    // order, 1 and 2.
    EXPECT_EQ(distance->GetMinDistance(), 1.0f);
    EXPECT_EQ(distance->GetMaxDistance(), 2.0f);
    EXPECT_EQ(spring->GetMinLength(), 2.0f);
    EXPECT_EQ(spring->GetMaxLength(), 1.0f);
    spring->SetStiffness(-4.0f);
    spring->SetLengthTolerance(0.0f);
    // Values out of range are corrected on the way to the engine: a negative stiffness becomes 0
    // and a zero tolerance becomes the floor.
    EXPECT_EQ(distance->GetStiffness(), 0.0f);
    EXPECT_EQ(distance->GetTolerance(), kSpringLengthToleranceFloor);
    // Changes the engine's value behind the component, so the refresh is seen to write the range
    // again and not merely to keep the joint.
    distance->SetMinDistance(0.0f);
    spring->CreateOrRefresh();
    EXPECT_EQ(spring->GetSdkJoint(), distance) << "an unbroken engine joint is kept";
    EXPECT_EQ(distance->GetMinDistance(), 1.0f);
    EXPECT_EQ(distance->GetMaxDistance(), 2.0f);
}

TEST_F(JointEngineTest, AFixedJointHoldsTwoBodiesInTheirRelativePose)
{
    Entity* base = BodyAt(Vector3(0, 0, 0), 1.0f, true);
    Entity* arm = BodyAt(Vector3(1, 0.5f, 0), 2.0f);
    auto* joint = Add<FixedJoint>(arm);
    joint->SetPartnerBody(BodyOf(base)->GetInstanceId());
    // In 100 steps, or 2 seconds, a free arm would fall almost 20 units, so staying within 0.02 is
    // the joint's work.
    Steps(100);
    ExpectVectorsNear(TransformOf(arm)->GetWorldPosition(), {1, 0.5f, 0}, 0.02f);
}

TEST_F(JointEngineTest, SwingTwistLimitsLockTheirAxesWhenClosed)
{
    Entity* own = BodyAt(Vector3(0, 0, 0));
    auto* joint = Add<SwingTwistJoint>(own);
    auto* six = static_cast<PhysicsSixAxisJoint*>(joint->GetSdkJoint());
    ASSERT_EQ(six->GetType(), kPhysicsJointSixAxis);
    for (uint32_t axis : {kPhysicsAxisX, kPhysicsAxisY, kPhysicsAxisZ})
        EXPECT_EQ(six->GetMotion(axis), kPhysicsMotionLocked);
    EXPECT_EQ(six->GetMotion(kPhysicsAxisTwist), kPhysicsMotionLimited);
    EXPECT_FLOAT_EQ(six->GetTwistLimit().lower, JointRadians(kSwingTwistDefaultTwistMinimum));
    EXPECT_FLOAT_EQ(six->GetTwistLimit().upper, JointRadians(kSwingTwistDefaultTwistMaximum));

    // With the maximum at 10 and then the minimum at 10, the twist range is closed and the axis
    // goes from limited to locked.
    joint->SetTwistMaximum({10.0f, 0.0f, 0.0f});
    joint->SetTwistMinimum({10.0f, 2.0f, 0.0f});
    // The restitution of 2 is cut to 1. Being above 0, it also selects the bouncy contact distance
    // checked below.
    EXPECT_EQ(joint->GetTwistMinimum().restitution, 1.0f);
    EXPECT_EQ(six->GetMotion(kPhysicsAxisTwist), kPhysicsMotionLocked);
    EXPECT_EQ(six->GetTwistLimit().contactDistance, kJointBouncyContactDistance);
    joint->SetConeLimitY({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(six->GetMotion(kPhysicsAxisSwing1), kPhysicsMotionLocked);
    // The engine gets a tiny positive angle instead of 0, while the lock does the actual closing.
    // The other swing axis keeps its own limit.
    EXPECT_EQ(six->GetSwingLimit().yAngle, kJointTinyConeAngle);
    EXPECT_EQ(six->GetMotion(kPhysicsAxisSwing2), kPhysicsMotionLimited);

    joint->SetTwistRangeSpring({5.0f, 1.0f});
    EXPECT_EQ(six->GetTwistLimit().stiffness, 5.0f);
    joint->SetProjectionOn(true);
    joint->SetProjectionAngularTolerance(90.0f);
    EXPECT_EQ(six->GetConstraintFlags() & kPhysicsConstraintProjection, kPhysicsConstraintProjection);
    EXPECT_FLOAT_EQ(six->GetProjectionAngularTolerance(), JointRadians(90.0f));

    // The refresh re-applies every record: the twist pair ends with the maximum's restitution.
    joint->CreateOrRefresh();
    // Both ends share one twist limit in the engine, so the last write decides: the minimum's 1
    // gives way to the maximum's 0.
    EXPECT_EQ(six->GetTwistLimit().restitution, 0.0f);
    EXPECT_EQ(six->GetMotion(kPhysicsAxisTwist), kPhysicsMotionLocked);
}

TEST_F(JointEngineTest, SixAxisMapsMotionsLimitsAndDrives)
{
    Entity* own = BodyAt(Vector3(0, 0, 0));
    auto* joint = Add<SixAxisJoint>(own);
    auto* six = static_cast<PhysicsSixAxisJoint*>(joint->GetSdkJoint());
    ASSERT_NE(six, nullptr);
    for (uint32_t axis = 0; axis < 6; ++axis)
        EXPECT_EQ(six->GetMotion(axis), kPhysicsMotionFree) << "a reset joint constrains nothing";

    joint->SetLinearMotionY(kJointMotionLimited);
    EXPECT_EQ(six->GetMotion(kPhysicsAxisY), kPhysicsMotionLocked) << "a zero linear limit locks";
    // The motion setting is still limited from before; a limit above 0 is enough to turn the
    // locked axis into a limited one.
    joint->SetLinearLimit({0.5f, 0.0f, 0.0f});
    EXPECT_EQ(six->GetMotion(kPhysicsAxisY), kPhysicsMotionLimited);
    EXPECT_EQ(six->GetLinearLimit().value, 0.5f);
    // A contact distance of 0 stands for the default.
    EXPECT_EQ(six->GetLinearLimit().contactDistance, kJointDefaultLinearContactDistance);
    joint->SetSwingMotionZ(kJointMotionLimited);
    EXPECT_EQ(six->GetMotion(kPhysicsAxisSwing2), kPhysicsMotionLocked);
    EXPECT_EQ(six->GetSwingLimit().zAngle, kJointTinyConeAngle);
    joint->SetTwistMotion(kJointMotionLimited);
    EXPECT_EQ(six->GetMotion(kPhysicsAxisTwist), kPhysicsMotionLocked) << "equal twist limits";

    // Slerp mode writes only the slerp drive.
    joint->SetRotationDriveMode(1);
    // The value 77 is put into the engine joint directly. While it can still be read there, the
    // component has not written that drive.
    PhysicsJointDrive marker;
    marker.stiffness = 77.0f;
    six->SetDrive(kPhysicsDriveTwist, marker);
    six->SetDrive(kPhysicsDriveSwing, marker);
    joint->SetSlerpDrive({3.0f, 4.0f, 5.0f});
    EXPECT_EQ(six->GetDrive(kPhysicsDriveTwist).stiffness, 77.0f);
    EXPECT_EQ(six->GetDrive(kPhysicsDriveSwing).stiffness, 77.0f);
    EXPECT_EQ(six->GetDrive(kPhysicsDriveSlerp).forceLimit, 5.0f);
    joint->SetRotationDriveMode(0);
    // Back in mode 0 the component writes its own twist drive, with a stiffness of 0, over the
    // marker.
    EXPECT_EQ(six->GetDrive(kPhysicsDriveTwist).stiffness, 0.0f);

    // Targets go straight into the drive target, without the rest.
    six->SetMotion(kPhysicsAxisX, kPhysicsMotionLocked);
    joint->SetTargetPosition({1, 2, 3});
    joint->SetTargetRotation(Quaternion(std::numeric_limits<float>::quiet_NaN(), 0, 0, 1));
    joint->SetTargetVelocity({4, 5, 6});
    joint->SetTargetAngularVelocity({7, 8, 9});
    // The component's own setting for this axis is free, so a full refresh would have undone the
    // lock made by hand above.
    EXPECT_EQ(six->GetMotion(kPhysicsAxisX), kPhysicsMotionLocked);
    EXPECT_EQ(six->GetDrivePosition().p, Vector3(1, 2, 3));
    // The rotation with NaN is replaced by the identity, so no NaN reaches the engine's drive
    // target.
    EXPECT_EQ(joint->targetRotation.w, 1.0f);
    EXPECT_EQ(six->GetDrivePosition().q.x, 0.0f);
    Vector3 linear, angular;
    six->GetDriveVelocity(linear, angular);
    EXPECT_EQ(linear, Vector3(4, 5, 6));
    EXPECT_EQ(angular, Vector3(7, 8, 9));
    joint->SetProjectionMode(1);
    EXPECT_EQ(six->GetConstraintFlags() & kPhysicsConstraintProjection, kPhysicsConstraintProjection);
}

TEST_F(JointEngineTest, SixAxisPositionDrivePullsThePartnerToItsTarget)
{
    // The own body is kinematic, so the drive can move only the partner.
    Entity* own = BodyAt(Vector3(0, 0, 0), 1.0f, true);
    Entity* other = BodyAt(Vector3(0, 0, 0));
    BodyOf(other)->SetUseGravity(false);
    auto* joint = Add<SixAxisJoint>(own);
    joint->SetPartnerBody(BodyOf(other)->GetInstanceId());
    // The three linear axes get the same drive. For a mass of 1 and a stiffness of 200, critical
    // damping is 2 * sqrt(200) = 28.3, so with 30 the partner comes to rest without passing its
    // target.
    for (auto setter : {&SixAxisJoint::SetDriveX, &SixAxisJoint::SetDriveY, &SixAxisJoint::SetDriveZ})
        (joint->*setter)({200.0f, 30.0f, 1000.0f});
    joint->SetTargetPosition({0.5f, 1.0f, 0.0f});
    Steps(200);
    ExpectVectorsNear(TransformOf(other)->GetWorldPosition(), {0.5f, 1.0f, 0.0f}, 0.02f);
}

TEST_F(JointEngineTest, SwappedBodiesPutTheOwnBodyAndItsFrameInSlotOneForEveryUpdate)
{
    Entity* own = BodyAt(Vector3(0, 0, 0));
    Entity* other = BodyAt(Vector3(3, 0, 0));
    auto* joint = Add<SixAxisJoint>(own);
    joint->SetBodyAnchor({0, 1, 0});
    joint->SetPartnerBody(BodyOf(other)->GetInstanceId());
    PhysicsJoint* engine = joint->GetSdkJoint();
    // Taken before the exchange, to show that each frame goes along with its body into the other
    // slot.
    const PhysicsPose own0 = engine->GetLocalPose(0), partner1 = engine->GetLocalPose(1);
    joint->SetSwapBodies(true);
    PhysicsActor *a0, *a1;
    // The same engine pointer is asked again, so the swap is made in the existing joint.
    engine->GetActors(a0, a1);
    EXPECT_EQ(a0, BodyOf(other)->GetActor());
    EXPECT_EQ(a1, BodyOf(own)->GetActor());
    ExpectVectorsNear(engine->GetLocalPose(1).p, own0.p);
    ExpectVectorsNear(engine->GetLocalPose(0).p, partner1.p);
    // A partial update keeps the own frame in slot 1.
    joint->SetBodyAnchor({0, 2, 0});
    ExpectVectorsNear(engine->GetLocalPose(1).p, {0, 2, 0});
    // The anchor's world point (0, 2, 0), seen from the partner at (3, 0, 0), is (-3, 2, 0).
    ExpectVectorsNear(engine->GetLocalPose(0).p, {-3, 2, 0});
    joint->SetSecondaryAxis({0, 0, 1});
    ExpectVectorsNear(engine->GetLocalPose(1).p, {0, 2, 0});
    // A refresh does not exchange them back.
    joint->CreateOrRefresh();
    ExpectVectorsNear(engine->GetLocalPose(1).p, {0, 2, 0});
}

TEST_F(JointEngineTest, WorldSpaceAxesKeepTheirDirectionWhenTheEntityTurns)
{
    Entity* own = BodyAt(Vector3(0, 0, 0));
    auto* joint = Add<SixAxisJoint>(own);
    joint->SetPrimaryAxis({0, 0, 1});
    joint->SetWorldSpaceAxes(true);
    Vector3 anchor, axis, secondary;
    // The first rotation is the plain case; the second turns the entity about all three axes,
    // where an axis taken in body space would give another direction.
    for (const Vector3& euler : {Vector3(0, 0, 0), Vector3(0.5f, 1.0f, 0.2f)})
    {
        TransformOf(own)->SetLocalRotation(EulerToQuaternion(euler));
        joint->ComputeWorldFrame(anchor, axis, secondary);
        ExpectVectorsNear(axis, {0, 0, 1});
        ExpectVectorsNear(secondary, {0, 1, 0});
    }
    joint->SetWorldSpaceAxes(false);
    joint->ComputeWorldFrame(anchor, axis, secondary);
    // The entity still has the second rotation, so an axis taken in body space has turned away
    // from world z. A dot product near 1 would mean that it had not.
    EXPECT_LT(Dot(axis, Vector3(0, 0, 1)), 0.99f);
}

} // namespace

namespace
{

TEST_F(JointEngineTest, ABrokenEngineJointTakesNoSettingsAndTheRefreshReplacesIt)
{
    Entity* weight = BodyAt(Vector3(0, 0, 0), 5.0f);
    auto* joint = Add<FixedJoint>(weight);
    // The joint holds a mass of 5 to the world, a load of about 49, so a force of 1 breaks it in
    // the first step.
    joint->SetBreakingForce(1.0f);
    PhysicsJoint* engine = joint->GetSdkJoint();
    // Stepped without the manager, so that the component stays.
    Step();
    ASSERT_TRUE(engine->GetConstraintFlags() & kPhysicsConstraintBroken);
    joint->SetBodiesCollide(true);
    joint->SetBreakingForce(1000.0f);
    // Settings made on a broken joint stay in the component: the engine joint has neither the
    // collision flag nor the new force of 1000.
    EXPECT_FALSE(engine->GetConstraintFlags() & kPhysicsConstraintCollisionEnabled);
    float force, torque;
    engine->GetBreakForce(force, torque);
    EXPECT_EQ(force, 1.0f);
    joint->CreateOrRefresh();
    // The pointer is fetched anew, because the refresh has released the broken joint. The new one
    // starts with the settings made in the meantime.
    ASSERT_NE(joint->GetSdkJoint(), nullptr);
    EXPECT_FALSE(joint->GetSdkJoint()->GetConstraintFlags() & kPhysicsConstraintBroken);
    EXPECT_TRUE(joint->GetSdkJoint()->GetConstraintFlags() & kPhysicsConstraintCollisionEnabled);
    EXPECT_EQ(GetPhysicsJointCount(), 1u);
}

TEST_F(JointEngineTest, ReleasingTheEngineJointWakesBothBodies)
{
    Entity* own = BodyAt(Vector3(0, 0, 0));
    Entity* other = BodyAt(Vector3(0, 1, 0));
    auto* joint = Add<HingeJoint>(own);
    joint->SetPartnerBody(BodyOf(other)->GetInstanceId());
    // The bodies are put to sleep after the joint is complete, so only its release can wake them.
    for (Entity* e : {own, other})
        BodyOf(e)->GetActor()->PutToSleep();
    joint->ReleaseSdkJoint();
    EXPECT_EQ(joint->GetSdkJoint(), nullptr);
    for (Entity* e : {own, other})
        EXPECT_FALSE(BodyOf(e)->GetActor()->IsSleeping());
    joint->CreateOrRefresh();
    joint->CreateOrRefresh();
    EXPECT_EQ(GetPhysicsJointCount(), 1u) << "each hinge refresh replaces its engine joint";
}

} // namespace

namespace
{

TEST_F(JointEngineTest, ABodyHungOnASwingTwistJointSwingsNoFurtherThanItsCone)
{
    Entity* bob = BodyAt(Vector3(0, -1, 0));
    auto* joint = Add<SwingTwistJoint>(bob);
    // The bob hangs 1 below this anchor, so the pivot is the world's origin.
    joint->SetBodyAnchor({0, 1, 0});
    // The primary axis lies along the hanging direction, so swinging moves it away from its rest
    // direction and the two cone limits bound that angle.
    joint->SetPrimaryAxis({0, 1, 0});
    joint->SetSecondaryAxis({1, 0, 0});
    joint->SetConeLimitY({30.0f, 0.0f, 0.0f});
    joint->SetConeLimitZ({30.0f, 0.0f, 0.0f});
    joint->CreateOrRefresh();
    // The speed is sqrt(9 + 2.25) = 3.35. Swinging freely on a length of 1, the bob would rise
    // about 0.57, or some 65 degrees, so it has to run into the cone of 30 degrees.
    BodyOf(bob)->GetActor()->SetLinearVelocity({3, 0, 1.5f});
    float widest = 0.0f;
    for (int i = 0; i < 150; ++i)
    {
        Steps(1);
        const Vector3 up = TransformOf(bob)->RotateToWorld({0, 1, 0});
        // The angle between the body's up and the world's up, in degrees. Rounding can take up.y
        // just over 1, where acos would give NaN, hence the min.
        widest = std::max(widest, std::acos(std::min(1.0f, up.y)) * 180.0f / 3.14159265f);
    }
    // The lower bound shows that the swing really came close to the limit; without it a bob that
    // hardly moved would pass. The upper one allows 3 degrees beyond the cone.
    EXPECT_GT(widest, 25.0f);
    EXPECT_LT(widest, 33.0f);
}

} // namespace
