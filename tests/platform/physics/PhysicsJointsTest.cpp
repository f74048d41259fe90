/*
 * Builds small scenes of boxes and joints, steps them at 60 Hz and compares poses and joint
 * readings with values worked out by hand. The fixture starts foundation, SDK and scene in that
 * order, and the joints that tests create pass through Keep, which hands them to TearDown for
 * release. Steps runs the simulation on the calling thread, so a reading taken after it belongs to
 * the last step. Break events reach the fixture's recorder through the scene description. TearDown
 * also checks that no joint and no allocated block is left.
 */
#include "platform/physics/PhysicsJoints.h"

#include "PhysicsLayerDoubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{

// Keeps one entry per reported break, in order and without merging repeats, so a test can tell one
// report from two.
class BreakRecorder final : public PhysicsSimulationEventCallback
{
public:
    void OnConstraintsBroken(const PhysicsConstraintInfo* infos, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
            broken.push_back(infos[i].externalReference);
    }
    std::vector<void*> broken;
};

const PhysicsPose kIdentity{Quaternion::Identity(), Vector3::Zero};

// Takes the position first, while PhysicsPose stores the rotation first.
PhysicsPose At(const Vector3& p, const Quaternion& q = Quaternion::Identity())
{
    return {q, p};
}

class PhysicsJointsTest : public ::testing::Test
{
protected:
    // Gravity is 10 rather than 9.81 to keep the expected numbers round: 5 kg weighs 50 N, and one
    // second of free fall covers about 5 m.
    void SetUp() override
    {
        foundation = CreatePhysicsFoundation(kPhysicsLayerVersion, allocator, reporter);
        ASSERT_NE(foundation, nullptr);
        sdk = CreatePhysicsSdk(kPhysicsLayerVersion, *foundation, PhysicsToleranceScale{}, false, nullptr);
        PhysicsSceneDesc desc = MakeDefaultSceneDesc(sdk->GetToleranceScale());
        desc.gravity = Vector3(0, -10, 0);
        desc.cpuDispatcher = &dispatcher;
        desc.filterFunction = CollideAll;
        desc.eventCallback = &breaks;
        scene = sdk->CreateScene(desc);
        ASSERT_NE(scene, nullptr);
        material = sdk->CreateMaterial(0.5f, 0.5f, 0.0f);
    }
    // Joints go first, while the scene and its actors still exist, then the objects in reverse
    // order of creation. The block count is read last because the foundation holds blocks until
    // its own release.
    void TearDown() override
    {
        for (PhysicsJoint* joint : joints)
            joint->Release();
        EXPECT_EQ(GetPhysicsJointCount(), 0u);
        scene->Release();
        sdk->Release();
        foundation->Release();
        EXPECT_EQ(allocator.live, 0);
    }
    // A cube with 0.5 m edges, since the shape takes half extents. Nothing hands the actor back
    // for release: it goes with the scene unless a test releases it earlier.
    PhysicsActor* Box(const Vector3& at, float mass = 1.0f, bool dynamic = true)
    {
        PhysicsActor* actor = scene->CreateActor(dynamic ? kPhysicsActorDynamic : kPhysicsActorStatic, at);
        actor->CreateBoxShape(Vector3(0.25f, 0.25f, 0.25f), *material);
        if (dynamic)
            actor->SetMassAndUpdateInertia(mass, nullptr);
        return actor;
    }
    // Returns the pointer with its own type, so that a creation call can be wrapped in place. A
    // joint kept here must not be released by the test as well, because TearDown releases it.
    template <class T> T* Keep(T* joint)
    {
        joints.push_back(joint);
        return joint;
    }
    // The fetch waits for the step and delivers its events, so each round is complete before the
    // next Simulate. At the default step, 60 rounds are one second.
    void Steps(int count, float dt = 1.0f / 60.0f)
    {
        for (int i = 0; i < count; ++i)
        {
            scene->Simulate(dt, nullptr);
            scene->FetchResults(true);
        }
    }

