#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "platform/physics/PhysicsJoints.h"
#include "platform/physics/PhysicsLayer.h"
#include "object/Component.h"
#include "object/types/SceneObject.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <limits>

class PhysicsBody;
class Transform;

constexpr int32_t kJointClassId = 57;
constexpr int32_t kHingeJointClassId = 59;
constexpr int32_t kFixedJointClassId = 138;
constexpr int32_t kSpringJointClassId = 145;
constexpr int32_t kSwingTwistJointClassId = 144;
constexpr int32_t kSixAxisJointClassId = 153;

// Source line of the refusal of a partner that is the joint's own body.
constexpr int kJointPartnerIsOwnBodyLine = 349;
// The axis of a new joint; a primary axis shorter than the threshold below
// (squared) falls back to X when frames are computed.
inline const Vector3 kJointDefaultPrimaryAxis{1.0f, 0.0f, 0.0f};
constexpr float kJointAxisSquaredLengthFloor = 1e-10f;
// The largest breaking threshold the engine takes; an infinite one becomes it.
constexpr float kJointLargestBreakThreshold = std::numeric_limits<float>::max();

// An infinite threshold reaches the engine as the largest finite value.
inline float EngineBreakThreshold(float value)
{
    return value == std::numeric_limits<float>::infinity() ? kJointLargestBreakThreshold : value;
}

// The rotation whose columns are a, s and a x s (a and s unit and
// perpendicular), normalised.
Quaternion JointFrameRotation(const Vector3& a, const Vector3& s);

// Bounds of the joints' stored values: settings are clamped to them.
constexpr float kJointValueCeiling = 1e10f;
constexpr float kJointValueFloor = -1e10f;

// Contact distances of the engine limits: a bouncy limit acts only right at
// its end; any other is raised to the floor when below the threshold.
constexpr float kJointBouncyContactDistance = 0.001f;
constexpr float kJointContactFloorThreshold = 0.005f;
constexpr float kJointContactFloor = 0.005f;
// The contact distance of a linear limit that names none.
constexpr float kJointDefaultLinearContactDistance = 0.01f;
// The bounce threshold of the swing and twist limits.
constexpr float kJointAngularBounceThreshold = 0.5f;
// A zero cone angle reaches the engine as this (the axis is locked as well).
constexpr float kJointTinyConeAngle = 1e-4f;
// The engine limits of a hinge lie within this many degrees either way.
constexpr float kHingeEngineAngleRange = 180.0f;

// Applies the restitution rule to a contact distance.
inline float AdjustJointContactDistance(float contact, float restitution)
{
    if (restitution > 0.0f)
        return kJointBouncyContactDistance;
    return contact < kJointContactFloorThreshold ? kJointContactFloor : contact;
}

inline float JointRadians(float degrees)
{
    return degrees * (3.14159265358979323846f / 180.0f);
}

// A rotation with a non-finite component becomes the identity.
Quaternion SanitizeJointRotation(const Quaternion& q);

// Whether a reading pass reads data of the first layout; other passes write
// the current one.
template <class Pass> bool ReadsJointVersionOne(Pass& pass)
{
    if constexpr (PassTraits<Pass>::kReadsByName)
        return pass.IsVersion(1);
    else
        return false;
}

// Which parts of the two local frames a setting change rewrites.
enum JointFrameUpdateFlags : uint32_t
{
    kJointFrameRotation = 1,
    kJointFramePosition = 2,
    kJointFrameBoth = 3,
};

