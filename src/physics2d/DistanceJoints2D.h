/*
 * Declares three pinned joint components that differ in what they hold between two anchors: a
 * length, a spring around a length, or resistance to sliding and turning. Each keeps its settings
 * in public fields that the transfer pass visits, while the setters for lengths, spring values and
 * limits also bound the value and update a live library joint. Writing such a field directly does
 * neither, until CheckConsistency bounds it or WakeAfterLoad brings it to the joint.
 */
#pragma once

#include "physics2d/Joint2D.h"

class b2DistanceJoint;

// Keeps the anchors at a fixed distance, or (maxDistanceOnly) at most that
// distance, as a rope.
class DistanceJoint2D : public PinnedJoint2D
{
    GANNET_CLASS(DistanceJoint2D, PinnedJoint2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using PinnedJoint2D::PinnedJoint2D;

    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    void CreateJoint() override;
    template <class Pass> void Transfer(Pass& pass);

    void SetDistance(float value);
    float GetDistance() const { return distance; }
    void SetMaxDistanceOnly(bool value);
    bool GetMaxDistanceOnly() const { return maxDistanceOnly; }
    // Read when a joint is created, so a change leaves the current joint and its length as they
    // are.
    void SetAutoDistance(bool value) { autoDistance = value; }
    bool GetAutoDistance() const { return autoDistance; }
    // Our kind value of the current library joint: rope or distance.
    int32_t GetJointKind() const { return maxDistanceOnly ? kJointKindRope2D : kJointKindDistance2D; }

    // With autoDistance on, CreateJoint overwrites this with the measured distance unless the
    // joint was created while running.
    float distance = kDefaultUnit2D;
    bool maxDistanceOnly = false;
    bool autoDistance = true;

private:
    void ApplyLength(b2DistanceJoint* target) const;
};

template <class Pass> void DistanceJoint2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    // This class adds no object references of its own, so a pass that only remaps references has
    // nothing to visit here.
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        TransferAutoSwitch2D(pass, autoDistance, "m_AutoConfigureDistance");
        TransferField(pass, distance, "m_Distance");
        TransferField(pass, maxDistanceOnly, "m_MaxDistanceOnly");
        // The last field is a bool, so the pass is aligned again for whatever is transferred next.
        pass.Align();
    }
}

// Pulls the anchors towards a distance with a spring.
class SpringJoint2D : public PinnedJoint2D
{
    GANNET_CLASS(SpringJoint2D, PinnedJoint2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using PinnedJoint2D::PinnedJoint2D;

    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    void CreateJoint() override;
    void OnBodyMassChanged() override;
    template <class Pass> void Transfer(Pass& pass);

    void SetDistance(float value);
    float GetDistance() const { return distance; }
    void SetDampingRatio(float value);
    float GetDampingRatio() const { return dampingRatio; }
    void SetFrequency(float value);
    float GetFrequency() const { return frequency; }
    void SetAutoDistance(bool value) { autoDistance = value; }
    bool GetAutoDistance() const { return autoDistance; }

    float distance = kDefaultUnit2D;
    // Has no effect while the frequency is 0, as the damping is then set to 0 too.
    float dampingRatio = 0.0f;
    // At 0 there is no spring at all: the joint holds the distance rigidly.
    float frequency = kDefaultUnit2D;
    bool autoDistance = true;

private:
    // Const because it changes the library joint and not the component; it does nothing without a
    // joint.
    void ApplySpring() const;
};

template <class Pass> void SpringJoint2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        TransferAutoSwitch2D(pass, autoDistance, "m_AutoConfigureDistance");
        TransferField(pass, distance, "m_Distance");
        TransferSpring2D(pass, dampingRatio, frequency);
    }
}

// Resists relative motion of the anchors up to a force and a torque.
class FrictionJoint2D : public PinnedJoint2D
{
    GANNET_CLASS(FrictionJoint2D, PinnedJoint2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using PinnedJoint2D::PinnedJoint2D;

    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    void CreateJoint() override;
    template <class Pass> void Transfer(Pass& pass);

    void SetMaxForce(float value);
    float GetMaxForce() const { return maxForce; }
    void SetMaxTorque(float value);
    float GetMaxTorque() const { return maxTorque; }

    // Upper bounds on what the joint may use to brake relative motion, not a push that is applied
    // by itself.
    float maxForce = kDefaultUnit2D;
    float maxTorque = kDefaultUnit2D;
};

template <class Pass> void FrictionJoint2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        TransferField(pass, maxForce, "m_MaxForce");
        TransferField(pass, maxTorque, "m_MaxTorque");
    }
}