    CountingAllocator allocator;
    RecordingReporter reporter;
    InlineDispatcher dispatcher;
    BreakRecorder breaks;
    PhysicsFoundation* foundation = nullptr;
    PhysicsSdk* sdk = nullptr;
    PhysicsScene* scene = nullptr;
    PhysicsMaterial* material = nullptr;
    std::vector<PhysicsJoint*> joints;
};

TEST_F(PhysicsJointsTest, CreationNeedsTwoDifferentActorsOneMayBeTheWorld)
{
    PhysicsActor* box = Box(Vector3(0, 0, 0));
    EXPECT_EQ(CreatePhysicsFixedJoint(*sdk, nullptr, kIdentity, nullptr, kIdentity), nullptr);
    EXPECT_EQ(CreatePhysicsFixedJoint(*sdk, box, kIdentity, box, kIdentity), nullptr);
    // One code for each of the two refusals above. Neither result goes through Keep, as there is
    // no joint to release.
    EXPECT_EQ(reporter.codes.size(), 2u);
    PhysicsRevoluteJoint* joint = Keep(CreatePhysicsRevoluteJoint(*sdk, nullptr, kIdentity, box, kIdentity));
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->GetType(), kPhysicsJointRevolute);
    EXPECT_EQ(GetPhysicsJointCount(), 1u);
    // Broken is the layer's to set.
    joint->SetConstraintFlags(kPhysicsConstraintBroken | kPhysicsConstraintCollisionEnabled);
    EXPECT_EQ(joint->GetConstraintFlags(), kPhysicsConstraintCollisionEnabled);
}

TEST_F(PhysicsJointsTest, AHingePendulumKeepsItsAnchorAndTurnsOnlyAboutItsAxis)
{
    // Anchored to the world at the origin, the body hangs one to the side and
    // swings about Z; the frames turn X onto Z.
    const Quaternion xToZ(0.0f, -std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));
    PhysicsActor* bob = Box(Vector3(1, 0, 0));
    // A shifted centre of mass must not move the anchor.
    bob->SetCMassLocalPose(At(Vector3(0.1f, 0.05f, 0)));
    // Both frames carry the same rotation, and the bob's anchor (1,0,0) + (-1,0,0) falls on the
    // world origin, so the joint starts with its frames coincident and has no error to correct.
    Keep(CreatePhysicsRevoluteJoint(*sdk, nullptr, At(Vector3::Zero, xToZ), bob, At(Vector3(-1, 0, 0), xToZ)));
    for (int i = 0; i < 120; ++i)
    {
        Steps(1);
        const PhysicsPose pose = bob->GetGlobalPose();
        // The local anchor carried into the world by the actor's pose; it starts at zero, so its
        // length is the joint's drift. Testing it after each step also catches a drift that later
        // steps would undo.
        const Vector3 anchor = pose.p + RotateVectorByQuaternion(pose.q, Vector3(-1, 0, 0));
        ASSERT_LT(anchor.Magnitude(), 0.02f) << "step " << i;
        ASSERT_NEAR(pose.p.z, 0.0f, 1e-3f);
    }
    EXPECT_LT(bob->GetPosition().y, -0.5f) << "it swung down";
}