// The base of the 3D joints: one engine joint between its body and a partner
// body, or the world when there is none.
class Joint : public Component
{
    GANNET_CLASS(Joint, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;

    void Reset() override;
    void CheckConsistency() override;
    // Creates or refreshes the engine joint while the entity is active, else
    // releases it.
    void WakeAfterLoad(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    void AboutToDestroy() override;

    // Releases a broken engine joint, makes one when there is none, applies
    // the settings. Nothing while the entity lacks a body.
    virtual void CreateOrRefresh() {}
    // Releases the engine joint and wakes both bodies.
    void ReleaseSdkJoint();
    PhysicsJoint* GetSdkJoint() const { return sdkJoint; }

    // Only the reference pass belongs to the base; the concrete classes build
    // their stored forms from the head and tail below.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        if constexpr (PassTraits<Pass>::kRemapsReferences)
            TransferPartnerOnly(pass);
    }

    virtual void SetPrimaryAxis(const Vector3& axis);
    virtual void SetBodyAnchor(const Vector3& anchor);
    virtual void SetPartnerAnchor(const Vector3& anchor);
    virtual void SetAutoPartnerAnchor(bool value);
    virtual void SetBodiesCollide(bool value);
    // Kind: JointFrameUpdateFlags. The values reach the engine when the joint is
    // next created while there is no engine joint.
    virtual void OnFrameSettingChanged(uint32_t kind);

    void SetSolverPreprocessing(bool value);
    void SetBreakingForce(float value);
    void SetBreakingTorque(float value);
    // A partner that is the own body is refused with a logged error.
    void SetPartnerBody(InstanceId id);

    const Vector3& GetPrimaryAxis() const { return primaryAxis; }
    const Vector3& GetBodyAnchor() const { return bodyAnchor; }
    const Vector3& GetPartnerAnchor() const { return partnerAnchor; }
    bool GetAutoPartnerAnchor() const { return autoPartnerAnchor; }
    bool GetBodiesCollide() const { return bodiesCollide; }
    bool GetSolverPreprocessing() const { return solverPreprocessing; }
    float GetBreakingForce() const { return breakingForce; }
    float GetBreakingTorque() const { return breakingTorque; }
    InstanceId GetPartnerBody() const { return partnerBody; }

    // The force and torque the engine joint applied in the last step; zero
    // while the joint has no engine joint.
    virtual void GetConstraintForce(Vector3& linear, Vector3& angular) const;

    // The joint's anchor and axes in world space: the anchor point, the primary
    // axis and a secondary axis perpendicular to it.
    virtual void ComputeWorldFrame(Vector3& anchor, Vector3& axis, Vector3& secondary) const;
    // The partner anchor in world space; with autoAnchor, partnerAnchor is first
    // rewritten so that it meets the body anchor.
    Vector3 GetPartnerAnchorWorld(bool autoAnchor);
    // Rewrites the parts of the two local frames the flags name: frame 0 in the
    // own body's space, frame 1 in the partner's (world space without one).
    void ComputeLocalFrames(uint32_t flags, PhysicsPose& frame0, PhysicsPose& frame1);

    // The body of the joint's entity; null when the entity lacks one (loaded
    // data may), which is logged once.
    PhysicsBody* GetOwnBody() const;
    // The partner body when the id resolves, else null.
    PhysicsBody* GetPartnerBodyObject() const;
    Transform* GetOwnTransform() const;
    // The transform of the partner body's entity; null without a partner.
    Transform* GetPartnerTransform() const;

protected:
    // An engine joint that takes settings: there is one and it is not broken.
    bool HasLiveSdkJoint() const
    {
        return sdkJoint && !(sdkJoint->GetConstraintFlags() & kPhysicsConstraintBroken);
    }
    // Stores a setting; apply passes it on while there is an engine joint that
    // takes settings.
    template <class T, class Apply> void StoreSetting(T& field, const T& value, Apply apply)
    {
        field = value;
        if (HasLiveSdkJoint())
            apply();
    }
    // A setting that decides how the engine joint is made: it is made again
    // while the entity is active.
    void RefreshIfActive();
    bool IsEntityActive() const;
    // The own body's actor (made when missing) and the partner's, for a new
    // engine joint; false without an own body.
    bool GetCreationActors(PhysicsActor*& own, PhysicsActor*& partner) const;
    // Release of a broken engine joint: the first step of every refresh.
    void ReleaseIfBroken();
    // Thresholds, flags, the actors in their slots (the own body in slot 1
    // when swapBodies) and the frames when they changed.
    void ApplyCommonSettings(bool swapBodies);
    // Rewrites the parts of the engine joint's frames that the flags name.
    virtual void UpdateLocalFrames(uint32_t flags);
    void ApplyBreakThresholds();
    void ApplySolverPreprocessing();
    static void WakeJointActors(PhysicsJoint* joint);
    // The first steps of a refresh: a broken engine joint goes, and one is
    // made by make (own actor, partner actor) when there is none.
    template <class Make> bool EnsureSdkJoint(Make make)
    {
        ReleaseIfBroken();
        if (sdkJoint)
            return true;
        PhysicsActor *own, *partner;
        if (!GetCreationActors(own, partner))
            return false;
        sdkJoint = make(own, partner);
        return sdkJoint != nullptr;
    }
    // EnsureSdkJoint for the kinds made with identity frames, after the checks
    // for an own body and an engine; create is the engine's maker of the kind.
    // made, when given, tells whether a new engine joint was made.
    template <class Create> bool EnsureIdentityFramedSdkJoint(Create create, bool* made = nullptr);
    // The primary axis, or X when it is too short to give a direction.
    Vector3 UsablePrimaryAxis() const;
    // The world frame of the kinds that store a secondary axis: both axes made
    // orthonormal, then turned by the own transform unless axesInWorld.
    void ComputeWorldFrameWithSecondary(const Vector3& secondaryAxis, bool axesInWorld, Vector3& anchor,
                                        Vector3& axis, Vector3& secondary) const;

    // Partner reference, body anchor, axis (when withAxis), auto flag, align,
    // partner anchor.
    template <class Pass> void TransferHead(Pass& pass, bool withAxis)
    {
        TransferPartnerOnly(pass);
        TransferVector3(pass, bodyAnchor, "m_Anchor");
        if (withAxis)
            TransferVector3(pass, primaryAxis, "m_Axis");
        TransferField(pass, autoPartnerAnchor, "m_AutoConfigureConnectedAnchor");
        pass.Align();
        TransferVector3(pass, partnerAnchor, "m_ConnectedAnchor");
    }
    // Only the partner reference, for the joints that store no anchors.
    template <class Pass> void TransferPartnerOnly(Pass& pass)
    {
        TransferObjectRef(pass, partnerBody, "m_ConnectedBody", "PPtr<Rigidbody>");
    }
    // Last in every concrete joint; nothing aligns after it.
    template <class Pass> void TransferTail(Pass& pass)
    {
        TransferField(pass, breakingForce, "m_BreakForce");
        TransferField(pass, breakingTorque, "m_BreakTorque");
        TransferField(pass, bodiesCollide, "m_EnableCollision");
        TransferField(pass, solverPreprocessing, "m_EnablePreprocessing");
    }

    bool autoPartnerAnchor = true;
    Vector3 bodyAnchor = Vector3::Zero;
    Vector3 partnerAnchor = Vector3::Zero;
    Vector3 primaryAxis = kJointDefaultPrimaryAxis;
    bool framesDirty = true;
    float breakingForce = std::numeric_limits<float>::infinity();
    float breakingTorque = std::numeric_limits<float>::infinity();
    bool bodiesCollide = false;
    bool solverPreprocessing = true;
    InstanceId partnerBody = 0;
    PhysicsJoint* sdkJoint = nullptr;

private:
    mutable bool missingBodyLogged = false;
};

constexpr int32_t kHingeJointVersion = 1;
// The relative speed below which a hinge limit does not bounce, by default.
constexpr float kHingeDefaultRestitutionThreshold = 0.5f;
// The range of the spring's rest angle, in degrees.
constexpr float kHingeTargetAngleLimit = 180.0f;
// Meta flags of the free-spin switch, stored as an integer.
constexpr uint32_t kHingeSpinFreelyMetaFlags = 0x100;

// Angles in degrees, distances in degrees from the limit.
struct HingeLimitSettings
{
    float lowerAngle = 0.0f;
    float upperAngle = 0.0f;
    float restitution = 0.0f;
    float restitutionThreshold = kHingeDefaultRestitutionThreshold;
    float contactDistance = 0.0f;
};

struct HingeSpringSettings
{
    float stiffness = 0.0f;
    float damping = 0.0f;
    float targetAngle = 0.0f;
};

struct HingeDriveSettings
{
    float targetSpeed = 0.0f;
    float maxForce = 0.0f;
    int32_t spinFreely = 0;
};

// The stored ranges of the hinge's records.
HingeLimitSettings ClampHingeLimits(HingeLimitSettings limits);
HingeSpringSettings ClampHingeSpring(HingeSpringSettings spring);
HingeDriveSettings ClampHingeDrive(HingeDriveSettings drive);

// A joint that turns about one axis.
class HingeJoint : public Joint
{
    GANNET_CLASS(HingeJoint, Joint)
    GANNET_TRANSFER_ENTRIES()
public:
    using Joint::Joint;

