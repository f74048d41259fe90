/*
 * Builds and tunes the library joints that pin two bodies together, one free to turn with a motor
 * and limits, the other holding their relative angle rigidly or by a spring. Settings live in the
 * component's own fields, with angles in degrees, and CreateJoint turns them into a library
 * definition in radians. The setters store first and then pass the value to the library joint if
 * one exists, so a change made before the build is picked up by the next CreateJoint. DestroyJoint
 * saves the reference angle beforehand, so a rebuild can keep the original relative angle.
 */
#include "physics2d/RevoluteJoints2D.h"

#include <box2d/b2_body.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_weld_joint.h>

#include <algorithm>

GANNET_DEFINE_TRANSFER_ENTRIES(RevoluteJoint2D)
GANNET_DEFINE_TRANSFER_ENTRIES(WeldJoint2D)

MotorSettings2D ClampMotorSettings2D(const MotorSettings2D& motor)
{
    return {Clamp2D(motor.motorSpeed, kMinimumValue2D, kMaximumValue2D),
            Clamp2D(motor.maxMotorTorque, 0.0f, kMaximumValue2D)};
}

// The order of the tests matters: nearly equal limits win over the value's position. With slop
// 0.005, limits 0 and 0.008 lie closer than 0.01, so the result is kJointLimitEqual2D even for a
// value of 1.
int32_t DeriveLimitState2D(bool enabled, float value, float lower, float upper, float slop)
{
    if (!enabled)
        return kJointLimitInactive2D;
    if (std::abs(upper - lower) < 2.0f * slop)
        return kJointLimitEqual2D;
    if (value <= lower)
        return kJointLimitAtLower2D;
    if (value >= upper)
        return kJointLimitAtUpper2D;
    return kJointLimitInactive2D;
}

// A saved angle wins over the bodies' present pose. Without one, bodies at 0.5 and 1.25 radians
// give 0.75, so the new joint starts at joint angle 0.
float ReferenceAngle2D::For(const b2Body* own, const b2Body* other) const
{
    return hasSaved ? saved : other->GetAngle() - own->GetAngle();
}

namespace
{

// Bounds each angle alone and does not order them; CreateJoint and SetLimits sort them with min
// and max.
AngleLimitSettings2D ClampAngles(const AngleLimitSettings2D& limits)
{
    return {Clamp2D(limits.lowerAngle, kMinimumValue2D, kMaximumValue2D),
            Clamp2D(limits.upperAngle, kMinimumValue2D, kMaximumValue2D)};
}

} // namespace

// ---- revolute -------------------------------------------------------------------------------------

void RevoluteJoint2D::Reset()
{
    Super::Reset();
    motor = MotorSettings2D();
    limits = AngleLimitSettings2D();
    useMotor = false;
    useLimits = false;
}

void RevoluteJoint2D::CheckConsistency()
{
    Super::CheckConsistency();
    motor = ClampMotorSettings2D(motor);
    limits = ClampAngles(limits);
}

void RevoluteJoint2D::DestroyJoint(bool resetReferenceAngle)
{
    // The angle has to be read while the library joint still exists, so this comes before the base
    // class destroys it.
    referenceAngle.KeepFrom<b2RevoluteJoint>(resetReferenceAngle, joint);
    Super::DestroyJoint(resetReferenceAngle);
}

void RevoluteJoint2D::CreateJoint()
{
    b2Body* own = nullptr;
    b2Body* other = nullptr;
    if (!GetBuildBodies(own, other))
        return;
    b2RevoluteJointDef def;
    ComputeAnchors(def.localAnchorA, def.localAnchorB);
    def.referenceAngle = referenceAngle.For(own, other);
    def.enableLimit = useLimits;
    // Reversed limits are sorted here while the fields stay as given: lower 90 and upper 0 reach
    // the library as 0 and about 1.571 radians.
    def.lowerAngle = std::min(limits.lowerAngle, limits.upperAngle) * kDegreesToRadians2D;
    def.upperAngle = std::max(limits.lowerAngle, limits.upperAngle) * kDegreesToRadians2D;
    def.enableMotor = useMotor;
    def.motorSpeed = motor.motorSpeed * kDegreesToRadians2D;
    def.maxMotorTorque = motor.maxMotorTorque;
    CreateJointFromDefinition(def);
}

void RevoluteJoint2D::SetUseMotor(bool value)
{
    useMotor = value;
    EnableMotor2D<b2RevoluteJoint>(joint, value);
}

void RevoluteJoint2D::SetUseLimits(bool value)
{
    useLimits = value;
    EnableLimit2D<b2RevoluteJoint>(joint, value);
}

