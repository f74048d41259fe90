/*
 * Destroys objects after checking that they may go, and sends messages to entities in hierarchy
 * order. DestroyObjectWithChecks is the guarded way in: it refuses protected objects, then takes a
 * separate path for components, entities and other objects. Components are tested against what the
 * rest of their entity requires. Entities are deactivated, marked through
 * MarkHierarchyForDestruction, detached, collected children first and then released, and that
 * order matters because collection accepts only marked entities. A refusal is logged with its own
 * source line and leaves the object in place. Delayed destruction comes back through the same
 * checks when its time is up.
 */
#include "resources/objects/ObjectDestruction.h"

#include "app/DeferredCallQueue.h"
#include "app/DeferredRelease.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/EntityServices.h"
#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "object/ComponentRules.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/TransformBase.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptClasses.h"
#include "scene/script/ScriptComponent.h"
#include "object/types/ObjectStoreLink.h"

#include <algorithm>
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

// Makes none of the checks of DestroyObjectWithChecks and does not visit child entities, so the
// caller must have settled both. The hook and the removal notice run while the components are
// still attached; the entity goes last because its slots are read until the list is empty.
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

String DescribeComponent(const Component* component)
{
    // The cast only satisfies AsScriptComponent's parameter; the component is not changed. Without
    // a script class name the native type name is used, and a null component gives an empty text.
    const ScriptComponent* script = AsScriptComponent(const_cast<Component*>(component));
    if (const char* scriptName = GetScriptClassName(script ? script->GetScriptClass() : nullptr))
    {
        String text(scriptName);
        text += kScriptDescriptionSuffix;
        return text;
    }
    return String(component ? component->GetTypeInfo()->name : "");
}

namespace
{

void AppendDependant(String& dependants, const char* name)
{
    // The separator goes in front of every name but the first, so a list of one name has none.
    if (!dependants.empty())
        dependants += kDependantSeparator;
    dependants += name;
}

// Whether the native class would stand in for a script's required type.
bool ClassSatisfiesScriptType(int32_t classId, ScriptClass* required)
{
    // A class id of -1 means that nothing replaces the removed component, so no requirement is met
    // this way. A native class without a core script class cannot meet one either.
    const TypeInfo* type = classId == -1 ? nullptr : FindTypeById(classId);
    ScriptClass* klass = type ? GetCoreScriptClassOfClassIndex(type->classIndex) : nullptr;
    return klass && (klass == required || ScriptClassIsSubclassOf(klass, required));
}

// A script's required types that only the component being removed provides
// (no replacement and no other component of the entity does) make it a dependant.
bool ScriptStillNeeds(const Entity* entity, const Component* removed, const Component* script,
                      ScriptClass* scriptClass, int32_t replacementClassId)
{
    ScriptObject* types = GetRequiredScriptTypes(scriptClass);
    const uint32_t count = GetScriptArrayLength(types);
    for (uint32_t i = 0; i < count; ++i)
    {
        ScriptObject* typeObject = *ScriptArrayElementRefAddress(types, i);
        ScriptClass* required = typeObject ? ClassFromTypeObject(typeObject) : nullptr;
        // Requirements that the removed component does not meet are passed over: its removal
        // changes nothing for them, even if they are unmet already.
        if (!required || !ComponentMatchesScriptClass(removed, required))
            continue;
        if (ClassSatisfiesScriptType(replacementClassId, required))
            continue;
        bool providedElsewhere = false;
        for (uint32_t j = 0; j < entity->GetComponentCount() && !providedElsewhere; ++j)
        {
            const Component* other = entity->GetComponentAtIndex(j);
            // The script itself is left out as well as the removed component, so a script cannot
            // count as the provider of its own requirement.
            providedElsewhere = other && other != removed && other != script && ComponentMatchesScriptClass(other, required);
        }
        if (!providedElsewhere)
            return true;
    }
    return false;
}

} // namespace

