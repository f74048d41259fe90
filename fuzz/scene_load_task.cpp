// The scene load task over damaged scene files: the input is stored as a scene
// file in memory and loaded as the player loads its scenes (on the loader
// thread, integrated on this one), in one of the load modes the first byte
// picks. A damaged file may give a scene without content, never a crash; once
// its scene and objects are destroyed again no object is left.
#include "MemoryFileFuzzSupport.h"
#include "ObjectFuzzSupport.h"

#include "resources/objects/ObjectUnloading.h"
#include "object/ManagerTable.h"
#include "resources/AsyncLoader.h"
#include "resources/Scene.h"
#include "resources/SceneManager.h"
#include "object/serialize/ObjectStore.h"

namespace
{

constexpr const char* kScenePath = "fuzzmem:/level.scene";

void SetUpScenes()
{
    static const bool done = []
    {
        InitManagerSlotTypes();
        SetUpMemoryFiles();
        CreateObjectStore();
        CreateSceneManager();
        return true;
    }();
    (void)done;
}

void DestroyEverything()
{
    DestroySceneEntities();
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    CollectInstanceIdsOfClass(SceneObject::GetClassTypeInfo(), ids, false);
    for (InstanceId id : ids)
        DestroyObjectById(id);
    for (int32_t slot = kSceneRenderDataSlot; slot <= kNavigationSceneDataSlot; ++slot)
        SetManager(slot, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpStoredObjectClasses();
    SetUpScenes();
    FuzzInput input(data, size);
    const int32_t modes[] = {kSceneLoadReplace, kSceneLoadAdd, kSceneLoadReplaceAtFirstStart};
    const int32_t mode = modes[input.Byte() % 3];
    const std::string scene = input.Rest();
    FUZZ_CHECK(StoreFuzzInput(kScenePath, scene.data(), scene.size()));
    Hash128 hash;
    hash.Clear();
    GetSceneManager()->LoadSceneNow(kScenePath, kScenePath, "", hash, 0, mode);
    GetAsyncLoader()->WaitForAll();
    DestroyEverything();
    GetObjectStore()->CloseFile(kScenePath, true);
    DynamicArray<InstanceId> left(MemoryCategory::Temporary);
    CollectInstanceIdsOfClass(SceneObject::GetClassTypeInfo(), left, false);
    FUZZ_CHECK(left.empty());
    return 0;
}
