#include "physics/Joint.h"

#include "core/log/LogMessage.h"
#include "gfx/renderers/RendererBounds.h"
#include "math/AABB.h"
#include "object/Entity.h"
#include "math/Matrix3x3.h"
#include "physics/PhysicsBody.h"
#include "scene/transform/Transform.h"

#include <utility>

namespace
{
// Source line of the report of a joint whose entity has no body.
constexpr int kJointWithoutBodyLine = 360;
} // namespace

GANNET_DEFINE_TRANSFER_ENTRIES(Joint)
GANNET_DEFINE_TRANSFER_ENTRIES(HingeJoint)
GANNET_DEFINE_TRANSFER_ENTRIES(FixedJoint)
GANNET_DEFINE_TRANSFER_ENTRIES(SpringJoint)
GANNET_DEFINE_TRANSFER_ENTRIES(SwingTwistJoint)
GANNET_DEFINE_TRANSFER_ENTRIES(SixAxisJoint)

Quaternion JointFrameRotation(const Vector3& a, const Vector3& s)
{
    Matrix3x3 m;
    m.SetColumn(0, a);
    m.SetColumn(1, s);
    m.SetColumn(2, Cross(a, s));
    Quaternion q;
    Matrix3x3ToQuaternion(m, q);
    return Normalize(q);
}

