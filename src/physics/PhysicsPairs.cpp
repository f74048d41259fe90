#include "physics/PhysicsPairs.h"

#include "physics/Collider.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"

namespace
{

template <class Match> void DropPairs(TriggerPairMap& pairs, Match&& match)
{
    for (auto it = pairs.begin(); it != pairs.end();)
    {
        if (match(it->second))
            it = pairs.erase(it);
        else
            ++it;
    }
}

} // namespace

void DropPairsOfBody(PhysicsBody& body)
{
    PhysicsManager* manager = GetPhysicsManager();
    if (!manager)
        return;
    auto onBody = [&body](const TriggerPair& pair) {
        for (const Collider* collider : {pair.triggerCollider, pair.otherCollider})
            if (collider && collider->GetAttachedBody() == &body)
                return true;
        return false;
    };
    DropPairs(manager->stayTriggerPairs, onBody);
    DropPairs(manager->otherTriggerPairs, onBody);
}

void PromotePairsOfBody(PhysicsBody& body)
{
    // Pairs are promoted by the contact reports, which come with the step.
    (void)body;
}

void DropPairsOfCollider(Collider& collider)
{
    PhysicsManager* manager = GetPhysicsManager();
    if (!manager)
        return;
    auto names = [&collider](const TriggerPair& pair) {
        return pair.triggerCollider == &collider || pair.otherCollider == &collider;
    };
    DropPairs(manager->stayTriggerPairs, names);
    DropPairs(manager->otherTriggerPairs, names);
}

void PromotePairsOfCollider(Collider& collider)
{
    (void)collider;
}

void PhysicsManager::SetColliderPairIgnored(Collider* a, Collider* b, bool ignore)
{
    if (!a || !b || a->IsIgnoring(b) == ignore)
        return;
    a->SetColliderPairIgnored(b, ignore);
    b->SetColliderPairIgnored(a, ignore);
}
