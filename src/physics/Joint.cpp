/*
 * Turns stored joint settings into engine joints and keeps the two in step. The base class works
 * out the world anchor and axes, converts them into one local frame per body, and owns the engine
 * joint through sdkJoint. Each kind builds its engine joint in CreateOrRefresh, pushes its own
 * settings, then calls ApplyCommonSettings, which puts the right actors in the slots and
 * recomputes the frames when they are dirty. Setters clamp and store first, then push to the
 * engine only if a joint is live; otherwise the value waits for the next creation. Waking on an
 * active entity creates the engine joint, and deactivation releases it.
 */
#include "physics/Joint.h"

#include "core/log/LogMessage.h"
#include "gfx/renderers/RendererBounds.h"
#include "math/AABB.h"
#include "object/Entity.h"
#include "math/Matrix3x3.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsModule.h"
#include "scene/transform/Transform.h"

#include <cmath>
#include <utility>

namespace
{
// Source line of the report of a joint whose entity has no body.
constexpr int kJointWithoutBodyLine = 360;
// The engine's response threshold while preprocessing is off.
constexpr float kJointPreprocessingOffThreshold = 1e-8f;
} // namespace

GANNET_DEFINE_TRANSFER_ENTRIES(Joint)
GANNET_DEFINE_TRANSFER_ENTRIES(HingeJoint)
GANNET_DEFINE_TRANSFER_ENTRIES(FixedJoint)
GANNET_DEFINE_TRANSFER_ENTRIES(SpringJoint)
GANNET_DEFINE_TRANSFER_ENTRIES(SwingTwistJoint)
GANNET_DEFINE_TRANSFER_ENTRIES(SixAxisJoint)

Quaternion JointFrameRotation(const Vector3& a, const Vector3& s)
{
    // The columns are the frame's x, y and z axes, so a and s must already be unit length and
    // perpendicular. With a = (1,0,0) and s = (0,1,0) the third column is (0,0,1) and the result
    // is the identity.
    Matrix3x3 m;
    m.SetColumn(0, a);
    m.SetColumn(1, s);
    m.SetColumn(2, Cross(a, s));
    Quaternion q;
    Matrix3x3ToQuaternion(m, q);
    // The axes arrive through transform rotations and carry rounding error, so the quaternion is
    // brought back to unit length before it goes into an engine pose.
    return Normalize(q);
}