Transform* Joint::GetOwnTransform() const
{
    Entity* entity = GetEntity();
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

Transform* Joint::GetPartnerTransform() const
{
    PhysicsBody* partner = GetPartnerBodyObject();
    Entity* entity = partner ? partner->GetEntity() : nullptr;
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

void Joint::ComputeWorldFrame(Vector3& anchor, Vector3& axis, Vector3& secondary) const
{
    Vector3 a = primaryAxis.SqrMagnitude() < kJointAxisSquaredLengthFloor ? Vector3(1.0f, 0.0f, 0.0f) : primaryAxis;
    Transform* own = GetOwnTransform();
    anchor = own ? own->LocalPointToWorld(bodyAnchor) : bodyAnchor;
    Vector3 s = Cross(-bodyAnchor, a);
    OrthoNormalize(a, s);
    axis = own ? own->RotateToWorld(a) : a;
    secondary = own ? own->RotateToWorld(s) : s;
}

Vector3 Joint::GetPartnerAnchorWorld(bool autoAnchor)
{
    Transform* partner = GetPartnerTransform();
    if (autoAnchor)
    {
        Transform* own = GetOwnTransform();
        const Vector3 world = own ? own->LocalPointToWorld(bodyAnchor) : bodyAnchor;
        partnerAnchor = partner ? partner->WorldPointToLocal(world) : world;
    }
    return partner ? partner->LocalPointToWorld(partnerAnchor) : partnerAnchor;
}

void Joint::ComputeLocalFrames(uint32_t flags, PhysicsPose& frame0, PhysicsPose& frame1)
{
    Vector3 anchorW, axisW, secondaryW;
    ComputeWorldFrame(anchorW, axisW, secondaryW);
    const Vector3 partnerAnchorW = GetPartnerAnchorWorld(autoPartnerAnchor);
    Transform* own = GetOwnTransform();
    Transform* partner = GetPartnerTransform();
    // Frames sit in the bodies' orientation only: the engine actors carry no scale.
    auto place = [&](Transform* space, const Vector3& pointW, PhysicsPose& frame) {
        if (flags & kJointFramePosition)
            frame.p = space ? space->RotateToLocal(pointW - space->GetWorldPosition()) : pointW;
        if (flags & kJointFrameRotation)
            frame.q = space ? JointFrameRotation(space->RotateToLocal(axisW), space->RotateToLocal(secondaryW))
                            : JointFrameRotation(axisW, secondaryW);
    };
    place(own, anchorW, frame0);
    place(partner, partnerAnchorW, frame1);
}

void Joint::Reset()
{
    Super::Reset();
    bodyAnchor = Vector3::Zero;
    AABB bounds;
    if (Entity* entity = GetEntity(); entity && GetRendererWorldBounds(*entity, bounds))
        bodyAnchor = Vector3(0.0f, bounds.m_Center.y + bounds.m_Extent.y, 0.0f);
    partnerAnchor = Vector3::Zero;
    autoPartnerAnchor = true;
    primaryAxis = kJointDefaultPrimaryAxis;
}

void Joint::CheckConsistency()
{
    Super::CheckConsistency();
    PhysicsBody* partner = GetPartnerBodyObject();
    if (partner && GetEntity() && partner->GetEntity() == GetEntity())
        partnerBody = 0;
}

PhysicsBody* Joint::GetOwnBody() const
{
    Entity* entity = GetEntity();
    PhysicsBody* body = entity ? entity->GetComponent<PhysicsBody>() : nullptr;
    if (!body && entity && !missingBodyLogged)
    {
        // The component rules add a body with every joint, but loaded data can
        // still lack one; the joint then stays without an engine joint.
        missingBodyLogged = true;
        LogMessage("A joint needs a rigid body on its own game object; the joint does nothing without one.", 0,
                   __FILE__, kJointWithoutBodyLine, 1, const_cast<Joint*>(this), GetInstanceId());
    }
    return body;
}

PhysicsBody* Joint::GetPartnerBodyObject() const
{
    SceneObject* object = ObjectRef::Get(partnerBody);
    if (!object || !object->IsDerivedFrom(PhysicsBody::GetClassTypeInfo()))
        return nullptr;
    return static_cast<PhysicsBody*>(object);
}

void Joint::SetPrimaryAxis(const Vector3& axis)
{
    primaryAxis = axis;
    OnFrameSettingChanged(kJointFrameRotation);
}

void Joint::SetBodyAnchor(const Vector3& anchor)
{
    bodyAnchor = anchor;
    OnFrameSettingChanged(kJointFramePosition);
}

void Joint::SetPartnerAnchor(const Vector3& anchor)
{
    partnerAnchor = anchor;
    OnFrameSettingChanged(kJointFramePosition);
}

void Joint::SetAutoPartnerAnchor(bool value)
{
    autoPartnerAnchor = value;
    OnFrameSettingChanged(kJointFrameBoth);
}

void Joint::SetBodiesCollide(bool value)
{
    bodiesCollide = value;
}

void Joint::OnFrameSettingChanged(uint32_t)
{
    // Without an engine joint the values reach the engine when one is made.
}

void Joint::SetSolverPreprocessing(bool value)
{
    solverPreprocessing = value;
}

void Joint::SetBreakingForce(float value)
{
    breakingForce = value;
}

void Joint::SetBreakingTorque(float value)
{
    breakingTorque = value;
}

void Joint::SetPartnerBody(InstanceId id)
{
    if (id == partnerBody)
        return;
    SceneObject* object = ObjectRef::Get(id);
    if (object && object->IsDerivedFrom(PhysicsBody::GetClassTypeInfo()) && GetEntity() &&
        static_cast<PhysicsBody*>(object)->GetEntity() == GetEntity())
    {
        LogMessage("A joint cannot connect a rigid body to itself.", 0, __FILE__, kJointPartnerIsOwnBodyLine, 1, this,
                   GetInstanceId());
        return;
    }
    partnerBody = id;
}

void FixedJoint::Reset()
{
    Super::Reset();
    bodyAnchor = Vector3::Zero;
}


namespace
{
float ClampValue(float value, float low, float high)
{
    // A NaN stores the low bound: nothing downstream can use it.
    return value >= low ? (value <= high ? value : high) : low;
}
} // namespace

namespace
{
// Compared in double precision so that a value just above the ceiling is caught
// however the float rounds.
float ClampToCeiling(float value, float low)
{
    const double v = value;
    if (!(v >= double(low)))
        return low;
    return v > double(kJointValueCeiling) ? kJointValueCeiling : value;
}
} // namespace

void SpringJoint::Reset()
{
    Super::Reset();
    minLength = 0.0f;
    maxLength = 0.0f;
    stiffness = kSpringDefaultStiffness;
    damping = kSpringDefaultDamping;
    lengthTolerance = kSpringDefaultLengthTolerance;
}

void SpringJoint::CheckConsistency()
{
    Super::CheckConsistency();
    stiffness = ClampToCeiling(stiffness, 0.0f);
    damping = ClampToCeiling(damping, 0.0f);
    minLength = ClampToCeiling(minLength, 0.0f);
    maxLength = ClampToCeiling(maxLength, 0.0f);
    lengthTolerance = ClampToCeiling(lengthTolerance, kSpringLengthToleranceFloor);
}

void SpringJoint::SetStiffness(float value)
{
    stiffness = ClampToCeiling(value, 0.0f);
}

void SpringJoint::SetDamping(float value)
{
    damping = ClampToCeiling(value, 0.0f);
}

void SpringJoint::SetMinLength(float value)
{
    minLength = ClampToCeiling(value, 0.0f);
}

void SpringJoint::SetMaxLength(float value)
{
    maxLength = ClampToCeiling(value, 0.0f);
}

void SpringJoint::SetLengthTolerance(float value)
{
    lengthTolerance = ClampToCeiling(value, kSpringLengthToleranceFloor);
}

HingeLimitSettings ClampHingeLimits(HingeLimitSettings limits)
{
    limits.lowerAngle = ClampValue(limits.lowerAngle, kJointValueFloor, kJointValueCeiling);
    limits.upperAngle = ClampValue(limits.upperAngle, kJointValueFloor, kJointValueCeiling);
    if (limits.lowerAngle > limits.upperAngle)
        std::swap(limits.lowerAngle, limits.upperAngle);
    limits.restitution = ClampValue(limits.restitution, 0.0f, kJointValueCeiling);
    limits.restitutionThreshold = ClampValue(limits.restitutionThreshold, 0.0f, kJointValueCeiling);
    limits.contactDistance = ClampValue(limits.contactDistance, 0.0f, kJointValueCeiling);
    return limits;
}

HingeSpringSettings ClampHingeSpring(HingeSpringSettings spring)
{
    spring.stiffness = ClampValue(spring.stiffness, 0.0f, kJointValueCeiling);
    spring.damping = ClampValue(spring.damping, 0.0f, kJointValueCeiling);
    spring.targetAngle = ClampValue(spring.targetAngle, -kHingeTargetAngleLimit, kHingeTargetAngleLimit);
    return spring;
}

HingeDriveSettings ClampHingeDrive(HingeDriveSettings drive)
{
    drive.targetSpeed = ClampValue(drive.targetSpeed, kJointValueFloor, kJointValueCeiling);
    drive.maxForce = ClampValue(drive.maxForce, 0.0f, kJointValueCeiling);
    return drive;
}

void HingeJoint::CheckConsistency()
{
    Super::CheckConsistency();
    limits = ClampHingeLimits(limits);
    spring = ClampHingeSpring(spring);
    drive = ClampHingeDrive(drive);
}

void HingeJoint::SetLimits(const HingeLimitSettings& value)
{
    limits = ClampHingeLimits(value);
}

void HingeJoint::SetSpring(const HingeSpringSettings& value)
{
    spring = ClampHingeSpring(value);
}

void HingeJoint::SetDrive(const HingeDriveSettings& value)
{
    drive = ClampHingeDrive(value);
}

void HingeJoint::SetLimitsOn(bool value)
{
    limitsOn = value;
}

void HingeJoint::SetDriveOn(bool value)
{
    driveOn = value;
    springActive = springOn && !driveOn;
}

void HingeJoint::SetSpringOn(bool value)
{
    springOn = value;
    springActive = springOn && !driveOn;
}

float HingeJoint::GetSpeed() const
{
    // The engine joint comes with the engine-side hinge; until then it never turns.
    return 0.0f;
}

JointLimitSettings ClampTwistLimit(JointLimitSettings limit)
{
    limit.restitution = ClampValue(limit.restitution, 0.0f, 1.0f);
    limit.contactDistance = ClampToCeiling(limit.contactDistance, 0.0f);
    limit.limit = ClampValue(limit.limit, -kJointTwistRangeLimit, kJointTwistRangeLimit);
    return limit;
}

JointLimitSettings ClampConeLimit(JointLimitSettings limit)
{
    limit.restitution = ClampValue(limit.restitution, 0.0f, 1.0f);
    limit.contactDistance = ClampToCeiling(limit.contactDistance, 0.0f);
    // 0 locks the swing axis and stays 0.
    if (limit.limit != 0.0f)
        limit.limit = ClampValue(limit.limit, kJointMinimumConeAngle, kJointTwistRangeLimit);
    return limit;
}

JointSpringSettings ClampJointSpring(JointSpringSettings spring)
{
    spring.stiffness = ClampToCeiling(spring.stiffness, 0.0f);
    spring.damping = ClampToCeiling(spring.damping, 0.0f);
    return spring;
}

void SwingTwistJoint::Reset()
{
    Super::Reset();
    twistRangeSpring = {};
    twistMinimum = {kSwingTwistDefaultTwistMinimum, 0.0f, 0.0f};
    twistMaximum = {kSwingTwistDefaultTwistMaximum, 0.0f, 0.0f};
    coneSpring = {};
    coneLimitY = {kSwingTwistDefaultConeAngle, 0.0f, 0.0f};
    coneLimitZ = {kSwingTwistDefaultConeAngle, 0.0f, 0.0f};
    projectionLinearTolerance = kJointDefaultProjectionDistance;
    projectionAngularTolerance = kJointDefaultProjectionAngle;
}

void SwingTwistJoint::ConvertSoftLimitsV1(const SoftLimitV1& a, const SoftLimitV1& b, JointSpringSettings& spring,
                                          JointLimitSettings& limitA, JointLimitSettings& limitB)
{
    spring.stiffness = a.stiffness > b.stiffness ? a.stiffness : b.stiffness;
    spring.damping = a.damping > b.damping ? a.damping : b.damping;
    limitA = {a.limit, a.restitution, 0.0f};
    limitB = {b.limit, b.restitution, 0.0f};
}

void SwingTwistJoint::CheckConsistency()
{
    Super::CheckConsistency();
    twistMinimum = ClampTwistLimit(twistMinimum);
    twistMaximum = ClampTwistLimit(twistMaximum);
    if (twistMinimum.limit > twistMaximum.limit)
        std::swap(twistMinimum.limit, twistMaximum.limit);
    coneLimitY = ClampConeLimit(coneLimitY);
    coneLimitZ = ClampConeLimit(coneLimitZ);
    twistRangeSpring = ClampJointSpring(twistRangeSpring);
    coneSpring = ClampJointSpring(coneSpring);
    projectionLinearTolerance = ClampToCeiling(projectionLinearTolerance, 0.0f);
    projectionAngularTolerance = ClampValue(projectionAngularTolerance, 0.0f, kJointMaximumProjectionAngle);
}

void SwingTwistJoint::SetSecondaryAxis(const Vector3& axis)
{
    secondaryAxis = axis;
}

void SwingTwistJoint::SetTwistMinimum(const JointLimitSettings& value)
{
    twistMinimum = ClampTwistLimit(value);
    const float maximum = ClampTwistLimit(twistMaximum).limit;
    if (twistMinimum.limit > maximum)
        twistMinimum.limit = maximum;
}

void SwingTwistJoint::SetTwistMaximum(const JointLimitSettings& value)
{
    twistMaximum = ClampTwistLimit(value);
    const float minimum = ClampTwistLimit(twistMinimum).limit;
    if (twistMaximum.limit < minimum)
        twistMaximum.limit = minimum;
}

void SwingTwistJoint::SetConeLimitY(const JointLimitSettings& value)
{
    coneLimitY = ClampConeLimit(value);
}

void SwingTwistJoint::SetConeLimitZ(const JointLimitSettings& value)
{
    coneLimitZ = ClampConeLimit(value);
}

void SwingTwistJoint::SetTwistRangeSpring(const JointSpringSettings& value)
{
    twistRangeSpring = ClampJointSpring(value);
}

void SwingTwistJoint::SetConeSpring(const JointSpringSettings& value)
{
    coneSpring = ClampJointSpring(value);
}

void SwingTwistJoint::SetProjectionOn(bool value)
{
    projectionOn = value;
}

void SwingTwistJoint::SetProjectionLinearTolerance(float value)
{
    // The setter bounds the distance only by the engine's largest value.
    projectionLinearTolerance = value >= 0.0f ? value : 0.0f;
    if (!(projectionLinearTolerance <= kJointLargestBreakThreshold))
        projectionLinearTolerance = kJointLargestBreakThreshold;
}

void SwingTwistJoint::SetProjectionAngularTolerance(float degrees)
{
    projectionAngularTolerance = ClampValue(degrees, 0.0f, kJointMaximumProjectionAngle);
}

void SixAxisJoint::Reset()
{
    Super::Reset();
    motionX = motionY = motionZ = kJointMotionFree;
    motionTwist = motionSwingY = motionSwingZ = kJointMotionFree;
    linearLimitSpring = twistRangeSpring = coneSpring = {};
    linearLimit = twistMinimum = twistMaximum = coneLimitY = coneLimitZ = {};
    driveX = driveY = driveZ = swingDrive = twistDrive = slerpDrive = {};
    projectionMode = 0;
    projectionLinearTolerance = kJointDefaultProjectionDistance;
    projectionAngularTolerance = kJointDefaultProjectionAngle;
    rotationDriveMode = 0;
    worldSpaceAxes = false;
    swapBodies = false;
    targetPosition = Vector3::Zero;
    targetRotation = Quaternion();
    targetVelocity = Vector3::Zero;
    targetAngularVelocity = Vector3::Zero;
    secondaryAxis = kJointDefaultSecondaryAxis;
}
