#pragma once

class Collider;
class PhysicsBody;

// The manager's trigger pairs that name a body's or a collider's shapes:
// dropped when they go away, promoted to the pairs that report every step
// when their entity starts handling the trigger-remained message.
void DropPairsOfBody(PhysicsBody& body);
void PromotePairsOfBody(PhysicsBody& body);
void DropPairsOfCollider(Collider& collider);
void PromotePairsOfCollider(Collider& collider);
