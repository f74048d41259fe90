/*
 * Owns the list of scenes and decides which one is active, which one receives new root objects and
 * when each one goes. m_Scenes holds one reference per scene and m_LoadingScenes a second one
 * while a load is pending; m_ActiveScene and m_ReceivingStack are plain pointers. Loads pass
 * through QueueLoad to the asynchronous loader, and the load task reports back by pushing and
 * popping its scene. Unloading runs from CanUnload through the unloading state to
 * RemoveSceneContent and then RemoveScene. Changes are announced through the event lists, which
 * also feed the script hooks.
 */
#include "resources/SceneManager.h"

#include "app/FeatureSettingsManager.h"
#include "app/PackageRegistry.h"
#include "app/TimeManager.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "object/Component.h"
#include "object/Entity.h"
#include "object/ObjectSweep.h"
#include "resources/SceneLoadTask.h"
#include "object/serialize/ObjectStore.h"

#include <cstdio>

namespace
{
SceneManager* g_SceneManager = nullptr;
SceneScriptHooks g_ScriptHooks;

// The suffix that names a packaged scene's shared-objects file.
constexpr const char* kPackagedAssetsSuffix = ".sharedAssets";
constexpr const char* kBuildListAssetsFormat = "sharedassets%d.assets";

CallbackList& EventList(int index)
{
    return GetEventCallbackLists().lists[index];
}

// Accepts an entity itself or one of its components; null and objects of other classes give null.
Entity* EntityOf(SceneObject* object)
{
    if (!object)
        return nullptr;
    if (object->IsDerivedFrom(Entity::GetClassTypeInfo()))
        return static_cast<Entity*>(object);
    if (object->IsDerivedFrom(Component::GetClassTypeInfo()))
        return static_cast<Component*>(object)->GetEntity();
    return nullptr;
}

// The first match in list order wins, so of two scenes with the same path the one added earlier is
// found.
template <class Predicate> Scene* FindFirst(const DynamicArray<Scene*>& scenes, Predicate predicate)
{
    for (Scene* scene : scenes)
    {
        if (predicate(*scene))
            return scene;
    }
    return nullptr;
}

// Takes out one occurrence and does not touch its reference. Callers release the scene when this
// returns true, which keeps the count right if the scene was not in the list.
bool EraseScene(DynamicArray<Scene*>& list, Scene* scene)
{
    for (uint32_t i = 0; i < list.size(); ++i)
    {
        if (list[i] == scene)
        {
            list.Erase(list.begin() + i, list.begin() + i + 1);
            return true;
        }
    }
    return false;
}

bool Contains(const DynamicArray<Scene*>& list, const Scene* scene)
{
    for (const Scene* item : list)
    {
        if (item == scene)
            return true;
    }
    return false;
}

int32_t NewSceneHandle()
{
    // Handles come from the instance id allocator, so they are drawn from the same sequence as
    // object ids; the allocation is made under the registry lock.
    LockObjectRegistry();
    const InstanceId handle = AllocateInstanceId();
    UnlockObjectRegistry();
    return handle;
}

void NotifyScriptsSceneLoaded(int32_t handle, WakeBuckets* wakeSet, int32_t mode)
{
    (void)wakeSet;
    if (g_ScriptHooks.sceneLoaded)
        g_ScriptHooks.sceneLoaded(handle, mode);
}

void NotifyScriptsSceneUnloaded(int32_t handle)
{
    if (g_ScriptHooks.sceneUnloaded)
        g_ScriptHooks.sceneUnloaded(handle);
}

void NotifyScriptsActiveSceneChanged(Scene* previous, Scene* scene)
{
    // Handle 0 tells the scripts that there is no scene on that side of the change.
    if (g_ScriptHooks.activeSceneChanged)
        g_ScriptHooks.activeSceneChanged(previous ? previous->GetHandle() : 0, scene ? scene->GetHandle() : 0);
}
} // namespace

