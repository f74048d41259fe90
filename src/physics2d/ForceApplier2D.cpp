/*
 * Puts a behaviour into the fixed-update list through a node it owns, and uses that slot to push
 * the entity's body with stored forces. The node points back to the behaviour, so it is set at
 * construction and unlinked no later than destruction.
 */
#include "physics2d/ForceApplier2D.h"

#include "object/Entity.h"
#include "physics2d/Body2D.h"

#include <cmath>
#include <numbers>

GANNET_DEFINE_TRANSFER_ENTRIES(SteppedBehaviour2D)
GANNET_DEFINE_TRANSFER_ENTRIES(ForceApplier2D)

SteppedBehaviour2D::SteppedBehaviour2D(MemoryCategory category, int32_t creationMode)
    : Behaviour(category, creationMode)
{
    updateNode.component = this;
}

SteppedBehaviour2D::~SteppedBehaviour2D()
{
    updateNode.Unlink();
}

void SteppedBehaviour2D::AttachToUpdater()
{
    if (ComponentUpdateList* list = GetFixedUpdateList())
        list->Add(updateNode, kSteppedBehaviour2DUpdateKey);
}

void SteppedBehaviour2D::DetachFromUpdater()
{
    ComponentUpdateList::Remove(updateNode);
}

void ForceApplier2D::Reset()
{
    SteppedBehaviour2D::Reset();
    worldForce = Vector2();
    bodyForce = Vector2();
    spinTorque = 0.0f;
}

void ForceApplier2D::CheckConsistency()
{
    SteppedBehaviour2D::CheckConsistency();
    // One bad component clears the whole vector: (3, NaN) becomes (0, 0), not (3, 0).
    auto finite = [](const Vector2& v) { return std::isfinite(v.x) && std::isfinite(v.y); };
    if (!finite(worldForce))
        worldForce = Vector2();
    if (!finite(bodyForce))
        bodyForce = Vector2();
    if (!std::isfinite(spinTorque))
        spinTorque = 0.0f;
}

void ForceApplier2D::ApplyStep()
{
    Entity* entity = GetEntity();
    // Looked up at each step, so a body may come or go between steps.
    Body2D* body = entity ? entity->GetComponent<Body2D>() : nullptr;
    if (!body)
        return;
    body->AddForce(worldForce, kForce2D);
    body->AddLocalForce(bodyForce, kForce2D);
    // AddTorque gets the setting turned from degrees to radians: 180 becomes pi.
    body->AddTorque(spinTorque * (std::numbers::pi_v<float> / 180.0f), kForce2D);
}
