#pragma once

#include "physics2d/box2d/ContactTracker2D.h"

#include <box2d/b2_world_callbacks.h>

#include <cstdint>

class Collider2D;
class Body2D;

// What the module does with the contacts our records let through: the
// collision messages, the touching queries and the pair bookkeeping.
class ContactListener2D : public ContactEvents2D
{
public:
    void OnContactBegin(b2Contact* contact, ContactRecord2D& record) override;
    void OnContactEnd(b2Contact* contact, ContactRecord2D& record) override;

    // Sends the messages of the step's contacts.
    void DeliverMessages();
    bool IsTouching(const Collider2D* a, const Collider2D* b) const;
    bool IsTouchingAnyLayer(const Collider2D* collider, uint32_t layerMask) const;

    uint32_t beginCount = 0;
    uint32_t endCount = 0;
};

// Decides which fixture pairs make contacts.
class ContactFilter2D : public b2ContactFilter
{
public:
    bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) override;
};
