#pragma once

#include "physics2d/ContactListener2D.h"
#include "physics2d/box2d/Box2DWorldOps.h"
#include "physics2d/box2d/ContactTracker2D.h"

class Physics2DModule;

// The owner of the program's one 2D world: the world, its static ground body,
// the contact listener and filter, and our passes around the step.
class Physics2DWorld
{
public:
    static Physics2DWorld* Get();
    // The options' class hooks.
    static void Create();
    static void Destroy();
    // Program event list 3: an empty world is made anew with the options' gravity.
    static void ResetIfEmpty();

    b2World* GetB2World() const { return m_World; }
    b2Body* GetGroundBody() const { return m_Ground; }
    Physics2DModule* GetModule() const { return m_Module; }
    ContactTracker2D& GetContactTracker() { return m_Tracker; }
    ContactListener2D& GetListener() { return m_Listener; }
    SleepPass2D& GetSleepPass() { return m_SleepPass; }

    void CreateB2World(const b2Vec2& gravity);
    void DestroyB2World();
    // The step with our passes: the records checked before, the sensor pass
    // and our sleep pass after.
    void Step(float dt, int32_t velocityIterations, int32_t positionIterations);

private:
    Physics2DModule* m_Module = nullptr;
    b2World* m_World = nullptr;
    b2Body* m_Ground = nullptr;
    ContactListener2D m_Listener;
    ContactFilter2D m_Filter;
    ContactTracker2D m_Tracker;
    SleepPass2D m_SleepPass;
};

// The world's ground body, null without a world.
b2Body* GetGroundBody2D();
b2World* GetB2World2D();
