#include "physics2d/DistanceJoints2D.h"

#include <box2d/b2_body.h>
#include <box2d/b2_distance_joint.h>
#include <box2d/b2_friction_joint.h>

#include <cfloat>

GANNET_DEFINE_TRANSFER_ENTRIES(DistanceJoint2D)
GANNET_DEFINE_TRANSFER_ENTRIES(SpringJoint2D)
GANNET_DEFINE_TRANSFER_ENTRIES(FrictionJoint2D)

namespace
{

float ClampDistance(float value)
{
    return Clamp2D(value, kMinimumDistance2D, kMaximumValue2D);
}

// The library keeps min <= max at every call: widen first, then narrow.
void SetRange(b2DistanceJoint& joint, float minimum, float maximum)
{
    joint.SetMinLength(b2_linearSlop);
    joint.SetMaxLength(maximum);
    joint.SetMinLength(minimum);
}

} // namespace

// ---- distance -------------------------------------------------------------------------------------

void DistanceJoint2D::Reset()
{
    Super::Reset();
    autoPartnerAnchor = false;
    distance = kDefaultUnit2D;
    maxDistanceOnly = false;
    autoDistance = true;
}

void DistanceJoint2D::CheckConsistency()
{
    Super::CheckConsistency();
    distance = ClampDistance(distance);
}

void DistanceJoint2D::ApplyLength(b2DistanceJoint* target) const
{
    // A rope only bounds the distance from above; the rigid form pins it.
    target->SetLength(distance);
    if (maxDistanceOnly)
        SetRange(*target, b2_linearSlop, distance);
    else
        SetRange(*target, distance, distance);
    target->SetStiffness(0.0f);
    target->SetDamping(0.0f);
}

void DistanceJoint2D::CreateJoint()
{
    if (!CanBuild())
        return;
    b2DistanceJointDef def;
    ComputeAnchors(def.localAnchorA, def.localAnchorB);
    if (autoDistance && !createdWhileRunning)
        distance = ClampDistance(GetAnchorsWorldDistance(def.localAnchorA, def.localAnchorB));
    def.length = distance;
    def.minLength = maxDistanceOnly ? b2_linearSlop : distance;
    def.maxLength = distance;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    CreateJointFromDefinition(def);
}

void DistanceJoint2D::SetDistance(float value)
{
    distance = ClampDistance(value);
    if (joint)
        ApplyLength(static_cast<b2DistanceJoint*>(joint));
}

void DistanceJoint2D::SetMaxDistanceOnly(bool value)
{
    if (value == maxDistanceOnly)
        return;
    maxDistanceOnly = value;
    if (joint)
        RecreateJoint(false);
}

void DistanceJoint2D::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (mode & 0x10)
        SetDistance(distance);
}

// ---- spring ---------------------------------------------------------------------------------------

void SpringJoint2D::Reset()
{
    Super::Reset();
    autoPartnerAnchor = false;
    distance = kDefaultUnit2D;
    dampingRatio = 0.0f;
    frequency = kDefaultUnit2D;
    autoDistance = true;
}

void SpringJoint2D::CheckConsistency()
{
    Super::CheckConsistency();
    distance = ClampDistance(distance);
    dampingRatio = Clamp2D(dampingRatio, 0.0f, kDefaultUnit2D);
    frequency = Clamp2D(frequency, 0.0f, kMaximumValue2D);
}

void SpringJoint2D::ApplySpring(b2DistanceJoint* target) const
{
    target->SetLength(distance);
    if (frequency > 0.0f)
    {
        // The library holds an absolute stiffness: taken from the frequency and
        // the bodies' current masses.
        float stiffness = 0.0f, damping = 0.0f;
        b2LinearStiffness(stiffness, damping, frequency, dampingRatio, target->GetBodyA(), target->GetBodyB());
        SetRange(*target, b2_linearSlop, FLT_MAX);
        target->SetStiffness(stiffness);
        target->SetDamping(damping);
    }
    else
    {
        SetRange(*target, distance, distance);
        target->SetStiffness(0.0f);
        target->SetDamping(0.0f);
    }
}

void SpringJoint2D::CreateJoint()
{
    if (!CanBuild())
        return;
    b2DistanceJointDef def;
    ComputeAnchors(def.localAnchorA, def.localAnchorB);
    if (autoDistance && !createdWhileRunning)
        distance = ClampDistance(GetAnchorsWorldDistance(def.localAnchorA, def.localAnchorB));
    def.length = distance;
    def.minLength = distance;
    def.maxLength = distance;
    if (CreateJointFromDefinition(def))
        ApplySpring(static_cast<b2DistanceJoint*>(joint));
}

void SpringJoint2D::OnBodyMassChanged()
{
    if (joint)
        ApplySpring(static_cast<b2DistanceJoint*>(joint));
}

void SpringJoint2D::SetDistance(float value)
{
    distance = ClampDistance(value);
    if (joint)
        ApplySpring(static_cast<b2DistanceJoint*>(joint));
}

void SpringJoint2D::SetDampingRatio(float value)
{
    dampingRatio = Clamp2D(value, 0.0f, kDefaultUnit2D);
    if (joint)
        ApplySpring(static_cast<b2DistanceJoint*>(joint));
}

void SpringJoint2D::SetFrequency(float value)
{
    frequency = Clamp2D(value, 0.0f, kMaximumValue2D);
    if (joint)
        ApplySpring(static_cast<b2DistanceJoint*>(joint));
}

void SpringJoint2D::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (mode & 0x10)
    {
        distance = ClampDistance(distance);
        dampingRatio = Clamp2D(dampingRatio, 0.0f, kDefaultUnit2D);
        frequency = Clamp2D(frequency, 0.0f, kMaximumValue2D);
        if (joint)
            ApplySpring(static_cast<b2DistanceJoint*>(joint));
    }
}

// ---- friction -------------------------------------------------------------------------------------

void FrictionJoint2D::Reset()
{
    Super::Reset();
    maxForce = kDefaultUnit2D;
    maxTorque = kDefaultUnit2D;
}

void FrictionJoint2D::CheckConsistency()
{
    Super::CheckConsistency();
    maxForce = Clamp2D(maxForce, 0.0f, kMaximumValue2D);
    maxTorque = Clamp2D(maxTorque, 0.0f, kMaximumValue2D);
}

void FrictionJoint2D::CreateJoint()
{
    if (!CanBuild())
        return;
    b2FrictionJointDef def;
    ComputeAnchors(def.localAnchorA, def.localAnchorB);
    def.maxForce = maxForce;
    def.maxTorque = maxTorque;
    CreateJointFromDefinition(def);
}

void FrictionJoint2D::SetMaxForce(float value)
{
    maxForce = Clamp2D(value, 0.0f, kMaximumValue2D);
    if (joint)
        static_cast<b2FrictionJoint*>(joint)->SetMaxForce(maxForce);
}

void FrictionJoint2D::SetMaxTorque(float value)
{
    maxTorque = Clamp2D(value, 0.0f, kMaximumValue2D);
    if (joint)
        static_cast<b2FrictionJoint*>(joint)->SetMaxTorque(maxTorque);
}

void FrictionJoint2D::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (mode & 0x10)
    {
        SetMaxForce(maxForce);
        SetMaxTorque(maxTorque);
    }
}
