/*
 * Builds and drives the two joints that move along an axis: one that slides without turning, and a
 * wheel that slides on a spring and turns. CreateJoint fills a library definition from the stored
 * fields, with the axis given as a unit vector made from an angle in degrees. The motor and limit
 * setters write the field and then the live library joint, while a change of axis rebuilds the
 * joint. Sliding speeds pass unconverted; the wheel's motor speed goes from degrees to radians.
 */
#include "physics2d/SlideJoints2D.h"

#include "scene/transform/Transform.h"

#include <box2d/b2_body.h>
#include <box2d/b2_prismatic_joint.h>
#include <box2d/b2_wheel_joint.h>

#include <algorithm>
#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(PrismaticJoint2D)
GANNET_DEFINE_TRANSFER_ENTRIES(WheelJoint2D)

namespace
{

float ClampSigned(float value)
{
    return Clamp2D(value, kMinimumValue2D, kMaximumValue2D);
}

// Raises the upper limit to the lower one when they are reversed, so 5 and 2 become 5 and 5, not 2
// and 5. SetLimits relies on this order and passes the pair on unsorted.
TranslationLimitSettings2D ClampTranslations(const TranslationLimitSettings2D& limits)
{
    TranslationLimitSettings2D out{ClampSigned(limits.lowerTranslation), ClampSigned(limits.upperTranslation)};
    if (out.upperTranslation < out.lowerTranslation)
        out.upperTranslation = out.lowerTranslation;
    return out;
}

} // namespace

// ---- prismatic ------------------------------------------------------------------------------------

void PrismaticJoint2D::Reset()
{
    Super::Reset();
    // Set after the base reset, so this value stands whatever the base chose.
    autoPartnerAnchor = false;
    angle = 0.0f;
    motor = MotorSettings2D();
    limits = TranslationLimitSettings2D();
    useMotor = false;
    useLimits = false;
    autoAngle = true;
}

void PrismaticJoint2D::CheckConsistency()
{
    Super::CheckConsistency();
    angle = ClampSigned(angle);
    motor = ClampMotorSettings2D(motor);
    limits = ClampTranslations(limits);
}

void PrismaticJoint2D::DestroyJoint(bool resetReferenceAngle)
{
    referenceAngle.KeepFrom<b2PrismaticJoint>(resetReferenceAngle, joint);
    Super::DestroyJoint(resetReferenceAngle);
}

// Replaces the stored angle with the direction from the first anchor to the second, both taken to
// world points. Anchors at (0, 0) and (1, 1) give 45 degrees; anchors at the same point give 0, as
// atan2(0, 0) does. Without both bodies the old angle stays.
void PrismaticJoint2D::AutoAngle(const b2Vec2& anchorA, const b2Vec2& anchorB)
{
    b2Body* own = GetOwnB2Body();
    b2Body* other = GetConnectedB2Body();
    if (!own || !other)
        return;
    const b2Vec2 pA = own->GetWorldPoint(anchorA);
    const b2Vec2 pB = other->GetWorldPoint(anchorB);
    angle = ClampSigned(std::atan2(pB.y - pA.y, pB.x - pA.x) * kRadiansToDegrees2D);
}

void PrismaticJoint2D::CreateJoint()
{
    b2Body* own = nullptr;
    b2Body* other = nullptr;
    if (!GetBuildBodies(own, other))
        return;
    b2PrismaticJointDef def;
    def.referenceAngle = referenceAngle.For(own, other);
    ComputeAnchors(def.localAnchorA, def.localAnchorB);
    // The anchors must be worked out first, since the direction is measured between them. A joint
    // created while running keeps its stored angle.
    if (autoAngle && !createdWhileRunning)
        AutoAngle(def.localAnchorA, def.localAnchorB);
    const float a = angle * kDegreesToRadians2D;
    def.localAxisA.Set(std::cos(a), std::sin(a));
    def.enableLimit = useLimits;
    def.lowerTranslation = std::min(limits.lowerTranslation, limits.upperTranslation);
    def.upperTranslation = std::max(limits.lowerTranslation, limits.upperTranslation);
    def.enableMotor = useMotor;
    def.maxMotorForce = motor.maxMotorTorque;
    def.motorSpeed = motor.motorSpeed;
    CreateJointFromDefinition(def);
}

void PrismaticJoint2D::SetAngle(float value)
{
    angle = ClampSigned(value);
    // The library fixes the axis when the joint is made, so a live joint has to be built again.
    if (joint)
        RecreateJoint(true);
}

void PrismaticJoint2D::SetUseMotor(bool value)
{
    useMotor = value;
    EnableMotor2D<b2PrismaticJoint>(joint, value);
}

void PrismaticJoint2D::SetUseLimits(bool value)
{
    useLimits = value;
    EnableLimit2D<b2PrismaticJoint>(joint, value);
}

void PrismaticJoint2D::SetMotor(const MotorSettings2D& value)
{
    motor = ClampMotorSettings2D(value);
    useMotor = true;
    DriveMotor2D<b2PrismaticJoint>(joint, motor.motorSpeed, motor.maxMotorTorque);
}

