#pragma once

#include "physics2d/Joint2D.h"

// A motor: degrees per second for rotation, units per second for translation;
// the largest torque (or force, on a prismatic joint).
struct MotorSettings2D
{
    float motorSpeed = 0.0f;
    float maxMotorTorque = kDefaultMaxForce2D;
};

// Degrees.
struct AngleLimitSettings2D
{
    float lowerAngle = 0.0f;
    float upperAngle = kDefaultUpperAngle2D;
};

template <class Pass> void TransferMotorSettings2D(Pass& pass, MotorSettings2D& motor, const char* name)
{
    if (pass.BeginComposite(name, "JointMotor2D", &motor, 0))
    {
        TransferField(pass, motor.motorSpeed, "m_MotorSpeed");
        TransferField(pass, motor.maxMotorTorque, "m_MaximumMotorForce");
        pass.EndComposite();
    }
}

MotorSettings2D ClampMotorSettings2D(const MotorSettings2D& motor);

// Limit states the joints report, as the earlier library did.
enum JointLimitState2D : int32_t
{
    kJointLimitInactive2D = 0,
    kJointLimitAtLower2D = 1,
    kJointLimitAtUpper2D = 2,
    kJointLimitEqual2D = 3,
};
// The state of a value against [lower, upper]; slop: the library's tolerance.
int32_t DeriveLimitState2D(bool enabled, float value, float lower, float upper, float slop);

// The relative angle a joint was made with, kept across rebuilds for a
// setting change and forgotten for a new body or a move while not running.
struct ReferenceAngle2D
{
    bool hasSaved = false;
    float saved = 0.0f; // radians
    void Keep(bool reset, float current, bool hasJoint)
    {
        if (reset)
            hasSaved = false;
        else if (hasJoint)
        {
            saved = current;
            hasSaved = true;
        }
    }
    // Keep, with the angle the kind's library joint was made with.
    template <class LibraryJoint> void KeepFrom(bool reset, const b2Joint* joint)
    {
        Keep(reset, joint ? static_cast<const LibraryJoint*>(joint)->GetReferenceAngle() : 0.0f,
             joint != nullptr);
    }
    float For(const b2Body* own, const b2Body* other) const;
};

// The library side of the motor and limit settings, for the kinds whose
// library joint (LibraryJoint) has them; each does nothing without a joint.
template <class LibraryJoint> void EnableMotor2D(b2Joint* joint, bool value)
{
    if (joint)
        static_cast<LibraryJoint*>(joint)->EnableMotor(value);
}

template <class LibraryJoint> void EnableLimit2D(b2Joint* joint, bool value)
{
    if (joint)
        static_cast<LibraryJoint*>(joint)->EnableLimit(value);
}

// Switches the motor on; speed in the library's unit, maxEffort the largest
// torque (force, on a joint that slides).
template <class LibraryJoint> void DriveMotor2D(b2Joint* joint, float speed, float maxEffort)
{
    if (auto* library = static_cast<LibraryJoint*>(joint))
    {
        library->EnableMotor(true);
        library->SetMotorSpeed(speed);
        if constexpr (requires { library->SetMaxMotorForce(maxEffort); })
            library->SetMaxMotorForce(maxEffort);
        else
            library->SetMaxMotorTorque(maxEffort);
    }
}

// Switches the limits on; lower and upper in the library's unit.
template <class LibraryJoint> void LimitJoint2D(b2Joint* joint, float lower, float upper)
{
    if (auto* library = static_cast<LibraryJoint*>(joint))
    {
        library->EnableLimit(true);
        library->SetLimits(lower, upper);
    }
}

// DeriveLimitState2D of the library joint's limits against its reading value.
template <class LibraryJoint>
int32_t LimitStateOf2D(const b2Joint* joint, float (LibraryJoint::*value)() const, float slop)
{
    const auto* library = static_cast<const LibraryJoint*>(joint);
    if (!library)
        return kJointLimitInactive2D;
    return DeriveLimitState2D(library->IsLimitEnabled(), (library->*value)(), library->GetLowerLimit(),
                              library->GetUpperLimit(), slop);
}

