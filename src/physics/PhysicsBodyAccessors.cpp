/*
 * Passes a body's properties straight through to its physics actor and guards the calls the actor
 * can't take as they come. The velocity setters clear locked axes first and wake a sleeping actor
 * afterwards; the kinematic setters also need the actor to be in a scene. Damping and inertia
 * setters change fields of the body besides the actor, while the getters read the actor.
 * ConvertForceMode reduces four force modes to a plain force or impulse, and CheckConsistency
 * repairs the mass field without touching the actor.
 */
#include "physics/PhysicsBody.h"

#include "app/ModuleInterfaces.h"
#include "core/log/LogMessage.h"
#include "platform/physics/PhysicsBodyExtensions.h"

#include <cmath>

// The body's run-time properties live in its actor alone; these read and
// write them at once. A body has no actor only when the engine failed to
// start, and then every getter answers zero values and every setter is a no-op.

namespace
{

// The engine skips the wake for a zero velocity; the setters wake all the same.
void WakeMoving(PhysicsActor& actor)
{
    // Each condition guards the wake: static and kinematic actors, and actors outside a scene,
    // have no sleep state to change here. An actor that is already awake is left alone.
    if (actor.IsDynamic() && !(actor.GetRigidBodyFlags() & kPhysicsRigidBodyKinematic) && actor.GetScene() &&
        actor.IsSleeping())
        actor.WakeUp();
}

// The three lock bits must lie next to each other in the order x, y, z, because axis n tests
// firstBit << n. With only the y bit set, (1, 2, 3) becomes (1, 0, 3). The vector is taken by
// value, so the caller's copy keeps its components.
Vector3 WithoutLockedAxes(Vector3 v, int32_t constraints, int32_t firstBit)
{
    for (int axis = 0; axis < 3; ++axis)
        if (constraints & (firstBit << axis))
            v[axis] = 0.0f;
    return v;
}

} // namespace

// The two modes that ignore mass are multiplied by it, so that the engine's division by mass
// cancels out. With mass 2 and v = (3, 0, 0), a velocity change becomes an impulse of (6, 0, 0),
// which changes the speed by 3. An unknown mode counts as a plain force.
ConvertedForce ConvertForceMode(const Vector3& v, int32_t mode, float mass)
{
    switch (mode)
    {
    case kForceModeImpulse: return {kPhysicsImpulse, v};
    case kForceModeVelocityChange: return {kPhysicsImpulse, v * mass};
    case kForceModeAcceleration: return {kPhysicsForce, v * mass};
    default: return {kPhysicsForce, v};
    }
}

float PhysicsBody::GetMass() const
{
    return actor ? actor->GetMass() : 0.0f;
}

Vector3 PhysicsBody::GetVelocity() const
{
    return actor ? actor->GetLinearVelocity() : Vector3::Zero;
}

void PhysicsBody::SetVelocity(const Vector3& velocity)
{
    if (!actor)
        return;
    // Locked axes are cleared before the write, so a caller can't set a body moving along an axis
    // its constraints hold.
    actor->SetLinearVelocity(WithoutLockedAxes(velocity, constraints, kLockPositionX), true);
    WakeMoving(*actor);
}

Vector3 PhysicsBody::GetAngularVelocity() const
{
    return actor ? actor->GetAngularVelocity() : Vector3::Zero;
}

void PhysicsBody::SetAngularVelocity(const Vector3& velocity)
{
    if (!actor)
        return;
    actor->SetAngularVelocity(WithoutLockedAxes(velocity, constraints, kLockRotationX), true);
    WakeMoving(*actor);
}

float PhysicsBody::GetLinearDamping() const
{
    return actor ? actor->GetLinearDamping() : 0.0f;
}

void PhysicsBody::SetLinearDamping(float value)
{
    if (!actor)
        return;
    // The value is kept in the body as well as in the actor; the getter reads the actor's copy.
    linearDamping = value;
    actor->SetLinearDamping(value);
}

float PhysicsBody::GetAngularDamping() const
{
    return actor ? actor->GetAngularDamping() : 0.0f;
}

void PhysicsBody::SetAngularDamping(float value)
{
    if (!actor)
        return;
    angularDamping = value;
    actor->SetAngularDamping(value);
}

void PhysicsBody::SetDensity(float density)
{
    if (actor)
        PhysicsUpdateMassAndInertiaFromDensity(*actor, density, nullptr);
}

Vector3 PhysicsBody::GetCenterOfMass() const
{
    return actor ? actor->GetCMassLocalPose().p : Vector3::Zero;
}

Quaternion PhysicsBody::GetInertiaRotation() const
{
    // Without an actor the answer is the identity, since a quaternion of four zeros is no
    // rotation.
    return actor ? actor->GetCMassLocalPose().q : Quaternion::Identity();
}

