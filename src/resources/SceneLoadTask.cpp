/*
 * Carries one scene load through reading, integration and completion. Perform reads the files and
 * splits what it finds: hand-over classes go to the queues in m_HandOver, the rest is collected in
 * m_WakeSet. IntegrateStep works on the queues in slices, and Complete then registers and wakes
 * the wake set while the scene sits on the receiving stack. A failed read is remembered in
 * m_SceneFileFailed, and Complete then withdraws the new scene and leaves the old ones alone.
 */
#include "resources/SceneLoadTask.h"

#include "app/ShellServices.h"

#include "app/PackageRegistry.h"
#include "app/TimeManager.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "resources/procedural/GeneratedMaterialManager.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "resources/PreloadList.h"
#include "resources/Scene.h"
#include "resources/SceneManager.h"
#include "object/types/TypeRegistry.h"

#include <cstdio>
#include <set>

namespace
{
// Visibility bit 4 is flags bit 15: the object survives a replacing load.
constexpr uint32_t kProtectedVisibility = 4;
// The same bit as seen through GetFlags: 4 << 13 = 0x8000. The two constants have to change
// together.
constexpr uint32_t kProtectedFlag = 0x8000;

CallbackList g_LoadTimingCallbacks;

// A class and its descendants occupy consecutive class indices starting at the base, so one
// unsigned comparison tests both ends. With base index 10 and count 3, indices 10 to 12 pass,
// while 9 wraps to 4294967295 and fails. A null type or an unknown class id gives false.
bool IsOfFamily(const TypeInfo* type, int32_t classId)
{
    const TypeInfo* base = FindTypeById(classId);
    return type && base && uint32_t(type->classIndex) - uint32_t(base->classIndex) < uint32_t(base->descendantCount);
}

SceneObject* ResolveObject(InstanceId id)
{
    if (SceneObject* object = FindLiveObject(id))
        return object;
    return LoadStoredObject(id);
}

// Why the scene file cannot be read, or an empty text.
String CheckSceneFile(ObjectStore& store, const char* path, const DynamicArray<int64_t>& listed)
{
    // An empty listing alone is no error, since an open file may hold no objects; it counts as
    // unreadable when the file is not open either.
    String error = store.FileErrorText(path);
    if (error.empty() && listed.empty() && !store.IsFileOpen(path))
    {
        char message[1200];
        std::snprintf(message, sizeof(message), "The scene file '%s' cannot be read", path);
        error = message;
    }
    return error;
}
} // namespace

CallbackList& GetLoadTimingCallbacks()
{
    return g_LoadTimingCallbacks;
}

bool IsHandOverClass(const TypeInfo* type)
{
    // Procedural packages (184) go with the materials: a generated material
    // links from its package while it wakes in the hand-over steps, before the
    // wake set's objects get their ids, so a package parked there would not
    // resolve; pending in the store it is taken and woken on demand.
    static constexpr int32_t kClasses[] = {21, 27, 43, 213, 74, 184};
    for (int32_t id : kClasses)
    {
        if (IsOfFamily(type, id))
            return true;
    }
    return false;
}

SceneLoadTask::SceneLoadTask(Scene* scene, const char* sceneFile, int32_t mode, bool synchronous)
    : m_Scene(scene), m_SceneFile(sceneFile ? sceneFile : ""), m_Mode(mode), m_Synchronous(synchronous)
{
    if (m_Scene)
        m_Scene->AddReference();
}

SceneLoadTask::~SceneLoadTask()
{
    // Complete sets the pointer to null after its own release, so the reference taken in the
    // constructor is given back once on either path.
    if (m_Scene)
        m_Scene->Release();
    m_WakeSet.Free();
}

