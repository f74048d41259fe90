#include "app/ObjectDestruction.h"

#include "app/DeferredCallQueue.h"
#include "core/log/LogMessage.h"

#include <cstdio>

bool CheckObjectDestroyable(SceneObject* object)
{
    if ((object->GetVisibilityFlags() & kProtectedVisibilityBit) == 0)
        return true;
    char message[512];
    std::snprintf(message, sizeof(message), "Destroying object \"%s\" is not allowed: it is protected",
                  object->GetName());
    LogMessage(message, 0, __FILE__, kProtectedObjectLine, 1, object, object->GetInstanceId());
    return false;
}

// Components and entities join these checks when they exist.
void DestroyObjectWithChecks(SceneObject* object, bool)
{
    if (!object)
        return;
    if (!CheckObjectDestroyable(object))
        return;
    DestroySceneObject(object);
}

int32_t DestroyObjectDelayedCallback(SceneObject* object, void*)
{
    DestroyObjectWithChecks(object, false);
    return 0;
}

void DestroyObjectDelayed(SceneObject* object, float delay)
{
    ScheduleDeferredCall(&DestroyObjectDelayedCallback, InstanceIdOf(object), delay, nullptr, 0.0f, nullptr,
                         kDestroyDelayedFlags);
}
