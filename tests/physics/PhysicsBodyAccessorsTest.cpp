/*
 * Tests the getters and setters of a physics body against the engine actor behind it. A setter
 * usually writes through to the actor and sometimes also to a field of the body, and the cases pin
 * down where the two may differ, for example mass after SetDensity. The fixture puts a sphere
 * collider and a body on a new entity, which gives the body an actor, while loose bodies without
 * one cover the null paths. Cases with a vehicle install a recording module, which has to be
 * removed again before the test returns.
 */
#include "BodyTestSupport.h"

#include "app/ModuleInterfaces.h"
#include "physics/PrimitiveColliders.h"

#include <cmath>
#include <limits>

namespace
{

Quaternion AxisAngleToQuaternion(const Vector3& axis, float angle)
{
    // A quaternion holds half the angle, and the axis must have unit length for the result to be a
    // unit rotation. A quarter turn about y gives (0, 0.7071, 0, 0.7071).
    const float s = std::sin(angle * 0.5f);
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

// Keeps the last call and a count, so a test can tell a wrong mass from a missing or repeated
// call. Tests create it on the stack and install its address, so SetVehicleModule(nullptr) has to
// run before it goes out of scope.
class RecordingVehicles : public VehicleModuleInterface
{
public:
    void UpdateVehicleMass(void* vehicle, float mass) override
    {
        lastVehicle = vehicle;
        lastMass = mass;
        ++calls;
    }
    void* lastVehicle = nullptr;
    float lastMass = 0.0f;
    int calls = 0;
};

class PhysicsBodyAccessorsTest : public BodyTest
{
protected:
    // The collider is added first, so it is already on the entity when the body arrives.
    PhysicsBody* MakeBody(Entity** entityOut = nullptr)
    {
        Entity* entity = MakeNode();
        Add<TestSphereCollider>(entity);
        PhysicsBody* body = Add<PhysicsBody>(entity);
        if (entityOut)
            *entityOut = entity;
        return body;
    }
};

TEST_F(PhysicsBodyAccessorsTest, VelocitySettersZeroTheLockedAxesAndWake)
{
    PhysicsBody* body = MakeBody();
    ASSERT_NE(body->actor, nullptr);
    // With x and y locked, (3, 4, 5) is stored as (0, 0, 5): the setter drops the locked parts
    // instead of refusing the vector.
    body->SetConstraints(kLockPositionX | kLockPositionY);
    body->SetVelocity(Vector3(3, 4, 5));
    ExpectNear(body->GetVelocity(), Vector3(0, 0, 5));

    body->SetConstraints(0);
    body->Sleep();
    ASSERT_TRUE(body->IsAsleep());
    // Adding locks does not wake a sleeping body, so the wake checked below comes from
    // SetAngularVelocity, even though its whole vector is zeroed by the locks.
    body->SetConstraints(kLockRotationAll);
    body->SetAngularVelocity(Vector3(1, 1, 1));
    ExpectNear(body->GetAngularVelocity(), Vector3(0, 0, 0));
    EXPECT_FALSE(body->IsAsleep());
}

TEST_F(PhysicsBodyAccessorsTest, ScalarsPassThroughAndDampingIsStoredUnclamped)
{
    PhysicsBody* body = MakeBody();
    body->SetLinearDamping(-0.5f);
    EXPECT_EQ(body->linearDamping, -0.5f);
    // Compared with the actor and not with -0.5, so the test fixes what the field keeps but leaves
    // open what the engine makes of a negative damping.
    EXPECT_EQ(body->GetLinearDamping(), body->actor->GetLinearDamping());
    body->SetAngularDamping(7.0f);
    EXPECT_EQ(body->angularDamping, 7.0f);
    EXPECT_EQ(body->GetAngularDamping(), 7.0f);

    // Read beforehand to show that a threshold set on one body leaves the manager's own value
    // alone.
    const float managerThreshold = m_Manager->sleepThreshold;
    body->SetSleepThreshold(0.25f);
    EXPECT_EQ(body->GetSleepThreshold(), 0.25f);
    EXPECT_EQ(m_Manager->sleepThreshold, managerThreshold);
    body->SetMaxAngularSpeed(12.0f);
    EXPECT_EQ(body->GetMaxAngularSpeed(), 12.0f);
    body->SetExtraSdkScalar(0.4f);
    EXPECT_EQ(body->GetExtraSdkScalar(), 0.4f);

    body->SetSolverIterationCount(9);
    body->SetSolverVelocityIterationCount(3);
    EXPECT_EQ(body->GetSolverIterationCount(), 9);
    EXPECT_EQ(body->GetSolverVelocityIterationCount(), 3);

    body->SetMass(4.0f);
    EXPECT_EQ(body->GetMass(), 4.0f);
    EXPECT_EQ(body->GetMass(), body->actor->GetMass());
}

TEST_F(PhysicsBodyAccessorsTest, ARefusedInertiaTensorLogsAndStillEndsAutomaticInertia)
{
    PhysicsBody* body = MakeBody();
    body->SetInertiaTensor(Vector3(2, 3, 4));
    ExpectNear(body->GetInertiaTensor(), Vector3(2, 3, 4));
    // Turned on by hand, so that the false checked below has to come from the refused calls and
    // not from the accepted one above.
    body->automaticInertia = true;
    {
        LogCapture log;
        // A single zero component is enough for a refusal, and so is a NaN further down. Both
        // leave (2, 3, 4) on the actor and add one record that names the body.
        body->SetInertiaTensor(Vector3(1, 0, 1));
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
        EXPECT_EQ(LogCapture::Records()[0].context, body);
        body->SetInertiaTensor(Vector3(1, std::numeric_limits<float>::quiet_NaN(), 1));
        EXPECT_EQ(LogCapture::Records().size(), 2u);
    }
    EXPECT_FALSE(body->automaticInertia);
    ExpectNear(body->GetInertiaTensor(), Vector3(2, 3, 4));
    // The next mass update keeps the tensor now that inertia is not automatic.
    body->SetMass(10.0f);
    ExpectNear(body->GetInertiaTensor(), Vector3(2, 3, 4));
}

TEST_F(PhysicsBodyAccessorsTest, InertiaRotationKeepsTheCentreAndHandsTheVehicleTheRequestedMass)
{
    RecordingVehicles vehicles;
    SetVehicleModule(&vehicles);
    PhysicsBody* body = MakeBody();
    body->SetCenterOfMass(Vector3(0, 1, 0));
    body->SetMass(3.0f);
    body->mass = 8.0f; // differs from the engine's applied mass
    int vehicleTag = 0;
    // The vehicle is just an address to compare here, so a local int will do.
    body->vehicle = &vehicleTag;
    const Quaternion q = AxisAngleToQuaternion(Vector3(0, 0, 1), 0.5f);
    body->SetInertiaRotation(q);
    // Both the tag and the module are locals, so the body and the global hook must let go of them
    // before the test ends.
    body->vehicle = nullptr;
    SetVehicleModule(nullptr);
    EXPECT_FALSE(body->automaticInertia);
    // The centre and the inertia rotation share one local pose on the actor, so writing the
    // rotation has to carry the old centre along.
    ExpectNear(body->GetCenterOfMass(), Vector3(0, 1, 0));
    // The absolute value is taken because q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(Dot(body->GetInertiaRotation(), q)), 1.0f, 1e-5f);
    EXPECT_EQ(vehicles.calls, 1);
    EXPECT_EQ(vehicles.lastVehicle, &vehicleTag);
    // The actor's mass is 3 and the field says 8, so 8 shows that the vehicle is told the field's
    // value.
    EXPECT_EQ(vehicles.lastMass, 8.0f);
}

TEST_F(PhysicsBodyAccessorsTest, DensityRecomputesMassFromTheSimulatingShapesOnly)
{
    RecordingVehicles vehicles;
    SetVehicleModule(&vehicles);
    Entity* entity = MakeNode();
    Add<BoxCollider>(entity); // 1 x 1 x 1
    PhysicsBody* body = Add<PhysicsBody>(entity);
    int vehicleTag = 0;
    body->vehicle = &vehicleTag;
    body->SetDensity(2.0f);
    body->vehicle = nullptr;
    SetVehicleModule(nullptr);
    // Density 2 times a volume of 1 gives 2 on the actor, while the mass field below keeps its 1.
    // The vehicle is not told either.
    EXPECT_NEAR(body->GetMass(), 2.0f, 1e-5f);
    ExpectNear(body->GetCenterOfMass(), Vector3(0, 0, 0));
    // A unit box of mass 2: m (1 + 1) / 12 about each axis.
    ExpectNear(body->GetInertiaTensor(), Vector3(1, 1, 1) * (2.0f / 6.0f));
    EXPECT_EQ(body->mass, 1.0f);
    EXPECT_TRUE(body->automaticInertia);
    EXPECT_TRUE(body->automaticCenterOfMass);
    EXPECT_EQ(vehicles.calls, 0);

    // A trigger's volume counts for nothing.
    Entity* other = MakeNode();
    Add<BoxCollider>(other);
    TestSphereCollider* trigger = Add<TestSphereCollider>(other);
    trigger->SetIsTrigger(true);
    PhysicsBody* second = Add<PhysicsBody>(other);
    second->SetDensity(3.0f);
    // The box gives 3 x 1 = 3; a counted sphere would push the mass above that.
    EXPECT_NEAR(second->GetMass(), 3.0f, 1e-5f);
}

TEST_F(PhysicsBodyAccessorsTest, PointVelocitiesUseWorldAxesFromTheCentreOfMass)
{
    PhysicsBody* body = MakeBody();
    // The quarter turn makes local and world axes differ. An offset wrongly read as local would
    // become (0, 0, -1) in the world and give (-2, 0, 0) instead of (0, 0, -2).
    body->SetRotation(AxisAngleToQuaternion(Vector3(0, 1, 0), 1.5707963f));
    body->SetPosition(Vector3(5, 0, 0));
    body->SetVelocity(Vector3(0, 0, 0));
    body->SetAngularVelocity(Vector3(0, 2, 0));
    // One unit along world x: (0, 2, 0) x (1, 0, 0) = (0, 0, -2).
    ExpectNear(body->GetVelocityAtOffset(Vector3(1, 0, 0)), Vector3(0, 0, -2));
    // The centre of mass is at (5, 0, 0), so this point is the same one unit along x as the offset
    // above.
    ExpectNear(body->GetVelocityAtPoint(Vector3(6, 0, 0)), Vector3(0, 0, -2));

    body->SetCenterOfMass(Vector3(1, 0, 0));
    body->SetVelocity(Vector3(1, 2, 3));
    body->SetAngularVelocity(Vector3(0, 2, 0));
    // At the centre of mass the lever arm is zero, so the spin adds nothing and the linear
    // velocity comes back unchanged.
    const Vector3 worldCentre = body->GetWorldCenterOfMass();
    ExpectNear(body->GetVelocityAtPoint(worldCentre), Vector3(1, 2, 3));
}

TEST_F(PhysicsBodyAccessorsTest, KinematicTargetsNeedTheSceneAndKeepTheCurrentRotation)
{
    PhysicsBody* body = MakeBody();
    body->SetKinematic(true);
    const Quaternion turned = AxisAngleToQuaternion(Vector3(1, 0, 0), 0.75f);
    // Written to the actor directly, so the pose changes without a target being set.
    body->actor->SetGlobalPose({turned, Vector3(1, 2, 3)});
    PhysicsPose target;
    ASSERT_FALSE(body->actor->GetKinematicTarget(target));
    // With no target yet, the rotation comes from the actor's current pose. The rotation setter
    // further down keeps the position of the pending target, (4, 5, 6), and not the actor's (1, 2,
    // 3).
    body->SetKinematicTargetPosition(Vector3(4, 5, 6));
    ASSERT_TRUE(body->actor->GetKinematicTarget(target));
    ExpectNear(target.p, Vector3(4, 5, 6));
    EXPECT_NEAR(std::fabs(Dot(target.q, turned)), 1.0f, 1e-5f);
    body->SetKinematicTargetRotation(Quaternion::Identity());
    ASSERT_TRUE(body->actor->GetKinematicTarget(target));
    ExpectNear(target.p, Vector3(4, 5, 6));
    EXPECT_NEAR(std::fabs(target.q.w), 1.0f, 1e-5f);

    // Clearing just the flag leaves the actor where it is, so the ignored call shows that the
    // setter goes by inScene.
    body->inScene = false;
    body->SetKinematicTargetPosition(Vector3(9, 9, 9));
    body->inScene = true;
    ASSERT_TRUE(body->actor->GetKinematicTarget(target));
    ExpectNear(target.p, Vector3(4, 5, 6));
}

TEST(ConvertForceModeTest, OnlyForceAndImpulseReachTheEngine)
{
    struct Case
    {
        int32_t mode;
        int32_t sdkMode;
        Vector3 vector;
    };
    // With mass 2 the velocity change becomes an impulse of 1 x 2 and the acceleration a force of
    // 1 x 2. Modes 3 and 4 fall back to a force with the vector untouched.
    const Case cases[] = {
        {kForceModeForce, kPhysicsForce, {1, 0, 0}},
        {kForceModeImpulse, kPhysicsImpulse, {1, 0, 0}},
        {kForceModeVelocityChange, kPhysicsImpulse, {2, 0, 0}},
        {3, kPhysicsForce, {1, 0, 0}},
        {4, kPhysicsForce, {1, 0, 0}},
        {kForceModeAcceleration, kPhysicsForce, {2, 0, 0}},
    };
    for (const Case& c : cases)
    {
        const ConvertedForce converted = ConvertForceMode(Vector3(1, 0, 0), c.mode, 2.0f);
        EXPECT_EQ(converted.sdkMode, c.sdkMode) << c.mode;
        EXPECT_EQ(converted.vector, c.vector) << c.mode;
    }
}

TEST_F(PhysicsBodyAccessorsTest, TheConsistencyCheckReplacesOnlyATooSmallMass)
{
    PhysicsBody* body = MakeLoose<PhysicsBody>();
    // NaN compares false with everything, so a plain "less than the minimum" test would let it
    // through.
    for (float loaded : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        body->mass = loaded;
        body->CheckConsistency();
        EXPECT_EQ(body->mass, kBodyMassBelowMinimum) << loaded;
    }
    // A mass above the maximum is left alone here, unlike in SetMass, which clamps it.
    body->mass = 2.0f * kMaximumBodyMass;
    body->CheckConsistency();
    EXPECT_EQ(body->mass, 2.0f * kMaximumBodyMass);
}

TEST_F(PhysicsBodyAccessorsTest, WithoutAnActorEveryAccessorAnswersZeroValues)
{
    // A loose body is on no entity and so has no actor. The setters must return before they write
    // a field: the damping values keep their defaults, and the bad tensor does not end automatic
    // inertia as it would with an actor.
    PhysicsBody* body = MakeLoose<PhysicsBody>();
    ASSERT_EQ(body->actor, nullptr);
    body->SetVelocity(Vector3(1, 2, 3));
    body->SetAngularVelocity(Vector3(1, 2, 3));
    body->SetLinearDamping(3.0f);
    body->SetAngularDamping(3.0f);
    body->SetDensity(2.0f);
    body->SetInertiaRotation(AxisAngleToQuaternion(Vector3(0, 1, 0), 1.0f));
    body->SetInertiaTensor(Vector3(1, 0, 1));
    body->SetMaxAngularSpeed(1.0f);
    body->SetExtraSdkScalar(1.0f);
    body->SetSleepThreshold(1.0f);
    body->Sleep();
    body->SetKinematicTargetPosition(Vector3(1, 1, 1));
    body->SetKinematicTargetRotation(Quaternion::Identity());
    EXPECT_EQ(body->linearDamping, 0.0f);
    EXPECT_EQ(body->angularDamping, kDefaultAngularDamping);
    EXPECT_TRUE(body->automaticInertia);
    EXPECT_EQ(body->GetVelocity(), Vector3::Zero);
    EXPECT_EQ(body->GetAngularVelocity(), Vector3::Zero);
    EXPECT_EQ(body->GetLinearDamping(), 0.0f);
    // Zero although the field still holds its default, because this getter asks the actor and not
    // the field.
    EXPECT_EQ(body->GetAngularDamping(), 0.0f);
    EXPECT_EQ(body->GetMass(), 0.0f);
    EXPECT_EQ(body->GetCenterOfMass(), Vector3::Zero);
    EXPECT_EQ(body->GetInertiaRotation(), Quaternion::Identity());
    EXPECT_EQ(body->GetInertiaTensor(), Vector3::Zero);
    EXPECT_EQ(body->GetMaxAngularSpeed(), 0.0f);
    EXPECT_EQ(body->GetExtraSdkScalar(), 0.0f);
    EXPECT_EQ(body->GetSleepThreshold(), 0.0f);
    EXPECT_FALSE(body->IsAsleep());
    EXPECT_EQ(body->GetSolverIterationCount(), 0);
    EXPECT_EQ(body->GetSolverVelocityIterationCount(), 0);
    EXPECT_EQ(body->GetPosition(), Vector3::Zero);
    // The answer for a rotation is the identity and not four zeros, so callers can still rotate
    // vectors with it.
    EXPECT_EQ(body->GetRotation(), Quaternion::Identity());
    EXPECT_EQ(body->GetVelocityAtPoint(Vector3(1, 0, 0)), Vector3::Zero);
    EXPECT_EQ(body->GetVelocityAtOffset(Vector3(1, 0, 0)), Vector3::Zero);
}

} // namespace