    void CheckConsistency() override;
    template <class Pass> void Transfer(Pass& pass);

    void SetLimits(const HingeLimitSettings& value);
    void SetSpring(const HingeSpringSettings& value);
    void SetDrive(const HingeDriveSettings& value);
    void SetLimitsOn(bool value);
    void SetDriveOn(bool value);
    void SetSpringOn(bool value);
    // Degrees per second about the axis; 0 without an engine joint.
    float GetSpeed() const;
    // Degrees, signed; 0 without an engine joint.
    float GetAngle() const;
    void CreateOrRefresh() override;

    const HingeLimitSettings& GetLimits() const { return limits; }
    const HingeSpringSettings& GetSpring() const { return spring; }
    const HingeDriveSettings& GetDrive() const { return drive; }
    bool GetLimitsOn() const { return limitsOn; }
    bool GetDriveOn() const { return driveOn; }
    bool GetSpringOn() const { return springOn; }
    // The spring pulls only while the drive is off.
    bool IsSpringActive() const { return springActive; }

private:
    PhysicsRevoluteJoint* Revolute() const;
    PhysicsSixAxisJoint* SixAxis() const;
    void ApplyLimitValues();
    void ApplyLimitsOn();
    void ApplyTwistMotion();
    void ApplySpring();
    void ApplyDrive();
    // After a switch changed: whether the spring is active, and the engine joint
    // rebuilt when it is the other kind. True when the live engine joint stays
    // and takes the switch.
    bool KeepsEngineKind();
    void Rebuild();
    void RebuildSdkJoint();
    void ApplySettings(const PhysicsPose& frame0, const PhysicsPose& frame1);
    void GetLocalFrames(PhysicsPose& frame0, PhysicsPose& frame1) const;

