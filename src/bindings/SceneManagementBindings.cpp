/*
 * Gives managed scripts access to the scene manager, its scenes and the build list through plain
 * functions, and sends scene events back the other way. Scripts hold a scene as an int32 handle,
 * with 0 for none, and the functions look the Scene up again on each call, so no Scene pointer
 * crosses the border. The scene queries answer a handle that finds nothing with a default value,
 * while most of the manager's operations raise a managed exception. The tables near the end pair
 * managed names with these functions, and RegisterSceneManagerBindings also installs the hooks
 * that carry scene events to the scripts.
 */
#include "bindings/SceneManagementBindings.h"

#include "app/FeatureSettingsManager.h"
#include "object/managed/ClassOrderTable.h"
#include "object/managed/ScriptCallContext.h"
#include "object/Entity.h"
#include "resources/SceneLoadTask.h"
#include "resources/SceneManager.h"
#include "scene/transform/Transform.h"
#include "script/manager/ScriptObjectWrappers.h"

#include <cstring>

namespace
{

// Handle 0 gives null without touching the manager. For other handles the manager must exist, as
// its pointer is used unchecked.
Scene* SceneOf(int32_t handle)
{
    return handle == 0 ? nullptr : GetSceneManager()->FindByHandle(handle);
}

// The inverse of SceneOf: a null scene becomes 0, the handle that SceneOf turns back into null.
int32_t HandleOf(const Scene* scene)
{
    return scene ? scene->GetHandle() : 0;
}

// Lookups that find nothing pass their null straight in, so the script reads handle 0 instead of a
// leftover value. A null out is skipped.
void StoreHandle(int32_t* out, const Scene* scene)
{
    if (out)
        *out = HandleOf(scene);
}

// The scene a manager binding needs: it must exist and not be in state 0.
Scene* RequireScene(int32_t handle, const char* role)
{
    Scene* scene = SceneOf(handle);
    // Callers use the returned pointer without a test, so they rely on the raise not returning
    // here.
    if (!scene)
        RaiseArgumentException("The %s scene is invalid.", role);
    return scene;
}

// Without the settings manager the count is 0, which makes SceneManagerGetSceneByBuildIndex refuse
// whatever index it is given.
int32_t BuildSceneCount()
{
    const FeatureSettingsManager* settings = GetFeatureSettingsManager();
    return settings ? int32_t(settings->GetScenePaths().size()) : 0;
}

} // namespace

// ---- scene queries ----

uint8_t SceneIsValid(int32_t handle)
{
    // Being valid only means that the handle finds a scene; its loading state plays no part.
    return ScriptBoolResult(SceneOf(handle) != nullptr);
}

uint8_t SceneIsLoaded(int32_t handle)
{
    const Scene* scene = SceneOf(handle);
    // Other states, such as a scene still on its way in, count as not loaded.
    return ScriptBoolResult(scene && scene->GetState() == kSceneLoaded);
}

int32_t SceneGetState(int32_t handle)
{
    const Scene* scene = SceneOf(handle);
    // An unknown handle and a scene in state kSceneNone give the same answer; SceneIsValid tells
    // them apart.
    return scene ? scene->GetState() : kSceneNone;
}

int32_t SceneGetBuildIndex(int32_t handle)
{
    const Scene* scene = SceneOf(handle);
    // -1 stands for no scene here, since 0 is a usable build index.
    return scene ? scene->GetBuildIndex() : -1;
}

int32_t SceneGetRootCount(int32_t handle)
{
    const Scene* scene = SceneOf(handle);
    return scene ? scene->GetRootCount() : 0;
}

