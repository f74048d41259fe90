/*
 * Looks up entities and components by tag, class or hierarchy, marks a hierarchy for destruction
 * and spells out an entity's path. Tag searches walk the circular lists of active entities; the
 * other lookups start at an entity and reach its parents or children through its transform, so an
 * entity without one is on its own. The lookups hold no state here: results are returned or
 * appended to an array the caller supplies. Marking is the step that changes entities, and it
 * comes before their release.
 */
#include "resources/objects/EntityServices.h"

#include "core/log/LogMessage.h"
#include "object/Entity.h"
#include "object/TransformBase.h"
#include "object/types/TypeRegistry.h"

#include <cstdio>

// Entities with tag 0 are in the untagged list, so tag 0 picks list 1 and a tag such as 5 picks
// list 0.
Entity* FindEntityWithTag(uint16_t tag)
{
    // Tagged and untagged active entities sit in separate lists.
    ListNode* list = GetActiveEntityList(tag == 0 ? 1 : 0);
    if (!list)
        return nullptr;
    // The list is circular and its head carries no entity: the walk starts behind the head and
    // stops on reaching it again, before the cast could be applied to it.
    for (ListNode* node = list->next; node && node != list; node = node->next)
    {
        Entity* entity = static_cast<ActiveEntityNode*>(node)->entity;
        if (entity && entity->GetTag() == tag)
            return entity;
    }
    return nullptr;
}

// The walk begins at the entity's own transform, so a match on the entity itself wins over one on
// a parent. Exact decides at compile time whether subclasses of the class count.
template <bool Exact> static Component* FindInParents(const Entity* entity, int32_t classId)
{
    const TypeInfo* type = FindTypeById(classId);
    if (!entity || !type)
        return nullptr;
    TransformBase* transform = entity->GetTransform();
    // Looped parent links are damaged data: the walk gives up at the depth limit.
    for (int32_t depth = 0; transform && depth < kMaxHierarchyDepth; ++depth)
    {
        if (const Entity* owner = transform->GetEntity())
        {
            Component* found = Exact ? owner->GetComponentExact(type) : owner->GetComponent(type);
            if (found)
                return found;
        }
        transform = transform->GetParentTransform();
    }
    return nullptr;
}

Component* FindComponentInParents(const Entity* entity, int32_t classId)
{
    return FindInParents<false>(entity, classId);
}

Component* FindComponentInParentsExact(const Entity* entity, int32_t classId)
{
    return FindInParents<true>(entity, classId);
}

void MarkHierarchyForDestruction(Entity* root, int32_t& counter)
{
    struct Pending
    {
        Entity* entity;
        int32_t depth;
    };
    // An explicit stack in child order, so that a deep or looped hierarchy
    // cannot exhaust the thread's stack.
    DynamicArray<Pending> stack(MemoryCategory::Temporary);
    stack.PushBack({root, 0});
    while (!stack.empty())
    {
        // Copied, not referenced, because the slot is dropped at once and later pushes may
        // overwrite it.
        const Pending next = stack[stack.size() - 1];
        stack.ResizeUninitialized(stack.size() - 1);
        Entity* entity = next.entity;
        if (!entity)
            continue;
        if (entity->GetActivationState() & kPassRunningMask)
        {
            char text[160];
            std::snprintf(text, sizeof(text),
                          "Cannot destroy an entity while it is being activated or deactivated (instance %d).",
                          entity->GetInstanceId());
            LogMessage(text, 0, "", kMarkWhileActivatingLine, 1, entity, entity->GetInstanceId());
            continue;
        }
        entity->CallDestroyHook();
        entity->NotifyComponentsRemoved();
        // Counted after the hook and the notice have run. An entity with 3 components adds 4; a
        // child with 2 adds 3, giving 7. The counter is added to, so the caller must set its start
        // value.
        counter += int32_t(entity->GetComponentCount()) + 1;

        TransformBase* transform = entity->GetTransform();
        if (!transform || next.depth + 1 >= kMaxHierarchyDepth)
            continue;
        // Pushed last to first because the stack pops from its end: children 0, 1, 2 are pushed as
        // 2, 1, 0 and so visited as 0, 1, 2.
        for (int32_t i = transform->GetChildCount() - 1; i >= 0; --i)
        {
            TransformBase* child = transform->GetChildTransform(i);
            if (child)
                stack.PushBack({child->GetEntity(), next.depth + 1});
        }
    }
    stack.Free();
}