bool CanRemoveComponent(Component* component, int32_t replacementClassId, String* message)
{
    if (message)
        *message = String();
    Entity* entity = component ? component->GetEntity() : nullptr;
    // A component without an entity, or one missing from its entity's list, gives false with an
    // empty message, so a caller cannot take an empty message for consent.
    if (!entity || entity->IndexOfComponent(component) < 0)
        return false;
    const int32_t classId = component->GetTypeInfo()->persistentClassId;
    if (classId == kTransformClassId)
    {
        if (message)
        {
            char text[512];
            std::snprintf(text, sizeof(text),
                          "The Transform of entity \"%s\" cannot be removed: every entity has one.",
                          entity->GetName());
            *message = text;
        }
        return false;
    }
    const ScriptComponent* removedScript = AsScriptComponent(component);
    ScriptClass* removedScriptClass = removedScript ? removedScript->GetScriptClass() : nullptr;
    String dependants;
    // Counts the removed component too, since it is still in the list. With two components of one
    // class the count is 2, one remains after the removal, and dependants do not block it; with
    // one the count is 1 and they do. Two script components running different script classes are
    // not of the same kind, so each counts 1.
    int sameKind = 0;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
    {
        Component* other = entity->GetComponentAtIndex(i);
        if (!other)
            continue;
        const int32_t otherClass = other->GetTypeInfo()->persistentClassId;
        const DynamicArray<int32_t>& required = GetRequiredComponentClasses(otherClass);
        // The binary search needs the required class ids in ascending order; an unsorted list
        // could hide a dependant.
        if (std::binary_search(required.begin(), required.end(), classId))
            AppendDependant(dependants, other->GetTypeInfo()->name);
        const ScriptComponent* otherScript = AsScriptComponent(other);
        ScriptClass* otherScriptClass = otherScript ? otherScript->GetScriptClass() : nullptr;
        // Script requirements are checked apart from native ones because they name managed types,
        // which a subclass can also meet. Only this check takes the replacement class into
        // account.
        if (otherScriptClass && ScriptStillNeeds(entity, component, other, otherScriptClass, replacementClassId))
            AppendDependant(dependants, DescribeComponent(other).c_str());
        // Scripts are of one kind only when they run the same script class.
        if (removedScriptClass)
            sameKind += otherScriptClass == removedScriptClass;
        else
            sameKind += otherClass == classId;
    }
    if (!dependants.empty() && sameKind < 2)
    {
        if (message)
        {
            char text[1024];
            std::snprintf(text, sizeof(text), "Cannot remove %s: %s depends on it.",
                          DescribeComponent(component).c_str(), dependants.c_str());
            *message = text;
        }
        return false;
    }
    return true;
}

