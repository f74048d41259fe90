/*
 * Owns the single 2D world and keeps the library's world, the contact tracking and the frame hooks
 * in step with each other. Create installs the hooks and builds the b2World, Destroy undoes both,
 * and ResetIfEmpty swaps only the inner b2World while the owner stays. Contact events go from the
 * library to the tracker, which has the listener as its event target. The free functions return
 * null while no owner exists.
 */
#include "physics2d/Physics2DWorld.h"

#include "app/FrameHooks.h"
#include "core/memory/Allocation.h"
#include "object/ManagerTable.h"
#include "physics2d/Body2D.h"
#include "physics2d/Joint2D.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "physics2d/box2d/Box2DSettings.h"

#include <box2d/b2_world.h>

#include <new>

namespace
{

Physics2DWorld* s_World = nullptr;

// A body's user data holds its component, or null for a body such as the ground, which then uses
// the library's own mass computation.
void ResetMassOfComponent(b2Body* body)
{
    if (auto* owner = reinterpret_cast<Body2D*>(body->GetUserData().pointer))
        owner->ResetMassData();
    else
        body->ResetMassData();
}

SleepState2D* SleepStateOfComponent(b2Body* body)
{
    auto* owner = reinterpret_cast<Body2D*>(body->GetUserData().pointer);
    return owner ? &owner->sleepState : nullptr;
}

} // namespace

Physics2DWorld* Physics2DWorld::Get()
{
    return s_World;
}

b2Body* GetGroundBody2D()
{
    return s_World ? s_World->GetGroundBody() : nullptr;
}

b2World* GetB2World2D()
{
    return s_World ? s_World->GetB2World() : nullptr;
}

void Physics2DWorld::Create()
{
    if (s_World)
        return;
    void* block = AllocateTaggedWithFlags(sizeof(Physics2DWorld), 16, kPhysics2DWorldCategory, 0, __FILE__, __LINE__);
    if (!block)
        return;
    s_World = new (block) Physics2DWorld();
    // The tracker needs its target and the library its hooks before CreateB2World makes the first
    // body.
    s_World->m_Tracker.SetEvents(&s_World->m_Listener);
    s_World->m_Module = GetPhysics2DModuleObject();
    GetBox2DHooks().resetMass = &ResetMassOfComponent;
    GetBox2DHooks().sleepState = &SleepStateOfComponent;
    s_World->CreateB2World(b2Vec2(0.0f, kDefaultGravity2D));
    SetFrameHook(kPhysics2DFixedStepHookSlot, &Physics2DFixedStepHook);
    SetFrameHook(kPhysics2DInterpolateHookSlot, &Physics2DInterpolateHook);
}

void Physics2DWorld::CreateB2World(const b2Vec2& gravity)
{
    void* block = OperatorNew(uint32_t(sizeof(b2World)));
    m_World = new (block) b2World(gravity);
    // The world's own sleeping is off: our pass decides, with the settings
    // that can change at run time.
    m_World->SetAllowSleeping(false);
    m_World->SetContactListener(&m_Tracker);
    m_World->SetContactFilter(&m_Filter);
    b2BodyDef def;
    def.type = b2_staticBody;
    def.allowSleep = true;
    def.awake = false;
    def.gravityScale = 1.0f;
    m_Ground = m_World->CreateBody(&def);
    SetSolverSettingsWorld2D(m_World);
}

void Physics2DWorld::DestroyB2World()
{
    if (!m_World)
        return;
    SetSolverSettingsWorld2D(nullptr);
    // Joints to the ground body go with it: their components forget them first.
    DynamicArray<Joint2D*> joints(MemoryCategory::Temporary);
    // Collected first, so the walk does not depend on the edge list staying intact while
    // components react.
    for (b2JointEdge* edge = m_Ground->GetJointList(); edge; edge = edge->next)
        if (auto* joint = reinterpret_cast<Joint2D*>(edge->joint->GetUserData().pointer))
            joints.PushBack(joint);
    for (Joint2D* joint : joints)
        joint->OnBodyRemoved(true);
    m_World->DestroyBody(m_Ground);
    m_Ground = nullptr;
    m_World->~b2World();
    OperatorDelete(m_World);
    m_World = nullptr;
    // Cleared after the bodies are gone, so nothing recorded during the teardown reaches the next
    // world.
    m_Tracker.Clear();
    m_Listener.Clear();
    m_SleepPass.Clear();
}

void Physics2DWorld::ResetIfEmpty()
{
    Physics2DWorld* owner = s_World;
    if (!owner || !owner->m_World)
        return;
    b2World* world = owner->m_World;
    // The ground body itself counts as one, so a count of 1 means no other body; its own fixtures
    // and joints are checked separately below.
    if (world->GetBodyCount() > 1 || world->GetJointCount() > 0)
        return;
    if (owner->m_Ground->GetFixtureList() || owner->m_Ground->GetJointList())
        return;
    const Physics2DOptions* options = GetPhysics2DOptions();
    const b2Vec2 gravity = options ? b2Vec2(options->gravity.x, options->gravity.y) : b2Vec2(0.0f, kDefaultGravity2D);
    owner->DestroyB2World();
    owner->CreateB2World(gravity);
}

void Physics2DWorld::Destroy()
{
    Physics2DWorld* owner = s_World;
    if (!owner)
        return;
    // Runs while s_World and the hooks are still set, since joint components are called from here.
    owner->DestroyB2World();
    owner->m_Module = nullptr;
    GetBox2DHooks() = Box2DHooks();
    SetFrameHook(kPhysics2DFixedStepHookSlot, nullptr);
    SetFrameHook(kPhysics2DInterpolateHookSlot, nullptr);
    owner->~Physics2DWorld();
    FreeTagged(owner, kPhysics2DWorldCategory);
    s_World = nullptr;
}

void Physics2DWorld::Step(float dt, int32_t velocityIterations, int32_t positionIterations)
{
    if (!m_World)
        return;
    m_Tracker.CheckRecordsAgainstWorld(*m_World);
    m_World->Step(dt, velocityIterations, positionIterations);
    m_Tracker.RunSensorPass(*m_World);
    // Stands in for the library's sleeping, which CreateB2World turns off, and so needs the
    // positions and velocities this step has just produced.
    m_SleepPass.Run(*m_World, dt);
}