// Gathers the entities of the scene's root transforms natively first, then writes their wrappers
// into the script's list in one call. An unknown handle still reaches that call, with zero roots.
void SceneGetRootObjects(int32_t handle, ScriptObject* list)
{
    Scene* scene = SceneOf(handle);
    DynamicArray<SceneObject*> roots(MemoryCategory::Temporary);
    if (scene)
    {
        // Within this block the name list means the scene's root list and hides the parameter; the
        // store after the block uses the script's list again.
        SceneRootList& list = scene->GetRoots();
        // The list is circular with its head as sentinel: the walk ends on returning to the head,
        // and an empty list ends at once. The head is no SceneRootLink and must not be cast to
        // one.
        for (ListNode* node = list.head.next; node != &list.head; node = node->next)
        {
            // A link without an owner, or an owner without an entity, is left out, so the script's
            // list can hold fewer items than SceneGetRootCount reports.
            Transform* transform = static_cast<SceneRootLink*>(node)->owner;
            if (Entity* entity = transform ? transform->GetEntity() : nullptr)
                roots.PushBack(entity);
        }
    }
    StoreWrappersIntoScriptList(list, FindScriptClassForType(Entity::GetClassTypeInfo()), roots.data(),
                                roots.size());
}

ScriptObject* SceneGetPath(int32_t handle)
{
    const Scene* scene = SceneOf(handle);
    return scene ? ScriptStringResult(scene->GetPath()) : nullptr;
}

ScriptObject* SceneGetName(int32_t handle)
{
    const Scene* scene = SceneOf(handle);
    return scene ? ScriptStringResult(scene->GetName()) : nullptr;
}

void SceneSetName(int32_t handle, ScriptObject* name)
{
    Scene* scene = SceneOf(handle);
    if (!scene)
        return;
    // A scene read from a file is named after it; only script-made ones take a name.
    if (!scene->GetPath().empty())
        RaiseInvalidOperation("The scene loaded from '%s' cannot be renamed.", scene->GetPath().c_str());
    // The temporary text lives until this statement ends, which covers the call to SetName.
    scene->SetName(ScriptUtf8Text(name).Get());
}

// ---- the scene manager ----

void SceneManagerGetActiveScene(int32_t* out)
{
    StoreHandle(out, GetSceneManager()->GetActiveScene());
}

uint8_t SceneManagerSetActiveScene(int32_t handle)
{
    Scene* scene = SceneOf(handle);
    if (!scene)
        RaiseArgumentException("The scene to make active is invalid.");
    // Only kSceneNone is refused, so a scene that is not yet kSceneLoaded may still be passed on
    // to the manager.
    if (scene->GetState() == kSceneNone)
        RaiseArgumentException("The scene '%s' is not loaded and cannot be made active.", scene->GetName().c_str());
    return ScriptBoolResult(GetSceneManager()->MakeSceneActive(scene));
}

int32_t SceneManagerGetLoadedSceneCount()
{
    return GetSceneManager()->CountLoaded();
}

// The index counts loaded scenes, not array slots. With the states loaded, other, loaded, index 1
// gives the third scene: the first compares 0 with 1 and raises seen to 1, the second is skipped,
// the third compares 1 with 1.
void SceneManagerGetSceneAt(int32_t index, int32_t* out)
{
    const DynamicArray<Scene*>& scenes = GetSceneManager()->GetScenes();
    int32_t seen = 0;
    if (index >= 0)
    {
        for (Scene* scene : scenes)
        {
            if (scene->GetState() != kSceneLoaded)
                continue;
            if (seen++ == index)
            {
                StoreHandle(out, scene);
                return;
            }
        }
    }
    // Reached by a negative index as well as by one at or past the number of loaded scenes.
    RaiseOutOfRange("The scene index %d is out of range.", int(index));
}

int32_t SceneManagerGetBuildSceneCount()
{
    return BuildSceneCount();
}

void SceneManagerGetSceneByBuildIndex(int32_t index, int32_t* out)
{
    if (index < 0 || index >= BuildSceneCount())
        RaiseArgumentException("The build index %d is out of range.", int(index));
    // The index is good but its scene may not be present in the manager; that is no error and
    // gives handle 0.
    StoreHandle(out, GetSceneManager()->FindByBuildIndex(index));
}

void SceneManagerGetSceneByName(ScriptObject* name, int32_t* out)
{
    StoreHandle(out, GetSceneManager()->FindByName(ScriptUtf8Text(name).Get()));
}

