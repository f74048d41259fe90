#pragma once

// What the physics worlds over Mono share: files and the object system over a
// data folder whose scripts folder holds the engine assembly and the scripts'
// assembly (a started runtime), entities to put components on, and a script
// manager whose class maps give native objects their wrappers. A world
// registers its own classes, module and bindings between the steps and tears
// them down before this part.

#include "app/ShellServices.h"
#include "resources/objects/ObjectDestruction.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "object/managed/ClassOrderTable.h"
#include "core/script/ScriptRuntimeApi.h"
#include "script/manager/ScriptManager.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"

#include <filesystem>
#include <string>
#include <vector>

class MonoScriptWorld
{
public:
    MonoScriptWorld(const MonoScriptWorld&) = delete;
    MonoScriptWorld& operator=(const MonoScriptWorld&) = delete;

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
    // The managed class of the scripts' assembly.
    ScriptClass* ScriptsClass(const char* name) const
    {
        for (ScriptImage* image : scripts->GetImages())
            if (ScriptClass* klass =
                    image ? GetScriptRuntimeApi().FindClass(image, "GannetTests", name) : nullptr)
                return klass;
        return nullptr;
    }

    bool ready = false;
    ScriptManager* scripts = nullptr;
    std::vector<Entity*> roots;

protected:
    // Files, the object system and every registered type; the world's own
    // classes are registered next, then IndexTypes.
    explicit MonoScriptWorld(const std::filesystem::path& data)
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
    }
    ~MonoScriptWorld()
    {
        GetMessageRegistry().Clear();
        UnregisterBuiltinFieldConverters();
        DestroyFormerFieldNameRegistry();
        ShutdownObjectSystem();
        OverrideDataFolderForTesting(String());
    }
    static void IndexTypes()
    {
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
    }
    // After the classes' own initialisation.
    static void FinishTypes()
    {
        GetMessageRegistry().BuildHandlerBits();
        CreateClassOrderTable(GetTypeRegistry()->GetClassCount());
    }
    // The classes indexed, then what their hooks need (when given), their
    // initialisation and post-initialisation hooks run, and the tables finished.
    static void InitTypes(void (*beforeHooks)() = nullptr)
    {
        IndexTypes();
        if (beforeHooks)
            beforeHooks();
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        FinishTypes();
    }
    void LoadScripts(const char* assemblyName)
    {
        scripts = Make<ScriptManager>();
        scripts->AssemblyNames().push_back(String(kEngineAssemblyFileName));
        scripts->AssemblyNames().push_back(String());
        scripts->AssemblyNames().push_back(String(assemblyName));
        ready = scripts->ReloadAssemblies() == 0;
    }
    // First in a world's teardown: its entities and the script manager.
    void DestroyRoots()
    {
        for (Entity* entity : roots)
            DestroyEntityWithComponents(entity);
        roots.clear();
        DestroySceneObject(scripts);
        scripts = nullptr;
    }
};
