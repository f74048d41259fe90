#pragma once

#include "core/containers/ListNode.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "object/Behaviour.h"
#include "object/MessageRegistry.h"
#include "physics2d/Physics2DConstants.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <box2d/b2_math.h>

#include <cstdint>

class b2Body;
class b2Joint;
struct b2JointDef;
class Body2D;
class Transform;

constexpr int16_t kJoint2DVersion = 4;
constexpr uint32_t kJoint2DLogMode = 512;
// Source lines of the joints' log records.
constexpr int kJoint2DSameBodyLine = 610;
constexpr int kJoint2DNoPartnerLine = 620;
constexpr int kJoint2DWithoutBodyLine = 630;
constexpr int kJoint2DZeroScaleLine = 640;

// The kinds' joint type numbers, kept as our own values whatever the library calls them.
enum JointKind2D : int32_t
{
    kJointKindRevolute2D = 1,
    kJointKindPrismatic2D = 2,
    kJointKindDistance2D = 3,
    kJointKindTarget2D = 5,
    kJointKindWheel2D = 7,
    kJointKindWeld2D = 8,
    kJointKindFriction2D = 9,
    kJointKindRope2D = 10,
    kJointKindMotor2D = 11,
};

// Sent to a joint's entity when the joint breaks; the joint is the argument.
extern MessageDescriptor kJointBroken2DMessage;

// A finite vector, or zero.
inline Vector2 FiniteOrZero2D(const Vector2& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) ? v : Vector2(0.0f, 0.0f);
}

// A spring's damping ratio and frequency, as every sprung kind bounds them.
inline float ClampDampingRatio2D(float value)
{
    return Clamp2D(value, 0.0f, kDefaultUnit2D);
}

inline float ClampFrequency2D(float value)
{
    return Clamp2D(value, 0.0f, kMaximumValue2D);
}

// A spring's damping ratio and frequency as the sprung kinds store them.
template <class Pass> void TransferSpring2D(Pass& pass, float& dampingRatio, float& frequency)
{
    TransferField(pass, dampingRatio, "m_DampingRatio");
    TransferField(pass, frequency, "m_Frequency");
}

// The switch that fits a setting when the joint is built, padded. Data of
// version 3 and before was made without the fitting: it reads as off.
template <class Pass> void TransferAutoSwitch2D(Pass& pass, bool& value, const char* name)
{
    TransferField(pass, value, name);
    pass.Align();
    if constexpr (PassTraits<Pass>::kReadsByName)
        if (pass.IsVersionAtMost(3))
            value = false;
}

// The base of the 2D joints: one library joint between the own entity's body
// (body A) and a connected body or the world's ground body (body B).
class Joint2D : public Behaviour
{
    GANNET_CLASS(Joint2D, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    Joint2D(MemoryCategory category, int32_t creationMode);
    ~Joint2D() override;

    static void InitType();

    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    void AttachToUpdater() override;
    void DetachFromUpdater() override;
    void AboutToDestroy() override;

    template <class Pass> void Transfer(Pass& pass);

    // Builds the library joint; each kind fills its definition.
    virtual void CreateJoint() {}
    virtual void DestroyJoint(bool resetReferenceAngle);
    virtual bool PartnerBodyIsBodyA() const { return false; }
    virtual bool UsesPartnerBody() const { return true; }
    // A body of the joint lost its library body (flag: forget the reference angle).
    virtual void OnBodyRemoved(bool flag) { DestroyJoint(flag); }
    // A body was moved; idle: the world is not running.
    virtual void OnBodyMoved(bool idle)
    {
        if (idle)
            RecreateJoint(true);
    }
    // A body's mass changed: springs given by a frequency follow it.
    virtual void OnBodyMassChanged() {}

    void SetPartnerBody(InstanceId id);
    InstanceId GetPartnerBody() const { return partnerBody; }
    void SetEnableCollision(bool value);
    bool GetEnableCollision() const { return enableCollision; }
    void SetBreakForce(float value);
    void SetBreakTorque(float value);
    float GetBreakForce() const { return breakForce; }
    float GetBreakTorque() const { return breakTorque; }
    Vector2 GetReactionForce(float dt) const;
    float GetReactionTorque(float dt) const;
    void RecreateJoint(bool resetReferenceAngle);

    b2Joint* GetB2Joint() const { return joint; }
    // The own entity's body (made first when missing); null without one, logged once.
    b2Body* GetOwnB2Body();
    // The connected body (made first when missing), else the ground body.
    b2Body* GetConnectedB2Body();
    Body2D* GetOwnBody2D() const;
    Body2D* GetPartnerBody2D() const;
    Transform* GetOwnTransform() const;
    Transform* GetPartnerTransform() const;

    struct BreakNode : ListNode
    {
        Joint2D* joint = nullptr;
    } breakNode;

    InstanceId partnerBody = 0;
    bool enableCollision = false;
    float breakForce = kNoBreakLimit2D;
    float breakTorque = kNoBreakLimit2D;
    bool createdWhileRunning = false;
    InstanceId partnerBodyAtBuild = 0;

protected:
    // The own entity effectively active with a body, and the connected entity
    // active when the connected body resolves.
    bool CanBuild() const;
    // CanBuild, then both library bodies (made first when missing): false when
    // the joint cannot be built or either body is missing.
    bool GetBuildBodies(b2Body*& own, b2Body*& other);
    b2Joint* CreateJointFromDefinition(b2JointDef& def, const b2Vec2* targetAnchorB = nullptr);
    void UpdateBreakableLink();
    // The own entity's approximate world scale, or the fallback without a transform.
    Vector3 OwnScale() const;

    b2Joint* joint = nullptr;

private:
    mutable bool missingBodyLogged = false;
};

template <class Pass> void Joint2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    const uint32_t partnerFlags = UsesPartnerBody() ? 0u : 1u;
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        TransferObjectRef(pass, partnerBody, "m_ConnectedRigidbody", "PPtr<Rigidbody2D>", partnerFlags);
        return;
    }
    else
    {
        pass.SetVersion(kJoint2DVersion);
        TransferField(pass, enableCollision, "m_EnableCollision", partnerFlags);
        pass.Align();
        TransferObjectRef(pass, partnerBody, "m_ConnectedRigidbody", "PPtr<Rigidbody2D>", partnerFlags);
        TransferField(pass, breakForce, "m_BreakForce", 1);
        TransferField(pass, breakTorque, "m_BreakTorque", 1);
    }
}

