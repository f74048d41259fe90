/*
 * Ties the navigation manager's life and contents to scene events. InitClass creates the manager
 * and registers three callbacks: a loaded scene adds its mesh data, an unloaded one removes it,
 * and the marking pass reports the assets of data still loaded. The scene handle is the owner key
 * that links adding with removing. CleanupClass undoes this in reverse order.
 */
#include "navigation/NavigationSceneData.h"

#include "app/FeatureSettingsManager.h"
#include "core/containers/EventCallbackLists.h"
#include "core/text/TextUtilities.h"
#include "navigation/NavigationManager.h"
#include "navigation/NavigationMeshAsset.h"
#include "object/ManagerTable.h"
#include "object/ObjectSweep.h"
#include "object/serialize/ObjectStore.h"
#include "resources/Scene.h"
#include "resources/SceneManager.h"

#include <cstdint>

GANNET_DEFINE_TRANSFER_ENTRIES(NavigationSceneData)

namespace
{

// Scene lists of the loader and the unreferenced-object collection.
constexpr int kUnloadedList = 2;
constexpr int kLoadedList = 5;
constexpr int kMarkingList = 7;

// Turns the handle into an opaque key that is not dereferenced here. Load and unload must build it
// the same way, or RemoveOwner would not find what was added.
const void* OwnerOf(int32_t scene)
{
    return reinterpret_cast<const void*>(intptr_t(scene));
}

// Gives null both for an id that does not resolve and for an object of another type, which makes
// the cast sound.
NavigationMeshAsset* ResolveAsset(InstanceId id)
{
    SceneObject* object = ObjectRef::Get(id);
    if (!object || !object->IsDerivedFrom(NavigationMeshAsset::GetClassTypeInfo()))
        return nullptr;
    return static_cast<NavigationMeshAsset*>(object);
}

} // namespace

void NavigationSceneData::AboutToDestroy()
{
    // Leaves the manager table first, so the table does not go on naming an object being
    // destroyed.
    UnregisterManager(this);
    Super::AboutToDestroy();
}

bool NavigationSceneData::HasMeshAsset() const
{
    // Tests just that the id resolves, not the type, so this can be true where ResolveAsset gives
    // null.
    return ObjectRef::Get(m_SceneMeshAsset) != nullptr;
}

void NavigationSceneData::InitClass()
{
    CreateNavigationManager();
    CallbackList* lists = GetEventCallbackLists().lists;
    lists[kUnloadedList].Register(&OnNavigationSceneUnloaded, nullptr);
    lists[kLoadedList].Register(&OnNavigationSceneLoaded, nullptr);
    lists[kMarkingList].Register(&MarkNavigationAssetsInUse, nullptr);
}

void NavigationSceneData::CleanupClass()
{
    // The callbacks go before the manager does, so no scene event arrives while it is being
    // destroyed.
    CallbackList* lists = GetEventCallbackLists().lists;
    lists[kUnloadedList].Unregister(&OnNavigationSceneUnloaded);
    lists[kLoadedList].Unregister(&OnNavigationSceneLoaded);
    lists[kMarkingList].Unregister(&MarkNavigationAssetsInUse);
    DestroyNavigationManager();
}

NavigationSceneData* FindSceneNavigationData(const WakeBuckets& loaded)
{
    for (int32_t bucket = 0; bucket < kWakeBucketCount; ++bucket)
        for (const WakeBuckets::Record& record : loaded.GetBucket(bucket))
        {
            // Records with id 0 name no object. For the others a live object is preferred, and the
            // store is read just when there is none, so this search can load objects as a side
            // effect.
            if (record.id == 0)
                continue;
            SceneObject* object = FindLiveObject(record.id);
            if (!object)
                object = LoadStoredObject(record.id);
            if (object && object->IsDerivedFrom(NavigationSceneData::GetClassTypeInfo()))
                return static_cast<NavigationSceneData*>(object);
        }
    return nullptr;
}

void OnNavigationSceneUnloaded(int32_t scene)
{
    if (NavigationManager* manager = GetNavigationManager())
        manager->RemoveOwner(OwnerOf(scene));
}

void OnNavigationSceneLoaded(int32_t scene, WakeBuckets* loaded, int32_t mode)
{
    NavigationManager* manager = GetNavigationManager();
    if (!manager)
        return;
    SceneObject* data = nullptr;
    // Added scenes do not make their per-scene managers the active ones.
    if (mode == 1 || mode == 5)
        data = loaded ? FindSceneNavigationData(*loaded) : nullptr;
    else
        data = GetManager(kNavigationSceneDataSlot);
    // Both branches give a plain SceneObject, so the type is checked here before the cast below.
    if (!data || !data->IsDerivedFrom(NavigationSceneData::GetClassTypeInfo()))
        return;
    // Damaged data names the file it came in: the scene's data file of its
    // build index ("level1"), else the scene's own path.
    const SceneManager* scenes = GetSceneManager();
    const Scene* source = scenes ? scenes->FindByHandle(scene) : nullptr;
    String file;
    if (source && source->GetBuildIndex() >= 0)
        file = FormatString(kSceneDataNamePattern, int(source->GetBuildIndex()));
    else if (source)
        file = source->GetPath();
    manager->SetDataSourceFile(file.c_str());
    manager->AddNavMeshDataForOwner(OwnerOf(scene),
                                    ResolveAsset(static_cast<NavigationSceneData*>(data)->GetSceneMeshAsset()));
    // The file name applies to this one add; clearing it keeps later data from being reported
    // under this scene's file.
    manager->SetDataSourceFile(nullptr);
}

void MarkNavigationAssetsInUse(ObjectMarkingTable* table)
{
    NavigationManager* manager = GetNavigationManager();
    if (!manager || !table)
        return;
    // Goes by the data the manager has loaded and not by scene objects, so an asset in use is
    // marked even if no scene data names it.
    for (uint32_t n = 0; n < manager->GetLoadedDataCount(); ++n)
        MarkEntryDirtyByKey(manager->GetDataAssetId(n), table);
}
