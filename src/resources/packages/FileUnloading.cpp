#include "resources/packages/FileUnloading.h"

#include "object/serialize/ObjectStore.h"
#include "object/types/SceneObject.h"

#include <set>

void UnloadObjectsOfFile(const char* path)
{
    ObjectStore* store = GetObjectStore();
    if (!store)
        return;
    std::set<InstanceId> ids;
    store->GetLoadedIdsOfFile(path, ids);
    if (!ids.empty())
    {
        LockObjectRegistry();
        for (InstanceId id : ids)
        {
            // An owner destroyed earlier in the loop may have taken this object with it; the
            // object lock is recursive, so the look-up may take it again.
            if (SceneObject* object = FindLiveObject(id))
                DestroyObjectUnlocked(object);
        }
        UnlockObjectRegistry();
    }
    store->ForgetFileIds(path);
}
