/*
 * Declares two joint components: one holds a relative pose between two bodies, the other pulls a
 * point of one body to a world target. Their fields are the stored settings, and the setters also
 * carry a change to the live Box2D joint. The auto flags are the exception, as they are read when
 * CreateJoint runs. Each Transfer template passes the base class's data first and then its own
 * fields in a fixed order.
 */
#pragma once

#include "physics2d/Joint2D.h"

// Drives the connected body towards a position and angle relative to the own
// body, within a force and a torque.
class MotorJoint2D : public Joint2D
{
    GANNET_CLASS(MotorJoint2D, Joint2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using Joint2D::Joint2D;

    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    void CreateJoint() override;
    template <class Pass> void Transfer(Pass& pass);

    void SetMaxForce(float value);
    void SetMaxTorque(float value);
    void SetCorrectionFactor(float value);
    // Stores the flag without touching a live joint; CreateJoint consults it the next time it
    // runs.
    void SetAutoOffset(bool value) { autoOffset = value; }
    void SetLinearOffset(const Vector2& value);
    void SetAngularOffset(float degrees);
    float GetMaxForce() const { return maxForce; }
    float GetMaxTorque() const { return maxTorque; }
    float GetCorrectionFactor() const { return correctionFactor; }
    bool GetAutoOffset() const { return autoOffset; }
    // Reads the live joint when there is one and the field otherwise; GetAngularOffset does the
    // same and converts back to degrees.
    Vector2 GetLinearOffset() const;
    float GetAngularOffset() const;
    // Where the own body satisfies the joint; zero without a library joint.
    Vector2 GetTargetPosition() const;

    float maxForce = kDefaultMaxForce2D;
    float maxTorque = kDefaultMaxForce2D;
    float correctionFactor = kDefaultCorrectionFactor2D;
    // In the own body's frame, not in world axes.
    Vector2 linearOffset;
    float angularOffset = 0.0f;
    bool autoOffset = true;
};

template <class Pass> void MotorJoint2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    // These fields hold no references to other objects, so a pass that just remaps references has
    // nothing to do here.
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        TransferField(pass, maxForce, "m_MaxForce");
        TransferField(pass, maxTorque, "m_MaxTorque");
        // The stored name differs from the member's, so renaming the member must leave this string
        // alone.
        TransferField(pass, correctionFactor, "m_CorrectionScale");
        TransferField(pass, autoOffset, "m_AutoConfigureOffset");
        // The bool before this leaves the position unaligned for the floats that follow; the call
        // belongs directly after it.
        pass.Align();
        TransferVector2(pass, linearOffset, "m_LinearOffset");
        TransferField(pass, angularOffset, "m_AngularOffset");
    }
}

// Pulls a point of the own body towards a world target with a spring; the
// world's ground body is its body A.
class MouseJoint2D : public Joint2D
{
    GANNET_CLASS(MouseJoint2D, Joint2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using Joint2D::Joint2D;

    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    void CreateJoint() override;
    // The spring constants depend on the body's mass and are recomputed here.
    void OnBodyMassChanged() override;
    bool PartnerBodyIsBodyA() const override { return true; }
    bool UsesPartnerBody() const override { return false; }
    template <class Pass> void Transfer(Pass& pass);

    void SetAnchor(const Vector2& value);
    void SetTarget(const Vector2& value);
    void SetAutoTarget(bool value) { autoTarget = value; }
    void SetMaxForce(float value);
    void SetDampingRatio(float value);
    void SetFrequency(float value);
    void FitTargetToTransform();
    const Vector2& GetAnchor() const { return anchor; }
    const Vector2& GetTarget() const { return target; }
    bool GetAutoTarget() const { return autoTarget; }
    float GetMaxForce() const { return maxForce; }
    float GetDampingRatio() const { return dampingRatio; }
    float GetFrequency() const { return frequency; }

    Vector2 anchor;
    // In world space, unlike anchor, which is in the own body's frame before scaling.
    Vector2 target;
    float maxForce = kDefaultMaxForce2D;
    float dampingRatio = kDefaultUnit2D;
    float frequency = kDefaultTargetFrequency2D;
    bool autoTarget = true;

private:
    void ApplySpring() const;
};

template <class Pass> void MouseJoint2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        TransferVector2(pass, anchor, "m_Anchor");
        TransferVector2(pass, target, "m_Target");
        TransferField(pass, autoTarget, "m_AutoConfigureTarget");
        pass.Align();
        TransferField(pass, maxForce, "m_MaxForce");
        // Carries both dampingRatio and frequency, which is why neither has a line of its own.
        TransferSpring2D(pass, dampingRatio, frequency);
    }
}
