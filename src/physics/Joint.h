#pragma once

#include "math/Vector3.h"
#include "object/Component.h"
#include "serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kJointClassId = 57;
constexpr int32_t kHingeJointClassId = 59;
constexpr int32_t kFixedJointClassId = 138;
constexpr int32_t kSpringJointClassId = 145;
constexpr int32_t kSwingTwistJointClassId = 144;
constexpr int32_t kSixAxisJointClassId = 153;

// The base of the 3D joints: one engine joint between its body and a partner.
class Joint : public Component
{
    GANNET_CLASS(Joint, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    // The force and torque the engine joint applied in the last step; zero
    // while the joint has no engine joint.
    virtual void GetConstraintForce(Vector3& linear, Vector3& angular) const
    {
        linear = Vector3::Zero;
        angular = Vector3::Zero;
    }
};

// A joint that turns about one axis.
class HingeJoint : public Joint
{
    GANNET_CLASS(HingeJoint, Joint)
    GANNET_TRANSFER_ENTRIES()
public:
    using Joint::Joint;
};

// A joint that keeps two bodies together.
class FixedJoint : public Joint
{
    GANNET_CLASS(FixedJoint, Joint)
    GANNET_TRANSFER_ENTRIES()
public:
    using Joint::Joint;
};

// A joint that pulls two bodies towards a distance.
class SpringJoint : public Joint
{
    GANNET_CLASS(SpringJoint, Joint)
    GANNET_TRANSFER_ENTRIES()
public:
    using Joint::Joint;
};

// A joint with a twist limit and two swing limits.
class SwingTwistJoint : public Joint
{
    GANNET_CLASS(SwingTwistJoint, Joint)
    GANNET_TRANSFER_ENTRIES()
public:
    using Joint::Joint;
};

// A joint with a motion, limit and drive per axis.
class SixAxisJoint : public Joint
{
    GANNET_CLASS(SixAxisJoint, Joint)
    GANNET_TRANSFER_ENTRIES()
public:
    using Joint::Joint;
};