Transform* Joint::GetOwnTransform() const
{
    Entity* entity = GetEntity();
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

// Null means that the joint has no usable partner and is tied to the world. Callers then read
// partner-space points as world points.
Transform* Joint::GetPartnerTransform() const
{
    PhysicsBody* partner = GetPartnerBodyObject();
    Entity* entity = partner ? partner->GetEntity() : nullptr;
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

// A nearly zero axis has no direction to normalise, so the x axis replaces it. The replacement
// happens on each read and the stored primaryAxis stays as the user set it. The test compares
// squared lengths.
Vector3 Joint::UsablePrimaryAxis() const
{
    return primaryAxis.SqrMagnitude() < kJointAxisSquaredLengthFloor ? Vector3(1.0f, 0.0f, 0.0f)
                                                                     : primaryAxis;
}

// The version for kinds without a secondary axis of their own. It works in the body's local space
// first and turns the results to world at the end; without a transform, local values count as
// world values.
void Joint::ComputeWorldFrame(Vector3& anchor, Vector3& axis, Vector3& secondary) const
{
    Vector3 a = UsablePrimaryAxis();
    Transform* own = GetOwnTransform();
    anchor = own ? own->LocalPointToWorld(bodyAnchor) : bodyAnchor;
    // The secondary axis is derived from the anchor, perpendicular to both it and the primary
    // axis. Anchor (0,1,0) with axis (1,0,0) gives (0,0,1). An anchor at the origin or along the
    // axis gives a zero vector, which leaves the direction to OrthoNormalize.
    Vector3 s = Cross(-bodyAnchor, a);
    OrthoNormalize(a, s);
    axis = own ? own->RotateToWorld(a) : a;
    secondary = own ? own->RotateToWorld(s) : s;
}

// Shared by the kinds that store a secondary axis. axesInWorld concerns only the two axes: the
// anchor is still a local point and still goes through the transform.
void Joint::ComputeWorldFrameWithSecondary(const Vector3& secondaryAxis, bool axesInWorld, Vector3& anchor,
                                           Vector3& axis, Vector3& secondary) const
{
    Vector3 a = UsablePrimaryAxis();
    Vector3 s = secondaryAxis;
    OrthoNormalize(a, s);
    Transform* own = GetOwnTransform();
    anchor = own ? own->LocalPointToWorld(bodyAnchor) : bodyAnchor;
    if (axesInWorld || !own)
    {
        axis = a;
        secondary = s;
        return;
    }
    axis = own->RotateToWorld(a);
    secondary = own->RotateToWorld(s);
}

// Not const, because in automatic mode it rewrites partnerAnchor so that both anchors meet at one
// world point. Own body at (2,0,0) with anchor (0,1,0) gives world (2,1,0); for an unrotated,
// unscaled partner at (5,0,0) the stored value becomes (-3,1,0).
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

// frame0 is for the own body and frame1 for the partner, whichever engine slots they sit in. Only
// the parts named in flags are written, so the caller must pass in frames that already hold valid
// values for the rest.
void Joint::ComputeLocalFrames(uint32_t flags, PhysicsPose& frame0, PhysicsPose& frame1)
{
    Vector3 anchorW, axisW, secondaryW;
    ComputeWorldFrame(anchorW, axisW, secondaryW);
    const Vector3 partnerAnchorW = GetPartnerAnchorWorld(autoPartnerAnchor);
    Transform* own = GetOwnTransform();
    Transform* partner = GetPartnerTransform();
    // Frames sit in the bodies' orientation only: the engine actors carry no scale.
    auto place = [&](Transform* space, const Vector3& pointW, PhysicsPose& frame) {
        // Subtracting the world position and rotating back leaves the scale in the result. A body
        // at the origin scaled by 2 with local anchor (0,1,0) has its world anchor at (0,2,0), and
        // the frame gets (0,2,0) too.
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
    // With renderer bounds the anchor goes to their top: centre height 0.5 and half height 0.5
    // give (0,1,0). Without an entity or bounds it stays at the zero set just above.
    AABB bounds;
    if (Entity* entity = GetEntity(); entity && GetRendererWorldBounds(*entity, bounds))
        bodyAnchor = Vector3(0.0f, bounds.m_Center.y + bounds.m_Extent.y, 0.0f);
    partnerAnchor = Vector3::Zero;
    autoPartnerAnchor = true;
    primaryAxis = kJointDefaultPrimaryAxis;
}

// Stored data may name the joint's own body as the partner. That is cleared to 0, meaning no
// partner, whereas SetPartnerBody refuses such an id and keeps the earlier one.
void Joint::CheckConsistency()
{
    Super::CheckConsistency();
    PhysicsBody* partner = GetPartnerBodyObject();
    if (partner && GetEntity() && partner->GetEntity() == GetEntity())
        partnerBody = 0;
}

// Reports a missing body once per joint, since several paths call this and would otherwise repeat
// the message. Without an entity it returns null and logs nothing.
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

// The partner is looked up by id on every call and no pointer is kept. An id that finds nothing,
// or an object that is not a body, counts as no partner.
PhysicsBody* Joint::GetPartnerBodyObject() const
{
    SceneObject* object = ObjectRef::Get(partnerBody);
    if (!object || !object->IsDerivedFrom(PhysicsBody::GetClassTypeInfo()))
        return nullptr;
    return static_cast<PhysicsBody*>(object);
}

bool Joint::IsEntityActive() const
{
    Entity* entity = GetEntity();
    return entity && entity->IsEffectivelyActive();
}

// An entity that is not active must not hold an engine joint, so one left from earlier is released
// here.
void Joint::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (IsEntityActive())
        CreateOrRefresh();
    else
        ReleaseSdkJoint();
}

void Joint::Deactivate(int32_t mode)
{
    Super::Deactivate(mode);
    ReleaseSdkJoint();
}

void Joint::AboutToDestroy()
{
    // Deactivation released the engine joint already; this only covers an
    // object destroyed without it, and wakes nobody.
    if (sdkJoint)
    {
        sdkJoint->Release();
        sdkJoint = nullptr;
    }
    Super::AboutToDestroy();
}

// Does nothing without an engine joint, so repeated calls are harmless.
void Joint::ReleaseSdkJoint()
{
    if (!sdkJoint)
        return;
    sdkJoint->Release();
    sdkJoint = nullptr;
    // The next engine joint starts with identity frames, so the frames have to be computed again
    // for it.
    framesDirty = true;
    // Both bodies are woken because a sleeping body that the joint was holding up would otherwise
    // stay where it is after the joint has gone.
    if (PhysicsBody* partner = GetPartnerBodyObject())
        partner->WakeUp();
    if (Entity* entity = GetEntity())
        if (PhysicsBody* own = entity->GetComponent<PhysicsBody>())
            own->WakeUp();
}

// Hands EnsureSdkJoint a creator that starts with identity frames; the real ones follow in
// ApplyCommonSettings. The own body is checked before the engine, so a missing body is reported
// even while there is no engine. made is only ever set to true, so the caller must start it at
// false.
template <class Create> bool Joint::EnsureIdentityFramedSdkJoint(Create create, bool* made)
{
    if (!GetOwnBody())
        return false;
    PhysicsSdk* sdk = GetSdkPhysics();
    if (!sdk)
        return false;
    const PhysicsPose identity{Quaternion::Identity(), Vector3::Zero};
    return EnsureSdkJoint([&](PhysicsActor* own, PhysicsActor* partner) -> PhysicsJoint* {
        if (made)
            *made = true;
        return create(*sdk, own, identity, partner, identity);
    });
}

// The engine flags a joint that gave way under its break thresholds, but the object stays
// allocated until it is released. Going through ReleaseSdkJoint also clears the pointer and wakes
// both bodies.
void Joint::ReleaseIfBroken()
{
    if (sdkJoint && (sdkJoint->GetConstraintFlags() & kPhysicsConstraintBroken))
        ReleaseSdkJoint();
}

// Makes sure of the own actor but takes the partner's actor just as it is; ApplyCommonSettings
// creates that one when needed and exchanges the slots. A null partner still counts as success, a
// null own actor does not.
bool Joint::GetCreationActors(PhysicsActor*& own, PhysicsActor*& partner) const
{
    own = partner = nullptr;
    PhysicsBody* body = GetOwnBody();
    if (!body)
        return false;
    body->EnsureActor(true);
    own = body->GetActor();
    if (PhysicsBody* other = GetPartnerBodyObject())
        partner = other->GetActor();
    return own != nullptr;
}

void Joint::GetConstraintForce(Vector3& linear, Vector3& angular) const
{
    linear = Vector3::Zero;
    angular = Vector3::Zero;
    if (sdkJoint)
        sdkJoint->GetConstraintForce(linear, angular);
}

// Sleeping bodies do not react to changed limits or drives until something wakes them. Empty
// slots, static actors and kinematic bodies are passed over, because waking is meant for simulated
// bodies only.
void Joint::WakeJointActors(PhysicsJoint* joint)
{
    if (!joint)
        return;
    PhysicsActor* actors[2];
    joint->GetActors(actors[0], actors[1]);
    for (PhysicsActor* actor : actors)
        if (actor && actor->IsDynamic() && !(actor->GetRigidBodyFlags() & kPhysicsRigidBodyKinematic))
            actor->WakeUp();
}

// The engine takes force and torque in one call, so changing either setting sends both again.
void Joint::ApplyBreakThresholds()
{
    if (sdkJoint)
        sdkJoint->SetBreakForce(EngineBreakThreshold(breakingForce), EngineBreakThreshold(breakingTorque));
}

void Joint::ApplySolverPreprocessing()
{
    if (!sdkJoint)
        return;
    // The engine flag disables preprocessing while the setting enables it, hence the negation.
    sdkJoint->SetConstraintFlag(kPhysicsConstraintDisablePreprocessing, !solverPreprocessing);
    sdkJoint->SetMinResponseThreshold(solverPreprocessing ? 0.0f : kJointPreprocessingOffThreshold);
}

// The current poses are read first because ComputeLocalFrames overwrites only the parts in flags;
// a pure rotation change must keep both positions. Here the own body is always slot 0.
// SixAxisJoint has its own version for swapped bodies.
void Joint::UpdateLocalFrames(uint32_t flags)
{
    if (!sdkJoint)
        return;
    PhysicsPose frame0 = sdkJoint->GetLocalPose(0);
    PhysicsPose frame1 = sdkJoint->GetLocalPose(1);
    ComputeLocalFrames(flags, frame0, frame1);
    sdkJoint->SetLocalPose(0, frame0);
    sdkJoint->SetLocalPose(1, frame1);
}

// The closing step of each kind's CreateOrRefresh. Besides the shared flags it compares the actors
// in the engine slots with the wanted ones, so a changed partner takes effect without building a
// new joint.
void Joint::ApplyCommonSettings(bool swapBodies)
{
    if (!HasLiveSdkJoint())
        return;
    ApplyBreakThresholds();
    // Leads from the engine joint back to this object, for code that holds only the engine side.
    sdkJoint->userData = this;
    ApplySolverPreprocessing();
    sdkJoint->SetConstraintFlag(kPhysicsConstraintCollisionEnabled, bodiesCollide);
    sdkJoint->SetConstraintFlag(kPhysicsConstraintVisualization, PhysicsModule::IsVisualDebuggerConnected());

    PhysicsBody* own = GetOwnBody();
    if (!own)
        return;
    own->EnsureActor(true);
    // The frames are computed from the transforms, so the actor must first be at its transform's
    // pose. Otherwise the joint would start with an error and pull the bodies.
    own->PushTransformToActor();
    PhysicsActor* slots[2];
    sdkJoint->GetActors(slots[0], slots[1]);
    PhysicsActor* wanted[2] = {slots[0], slots[1]};
    // While swapped, the own body takes slot 1 and the partner slot 0.
    const int ownSlot = swapBodies ? 1 : 0;
    wanted[ownSlot] = own->GetActor();
    PhysicsActor* partnerActor = nullptr;
    // A partner on an inactive entity is treated like no partner: its slot stays null and the
    // joint holds to the world until a later refresh finds the partner active.
    if (PhysicsBody* partner = GetPartnerBodyObject())
        if (Entity* entity = partner->GetEntity(); entity && entity->IsEffectivelyActive())
        {
            partner->EnsureActor(true);
            partner->PushTransformToActor();
            partnerActor = partner->GetActor();
        }
    wanted[1 - ownSlot] = partnerActor;
    // The poses in the slots are relative to the actors, so new actors make both frames stale and
    // both parts are computed again.
    if (wanted[0] != slots[0] || wanted[1] != slots[1])
    {
        sdkJoint->SetActors(wanted[0], wanted[1]);
        UpdateLocalFrames(kJointFrameBoth);
    }
    // Covers the case where the actors match but the frames were never set, as after a fresh
    // creation with identity frames.
    if (framesDirty)
    {
        UpdateLocalFrames(kJointFrameBoth);
        framesDirty = false;
    }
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

// In automatic mode this value does not last: the next position update replaces it with the one
// computed from the own anchor.
void Joint::SetPartnerAnchor(const Vector3& anchor)
{
    partnerAnchor = anchor;
    OnFrameSettingChanged(kJointFramePosition);
}

// Switching automatic mode off leaves the last computed partner anchor in place as the starting
// value.
void Joint::SetAutoPartnerAnchor(bool value)
{
    autoPartnerAnchor = value;
    OnFrameSettingChanged(kJointFrameBoth);
}

// The callback uses sdkJoint unchecked, so StoreSetting must run it only while an engine joint is
// live. The same holds for the other StoreSetting callbacks below.
void Joint::SetBodiesCollide(bool value)
{
    StoreSetting(bodiesCollide, value,
                 [this] { sdkJoint->SetConstraintFlag(kPhysicsConstraintCollisionEnabled, bodiesCollide); });
}

void Joint::OnFrameSettingChanged(uint32_t kind)
{
    // Without an engine joint the values reach the engine when one is made.
    if (IsEntityActive() && HasLiveSdkJoint())
        UpdateLocalFrames(kind);
}

void Joint::SetSolverPreprocessing(bool value)
{
    StoreSetting(solverPreprocessing, value, [this] { ApplySolverPreprocessing(); });
}

void Joint::SetBreakingForce(float value)
{
    StoreSetting(breakingForce, value, [this] { ApplyBreakThresholds(); });
}

void Joint::SetBreakingTorque(float value)
{
    StoreSetting(breakingTorque, value, [this] { ApplyBreakThresholds(); });
}

void Joint::RefreshIfActive()
{
    if (IsEntityActive())
        CreateOrRefresh();
}

// The joint's own body is refused with a message and the earlier partner stays. An id that finds
// nothing is stored all the same and then counts as no partner. Setting the present id again skips
// the lookup but still refreshes.
void Joint::SetPartnerBody(InstanceId id)
{
    SceneObject* object = id == partnerBody ? nullptr : ObjectRef::Get(id);
    if (object && object->IsDerivedFrom(PhysicsBody::GetClassTypeInfo()) && GetEntity() &&
        static_cast<PhysicsBody*>(object)->GetEntity() == GetEntity())
    {
        LogMessage("A joint cannot connect a rigid body to itself.", 0, __FILE__, kJointPartnerIsOwnBodyLine, 1, this,
                   GetInstanceId());
    }
    else
        partnerBody = id;
    RefreshIfActive();
}

void FixedJoint::Reset()
{
    Super::Reset();
    // The base class places the anchor at the top of the renderer bounds; a fixed joint goes back
    // to the body's origin.
    bodyAnchor = Vector3::Zero;
}

void FixedJoint::CreateOrRefresh()
{
    if (EnsureIdentityFramedSdkJoint(CreatePhysicsFixedJoint))
        ApplyCommonSettings(false);
}

// One bad component discards the whole rotation, since the other three mean nothing without it.
// The length is not corrected here.
Quaternion SanitizeJointRotation(const Quaternion& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) ? q
                                                                                                 : Quaternion::Identity();
}


namespace
{
// For ranges that reach below zero, a NaN becomes the negative end and not 0: a NaN hinge target
// angle turns into -kHingeTargetAngleLimit.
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
    // The negated test also catches NaN, for which every ordered comparison is false. Infinity
    // passes it and is cut to the ceiling below.
    if (!(v >= double(low)))
        return low;
    return v > double(kJointValueCeiling) ? kJointValueCeiling : value;
}
} // namespace

void SpringJoint::Reset()
{
    Super::Reset();
    // With both lengths at 0, any distance between the anchors is too long and the spring pulls
    // them together.
    minLength = 0.0f;
    maxLength = 0.0f;
    stiffness = kSpringDefaultStiffness;
    damping = kSpringDefaultDamping;
    lengthTolerance = kSpringDefaultLengthTolerance;
}

// A minimum above the maximum is left alone here, because ApplyLengths puts the two in order when
// it sends them.
void SpringJoint::CheckConsistency()
{
    Super::CheckConsistency();
    stiffness = ClampToCeiling(stiffness, 0.0f);
    damping = ClampToCeiling(damping, 0.0f);
    minLength = ClampToCeiling(minLength, 0.0f);
    maxLength = ClampToCeiling(maxLength, 0.0f);
    lengthTolerance = ClampToCeiling(lengthTolerance, kSpringLengthToleranceFloor);
}

// Clamps as CheckConsistency does, so values from scripts and from stored data keep the same
// range. The callback reads the member, which by then must hold the clamped value.
void SpringJoint::SetStiffness(float value)
{
    StoreSetting(stiffness, ClampToCeiling(value, 0.0f), [this] { Distance()->SetStiffness(stiffness); });
}

void SpringJoint::SetDamping(float value)
{
    StoreSetting(damping, ClampToCeiling(value, 0.0f), [this] { Distance()->SetDamping(damping); });
}

void SpringJoint::SetMinLength(float value)
{
    StoreSetting(minLength, ClampToCeiling(value, 0.0f), [this] { ApplyLengths(); });
}

void SpringJoint::SetMaxLength(float value)
{
    StoreSetting(maxLength, ClampToCeiling(value, 0.0f), [this] { ApplyLengths(); });
}

void SpringJoint::SetLengthTolerance(float value)
{
    StoreSetting(lengthTolerance, ClampToCeiling(value, kSpringLengthToleranceFloor),
                 [this] { Distance()->SetTolerance(lengthTolerance); });
}

// The cast is unchecked because this class creates only distance joints. It gives null without an
// engine joint, so callers that use the result directly need a live one.
PhysicsDistanceJoint* SpringJoint::Distance() const
{
    return static_cast<PhysicsDistanceJoint*>(sdkJoint);
}

// Sends the smaller length as the minimum without touching the fields: minLength 5 and maxLength 2
// reach the engine as 2 and 5. A script can therefore set the two in either order.
void SpringJoint::ApplyLengths()
{
    PhysicsDistanceJoint* distance = Distance();
    const bool ordered = maxLength > minLength;
    distance->SetMinDistance(ordered ? minLength : maxLength);
    distance->SetMaxDistance(ordered ? maxLength : minLength);
}

void SpringJoint::CreateOrRefresh()
{
    if (!EnsureIdentityFramedSdkJoint(CreatePhysicsDistanceJoint))
        return;
    PhysicsDistanceJoint* distance = Distance();
    distance->SetStiffness(stiffness);
    distance->SetDamping(damping);
    distance->SetTolerance(lengthTolerance);
    ApplyLengths();
    // The flags are added to those already set. Stiffness and damping need the spring flag to have
    // an effect, and each length needs its own enable flag.
    distance->SetDistanceFlags(distance->GetDistanceFlags() | kPhysicsDistanceMaxEnabled |
                               kPhysicsDistanceMinEnabled | kPhysicsDistanceSpringEnabled);
    ApplyCommonSettings(false);
}

// The angles are clamped before they are compared, so a NaN is already a number when the swap is
// decided. A lower angle of 90 with an upper of -30 becomes -30 and 90.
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

// The speed may be negative, since its sign gives the direction of the motor; the force may not.
// spinFreely passes through unchanged.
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
    // The order matters on a six-axis engine joint: ApplyLimitValues sets the twist to limited or
    // locked even while limits are off, and ApplyLimitsOn then frees it again.
    StoreSetting(limits, ClampHingeLimits(value), [this] {
        ApplyLimitValues();
        ApplyLimitsOn();
    });
}

