// Loading a whole stored file through the object store, as the player loads a
// scene: the file is opened from the memory file system, its objects created,
// read, woken, and then destroyed again with a fresh store for every input.
#include "ObjectFuzzSupport.h"

#include "files/FileHandle.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "files/MemoryFileSystem.h"
#include "serialize/ObjectStore.h"

#include <set>

namespace
{

constexpr const char* kInputPath = "fuzzmem:/input.asset";

void SetUpFiles()
{
    static const bool done = []
    {
        CreateFileSystem();
        CreateFileReadService();
        // Lives as long as the process, like the file system it is registered with.
        static MemoryFileSystem memory("fuzzmem:");
        GetFileSystem()->RegisterHandler(&memory);
        return true;
    }();
    (void)done;
}

bool StoreInput(const uint8_t* data, size_t size)
{
    FileHandle handle;
    if (!handle.OpenPath(kInputPath, 1, 0))
        return false;
    const bool written = handle.WriteAll(data, size);
    return handle.Close() && written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpStoredObjectClasses();
    SetUpFiles();
    FUZZ_CHECK(StoreInput(data, size));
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
