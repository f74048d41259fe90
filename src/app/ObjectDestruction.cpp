#include "app/ObjectDestruction.h"

#include "app/DeferredCallQueue.h"
#include "core/log/LogMessage.h"
#include "object/Entity.h"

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

void DestroyEntityWithComponents(Entity* entity)
{
    if (!entity)
        return;
    entity->CallDestroyHook();
    entity->NotifyComponentsRemoved();
    // The slots are read again after each destruction: a component's teardown may
    // take others with it.
    while (entity->GetComponentCount() != 0)
        DestroySceneObject(entity->TakeComponentAtIndex(0));
    DestroySceneObject(entity);
}

void DestroyObjectWithChecks(SceneObject* object, bool)
{
    if (!object)
        return;
    if (!CheckObjectDestroyable(object))
        return;
    const TypeInfo* type = object->GetTypeInfo();
    if (type && type->IsDerivedFrom(Entity::GetClassTypeInfo()))
    {
        DestroyEntityWithComponents(static_cast<Entity*>(object));
        return;
    }
    if (type && type->IsDerivedFrom(Component::GetClassTypeInfo()))
    {
        Component* component = static_cast<Component*>(object);
        if (Entity* entity = component->GetEntity())
        {
            const int32_t index = entity->IndexOfComponent(component);
            if (index >= 0)
                entity->RemoveComponentAtIndex(uint32_t(index));
            component->SetEntity(nullptr);
        }
    }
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