// Only the six-axis form has a spring. On a revolute joint the values are just stored, and Rebuild
// sends them if the spring becomes active.
void HingeJoint::SetSpring(const HingeSpringSettings& value)
{
    spring = ClampHingeSpring(value);
    if (HasLiveSdkJoint() && SixAxis())
        ApplySpring();
}

void HingeJoint::SetDrive(const HingeDriveSettings& value)
{
    drive = ClampHingeDrive(value);
    if (HasLiveSdkJoint() && Revolute())
        ApplyDrive();
}

void HingeJoint::SetLimitsOn(bool value)
{
    StoreSetting(limitsOn, value, [this] { ApplyLimitsOn(); });
}

// Decides which engine joint the switches call for and returns true only if the live one already
// fits, so the caller may adjust it in place. The drive wins over the spring: with springOn set,
// turning the drive on makes springActive false and a six-axis joint is rebuilt as a revolute one.
// After a rebuild it returns false, as everything has been sent.
bool HingeJoint::KeepsEngineKind()
{
    springActive = springOn && !driveOn;
    if (!HasLiveSdkJoint())
        return false;
    // The spring needs the six-axis engine joint, the drive the revolute one.
    if ((SixAxis() != nullptr) == springActive)
        return true;
    Rebuild();
    return false;
}

void HingeJoint::SetDriveOn(bool value)
{
    // Must be stored before the call below, which reads it to choose the engine kind.
    driveOn = value;
    if (!KeepsEngineKind())
        return;
    if (PhysicsRevoluteJoint* revolute = Revolute())
    {
        revolute->SetRevoluteFlag(kPhysicsRevoluteDriveEnabled, driveOn);
        WakeJointActors(sdkJoint);
    }
}

