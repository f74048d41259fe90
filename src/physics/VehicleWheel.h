/*
 * Holds the settings of a vehicle wheel and its link to the body it drives with, and defines how
 * those settings are serialized. The settings (suspension spring, travel, mass, damping and two
 * tyre curves) are plain fields, reached through the accessors and through Transfer. The link is
 * the pair attachedBody and wheelIndex, which is runtime state and never goes through Transfer.
 * The tyre model is a free function that is handed the curves as an untyped pointer, so it needs
 * no wheel object to run.
 */
#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "physics/Collider.h"
#include "physics/Joint.h"
#include "platform/physics/PhysicsVehicles.h"

#include <cstdint>

constexpr int32_t kVehicleWheelClassId = 146;

// Defaults and fallbacks of the wheel.
constexpr float kWheelDefaultRadius = 0.5f;
constexpr float kWheelDefaultSpringStiffness = 35000.0f;
constexpr float kWheelDefaultSpringDamping = 4500.0f;
constexpr float kWheelDefaultSpringTarget = 0.5f;
constexpr float kWheelDefaultSuspensionTravel = 0.3f;
constexpr float kWheelDefaultMass = 20.0f;
constexpr float kWheelDefaultDampingRate = 0.25f;
constexpr float kWheelMinimumDampingRate = 1e-4f;
constexpr float kWheelFallbackDampingRate = 1e-4f;
// This and the travel fallback are tiny but not zero, so a value replaced by one can still be
// divided by: 1 / 1e-5 is 100000, not infinity.
constexpr float kWheelFallbackRadius = 1e-5f;
constexpr float kWheelFallbackTravel = 1e-5f;
constexpr float kWheelFallbackMass = 1.0f;
constexpr float kWheelWidth = 0.25f;
constexpr float kWheelMaxBrakeTorque = 1e9f;
constexpr float kVehicleChassisMass = 1500.0f;
constexpr float kWheelSubStepThresholdSpeed = 5.0f;
constexpr uint32_t kWheelSubStepsBelow = 5;
constexpr uint32_t kWheelSubStepsAbove = 1;
constexpr float kWheelSteerLimitDegrees = 90.0f;

// Source lines of the wheel's log records.
constexpr int kWheelNoBodyLine = 1110;
constexpr int kWheelNoActorLine = 1120;
constexpr int kWheelTooManyLine = 1130;
constexpr int kWheelBadSubstepsLine = 1140;

// A tyre's friction against its slip: a rise to the peak, a fall to the tail.
struct TyreForceCurve
{
    // On its own a curve has its peak at slip 0 and a tail value of 0. The usable wheel defaults
    // come from TyreCurvePair.
    float peakSlip = 0.0f;
    float peakValue = 1.0f;
    float tailSlip = 0.0f;
    float tailValue = 0.0f;
    float stiffness = 1.0f;
};

// The curves the tyre model reads through the wheel's tyre data pointer.
struct TyreCurvePair
{
    // The braces fill TyreForceCurve in declaration order, so reordering its fields would silently
    // change these defaults. Here friction peaks at 1.0 at slip 0.4 and has dropped to 0.5 at slip
    // 0.8; the lateral curve peaks earlier, at 0.2, and drops only to 0.75 at 0.5.
    TyreForceCurve longitudinal{0.4f, 1.0f, 0.8f, 0.5f, 1.0f};
    TyreForceCurve lateral{0.2f, 1.0f, 0.5f, 0.75f, 1.0f};
};

// The curve's value at a slip.
float EvaluateTyreCurve(const TyreForceCurve& curve, float slip);
// The tyre model the vehicles run: the two curves, the friction circle.
void VehicleWheelTyreModel(const void* curves, float longitudinalSlip, float lateralSlip, float wheelRadius,
                           float tyreLoad, PhysicsTyreForces& out);

