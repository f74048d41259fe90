/*
 * Destroys live objects in bulk, either when the scenes are unloaded or at core shutdown. Both
 * passes list instance ids first and look each one up again just before destroying it, since
 * destroying one entity also takes its descendants. Scene unloading uses the checked destruction
 * throughout. Shutdown begins with it for the entities, then holds the registry lock and destroys
 * the rest without checks, the managers after the objects that are not managers.
 */
#include "resources/objects/ObjectUnloading.h"

#include "app/ModuleInterfaces.h"
#include "app/ScreenshotWriter.h"
#include "app/ShellServices.h"
#include "resources/objects/ObjectDestruction.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "object/Entity.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "object/TransformBase.h"
#include "core/system/SystemClock.h"
#include "resources/SceneManager.h"
#include "object/serialize/ObjectStore.h"

namespace
{
void DestroyForScene(SceneObject* object)
{
    DestroyObjectWithChecks(object, false);
}

void ReplaceAudioScene()
{
    if (AudioModuleInterface* audio = GetAudioModule())
        audio->PauseStreamedTextures();
}

// Scenes reach the shell's destruction, unloading and modules through their services table.
struct SceneServicesInstaller
{
    // Runs during static initialization, so the services table has to be usable that early.
    SceneServicesInstaller()
    {
        SceneServices& services = GetSceneServices();
        services.destroyObject = &DestroyForScene;
        services.destroySceneObjectsForLoad = &DestroySceneEntities;
        services.replaceAudioScene = &ReplaceAudioScene;
    }
} g_SceneServicesInstaller;

bool KeptOnUnload(const SceneObject& object)
{
    return (object.GetFlags() & kObjectKeepOnUnloadBit) != 0;
}

// A root has no transform or a transform without parent.
bool IsRoot(const Entity& entity)
{
    const TransformBase* transform = entity.GetTransform();
    return !transform || !transform->GetParentTransform();
}

// Unlike IsRoot, this rejects an entity without a transform.
bool IsRootWithTransform(const Entity& entity)
{
    const TransformBase* transform = entity.GetTransform();
    return transform && !transform->GetParentTransform();
}

// Destroys, without checks, every live object that passes the filter. The ids are taken
// first: one destruction may take other objects with it.
template <class Filter> void DestroyObjectsWhere(Filter&& filter)
{
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    CollectInstanceIdsOfClass(SceneObject::GetClassTypeInfo(), ids, false);
    for (InstanceId id : ids)
    {
        // Null for an id whose object went with an earlier one; the filter then judges the object
        // as it is now, not as it was when listed.
        SceneObject* object = FindLiveObject(id);
        if (object && filter(*object))
            DestroyObjectUnlocked(object);
    }
}
} // namespace

void CollectSceneEntityIds(DynamicArray<InstanceId>& out)
{
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    CollectInstanceIdsOfClass(Entity::GetClassTypeInfo(), ids, false);
    for (InstanceId id : ids)
    {
        Entity* entity = FindLiveEntity(id);
        // Ids are appended; whatever the caller already had in the list stays.
        if (entity && !entity->IsPersistent() && !KeptOnUnload(*entity))
            out.PushBack(id);
    }
}

void DestroySceneEntities()
{
    const uint64_t start = ReadHighResolutionCounter();
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    CollectSceneEntityIds(ids);
    for (InstanceId id : ids)
    {
        Entity* entity = FindLiveEntity(id);
        // With a child B listed before its root A, B is passed over here, A takes B along, and the
        // next loop finds neither.
        if (entity && IsRootWithTransform(*entity))
            DestroyObjectWithChecks(entity, false);
    }
    // Children went with their roots; what is left has no root among the scene entities.
    for (InstanceId id : ids)
    {
        // Still alive here are entities without a transform and children whose root was not listed
        // because it is persistent or kept.
        if (SceneObject* object = FindLiveObject(id))
            DestroyObjectWithChecks(object, false);
    }
    GetSceneManager()->RemoveAllScenes();
    GetEventCallbackLists().lists[kScenesUnloadedEventList].Invoke();
    const uint64_t elapsed = CounterTicksToNanoseconds(ReadHighResolutionCounter() - start);
    // Nanoseconds over 1e6 give milliseconds: 2500000 prints as 2.500.
    LogFormat("Unloading the scene entities took %.3f ms\n", double(elapsed) / 1e6);
}

void DestroyAllObjects()
{
    EventCallbackLists& events = GetEventCallbackLists();
    events.lists[kBeforeAllObjectsDestroyedEventList].Invoke();

    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    CollectInstanceIdsOfClass(Entity::GetClassTypeInfo(), ids, false);
    for (InstanceId id : ids)
    {
        Entity* entity = FindLiveEntity(id);
        if (entity && !entity->IsPersistent() && !KeptOnUnload(*entity) && IsRoot(*entity))
            DestroyObjectWithChecks(entity, false);
    }
    ids.ResizeUninitialized(0);
    CollectInstanceIdsOfClass(Entity::GetClassTypeInfo(), ids, false);
    for (InstanceId id : ids)
    {
        Entity* entity = FindLiveEntity(id);
        // This round drops the keep bit test but needs a transform, so a kept entity without one
        // waits for the unchecked passes below.
        if (entity && !entity->IsPersistent() && IsRootWithTransform(*entity))
            DestroyObjectWithChecks(entity, false);
    }

    // Held until the end of the function, because the destruction calls below do no locking; a
    // return added in between would leave it locked.
    LockObjectRegistry();
    if (TextModuleInterface* text = GetTextModule())
        text->ReleaseResources();
    if (GetShutdownHooks().releaseTemporaryRenderTextures)
        GetShutdownHooks().releaseTemporaryRenderTextures();

    const TypeInfo* managerClass = Manager::GetClassTypeInfo();
    // Persistence is no longer tested, so persistent objects go here too.
    DestroyObjectsWhere([managerClass](const SceneObject& object)
                        { return !object.IsDerivedFrom(managerClass) && !KeptOnUnload(object); });
    // Handlers run with the registry locked, while the kept objects and the managers still exist.
    events.lists[kSceneObjectsDestroyedEventList].Invoke();
    DestroyObjectsWhere([managerClass](const SceneObject& object) { return !object.IsDerivedFrom(managerClass); });

    ObjectStore* store = GetObjectStore();
    for (int32_t slot = kManagerSlotCount - 1; slot >= 1; --slot)
    {
        Manager* manager = GetManager(slot);
        if (!manager)
            continue;
        // Comes before the destruction because the id is read from the manager itself.
        if (store)
            store->ForgetObject(manager->GetInstanceId(), 0);
        DestroyObjectUnlocked(manager);
        SetManager(slot, nullptr);
    }
    // Slot 0 and anything left; a manager leaves its slot as it goes.
    DestroyObjectsWhere(
        [managerClass](const SceneObject& object)
        {
            // The filter may have this side effect because it is called once per object, right
            // before that object is destroyed.
            if (object.IsDerivedFrom(managerClass))
                UnregisterManager(static_cast<const Manager*>(&object));
            return true;
        });
    // Anything of a material still alive gives back what the device holds,
    // which goes soon after.
    if (GetShutdownHooks().releaseMaterialDeviceData)
        GetShutdownHooks().releaseMaterialDeviceData();
    StopScreenshotThread();
    UnlockObjectRegistry();
}