// While the drive is on, springActive stays false, the revolute joint fits and there is nothing to
// send.
void HingeJoint::SetSpringOn(bool value)
{
    springOn = value;
    if (KeepsEngineKind() && SixAxis())
        ApplySpring();
}

// A hinge may hold either of two engine kinds, so the type is checked before the cast. Null means
// no joint or the other kind, and callers use that to choose their branch.
PhysicsRevoluteJoint* HingeJoint::Revolute() const
{
    return sdkJoint && sdkJoint->GetType() == kPhysicsJointRevolute ? static_cast<PhysicsRevoluteJoint*>(sdkJoint)
                                                                     : nullptr;
}

PhysicsSixAxisJoint* HingeJoint::SixAxis() const
{
    return sdkJoint && sdkJoint->GetType() == kPhysicsJointSixAxis ? static_cast<PhysicsSixAxisJoint*>(sdkJoint)
                                                                    : nullptr;
}

namespace
{
// A hinge angle for the engine: negated, within the engine range, radians.
float HingeEngineAngle(float degrees)
{
    // An angle of 30 becomes -30 and then about -0.524 radians, if the engine range covers it.
    // Because of the negation a hinge's upper limit is the engine's lower one.
    float value = -degrees;
    value = value < -kHingeEngineAngleRange ? -kHingeEngineAngleRange
                                            : (value > kHingeEngineAngleRange ? kHingeEngineAngleRange : value);
    return JointRadians(value);
}

// The contact distance of an angular pair: the record's own (degrees) within
// the pair's room when given, else the engine's default rule; then the
// restitution rule.
float PairContact(float recordDegrees, float restitution, float lower, float upper)
{
    // lower must not exceed upper. For a pair from -0.5 to 0.5 the room is 1.0, so a record of 90
    // degrees, about 1.571 radians, is cut to 1.0 before the restitution rule.
    float contact;
    if (recordDegrees > 0.0f)
    {
        contact = JointRadians(recordDegrees);
        const float room = upper - lower;
        contact = contact < 0.0f ? 0.0f : (contact > room ? room : contact);
    }
    else
        contact = PhysicsDefaultAngularPairContactDistance(lower, upper);
    return AdjustJointContactDistance(contact, restitution);
}

PhysicsPose IdentityPose()
{
    return {Quaternion::Identity(), Vector3::Zero};
}

// A null actor is the world, which has no rotation.
Quaternion WorldRotationOf(PhysicsActor* actor)
{
    return actor ? actor->GetGlobalPose().q : Quaternion::Identity();
}
} // namespace

// The angles are compared after conversion, so two different limits that both lie beyond the
// engine range become equal and lock the hinge.
void HingeJoint::ApplyTwistMotion()
{
    if (PhysicsSixAxisJoint* six = SixAxis())
        six->SetMotion(kPhysicsAxisTwist, HingeEngineAngle(limits.lowerAngle) == HingeEngineAngle(limits.upperAngle)
                                               ? kPhysicsMotionLocked
                                               : kPhysicsMotionLimited);
}

void HingeJoint::ApplyLimitValues()
{
    PhysicsJointAngularLimitPair limit;
    // The ends change places to match the negated angles. Limits of -30 and 90 become a lower end
    // of -90 and an upper end of 30 degrees, in radians, if the engine range covers them.
    limit.lower = HingeEngineAngle(limits.upperAngle);
    limit.upper = HingeEngineAngle(limits.lowerAngle);
    limit.contactDistance = PairContact(limits.contactDistance, limits.restitution, limit.lower, limit.upper);
    limit.restitution = limits.restitution;
    limit.bounceThreshold = limits.restitutionThreshold;
    if (PhysicsSixAxisJoint* six = SixAxis())
    {
        ApplyTwistMotion();
        six->SetTwistLimit(limit);
    }
    else if (PhysicsRevoluteJoint* revolute = Revolute())
        revolute->SetLimit(limit);
    WakeJointActors(sdkJoint);
}

// The revolute joint has a flag for its limits. The six-axis joint has none, so a free twist
// stands for limits off, and switching them on chooses limited or locked again.
void HingeJoint::ApplyLimitsOn()
{
    if (PhysicsSixAxisJoint* six = SixAxis())
    {
        if (limitsOn)
            ApplyTwistMotion();
        else
            six->SetMotion(kPhysicsAxisTwist, kPhysicsMotionFree);
    }
    else if (PhysicsRevoluteJoint* revolute = Revolute())
        revolute->SetRevoluteFlag(kPhysicsRevoluteLimitEnabled, limitsOn);
    WakeJointActors(sdkJoint);
}

void HingeJoint::ApplySpring()
{
    PhysicsSixAxisJoint* six = SixAxis();
    if (!six)
        return;
    PhysicsJointDrive twist;
    if (springActive)
    {
        twist.stiffness = spring.stiffness;
        twist.damping = spring.damping;
        // Half the negated target angle, for a quaternion that turns about x, the twist axis of
        // the joint frame. A target of 90 degrees gives about -0.785 and the rotation (-0.707, 0,
        // 0, 0.707).
        const float half = 0.5f * -JointRadians(spring.targetAngle);
        six->SetDrivePosition({Quaternion(std::sin(half), 0.0f, 0.0f, std::cos(half)), Vector3::Zero});
    }
    six->SetDrive(kPhysicsDriveTwist, twist);
    WakeJointActors(sdkJoint);
}

// Sends speed, force and free spin but not the enable flag, which SetDriveOn and ApplySettings
// handle. The speed is negated like the angles: 180 degrees a second becomes about -3.14 radians a
// second.
void HingeJoint::ApplyDrive()
{
    PhysicsRevoluteJoint* revolute = Revolute();
    if (!revolute)
        return;
    revolute->SetDriveVelocity(-JointRadians(drive.targetSpeed));
    revolute->SetDriveForceLimit(drive.maxForce);
    revolute->SetRevoluteFlag(kPhysicsRevoluteDriveFreeSpin, drive.spinFreely != 0);
    WakeJointActors(sdkJoint);
}

void HingeJoint::GetLocalFrames(PhysicsPose& frame0, PhysicsPose& frame1) const
{
    frame0 = sdkJoint ? sdkJoint->GetLocalPose(0) : IdentityPose();
    frame1 = sdkJoint ? sdkJoint->GetLocalPose(1) : IdentityPose();
}

// Replaces the engine joint with the kind springActive asks for. On failure sdkJoint is left null,
// so callers have to check it.
void HingeJoint::RebuildSdkJoint()
{
    PhysicsActor* before[2] = {nullptr, nullptr};
    if (sdkJoint)
    {
        // The old actors have to be read before the release; they show further down whether the
        // saved frames still fit.
        sdkJoint->GetActors(before[0], before[1]);
        sdkJoint->Release();
        sdkJoint = nullptr;
    }
    PhysicsActor *own, *partner;
    PhysicsSdk* sdk = GetSdkPhysics();
    if (!sdk || !GetCreationActors(own, partner))
        return;
    if (springActive)
    {
        PhysicsSixAxisJoint* six = CreatePhysicsSixAxisJoint(*sdk, own, IdentityPose(), partner, IdentityPose());
        sdkJoint = six;
        if (six)
        {
            // With five axes locked and only the twist left, the six-axis joint behaves as a
            // hinge.
            for (uint32_t axis : {kPhysicsAxisX, kPhysicsAxisY, kPhysicsAxisZ, kPhysicsAxisSwing1, kPhysicsAxisSwing2})
                six->SetMotion(axis, kPhysicsMotionLocked);
            six->SetMotion(kPhysicsAxisTwist, limitsOn ? kPhysicsMotionLimited : kPhysicsMotionFree);
        }
    }
    else
        sdkJoint = CreatePhysicsRevoluteJoint(*sdk, own, IdentityPose(), partner, IdentityPose());
    if (!sdkJoint)
        return;
    // With the same actors the saved frames are restored by ApplySettings and stay valid. Any
    // other actor, and also a first creation where both old ones are null, needs new frames.
    if (own != before[0] || partner != before[1])
        framesDirty = true;
    WakeJointActors(sdkJoint);
}

