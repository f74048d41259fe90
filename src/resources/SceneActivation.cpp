/*
 * Installs a scene's own managers in the manager table, looking each id up among the live objects
 * before reading it from storage.
 */
#include "resources/SceneActivation.h"

#include "object/ManagerTable.h"

void ActivateSceneManagers(const SceneManagerIds& scene)
{
    for (int32_t i = 0; i < 4; ++i)
    {
        const InstanceId id = scene.ids[i];
        if (id == 0)
            continue;
        SceneObject* object = FindLiveObject(id);
        if (!object)
            object = LoadStoredObject(id);
        // Position 2 lands in slot 24 + 2 = 26.
        const int32_t slot = kGlobalManagerSlotCount + i;
        // The slot's accessor types the manager by the slot's class.
        if (IsManagerOfSlotClass(slot, object))
            SetManager(slot, static_cast<Manager*>(object));
    }
}