// What scripts see of a wheel's contact.
struct WheelContact
{
    Vector3 point;
    Vector3 normal;
    Vector3 forwardDirection;
    Vector3 sidewaysDirection;
    float force = 0.0f;
    float forwardSlip = 0.0f;
    float sidewaysSlip = 0.0f;
    // A bare pointer that copies of the struct share. It is usable only while that collider
    // exists.
    Collider* collider = nullptr;
};

// A collider without a shape: one wheel of the vehicle its nearest body
// (own entity or ancestor) becomes.
class VehicleWheel : public Collider
{
    GANNET_CLASS(VehicleWheel, Collider)
    GANNET_TRANSFER_ENTRIES()
public:
    VehicleWheel(MemoryCategory category, int32_t creationMode);

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;
    void CheckConsistency() override;
    template <class Pass> void Transfer(Pass& pass);

    bool SupportsMaterial() const override { return false; }
    bool SupportsTrigger() const override { return false; }
    PhysicsBody* GetAttachedBody() const override { return attachedBody; }
    void CreateShape(PhysicsBody* excludedBody) override;
    void UpdateGeometry() override;
    void DestroyShape() override;
    void CreateIfMissing() override;
    void OnTransformChanged(uint32_t flags) override;
    void ApplyLayer() override;

    PhysicsBody* FindBody(PhysicsBody* excludedBody) const;

    const Vector3& GetCenter() const { return center; }
    void SetCenter(const Vector3& value);
    float GetRadius() const { return radius; }
    void SetRadius(float value);
    const HingeSpringSettings& GetSuspensionSpring() const { return suspensionSpring; }
    void SetSuspensionSpring(const HingeSpringSettings& value);
    float GetSuspensionTravel() const { return suspensionTravel; }
    void SetSuspensionTravel(float value);
    float GetForceAppPointDistance() const { return forcePointOffset; }
    void SetForceAppPointDistance(float value);
    float GetMass() const { return mass; }
    void SetMass(float value);
    float GetWheelDampingRate() const { return wheelDampingRate; }
    void SetWheelDampingRate(float value);
    const TyreForceCurve& GetLongitudinalTyreCurve() const { return curves.longitudinal; }
    // Only stores the curve, with no range check and no call into the vehicle. The lateral setter
    // does the same.
    void SetLongitudinalTyreCurve(const TyreForceCurve& value) { curves.longitudinal = value; }
    const TyreForceCurve& GetLateralTyreCurve() const { return curves.lateral; }
    void SetLateralTyreCurve(const TyreForceCurve& value) { curves.lateral = value; }

    // Motor torque, brake torque and steer angle have no field in this class and no entry in
    // Transfer, so they are not saved with the wheel's settings.
    float GetMotorTorque() const;
    void SetMotorTorque(float value);
    float GetBrakeTorque() const;
    void SetBrakeTorque(float value);
    float GetSteerAngle() const;
    void SetSteerAngle(float degrees);
    // The counts are signed, unlike the unsigned default constants, so a negative argument arrives
    // as negative instead of wrapping to a huge count.
    void ConfigureSubsteps(float thresholdSpeed, int32_t stepsBelow, int32_t stepsAbove);
    bool IsOnGround() const;
    bool GetWheelContact(WheelContact& out) const;
    float GetSprungMass() const;
    float GetRpm() const;
    void GetWorldPose(Vector3& position, Quaternion& rotation) const;
    PhysicsPose GetLocalPose() const;

    int32_t GetWheelIndex() const { return wheelIndex; }
    // The vehicle went with the scene: the wheel is detached without touching it.
    void ForgetVehicle()
    {
        // Body and index are cleared together, because an index means nothing without its body.
        // The wheel is then back in its initial link state, with its settings kept.
        attachedBody = nullptr;
        wheelIndex = -1;
    }
    // The wheel's record in its vehicle; null when not attached.
    PhysicsVehicleNoDrive* GetVehicle() const;
    const PhysicsWheelQueryResult* GetQueryResult() const;