    HingeLimitSettings limits;
    HingeSpringSettings spring;
    HingeDriveSettings drive;
    Quaternion restRelativeRotation;
    bool limitsOn = false;
    bool driveOn = false;
    bool springOn = false;
    bool springActive = false;
};

template <class Pass> void HingeJoint::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        pass.SetVersion(kHingeJointVersion);
        TransferHead(pass, true);
        TransferField(pass, springOn, "m_UseSpring");
        pass.Align();
        if (pass.BeginComposite("m_Spring", "JointSpring", &spring, 0))
        {
            TransferField(pass, spring.stiffness, "spring");
            TransferField(pass, spring.damping, "damper");
            TransferField(pass, spring.targetAngle, "targetPosition");
            pass.EndComposite();
        }
        TransferField(pass, driveOn, "m_UseMotor");
        pass.Align();
        if (pass.BeginComposite("m_Motor", "JointMotor", &drive, 0))
        {
            TransferField(pass, drive.targetSpeed, "targetVelocity");
            TransferField(pass, drive.maxForce, "force");
            TransferField(pass, drive.spinFreely, "freeSpin", kHingeSpinFreelyMetaFlags);
            pass.EndComposite();
        }
        TransferField(pass, limitsOn, "m_UseLimits");
        pass.Align();
        if (pass.BeginComposite("m_Limits", "JointLimits", &limits, 0))
        {
            TransferField(pass, limits.lowerAngle, "min");
            TransferField(pass, limits.upperAngle, "max");
            if constexpr (PassTraits<Pass>::kReadsByName)
            {
                // Older data kept one bounciness per end; the larger one is the
                // limit's restitution.
                limits.restitution = std::numeric_limits<float>::quiet_NaN();
                TransferField(pass, limits.restitution, "bounciness");
                if (limits.restitution != limits.restitution)
                {
                    float atMinimum = 0.0f, atMaximum = 0.0f;
                    TransferField(pass, atMinimum, "minBounce");
                    TransferField(pass, atMaximum, "maxBounce");
                    limits.restitution = atMinimum > atMaximum ? atMinimum : atMaximum;
                }
            }
            else
                TransferField(pass, limits.restitution, "bounciness");
            TransferField(pass, limits.restitutionThreshold, "bounceMinVelocity");
            TransferField(pass, limits.contactDistance, "contactDistance");
            pass.EndComposite();
        }
        TransferTail(pass);
    }
}

// A joint that keeps two bodies in their relative pose.
class FixedJoint : public Joint
{
    GANNET_CLASS(FixedJoint, Joint)
    GANNET_TRANSFER_ENTRIES()
public:
    using Joint::Joint;

    void Reset() override;
    void CreateOrRefresh() override;

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        if constexpr (!PassTraits<Pass>::kRemapsReferences)
        {
            TransferPartnerOnly(pass);
            TransferTail(pass);
        }
    }
};

constexpr int32_t kSpringJointVersion = 2;
constexpr float kSpringDefaultStiffness = 10.0f;
constexpr float kSpringDefaultDamping = 0.2f;
constexpr float kSpringDefaultLengthTolerance = 0.025f;
// The smallest distance error a spring tolerates.
constexpr float kSpringLengthToleranceFloor = 0.001f;

// A joint that keeps its two anchors within a distance range and pulls them
// back with a spring when they leave it.
class SpringJoint : public Joint
{
    GANNET_CLASS(SpringJoint, Joint)
    GANNET_TRANSFER_ENTRIES()
public:
    using Joint::Joint;