SceneScriptHooks& GetSceneScriptHooks()
{
    return g_ScriptHooks;
}

namespace
{
SceneRootList* ReceivingRootList()
{
    // The constructor installs this provider before g_SceneManager is assigned, so a null manager
    // has to be answered here.
    return g_SceneManager ? g_SceneManager->GetReceivingRootList() : nullptr;
}
} // namespace

SceneManager::SceneManager()
{
    SetNewRootListProvider(&ReceivingRootList);
    // The manager itself is the user data, so the destructor has to unregister with the same pair
    // of function and pointer.
    EventList(kObjectMarkingEventList).Register(nullptr, &SceneManager::MarkSceneManagersUsed, this);
    EventList(kSceneLoadedAfterWakeEventList).Register(&NotifyScriptsSceneLoaded, nullptr);
    EventList(kSceneUnloadedEventList).Register(&NotifyScriptsSceneUnloaded, nullptr);
    EventList(kActiveSceneChangedEventList).Register(&NotifyScriptsActiveSceneChanged, nullptr);
}

SceneManager::~SceneManager()
{
    // Goes first, so that new roots stop asking for a receiving list before the scenes are
    // released.
    SetNewRootListProvider(nullptr);
    EventList(kObjectMarkingEventList).Unregister(&SceneManager::MarkSceneManagersUsed, this);
    EventList(kSceneLoadedAfterWakeEventList).Unregister(&NotifyScriptsSceneLoaded);
    EventList(kSceneUnloadedEventList).Unregister(&NotifyScriptsSceneUnloaded);
    EventList(kActiveSceneChangedEventList).Unregister(&NotifyScriptsActiveSceneChanged);
    // A loading scene stands in both lists with a reference for each, so both loops release it.
    for (Scene* scene : m_LoadingScenes)
        scene->Release();
    for (Scene* scene : m_Scenes)
        scene->Release();
    m_Scenes.Free();
    m_LoadingScenes.Free();
    m_ReceivingStack.Free();
    m_KeptRootIds.Free();
}

// Marks the managers of every listed scene, not just of the active one, since those of an inactive
// scene may sit in no manager slot that would show them as used.
void SceneManager::MarkSceneManagersUsed(void* self, ObjectMarkingTable* table)
{
    for (Scene* scene : static_cast<SceneManager*>(self)->m_Scenes)
    {
        for (InstanceId id : scene->GetSceneManagerIds().ids)
            MarkEntryDirtyByKey(id, table);
    }
}

Scene* SceneManager::FindByHandle(int32_t handle) const
{
    return FindFirst(m_Scenes, [handle](const Scene& s) { return s.GetHandle() == handle; });
}

Scene* SceneManager::FindByBuildIndex(int32_t index) const
{
    return FindFirst(m_Scenes, [index](const Scene& s) { return s.GetBuildIndex() == index; });
}

Scene* SceneManager::FindByPath(const char* path) const
{
    // Null is searched as an empty path.
    const String text(path ? path : "");
    return FindFirst(m_Scenes, [&text](const Scene& s) { return s.GetPath() == text; });
}

Scene* SceneManager::FindByName(const char* text) const
{
    if (!text)
        return nullptr;
    // Text with a slash is compared with the whole scene name, other text with the last component,
    // both without regard to case. For a scene named Levels/Main, both main and levels/main match,
    // while Other/Main does not.
    const bool whole = String(text).find('/') != String::npos;
    return FindFirst(m_Scenes,
                     [text, whole](const Scene& s)
                     {
                         const String name = whole ? s.GetName() : PathLastComponent(s.GetName());
                         return CompareCStringsIgnoreCase(name.c_str(), text) == 0;
                     });
}

int32_t SceneManager::CountLoaded() const
{
    int32_t count = 0;
    for (const Scene* scene : m_Scenes)
        count += scene->GetState() == kSceneLoaded ? 1 : 0;
    return count;
}

