#pragma once

#include "platform/physics/PhysicsLayer.h"

#include <cstdint>
#include <limits>

// The layer's joints: a constraint between two actors of one scene, or
// between an actor and the world (a null actor). Each joint holds a local
// frame per actor, given in the actor's frame; the layer carries it into the
// body's centre-of-mass frame itself. Joints are made by the Create functions
// below on the thread that owns the scene, never while its step is pending,
// and ended by Release. Bullet stays inside the layer.

// Joint kinds.
constexpr uint32_t kPhysicsJointRevolute = 257;
constexpr uint32_t kPhysicsJointFixed = 259;
constexpr uint32_t kPhysicsJointDistance = 260;
constexpr uint32_t kPhysicsJointSixAxis = 261;

// Constraint flags. Broken is set by the layer when the force or torque of a
// step exceeds the joint's threshold; a broken joint constrains nothing.
constexpr uint32_t kPhysicsConstraintBroken = 0x1;
constexpr uint32_t kPhysicsConstraintProjectToActor0 = 0x2;
constexpr uint32_t kPhysicsConstraintProjectToActor1 = 0x4;
constexpr uint32_t kPhysicsConstraintProjection = 0x6;
// The two actors collide with each other.
constexpr uint32_t kPhysicsConstraintCollisionEnabled = 0x8;
// Shown by a visual debugger (stored only: the layer has none).
constexpr uint32_t kPhysicsConstraintVisualization = 0x20;
// Bullet has no preprocessing switch: the flag and its threshold are stored
// and reported only.
constexpr uint32_t kPhysicsConstraintDisablePreprocessing = 0x200;

// The largest finite value the layer takes for thresholds and force limits.
constexpr float kPhysicsLargestValue = std::numeric_limits<float>::max();

// Revolute flags.
constexpr uint32_t kPhysicsRevoluteLimitEnabled = 0x1;
constexpr uint32_t kPhysicsRevoluteDriveEnabled = 0x2;
// The drive does not brake a joint that already turns faster than its target.
constexpr uint32_t kPhysicsRevoluteDriveFreeSpin = 0x4;

// Distance flags.
constexpr uint32_t kPhysicsDistanceMaxEnabled = 0x2;
constexpr uint32_t kPhysicsDistanceMinEnabled = 0x4;
constexpr uint32_t kPhysicsDistanceSpringEnabled = 0x8;

// Six-axis axes and motions.
constexpr uint32_t kPhysicsAxisX = 0;
constexpr uint32_t kPhysicsAxisY = 1;
constexpr uint32_t kPhysicsAxisZ = 2;
constexpr uint32_t kPhysicsAxisTwist = 3;
constexpr uint32_t kPhysicsAxisSwing1 = 4;
constexpr uint32_t kPhysicsAxisSwing2 = 5;
constexpr int32_t kPhysicsMotionLocked = 0;
constexpr int32_t kPhysicsMotionLimited = 1;
constexpr int32_t kPhysicsMotionFree = 2;
// Six-axis drives.
constexpr uint32_t kPhysicsDriveX = 0;
constexpr uint32_t kPhysicsDriveY = 1;
constexpr uint32_t kPhysicsDriveZ = 2;
constexpr uint32_t kPhysicsDriveSwing = 3;
constexpr uint32_t kPhysicsDriveTwist = 4;
constexpr uint32_t kPhysicsDriveSlerp = 5;

// What every limit carries. A limit starts acting contactDistance before it is
// reached; with stiffness or damping it is soft (a spring back), else hard.
// Angles in radians.
struct PhysicsJointLimitParameters
{
    float restitution = 0.0f;
    float bounceThreshold = 0.0f;
    float stiffness = 0.0f;
    float damping = 0.0f;
    float contactDistance = 0.0f;
};

struct PhysicsJointAngularLimitPair : PhysicsJointLimitParameters
{
    float upper = 0.0f;
    float lower = 0.0f;
};

// An elliptic cone about the frame's X axis, half angles about Y and Z.
struct PhysicsJointLimitCone : PhysicsJointLimitParameters
{
    float yAngle = 0.0f;
    float zAngle = 0.0f;
};

// A sphere about the anchor over the limited linear axes.
struct PhysicsJointLinearLimit : PhysicsJointLimitParameters
{
    float value = 0.0f;
};

// A drive pulls with stiffness x (target - position) + damping x (target
// velocity - velocity), at most forceLimit.
struct PhysicsJointDrive
{
    float stiffness = 0.0f;
    float damping = 0.0f;
    float forceLimit = kPhysicsLargestValue;
    uint32_t flags = 0;
};

// The contact distance of a limit that names none: a fraction of the room
// between the ends, capped.
float PhysicsDefaultAngularPairContactDistance(float lower, float upper);
float PhysicsDefaultConeContactDistance(float yAngle, float zAngle);