void PhysicsBody::SetInertiaRotation(const Quaternion& rotation)
{
    if (!actor)
        return;
    automaticInertia = false;
    // Rotation and centre of mass share one pose in the actor, so the present centre is read back
    // and written again unchanged.
    actor->SetCMassLocalPose({rotation, actor->GetCMassLocalPose().p});
    // A vehicle is told again after the mass frame has turned, provided the vehicle module is
    // present.
    if (vehicle)
        if (VehicleModuleInterface* vehicles = GetVehicleModule())
            vehicles->UpdateVehicleMass(vehicle, mass);
}

Vector3 PhysicsBody::GetInertiaTensor() const
{
    return actor ? actor->GetMassSpaceInertiaTensor() : Vector3::Zero;
}

void PhysicsBody::SetInertiaTensor(const Vector3& tensor)
{
    if (!actor)
        return;
    automaticInertia = false;
    // Written so that a NaN component fails as well.
    if (tensor.x > kMinimumInertiaComponent && tensor.y > kMinimumInertiaComponent &&
        tensor.z > kMinimumInertiaComponent)
    {
        actor->SetMassSpaceInertiaTensor(tensor);
        return;
    }
    LogMessage("An inertia tensor must have every component above zero; the tensor is kept.", 0, __FILE__,
               kBodyBadInertiaLine, 1, this, GetInstanceId());
}

float PhysicsBody::GetMaxAngularSpeed() const
{
    return actor ? actor->GetMaxAngularVelocity() : 0.0f;
}

void PhysicsBody::SetMaxAngularSpeed(float value)
{
    if (actor)
        actor->SetMaxAngularVelocity(value);
}

float PhysicsBody::GetExtraSdkScalar() const
{
    // The value behind this name is the actor's minimum advance coefficient for continuous
    // collision detection.
    return actor ? actor->GetMinCcdAdvanceCoefficient() : 0.0f;
}

void PhysicsBody::SetExtraSdkScalar(float value)
{
    if (actor)
        actor->SetMinCcdAdvanceCoefficient(value);
}

float PhysicsBody::GetSleepThreshold() const
{
    return actor ? actor->GetSleepThreshold() : 0.0f;
}

void PhysicsBody::SetSleepThreshold(float value)
{
    if (actor)
        actor->SetSleepThreshold(value);
}

bool PhysicsBody::IsAsleep() const
{
    return actor && actor->IsSleeping();
}

void PhysicsBody::Sleep()
{
    if (actor)
        actor->PutToSleep();
}

int32_t PhysicsBody::GetSolverIterationCount() const
{
    if (!actor)
        return 0;
    // The engine hands out both counts in one call, so the one not asked for is fetched and
    // dropped.
    uint32_t position = 0, velocity = 0;
    actor->GetSolverIterationCounts(position, velocity);
    return int32_t(position);
}

int32_t PhysicsBody::GetSolverVelocityIterationCount() const
{
    if (!actor)
        return 0;
    uint32_t position = 0, velocity = 0;
    actor->GetSolverIterationCounts(position, velocity);
    return int32_t(velocity);
}

Vector3 PhysicsBody::GetPosition() const
{
    return actor ? actor->GetGlobalPose().p : Vector3::Zero;
}

Quaternion PhysicsBody::GetRotation() const
{
    return actor ? actor->GetGlobalPose().q : Quaternion::Identity();
}

Vector3 PhysicsBody::GetVelocityAtPoint(const Vector3& worldPoint) const
{
    return actor ? PhysicsGetVelocityAtPosition(*actor, worldPoint) : Vector3::Zero;
}

Vector3 PhysicsBody::GetVelocityAtOffset(const Vector3& offset) const
{
    // The offset is added along world axes and isn't turned with the body. For a body at (1, 0,
    // 0), an offset of (0, 2, 0) asks for the velocity at (1, 2, 0).
    return actor ? PhysicsGetVelocityAtPosition(*actor, actor->GetGlobalPose().p + offset) : Vector3::Zero;
}

void PhysicsBody::SetKinematicTargetPosition(const Vector3& position)
{
    if (!actor || !inScene)
        return;
    PhysicsPose target;
    // Starts from a target that is already pending, so a position and a rotation set one after the
    // other both survive. Starting from the current pose each time would make the second call undo
    // the first.
    if (!actor->GetKinematicTarget(target))
        target = actor->GetGlobalPose();
    target.p = position;
    actor->SetKinematicTarget(target);
}

void PhysicsBody::SetKinematicTargetRotation(const Quaternion& rotation)
{
    if (!actor || !inScene)
        return;
    PhysicsPose target;
    if (!actor->GetKinematicTarget(target))
        target = actor->GetGlobalPose();
    target.q = rotation;
    actor->SetKinematicTarget(target);
}

void PhysicsBody::CheckConsistency()
{
    GetIndexInEntity();
    // Written so that NaN is replaced too; the upper limit is left to SetMass.
    if (!(mass > kMinimumBodyMass))
        mass = kBodyMassBelowMinimum;
}