namespace
{

// Without a context object the entry carries instance id 0. Callers returning void can return this
// call directly, which logs and leaves in one statement.
void LogRefusal(const char* text, int line, SceneObject* context)
{
    LogMessage(text, 0, __FILE__, line, 1, context, context ? context->GetInstanceId() : 0);
}

constexpr const char* kAlreadyDestroyingText = "The object is already being destroyed.";
constexpr const char* kEntityPassRunningText = "Cannot destroy an entity while it is being activated or deactivated.";
constexpr const char* kDuringActivationPassText =
    "Destroying objects immediately is not allowed during a physics, animation or activation callback; "
    "use a delayed destroy instead.";
// All refusals come before the first change, so a refused component stays attached and active. The
// flag skips only the test for dependants; the activation, teardown and Transform checks still
// apply.
void DestroyComponentWithChecks(Component* component, bool skipRequirementCheck)
{
    const ScriptComponent* script = AsScriptComponent(component);
    if (script && script->IsTearingDown())
        return LogRefusal(kAlreadyDestroyingText, kScriptTeardownRunningLine, nullptr);
    Entity* entity = component->GetEntity();
    // Without an entity there is no list to leave, no activation state to respect and no dependant
    // to ask, so the removal notice and the destruction are enough.
    if (!entity)
    {
        component->WillBeRemoved();
        DestroySceneObject(component);
        return;
    }
    if (GetActivationMode() & 1)
        return LogRefusal(kDuringActivationPassText, kDestroyDuringCallbackLine, component);
    const uint32_t state = entity->GetActivationState();
    if (state & kBeingDestroyed)
        return LogRefusal(kAlreadyDestroyingText, kComponentOfDestroyedEntityLine, nullptr);
    if (state & kPassRunningMask)
    {
        return LogRefusal("Cannot destroy a component while its entity is being activated or deactivated.",
                          kComponentDuringEntityPassLine, entity);
    }
    if (!skipRequirementCheck)
    {
        String message;
        if (!CanRemoveComponent(component, -1, &message))
            return LogRefusal(message.c_str(), kRemoveRequiredComponentLine, component);
    }
    const int32_t classId = component->GetTypeInfo()->persistentClassId;
    // CanRemoveComponent refuses the Transform too, but it is not run when the requirement check
    // is skipped, and it does not test for the variant class. This test covers both cases.
    if (classId == kTransformClassId || classId == kTransformVariantClassId)
    {
        char text[512];
        std::snprintf(text, sizeof(text),
                      "Destroying the %s of entity \"%s\" is not allowed; destroy the entity instead.",
                      component->GetTypeInfo()->name, entity->GetName());
        return LogRefusal(text, kDestroyTransformLine, component);
    }
    // Deactivation and the removal notice call into game code, which may
    // destroy the component itself: it is looked up again after each.
    const InstanceId id = component->GetInstanceId();
    if (entity->IsEffectivelyActive())
    {
        component->Deactivate(1);
        // If the callback destroyed the component, the pointer is stale: it is compared here but
        // must not be followed. The id was read beforehand for that reason.
        if (FindLiveObject(id) != component)
            return;
    }
    component->WillBeRemoved();
    if (FindLiveObject(id) != component)
        return;
    // Looked up only now, because the callbacks above may have added or removed components and so
    // moved this one to another slot.
    const int32_t index = entity->IndexOfComponent(component);
    if (index < 0)
        LogRefusal("The component is missing from its entity's component list; it is destroyed all the same.",
                   kDestroyedComponentNotInEntityLine, nullptr);
    else
        entity->RemoveComponentAtIndex(uint32_t(index));
    // The link is cut before the destruction, so the component no longer points to an entity whose
    // list it has left.
    component->SetEntity(nullptr);
    DestroySceneObject(component);
}

// Changes nothing; it only logs and answers. DestroyEntityHierarchy does not repeat these tests on
// the parent or the activation mode, so they must be made before it is called.
bool EntityMayBeDestroyed(Entity* entity)
{
    if (GetActivationMode() & 1)
    {
        LogRefusal(kDuringActivationPassText, kDestroyEntityDuringCallbackLine, entity);
        return false;
    }
    const uint32_t state = entity->GetActivationState();
    if (state & kBeingDestroyed)
    {
        LogRefusal(kAlreadyDestroyingText, kEntityAlreadyDestroyedLine, nullptr);
        return false;
    }
    if (state & kPassRunningMask)
    {
        LogRefusal(kEntityPassRunningText, kEntityDuringPassLine, entity);
        return false;
    }
    const TransformBase* transform = entity->GetTransform();
    // Destroying the entity detaches it from its parent, so the parent's state matters as well as
    // its own. Only the direct parent is looked at; a root passes.
    const TransformBase* parent = transform ? transform->GetParentTransform() : nullptr;
    const Entity* parentEntity = parent ? parent->GetEntity() : nullptr;
    if (parentEntity && (parentEntity->GetActivationState() & 0x5) != 0)
    {
        LogRefusal("Cannot destroy an entity while its parent is being activated or deactivated.",
                   kParentDuringPassLine, entity);
        return false;
    }
    return true;
}

} // namespace

