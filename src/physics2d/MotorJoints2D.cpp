/*
 * Builds the Box2D motor and mouse joints for two joint components and keeps a live joint in step
 * with the component's fields. Setters here store the value, then update or rebuild the library
 * joint if there is one; without one, the value waits for CreateJoint to put it in the definition.
 * CreateJoint may first derive the offset or target from the current pose. Angles are degrees in
 * the fields and radians in Box2D, converted on each crossing.
 */
#include "physics2d/MotorJoints2D.h"

#include "scene/transform/Transform.h"

#include <box2d/b2_body.h>
#include <box2d/b2_motor_joint.h>
#include <box2d/b2_mouse_joint.h>

#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(MotorJoint2D)
GANNET_DEFINE_TRANSFER_ENTRIES(MouseJoint2D)

namespace
{

float ClampForce(float value)
{
    return Clamp2D(value, 0.0f, kMaximumValue2D);
}

float ClampUnit(float value)
{
    return Clamp2D(value, 0.0f, kDefaultUnit2D);
}

} // namespace

// ---- motor ----------------------------------------------------------------------------------------

void MotorJoint2D::Reset()
{
    Super::Reset();
    maxForce = kDefaultMaxForce2D;
    maxTorque = kDefaultMaxForce2D;
    correctionFactor = kDefaultCorrectionFactor2D;
    linearOffset = Vector2(0.0f, 0.0f);
    angularOffset = 0.0f;
    autoOffset = true;
}

void MotorJoint2D::CheckConsistency()
{
    Super::CheckConsistency();
    maxForce = ClampForce(maxForce);
    maxTorque = ClampForce(maxTorque);
    correctionFactor = ClampUnit(correctionFactor);
    linearOffset = FiniteOrZero2D(linearOffset);
    if (!std::isfinite(angularOffset))
        angularOffset = 0.0f;
}

void MotorJoint2D::CreateJoint()
{
    b2Body* own = nullptr;
    b2Body* other = nullptr;
    if (!GetBuildBodies(own, other))
        return;
    // A joint created while running keeps the offsets it was given. Otherwise autoOffset
    // overwrites them with the present relative pose, so the joint starts out satisfied and does
    // not pull the bodies.
    if (autoOffset && !createdWhileRunning)
    {
        // Box2D wants the offset in the own body's frame. With the own body at (1, 0) turned by 90
        // degrees and the other at (1, 2), the world delta (0, 2) becomes (2, 0).
        const b2Vec2 local = b2MulT(own->GetTransform().q, other->GetPosition() - own->GetPosition());
        linearOffset = Vector2(local.x, local.y);
        angularOffset = (other->GetAngle() - own->GetAngle()) * kRadiansToDegrees2D;
    }
    b2MotorJointDef def;
    def.linearOffset.Set(linearOffset.x, linearOffset.y);
    def.angularOffset = angularOffset * kDegreesToRadians2D;
    def.maxForce = maxForce;
    def.maxTorque = maxTorque;
    def.correctionFactor = correctionFactor;
    CreateJointFromDefinition(def);
}

void MotorJoint2D::SetMaxForce(float value)
{
    maxForce = ClampForce(value);
    if (joint)
        static_cast<b2MotorJoint*>(joint)->SetMaxForce(maxForce);
}

void MotorJoint2D::SetMaxTorque(float value)
{
    maxTorque = ClampForce(value);
    if (joint)
        static_cast<b2MotorJoint*>(joint)->SetMaxTorque(maxTorque);
}

void MotorJoint2D::SetCorrectionFactor(float value)
{
    correctionFactor = ClampUnit(value);
    if (joint)
        static_cast<b2MotorJoint*>(joint)->SetCorrectionFactor(correctionFactor);
}

void MotorJoint2D::SetLinearOffset(const Vector2& value)
{
    linearOffset = value;
    if (joint)
        static_cast<b2MotorJoint*>(joint)->SetLinearOffset(b2Vec2(value.x, value.y));
}

void MotorJoint2D::SetAngularOffset(float degrees)
{
    angularOffset = degrees;
    if (joint)
        static_cast<b2MotorJoint*>(joint)->SetAngularOffset(degrees * kDegreesToRadians2D);
}

Vector2 MotorJoint2D::GetLinearOffset() const
{
    if (!joint)
        return linearOffset;
    const b2Vec2& o = static_cast<const b2MotorJoint*>(joint)->GetLinearOffset();
    return Vector2(o.x, o.y);
}

float MotorJoint2D::GetAngularOffset() const
{
    return joint ? static_cast<const b2MotorJoint*>(joint)->GetAngularOffset() * kRadiansToDegrees2D : angularOffset;
}