void RevoluteJoint2D::SetMotor(const MotorSettings2D& value)
{
    motor = ClampMotorSettings2D(value);
    // Giving a motor also switches it on; a caller that wants it off calls SetUseMotor(false)
    // afterwards.
    useMotor = true;
    DriveMotor2D<b2RevoluteJoint>(joint, motor.motorSpeed * kDegreesToRadians2D, motor.maxMotorTorque);
}

void RevoluteJoint2D::SetLimits(const AngleLimitSettings2D& value)
{
    limits = ClampAngles(value);
    useLimits = true;
    LimitJoint2D<b2RevoluteJoint>(joint, std::min(limits.lowerAngle, limits.upperAngle) * kDegreesToRadians2D,
                                  std::max(limits.lowerAngle, limits.upperAngle) * kDegreesToRadians2D);
}

int32_t RevoluteJoint2D::GetLimitState() const
{
    return LimitStateOf2D(joint, &b2RevoluteJoint::GetJointAngle, b2_angularSlop);
}

float RevoluteJoint2D::GetJointAngle() const
{
    return ReadJointDegrees2D(joint, &b2RevoluteJoint::GetJointAngle);
}

float RevoluteJoint2D::GetJointSpeed() const
{
    return ReadJointDegrees2D(joint, &b2RevoluteJoint::GetJointSpeed);
}

float RevoluteJoint2D::GetReferenceAngle() const
{
    return ReadJointDegrees2D(joint, &b2RevoluteJoint::GetReferenceAngle);
}

float RevoluteJoint2D::GetMotorTorque(float dt) const
{
    return ReadJointPerStep2D(joint, dt, &b2RevoluteJoint::GetMotorTorque);
}

void RevoluteJoint2D::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (mode & 0x10)
        ReapplyMotorAndLimits2D(*this);
}

// ---- weld -----------------------------------------------------------------------------------------

void WeldJoint2D::Reset()
{
    Super::Reset();
    dampingRatio = 0.0f;
    frequency = 0.0f;
}

void WeldJoint2D::CheckConsistency()
{
    Super::CheckConsistency();
    dampingRatio = ClampDampingRatio2D(dampingRatio);
    frequency = ClampFrequency2D(frequency);
}

void WeldJoint2D::DestroyJoint(bool resetReferenceAngle)
{
    referenceAngle.KeepFrom<b2WeldJoint>(resetReferenceAngle, joint);
    Super::DestroyJoint(resetReferenceAngle);
}

// Turns frequency and damping ratio into the stiffness and damping the library wants.
// b2AngularStiffness works from the two bodies' inertia, so the result holds only until that
// changes; OnBodyMassChanged then runs this again.
void WeldJoint2D::ApplySpring() const
{
    auto* weld = static_cast<b2WeldJoint*>(joint);
    if (!weld)
        return;
    // A frequency of 0 is rigid: the library's weld without stiffness.
    float stiffness = 0.0f, damping = 0.0f;
    if (frequency > 0.0f)
        b2AngularStiffness(stiffness, damping, frequency, dampingRatio, weld->GetBodyA(), weld->GetBodyB());
    weld->SetStiffness(stiffness);
    weld->SetDamping(damping);
}

void WeldJoint2D::CreateJoint()
{
    b2Body* own = nullptr;
    b2Body* other = nullptr;
    if (!GetBuildBodies(own, other))
        return;
    b2WeldJointDef def;
    ComputeAnchors(def.localAnchorA, def.localAnchorB);
    def.referenceAngle = referenceAngle.For(own, other);
    // The spring needs the bodies of the finished joint, so it is set after creation and skipped
    // when creation fails.
    if (CreateJointFromDefinition(def))
        ApplySpring();
}

void WeldJoint2D::OnBodyMassChanged()
{
    ApplySpring();
}

void WeldJoint2D::SetDampingRatio(float value)
{
    dampingRatio = ClampDampingRatio2D(value);
    ApplySpring();
}

void WeldJoint2D::SetFrequency(float value)
{
    frequency = ClampFrequency2D(value);
    ApplySpring();
}

float WeldJoint2D::GetReferenceAngle() const
{
    return ReadJointDegrees2D(joint, &b2WeldJoint::GetReferenceAngle);
}

void WeldJoint2D::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (mode & 0x10)
    {
        // Both setters clamp and then apply the whole spring from both fields, so their order does
        // not change the result.
        SetDampingRatio(dampingRatio);
        SetFrequency(frequency);
    }
}