    void Reset() override;
    void CheckConsistency() override;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        if constexpr (!PassTraits<Pass>::kRemapsReferences)
        {
            pass.SetVersion(kSpringJointVersion);
            TransferHead(pass, false);
            TransferField(pass, stiffness, "m_Spring");
            TransferField(pass, damping, "m_Damper");
            TransferField(pass, minLength, "m_MinDistance");
            TransferField(pass, maxLength, "m_MaxDistance");
            TransferField(pass, lengthTolerance, "m_Tolerance");
            TransferTail(pass);
        }
    }

    void SetStiffness(float value);
    void SetDamping(float value);
    void SetMinLength(float value);
    void SetMaxLength(float value);
    void SetLengthTolerance(float value);
    float GetStiffness() const { return stiffness; }
    float GetDamping() const { return damping; }
    float GetMinLength() const { return minLength; }
    float GetMaxLength() const { return maxLength; }
    float GetLengthTolerance() const { return lengthTolerance; }
    void CreateOrRefresh() override;

private:
    PhysicsDistanceJoint* Distance() const;
    // The engine's range is ordered; the stored fields are not.
    void ApplyLengths();

    float minLength = 0.0f;
    float maxLength = 0.0f;
    float stiffness = kSpringDefaultStiffness;
    float damping = kSpringDefaultDamping;
    float lengthTolerance = kSpringDefaultLengthTolerance;
};

// Softens a limit; 0, 0 is a hard limit.
struct JointSpringSettings
{
    float stiffness = 0.0f;
    float damping = 0.0f;
};

// An angular limit in degrees (a distance for linear limits).
struct JointLimitSettings
{
    float limit = 0.0f;
    float restitution = 0.0f;
    float contactDistance = 0.0f;
};

template <class Pass> void TransferJointSpring(Pass& pass, JointSpringSettings& spring, const char* name)
{
    if (pass.BeginComposite(name, "SoftJointLimitSpring", &spring, 0))
    {
        TransferField(pass, spring.stiffness, "spring");
        TransferField(pass, spring.damping, "damper");
        pass.EndComposite();
    }
}

template <class Pass> void TransferJointLimit(Pass& pass, JointLimitSettings& limit, const char* name)
{
    if (pass.BeginComposite(name, "SoftJointLimit", &limit, 0))
    {
        TransferField(pass, limit.limit, "limit");
        TransferField(pass, limit.restitution, "bounciness");
        TransferField(pass, limit.contactDistance, "contactDistance");
        pass.EndComposite();
    }
}

constexpr int32_t kSwingTwistJointVersion = 2;
inline const Vector3 kJointDefaultSecondaryAxis{0.0f, 1.0f, 0.0f};
// The twist range in degrees; its upper end also bounds the cone angles.
constexpr float kJointTwistRangeLimit = 177.0f;
// A cone angle other than 0 is at least this, in degrees.
constexpr float kJointMinimumConeAngle = 0.1f;
constexpr float kSwingTwistDefaultTwistMinimum = -20.0f;
constexpr float kSwingTwistDefaultTwistMaximum = 70.0f;
constexpr float kSwingTwistDefaultConeAngle = 40.0f;
constexpr float kJointDefaultProjectionDistance = 0.1f;
constexpr float kJointDefaultProjectionAngle = 180.0f;
constexpr float kJointMaximumProjectionAngle = 180.0f;

// Stored ranges shared by the swing-twist and six-axis joints.
JointLimitSettings ClampTwistLimit(JointLimitSettings limit);
JointLimitSettings ClampConeLimit(JointLimitSettings limit);
JointSpringSettings ClampJointSpring(JointSpringSettings spring);

// A joint that lets the partner twist about the axis within a range and swing
// away from it within an elliptic cone.
class SwingTwistJoint : public Joint
{
    GANNET_CLASS(SwingTwistJoint, Joint)
    GANNET_TRANSFER_ENTRIES()
public:
    using Joint::Joint;

    void Reset() override;
    void CheckConsistency() override;
    template <class Pass> void Transfer(Pass& pass);

    void SetSecondaryAxis(const Vector3& axis);
    // The minimum is lowered to the maximum when above it, the maximum raised
    // to the minimum when below it.
    void SetTwistMinimum(const JointLimitSettings& value);
    void SetTwistMaximum(const JointLimitSettings& value);
    void SetConeLimitY(const JointLimitSettings& value);
    void SetConeLimitZ(const JointLimitSettings& value);
    void SetTwistRangeSpring(const JointSpringSettings& value);
    void SetConeSpring(const JointSpringSettings& value);
    void SetProjectionOn(bool value);
    void SetProjectionLinearTolerance(float value);
    void SetProjectionAngularTolerance(float degrees);

