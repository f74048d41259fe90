/*
 * Destroys scene objects, at once or through the deferred call queue, and broadcasts messages to
 * the live entities. The immediate and the delayed route meet in DestroyObjectWithChecks, which
 * refuses protected objects and then tears the rest down by type: entity, component or other
 * object. Work lists that outlast a hook or a message handler hold instance ids, not pointers, and
 * each id is resolved again just before use, because the code run in between may have destroyed
 * the object.
 */
#include "app/ObjectDestruction.h"

#include "app/DeferredCallQueue.h"
#include "core/log/LogMessage.h"
#include "core/containers/DynamicArray.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/TransformBase.h"

#include <cstdio>
#include <set>

bool CheckObjectDestroyable(SceneObject* object)
{
    if ((object->GetVisibilityFlags() & kProtectedVisibilityBit) == 0)
        return true;
    char message[512];
    // snprintf cuts a long object name so that the message fits the 512 bytes and stays
    // terminated.
    std::snprintf(message, sizeof(message), "Destroying object \"%s\" is not allowed: it is protected",
                  object->GetName());
    LogMessage(message, 0, __FILE__, kProtectedObjectLine, 1, object, object->GetInstanceId());
    return false;
}

// Makes no protection check of its own; DestroyObjectWithChecks asks CheckObjectDestroyable before
// each call.
void DestroyEntityWithComponents(Entity* entity)
{
    if (!entity)
        return;
    // The hook and the notice must come before the loop, while the components are still attached;
    // afterwards there would be none left to notify.
    entity->CallDestroyHook();
    entity->NotifyComponentsRemoved();
    // The slots are read again after each destruction: a component's teardown may
    // take others with it.
    while (entity->GetComponentCount() != 0)
        DestroySceneObject(entity->TakeComponentAtIndex(0));
    DestroySceneObject(entity);
}

namespace
{
// The ids of the entities below an entity in the transform hierarchy, parents before
// their children. Looped hierarchies from damaged data visit each transform once.
void CollectChildEntityIds(Entity* entity, DynamicArray<InstanceId>& out)
{
    // The list is the queue of a breadth-first walk: next moves forward while children are
    // appended behind it. The starting entity's own id is not written, since the caller destroys
    // that entity last.
    DynamicArray<TransformBase*> pending(MemoryCategory::Temporary);
    std::set<const TransformBase*> seen;
    if (TransformBase* transform = entity->GetTransform())
    {
        pending.PushBack(transform);
        seen.insert(transform);
    }
    for (uint32_t next = 0; next < pending.size(); ++next)
    {
        TransformBase* transform = pending[next];
        for (int32_t i = 0; i < transform->GetChildCount(); ++i)
        {
            TransformBase* child = transform->GetChildTransform(i);
            if (!child || !seen.insert(child).second)
                continue;
            // Queued even when it has no entity, so that entities further down are still found.
            pending.PushBack(child);
            if (Entity* owner = child->GetEntity())
                out.PushBack(owner->GetInstanceId());
        }
    }
}
} // namespace

void DestroyObjectWithChecks(SceneObject* object, bool)
{
    if (!object)
        return;
    if (!CheckObjectDestroyable(object))
        return;
    const TypeInfo* type = object->GetTypeInfo();
    if (type && type->IsDerivedFrom(Entity::GetClassTypeInfo()))
    {
        // The child entities go too, the deepest first, so none outlives its parent.
        DynamicArray<InstanceId> children(MemoryCategory::Temporary);
        CollectChildEntityIds(static_cast<Entity*>(object), children);
        // Walking the parents-first list backwards gives children first. With 2 and 3 below the
        // root and 4 below 2, the list is 2, 3, 4 and the destruction order 4, 3, 2, then the
        // root.
        for (uint32_t i = children.size(); i-- > 0;)
        {
            // An earlier teardown in this loop may already have taken this child, so null is
            // expected here.
            SceneObject* child = FindLiveObject(children[i]);
            if (child && CheckObjectDestroyable(child))
                DestroyEntityWithComponents(static_cast<Entity*>(child));
        }
        DestroyEntityWithComponents(static_cast<Entity*>(object));
        return;
    }
    if (type && type->IsDerivedFrom(Component::GetClassTypeInfo()))
    {
        Component* component = static_cast<Component*>(object);
        if (Entity* entity = component->GetEntity())
        {
            // The component leaves its slot and loses its back pointer before it is destroyed, so
            // the entity is not left pointing at it. A negative index means no slot holds it.
            const int32_t index = entity->IndexOfComponent(component);
            if (index >= 0)
                entity->RemoveComponentAtIndex(uint32_t(index));
            component->SetEntity(nullptr);
        }
    }
    DestroySceneObject(object);
}

// Protection is tested when the delayed call runs, not when it is scheduled.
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

namespace {

// Finishes each branch before the next sibling: 1 with children 2 and 3, and 4 below 2, gives 1,
// 2, 4, 3.
void AppendHierarchy(Entity& entity, DynamicArray<InstanceId>& out)
{
    out.PushBack(entity.GetInstanceId());
    const TransformBase* transform = entity.GetTransform();
    const int32_t count = transform ? transform->GetChildCount() : 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const TransformBase* child = transform->GetChildTransform(i);
        if (Entity* childEntity = child ? child->GetEntity() : nullptr)
            AppendHierarchy(*childEntity, out);
    }
}

} // namespace

Entity* FindLiveEntity(InstanceId id)
{
    SceneObject* object = FindLiveObject(id);
    // An id can belong to any kind of object and static_cast checks nothing, so the type test must
    // come first.
    return object && object->IsDerivedFrom(Entity::GetClassTypeInfo()) ? static_cast<Entity*>(object) : nullptr;
}

void SendMessageToAllActiveEntities(const MessageDescriptor& descriptor, MessageData& data)
{
    DynamicArray<InstanceId> all(MemoryCategory::Temporary);
    CollectInstanceIdsOfClass(Entity::GetClassTypeInfo(), all, true);
    DynamicArray<InstanceId> order(MemoryCategory::Temporary);
    for (InstanceId id : all)
    {
        Entity* entity = FindLiveEntity(id);
        const TransformBase* transform = entity ? entity->GetTransform() : nullptr;
        // Only roots start a listing; entities with a parent are reached through it. An entity
        // without a transform counts as a root.
        if (entity && (!transform || !transform->GetParentTransform()))
            AppendHierarchy(*entity, order);
    }
    for (InstanceId id : order)
    {
        Entity* entity = FindLiveEntity(id);
        // Activity is tested at the moment of sending, so an earlier handler can still switch a
        // later entity off.
        if (entity && entity->IsEffectivelyActive())
            entity->SendMessage(descriptor, data);
    }
}
