// Loading a whole stored file through the object store, as the player loads a
// scene: the file is opened from the memory file system, its objects created,
// read, woken, and then destroyed again with a fresh store for every input.
#include "FileFuzzSupport.h"
#include "ObjectFuzzSupport.h"

#include "serialize/ObjectStore.h"

#include <set>

namespace
{

constexpr const char* kInputPath = "fuzzmem:/input.asset";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpStoredObjectClasses();
    SetUpMemoryFiles();
    FUZZ_CHECK(StoreFuzzInput(kInputPath, data, size));
    CreateObjectStore();
    ObjectStore* store = GetObjectStore();
    store->LoadFile(kInputPath);
    std::set<InstanceId> ids;
    store->GetLoadedIdsOfFile(kInputPath, ids);
    for (InstanceId id : ids)
    {
        if (SceneObject* object = FindLiveObject(id))
            DestroySceneObject(object);
    }
    store->CloseFile(kInputPath, true);
    DestroyObjectStore();
    return 0;
}