namespace
{

// The entity's components, then the entity: the order the release batches
// take. A protected object is logged and goes all the same, since its entity
// goes; a stored one is forgotten by the object store first.
void AppendForRelease(SceneObject* object, DynamicArray<SceneObject*>& out)
{
    CheckObjectDestroyable(object);
    if (object->IsPersistent())
    {
        // The store is told while the object still exists, as its instance id is read from it
        // here. Without a store link this step is skipped.
        if (ObjectStoreLink* store = GetObjectStoreLink())
            store->ForgetObject(object->GetInstanceId(), 1);
    }
    out.PushBack(object);
}

// Children before their parents. Only entities the marking pass marked go: one
// inside an activation pass is logged and kept with its components, and so are
// the unmarked entities below it.
void CollectHierarchyForRelease(Entity* root, DynamicArray<SceneObject*>& out)
{
    // An entity stays on the stack while its children are handled; nextChild remembers where to go
    // on. For a root with children A and B the output is A's components, A, B's components, B, the
    // root's components, the root.
    struct Pending
    {
        Entity* entity;
        int32_t nextChild;
    };
    DynamicArray<Pending> stack(MemoryCategory::Temporary);
    stack.PushBack({root, 0});
    while (!stack.empty())
    {
        // This reference is good only until the next push, which may move the array. The entity is
        // therefore copied out, and nextChild is advanced before a child is pushed.
        Pending& top = stack[stack.size() - 1];
        Entity* entity = top.entity;
        const TransformBase* transform = entity->GetTransform();
        const int32_t childCount = transform ? transform->GetChildCount() : 0;
        // The stack size equals the depth a pushed child would have, with the root at 0. That
        // gives the same limit as the marking pass: both stop at depth kMaxHierarchyDepth - 1.
        if (top.nextChild < childCount && int32_t(stack.size()) < kMaxHierarchyDepth)
        {
            // A child whose parent link points elsewhere is damaged data; following only
            // links that agree keeps the walk a tree, so no object is listed twice.
            const TransformBase* child = transform->GetChildTransform(top.nextChild++);
            Entity* childEntity = child && child->GetParentTransform() == transform ? child->GetEntity() : nullptr;
            if (childEntity)
                stack.PushBack({childEntity, 0});
            continue;
        }
        stack.ResizeUninitialized(stack.size() - 1);
        // The state must equal kBeingDestroyed exactly, so an entity with further state bits set
        // is kept.
        const uint32_t state = entity->GetActivationState();
        if (state & kPassRunningMask)
        {
            LogMessage(kEntityPassRunningText, 0, __FILE__, kReleaseWhileActivatingLine, 1, entity,
                       entity->GetInstanceId());
            continue;
        }
        // Unmarked: below a refused entity.
        if (state != kBeingDestroyed)
            continue;
        for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
        {
            if (Component* component = entity->GetComponentAtIndex(i))
                AppendForRelease(component, out);
        }
        AppendForRelease(entity, out);
    }
    stack.Free();
}

} // namespace

void DestroyEntityHierarchy(Entity* entity)
{
    if (!entity)
        return;
    // Deactivation comes first, while the hierarchy is still whole and unmarked.
    if (entity->IsEffectivelyActive())
        entity->Deactivate(kDeactivateForDestruction);
    int32_t total = 0;
    MarkHierarchyForDestruction(entity, total);
    // Detached after the marking, so the destroy hooks still find the entity under its parent, and
    // before the release, so the parent does not keep a child that is gone.
    if (TransformBase* transform = entity->GetTransform())
        transform->DetachFromParent(true);
    // A marked entity adds at least 1, even without components, so 0 means that the root was
    // refused and nothing below it was marked.
    if (total == 0)
        return;
    DynamicArray<SceneObject*> objects(MemoryCategory::Temporary);
    objects.Reserve(uint32_t(total));
    CollectHierarchyForRelease(entity, objects);
    if (IsDeferredReleaseThreadRunning())
    {
        // One hold of the object lock per batch of 256; the destructors run on
        // the release thread.
        ReleaseBatch batch;
        // A total of 7 asks for 7 slots; a total above kReleaseBatchSlots asks for
        // kReleaseBatchSlots.
        BeginReleaseBatch(batch, std::min<uint32_t>(uint32_t(total), kReleaseBatchSlots));
        for (SceneObject* object : objects)
            AddToReleaseBatch(batch, object);
        CommitReleaseBatch(batch);
    }
    else
    {
        // Without the release thread (tools, tests) each object goes at once, in the same order.
        for (SceneObject* object : objects)
            DestroyObjectLocked(object);
    }
    objects.Free();
}