void SceneManagerGetSceneByPath(ScriptObject* path, int32_t* out)
{
    StoreHandle(out, GetSceneManager()->FindByPath(ScriptUtf8Text(path).Get()));
}

void SceneManagerCreateScene(ScriptObject* name, int32_t* out)
{
    if (!name)
        RaiseArgumentNull("sceneName");
    const ScriptUtf8Text text(name);
    if (!*text.Get())
        RaiseArgumentException("A scene needs a name.");
    SceneManager* manager = GetSceneManager();
    // The new name is held against paths as well as names. The checks come before the creation, so
    // a refused name leaves no empty scene behind.
    if (manager->FindByPath(text.Get()) || manager->FindByName(text.Get()))
        RaiseArgumentException("A scene named '%s' exists already.", text.Get());
    Scene* scene = manager->CreateEmptyScene();
    scene->SetName(text.Get());
    StoreHandle(out, scene);
}

void SceneManagerMergeScenes(int32_t source, int32_t destination)
{
    Scene* from = SceneOf(source);
    if (!from)
        RaiseArgumentException("The source scene is invalid.");
    Scene* into = SceneOf(destination);
    if (!into)
        RaiseArgumentException("The destination scene is invalid.");
    if (from->GetState() != kSceneLoaded)
        RaiseArgumentException("The source scene '%s' is not loaded.", from->GetName().c_str());
    if (into->GetState() != kSceneLoaded)
        RaiseArgumentException("The destination scene '%s' is not loaded.", into->GetName().c_str());
    // Merging a scene into itself passes the checks above and then does nothing.
    if (from != into)
        GetSceneManager()->Merge(from, into);
}

void SceneManagerMoveEntityToScene(ScriptObject* entity, int32_t handle)
{
    Scene* scene = RequireScene(handle, "target");
    if (scene->GetState() == kSceneNone)
        RaiseArgumentException("The target scene '%s' is not loaded.", scene->GetName().c_str());
    Entity* native = GetNativeReceiver<Entity>(entity);
    // Scenes list root transforms, so one with a parent is refused: its place follows from that
    // parent.
    auto* transform = static_cast<Transform*>(native->GetTransform());
    if (!transform || transform->GetParent())
        RaiseArgumentException("Only root entities can be moved to another scene.");
    // The transform must leave its present scene's roots before it joins the new list.
    RemoveFromScene(transform);
    scene->AddRoot(transform);
}

ScriptObject* SceneManagerLoadScene(ScriptObject* name, int32_t buildIndex, uint8_t additive, uint8_t asynchronous)
{
    const ScriptUtf8Text text(name);
    // The manager is told whether to load synchronously, hence the negated flag. A null task
    // becomes a null operation for the script.
    SceneLoadTask* task = GetSceneManager()->LoadSceneByNameOrIndex(
        text.Get(), buildIndex, ScriptBoolArgument(additive) ? kSceneLoadAdd : kSceneLoadReplace,
        !ScriptBoolArgument(asynchronous));
    return task ? NewScriptAsyncOperation(task) : nullptr;
}

// Picks the scene by name when buildIndex is -1 and by index otherwise, ignoring the name then. An
// immediate unload returns null and reports its outcome through done; a queued one returns an
// operation.
ScriptObject* SceneManagerUnloadScene(ScriptObject* name, int32_t buildIndex, uint8_t immediately, uint8_t* done)
{
    const bool now = ScriptBoolArgument(immediately);
    // Objects are being woken or destroyed: nothing may be torn down under them.
    if (now && (GetActivationMode() & 1))
        RaiseInvalidOperation("Scenes cannot be unloaded immediately while objects are being activated.");
    SceneManager* manager = GetSceneManager();
    Scene* scene = nullptr;
    if (buildIndex == -1)
    {
        const ScriptUtf8Text text(name);
        // Text with a slash is taken as a path as it stands; a bare name goes through
        // NormalizeScenePath first.
        if (std::strchr(text.Get(), '/'))
            scene = manager->FindByPath(text.Get());
        else
            scene = manager->FindByPath(NormalizeScenePath(text.Get()).c_str());
    }
    else
    {
        scene = manager->FindByBuildIndex(buildIndex);
    }
    if (!scene)
        RaiseArgumentException("The scene to unload is not loaded.");
    if (now)
    {
        const bool unloaded = manager->UnloadScene(scene);
        if (done)
            *done = ScriptBoolResult(unloaded);
        return nullptr;
    }
    AsyncOperation* operation = manager->QueueSceneUnload(scene);
    // For a queued unload, done says that the request was accepted, not that the scene is gone.
    if (done)
        *done = ScriptBoolResult(operation != nullptr);
    return operation ? NewScriptAsyncOperation(operation) : nullptr;
}