void SceneManager::CollectScenes(DynamicArray<Scene*>& out) const
{
    for (Scene* scene : m_Scenes)
    {
        // Scenes whose content has been removed are in state kSceneNone and are left out.
        if (scene->GetState() != kSceneNone)
            out.PushBack(scene);
    }
}

Scene* SceneManager::GetActiveScene() const
{
    // Before a first scene is active, the one being completed stands in for it.
    if (m_ActiveScene)
        return m_ActiveScene;
    return m_ReceivingStack.empty() ? nullptr : m_ReceivingStack[m_ReceivingStack.size() - 1];
}

// The scene must not be null, while previous may be. The pointer and the manager slots change
// before the event, so listeners already see the new scene as active.
void SceneManager::ChangeActiveScene(Scene* previous, Scene* scene)
{
    m_ActiveScene = scene;
    ActivateSceneManagers(*scene);
    EventList(kActiveSceneChangedEventList).Invoke2(previous, scene);
}

bool SceneManager::MakeSceneActive(Scene* scene)
{
    // Refuses a scene that is still loading or being unloaded, and does nothing for the one
    // already active, so no event is sent without a change.
    if (!scene || scene->GetState() != kSceneLoaded || scene == m_ActiveScene)
        return false;
    ChangeActiveScene(m_ActiveScene, scene);
    return true;
}

// The list takes over the reference from Create. The returned pointer is borrowed, and a caller
// that wants to outlast RemoveScene has to add a reference.
Scene* SceneManager::NewScene(const char* path, const char* assetsFile, const Hash128& hash, int32_t buildIndex)
{
    Scene* scene = Scene::Create(NewSceneHandle(), path, assetsFile, hash, buildIndex);
    m_Scenes.PushBack(scene);
    return scene;
}

SceneLoadTask* SceneManager::CreateLoadOperation(const char* path, const char* sceneFile, const char* assetsFile,
                                                 const Hash128& hash, int32_t buildIndex, int32_t mode,
                                                 bool synchronous, Scene** outScene)
{
    Scene* scene = NewScene(path, assetsFile, hash, buildIndex);
    if (outScene)
        *outScene = scene;
    return QueueLoad(scene, sceneFile, mode, synchronous);
}

SceneLoadTask* SceneManager::QueueLoad(Scene* scene, const char* sceneFile, int32_t mode, bool synchronous)
{
    if (!scene)
        return nullptr;
    SceneLoadTask* task = new SceneLoadTask(scene, sceneFile, mode, synchronous);
    // Set before the task is queued: in this state CanUnload refuses the scene and RemoveAllScenes
    // keeps it.
    scene->SetState(kSceneLoading);
    // This reference belongs to m_LoadingScenes and is given back by PopReceivingScene,
    // RemoveLoadingScene, AbortLoadingScenes or the destructor.
    scene->AddReference();
    m_LoadingScenes.PushBack(scene);
    GetAsyncLoader()->Queue(task);
    if (mode == kSceneLoadReplace || mode == kSceneLoadNoCompletion)
    {
        // The sweep is queued behind the load. Nobody here waits for it, so the reference returned
        // with it is dropped at once.
        if (ObjectSweepOperation* sweep = QueueObjectSweep(1))
            sweep->Release();
    }
    return task;
}

Scene* SceneManager::LoadSceneNow(const char* path, const char* sceneFile, const char* assetsFile,
                                  const Hash128& hash, int32_t buildIndex, int32_t mode)
{
    Scene* scene = nullptr;
    if (SceneLoadTask* task =
            CreateLoadOperation(path, sceneFile, assetsFile, hash, buildIndex, mode, true, &scene))
    {
        GetAsyncLoader()->WaitForAll();
        // A task from CreateLoadOperation comes with a reference for the caller, which ends here.
        task->Release();
    }
    return scene;
}