TEST_F(PhysicsJointsTest, AHingeDriveReachesItsSpeedAndFreeSpinDoesNotBrake)
{
    PhysicsActor* wheel = Box(Vector3(0, 0, 0));
    wheel->SetActorFlag(kPhysicsActorDisableGravity, true);
    PhysicsRevoluteJoint* joint = Keep(CreatePhysicsRevoluteJoint(*sdk, nullptr, kIdentity, wheel, kIdentity));
    const float target = 3.14159265f / 2.0f;
    joint->SetDriveVelocity(target);
    joint->SetDriveForceLimit(1000.0f);
    joint->SetRevoluteFlag(kPhysicsRevoluteDriveEnabled, true);
    Steps(30);
    EXPECT_NEAR(joint->GetVelocity(), target, 0.02f);
    // Actor 0 is the world and does not turn, so the joint's speed must equal the wheel's own
    // speed about X, sign included.
    EXPECT_NEAR(wheel->GetAngularVelocity().x, target, 0.02f) << "actor 1 turns about the frame's X";

    // Pushed to twice the speed: a braking drive pulls it back, free spin lets it be.
    joint->SetRevoluteFlag(kPhysicsRevoluteDriveFreeSpin, true);
    // Damping would slow the wheel as well and could be mistaken for a braking drive.
    wheel->SetAngularDamping(0.0f);
    wheel->SetAngularVelocity(Vector3(2 * target, 0, 0));
    Steps(10);
    EXPECT_NEAR(joint->GetVelocity(), 2 * target, 0.05f);
    joint->SetRevoluteFlag(kPhysicsRevoluteDriveFreeSpin, false);
    Steps(10);
    EXPECT_NEAR(joint->GetVelocity(), target, 0.05f);
}

TEST_F(PhysicsJointsTest, AHingeLimitHoldsTheTurnWithinItsEnds)
{
    PhysicsActor* door = Box(Vector3(0, 0, 0));
    door->SetActorFlag(kPhysicsActorDisableGravity, true);
    PhysicsRevoluteJoint* joint = Keep(CreatePhysicsRevoluteJoint(*sdk, nullptr, kIdentity, door, kIdentity));
    PhysicsJointAngularLimitPair limit;
    // The ends differ in size, so limits that were swapped or had the wrong sign would miss the
    // expected values.
    limit.lower = -0.2f;
    limit.upper = 0.5f;
    joint->SetLimit(limit);
    joint->SetRevoluteFlag(kPhysicsRevoluteLimitEnabled, true);
    // The second pass starts where the first left the door. At 3 rad/s the way from 0.5 to -0.2
    // takes about 14 steps, well within the 60.
    for (const float spin : {3.0f, -3.0f})
    {
        door->SetAngularVelocity(Vector3(spin, 0, 0));
        float extreme = 0.0f;
        for (int i = 0; i < 60; ++i)
        {
            Steps(1);
            // The door may rebound from its limit, so the furthest angle is gathered step by step;
            // the final angle alone would not show how far it went.
            extreme = spin > 0 ? std::max(extreme, joint->GetAngle()) : std::min(extreme, joint->GetAngle());
        }
        EXPECT_NEAR(extreme, spin > 0 ? limit.upper : limit.lower, 0.08f);
    }
}

TEST_F(PhysicsJointsTest, ABreakingThresholdBreaksTheJointOnceAndReportsItAtTheFetch)
{
    PhysicsActor* weight = Box(Vector3(0, 0, 0), 5.0f);
    PhysicsFixedJoint* joint = Keep(CreatePhysicsFixedJoint(*sdk, nullptr, kIdentity, weight, kIdentity));
    int marker = 0;
    // This pointer comes back as the external reference in the break event, which ties the report
    // to this joint.
    joint->userData = &marker;
    joint->SetBreakForce(kPhysicsLargestValue, kPhysicsLargestValue);
    Steps(5);
    EXPECT_TRUE(breaks.broken.empty());
    Vector3 force, torque;
    joint->GetConstraintForce(force, torque);
    EXPECT_NEAR(force.Magnitude(), 50.0f, 2.0f) << "it carries the weight";
    // The joint carries about 50 N, so a threshold of 10 N is exceeded in the very next step.
    joint->SetBreakForce(10.0f, kPhysicsLargestValue);
    Steps(1);
    ASSERT_EQ(breaks.broken.size(), 1u);
    EXPECT_EQ(breaks.broken[0], &marker);
    EXPECT_TRUE(joint->GetConstraintFlags() & kPhysicsConstraintBroken);
    const float y = weight->GetPosition().y;
    Steps(10);
    EXPECT_EQ(breaks.broken.size(), 1u) << "reported once";
    // Ten steps of free fall from rest cover about 0.15 m, enough to pass the 0.1 m mark.
    EXPECT_LT(weight->GetPosition().y, y - 0.1f) << "a broken joint holds nothing";
}

