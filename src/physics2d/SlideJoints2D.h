/*
 * Declares two joints that slide along an axis, with their limit and suspension settings and the
 * templates that store them. The public fields hold the settings whether or not a library joint
 * exists, and CreateJoint builds from them. Transfer lists the fields once for the different kinds
 * of pass, so the names and the order of the calls are part of the stored format. Passes that
 * remap references skip these settings, which hold none.
 */
#pragma once

#include "physics2d/RevoluteJoints2D.h"

// Units along the axis.
struct TranslationLimitSettings2D
{
    // Both default to 0, so limits switched on without values leave no travel along the axis and
    // report kJointLimitEqual2D.
    float lowerTranslation = 0.0f;
    float upperTranslation = 0.0f;
};

// The limits' switch and the translation limits.
template <class Pass> void TransferLimits2D(Pass& pass, bool& useLimits, TranslationLimitSettings2D& limits)
{
    TransferField(pass, useLimits, "m_UseLimits");
    // Pads after the bool so that the floats that follow start aligned; dropping it would shift
    // the stored layout.
    pass.Align();
    if (pass.BeginComposite("m_TranslationLimits", "JointTranslationLimits2D", &limits, 0))
    {
        TransferField(pass, limits.lowerTranslation, "m_LowerTranslation");
        TransferField(pass, limits.upperTranslation, "m_UpperTranslation");
        pass.EndComposite();
    }
}

// The wheel's spring along its axis; angle: the axis direction in degrees.
struct SuspensionSettings2D
{
    float dampingRatio = kDefaultSuspensionDamping2D;
    float frequency = kDefaultSuspensionFrequency2D;
    float angle = kDefaultSuspensionAngle2D;
};

// Lets the bodies move relative to each other along one axis only.
class PrismaticJoint2D : public PinnedJoint2D
{
    GANNET_CLASS(PrismaticJoint2D, PinnedJoint2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using PinnedJoint2D::PinnedJoint2D;

    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    void CreateJoint() override;
    void DestroyJoint(bool resetReferenceAngle) override;
    template <class Pass> void Transfer(Pass& pass);

    void SetAngle(float value);
    float GetAngle() const { return angle; }
    // Only stores the switch; the angle is measured at the next CreateJoint, if the joint was not
    // created while running.
    void SetAutoAngle(bool value) { autoAngle = value; }
    bool GetAutoAngle() const { return autoAngle; }
    void SetUseMotor(bool value);
    void SetUseLimits(bool value);
    void SetMotor(const MotorSettings2D& value);
    void SetLimits(const TranslationLimitSettings2D& value);
    bool GetUseMotor() const { return useMotor; }
    bool GetUseLimits() const { return useLimits; }
    const MotorSettings2D& GetMotor() const { return motor; }
    const TranslationLimitSettings2D& GetLimits() const { return limits; }

    int32_t GetLimitState() const;
    float GetReferenceAngle() const;
    float GetJointTranslation() const;
    float GetJointSpeed() const;
    float GetMotorForce(float dt) const;

    // Degrees; CreateJoint turns it into localAxisA, and AutoAngle may overwrite it.
    float angle = 0.0f;
    MotorSettings2D motor;
    TranslationLimitSettings2D limits;
    bool useMotor = false;
    bool useLimits = false;
    bool autoAngle = true;
    // Runtime state that Transfer leaves out; DestroyJoint fills it and CreateJoint reads it.
    ReferenceAngle2D referenceAngle;

private:
    void AutoAngle(const b2Vec2& anchorA, const b2Vec2& anchorB);
};

template <class Pass> void PrismaticJoint2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        TransferField(pass, autoAngle, "m_AutoConfigureAngle");
        pass.Align();
        TransferField(pass, angle, "m_Angle");
        TransferMotor2D(pass, useMotor, motor);
        TransferLimits2D(pass, useLimits, limits);
        // The upgrades change values just read, so they run after all the fields.
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            // The oldest data measured the axis from another direction; the
            // next versions kept the motor speed in degrees and had no
            // automatic angle.
            if (pass.IsVersionAtMost(1))
                angle -= kPrismaticAngleOffset2D;
            else if (pass.IsVersionAtMost(3))
            {
                // Reached by versions 2 and 3. Without this the default of true would let
                // CreateJoint replace the stored angle.
                autoAngle = false;
                // A stored 180 becomes about 3.1416.
                motor.motorSpeed *= 3.14159265358979f / 180.0f;
            }
        }
    }
}

// A wheel: the connected body slides on a sprung axis and turns freely.
class WheelJoint2D : public PinnedJoint2D
{
    GANNET_CLASS(WheelJoint2D, PinnedJoint2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using PinnedJoint2D::PinnedJoint2D;

    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    void CreateJoint() override;
    // The spring is worked out from body masses, so it is refreshed here.
    void OnBodyMassChanged() override;
    template <class Pass> void Transfer(Pass& pass);

    void SetUseMotor(bool value);
    void SetMotor(const MotorSettings2D& value);
    void SetSuspension(const SuspensionSettings2D& value);
    bool GetUseMotor() const { return useMotor; }
    const MotorSettings2D& GetMotor() const { return motor; }
    const SuspensionSettings2D& GetSuspension() const { return suspension; }

    float GetJointTranslation() const;
    float GetMotorTorque(float dt) const;

    SuspensionSettings2D suspension;
    MotorSettings2D motor;
    bool useMotor = false;

private:
    // Const because it changes the library joint and none of the fields.
    void ApplySpring() const;
};

template <class Pass> void WheelJoint2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        if (pass.BeginComposite("m_Suspension", "JointSuspension2D", &suspension, 0))
        {
            // Nested in the composite, so these names belong to m_Suspension and not to the joint
            // itself.
            TransferSpring2D(pass, suspension.dampingRatio, suspension.frequency);
            TransferField(pass, suspension.angle, "m_Angle");
            pass.EndComposite();
        }
        TransferMotor2D(pass, useMotor, motor);
    }
}