class PhysicsJoint
{
public:
    virtual uint32_t GetType() const = 0;
    virtual void GetActors(PhysicsActor*& actor0, PhysicsActor*& actor1) const = 0;
    // Null is the world; at least one actor is needed while the joint acts.
    virtual void SetActors(PhysicsActor* actor0, PhysicsActor* actor1) = 0;
    // Slot 0 or 1, in the actor's frame (the world's for a null actor).
    virtual PhysicsPose GetLocalPose(uint32_t slot) const = 0;
    virtual void SetLocalPose(uint32_t slot, const PhysicsPose& pose) = 0;
    virtual void SetBreakForce(float force, float torque) = 0;
    virtual void GetBreakForce(float& force, float& torque) const = 0;
    virtual uint32_t GetConstraintFlags() const = 0;
    virtual void SetConstraintFlags(uint32_t flags) = 0;
    void SetConstraintFlag(uint32_t flag, bool on)
    {
        const uint32_t flags = GetConstraintFlags();
        SetConstraintFlags(on ? (flags | flag) : (flags & ~flag));
    }
    // The threshold that goes with the preprocessing switch; stored only.
    virtual void SetMinResponseThreshold(float value) = 0;
    virtual float GetMinResponseThreshold() const = 0;
    // The force and torque the joint applied to actor 0 in the last step, in
    // world space; zero before the first.
    virtual void GetConstraintForce(Vector3& force, Vector3& torque) const = 0;
    // Errors above these move the bodies back onto the joint after a step,
    // while a projection flag is set.
    virtual void SetProjectionLinearTolerance(float value) = 0;
    virtual float GetProjectionLinearTolerance() const = 0;
    virtual void SetProjectionAngularTolerance(float radians) = 0;
    virtual float GetProjectionAngularTolerance() const = 0;
    virtual void Release() = 0;
    void* userData = nullptr;

protected:
    ~PhysicsJoint() = default;
};

class PhysicsRevoluteJoint : public PhysicsJoint
{
public:
    // The turn of actor 1's frame against actor 0's about the X axis.
    virtual void SetLimit(const PhysicsJointAngularLimitPair& limit) = 0;
    virtual PhysicsJointAngularLimitPair GetLimit() const = 0;
    // The drive aims at this speed of actor 1 against actor 0 about the axis.
    virtual void SetDriveVelocity(float radiansPerSecond) = 0;
    virtual float GetDriveVelocity() const = 0;
    virtual void SetDriveForceLimit(float value) = 0;
    virtual float GetDriveForceLimit() const = 0;
    virtual uint32_t GetRevoluteFlags() const = 0;
    virtual void SetRevoluteFlag(uint32_t flag, bool on) = 0;
    virtual float GetAngle() const = 0;
    virtual float GetVelocity() const = 0;

protected:
    ~PhysicsRevoluteJoint() = default;
};

class PhysicsFixedJoint : public PhysicsJoint
{
protected:
    ~PhysicsFixedJoint() = default;
};

class PhysicsDistanceJoint : public PhysicsJoint
{
public:
    virtual void SetMinDistance(float value) = 0;
    virtual float GetMinDistance() const = 0;
    virtual void SetMaxDistance(float value) = 0;
    virtual float GetMaxDistance() const = 0;
    virtual void SetTolerance(float value) = 0;
    virtual float GetTolerance() const = 0;
    virtual void SetStiffness(float value) = 0;
    virtual float GetStiffness() const = 0;
    virtual void SetDamping(float value) = 0;
    virtual float GetDamping() const = 0;
    virtual uint32_t GetDistanceFlags() const = 0;
    virtual void SetDistanceFlags(uint32_t flags) = 0;
    // The distance of the two anchors now.
    virtual float GetDistance() const = 0;

protected:
    ~PhysicsDistanceJoint() = default;
};

class PhysicsSixAxisJoint : public PhysicsJoint
{
public:
    virtual void SetMotion(uint32_t axis, int32_t motion) = 0;
    virtual int32_t GetMotion(uint32_t axis) const = 0;
    virtual void SetLinearLimit(const PhysicsJointLinearLimit& limit) = 0;
    virtual PhysicsJointLinearLimit GetLinearLimit() const = 0;
    virtual void SetTwistLimit(const PhysicsJointAngularLimitPair& limit) = 0;
    virtual PhysicsJointAngularLimitPair GetTwistLimit() const = 0;
    virtual void SetSwingLimit(const PhysicsJointLimitCone& limit) = 0;
    virtual PhysicsJointLimitCone GetSwingLimit() const = 0;
    virtual void SetDrive(uint32_t index, const PhysicsJointDrive& drive) = 0;
    virtual PhysicsJointDrive GetDrive(uint32_t index) const = 0;
    // Actor 1's frame against actor 0's, which the drives pull towards.
    virtual void SetDrivePosition(const PhysicsPose& pose) = 0;
    virtual PhysicsPose GetDrivePosition() const = 0;
    virtual void SetDriveVelocity(const Vector3& linear, const Vector3& angular) = 0;
    virtual void GetDriveVelocity(Vector3& linear, Vector3& angular) const = 0;

protected:
    ~PhysicsSixAxisJoint() = default;
};

// Null when neither actor is given, the actors are one, or the block could
// not be had. The joint acts from the next step of the actors' scene.
PhysicsRevoluteJoint* CreatePhysicsRevoluteJoint(PhysicsSdk& sdk, PhysicsActor* actor0, const PhysicsPose& frame0,
                                                 PhysicsActor* actor1, const PhysicsPose& frame1);
PhysicsFixedJoint* CreatePhysicsFixedJoint(PhysicsSdk& sdk, PhysicsActor* actor0, const PhysicsPose& frame0,
                                           PhysicsActor* actor1, const PhysicsPose& frame1);
PhysicsDistanceJoint* CreatePhysicsDistanceJoint(PhysicsSdk& sdk, PhysicsActor* actor0, const PhysicsPose& frame0,
                                                 PhysicsActor* actor1, const PhysicsPose& frame1);
PhysicsSixAxisJoint* CreatePhysicsSixAxisJoint(PhysicsSdk& sdk, PhysicsActor* actor0, const PhysicsPose& frame0,
                                               PhysicsActor* actor1, const PhysicsPose& frame1);

// The joints that exist, for tests and leak checks.
uint32_t GetPhysicsJointCount();
