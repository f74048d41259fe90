#pragma once

// The physics bindings over Mono: given a data folder whose scripts folder
// holds the engine assembly and the physics scripts' assembly and a started
// runtime, the object system with the physics classes, the physics engine and
// its manager, the physics bindings registered (with the peer of the
// benchmarks) and a script manager whose class maps give native objects
// their wrappers. Torn down in reverse.

#include "app/ShellServices.h"
#include "app/objects/ObjectDestruction.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics/Collider.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "script/bindings/PhysicsBindings.h"
#include "script/bridge/ClassOrderTable.h"
#include "script/bridge/ScriptNativeMethods.h"
#include "script/manager/ScriptManager.h"
#include "serialize/FieldConverters.h"
#include "serialize/LayoutTreeReader.h"
#include "types/TypeRegistry.h"

#include <filesystem>
#include <vector>

constexpr const char* kPhysicsScriptTestAssemblyName = "PhysicsScriptTests.dll";
constexpr const char* kPeerVelocityMethod = "GannetTests.PhysicsLoops::PeerConstantVelocity";

// The peer of the velocity read: nothing but the constant written out.
inline void PeerConstantVelocity(ScriptObject*, Vector3* out)
{
    *out = Vector3(0.0f, -1.0f, 0.0f);
}

class PhysicsMonoWorld
{
public:
    explicit PhysicsMonoWorld(const std::filesystem::path& data)
    {
        OverrideDataFolderForTesting(String(data.c_str()));
        if (!HasFileSystem())
            CreateFileSystem();
        GetFileSystem()->SetCurrentDirectory(data.c_str());
        CreateFileReadService();
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterBuiltinFieldConverters();
        RegisterAllTypes();
        if (!FindTypeById(kPhysicsManagerClassId))
            RegisterPhysicsClasses();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        Transform::InitClass();
        PhysicsBody::InitType();
        Collider::InitType();
        GetMessageRegistry().BuildHandlerBits();
        CreateClassOrderTable(GetTypeRegistry()->GetClassCount());
        StartPhysics();
        manager = Make<PhysicsManager>();
        SetManager(kPhysicsManagerSlot, manager);
        manager->WakeAfterLoad(0);

        InstallPhysicsScriptBindings();
        RegisterPhysicsScriptBindings();
        RegisterNativeMethod(kPeerVelocityMethod, ScriptNativeMethod<&PeerConstantVelocity>());

        scripts = Make<ScriptManager>();
        scripts->AssemblyNames().push_back(String(kEngineAssemblyFileName));
        scripts->AssemblyNames().push_back(String());
        scripts->AssemblyNames().push_back(String(kPhysicsScriptTestAssemblyName));
        ready = scripts->ReloadAssemblies() == 0;
    }
    ~PhysicsMonoWorld()
    {
        for (Entity* entity : roots)
            DestroyEntityWithComponents(entity);
        DestroySceneObject(scripts);
        DestroySceneObject(manager);
        SetManager(kPhysicsManagerSlot, nullptr);
        ShutdownPhysics();
        Transform::CleanupClass();
        GetMessageRegistry().Clear();
        UnregisterBuiltinFieldConverters();
        DestroyFormerFieldNameRegistry();
        ShutdownObjectSystem();
        OverrideDataFolderForTesting(String());
    }
    PhysicsMonoWorld(const PhysicsMonoWorld&) = delete;
    PhysicsMonoWorld& operator=(const PhysicsMonoWorld&) = delete;

    template <class T> static T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // An active root entity with a transform at `at`.
    Entity* Node(const Vector3& at)
    {
        Entity* entity = Make<Entity>();
        entity->AddComponent(Make<Transform>());
        static_cast<Transform*>(entity->GetTransform())->SetWorldPosition(at);
        entity->Activate();
        roots.push_back(entity);
        return entity;
    }
    template <class T> static T* Add(Entity* entity)
    {
        T* component = Make<T>();
        component->Reset();
        entity->AddComponent(component);
        return component;
    }
    // The managed class of the physics scripts' assembly.
    ScriptClass* ScriptsClass(const char* name) const
    {
        for (ScriptImage* image : scripts->GetImages())
            if (ScriptClass* klass =
                    image ? GetScriptRuntimeApi().FindClass(image, "GannetTests", name) : nullptr)
                return klass;
        return nullptr;
    }

    bool ready = false;
    PhysicsManager* manager = nullptr;
    ScriptManager* scripts = nullptr;
    std::vector<Entity*> roots;
};