void SceneLoadTask::Perform()
{
    if (GeneratedMaterialManager* materials = GetGeneratedMaterialManager())
        materials->NoteLoadStarted();
    ObjectStore* store = GetObjectStore();
    if (!store || !m_Scene)
        return;
    const String assetsFile = m_Scene->GetAssetsFile();

    DynamicArray<InstanceId> preload(MemoryCategory::Temporary);
    if (!assetsFile.empty())
    {
        // Object 1 of the assets file is tried as the preload list; if it has another class, the
        // list stays empty and the load goes on.
        const InstanceId listId = store->GetInstanceId(assetsFile.c_str(), 1);
        SceneObject* list = FindLiveObject(listId);
        if (!list)
        {
            ScopedLock lock(store->GetMainLock());
            list = store->GetOrLoadObject(listId);
        }
        if (list && list->IsDerivedFrom(PreloadList::GetClassTypeInfo()))
        {
            const PreloadList* table = static_cast<PreloadList*>(list);
            preload.Assign(table->GetIds());
            // The packages it names add the dependencies of the listed objects.
            GetPackageRegistry()->SortObjectsForLoading(nullptr, table->GetPackageNames(), preload, false);
        }
    }

    DynamicArray<int64_t> listed(MemoryCategory::Temporary);
    DynamicArray<TypeInfo*> classes(MemoryCategory::Temporary);
    // The two arrays run in parallel: classes[i] is the type of listed[i]. An entry with a null
    // type is still loaded but gets no place in the wake set.
    store->ListFileObjectsWithClasses(m_SceneFile.c_str(), listed, classes);
    const String error = CheckSceneFile(*store, m_SceneFile.c_str(), listed);
    if (!error.empty())
    {
        m_SceneFileFailed = true;
        LogMessage(error.c_str(), 0, "", kLineSceneFileUnreadable, 1);
    }

    // Global managers stored with a scene are not scene objects.
    const TypeInfo* globalManager = GlobalManager::GetClassTypeInfo();
    DynamicArray<int64_t> loadList(MemoryCategory::Temporary);
    // These are positions in loadList, not in listed, because skipped global managers shift the
    // two apart. A listing of global manager, entity, texture, component gives a loadList of three
    // entries and the wake positions 0 and 2.
    DynamicArray<uint32_t> wakePositions(MemoryCategory::Temporary);
    for (uint32_t i = 0; i < listed.size(); ++i)
    {
        const TypeInfo* type = classes[i];
        if (type && uint32_t(type->classIndex) - uint32_t(globalManager->classIndex) <
                        uint32_t(globalManager->descendantCount))
            continue;
        // Taken before the push below, so the size is the position this id is about to get.
        if (type && !IsHandOverClass(type))
            wakePositions.PushBack(loadList.size());
        loadList.PushBack(listed[i]);
    }

    LoadProgress record;
    record.output = &ProgressTarget();
    // Reading fills the progress up to this share; Complete sets the remainder.
    record.scale = kLoadingProgressShare;
    record.total = float(loadList.size() + preload.size());
    record.listeners.PushBack(LoadProgress::Listener{&QueueLoadedObject, &m_HandOver});

    store->LoadObjects(preload.data(), int32_t(preload.size()), &record);
    preload.Free();
    if (!assetsFile.empty())
        store->LoadFileObjects(assetsFile.c_str(), nullptr, 0, false, &record, nullptr);
    // Queued outside the lock, for the same reason as the second call below.
    store->QueueAwake(m_HandOver.ReadyIds());
    {
        ScopedLock lock(store->GetMainLock());
        DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
        if (!loadList.empty())
            store->LoadFileObjects(m_SceneFile.c_str(), loadList.data(), int32_t(loadList.size()), true, &record,
                                   &ids);
        DynamicArray<InstanceId> wakeIds(MemoryCategory::Temporary);
        for (uint32_t position : wakePositions)
        {
            // ids[position] belongs to loadList[position]. Positions past the end of the returned
            // ids are skipped, which also covers an empty loadList, where nothing was read.
            if (position < ids.size())
                wakeIds.PushBack(ids[position]);
        }
        store->CollectLoaded(wakeIds.data(), int32_t(wakeIds.size()), m_WakeSet);
    }
    // Not under the lock: the main thread may need it to drain a full queue.
    store->QueueAwake(m_HandOver.ReadyIds());
    {
        // Everything of the two files has been read: their readers go unless the store
        // keeps them, and a later look-up opens them again.
        ScopedLock lock(store->GetMainLock());
        if (!store->IsFileKeptOpen(m_SceneFile.c_str()))
            store->CloseFile(m_SceneFile.c_str(), true);
        if (!assetsFile.empty() && !store->IsFileKeptOpen(assetsFile.c_str()))
            store->CloseFile(assetsFile.c_str(), true);
    }
    SetProgress(kLoadingProgressShare);
}

bool SceneLoadTask::IntegrateStep(int32_t budgetMs)
{
    const bool done = PreloadOperation::IntegrateStep(budgetMs);
    // The first time the base class is done after Perform has finished, one more step is
    // requested. The flag lets the next such result through, so the extra step happens once per
    // task.
    if (done && GetState() == kOperationPerformed && !m_ExtraStepTaken)
    {
        m_ExtraStepTaken = true;
        return false;
    }
    return done;
}

