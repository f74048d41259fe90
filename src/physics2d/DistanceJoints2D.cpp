/*
 * Builds and tunes the library joints behind three components: a fixed or maximum distance, a
 * spring, and friction. The component fields hold the settings; CreateJoint copies them into a
 * library definition, and the value setters store a clamped number first and then push it to the
 * live joint when there is one. Distance and spring share the helpers that fit the starting length
 * and set the length range. Values that did not come through a setter are clamped by
 * CheckConsistency, and again in WakeAfterLoad, which also refreshes the live joint.
 */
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
    // Going from a joint pinned at 5 to one pinned at 2, the minimum drops to the slop, the
    // maximum goes to 2 and the minimum rises to 2. Setting the maximum first would leave it at 5,
    // since the library does not let it fall below the minimum.
    joint.SetMinLength(b2_linearSlop);
    joint.SetMaxLength(maximum);
    joint.SetMinLength(minimum);
}

// A length without a spring, between minimum and maximum.
void SetRigid(b2DistanceJoint& joint, float minimum, float maximum)
{
    // Without stiffness the library enforces only the range: equal bounds make a rigid rod,
    // unequal ones leave the length free between them.
    SetRange(joint, minimum, maximum);
    joint.SetStiffness(0.0f);
    joint.SetDamping(0.0f);
}

// The definition at the joint's anchors, pinned at the distance; with the
// automatic distance (on a joint not made while running) the distance is
// first fitted to the anchors' own.
b2DistanceJointDef FittedDefinition(PinnedJoint2D& joint, bool autoDistance, float& distance)
{
    b2DistanceJointDef def;
    joint.ComputeAnchors(def.localAnchorA, def.localAnchorB);
    // The distance parameter refers to the component's own field, so the fitted length stays there
    // and is what GetDistance reports afterwards.
    if (autoDistance && !joint.createdWhileRunning)
        distance = ClampDistance(joint.GetAnchorsWorldDistance(def.localAnchorA, def.localAnchorB));
    def.length = distance;
    def.minLength = distance;
    def.maxLength = distance;
    return def;
}

// The spring's bounds, applied on load and again when it wakes.
void ClampSpring(SpringJoint2D& spring)
{
    spring.distance = ClampDistance(spring.distance);
    spring.dampingRatio = ClampDampingRatio2D(spring.dampingRatio);
    spring.frequency = ClampFrequency2D(spring.frequency);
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
    // With a distance of 3 a rope may have any length from the slop to 3, the rigid form only 3.
    SetRigid(*target, maxDistanceOnly ? b2_linearSlop : distance, distance);
}

void DistanceJoint2D::CreateJoint()
{
    if (!CanBuild())
        return;
    b2DistanceJointDef def = FittedDefinition(*this, autoDistance, distance);
    if (maxDistanceOnly)
        def.minLength = b2_linearSlop;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    CreateJointFromDefinition(def);
}

void DistanceJoint2D::SetDistance(float value)
{
    distance = ClampDistance(value);
    // Without a joint the value waits in the field until CreateJoint reads it, where an automatic
    // distance may still replace it.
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
    ClampSpring(*this);
}

void SpringJoint2D::ApplySpring() const
{
    auto* target = static_cast<b2DistanceJoint*>(joint);
    if (!target)
        return;
    target->SetLength(distance);
    if (frequency > 0.0f)
    {
        // The library holds an absolute stiffness: taken from the frequency and
        // the bodies' current masses.
        float stiffness = 0.0f, damping = 0.0f;
        // Two bodies of mass 1 act as one of mass 0.5: a frequency of 1 and a damping ratio of 0.5
        // give a stiffness of about 19.7 and a damping of about 3.14.
        b2LinearStiffness(stiffness, damping, frequency, dampingRatio, target->GetBodyA(), target->GetBodyB());
        // The range is opened wide, or the equal bounds of the definition would hold the length
        // rigid against the spring.
        SetRange(*target, b2_linearSlop, FLT_MAX);
        target->SetStiffness(stiffness);
        target->SetDamping(damping);
    }
    else
        SetRigid(*target, distance, distance);
}

void SpringJoint2D::CreateJoint()
{
    if (!CanBuild())
        return;
    b2DistanceJointDef def = FittedDefinition(*this, autoDistance, distance);
    // The definition is still rigid. The spring follows creation because ApplySpring reads the two
    // bodies from the finished joint.
    if (CreateJointFromDefinition(def))
        ApplySpring();
}

void SpringJoint2D::OnBodyMassChanged()
{
    // The stiffness was worked out from the old masses; kept as it is, it would give the spring
    // another frequency than the one set.
    ApplySpring();
}

void SpringJoint2D::SetDistance(float value)
{
    distance = ClampDistance(value);
    ApplySpring();
}

void SpringJoint2D::SetDampingRatio(float value)
{
    dampingRatio = ClampDampingRatio2D(value);
    ApplySpring();
}

void SpringJoint2D::SetFrequency(float value)
{
    frequency = ClampFrequency2D(value);
    ApplySpring();
}

void SpringJoint2D::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (mode & 0x10)
    {
        // All three values are bounded before one ApplySpring, where the setters would each update
        // the joint.
        ClampSpring(*this);
        ApplySpring();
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
    // The library requires limits that are not negative; at 0 the joint offers no resistance.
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
        // The setters clamp the loaded values and also write them to a joint that already exists.
        SetMaxForce(maxForce);
        SetMaxTorque(maxTorque);
    }
}