TEST_F(PhysicsJointsTest, AFixedJointHoldsTheRelativePoseUnderGravity)
{
    PhysicsActor* base = Box(Vector3(0, 0, 0), 1.0f, false);
    PhysicsActor* arm = Box(Vector3(1, 0.5f, 0), 2.0f);
    // The base's frame lies at the arm's starting position, so the weight hangs off centre and the
    // joint has to resist turning as well as falling.
    Keep(CreatePhysicsFixedJoint(*sdk, base, At(Vector3(1, 0.5f, 0)), arm, kIdentity));
    Steps(120);
    EXPECT_NEAR(arm->GetPosition().x, 1.0f, 0.01f);
    EXPECT_NEAR(arm->GetPosition().y, 0.5f, 0.01f);
    // w is the cosine of half the turn: 0.9999 allows about 1.6 degrees.
    EXPECT_GT(arm->GetGlobalPose().q.w, 0.9999f);
}

TEST_F(PhysicsJointsTest, ADistanceJointKeepsItsRangeAndTheSpringPullsBack)
{
    // Starts at 1.5, between both ends, so the joint is slack until the ball has fallen to 2.
    PhysicsActor* ball = Box(Vector3(0, -1.5f, 0));
    PhysicsDistanceJoint* joint = Keep(CreatePhysicsDistanceJoint(*sdk, nullptr, kIdentity, ball, kIdentity));
    joint->SetMinDistance(1.0f);
    joint->SetMaxDistance(2.0f);
    joint->SetTolerance(0.0f);
    joint->SetDistanceFlags(kPhysicsDistanceMaxEnabled | kPhysicsDistanceMinEnabled);
    Steps(120);
    EXPECT_NEAR(joint->GetDistance(), 2.0f, 0.02f) << "hangs at the maximum";
    // Pushed inside the minimum, it is pushed out again.
    ball->SetGlobalPose(At(Vector3(0, -0.5f, 0)));
    ball->SetLinearVelocity(Vector3::Zero);
    Steps(30);
    EXPECT_GT(joint->GetDistance(), 0.98f);
    // A soft maximum stretches under the load until the spring carries it.
    joint->SetDistanceFlags(kPhysicsDistanceMaxEnabled | kPhysicsDistanceSpringEnabled);
    joint->SetStiffness(100.0f);
    joint->SetDamping(10.0f);
    // With 1 kg and a damping of 10 the oscillation fades with a time constant of 0.2 s, so five
    // seconds leave only the resting stretch.
    Steps(300);
    EXPECT_NEAR(joint->GetDistance(), 2.1f, 0.02f) << "10 N over 100 N/m beyond the maximum";
}