// Sends all hinge settings to a freshly built engine joint, which starts with the engine's
// defaults and identity frames.
void HingeJoint::ApplySettings(const PhysicsPose& frame0, const PhysicsPose& frame1)
{
    if (!sdkJoint)
        return;
    ApplyLimitsOn();
    // Skipped while limits are off, because sending the values would limit the twist that
    // ApplyLimitsOn has just freed. SetLimitsOn sends only the switch.
    if (limitsOn)
        ApplyLimitValues();
    if (springActive)
        ApplySpring();
    if (driveOn)
    {
        if (PhysicsRevoluteJoint* revolute = Revolute())
            revolute->SetRevoluteFlag(kPhysicsRevoluteDriveEnabled, true);
        WakeJointActors(sdkJoint);
    }
    if (Revolute())
        ApplyDrive();
    // Puts back the poses read from the previous joint. If the actors changed, framesDirty makes
    // ApplyCommonSettings replace them.
    sdkJoint->SetLocalPose(0, frame0);
    sdkJoint->SetLocalPose(1, frame1);
    WakeJointActors(sdkJoint);
}

// The frames must be read before the old joint is released. If building fails, the two calls that
// follow find no joint and return. restRelativeRotation is not touched, so GetAngle keeps its
// earlier reference.
void HingeJoint::Rebuild()
{
    PhysicsPose frame0, frame1;
    GetLocalFrames(frame0, frame1);
    RebuildSdkJoint();
    ApplySettings(frame0, frame1);
    ApplyCommonSettings(false);
}

// Unlike the other kinds, a hinge builds a new engine joint at every refresh, carrying the local
// frames across.
void HingeJoint::CreateOrRefresh()
{
    if (!GetOwnBody())
        return;
    springActive = springOn && !driveOn;
    PhysicsPose frame0, frame1;
    GetLocalFrames(frame0, frame1);
    RebuildSdkJoint();
    if (!sdkJoint)
        return;
    ApplySettings(frame0, frame1);
    ApplyCommonSettings(false);
    PhysicsActor *a0, *a1;
    // Read after ApplyCommonSettings, which may have put other actors into the slots.
    sdkJoint->GetActors(a0, a1);
    // The reference rotation for GetAngle. Without a partner the first factor is the identity, so
    // this is the inverse of the own body's rotation at this moment.
    restRelativeRotation = WorldRotationOf(a1) * Conjugate(WorldRotationOf(a0));
}

// The speed of the own body relative to the partner, about the hinge axis, in degrees a second. An
// own body turning at 1 radian a second about a unit axis beside a still partner gives -(0 - 1),
// or about 57.3.
float HingeJoint::GetSpeed() const
{
    if (!sdkJoint)
        return 0.0f;
    PhysicsActor *a0, *a1;
    sdkJoint->GetActors(a0, a1);
    const Vector3 w0 = a0 ? a0->GetAngularVelocity() : Vector3::Zero;
    const Vector3 w1 = a1 ? a1->GetAngularVelocity() : Vector3::Zero;
    const Vector3 axis = RotateVectorByQuaternion(WorldRotationOf(a0), primaryAxis);
    return -Dot(w1 - w0, axis) * (180.0f / 3.14159265358979323846f);
}

float HingeJoint::GetAngle() const
{
    if (!sdkJoint)
        return 0.0f;
    PhysicsActor *a0, *a1;
    sdkJoint->GetActors(a0, a1);
    const Quaternion own = WorldRotationOf(a0);
    // Without a partner this reduces to the own rotation times the inverse of its rotation at
    // creation, which is the turn made since then.
    const Quaternion relative = Conjugate(WorldRotationOf(a1)) * own * restRelativeRotation;
    // Angle and axis of the relative rotation.
    const Vector3 vector(relative.x, relative.y, relative.z);
    const float squared = vector.SqrMagnitude();
    float angle = 0.0f;
    Vector3 axis(1.0f, 0.0f, 0.0f);
    // For a tiny rotation the vector part is too short to give a dependable axis, so the angle
    // stays 0 and the default axis is kept.
    if (squared >= 1e-12f)
    {
        const float length = std::sqrt(squared);
        axis = vector * (1.0f / length);
        // The vector part has length sin(angle/2) and w is cos(angle/2). For 90 degrees both are
        // about 0.707, and twice the arc tangent gives 1.571. A w near zero means a half turn.
        angle = std::fabs(relative.w) < 1e-6f ? 3.14159265358979323846f : 2.0f * std::atan2(length, relative.w);
    }
    float degrees = angle * (180.0f / 3.14159265358979323846f);
    // The extracted axis may point against the hinge axis. A turn of -30 arrives as 30 about the
    // opposite axis, becomes 330 here and -30 below. An angle of 0 may become 360 and is brought
    // back to 0 in the same way.
    if (Dot(axis, RotateVectorByQuaternion(own, primaryAxis)) < 0.0f)
        degrees = 360.0f - degrees;
    if (degrees > 180.0f)
        degrees -= 360.0f;
    return degrees;
}

namespace
{
// The ranges every limit record shares: restitution 0..1, a contact distance
// that is not negative.
JointLimitSettings ClampLimitResponse(JointLimitSettings limit)
{
    limit.restitution = ClampValue(limit.restitution, 0.0f, 1.0f);
    // A contact distance of 0 is a valid value: it tells the code that applies the limits to use
    // the default rule.
    limit.contactDistance = ClampToCeiling(limit.contactDistance, 0.0f);
    return limit;
}
} // namespace

JointLimitSettings ClampTwistLimit(JointLimitSettings limit)
{
    limit = ClampLimitResponse(limit);
    limit.limit = ClampValue(limit.limit, -kJointTwistRangeLimit, kJointTwistRangeLimit);
    return limit;
}

