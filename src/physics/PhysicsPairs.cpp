/*
 * Passes pair upkeep for bodies and colliders on to the physics manager, doing nothing while there
 * is none, and records ignored collider pairs on both colliders.
 */
#include "physics/PhysicsPairs.h"

#include "physics/Collider.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"

void DropPairsOfBody(PhysicsBody& body)
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->DropPairsOfBody(body);
}

void PromotePairsOfBody(PhysicsBody& body)
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->PromotePairsOfBody(body);
}

void DropPairsOfCollider(Collider& collider)
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->DropPairsOfCollider(collider);
}

void PromotePairsOfCollider(Collider& collider)
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->PromotePairsOfCollider(collider);
}

void PhysicsManager::SetColliderPairIgnored(Collider* a, Collider* b, bool ignore)
{
    // Asking one side is enough because both sides are written together below.
    if (!a || !b || a->IsIgnoring(b) == ignore)
        return;
    a->SetColliderPairIgnored(b, ignore);
    b->SetColliderPairIgnored(a, ignore);
}