TEST_F(PhysicsJointsTest, SixAxisFreeAxesConstrainNothingAndTheConeHoldsTheSwing)
{
    PhysicsActor* free = Box(Vector3(0, 0, 0));
    PhysicsSixAxisJoint* loose = Keep(CreatePhysicsSixAxisJoint(*sdk, nullptr, kIdentity, free, kIdentity));
    for (uint32_t axis = 0; axis < 6; ++axis)
        loose->SetMotion(axis, kPhysicsMotionFree);
    Steps(60);
    // Sixty steps of 1/60 s add up to slightly more than the exact 5 m, about 5.08, hence the
    // tolerance of 0.2.
    EXPECT_NEAR(free->GetPosition().y, -0.5f * 10.0f * 1.0f, 0.2f) << "falls as if alone";

    // A pendulum along -Y in a 30 degree cone, started sideways fast.
    const Quaternion xDown(0.0f, 0.0f, -std::sqrt(0.5f), std::sqrt(0.5f));
    PhysicsActor* bob = Box(Vector3(0, -1, 0));
    PhysicsSixAxisJoint* cone = Keep(CreatePhysicsSixAxisJoint(*sdk, nullptr, At(Vector3::Zero, xDown), bob,
                                                               At(Vector3(0, 1, 0), xDown)));
    for (uint32_t axis : {kPhysicsAxisX, kPhysicsAxisY, kPhysicsAxisZ})
        cone->SetMotion(axis, kPhysicsMotionLocked);
    for (uint32_t axis : {kPhysicsAxisTwist, kPhysicsAxisSwing1, kPhysicsAxisSwing2})
        cone->SetMotion(axis, kPhysicsMotionLimited);
    PhysicsJointLimitCone limit;
    limit.yAngle = limit.zAngle = 30.0f * 3.14159265f / 180.0f;
    cone->SetSwingLimit(limit);
    // The speed is about 4.5 m/s, enough to lift a free pendulum by 1 m, while the cone allows a
    // rise of only 0.13 m. The diagonal direction loads both swing axes.
    bob->SetLinearVelocity(Vector3(4, 0, 2));
    float widest = 0.0f;
    for (int i = 0; i < 180; ++i)
    {
        Steps(1);
        const Vector3 down = RotateVectorByQuaternion(bob->GetGlobalPose().q, Vector3(0, -1, 0));
        // -down.y is the cosine of the tilt. Rounding can lift it just above 1, where acos would
        // give NaN, so it is capped first.
        widest = std::max(widest, std::acos(std::min(1.0f, -down.y)) * 180.0f / 3.14159265f);
        const Vector3 anchor = bob->GetPosition() + RotateVectorByQuaternion(bob->GetGlobalPose().q, Vector3(0, 1, 0));
        ASSERT_LT(anchor.Magnitude(), 0.2f) << "the anchor gives a little as the cone stops it";
    }
    EXPECT_GT(widest, 25.0f) << "it reached the cone";
    EXPECT_LT(widest, 33.0f) << "and went no further";
}

TEST_F(PhysicsJointsTest, ASixAxisPositionDrivePullsTheBodyToItsTarget)
{
    PhysicsActor* body = Box(Vector3(0, 0, 0));
    body->SetActorFlag(kPhysicsActorDisableGravity, true);
    PhysicsSixAxisJoint* joint = Keep(CreatePhysicsSixAxisJoint(*sdk, nullptr, kIdentity, body, kIdentity));
    for (uint32_t axis = 0; axis < 6; ++axis)
        joint->SetMotion(axis, kPhysicsMotionFree);
    PhysicsJointDrive drive;
    // For a 1 kg body critical damping is 2 * sqrt(200), about 28.3, so a damping of 30 brings it
    // to the target without overshoot.
    drive.stiffness = 200.0f;
    drive.damping = 30.0f;
    for (uint32_t index : {kPhysicsDriveX, kPhysicsDriveY, kPhysicsDriveZ, kPhysicsDriveSlerp})
        joint->SetDrive(index, drive);
    const Quaternion turn(0.0f, std::sin(0.4f), 0.0f, std::cos(0.4f));
    joint->SetDrivePosition(At(Vector3(1, 2, -1), turn));
    Steps(240);
    EXPECT_NEAR(body->GetPosition().x, 1.0f, 0.02f);
    EXPECT_NEAR(body->GetPosition().y, 2.0f, 0.02f);
    EXPECT_NEAR(body->GetPosition().z, -1.0f, 0.02f);
    // A quaternion and its negative are the same turn, so only the size of y is compared:
    // sin(0.4), for a turn of 0.8 rad about Y.
    EXPECT_NEAR(std::fabs(body->GetGlobalPose().q.y), turn.y, 0.02f);
}