    // The body's mass over the enabled wheels of the vehicle, as their sprung masses.
    static void SplitSprungMass(PhysicsVehicleNoDrive& vehicle, float totalMass);

private:
    bool IsAttached() const;
    bool IsActiveAndEnabled() const;
    void AddWheel(PhysicsBody& body);
    void ConfigureWheel(PhysicsVehicleNoDrive& vehicle, uint32_t wheel, int32_t vehicleIndex);
    void WriteSuspensionLimits();
    void WriteWheelRecord();
    void WriteForcePoints();
    void WakeBody();
    float WorldScaleY() const;
    float WorldRadius() const;
    float WorldTravel() const;

    Vector3 center;
    float radius = kWheelDefaultRadius;
    // The spring type is shared with hinges, so its third member is called targetAngle. For a
    // wheel it holds the suspension's target position, 0.5 by default, and is serialized under
    // that name.
    HingeSpringSettings suspensionSpring{kWheelDefaultSpringStiffness, kWheelDefaultSpringDamping,
                                         kWheelDefaultSpringTarget};
    float suspensionTravel = kWheelDefaultSuspensionTravel;
    float forcePointOffset = 0.0f;
    float mass = kWheelDefaultMass;
    float wheelDampingRate = kWheelDefaultDampingRate;
    TyreCurvePair curves;
    PhysicsBody* attachedBody = nullptr;
    // Zero is a valid index, so -1 marks a wheel that is not attached.
    int32_t wheelIndex = -1;
};

// One field list serves each kind of pass, and the pass type decides what happens to a field. The
// quoted names and the order of the calls form the serialized layout: a C++ member can be renamed
// freely, but changing a string or moving a call alters the data.
template <class Pass> void VehicleWheel::Transfer(Pass& pass)
{
    // The wheel keeps none of the collider's own fields.
    Component::Transfer(pass);
    // Nothing in this block is an object reference, so a pass that remaps references has no work
    // here and the block is dropped at compile time. A reference field added later must go outside
    // it.
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        auto curve = [&pass](TyreForceCurve& c, const char* name) {
            // EndComposite is called only after a successful BeginComposite, to keep the two
            // paired. When it returns false the curve's fields are not visited and keep their
            // present values, such as the constructor defaults.
            if (pass.BeginComposite(name, "WheelFrictionCurve", &c, 0))
            {
                TransferField(pass, c.peakSlip, "m_ExtremumSlip");
                TransferField(pass, c.peakValue, "m_ExtremumValue");
                TransferField(pass, c.tailSlip, "m_AsymptoteSlip");
                TransferField(pass, c.tailValue, "m_AsymptoteValue");
                TransferField(pass, c.stiffness, "m_Stiffness");
                pass.EndComposite();
            }
        };
        // Fields are handed over directly, not through the setters, so reading new values here
        // does not by itself update an attached vehicle.
        TransferVector3(pass, center, "m_Center");
        TransferField(pass, radius, "m_Radius");
        if (pass.BeginComposite("m_SuspensionSpring", "JointSpring", &suspensionSpring, 0))
        {
            TransferField(pass, suspensionSpring.stiffness, "spring");
            TransferField(pass, suspensionSpring.damping, "damper");
            TransferField(pass, suspensionSpring.targetAngle, "targetPosition");
            pass.EndComposite();
        }
        TransferField(pass, suspensionTravel, "m_SuspensionDistance");
        TransferField(pass, forcePointOffset, "m_ForceAppPointDistance");
        TransferField(pass, mass, "m_Mass");
        TransferField(pass, wheelDampingRate, "m_WheelDampingRate");
        curve(curves.longitudinal, "m_ForwardFriction");
        curve(curves.lateral, "m_SidewaysFriction");
        // This flag is inherited, but the base call above goes straight to Component, so the wheel
        // has to list it itself.
        TransferField(pass, enabled, "m_Enabled", kColliderEnabledMetaFlags);
        // Alignment comes after the last field. A field added below this call would start from the
        // aligned position and shift the layout.
        pass.Align();
    }
}
