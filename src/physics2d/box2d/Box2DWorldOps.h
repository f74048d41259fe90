#pragma once

#include "physics2d/box2d/CapsuleShape2D.h"

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_mouse_joint.h>
#include <box2d/b2_world.h>

#include <cstdint>

// What the components decide for the library. Installed by the world owner;
// with none installed the library's own rule applies.
struct Box2DHooks
{
    // Replaces b2Body::ResetMassData for a body whose user data is a component.
    void (*resetMass)(b2Body* body) = nullptr;
    // The sleep record of a body (null: the pass keeps one of its own).
    struct SleepState2D* (*sleepState)(b2Body* body) = nullptr;
};
Box2DHooks& GetBox2DHooks();

// A body's sleep timer and the walk stamp of our island pass.
struct SleepState2D
{
    float timer = 0.0f;
    uint32_t stamp = 0;
};

// Mass data of a fixture's shape at density 1, and its area, kept from creation.
struct FixtureMass2D
{
    b2MassData unitMass = {};
    float area = 0.0f;
};

// Makes a fixture with density 0 (so the library resets no mass), then gives
// it its density and the current restitution threshold; fills its mass record
// (from capsule when the shape is a capsule's world shape), and, with
// resetMass, runs the mass rule once.
b2Fixture* CreateFixture2D(b2Body& body, const b2FixtureDef& def, bool resetMass, FixtureMass2D* outMass,
                           const CapsuleShape2D* capsule = nullptr);
// The library recomputes the mass inside; the rule runs after when asked.
void DestroyFixture2D(b2Body& body, b2Fixture* fixture, bool resetMass);
void SetBodyType2D(b2Body& body, b2BodyType type);
void SetFixedRotation2D(b2Body& body, bool fixed);
// The installed rule, else the library's.
void ResetMassData2D(b2Body& body);

// Waking a static body leaves it asleep with nothing moving; putting to sleep
// clears the awake flag, the sleep timer, both velocities, force and torque.
void WakeBody2D(b2Body& body);
void SleepBody2D(b2Body& body);

// Our island sleep pass, run after each step: the world's own sleeping is off.
// Bodies joined by touching, enabled, solid contacts or by joints (not through
// static bodies) form islands; an island whose every body has rested (and may
// sleep) for timeToSleep goes to sleep as a whole.
class SleepPass2D
{
public:
    void Run(b2World& world, float dt);
    void Forget(b2Body* body);
    void Clear();

private:
    SleepState2D& StateOf(b2Body* body);

    uint32_t m_Stamp = 0;
    struct Fallback;
    Fallback* m_Fallback = nullptr;

public:
    ~SleepPass2D();
};

// The broad-phase box query whose callback receives the fixture proxy (fixture
// and child index). Callback: bool operator()(b2FixtureProxy*), false stops.
template <class Callback> void QueryAABBWithProxies2D(const b2World& world, const b2AABB& box, Callback& callback)
{
    struct Adapter
    {
        const b2BroadPhase* broadPhase;
        Callback* callback;
        bool QueryCallback(int32 proxyId)
        {
            return (*callback)(static_cast<b2FixtureProxy*>(broadPhase->GetUserData(proxyId)));
        }
    };
    const b2BroadPhase& broadPhase = world.GetContactManager().m_broadPhase;
    Adapter adapter{&broadPhase, &callback};
    broadPhase.Query(&adapter, box);
}

// A target joint that pulls localAnchorB of body B toward def.target: the
// library takes its anchor from the target it is created with, so it is made
// at the anchor's world point and then given the real target.
b2MouseJoint* CreateTargetJoint2D(b2World& world, const b2MouseJointDef& def, const b2Vec2& localAnchorB);

// Pairs that became possible since the last step (a destroyed joint, new or
// moved fixtures) get their contacts now rather than in the next step.
void FindNewContacts2D(b2World& world);
// Destroys the contact as the world would (its end is reported when it was
// touching); the pair is found again once a proxy of it moves or is refiltered.
// Refused (false) while the world steps.
bool DestroyContact2D(b2World& world, b2Contact* contact);
