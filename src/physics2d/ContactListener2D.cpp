#include "physics2d/ContactListener2D.h"

#include <box2d/b2_fixture.h>

void ContactListener2D::OnContactBegin(b2Contact* contact, ContactRecord2D& record)
{
    (void)contact;
    (void)record;
    ++beginCount;
}

void ContactListener2D::OnContactEnd(b2Contact* contact, ContactRecord2D& record)
{
    (void)contact;
    (void)record;
    ++endCount;
}

void ContactListener2D::DeliverMessages()
{
}

bool ContactListener2D::IsTouching(const Collider2D* a, const Collider2D* b) const
{
    (void)a;
    (void)b;
    return false;
}

bool ContactListener2D::IsTouchingAnyLayer(const Collider2D* collider, uint32_t layerMask) const
{
    (void)collider;
    (void)layerMask;
    return false;
}

bool ContactFilter2D::ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB)
{
    return b2ContactFilter::ShouldCollide(fixtureA, fixtureB);
}
