#pragma once

#include "../../app/TimeTestSupport.h"
#include "../../object/serialize/BinaryTestSupport.h"
#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "core/containers/EventCallbackLists.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"
#include "particles/system/ParticleBatchRenderer.h"
#include "particles/system/ParticleSystem.h"
#include "particles/system/ParticleSystemScheduler.h"
#include "particles/system/ParticlesModule.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "registration/RegisterAllTypes.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

// Records the binders the particle module registers.
class AnimationModuleDouble : public AnimationModuleInterface
{
public:
    void RegisterBinding(int32_t classId, int32_t kind, AnimatedPropertyHook* handler) override
    {
        registered.emplace_back(classId, kind, handler);
    }
    std::vector<std::tuple<int32_t, int32_t, AnimatedPropertyHook*>> registered;
};

// Every class registered and numbered, the message registry over it, and the
// particle class hooks run (with the animation module double when asked).
class ParticleSystemTest : public ::testing::Test
{
protected:
    void SetUp() override { Start(false); }
    void Start(bool withAnimation)
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterBuiltinFieldConverters();
        RegisterAllTypes();
        // The module initialiser runs once per process; later registries get
        // the classes directly.
        if (!FindTypeById(kParticleSystemClassId))
            RegisterParticleClasses();
        // The physics classes too, which some cases start: a registry without
        // them would leave their class records numbered by an earlier one.
        if (!FindTypeById(kPhysicsManagerClassId))
            RegisterPhysicsClasses();
        RegisterMoreClasses();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        SetAnimationModule(withAnimation ? &animation : nullptr);
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        m_Started = true;
    }
    void Stop()
    {
        if (!m_Started)
            return;
        for (Entity* entity : m_Entities)
            DestroyEntityWithComponents(entity);
        m_Entities.clear();
        GetTypeRegistry()->CallCleanupHooks();
        StopMoreModules();
        SetAnimationModule(nullptr);
        for (int hook : {62, 72})
            SetFrameHook(hook, nullptr);
        GetMessageRegistry().Clear();
        UnregisterBuiltinFieldConverters();
        DestroyFormerFieldNameRegistry();
        ShutdownObjectSystem();
        m_Started = false;
    }
    void TearDown() override { Stop(); }
    // Classes a fixture needs beside the registered ones.
    virtual void RegisterMoreClasses() {}
    // After the class cleanup hooks: the modules a fixture started itself.
    virtual void StopMoreModules() {}

    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    Entity* MakeEntity()
    {
        Entity* entity = Make<Entity>();
        entity->AddComponent(Make<Transform>());
        m_Entities.push_back(entity);
        return entity;
    }
    ParticleSystem* MakeSystem(Entity* entity)
    {
        ParticleSystem* system = Make<ParticleSystem>();
        entity->AddComponent(system);
        return system;
    }

    AnimationModuleDouble animation;
    std::vector<Entity*> m_Entities;
    bool m_Started = false;
};

// The player's frame clock for the particle hooks: a time manager over a
// scripted clock, with the world running.
class ParticleFrameClock
{
public:
    void Start()
    {
        ScriptedClock::Install(100.0);
        time.emplace(MemoryCategory::Default, 0);
        SetManager(kTimeManagerSlot, &*time);
        time->ResetTime(true);
        SetWorldRunning(true);
        Tick();
    }
    void Stop()
    {
        SetWorldRunning(false);
        UnregisterManager(&*time);
        time.reset();
        ScriptedClock::Uninstall();
    }
    void Tick(double seconds = 0.02)
    {
        ScriptedClock::now += seconds;
        time->Update();
    }

    std::optional<TimeManager> time;
};

// A script particle record at x, size 1, white, halfway through a 4-second life.
inline ScriptParticle ScriptRecordAt(Vector3 p, float remaining = 2.0f, float start = 4.0f)
{
    ScriptParticle r{};
    r.position[0] = p.x;
    r.position[1] = p.y;
    r.position[2] = p.z;
    r.size[0] = r.size[1] = r.size[2] = 1.0f;
    r.color = PackedColor(255, 255, 255, 255);
    r.randomSeed = 9;
    r.remainingLifetime = remaining;
    r.startLifetime = start;
    return r;
}