// The base of the kinds that attach at an anchor on each body.
class PinnedJoint2D : public Joint2D
{
    GANNET_CLASS(PinnedJoint2D, Joint2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using Joint2D::Joint2D;

    void Reset() override;
    void CheckConsistency() override;
    template <class Pass> void Transfer(Pass& pass);

    virtual void SetAnchor(const Vector2& value);
    virtual void SetPartnerAnchor(const Vector2& value);
    void SetAutoPartnerAnchor(bool value);
    const Vector2& GetAnchor() const { return anchor; }
    const Vector2& GetPartnerAnchor() const { return partnerAnchor; }
    bool GetAutoPartnerAnchor() const { return autoPartnerAnchor; }

    // The anchors in the bodies' frames (scaled); with the automatic partner
    // anchor and a joint not made while running, partnerAnchor is rewritten so
    // the joint starts satisfied. Needs both library bodies.
    void ComputeAnchors(b2Vec2& outAnchorA, b2Vec2& outAnchorB);
    float GetAnchorsWorldDistance(const b2Vec2& anchorA, const b2Vec2& anchorB);

    Vector2 anchor;
    Vector2 partnerAnchor;
    bool autoPartnerAnchor = true;

protected:
    Vector3 PartnerScale() const;

private:
    bool zeroScaleLogged = false;
};

template <class Pass> void PinnedJoint2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        TransferAutoSwitch2D(pass, autoPartnerAnchor, "m_AutoConfigureConnectedAnchor");
        TransferVector2(pass, anchor, "m_Anchor");
        TransferVector2(pass, partnerAnchor, "m_ConnectedAnchor");
    }
}

// Degrees and radians at the library boundary.
constexpr float kDegreesToRadians2D = 3.14159265358979f / 180.0f;
constexpr float kRadiansToDegrees2D = 180.0f / 3.14159265358979f;

// A reading of the kind's library joint, 0 without one.
template <class LibraryJoint> float ReadJoint2D(const b2Joint* joint, float (LibraryJoint::*read)() const)
{
    return joint ? (static_cast<const LibraryJoint*>(joint)->*read)() : 0.0f;
}

// An angle or angular speed of the library joint, in degrees.
template <class LibraryJoint>
float ReadJointDegrees2D(const b2Joint* joint, float (LibraryJoint::*read)() const)
{
    return ReadJoint2D(joint, read) * kRadiansToDegrees2D;
}

// A force or torque the library joint applied over the last step of dt
// seconds; 0 without a joint or for a step too short to divide by.
template <class LibraryJoint>
float ReadJointPerStep2D(const b2Joint* joint, float dt, float (LibraryJoint::*read)(float) const)
{
    if (!joint || !(dt >= kMinimumExtent2D))
        return 0.0f;
    return (static_cast<const LibraryJoint*>(joint)->*read)(1.0f / dt);
}