SceneLoadTask* SceneManager::LoadSceneByNameOrIndex(const char* name, int32_t index, int32_t mode,
                                                    bool synchronous, Scene** outScene)
{
    BuildListEntry entry;
    if (!LookUpBuildListEntry(name, index, entry))
    {
        char message[512];
        // The message names what the caller searched by: an index from 0 up comes before a name,
        // and the last branch is for neither.
        if (index >= 0)
        {
            std::snprintf(message, sizeof(message),
                          "The scene with build index %d cannot be loaded: it is not in the build list", int(index));
            LogMessage(message, 0, "", kLineBuildIndexNotFound, 1);
        }
        else if (name && name[0])
        {
            std::snprintf(message, sizeof(message),
                          "The scene '%s' cannot be loaded: it is neither in the build list nor in a loaded package",
                          name);
            LogMessage(message, 0, "", kLineSceneNameNotFound, 1);
        }
        else
        {
            std::snprintf(message, sizeof(message), "The scene %d cannot be loaded: no name and no build index",
                          int(index));
            LogMessage(message, 0, "", kLineSceneNotFound, 1);
        }
        return nullptr;
    }
    Hash128 zero;
    zero.Clear();
    return CreateLoadOperation(entry.path.c_str(), entry.sceneFile.c_str(), entry.assetsFile.c_str(), zero,
                               entry.buildIndex, mode, synchronous, outScene);
}

// Gives a scene that is loaded from the start without passing through the loader. It gets its
// default managers before it counts as loaded, and build index -1 marks it as not coming from the
// build list.
Scene* SceneManager::CreateEmptyScene()
{
    Hash128 zero;
    zero.Clear();
    Scene* scene = NewScene("", "", zero, -1);
    scene->CreateDefaultSceneManagers();
    scene->SetState(kSceneLoaded);
    return scene;
}

// Adds a new empty scene on each call and makes it active; the scene that was active before stays
// in the list with its state unchanged.
void SceneManager::UpdateActiveScene()
{
    Scene* scene = CreateEmptyScene();
    if (scene != m_ActiveScene)
        ChangeActiveScene(m_ActiveScene, scene);
}

bool SceneManager::CanUnload(Scene* scene) const
{
    if (!scene || !Contains(m_Scenes, scene))
        return false;
    const int32_t state = scene->GetState();
    if (state == kSceneLoading || state == kSceneUnloading)
        return false;
    // At least one loaded scene has to remain. With two loaded, the first can go; the count is
    // then 1 and the second is refused with a warning. Scenes in state kSceneNone are not held
    // back by this.
    if (state == kSceneLoaded && CountLoaded() <= 1)
    {
        char message[512];
        std::snprintf(message, sizeof(message),
                      "Unloading the last loaded scene '%s' (build index %d) is not supported", scene->GetPath().c_str(),
                      int(scene->GetBuildIndex()));
        LogMessage(message, 0, "", kLineLastLoadedScene, 0x200);
        return false;
    }
    return true;
}

bool SceneManager::UnloadScene(Scene* scene)
{
    if (!CanUnload(scene))
        return false;
    // Changing the state first means that an unload of the same scene requested by a listener
    // during the removal is refused.
    scene->SetState(kSceneUnloading);
    RemoveSceneContent(scene);
    RemoveScene(scene);
    return true;
}

AsyncOperation* SceneManager::QueueSceneUnload(Scene* scene)
{
    if (!CanUnload(scene))
        return nullptr;
    // The operation keeps the handle instead of the pointer, because the scene may be gone by the
    // time it completes. The state is changed right away, so a second request is refused in the
    // meantime.
    SceneUnloadOperation* operation = new SceneUnloadOperation(scene->GetHandle());
    scene->SetState(kSceneUnloading);
    GetAsyncLoader()->Queue(operation);
    return operation;
}