    const Vector3& GetSecondaryAxis() const { return secondaryAxis; }
    const JointSpringSettings& GetTwistRangeSpring() const { return twistRangeSpring; }
    const JointLimitSettings& GetTwistMinimum() const { return twistMinimum; }
    const JointLimitSettings& GetTwistMaximum() const { return twistMaximum; }
    const JointSpringSettings& GetConeSpring() const { return coneSpring; }
    const JointLimitSettings& GetConeLimitY() const { return coneLimitY; }
    const JointLimitSettings& GetConeLimitZ() const { return coneLimitZ; }
    bool GetProjectionOn() const { return projectionOn; }
    float GetProjectionLinearTolerance() const { return projectionLinearTolerance; }
    float GetProjectionAngularTolerance() const { return projectionAngularTolerance; }

    void ComputeWorldFrame(Vector3& anchor, Vector3& axis, Vector3& secondary) const override;
    void CreateOrRefresh() override;

private:
    friend class SixAxisJoint;
    PhysicsSixAxisJoint* SixAxis() const;
    void ApplyTwistEnd(const JointLimitSettings& record, bool minimum);
    void ApplyConeAxis(const JointLimitSettings& record, bool aboutY);
    void ApplyTwistRangeSpring();
    void ApplyConeSpring();
    // Version-1 limits carried their own spring.
    struct SoftLimitV1
    {
        float limit = 0.0f;
        float restitution = 0.0f;
        float stiffness = 0.0f;
        float damping = 0.0f;
    };
    template <class Pass> static void TransferSoftLimitV1(Pass& pass, SoftLimitV1& record, const char* name)
    {
        if (pass.BeginComposite(name, "SoftJointLimit", &record, 0))
        {
            TransferField(pass, record.limit, "limit");
            TransferField(pass, record.restitution, "bounciness");
            TransferField(pass, record.stiffness, "spring");
            TransferField(pass, record.damping, "damper");
            pass.EndComposite();
        }
    }
    // The pair's spring takes the larger stiffness and damping; the limits
    // keep angle and restitution with no contact distance.
    static void ConvertSoftLimitsV1(const SoftLimitV1& a, const SoftLimitV1& b, JointSpringSettings& spring,
                                    JointLimitSettings& limitA, JointLimitSettings& limitB);

    // The twist and cone records are the same in the swing-twist and six-axis
    // joints (Kind); only their stored names differ, given in stored order.
    struct AngularRecordNames
    {
        const char* twistSpring;
        const char* twistMinimum;
        const char* twistMaximum;
        const char* coneSpring;
        const char* coneY;
        const char* coneZ;
    };
    template <class Pass, class Kind>
    static void TransferAngularRecords(Pass& pass, Kind& joint, const AngularRecordNames& names);
    // The stored ranges of the twist and cone records and the projection
    // tolerances.
    template <class Kind> static void ClampAngularRecords(Kind& joint);

    Vector3 secondaryAxis = kJointDefaultSecondaryAxis;
    JointSpringSettings twistRangeSpring;
    JointLimitSettings twistMinimum;
    JointLimitSettings twistMaximum;
    JointSpringSettings coneSpring;
    JointLimitSettings coneLimitY;
    JointLimitSettings coneLimitZ;
    bool projectionOn = false;
    float projectionLinearTolerance = 0.0f;
    float projectionAngularTolerance = 0.0f;
};

template <class Pass, class Kind>
void SwingTwistJoint::TransferAngularRecords(Pass& pass, Kind& joint, const AngularRecordNames& names)
{
    if (ReadsJointVersionOne(pass))
    {
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            // The first layout kept a spring in each limit record.
            SoftLimitV1 low, high, coneY, coneZ;
            TransferSoftLimitV1(pass, low, names.twistMinimum);
            TransferSoftLimitV1(pass, high, names.twistMaximum);
            TransferSoftLimitV1(pass, coneY, names.coneY);
            TransferSoftLimitV1(pass, coneZ, names.coneZ);
            ConvertSoftLimitsV1(low, high, joint.twistRangeSpring, joint.twistMinimum, joint.twistMaximum);
            ConvertSoftLimitsV1(coneY, coneZ, joint.coneSpring, joint.coneLimitY, joint.coneLimitZ);
        }
        return;
    }
    TransferJointSpring(pass, joint.twistRangeSpring, names.twistSpring);
    TransferJointLimit(pass, joint.twistMinimum, names.twistMinimum);
    TransferJointLimit(pass, joint.twistMaximum, names.twistMaximum);
    TransferJointSpring(pass, joint.coneSpring, names.coneSpring);
    TransferJointLimit(pass, joint.coneLimitY, names.coneY);
    TransferJointLimit(pass, joint.coneLimitZ, names.coneZ);
}