Vector2 MotorJoint2D::GetTargetPosition() const
{
    const auto* motor = static_cast<const b2MotorJoint*>(joint);
    if (!motor)
        return Vector2(0.0f, 0.0f);
    const b2Body* other = joint->GetBodyB();
    // Solves the joint for body A, the own body: its angle is B's less the angular offset, and its
    // position is B's less the linear offset turned by that angle. With B at (5, 0) and 90
    // degrees, offsets of (2, 0) and 90 degrees give (3, 0).
    const b2Rot rotation(other->GetAngle() - motor->GetAngularOffset());
    const b2Vec2 p = other->GetPosition() - b2Mul(rotation, motor->GetLinearOffset());
    return Vector2(p.x, p.y);
}

void MotorJoint2D::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (mode & 0x10)
    {
        SetMaxForce(maxForce);
        SetMaxTorque(maxTorque);
        SetCorrectionFactor(correctionFactor);
        SetLinearOffset(linearOffset);
        SetAngularOffset(angularOffset);
    }
}

// ---- target ---------------------------------------------------------------------------------------

void MouseJoint2D::Reset()
{
    Super::Reset();
    anchor = Vector2(0.0f, 0.0f);
    target = Vector2(0.0f, 0.0f);
    maxForce = kDefaultMaxForce2D;
    dampingRatio = kDefaultUnit2D;
    frequency = kDefaultTargetFrequency2D;
    autoTarget = true;
}

void MouseJoint2D::CheckConsistency()
{
    Super::CheckConsistency();
    maxForce = ClampForce(maxForce);
    dampingRatio = ClampDampingRatio2D(dampingRatio);
    frequency = ClampFrequency2D(frequency);
    anchor = FiniteOrZero2D(anchor);
    target = FiniteOrZero2D(target);
    // The joint hangs on the ground body, so a partner or collision setting that came in with the
    // data is overridden here and again in CreateJoint.
    partnerBody = 0;
    enableCollision = true;
}

void MouseJoint2D::ApplySpring() const
{
    auto* mouse = static_cast<b2MouseJoint*>(joint);
    if (!mouse)
        return;
    float stiffness = 0.0f, damping = 0.0f;
    // Box2D takes stiffness and damping, which depend on mass. Against the massless ground, a body
    // of mass 1 at 5 Hz and ratio 1 gets a stiffness of about 987 and a damping of about 62.8.
    b2LinearStiffness(stiffness, damping, frequency, dampingRatio, mouse->GetBodyA(), mouse->GetBodyB());
    mouse->SetStiffness(stiffness);
    mouse->SetDamping(damping);
}

void MouseJoint2D::CreateJoint()
{
    if (!CanBuild())
        return;
    if (autoTarget && !createdWhileRunning)
        FitTargetToTransform();
    const Vector3 s = OwnScale();
    // b2MouseJointDef has no field for a point on the body, so the anchor goes in separately,
    // scaled by the transform: (1, 0.5) at scale (2, 2) is (2, 1).
    const b2Vec2 localAnchor(anchor.x * s.x, anchor.y * s.y);
    b2MouseJointDef def;
    def.target.Set(target.x, target.y);
    def.maxForce = maxForce;
    partnerBody = 0;
    enableCollision = true;
    // The spring has to wait until the joint exists, because ApplySpring reads the two bodies from
    // it.
    if (CreateJointFromDefinition(def, &localAnchor))
        ApplySpring();
}

void MouseJoint2D::OnBodyMassChanged()
{
    // Stiffness and damping were computed from the old mass; left alone, they would give a
    // different frequency and damping ratio.
    ApplySpring();
}

void MouseJoint2D::SetAnchor(const Vector2& value)
{
    anchor = value;
    // b2MouseJoint has no setter for the point it holds on the body, so a new anchor needs a new
    // joint.
    if (joint)
        RecreateJoint(false);
}

void MouseJoint2D::SetTarget(const Vector2& value)
{
    target = value;
    if (joint)
        static_cast<b2MouseJoint*>(joint)->SetTarget(b2Vec2(value.x, value.y));
}

void MouseJoint2D::SetMaxForce(float value)
{
    maxForce = ClampForce(value);
    if (joint)
        static_cast<b2MouseJoint*>(joint)->SetMaxForce(maxForce);
}

void MouseJoint2D::SetDampingRatio(float value)
{
    dampingRatio = ClampDampingRatio2D(value);
    ApplySpring();
}

void MouseJoint2D::SetFrequency(float value)
{
    frequency = ClampFrequency2D(value);
    ApplySpring();
}

void MouseJoint2D::FitTargetToTransform()
{
    // Writes the field alone and leaves it as it was when there is no transform; a live joint gets
    // its target through SetTarget.
    if (const Transform* transform = GetOwnTransform())
    {
        const Vector3 p = transform->GetWorldPosition();
        target = Vector2(p.x, p.y);
    }
}

void MouseJoint2D::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (mode & 0x10)
    {
        SetTarget(target);
        SetMaxForce(maxForce);
        SetDampingRatio(dampingRatio);
        SetFrequency(frequency);
    }
}