void SceneManager::RemoveSceneContent(Scene* scene)
{
    if (!scene)
        return;
    // Another loaded scene takes over before anything is destroyed, so its managers can move into
    // the slots while those of the leaving scene still exist.
    if (scene == m_ActiveScene && !m_Scenes.empty())
    {
        Scene* next = FindFirst(m_Scenes, [scene](const Scene& s) { return &s != scene && s.GetState() == kSceneLoaded; });
        if (next)
            ChangeActiveScene(scene, next);
        else
            // The scene is about to be released and the active pointer holds no reference.
            m_ActiveScene = nullptr;
    }
    scene->DestroyRoots();
    // Sent when the roots are gone but the scene's managers are still there, and while the handle
    // can still be looked up.
    EventList(kSceneUnloadedEventList).Invoke1(scene->GetHandle());
    scene->DestroySceneManagers();
    scene->SetState(kSceneNone);
}

// Drops the list's reference and nothing more; the content has to be removed beforehand. A scene
// that is not in the list gives false and loses no reference, so a second call does no harm.
bool SceneManager::RemoveScene(Scene* scene)
{
    if (!EraseScene(m_Scenes, scene))
        return false;
    if (scene == m_ActiveScene)
        m_ActiveScene = nullptr;
    scene->Release();
    return true;
}

bool SceneManager::Merge(Scene* source, Scene* target)
{
    if (!source || !target || source == target)
        return false;
    // LeaveRootList has to unlink the root for the loop to move on, as GetFirstRoot is asked
    // afresh each time. The roots must be in the target before RemoveSceneContent, which destroys
    // those still in the source.
    while (Transform* root = source->GetFirstRoot())
    {
        root->LeaveRootList();
        target->AddRoot(root);
    }
    if (!CanUnload(source))
        return false;
    source->SetState(kSceneUnloading);
    RemoveSceneContent(source);
    return RemoveScene(source);
}

bool SceneManager::KeepAcrossLoads(SceneObject* object)
{
    Entity* entity = EntityOf(object);
    TransformBase* transform = entity ? entity->GetTransform() : nullptr;
    // A null object, or one that is neither entity nor component, ends up here with a null
    // transform and gets the same warning as a child object.
    if (!transform || transform->GetParentTransform())
    {
        LogMessage("Only root objects, or components of root objects, can be kept across scene loads", 0, "",
                   kLineKeepAcrossLoadsNotRoot, 0x200);
        return false;
    }
    // The entity's id is stored even when a component was passed in. Leaving the scene's root list
    // keeps the root out of DestroyRoots, and CollectKeptObjects later finds it through this id.
    m_KeptRootIds.PushBack(entity->GetInstanceId());
    RemoveFromScene(static_cast<Transform*>(transform));
    return true;
}

// Stores a plain pointer, so the caller has to keep the scene alive until the matching pop.
void SceneManager::PushReceivingScene(Scene* scene)
{
    m_ReceivingStack.PushBack(scene);
}

// Marks the top of the stack as loaded but takes the given scene off the loading list, so pushes
// and pops have to nest with the same scene.
void SceneManager::PopReceivingScene(Scene* scene, bool mayActivate)
{
    if (m_ReceivingStack.empty())
        return;
    Scene* top = m_ReceivingStack[m_ReceivingStack.size() - 1];
    top->SetState(kSceneLoaded);
    if (EraseScene(m_LoadingScenes, scene))
        scene->Release();
    m_ReceivingStack.ResizeUninitialized(m_ReceivingStack.size() - 1);
    // After a replacing load the active pointer has been cleared, and the new scene becomes active
    // here. An added scene finds one active and leaves it so. The list check rules out a scene
    // that was removed in the meantime.
    if (mayActivate && !m_ActiveScene && scene->GetState() == kSceneLoaded && Contains(m_Scenes, scene))
        ChangeActiveScene(nullptr, scene);
}

SceneRootList* SceneManager::GetReceivingRootList() const
{
    Scene* scene = GetActiveScene();
    // The receiving scene comes before the active one here, the reverse of GetActiveScene, so
    // objects waking in an added scene join that scene.
    if (!m_ReceivingStack.empty())
        scene = m_ReceivingStack[m_ReceivingStack.size() - 1];
    return scene ? &scene->GetRoots() : nullptr;
}