template <class Pass> void SwingTwistJoint::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        pass.SetVersion(kSwingTwistJointVersion);
        TransferHead(pass, true);
        TransferVector3(pass, secondaryAxis, "m_SwingAxis");
        TransferAngularRecords(pass, *this,
                               {"m_TwistLimitSpring", "m_LowTwistLimit", "m_HighTwistLimit",
                                "m_SwingLimitSpring", "m_Swing1Limit", "m_Swing2Limit"});
        TransferField(pass, projectionOn, "m_EnableProjection");
        pass.Align();
        TransferField(pass, projectionLinearTolerance, "m_ProjectionDistance");
        TransferField(pass, projectionAngularTolerance, "m_ProjectionAngle");
        TransferTail(pass);
    }
}

constexpr int32_t kSixAxisJointVersion = 2;
constexpr int32_t kJointDriveRecordVersion = 3;
// Motions of an axis.
constexpr int32_t kJointMotionLocked = 0;
constexpr int32_t kJointMotionLimited = 1;
constexpr int32_t kJointMotionFree = 2;

struct JointDriveSettings
{
    float driveStiffness = 0.0f;
    float driveDamping = 0.0f;
    float driveForceLimit = kJointLargestBreakThreshold;
};

// Drive records before the third record layout had no force limit: they
// load an unlimited one.
template <class Pass> void TransferJointDrive(Pass& pass, JointDriveSettings& drive, const char* name)
{
    if (!pass.BeginComposite(name, "JointDrive", &drive, 0))
        return;
    pass.SetVersion(kJointDriveRecordVersion);
    TransferField(pass, drive.driveStiffness, "positionSpring");
    TransferField(pass, drive.driveDamping, "positionDamper");
    if (!ReadsJointVersionOne(pass))
        TransferField(pass, drive.driveForceLimit, "maximumForce");
    else
        drive.driveForceLimit = kJointLargestBreakThreshold;
    pass.EndComposite();
}

// A joint with a motion, limit and drive per axis.
class SixAxisJoint : public Joint
{
    GANNET_CLASS(SixAxisJoint, Joint)
    GANNET_TRANSFER_ENTRIES()
public:
    using Joint::Joint;

    void Reset() override;
    void CheckConsistency() override;
    template <class Pass> void Transfer(Pass& pass);

    void ComputeWorldFrame(Vector3& anchor, Vector3& axis, Vector3& secondary) const override;
    void CreateOrRefresh() override;

    void SetLinearMotionX(int32_t value);
    void SetLinearMotionY(int32_t value);
    void SetLinearMotionZ(int32_t value);
    void SetTwistMotion(int32_t value);
    void SetSwingMotionY(int32_t value);
    void SetSwingMotionZ(int32_t value);
    void SetLinearLimit(const JointLimitSettings& value);
    void SetTwistMinimum(const JointLimitSettings& value);
    void SetTwistMaximum(const JointLimitSettings& value);
    void SetConeLimitY(const JointLimitSettings& value);
    void SetConeLimitZ(const JointLimitSettings& value);
    void SetLinearLimitSpring(const JointSpringSettings& value);
    void SetTwistRangeSpring(const JointSpringSettings& value);
    void SetConeSpring(const JointSpringSettings& value);
    void SetDriveX(const JointDriveSettings& value);
    void SetDriveY(const JointDriveSettings& value);
    void SetDriveZ(const JointDriveSettings& value);
    void SetTwistDrive(const JointDriveSettings& value);
    void SetSwingDrive(const JointDriveSettings& value);
    void SetSlerpDrive(const JointDriveSettings& value);
    void SetRotationDriveMode(int32_t value);
    void SetProjectionMode(int32_t value);
    void SetProjectionLinearTolerance(float value);
    void SetProjectionAngularTolerance(float degrees);
    void SetTargetPosition(const Vector3& value);
    void SetTargetRotation(const Quaternion& value);
    void SetTargetVelocity(const Vector3& value);
    void SetTargetAngularVelocity(const Vector3& value);
    void SetSecondaryAxis(const Vector3& value);
    void SetWorldSpaceAxes(bool value);
    void SetSwapBodies(bool value);

protected:
    // While swapBodies is set the own body's frame goes to slot 1, in full and
    // partial updates alike.
    void UpdateLocalFrames(uint32_t flags) override;

private:
    PhysicsSixAxisJoint* Engine() const;
    void ApplyAll();
    void AfterChange();
    // Pass one part of the drive target on to a live engine joint, keeping the
    // engine's other part.
    void ApplyDrivePose(bool rotation);
    void ApplyDriveVelocity(bool angular);

public:
    int32_t motionX = kJointMotionFree;
    int32_t motionY = kJointMotionFree;
    int32_t motionZ = kJointMotionFree;
    int32_t motionTwist = kJointMotionFree;
    int32_t motionSwingY = kJointMotionFree;
    int32_t motionSwingZ = kJointMotionFree;
    JointSpringSettings linearLimitSpring;
    JointLimitSettings linearLimit;
    JointSpringSettings twistRangeSpring;
    JointLimitSettings twistMinimum;
    JointLimitSettings twistMaximum;
    JointSpringSettings coneSpring;
    JointLimitSettings coneLimitY;
    JointLimitSettings coneLimitZ;
    JointDriveSettings driveX;
    JointDriveSettings driveY;
    JointDriveSettings driveZ;
    JointDriveSettings swingDrive;
    JointDriveSettings twistDrive;
    JointDriveSettings slerpDrive;
    int32_t projectionMode = 0;
    float projectionLinearTolerance = kJointDefaultProjectionDistance;
    float projectionAngularTolerance = kJointDefaultProjectionAngle;
    int32_t rotationDriveMode = 0;
    bool worldSpaceAxes = false;
    bool swapBodies = false;
    Vector3 targetPosition = Vector3::Zero;
    Quaternion targetRotation;
    Vector3 targetVelocity = Vector3::Zero;
    Vector3 targetAngularVelocity = Vector3::Zero;
    Vector3 secondaryAxis = kJointDefaultSecondaryAxis;
};