void PrismaticJoint2D::SetLimits(const TranslationLimitSettings2D& value)
{
    limits = ClampTranslations(value);
    useLimits = true;
    LimitJoint2D<b2PrismaticJoint>(joint, limits.lowerTranslation, limits.upperTranslation);
}

int32_t PrismaticJoint2D::GetLimitState() const
{
    // Translation is a length, so the linear slop is the tolerance: limits less than twice
    // b2_linearSlop apart count as equal.
    return LimitStateOf2D(joint, &b2PrismaticJoint::GetJointTranslation, b2_linearSlop);
}

float PrismaticJoint2D::GetReferenceAngle() const
{
    return ReadJointDegrees2D(joint, &b2PrismaticJoint::GetReferenceAngle);
}

float PrismaticJoint2D::GetJointTranslation() const
{
    return ReadJoint2D(joint, &b2PrismaticJoint::GetJointTranslation);
}

float PrismaticJoint2D::GetJointSpeed() const
{
    return ReadJoint2D(joint, &b2PrismaticJoint::GetJointSpeed);
}

float PrismaticJoint2D::GetMotorForce(float dt) const
{
    return ReadJointPerStep2D(joint, dt, &b2PrismaticJoint::GetMotorForce);
}

void PrismaticJoint2D::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (mode & 0x10)
        ReapplyMotorAndLimits2D(*this);
}

// ---- wheel ----------------------------------------------------------------------------------------

void WheelJoint2D::Reset()
{
    Super::Reset();
    suspension = SuspensionSettings2D();
    motor = MotorSettings2D();
    useMotor = false;
}

void WheelJoint2D::CheckConsistency()
{
    Super::CheckConsistency();
    suspension.dampingRatio = ClampDampingRatio2D(suspension.dampingRatio);
    suspension.frequency = ClampFrequency2D(suspension.frequency);
    suspension.angle = ClampSigned(suspension.angle);
    motor = ClampMotorSettings2D(motor);
}

// Uses the masses of the two bodies, so it has to run again when they change. A frequency of 0
// gives zero stiffness and damping, which leaves the axis without a spring, unlike the weld, where
// it means rigid.
void WheelJoint2D::ApplySpring() const
{
    auto* wheel = static_cast<b2WheelJoint*>(joint);
    if (!wheel)
        return;
    float stiffness = 0.0f, damping = 0.0f;
    b2LinearStiffness(stiffness, damping, suspension.frequency, suspension.dampingRatio, wheel->GetBodyA(),
                      wheel->GetBodyB());
    wheel->SetStiffness(stiffness);
    wheel->SetDamping(damping);
}

void WheelJoint2D::CreateJoint()
{
    // A wheel always turns on a connected body, never on the ground.
    if (!GetPartnerBody2D() || !CanBuild())
        return;
    const Vector3 s = OwnScale();
    const Vector3 c = PartnerScale();
    b2WheelJointDef def;
    // Anchors are stored unscaled: an anchor.x of 0.5 with a scale of 2 lands at 1.
    def.localAnchorA.Set(anchor.x * s.x, anchor.y * s.y);
    def.localAnchorB.Set(partnerAnchor.x * c.x, partnerAnchor.y * c.y);
    const float a = suspension.angle * kDegreesToRadians2D;
    def.localAxisA.Set(std::cos(a), std::sin(a));
    def.enableMotor = useMotor;
    def.maxMotorTorque = motor.maxMotorTorque;
    def.motorSpeed = motor.motorSpeed * kDegreesToRadians2D;
    if (CreateJointFromDefinition(def))
        ApplySpring();
}

void WheelJoint2D::OnBodyMassChanged()
{
    ApplySpring();
}

void WheelJoint2D::SetUseMotor(bool value)
{
    useMotor = value;
    EnableMotor2D<b2WheelJoint>(joint, value);
}

void WheelJoint2D::SetMotor(const MotorSettings2D& value)
{
    motor = value;
    useMotor = true;
    DriveMotor2D<b2WheelJoint>(joint, motor.motorSpeed * kDegreesToRadians2D, motor.maxMotorTorque);
}

void WheelJoint2D::SetSuspension(const SuspensionSettings2D& value)
{
    suspension = value;
    // The suspension angle sets the axis, which cannot change on a live library joint, so the
    // settings go in through a rebuild.
    if (joint)
        RecreateJoint(false);
}

float WheelJoint2D::GetJointTranslation() const
{
    return ReadJoint2D(joint, &b2WheelJoint::GetJointTranslation);
}

float WheelJoint2D::GetMotorTorque(float dt) const
{
    return ReadJointPerStep2D(joint, dt, &b2WheelJoint::GetMotorTorque);
}

void WheelJoint2D::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (mode & 0x10)
    {
        // SetMotor switches the motor on, so the loaded switch is remembered and put back.
        const bool motorOn = useMotor;
        SetMotor(motor);
        SetUseMotor(motorOn);
    }
}