// ---- the build list ----

ScriptObject* BuildSceneListGetPath(int32_t buildIndex)
{
    BuildListEntry entry;
    // The null name makes this a lookup by index. Negative values are stopped beforehand, as -1 is
    // what the lookup by name passes for its index.
    const bool found = buildIndex >= 0 && LookUpBuildListEntry(nullptr, buildIndex, entry);
    return ScriptStringResult(found ? entry.path : String());
}

int32_t BuildSceneListGetBuildIndex(ScriptObject* nameOrPath)
{
    BuildListEntry entry;
    return LookUpBuildListEntry(ScriptUtf8Text(nameOrPath).Get(), -1, entry) ? entry.buildIndex : -1;
}

namespace
{

// Names and functions are matched by position: the fourth name belongs to the fourth function. An
// entry added, removed or moved here needs the same change in kSceneFunctions, and both arrays
// keep their closing nullptr.
const char* const kSceneNames[] = {
    "GannetCore.SceneManagement.Scene::IsValidInternal",
    "GannetCore.SceneManagement.Scene::GetIsLoadedInternal",
    "GannetCore.SceneManagement.Scene::GetLoadingStateInternal",
    "GannetCore.SceneManagement.Scene::GetBuildIndexInternal",
    "GannetCore.SceneManagement.Scene::GetRootCountInternal",
    "GannetCore.SceneManagement.Scene::GetRootObjectsInternal",
    "GannetCore.SceneManagement.Scene::GetPathInternal",
    "GannetCore.SceneManagement.Scene::GetNameInternal",
    "GannetCore.SceneManagement.Scene::SetNameInternal",
    nullptr,
};
const void* const kSceneFunctions[] = {
    ScriptNativeMethod<&SceneIsValid>(),
    ScriptNativeMethod<&SceneIsLoaded>(),
    ScriptNativeMethod<&SceneGetState>(),
    ScriptNativeMethod<&SceneGetBuildIndex>(),
    ScriptNativeMethod<&SceneGetRootCount>(),
    ScriptNativeMethod<&SceneGetRootObjects>(),
    ScriptNativeMethod<&SceneGetPath>(),
    ScriptNativeMethod<&SceneGetName>(),
    ScriptNativeMethod<&SceneSetName>(),
    nullptr,
};

// Runs in step with kSceneManagerFunctions, entry for entry. A slip in the order would bind a
// managed method to a function with other parameters.
const char* const kSceneManagerNames[] = {
    "GannetCore.SceneManagement.SceneManager::GetActiveScene_ByRef",
    "GannetCore.SceneManagement.SceneManager::SetActiveScene_ByRef",
    "GannetCore.SceneManagement.SceneManager::get_sceneCount",
    "GannetCore.SceneManagement.SceneManager::GetSceneAt_ByRef",
    "GannetCore.SceneManagement.SceneManager::get_sceneCountInBuildSettings",
    "GannetCore.SceneManagement.SceneManager::GetSceneByBuildIndex_ByRef",
    "GannetCore.SceneManagement.SceneManager::GetSceneByName_ByRef",
    "GannetCore.SceneManagement.SceneManager::GetSceneByPath_ByRef",
    "GannetCore.SceneManagement.SceneManager::CreateScene_ByRef",
    "GannetCore.SceneManagement.SceneManager::MergeScenes_ByRef",
    "GannetCore.SceneManagement.SceneManager::MoveEntityToScene_ByRef",
    "GannetCore.SceneManagement.SceneManager::LoadSceneAsyncNameIndexInternal",
    "GannetCore.SceneManagement.SceneManager::UnloadSceneNameIndexInternal",
    nullptr,
};
const void* const kSceneManagerFunctions[] = {
    ScriptNativeMethod<&SceneManagerGetActiveScene>(),
    ScriptNativeMethod<&SceneManagerSetActiveScene>(),
    ScriptNativeMethod<&SceneManagerGetLoadedSceneCount>(),
    ScriptNativeMethod<&SceneManagerGetSceneAt>(),
    ScriptNativeMethod<&SceneManagerGetBuildSceneCount>(),
    ScriptNativeMethod<&SceneManagerGetSceneByBuildIndex>(),
    ScriptNativeMethod<&SceneManagerGetSceneByName>(),
    ScriptNativeMethod<&SceneManagerGetSceneByPath>(),
    ScriptNativeMethod<&SceneManagerCreateScene>(),
    ScriptNativeMethod<&SceneManagerMergeScenes>(),
    ScriptNativeMethod<&SceneManagerMoveEntityToScene>(),
    ScriptNativeMethod<&SceneManagerLoadScene>(),
    ScriptNativeMethod<&SceneManagerUnloadScene>(),
    nullptr,
};

const char* const kBuildListNames[] = {
    "GannetCore.SceneManagement.BuildSceneList::GetScenePathByBuildIndex",
    "GannetCore.SceneManagement.BuildSceneList::GetBuildIndexByScenePath",
    nullptr,
};
const void* const kBuildListFunctions[] = {
    ScriptNativeMethod<&BuildSceneListGetPath>(),
    ScriptNativeMethod<&BuildSceneListGetBuildIndex>(),
    nullptr,
};

} // namespace