template <class Pass> void SixAxisJoint::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        pass.SetVersion(kSixAxisJointVersion);
        TransferHead(pass, true);
        TransferVector3(pass, secondaryAxis, "m_SecondaryAxis");
        TransferField(pass, motionX, "m_XMotion");
        TransferField(pass, motionY, "m_YMotion");
        TransferField(pass, motionZ, "m_ZMotion");
        TransferField(pass, motionTwist, "m_AngularXMotion");
        TransferField(pass, motionSwingY, "m_AngularYMotion");
        TransferField(pass, motionSwingZ, "m_AngularZMotion");
        if (ReadsJointVersionOne(pass))
        {
            if constexpr (PassTraits<Pass>::kReadsByName)
            {
                SwingTwistJoint::SoftLimitV1 linear;
                SwingTwistJoint::TransferSoftLimitV1(pass, linear, "m_LinearLimit");
                linearLimitSpring = {linear.stiffness, linear.damping};
                linearLimit = {linear.limit, linear.restitution, 0.0f};
            }
        }
        else
        {
            TransferJointSpring(pass, linearLimitSpring, "m_LinearLimitSpring");
            TransferJointLimit(pass, linearLimit, "m_LinearLimit");
        }
        SwingTwistJoint::TransferAngularRecords(
            pass, *this,
            {"m_AngularXLimitSpring", "m_LowAngularXLimit", "m_HighAngularXLimit", "m_AngularYZLimitSpring",
             "m_AngularYLimit", "m_AngularZLimit"});
        TransferVector3(pass, targetPosition, "m_TargetPosition");
        TransferVector3(pass, targetVelocity, "m_TargetVelocity");
        TransferJointDrive(pass, driveX, "m_XDrive");
        TransferJointDrive(pass, driveY, "m_YDrive");
        TransferJointDrive(pass, driveZ, "m_ZDrive");
        TransferQuaternion(pass, targetRotation, "m_TargetRotation");
        TransferVector3(pass, targetAngularVelocity, "m_TargetAngularVelocity");
        TransferField(pass, rotationDriveMode, "m_RotationDriveMode");
        TransferJointDrive(pass, twistDrive, "m_AngularXDrive");
        TransferJointDrive(pass, swingDrive, "m_AngularYZDrive");
        TransferJointDrive(pass, slerpDrive, "m_SlerpDrive");
        TransferField(pass, projectionMode, "m_ProjectionMode");
        TransferField(pass, projectionLinearTolerance, "m_ProjectionDistance");
        TransferField(pass, projectionAngularTolerance, "m_ProjectionAngle");
        TransferField(pass, worldSpaceAxes, "m_ConfiguredInWorldSpace");
        TransferField(pass, swapBodies, "m_SwapBodies");
        pass.Align();
        TransferTail(pass);
    }
}
