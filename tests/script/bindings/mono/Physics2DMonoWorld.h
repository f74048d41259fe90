/*
 * Sets up process-wide state for 2D physics and scripting in its constructor, so two worlds must
 * not exist at once. A user checks ready first, then builds a scene with Node and Add and finds
 * managed classes with ScriptsClass. Entities made by Node are kept in roots, and the destructor
 * destroys them while the script manager, options and module still exist. The order of the
 * constructor's steps matters, as later ones use the tables and registries of earlier ones.
 */
#pragma once

// The 2D physics bindings over Mono: given a data folder whose scripts folder
// holds the engine assembly and the physics scripts' assembly and a started
// runtime, the object system with the 2D classes, the 2D module with its
// options in slot 16 and a running world, the 2D bindings registered (with
// the peer of the benchmarks) and a script manager whose class maps give
// native objects their wrappers. Torn down in reverse.

#include "app/FrameHooks.h"
#include "app/ShellServices.h"
#include "app/objects/ObjectDestruction.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics2d/Physics2DClasses.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "script/bindings/Physics2DBindings.h"
#include "script/bridge/ClassOrderTable.h"
#include "script/manager/ScriptManager.h"
#include "serialize/FieldConverters.h"
#include "serialize/LayoutTreeReader.h"
#include "types/TypeRegistry.h"

#include <filesystem>
#include <vector>

constexpr const char* kPhysics2DScriptTestAssemblyName = "PhysicsScriptTests.dll";

class Physics2DMonoWorld
{
public:
    explicit Physics2DMonoWorld(const std::filesystem::path& data)
    {
        OverrideDataFolderForTesting(String(data.c_str()));
        // The destructor leaves the file system in place, so a second world in the same process
        // finds one already there.
        if (!HasFileSystem())
            CreateFileSystem();
        GetFileSystem()->SetCurrentDirectory(data.c_str());
        CreateFileReadService();
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterBuiltinFieldConverters();
        RegisterAllTypes();
        // Registers the 2D classes only if RegisterAllTypes has not brought them in, so they are
        // never registered twice.
        if (!FindTypeById(kPhysics2DOptionsClassId))
            RegisterPhysics2DClasses();
        // Comes after the last registration, so that the tables cover every type, the 2D ones
        // included.
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        // Created before the init hooks and destroyed after the cleanup hooks, so the hooks at
        // both ends run with the module interface in place.
        CreatePhysics2DModuleInterface();
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        // Follows the init hooks so that message handlers registered by them are included.
        GetMessageRegistry().BuildHandlerBits();
        CreateClassOrderTable(GetTypeRegistry()->GetClassCount());
        options = Make<Physics2DOptions>();
        options->Reset();
        // The options are in their slot before they wake, so code that looks them up through the
        // manager table finds them.
        SetManager(kPhysics2DOptionsSlot, options);
        options->WakeAfterLoad(0);
        SetWorldRunning(true);

        // The bindings are in place before the assemblies load, so script code finds its native
        // methods from the first call.
        InstallPhysics2DScriptBindings();
        RegisterPhysics2DScriptBindings();

        scripts = Make<ScriptManager>();
        scripts->AssemblyNames().push_back(String(kEngineAssemblyFileName));
        // The empty name takes up index 1, which puts the test assembly at index 2.
        scripts->AssemblyNames().push_back(String());
        scripts->AssemblyNames().push_back(String(kPhysics2DScriptTestAssemblyName));
        // A result of 0 means success. A failure does not throw, it only leaves ready false.
        ready = scripts->ReloadAssemblies() == 0;
    }
    ~Physics2DMonoWorld()
    {
        for (Entity* entity : roots)
            DestroyEntityWithComponents(entity);
        DestroySceneObject(scripts);
        // The slot is emptied first, so nothing can reach the options through it while they are
        // destroyed.
        SetManager(kPhysics2DOptionsSlot, nullptr);
        DestroyObjectWithChecks(options, true);
        SetWorldRunning(false);
        GetTypeRegistry()->CallCleanupHooks();
        DestroyPhysics2DModuleInterface();
        GetMessageRegistry().Clear();
        UnregisterBuiltinFieldConverters();
        DestroyFormerFieldNameRegistry();
        ShutdownObjectSystem();
        OverrideDataFolderForTesting(String());
    }
    // A copy would run the whole teardown a second time.
    Physics2DMonoWorld(const Physics2DMonoWorld&) = delete;
    Physics2DMonoWorld& operator=(const Physics2DMonoWorld&) = delete;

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
        // From here the destructor owns the entity. A test must not destroy it itself, or roots
        // would keep a stale pointer.
        roots.push_back(entity);
        return entity;
    }
    template <class T> static T* Add(Entity* entity)
    {
        T* component = Make<T>();
        // Entities from Node are already active, so the component gets its default values before
        // it joins one.
        component->Reset();
        entity->AddComponent(component);
        return component;
    }
    // Searches the images in order and returns the first match in the GannetTests namespace, or
    // null. Null images are skipped.
    ScriptClass* ScriptsClass(const char* name) const
    {
        for (ScriptImage* image : scripts->GetImages())
            if (ScriptClass* klass =
                    image ? GetScriptRuntimeApi().FindClass(image, "GannetTests", name) : nullptr)
                return klass;
        return nullptr;
    }

    bool ready = false;
    Physics2DOptions* options = nullptr;
    ScriptManager* scripts = nullptr;
    std::vector<Entity*> roots;
};