// A value other than 0 never turns into a lock: a negative, very small or NaN limit becomes the
// smallest cone angle instead.
JointLimitSettings ClampConeLimit(JointLimitSettings limit)
{
    limit = ClampLimitResponse(limit);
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

namespace
{
// A twist end set alone stays on its side of the other end.
JointLimitSettings ClampTwistMinimum(const JointLimitSettings& value, const JointLimitSettings& maximum)
{
    JointLimitSettings minimum = ClampTwistLimit(value);
    // The other end is clamped in a copy and its stored record is not changed. A new minimum of 60
    // against a maximum of 40 is stored as 40, which makes the ends equal and can lock the twist.
    const float top = ClampTwistLimit(maximum).limit;
    if (minimum.limit > top)
        minimum.limit = top;
    return minimum;
}

JointLimitSettings ClampTwistMaximum(const JointLimitSettings& value, const JointLimitSettings& minimum)
{
    JointLimitSettings maximum = ClampTwistLimit(value);
    const float bottom = ClampTwistLimit(minimum).limit;
    // The mirror case: a new maximum of -50 against a minimum of -20 is stored as -20.
    if (maximum.limit < bottom)
        maximum.limit = bottom;
    return maximum;
}
} // namespace

// A template so that SixAxisJoint, which has fields of the same names, can share it.
template <class Kind> void SwingTwistJoint::ClampAngularRecords(Kind& joint)
{
    joint.twistMinimum = ClampTwistLimit(joint.twistMinimum);
    joint.twistMaximum = ClampTwistLimit(joint.twistMaximum);
    // Only the angles change places; restitution and contact distance stay with their records.
    // Ends of 50 and -10 become -10 and 50.
    if (joint.twistMinimum.limit > joint.twistMaximum.limit)
        std::swap(joint.twistMinimum.limit, joint.twistMaximum.limit);
    joint.coneLimitY = ClampConeLimit(joint.coneLimitY);
    joint.coneLimitZ = ClampConeLimit(joint.coneLimitZ);
    joint.twistRangeSpring = ClampJointSpring(joint.twistRangeSpring);
    joint.coneSpring = ClampJointSpring(joint.coneSpring);
    joint.projectionLinearTolerance = ClampToCeiling(joint.projectionLinearTolerance, 0.0f);
    joint.projectionAngularTolerance =
        ClampValue(joint.projectionAngularTolerance, 0.0f, kJointMaximumProjectionAngle);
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

// Each V1 limit carries its own spring, but the pair now shares one, so the larger stiffness and
// the larger damping are taken separately. Stiffness 10 and 30 give 30, whichever limit held it.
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
    ClampAngularRecords(*this);
}

void SwingTwistJoint::SetSecondaryAxis(const Vector3& axis)
{
    secondaryAxis = axis;
    Joint::OnFrameSettingChanged(kJointFrameRotation);
}

// Because the minimum stops at the present maximum, the order of calls counts. To move a range of
// 0 to 10 up to 50 to 60, set the maximum first; starting with the minimum would store 10 and end
// with 10 to 60.
void SwingTwistJoint::SetTwistMinimum(const JointLimitSettings& value)
{
    StoreSetting(twistMinimum, ClampTwistMinimum(value, twistMaximum),
                 [this] { ApplyTwistEnd(twistMinimum, true); });
}

void SwingTwistJoint::SetTwistMaximum(const JointLimitSettings& value)
{
    StoreSetting(twistMaximum, ClampTwistMaximum(value, twistMinimum),
                 [this] { ApplyTwistEnd(twistMaximum, false); });
}

void SwingTwistJoint::SetConeLimitY(const JointLimitSettings& value)
{
    StoreSetting(coneLimitY, ClampConeLimit(value), [this] { ApplyConeAxis(coneLimitY, true); });
}

void SwingTwistJoint::SetConeLimitZ(const JointLimitSettings& value)
{
    StoreSetting(coneLimitZ, ClampConeLimit(value), [this] { ApplyConeAxis(coneLimitZ, false); });
}

void SwingTwistJoint::SetTwistRangeSpring(const JointSpringSettings& value)
{
    StoreSetting(twistRangeSpring, ClampJointSpring(value), [this] { ApplyTwistRangeSpring(); });
}

void SwingTwistJoint::SetConeSpring(const JointSpringSettings& value)
{
    StoreSetting(coneSpring, ClampJointSpring(value), [this] { ApplyConeSpring(); });
}

void SwingTwistJoint::SetProjectionOn(bool value)
{
    StoreSetting(projectionOn, value,
                 [this] { sdkJoint->SetConstraintFlag(kPhysicsConstraintProjection, projectionOn); });
}

void SwingTwistJoint::SetProjectionLinearTolerance(float value)
{
    // The setter bounds the distance only by the engine's largest value.
    projectionLinearTolerance = value >= 0.0f ? value : 0.0f;
    // A NaN is already 0 at this point; infinity is cut here.
    if (!(projectionLinearTolerance <= kJointLargestBreakThreshold))
        projectionLinearTolerance = kJointLargestBreakThreshold;
    if (HasLiveSdkJoint())
        sdkJoint->SetProjectionLinearTolerance(projectionLinearTolerance);
}

void SwingTwistJoint::SetProjectionAngularTolerance(float degrees)
{
    projectionAngularTolerance = ClampValue(degrees, 0.0f, kJointMaximumProjectionAngle);
    if (HasLiveSdkJoint())
        sdkJoint->SetProjectionAngularTolerance(JointRadians(projectionAngularTolerance));
}

// An unchecked cast, since this class creates only six-axis joints. The methods below use the
// result without a null test, so they need a live engine joint.
PhysicsSixAxisJoint* SwingTwistJoint::SixAxis() const
{
    return static_cast<PhysicsSixAxisJoint*>(sdkJoint);
}

namespace
{
// The contact distance of a record on an angular pair or cone: its own when
// given, else the engine's default rule, then the restitution rule.
float AngularContact(float recordDegrees, float restitution, float fallback)
{
    // Unlike PairContact, this does not limit a record's own distance to the room between the
    // ends.
    const float contact = recordDegrees > 0.0f ? JointRadians(recordDegrees) : fallback;
    return AdjustJointContactDistance(contact, restitution);
}
} // namespace

void SwingTwistJoint::ApplyTwistEnd(const JointLimitSettings& record, bool minimum)
{
    PhysicsSixAxisJoint* six = SixAxis();
    // The present pair is read back so that the other end and the spring values survive; only one
    // end is replaced.
    PhysicsJointAngularLimitPair pair = six->GetTwistLimit();
    // The engine keeps one restitution and one contact distance for both ends, so the end applied
    // last decides them.
    pair.restitution = record.restitution;
    (minimum ? pair.lower : pair.upper) = JointRadians(record.limit);
    pair.contactDistance = AngularContact(record.contactDistance, record.restitution,
                                          PhysicsDefaultAngularPairContactDistance(pair.lower, pair.upper));
    pair.bounceThreshold = kJointAngularBounceThreshold;
    // Set to limited first, so that a twist locked by an earlier call opens again. Equal ends then
    // lock it.
    six->SetMotion(kPhysicsAxisTwist, kPhysicsMotionLimited);
    six->SetTwistLimit(pair);
    if (pair.upper == pair.lower)
        six->SetMotion(kPhysicsAxisTwist, kPhysicsMotionLocked);
}

// The engine never receives a zero cone angle. For a limit of 0 it gets a tiny angle and the axis
// is locked as well. The other swing angle is read back and kept, while restitution is shared and
// follows the last axis applied.
void SwingTwistJoint::ApplyConeAxis(const JointLimitSettings& record, bool aboutY)
{
    PhysicsSixAxisJoint* six = SixAxis();
    PhysicsJointLimitCone cone = six->GetSwingLimit();
    cone.restitution = record.restitution;
    (aboutY ? cone.yAngle : cone.zAngle) = record.limit == 0.0f ? kJointTinyConeAngle : JointRadians(record.limit);
    cone.contactDistance = AngularContact(record.contactDistance, record.restitution,
                                          PhysicsDefaultConeContactDistance(cone.yAngle, cone.zAngle));
    cone.bounceThreshold = kJointAngularBounceThreshold;
    const uint32_t axis = aboutY ? kPhysicsAxisSwing1 : kPhysicsAxisSwing2;
    six->SetMotion(axis, kPhysicsMotionLimited);
    six->SetSwingLimit(cone);
    if (record.limit == 0.0f)
        six->SetMotion(axis, kPhysicsMotionLocked);
}

void SwingTwistJoint::ApplyTwistRangeSpring()
{
    PhysicsSixAxisJoint* six = SixAxis();
    PhysicsJointAngularLimitPair pair = six->GetTwistLimit();
    pair.stiffness = twistRangeSpring.stiffness;
    pair.damping = twistRangeSpring.damping;
    // The contact distance comes from the minimum's record, whichever end was applied last,
    // together with the restitution already in the engine pair.
    pair.contactDistance = AngularContact(twistMinimum.contactDistance, pair.restitution,
                                          PhysicsDefaultAngularPairContactDistance(pair.lower, pair.upper));
    six->SetTwistLimit(pair);
}

void SwingTwistJoint::ApplyConeSpring()
{
    PhysicsSixAxisJoint* six = SixAxis();
    PhysicsJointLimitCone cone = six->GetSwingLimit();
    cone.stiffness = coneSpring.stiffness;
    cone.damping = coneSpring.damping;
    six->SetSwingLimit(cone);
}

void SwingTwistJoint::ComputeWorldFrame(Vector3& anchor, Vector3& axis, Vector3& secondary) const
{
    ComputeWorldFrameWithSecondary(secondaryAxis, false, anchor, axis, secondary);
}

void SwingTwistJoint::CreateOrRefresh()
{
    bool made = false;
    if (!EnsureIdentityFramedSdkJoint(CreatePhysicsSixAxisJoint, &made))
        return;
    if (made)
        sdkJoint->SetConstraintFlag(kPhysicsConstraintVisualization, PhysicsModule::IsVisualDebuggerConnected());
    PhysicsSixAxisJoint* six = SixAxis();
    // The anchors may not drift apart, so all linear axes are locked and only the three angular
    // ones can move.
    for (uint32_t axis : {kPhysicsAxisX, kPhysicsAxisY, kPhysicsAxisZ})
        six->SetMotion(axis, kPhysicsMotionLocked);
    for (uint32_t axis : {kPhysicsAxisTwist, kPhysicsAxisSwing1, kPhysicsAxisSwing2})
        six->SetMotion(axis, kPhysicsMotionLimited);
    six->SetProjectionLinearTolerance(projectionLinearTolerance);
    six->SetProjectionAngularTolerance(JointRadians(projectionAngularTolerance));
    six->SetConstraintFlag(kPhysicsConstraintProjection, projectionOn);
    // Each stored value goes back through its own setter, which clamps and sends it. StoreSetting
    // must therefore run the callback even for an unchanged value, or a new engine joint would
    // keep its defaults. The springs follow the limits because the twist spring works out its
    // contact distance from the ends already sent.
    SetTwistMinimum(twistMinimum);
    SetTwistMaximum(twistMaximum);
    SetConeLimitY(coneLimitY);
    SetConeLimitZ(coneLimitZ);
    SetTwistRangeSpring(twistRangeSpring);
    SetConeSpring(coneSpring);
    ApplyCommonSettings(false);
}

void SixAxisJoint::Reset()
{
    Super::Reset();
    // All axes start free, so a new joint holds nothing until the user restricts an axis.
    motionX = motionY = motionZ = kJointMotionFree;
    motionTwist = motionSwingY = motionSwingZ = kJointMotionFree;
    linearLimitSpring = twistRangeSpring = coneSpring = {};
    // With the limits at 0, an axis switched to limited is locked until it gets a limit of its
    // own.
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

namespace
{
// The smallest non-zero linear limit.
constexpr float kSixAxisMinimumLinearLimit = 0.001f;

JointLimitSettings ClampLinearLimit(JointLimitSettings limit)
{
    limit = ClampLimitResponse(limit);
    // 0 means locked and is kept. Anything else below the smallest limit is raised, so both 0.0004
    // and -2 become 0.001.
    if (limit.limit != 0.0f)
        limit.limit = ClampToCeiling(limit.limit, kSixAxisMinimumLinearLimit);
    return limit;
}

JointDriveSettings ClampJointDrive(JointDriveSettings drive)
{
    drive.driveStiffness = ClampToCeiling(drive.driveStiffness, 0.0f);
    drive.driveDamping = ClampToCeiling(drive.driveDamping, 0.0f);
    drive.driveForceLimit = ClampToCeiling(drive.driveForceLimit, 0.0f);
    return drive;
}

Vector3 ClampJointVector(const Vector3& v)
{
    return Vector3(ClampValue(v.x, kJointValueFloor, kJointValueCeiling),
                   ClampValue(v.y, kJointValueFloor, kJointValueCeiling),
                   ClampValue(v.z, kJointValueFloor, kJointValueCeiling));
}

PhysicsJointDrive EngineDrive(const JointDriveSettings& drive)
{
    PhysicsJointDrive out;
    out.stiffness = drive.driveStiffness;
    out.damping = drive.driveDamping;
    out.forceLimit = drive.driveForceLimit;
    out.flags = 0;
    return out;
}
} // namespace

void SixAxisJoint::CheckConsistency()
{
    Super::CheckConsistency();
    linearLimit = ClampLinearLimit(linearLimit);
    linearLimitSpring = ClampJointSpring(linearLimitSpring);
    SwingTwistJoint::ClampAngularRecords(*this);
    for (JointDriveSettings* drive : {&driveX, &driveY, &driveZ, &swingDrive, &twistDrive, &slerpDrive})
        *drive = ClampJointDrive(*drive);
    targetPosition = ClampJointVector(targetPosition);
    targetVelocity = ClampJointVector(targetVelocity);
    targetAngularVelocity = ClampJointVector(targetAngularVelocity);
    targetRotation = SanitizeJointRotation(targetRotation);
}

// Null without a live engine joint, which lets callers use the result as their guard.
PhysicsSixAxisJoint* SixAxisJoint::Engine() const
{
    return HasLiveSdkJoint() ? static_cast<PhysicsSixAxisJoint*>(sdkJoint) : nullptr;
}

// Sends every setting again, because they depend on each other: a limit of 0, for example, changes
// how an axis motion is applied. Without an engine joint the values wait for CreateOrRefresh.
void SixAxisJoint::AfterChange()
{
    if (Engine())
        ApplyAll();
}

// Motion values are stored unchecked and ApplyAll hands them on as they are, so their numbers have
// to match the engine's motion values.
void SixAxisJoint::SetLinearMotionX(int32_t value) { motionX = value; AfterChange(); }
void SixAxisJoint::SetLinearMotionY(int32_t value) { motionY = value; AfterChange(); }
void SixAxisJoint::SetLinearMotionZ(int32_t value) { motionZ = value; AfterChange(); }
void SixAxisJoint::SetTwistMotion(int32_t value) { motionTwist = value; AfterChange(); }
void SixAxisJoint::SetSwingMotionY(int32_t value) { motionSwingY = value; AfterChange(); }
void SixAxisJoint::SetSwingMotionZ(int32_t value) { motionSwingZ = value; AfterChange(); }

void SixAxisJoint::SetLinearLimit(const JointLimitSettings& value)
{
    linearLimit = ClampLinearLimit(value);
    AfterChange();
}

void SixAxisJoint::SetTwistMinimum(const JointLimitSettings& value)
{
    twistMinimum = ClampTwistMinimum(value, twistMaximum);
    AfterChange();
}

void SixAxisJoint::SetTwistMaximum(const JointLimitSettings& value)
{
    twistMaximum = ClampTwistMaximum(value, twistMinimum);
    AfterChange();
}

void SixAxisJoint::SetConeLimitY(const JointLimitSettings& value)
{
    coneLimitY = ClampConeLimit(value);
    AfterChange();
}

void SixAxisJoint::SetConeLimitZ(const JointLimitSettings& value)
{
    coneLimitZ = ClampConeLimit(value);
    AfterChange();
}

void SixAxisJoint::SetLinearLimitSpring(const JointSpringSettings& value)
{
    linearLimitSpring = ClampJointSpring(value);
    AfterChange();
}

void SixAxisJoint::SetTwistRangeSpring(const JointSpringSettings& value)
{
    twistRangeSpring = ClampJointSpring(value);
    AfterChange();
}

void SixAxisJoint::SetConeSpring(const JointSpringSettings& value)
{
    coneSpring = ClampJointSpring(value);
    AfterChange();
}

void SixAxisJoint::SetDriveX(const JointDriveSettings& value) { driveX = ClampJointDrive(value); AfterChange(); }
void SixAxisJoint::SetDriveY(const JointDriveSettings& value) { driveY = ClampJointDrive(value); AfterChange(); }
void SixAxisJoint::SetDriveZ(const JointDriveSettings& value) { driveZ = ClampJointDrive(value); AfterChange(); }
void SixAxisJoint::SetTwistDrive(const JointDriveSettings& value)
{
    twistDrive = ClampJointDrive(value);
    AfterChange();
}
void SixAxisJoint::SetSwingDrive(const JointDriveSettings& value)
{
    swingDrive = ClampJointDrive(value);
    AfterChange();
}
void SixAxisJoint::SetSlerpDrive(const JointDriveSettings& value)
{
    slerpDrive = ClampJointDrive(value);
    AfterChange();
}
void SixAxisJoint::SetRotationDriveMode(int32_t value) { rotationDriveMode = value; AfterChange(); }
void SixAxisJoint::SetProjectionMode(int32_t value) { projectionMode = value; AfterChange(); }

void SixAxisJoint::SetProjectionLinearTolerance(float value)
{
    projectionLinearTolerance = ClampToCeiling(value, 0.0f);
    AfterChange();
}

void SixAxisJoint::SetProjectionAngularTolerance(float degrees)
{
    projectionAngularTolerance = ClampValue(degrees, 0.0f, kJointMaximumProjectionAngle);
    AfterChange();
}

// The engine holds rotation and position in one pose, so the other half is read back and kept. The
// wake is needed for a sleeping body to move to its new target.
void SixAxisJoint::ApplyDrivePose(bool rotation)
{
    PhysicsSixAxisJoint* six = Engine();
    if (!six)
        return;
    PhysicsPose pose = six->GetDrivePosition();
    if (rotation)
        pose.q = targetRotation;
    else
        pose.p = targetPosition;
    six->SetDrivePosition(pose);
    WakeJointActors(six);
}

void SixAxisJoint::ApplyDriveVelocity(bool angular)
{
    PhysicsSixAxisJoint* six = Engine();
    if (!six)
        return;
    Vector3 engineLinear, engineAngular;
    // Both velocities go to the engine in one call, so the one that is not changing is read back
    // and sent again.
    six->GetDriveVelocity(engineLinear, engineAngular);
    six->SetDriveVelocity(angular ? engineLinear : targetVelocity,
                          angular ? targetAngularVelocity : engineAngular);
    WakeJointActors(six);
}

void SixAxisJoint::SetTargetPosition(const Vector3& value)
{
    targetPosition = ClampJointVector(value);
    ApplyDrivePose(false);
}

void SixAxisJoint::SetTargetRotation(const Quaternion& value)
{
    targetRotation = SanitizeJointRotation(value);
    ApplyDrivePose(true);
}

void SixAxisJoint::SetTargetVelocity(const Vector3& value)
{
    targetVelocity = ClampJointVector(value);
    ApplyDriveVelocity(false);
}

void SixAxisJoint::SetTargetAngularVelocity(const Vector3& value)
{
    targetAngularVelocity = ClampJointVector(value);
    ApplyDriveVelocity(true);
}

void SixAxisJoint::SetSecondaryAxis(const Vector3& value)
{
    secondaryAxis = value;
    Joint::OnFrameSettingChanged(kJointFrameRotation);
}

void SixAxisJoint::SetWorldSpaceAxes(bool value)
{
    worldSpaceAxes = value;
    RefreshIfActive();
}

// The refresh finds the own actor in the other slot, so ApplyCommonSettings exchanges the actors
// and recomputes both frames.
void SixAxisJoint::SetSwapBodies(bool value)
{
    swapBodies = value;
    RefreshIfActive();
}

void SixAxisJoint::ComputeWorldFrame(Vector3& anchor, Vector3& axis, Vector3& secondary) const
{
    ComputeWorldFrameWithSecondary(secondaryAxis, worldSpaceAxes, anchor, axis, secondary);
}

void SixAxisJoint::UpdateLocalFrames(uint32_t flags)
{
    if (!sdkJoint)
        return;
    // The own body's frame lives in its own slot, which is 1 while swapped.
    const uint32_t ownSlot = swapBodies ? 1 : 0;
    PhysicsPose own = sdkJoint->GetLocalPose(ownSlot);
    PhysicsPose partner = sdkJoint->GetLocalPose(1 - ownSlot);
    // The own frame goes first whatever its slot, because ComputeLocalFrames knows nothing of
    // swapping.
    ComputeLocalFrames(flags, own, partner);
    sdkJoint->SetLocalPose(ownSlot, own);
    sdkJoint->SetLocalPose(1 - ownSlot, partner);
}

// Sends the complete state and uses sdkJoint without a check, so callers must know that it exists.
// The motions come first because the locking below reads them back from the engine.
void SixAxisJoint::ApplyAll()
{
    auto* six = static_cast<PhysicsSixAxisJoint*>(sdkJoint);
    six->SetMotion(kPhysicsAxisX, motionX);
    six->SetMotion(kPhysicsAxisY, motionY);
    six->SetMotion(kPhysicsAxisZ, motionZ);
    six->SetMotion(kPhysicsAxisSwing1, motionSwingY);
    six->SetMotion(kPhysicsAxisSwing2, motionSwingZ);
    six->SetMotion(kPhysicsAxisTwist, motionTwist);

    // A limited axis whose limit is zero is locked instead.
    auto lockIfLimited = [six](uint32_t axis) {
        // Free and already locked axes are left alone, so a limit of 0 affects only axes the user
        // asked to limit.
        if (six->GetMotion(axis) == kPhysicsMotionLimited)
            six->SetMotion(axis, kPhysicsMotionLocked);
    };
    if (linearLimit.limit == 0.0f)
    {
        for (uint32_t axis : {kPhysicsAxisX, kPhysicsAxisY, kPhysicsAxisZ})
            lockIfLimited(axis);
    }
    else
    {
        float contact =
            linearLimit.contactDistance > 0.0f ? linearLimit.contactDistance : kJointDefaultLinearContactDistance;
        contact = AdjustJointContactDistance(contact, linearLimit.restitution);
        PhysicsJointLinearLimit limit;
        limit.restitution = linearLimit.restitution;
        limit.bounceThreshold = 0.0f;
        limit.stiffness = linearLimitSpring.stiffness;
        limit.damping = linearLimitSpring.damping;
        limit.contactDistance = contact;
        limit.value = linearLimit.limit;
        six->SetLinearLimit(limit);
    }

    PhysicsJointLimitCone cone;
    cone.yAngle = coneLimitY.limit == 0.0f ? kJointTinyConeAngle : JointRadians(coneLimitY.limit);
    cone.zAngle = coneLimitZ.limit == 0.0f ? kJointTinyConeAngle : JointRadians(coneLimitZ.limit);
    // One cone serves both swing axes. Restitution and contact distance come from the Y record,
    // and the Z record adds only its angle.
    cone.contactDistance = AngularContact(coneLimitY.contactDistance, coneLimitY.restitution,
                                          PhysicsDefaultConeContactDistance(cone.yAngle, cone.zAngle));
    cone.restitution = coneLimitY.restitution;
    cone.bounceThreshold = kJointAngularBounceThreshold;
    cone.stiffness = coneSpring.stiffness;
    cone.damping = coneSpring.damping;
    six->SetSwingLimit(cone);
    if (coneLimitY.limit == 0.0f)
        lockIfLimited(kPhysicsAxisSwing1);
    if (coneLimitZ.limit == 0.0f)
        lockIfLimited(kPhysicsAxisSwing2);

    PhysicsJointAngularLimitPair twist;
    twist.lower = JointRadians(twistMinimum.limit);
    twist.upper = JointRadians(twistMaximum.limit);
    // As with the cone, one record speaks for the pair: the minimum supplies contact distance and
    // restitution, the maximum only its angle.
    twist.contactDistance =
        PairContact(twistMinimum.contactDistance, twistMinimum.restitution, twist.lower, twist.upper);
    twist.restitution = twistMinimum.restitution;
    twist.bounceThreshold = kJointAngularBounceThreshold;
    twist.stiffness = twistRangeSpring.stiffness;
    twist.damping = twistRangeSpring.damping;
    six->SetTwistLimit(twist);
    // Equal ends leave no room to turn: with both at 15 degrees a limited twist is locked.
    if (twistMinimum.limit == twistMaximum.limit)
        lockIfLimited(kPhysicsAxisTwist);

    six->SetDrive(kPhysicsDriveX, EngineDrive(driveX));
    six->SetDrive(kPhysicsDriveY, EngineDrive(driveY));
    six->SetDrive(kPhysicsDriveZ, EngineDrive(driveZ));
    // Any mode other than 0 drives the whole rotation with the single slerp drive; mode 0 uses
    // separate twist and swing drives.
    if (rotationDriveMode != 0)
        six->SetDrive(kPhysicsDriveSlerp, EngineDrive(slerpDrive));
    else
    {
        six->SetDrive(kPhysicsDriveTwist, EngineDrive(twistDrive));
        six->SetDrive(kPhysicsDriveSwing, EngineDrive(swingDrive));
    }
    six->SetDrivePosition({targetRotation, targetPosition});
    six->SetDriveVelocity(targetVelocity, targetAngularVelocity);

    six->SetProjectionLinearTolerance(projectionLinearTolerance);
    six->SetProjectionAngularTolerance(JointRadians(projectionAngularTolerance));
    // Only mode 1 turns projection on; any other value leaves it off.
    six->SetConstraintFlag(kPhysicsConstraintProjection, projectionMode == 1);
}

void SixAxisJoint::CreateOrRefresh()
{
    // Success means that the engine joint exists, which ApplyAll relies on.
    if (!EnsureIdentityFramedSdkJoint(CreatePhysicsSixAxisJoint))
        return;
    ApplyAll();
    // The frames land in their slots inside the frame update, so the
    // exchange that swapped bodies need is already done there.
    ApplyCommonSettings(swapBodies);
}
