/*
 * Builds a complete small engine state for each test of the older particle family: a fresh object
 * system with its type tables and message handlers, a scripted clock and a running world. TearDown
 * takes it down again in an order that keeps the types and the time manager alive until the
 * entities are gone. Tests make their objects through MakeEntity and MakeEmitter, which leave the
 * entities in a shared list for TearDown to destroy, and move time on with Tick.
 */
#pragma once

#include "../../app/TimeTestSupport.h"
#include "../../object/serialize/BinaryTestSupport.h"
#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/TimeManager.h"
#include "core/containers/EventCallbackLists.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"
#include "particles/legacy/EllipsoidVolumeEmitter.h"
#include "particles/legacy/LegacyParticleEmitter.h"
#include "particles/legacy/LegacyParticlesModule.h"
#include "registration/RegisterAllTypes.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "resources/SceneManager.h"
#include "scene/transform/Transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

// A value of a stored image at a byte offset.
template <class T> T ReadAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    T value;
    // Copied rather than cast, since the offset need not be aligned for T. The caller keeps offset
    // plus sizeof(T) within the image; nothing here checks it.
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Every class registered and numbered, the class hooks run, a scripted time
// manager in its slot and the world running.
class LegacyParticleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterBuiltinFieldConverters();
        RegisterAllTypes();
        // The module initialiser runs once per process; later registries get
        // the classes directly.
        RegisterLegacyParticleClasses();
        // Derived fixtures add their classes at this point, before the id tables, handler bits and
        // hooks are built from the registry.
        RegisterMoreClasses();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        ResetLegacyParticleGenerators();
        // The clock is in place before the time manager is constructed and reset, so its first
        // readings come from scripted time, starting at 100 seconds.
        ScriptedClock::Install(100.0);
        time.emplace(MemoryCategory::Default, 0);
        SetManager(kTimeManagerSlot, &*time);
        time->ResetTime(true);
        SetWorldRunning(true);
        Tick();
    }
    void TearDown() override
    {
        // An entity that a test destroys itself must first leave this list, or it would be
        // destroyed twice.
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        entities.clear();
        SetWorldRunning(false);
        // Unregistered by address, so this comes before the optional is emptied.
        UnregisterManager(&*time);
        time.reset();
        ScriptedClock::Uninstall();
        GetTypeRegistry()->CallCleanupHooks();
        SetFrameHook(kLegacyParticleFrameHookSlot, nullptr);
        GetMessageRegistry().Clear();
        UnregisterBuiltinFieldConverters();
        DestroyFormerFieldNameRegistry();
        ShutdownObjectSystem();
    }
    virtual void RegisterMoreClasses() {}

    float Tick(double seconds = 0.02)
    {
        // The step goes to the clock; the result is the delta the manager made of it.
        ScriptedClock::now += seconds;
        time->Update();
        return time->GetDeltaTime();
    }
    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    Entity* MakeEntity()
    {
        Entity* entity = Make<Entity>();
        // TransformOf casts the entity's transform without a check, so each entity made here gets
        // one.
        entity->AddComponent(Make<Transform>());
        entity->SetActive(true);
        entities.push_back(entity);
        return entity;
    }
    template <class T = EllipsoidVolumeEmitter> T* MakeEmitter(Entity* entity = nullptr)
    {
        T* emitter = Make<T>();
        (entity ? entity : MakeEntity())->AddComponent(emitter);
        return emitter;
    }
    static Transform& TransformOf(Component& c) { return *static_cast<Transform*>(c.GetEntity()->GetTransform()); }

    std::optional<TimeManager> time;
    std::vector<Entity*> entities;
};