TEST_F(PhysicsJointsTest, TheCollideFlagDecidesWhetherTheJointedBodiesTouch)
{
    for (const bool collide : {false, true})
    {
        PhysicsActor* floor = Box(Vector3(0, 0, 0), 1.0f, false);
        // The centres are 0.6 apart and the half extents add up to 0.5, so the box starts 0.1
        // above the floor and would rest at 0.5.
        PhysicsActor* box = Box(Vector3(0, 0.6f, 0));
        // A slack distance joint: it never pulls, it only pairs the two.
        PhysicsDistanceJoint* joint = Keep(CreatePhysicsDistanceJoint(*sdk, floor, kIdentity, box, kIdentity));
        joint->SetMaxDistance(100.0f);
        joint->SetConstraintFlag(kPhysicsConstraintCollisionEnabled, collide);
        Steps(60);
        if (collide)
            EXPECT_NEAR(box->GetPosition().y, 0.5f, 0.03f) << "rests on the floor";
        else
            EXPECT_LT(box->GetPosition().y, -1.0f) << "falls through";
        // The joint stays in the list until TearDown, so it lets go of both actors before they are
        // released. Releasing them here keeps the first round's floor out of the second round's
        // way.
        joint->SetActors(nullptr, nullptr);
        floor->Release();
        box->Release();
    }
}

TEST_F(PhysicsJointsTest, ReleasingAnActorLeavesItsJointInertUntilItHasActorsAgain)
{
    PhysicsActor* first = Box(Vector3(0, 0, 0));
    PhysicsActor* second = Box(Vector3(0, -1, 0));
    PhysicsFixedJoint* joint = Keep(CreatePhysicsFixedJoint(*sdk, first, kIdentity, second, At(Vector3(0, 1, 0))));
    Steps(2);
    // The released actor's slot becomes null, which is also how the world is written. The joint
    // must not take it as such, or the second body would hang in place.
    first->Release();
    PhysicsActor* a0, *a1;
    joint->GetActors(a0, a1);
    EXPECT_EQ(a0, nullptr);
    EXPECT_EQ(a1, second);
    Steps(30);
    EXPECT_LT(second->GetPosition().y, -2.0f) << "not pinned to the world";
    // Given to the world on purpose, it holds again.
    joint->SetActors(nullptr, second);
    // Frame 0 is now in world space and is placed where the body's own frame lies, so that the
    // joint holds it here instead of dragging it back to the origin.
    joint->SetLocalPose(0, At(second->GetPosition() + Vector3(0, 1, 0)));
    const float y = second->GetPosition().y;
    Steps(30);
    // Nothing above stops the body, which falls at about 5 m/s when the joint takes hold, so the
    // joint has to absorb that speed too.
    EXPECT_NEAR(second->GetPosition().y, y, 0.05f);
}

TEST_F(PhysicsJointsTest, ProjectionMovesTheBodyBackOntoTheJoint)
{
    PhysicsActor* body = Box(Vector3(0, 0, 0));
    body->SetActorFlag(kPhysicsActorDisableGravity, true);
    PhysicsFixedJoint* joint = Keep(CreatePhysicsFixedJoint(*sdk, nullptr, kIdentity, body, kIdentity));
    joint->SetProjectionLinearTolerance(0.05f);
    joint->SetProjectionAngularTolerance(0.1f);
    Steps(1);
    body->SetGlobalPose(At(Vector3(3, 0, 0)));
    Steps(1);
    EXPECT_GT(body->GetPosition().x, 0.5f) << "without projection the solver only starts to pull";
    joint->SetConstraintFlag(kPhysicsConstraintProjection, true);
    // The pose is off by 3 m and by 1 rad about Z. Its w is cos(0.5), about 0.88, so the check
    // against 0.99 needs the turn undone as well as the offset.
    body->SetGlobalPose(At(Vector3(3, 0, 0), Quaternion(0.0f, 0.0f, std::sin(0.5f), std::cos(0.5f))));
    Steps(1);
    EXPECT_LT(body->GetPosition().Magnitude(), 0.05f);
    EXPECT_GT(body->GetGlobalPose().q.w, 0.99f);
}

} // namespace