void SceneLoadTask::Complete()
{
    SceneManager* manager = GetSceneManager();
    // From here until the pop, roots created by waking objects go to this scene's root list, even
    // if another scene is active.
    manager->PushReceivingScene(m_Scene);
    m_HandOver.FreeAll();
    if (m_SceneFileFailed)
    {
        // Nothing of the world goes for a scene that could not be read; whatever was
        // read still wakes, and the empty scene leaves the lists.
        m_WakeSet.RegisterIds();
        m_WakeSet.WakeAll();
        // The false keeps the failed scene from becoming active. The pop also marks it loaded and
        // drops the loading list's reference, so the state is reset after it. The task's own
        // reference keeps the scene valid through RemoveScene, until the release further down.
        manager->PopReceivingScene(m_Scene, false);
        m_Scene->SetState(kSceneNone);
        manager->RemoveLoadingScene(m_Scene);
        manager->RemoveScene(m_Scene);
        TellWindowlessRunGoesOnWithout(FormatString("The scene %s", m_SceneFile.c_str()).c_str());
    }
    else
    {
        switch (m_Mode)
        {
        case kSceneLoadReplace:
            ReplaceScenes();
            break;
        case kSceneLoadAdd:
        case kSceneLoadAddAlso:
            m_WakeSet.RegisterIds();
            WakeLoadedObjects();
            break;
        case kSceneLoadReplaceAtFirstStart:
            ReplaceScenes();
            if (Manager* physics = GetManager(kPhysicsManagerSlot))
                physics->WakeAfterLoad(0);
            break;
        // Other modes register and wake nothing; the scene is still popped below and thereby
        // marked loaded.
        default:
            break;
        }
        manager->PopReceivingScene(m_Scene);
    }
    m_Scene->Release();
    // Keeps the destructor from releasing the scene again; GetScene returns null from here on.
    m_Scene = nullptr;
    m_WakeSet.Free();
    SetProgress(1.0f);
}

// Expects the wake set's ids to be registered, which both callers do just before.
void SceneLoadTask::WakeLoadedObjects()
{
    m_Scene->BindSceneManagers(m_WakeSet);
    // An added scene leaves the manager slots as they are. A replacing one puts its managers in
    // place before the events and before any object of the wake set wakes.
    if (m_Mode != kSceneLoadAdd && m_Mode != kSceneLoadAddAlso)
        ActivateSceneManagers(*m_Scene);
    CallbackList* lists = GetEventCallbackLists().lists;
    // Listeners of the first event see the objects registered but not yet woken; those of the
    // second see them after waking.
    lists[kSceneLoadedBeforeWakeEventList].InvokeSceneEvent(m_Scene->GetHandle(), &m_WakeSet, m_Mode);
    m_WakeSet.WakeAll();
    lists[kSceneLoadedAfterWakeEventList].InvokeSceneEvent(m_Scene->GetHandle(), &m_WakeSet, m_Mode);
    // Every integrated scene, added ones too.
    if (GetSceneServices().afterLoadHousekeeping)
        GetSceneServices().afterLoadHousekeeping();
}

// The order matters: kept objects are protected first, then the old scenes go, the protection is
// lifted, and after that the new objects get their ids and wake.
void SceneLoadTask::ReplaceScenes()
{
    SceneManager* manager = GetSceneManager();
    SceneServices& services = GetSceneServices();
    std::set<InstanceId> kept;
    manager->CollectKeptObjects(kept);
    DynamicArray<SceneObject*> protectedHere(MemoryCategory::Temporary);
    for (InstanceId id : kept)
    {
        SceneObject* object = ResolveObject(id);
        // Objects that already carry the flag are left out of the list, so a protection they had
        // before this load outlasts it.
        if (object && (object->GetFlags() & kProtectedFlag) == 0)
        {
            object->SetVisibilityFlags(object->GetVisibilityFlags() | kProtectedVisibility);
            protectedHere.PushBack(object);
        }
    }
    if (services.replaceAudioScene)
        services.replaceAudioScene();
    // Without the service the scene lists are cleared directly. The incoming scene survives that,
    // because its state is still kSceneLoading.
    if (services.destroySceneObjectsForLoad)
        services.destroySceneObjectsForLoad();
    else
        manager->RemoveAllScenes();
    for (SceneObject* object : protectedHere)
    {
        if (FindLiveObject(object->GetInstanceId()) == object)
            object->SetVisibilityFlags(object->GetVisibilityFlags() & ~kProtectedVisibility);
    }
    if (services.discardPendingInput)
        services.discardPendingInput();
    m_WakeSet.RegisterIds();
    WakeLoadedObjects();
    // The first start sends no message, but the event and the time update below run for both
    // replacing modes.
    if (m_Mode != kSceneLoadReplaceAtFirstStart && services.sendSceneLoadedMessage)
        services.sendSceneLoadedMessage(m_Scene->GetBuildIndex());
    GetEventCallbackLists().lists[kReplacingLoadDoneEventList].Invoke();
    if (TimeManager* time = GetTimeManager())
        time->OnSceneLoaded();
}

void SceneLoadTask::ReportTimings(float performMs, float completeMs, float integrateMs, float totalMs)
{
    // The array and the description live on this stack frame, so a listener that wants them later
    // has to copy them.
    const float timings[4] = {performMs, completeMs, integrateMs, totalMs};
    const String description = GetDescription();
    g_LoadTimingCallbacks.Invoke2(static_cast<const float*>(timings), description.c_str());
}

String SceneLoadTask::GetDescription() const
{
    String text("Loading scene ");
    text += m_SceneFile;
    return text;
}