// The object must not be null, and the wake comes last so that it sees the defaults in place.
void ResetAndWakeObject(SceneObject* object)
{
    object->Reset();
    object->AfterReset();
    object->WakeAfterLoad(0);
}

// Matches are appended; entries already in the array stay.
void FindEntitiesWithTag(uint16_t tag, DynamicArray<Entity*>& out)
{
    ListNode* list = GetActiveEntityList(0);
    if (!list)
        return;
    for (ListNode* node = list->next; node && node != list; node = node->next)
    {
        Entity* entity = static_cast<ActiveEntityNode*>(node)->entity;
        if (entity && entity->GetTag() == tag)
            out.PushBack(entity);
    }
}

namespace
{

void AppendComponentsOfType(const Entity& entity, const TypeInfo* type, DynamicArray<Component*>& out)
{
    for (uint32_t i = 0; i < entity.GetComponentCount(); ++i)
    {
        Component* component = entity.GetComponentAtIndex(i);
        if (component && component->IsDerivedFrom(type))
            out.PushBack(component);
    }
}

template <class Visit> void ForEachChildEntity(const Entity& entity, const Visit& visit)
{
    const TransformBase* transform = entity.GetTransform();
    const int32_t count = transform ? transform->GetChildCount() : 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const TransformBase* child = transform->GetChildTransform(i);
        if (Entity* childEntity = child ? child->GetEntity() : nullptr)
            visit(*childEntity);
    }
}

} // namespace

void GetComponentsOfClassId(const Entity* entity, int32_t classId, DynamicArray<Component*>& out)
{
    const TypeInfo* type = FindTypeById(classId);
    if (entity && type)
        AppendComponentsOfType(*entity, type, out);
}

void GetComponentsOfClassIdInChildren(const Entity* entity, int32_t classId, DynamicArray<Component*>& out)
{
    if (!entity)
        return;
    GetComponentsOfClassId(entity, classId, out);
    ForEachChildEntity(*entity, [&](Entity& child) { GetComponentsOfClassIdInChildren(&child, classId, out); });
}

void GetComponentsInChildren(Entity* entity, bool includeInactive, const TypeInfo* type,
                             DynamicArray<Component*>& out)
{
    if (!entity || !type)
        return;
    // An inactive entity leaves out just its own components: the walk still goes down and asks
    // each child anew.
    if (includeInactive || entity->IsEffectivelyActive())
        AppendComponentsOfType(*entity, type, out);
    ForEachChildEntity(*entity,
                       [&](Entity& child) { GetComponentsInChildren(&child, includeInactive, type, out); });
}

String GetEntityPath(SceneObject* object)
{
    Entity* entity = nullptr;
    if (object && object->IsDerivedFrom(Entity::GetClassTypeInfo()))
        entity = static_cast<Entity*>(object);
    else if (object && object->IsDerivedFrom(Component::GetClassTypeInfo()))
        entity = static_cast<Component*>(object)->GetEntity();
    if (!entity)
        return String();
    // Built from the entity upwards by putting each parent's name in front: "Gun" becomes
    // "Arm/Gun", then "Root/Arm/Gun". A parent transform without an entity adds an empty name but
    // keeps its separator.
    String path(entity->GetName());
    const TransformBase* transform = entity->GetTransform();
    for (const TransformBase* parent = transform ? transform->GetParentTransform() : nullptr; parent;
         parent = parent->GetParentTransform())
    {
        const Entity* owner = parent->GetEntity();
        String prefixed(owner ? owner->GetName() : "");
        prefixed += kEntityPathSeparator;
        prefixed += path;
        path = prefixed;
    }
    return path;
}

String GetEntityPathForMessage(SceneObject* object)
{
    const String path = GetEntityPath(object);
    // An empty path stays without its frame, so callers can append the result to a message
    // unconditionally.
    if (path.empty())
        return path;
    String text(kEntityPathLeadIn);
    text += path;
    text += kEntityPathClosing;
    return text;
}