const ScriptBindingTable kSceneBindings = {kSceneNames, kSceneFunctions};
const ScriptBindingTable kSceneManagerBindings = {kSceneManagerNames, kSceneManagerFunctions};
const ScriptBindingTable kBuildSceneListBindings = {kBuildListNames, kBuildListFunctions};

void RegisterSceneBindings()
{
    RegisterScriptBindingTable(kSceneBindings);
}

namespace
{

// The scene events reach the managed scene manager's static methods. The core
// table is only asked for while the script manager exists: without the engine
// assembly it would be built of nulls, logging every missing entry.
void CallSceneEvent(ScriptMethodRef CoreScriptClassTable::*entry, int32_t first, const int32_t* second)
{
    if (!GetScriptManager())
        return;
    // The entry is a pointer to member, so one function serves the three events, each naming its
    // own method in the core table.
    const ScriptMethodRef method = CoreScriptClasses().*entry;
    if (method.IsNull())
        return;
    ScriptCallContext call(method);
    call.PushValue(first);
    // The pushes follow the managed parameter order. A null second marks an event with one
    // argument, as for unloading; the pointer is read before the call returns, so the hooks may
    // pass the address of their own parameter.
    if (second)
        call.PushValue(*second);
    call.Invoke();
}

const SceneScriptHooks kSceneScriptHooks = {
    [](int32_t handle, int32_t mode) { CallSceneEvent(&CoreScriptClassTable::SceneLoadedMethod, handle, &mode); },
    [](int32_t handle) { CallSceneEvent(&CoreScriptClassTable::SceneUnloadedMethod, handle, nullptr); },
    [](int32_t oldHandle, int32_t newHandle) {
        CallSceneEvent(&CoreScriptClassTable::ActiveSceneChangedMethod, oldHandle, &newHandle);
    },
};

} // namespace

void RegisterSceneManagerBindings()
{
    RegisterScriptBindingTable(kSceneManagerBindings);
    // Copies the hooks into the shared set that GetSceneScriptHooks refers to, replacing what was
    // there.
    GetSceneScriptHooks() = kSceneScriptHooks;
}

void RegisterBuildSceneListBindings()
{
    RegisterScriptBindingTable(kBuildSceneListBindings);
}