void SceneManager::RemoveLoadingScene(Scene* scene)
{
    // Does nothing if PopReceivingScene has already taken the scene off the list.
    if (EraseScene(m_LoadingScenes, scene))
        scene->Release();
}

void SceneManager::RemoveAllScenes()
{
    // All unload events go out before the first scene is taken apart, so a listener still finds
    // the other scenes complete.
    for (Scene* scene : m_Scenes)
    {
        if (scene->GetState() == kSceneLoaded)
            EventList(kSceneUnloadedEventList).Invoke1(scene->GetHandle());
    }
    DynamicArray<Scene*> kept(kLoaderListCategory);
    for (Scene* scene : m_Scenes)
    {
        // A loading scene moves to the new list together with its reference. With A loaded, B
        // loading and C loaded, just B remains.
        if (scene->GetState() == kSceneLoading)
        {
            kept.PushBack(scene);
            continue;
        }
        if (scene->GetState() == kSceneLoaded)
        {
            scene->DestroySceneManagers();
            // Roots are unlinked, not destroyed, in contrast to RemoveSceneContent.
            scene->UnlinkAllRoots();
        }
        scene->Release();
    }
    m_Scenes.Assign(kept);
    m_ActiveScene = nullptr;
}

void SceneManager::AbortLoadingScenes()
{
    DynamicArray<Scene*> loading(kLoaderListCategory);
    loading.Assign(m_LoadingScenes);
    // Emptied before the removals, whose events run listeners: a call to RemoveLoadingScene from
    // there finds nothing and cannot release a scene twice.
    m_LoadingScenes.ResizeUninitialized(0);
    for (Scene* scene : loading)
    {
        // The list's reference goes last, so the scene lives through its removal.
        RemoveSceneContent(scene);
        RemoveScene(scene);
        scene->Release();
    }
}

// Fills the set with each kept root and its dependencies, discarding what it held, and at the same
// time drops ids that can be neither found nor loaded.
void SceneManager::CollectKeptObjects(std::set<InstanceId>& out)
{
    out.clear();
    for (uint32_t i = 0; i < m_KeptRootIds.size();)
    {
        const InstanceId id = m_KeptRootIds[i];
        SceneObject* object = FindLiveObject(id);
        if (!object)
            object = LoadStoredObject(id);
        if (!object)
        {
            // The last id fills the gap and i stays, so the moved id is examined next. With ids 5,
            // 7, 9 and 5 gone, the list becomes 9, 7 and position 0 is read again. The order of
            // the ids is not kept.
            m_KeptRootIds[i] = m_KeptRootIds[m_KeptRootIds.size() - 1];
            m_KeptRootIds.ResizeUninitialized(m_KeptRootIds.size() - 1);
            continue;
        }
        out.insert(id);
        CollectDependencies(*object, out);
        ++i;
    }
}

SceneManager* GetSceneManager()
{
    // Also creates a new manager if one is asked for after DestroySceneManager.
    if (!g_SceneManager)
        CreateSceneManager();
    return g_SceneManager;
}

void CreateSceneManager()
{
    if (!g_SceneManager)
        g_SceneManager = NewTagged<SceneManager>(kSceneCategory);
}

void DestroySceneManager()
{
    DeleteTagged(g_SceneManager, kSceneCategory);
    g_SceneManager = nullptr;
}

