#pragma once

// The object system with every class and the physics classes, the physics
// engine started and a manager in its slot, as the player has it: the scene the
// physics benchmarks build on. Entities made through Node without a parent are
// destroyed with their components, then the loose objects, then the manager.

#include "../physics/BenchMemory.h"
#include "resources/objects/ObjectDestruction.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics/Collider.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "object/serialize/FieldConverters.h"
#include "object/types/TypeRegistry.h"

#include <vector>

// What a benchmark adds to the start-up: classes of its own, registered before
// the tables are numbered; types' set-up, before the message handler bits are
// built; and the module interface, made before the engine starts.
struct PhysicsBenchExtras
{
    void (*registerClasses)() = nullptr;
    void (*initTypes)() = nullptr;
    bool moduleInterface = false;
};

class PhysicsBenchWorld
{
public:
    explicit PhysicsBenchWorld(const PhysicsBenchExtras& extras = {}) : m_ModuleInterface(extras.moduleInterface)
    {
        EnsureMemoryManager();
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterBuiltinFieldConverters();
        RegisterAllTypes();
        if (!FindTypeById(kPhysicsManagerClassId))
            RegisterPhysicsClasses();
        if (extras.registerClasses)
            extras.registerClasses();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        Transform::InitClass();
        PhysicsBody::InitType();
        Collider::InitType();
        if (extras.initTypes)
            extras.initTypes();
        GetMessageRegistry().BuildHandlerBits();
        if (m_ModuleInterface)
            CreatePhysicsModuleInterface();
        StartPhysics();
        manager = Make<PhysicsManager>();
        SetManager(kPhysicsManagerSlot, manager);
        manager->WakeAfterLoad(0);
    }
    ~PhysicsBenchWorld()
    {
        for (Entity* e : roots)
            DestroyEntityWithComponents(e);
        for (SceneObject* o : loose)
            DestroySceneObject(o);
        DestroySceneObject(manager);
        SetManager(kPhysicsManagerSlot, nullptr);
        ShutdownPhysics();
        if (m_ModuleInterface)
            DestroyPhysicsModuleInterface();
        Transform::CleanupClass();
        GetMessageRegistry().Clear();
        UnregisterBuiltinFieldConverters();
        DestroyFormerFieldNameRegistry();
        ShutdownObjectSystem();
    }
    PhysicsBenchWorld(const PhysicsBenchWorld&) = delete;
    PhysicsBenchWorld& operator=(const PhysicsBenchWorld&) = delete;

    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // An active entity with a transform at `at`, a child of `parent` or a root.
    Entity* Node(Entity* parent, const Vector3& at)
    {
        Entity* entity = Make<Entity>();
        entity->AddComponent(Make<Transform>());
        if (parent)
            static_cast<Transform*>(parent->GetTransform())->AppendChild(static_cast<Transform*>(entity->GetTransform()));
        else
            roots.push_back(entity);
        static_cast<Transform*>(entity->GetTransform())->SetWorldPosition(at);
        entity->Activate();
        return entity;
    }
    Entity* Node(const Vector3& at) { return Node(nullptr, at); }

    PhysicsManager* manager = nullptr;
    std::vector<Entity*> roots;
    std::vector<SceneObject*> loose;

private:
    bool m_ModuleInterface;
};