// Hands the loaded motor and limits to the library joint; setting them
// switches them on, so the loaded switches are put back afterwards.
template <class Kind> void ReapplyMotorAndLimits2D(Kind& kind)
{
    const bool motorOn = kind.useMotor;
    const bool limitsOn = kind.useLimits;
    kind.SetMotor(kind.motor);
    kind.SetLimits(kind.limits);
    kind.SetUseMotor(motorOn);
    kind.SetUseLimits(limitsOn);
}

// The motor's switch and settings as the kinds with a motor store them.
template <class Pass> void TransferMotor2D(Pass& pass, bool& useMotor, MotorSettings2D& motor)
{
    TransferField(pass, useMotor, "m_UseMotor");
    pass.Align();
    TransferMotorSettings2D(pass, motor, "m_Motor");
}

// The limits' switch and the angle limits.
template <class Pass> void TransferLimits2D(Pass& pass, bool& useLimits, AngleLimitSettings2D& limits)
{
    TransferField(pass, useLimits, "m_UseLimits");
    pass.Align();
    if (pass.BeginComposite("m_AngleLimits", "JointAngleLimits2D", &limits, 0))
    {
        TransferField(pass, limits.lowerAngle, "m_LowerAngle");
        TransferField(pass, limits.upperAngle, "m_UpperAngle");
        pass.EndComposite();
    }
}

// Pins the anchors together and lets the bodies turn about them.
class RevoluteJoint2D : public PinnedJoint2D
{
    GANNET_CLASS(RevoluteJoint2D, PinnedJoint2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using PinnedJoint2D::PinnedJoint2D;

    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    void CreateJoint() override;
    void DestroyJoint(bool resetReferenceAngle) override;
    template <class Pass> void Transfer(Pass& pass);

    void SetUseMotor(bool value);
    void SetUseLimits(bool value);
    void SetMotor(const MotorSettings2D& value);
    void SetLimits(const AngleLimitSettings2D& value);
    bool GetUseMotor() const { return useMotor; }
    bool GetUseLimits() const { return useLimits; }
    const MotorSettings2D& GetMotor() const { return motor; }
    const AngleLimitSettings2D& GetLimits() const { return limits; }

    int32_t GetLimitState() const;
    float GetJointAngle() const;
    float GetJointSpeed() const;
    float GetReferenceAngle() const;
    float GetMotorTorque(float dt) const;

    MotorSettings2D motor;
    AngleLimitSettings2D limits;
    bool useMotor = false;
    bool useLimits = false;
    ReferenceAngle2D referenceAngle;
};

template <class Pass> void RevoluteJoint2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        TransferMotor2D(pass, useMotor, motor);
        TransferLimits2D(pass, useLimits, limits);
    }
}

// Locks the anchors and the relative angle, rigidly or as an angular spring.
class WeldJoint2D : public PinnedJoint2D
{
    GANNET_CLASS(WeldJoint2D, PinnedJoint2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using PinnedJoint2D::PinnedJoint2D;

    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    void CreateJoint() override;
    void DestroyJoint(bool resetReferenceAngle) override;
    void OnBodyMassChanged() override;
    template <class Pass> void Transfer(Pass& pass);

    void SetDampingRatio(float value);
    void SetFrequency(float value);
    float GetDampingRatio() const { return dampingRatio; }
    float GetFrequency() const { return frequency; }
    float GetReferenceAngle() const;

    float dampingRatio = 0.0f;
    float frequency = 0.0f;
    ReferenceAngle2D referenceAngle;

private:
    void ApplySpring() const;
};

template <class Pass> void WeldJoint2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        TransferSpring2D(pass, dampingRatio, frequency);
    }
}