SceneLoadTask* LoadFirstScene(bool asynchronous)
{
    SceneManager* manager = GetSceneManager();
    // Roots kept by an earlier run are forgotten, so the replacing load below protects none of
    // them.
    manager->GetKeptRootIds().ResizeUninitialized(0);
    if (TimeManager* time = GetTimeManager())
        time->ResetTime(true);
    FeatureSettingsManager* settings = GetFeatureSettingsManager();
    // Without settings or with an empty scene list the path is empty, but the load still goes
    // ahead, because the file names are fixed.
    const char* path = settings && !settings->GetScenePaths().empty() ? settings->GetScenePaths()[0].c_str() : "";
    Hash128 zero;
    zero.Clear();
    // The asynchronous call hands the caller the task with its reference; the other one returns
    // null once the load has been waited for.
    if (asynchronous)
        return manager->CreateLoadOperation(path, kFirstSceneFile, kFirstSceneAssetsFile, zero, 0,
                                            kSceneLoadReplaceAtFirstStart, false, nullptr);
    manager->LoadSceneNow(path, kFirstSceneFile, kFirstSceneAssetsFile, zero, 0, kSceneLoadReplaceAtFirstStart);
    return nullptr;
}

bool LookUpBuildListEntry(const char* name, int32_t index, BuildListEntry& out)
{
    out = BuildListEntry();
    FeatureSettingsManager* settings = GetFeatureSettingsManager();
    // Index -1 asks for a look-up by name, where a scene in an open package is preferred to a
    // build list entry of the same name. With another index the name is ignored.
    if (index == -1)
    {
        String storedPath, filePath;
        ObjectStore* store = GetObjectStore();
        if (name && GetPackageRegistry()->ResolveScenePath(name, storedPath, filePath) && store &&
            store->IsFileOpen(filePath.c_str()))
        {
            out.path = storedPath;
            out.sceneFile = filePath;
            out.assetsFile = filePath;
            out.assetsFile += kPackagedAssetsSuffix;
            return true;
        }
        out.buildIndex = settings && name ? settings->FindSceneIndex(name) : -1;
    }
    else
    {
        out.buildIndex = index;
    }
    const uint32_t count = settings ? uint32_t(settings->GetScenePaths().size()) : 0u;
    // The unsigned comparison rejects negative indices too: -1 becomes 4294967295. Without
    // settings the count is 0 and every index fails.
    if (uint32_t(out.buildIndex) >= count)
        return false;
    out.path = settings->GetScenePaths()[uint32_t(out.buildIndex)];
    out.sceneFile = settings->GetSceneDataName(out.buildIndex);
    // One of the two texts is enough; an entry with neither counts as missing.
    if (out.path.empty() && out.sceneFile.empty())
        return false;
    char assets[64];
    // Index 3 gives sharedassets3.assets. The longest int needs 31 characters with the terminator,
    // so the buffer suffices.
    std::snprintf(assets, sizeof(assets), kBuildListAssetsFormat, int(out.buildIndex));
    out.assetsFile = assets;
    return true;
}

// Makes the same package test as the look-up by name, without going on to the build list or
// logging anything.
bool IsPackagedSceneAvailable(const char* name)
{
    String storedPath, filePath;
    ObjectStore* store = GetObjectStore();
    return name && store && GetPackageRegistry()->ResolveScenePath(name, storedPath, filePath) &&
           store->IsFileOpen(filePath.c_str());
}

void SceneUnloadOperation::Complete()
{
    SceneManager* manager = GetSceneManager();
    // If the scene has gone since the request, there is nothing left to remove and the operation
    // still completes.
    if (Scene* scene = manager->FindByHandle(m_Handle))
    {
        manager->RemoveSceneContent(scene);
        manager->RemoveScene(scene);
    }
    m_Handle = 0;
    SetProgress(1.0f);
}

void ObjectSweepOperation::Complete()
{
    // The sweep is an optional service; without it the operation just reports itself finished.
    if (GetSceneServices().sweepObjects)
        GetSceneServices().sweepObjects(m_Flag);
    SetProgress(1.0f);
}

// The caller gets a reference and has to release it, as QueueLoad does straight away.
ObjectSweepOperation* QueueObjectSweep(int32_t flag)
{
    ObjectSweepOperation* operation = new ObjectSweepOperation(flag);
    GetAsyncLoader()->Queue(operation);
    return operation;
}

void CloseIdleFiles()
{
    if (ObjectStore* store = GetObjectStore())
        store->UnloadUnusedFiles();
}