// Null is ignored. Protection is tested first and so applies to every kind of object. An object
// without type information matches none of the special cases and is destroyed directly.
void DestroyObjectWithChecks(SceneObject* object, bool skipRequirementCheck)
{
    if (!object)
        return;
    if (!CheckObjectDestroyable(object))
        return;
    const TypeInfo* type = object->GetTypeInfo();
    if (type && type->IsDerivedFrom(Component::GetClassTypeInfo()))
        return DestroyComponentWithChecks(static_cast<Component*>(object), skipRequirementCheck);
    if (type && type->IsDerivedFrom(Entity::GetClassTypeInfo()))
    {
        if (EntityMayBeDestroyed(static_cast<Entity*>(object)))
            DestroyEntityHierarchy(static_cast<Entity*>(object));
        return;
    }
    // Assets of this class are found by path in the object store and must stay.
    if (type && type->persistentClassId == kStoreLookedUpAssetClassId)
    {
        LogRefusal("Destroying this asset is not allowed.", kDestroyLookedUpAssetLine, object);
        return;
    }
    DestroySceneObject(object);
}

// The requirement check is in force here, so a component that gained a dependant during the delay
// is refused at this point.
int32_t DestroyObjectDelayedCallback(SceneObject* object, void*)
{
    DestroyObjectWithChecks(object, false);
    return 0;
}

// Hands over the instance id, not the pointer, so the request does not hold an address through the
// delay. Nothing is checked yet: whether the object may go is decided when the call runs.
void DestroyObjectDelayed(SceneObject* object, float delay)
{
    ScheduleDeferredCall(&DestroyObjectDelayedCallback, InstanceIdOf(object), delay, nullptr, 0.0f, nullptr,
                         kDestroyDelayedFlags);
}

namespace {

// Lists a parent before its children and the children in order, with each child's whole subtree
// before the next sibling.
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

// Null when the id no longer belongs to a live object or belongs to one that is not an entity, so
// callers can use ids that may have gone stale.
Entity* FindLiveEntity(InstanceId id)
{
    SceneObject* object = FindLiveObject(id);
    return object && object->IsDerivedFrom(Entity::GetClassTypeInfo()) ? static_cast<Entity*>(object) : nullptr;
}

// Fixes the order of all receivers first and sends afterwards. Entities made by a handler during
// the sending are therefore not in the list and do not get this message.
void SendMessageToAllEntities(const MessageDescriptor& descriptor, MessageData& data)
{
    DynamicArray<InstanceId> all(MemoryCategory::Temporary);
    CollectInstanceIdsOfClass(Entity::GetClassTypeInfo(), all, true);
    DynamicArray<InstanceId> order(MemoryCategory::Temporary);
    for (InstanceId id : all)
    {
        Entity* entity = FindLiveEntity(id);
        const TransformBase* transform = entity ? entity->GetTransform() : nullptr;
        // Only roots start a walk, as their descendants are reached from them; starting at a child
        // as well would list it twice. An entity without a transform counts as a root.
        if (entity && (!transform || !transform->GetParentTransform()))
            AppendHierarchy(*entity, order);
    }
    for (InstanceId id : order)
    {
        // Looked up again right before its turn because an earlier receiver may have destroyed or
        // deactivated it; ids are kept instead of pointers for this.
        Entity* entity = FindLiveEntity(id);
        if (entity && entity->IsEffectivelyActive())
            entity->SendMessage(descriptor, data);
    }
}
