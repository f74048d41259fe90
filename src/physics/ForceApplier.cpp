/*
 * Feeds four stored force and torque vectors to the entity's PhysicsBody in each fixed step,
 * reached through an embedded list node that joins the fixed-update list on attach and leaves it
 * on detach or destruction.
 */
#include "physics/ForceApplier.h"

#include "core/log/LogMessage.h"
#include "object/Entity.h"
#include "physics/PhysicsBody.h"

GANNET_DEFINE_TRANSFER_ENTRIES(ForceApplier)

ForceApplier::ForceApplier(MemoryCategory category, int32_t creationMode) : Behaviour(category, creationMode)
{
    updateNode.component = this;
}

ForceApplier::~ForceApplier()
{
    // The list links to a node stored inside this object, so the node must leave before its memory
    // goes.
    updateNode.Unlink();
}

void ForceApplier::Reset()
{
    Behaviour::Reset();
    worldForce = Vector3::Zero;
    localForce = Vector3::Zero;
    worldTorque = Vector3::Zero;
    localTorque = Vector3::Zero;
}

void ForceApplier::AttachToUpdater()
{
    if (ComponentUpdateList* list = GetFixedUpdateList())
        list->Add(updateNode, kForceApplierUpdateKey);
}

void ForceApplier::DetachFromUpdater()
{
    ComponentUpdateList::Remove(updateNode);
}

void ForceApplier::FixedStep()
{
    Entity* entity = GetEntity();
    // Looked up afresh in each step, so a body added or removed between steps counts from the next
    // one.
    PhysicsBody* body = entity ? entity->GetComponent<PhysicsBody>() : nullptr;
    if (!body)
    {
        LogMessage("A ForceApplier needs a PhysicsBody on its entity to push.", 0, __FILE__,
                   kForceApplierNoBodyLine, 1, this, GetInstanceId());
        return;
    }
    // The body leaves a zero vector alone; not asking it saves its checks.
    auto nonZero = [](const Vector3& v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f; };
    if (nonZero(worldForce))
        body->AddForce(worldForce, kForceModeForce);
    if (nonZero(localForce))
        body->AddLocalForce(localForce, kForceModeForce);
    if (nonZero(worldTorque))
        body->AddTorque(worldTorque, kForceModeForce);
    if (nonZero(localTorque))
        body->AddLocalTorque(localTorque, kForceModeForce);
}
