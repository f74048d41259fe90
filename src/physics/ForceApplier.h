#pragma once

#include "math/Vector3.h"
#include "object/Behaviour.h"
#include "object/ComponentUpdateList.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

constexpr int32_t kForceApplierClassId = 75;
// Its place in the fixed-update list: before the script fixed updates of key 0.
constexpr int32_t kForceApplierUpdateKey = -1;
// Source line of the log record of an applier without a rigid body (mode 1).
constexpr int kForceApplierNoBodyLine = 48;

// Pushes the rigid body of its entity with a constant force and torque, each in
// world and in body space, once per fixed step before the simulation runs.
class ForceApplier : public Behaviour
{
    GANNET_CLASS(ForceApplier, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    ForceApplier(MemoryCategory category, int32_t creationMode);
    ~ForceApplier() override;

    void Reset() override;
    void AttachToUpdater() override;
    void DetachFromUpdater() override;
    void RunFixedUpdate() override { FixedStep(); }
    void FixedStep();

    bool IsInFixedUpdateList() const { return updateNode.IsInList(); }

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferVector3(pass, worldForce, "m_Force");
        TransferVector3(pass, localForce, "m_RelativeForce");
        TransferVector3(pass, worldTorque, "m_Torque");
        TransferVector3(pass, localTorque, "m_RelativeTorque");
    }

    Vector3 worldForce;
    Vector3 localForce;
    Vector3 worldTorque;
    Vector3 localTorque;
    UpdateListNode updateNode;
};
