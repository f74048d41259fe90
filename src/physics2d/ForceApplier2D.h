#pragma once

#include "math/Vector2.h"
#include "object/Behaviour.h"
#include "object/ComponentUpdateList.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

// Its place in the fixed-update list: before the script fixed updates of key 0.
constexpr int32_t kSteppedBehaviour2DUpdateKey = -1;

// A 2D behaviour that acts once per fixed step, before the 2D world steps.
class SteppedBehaviour2D : public Behaviour
{
    GANNET_CLASS(SteppedBehaviour2D, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    SteppedBehaviour2D(MemoryCategory category, int32_t creationMode);
    ~SteppedBehaviour2D() override;

    void AttachToUpdater() override;
    void DetachFromUpdater() override;
    void RunFixedUpdate() override { ApplyStep(); }
    virtual void ApplyStep() {}

    bool IsInFixedUpdateList() const { return updateNode.IsInList(); }

    UpdateListNode updateNode;
};

// Pushes the entity's 2D body each fixed step with a constant world-space
// force, body-space force and torque (degree-based).
class ForceApplier2D : public SteppedBehaviour2D
{
    GANNET_CLASS(ForceApplier2D, SteppedBehaviour2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using SteppedBehaviour2D::SteppedBehaviour2D;

    void Reset() override;
    void CheckConsistency() override;
    void ApplyStep() override;

    void SetWorldForce(const Vector2& value) { worldForce = value; }
    void SetBodyForce(const Vector2& value) { bodyForce = value; }
    void SetSpinTorque(float value) { spinTorque = value; }

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferVector2(pass, worldForce, "m_Force");
        TransferVector2(pass, bodyForce, "m_RelativeForce");
        TransferField(pass, spinTorque, "m_Torque");
    }

    Vector2 worldForce;
    Vector2 bodyForce;
    float spinTorque = 0.0f;
};
