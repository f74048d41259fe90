/*
 * Implements an entity as an ordered list of component slots, with the transform meant to sit in
 * slot 0, and routes messages, activation and repair through that list. A slot pairs a component
 * with its class index, which lookups and message dispatch use. The effective active state depends
 * on the parent chain reached through the transforms and is cached; an activation pass recomputes
 * it over a subtree, switches components off at once and wakes the others at the end. Active
 * entities are linked in one of two shared lists, which exist between the class's init and cleanup
 * hooks.
 */
#include "object/Entity.h"

#include "core/memory/DynamicArray.h"
#include "object/ClassIdLists.h"
#include "object/ComponentRules.h"
#include "object/ObjectSweep.h"
#include "object/TransformBase.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"

#include <cstdio>
#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(Entity)

MessageDescriptor kComponentRemovedMessage = {"ComponentRemoved", 0, kNoMessageId, &Component::s_TypeInfo, 0};
MessageDescriptor kLayerOrTagChangedMessage = {"LayerOrTagChanged", 0, kNoMessageId, nullptr, 0};

namespace
{
// Where the two active-entity list sentinels live.
constexpr MemoryCategory kActiveListCategory = MemoryCategory(50);

// List 0 holds active entities with a nonzero tag, list 1 those with tag 0. While this is null,
// entities are simply not linked.
ListNode* s_ActiveLists = nullptr;
EntityHook s_EntityChangedHook = nullptr;
EntityHook s_EntityDestroyHook = nullptr;
AddComponentFunction s_AddComponent = nullptr;
// Until this is set, GetTransform returns null, so entities have neither parents nor children for
// the activation code.
const TypeInfo* s_TransformClass = nullptr;

void InitEntityClass()
{
    if (s_ActiveLists)
        return;
    void* memory = AllocateTagged(2 * sizeof(ListNode), kActiveListCategory, 16, __FILE__, __LINE__);
    if (!memory)
        return;
    s_ActiveLists = new (memory) ListNode[2];
    s_ActiveLists[0].InitHead();
    s_ActiveLists[1].InitHead();
}

// The nodes live inside entities that may outlast the lists. Each is unlinked first, so that a
// later Unlink, such as the one in the destructor, does not write into the freed sentinels.
void CleanupEntityClass()
{
    if (!s_ActiveLists)
        return;
    for (int i = 0; i < 2; ++i)
    {
        while (!s_ActiveLists[i].IsEmptyList())
            s_ActiveLists[i].next->Unlink();
    }
    FreeTagged(s_ActiveLists, kActiveListCategory);
    s_ActiveLists = nullptr;
}
} // namespace

void RegisterEntityClass()
{
    RegisterClass<Entity>(
        {kEntityClassId, "Entity", "", false, false, &InitEntityClass, nullptr, &CleanupEntityClass});
}

ListNode* GetActiveEntityList(int32_t index)
{
    return s_ActiveLists && (index == 0 || index == 1) ? &s_ActiveLists[index] : nullptr;
}

ListNode* GetActiveEntityLists()
{
    return s_ActiveLists;
}

TransformBase* GetTransformOf(SceneObject* object)
{
    if (!object)
        return nullptr;
    if (object->IsDerivedFrom(Component::GetClassTypeInfo()))
    {
        Entity* owner = static_cast<Component*>(object)->GetEntity();
        return owner ? owner->GetTransform() : nullptr;
    }
    if (object->IsDerivedFrom(Entity::GetClassTypeInfo()))
        return static_cast<Entity*>(object)->GetTransform();
    return nullptr;
}

void SetEntityChangedHook(EntityHook hook)
{
    s_EntityChangedHook = hook;
}

void SetEntityDestroyHook(EntityHook hook)
{
    s_EntityDestroyHook = hook;
}

void SetAddComponentFunction(AddComponentFunction function)
{
    s_AddComponent = function;
}

AddComponentFunction GetAddComponentFunction()
{
    return s_AddComponent;
}

const TypeInfo* GetTransformClass()
{
    return s_TransformClass;
}

void SetTransformClass(const TypeInfo* type)
{
    s_TransformClass = type;
}

static bool IsTransform(const Component* component)
{
    return component && s_TransformClass && component->GetTypeInfo()->IsDerivedFrom(s_TransformClass);
}

// ---- construction ---------------------------------------------------------------------------------

Entity::Entity(MemoryCategory category, int32_t creationMode)
    : ContentObject(category, creationMode), m_Components(category), m_Layer(0), m_Tag(0), m_ActiveSelf(0),
      m_CachedActive(kActiveUnknown), m_ActivationState(0), m_MessageMask(0)
{
    m_Name.SetEmpty();
    m_ActiveListNode.entity = this;
}

Entity::~Entity()
{
    // A destroyed entity must not stay reachable from the active lists.
    m_ActiveListNode.Unlink();
}

void Entity::AboutToDestroy()
{
    // Only owner pointers that name this entity are cleared; a listed component that belongs to
    // another entity keeps its owner.
    for (const ComponentSlot& slot : m_Components)
    {
        if (slot.component && slot.component->GetEntity() == this)
            slot.component->SetEntity(nullptr);
    }
}

void Entity::Reset()
{
    m_Layer = 0;
    m_Tag = 0;
}

void Entity::SetName(const char* name)
{
    m_Name.SetText(name ? name : "", GetMemoryCategory());
    if (s_EntityChangedHook)
        s_EntityChangedHook(this);
}

void Entity::SetVisibilityFlags(uint32_t visibility)
{
    SceneObject::SetVisibilityFlags(visibility);
    for (const ComponentSlot& slot : m_Components)
    {
        if (slot.component)
            slot.component->SetVisibilityFlags(visibility);
    }
}

void Entity::WakeAfterLoad(int32_t mode)
{
    if (mode == 3)
    {
        // A list read from a file is repaired before anything relies on it.
        CheckConsistency();
        m_CachedActive = kActiveUnknown;
    }
    // The mask is computed from the repaired slots, and relinking asks for the active state, which
    // goes through the repaired transform slot, so both must come after the repair.
    UpdateMessageMask();
    RelinkActiveList();
    if (s_EntityChangedHook)
        s_EntityChangedHook(this);
}

// ---- component access -----------------------------------------------------------------------------

Component* Entity::GetComponentExact(const TypeInfo* type) const
{
    for (const ComponentSlot& slot : m_Components)
    {
        if (slot.classIndex == type->classIndex)
            return slot.component;
    }
    return nullptr;
}

TransformBase* Entity::GetTransform() const
{
    return s_TransformClass ? static_cast<TransformBase*>(GetComponent(s_TransformClass)) : nullptr;
}

int32_t Entity::CountComponentsOfClass(int32_t persistentClassId) const
{
    const TypeInfo* type = FindTypeById(persistentClassId);
    if (!type)
        return 0;
    int32_t count = 0;
    for (const ComponentSlot& slot : m_Components)
    {
        // Descendants have consecutive class indices, so one unsigned comparison tests both ends.
        // With class index 10 and count 3 the range is 10 to 12; a slot with 9 wraps to 4294967295
        // and fails.
        if (uint32_t(slot.classIndex) - uint32_t(type->classIndex) < uint32_t(type->descendantCount))
            ++count;
    }
    return count;
}

// The first slot that is-a any class of the list.
static Component* FindComponentOfAnyClass(const DynamicArray<ComponentSlot>& components,
                                          const DynamicArray<int32_t>& ids)
{
    TypeRegistry* registry = GetTypeRegistry();
    if (ids.empty() || !registry)
        return nullptr;
    for (const ComponentSlot& slot : components)
    {
        for (int32_t id : ids)
        {
            if (registry->GetClassRange(id).Contains(slot.classIndex))
                return slot.component;
        }
    }
    return nullptr;
}

Component* Entity::GetComponentOfClasses(int32_t listKey) const
{
    return FindComponentOfAnyClass(m_Components, GetClassIdList(listKey));
}

Component* Entity::FindConflictingComponent(int32_t persistentClassId) const
{
    return FindComponentOfAnyClass(m_Components, GetConflictingComponentClasses(persistentClassId));
}

int32_t Entity::IndexOfComponent(const Component* component) const
{
    for (uint32_t i = 0; i < m_Components.size(); ++i)
    {
        if (m_Components[i].component == component)
            return int32_t(i);
    }
    return -1;
}

// ---- adding and removing --------------------------------------------------------------------------

void Entity::AddComponentRaw(Component* component)
{
    m_Components.PushBack(ComponentSlot{component->GetTypeInfo()->classIndex, component});
    component->SetEntity(this);
}

// The owner, visibility and mask are set before the wake call, so the component's own wake code
// finds itself fully attached. The component must not be null.
void Entity::AddComponent(Component* component)
{
    AddComponentRaw(component);
    component->SetVisibilityFlags(GetVisibilityFlags());
    UpdateMessageMask();
    component->WakeAfterLoad(IsEffectivelyActive() ? kActivationWakeMode : 0);
}

// Later slots move down by one, so a loop that erases at i must look at i again instead of
// advancing.
void Entity::EraseSlot(uint32_t index)
{
    m_Components.Erase(m_Components.begin() + index, m_Components.begin() + index + 1);
}

// The component leaves the list before the message goes out, so it is not among the receivers; the
// others get its address in the data. It is detached, not destroyed. An index past the end does
// nothing.
void Entity::RemoveComponentAtIndex(uint32_t index)
{
    if (index >= m_Components.size())
        return;
    Component* removed = m_Components[index].component;
    EraseSlot(index);
    if (removed)
        removed->SetEntity(nullptr);
    MessageData data{Component::GetClassTypeInfo(), reinterpret_cast<uintptr_t>(removed), 0};
    SendMessage(kComponentRemovedMessage, data);
    UpdateMessageMask();
}

// Detaches without a message and without recomputing the mask, unlike RemoveComponentAtIndex, and
// hands the component to the caller.
Component* Entity::TakeComponentAtIndex(uint32_t index)
{
    if (index >= m_Components.size())
        return nullptr;
    Component* taken = m_Components[index].component;
    EraseSlot(index);
    if (taken)
        taken->SetEntity(nullptr);
    return taken;
}

void Entity::CallDestroyHook()
{
    if (s_EntityDestroyHook)
        s_EntityDestroyHook(this);
}

void Entity::NotifyComponentsRemoved()
{
    // Set before the calls: from here on UpdateMessageMask leaves the mask at 0. The size is read
    // each round in case a call changes the list.
    m_ActivationState = kBeingDestroyed;
    for (uint32_t i = 0; i < m_Components.size(); ++i)
    {
        if (Component* component = m_Components[i].component)
            component->WillBeRemoved();
    }
}

// ---- properties -----------------------------------------------------------------------------------

void Entity::SetLayer(uint32_t layer)
{
    if (layer >= kEntityLayerCount)
    {
        char text[128];
        std::snprintf(text, sizeof(text), "Layer %u is out of range: a layer must be between 0 and 31",
                      layer);
        LogMessage(text, 0, "", kLayerOutOfRangeLine, 1, this, GetInstanceId());
        return;
    }
    m_Layer = layer;
    MessageData data;
    SendMessage(kLayerOrTagChangedMessage, data);
}

void Entity::SetTag(uint16_t tag)
{
    m_Tag = tag;
    // Whether the tag is zero picks the list, so a change from 0 to 5 moves an active entity from
    // list 1 to list 0. This is done before the handlers run.
    RelinkActiveList();
    MessageData data;
    SendMessage(kLayerOrTagChangedMessage, data);
}

void Entity::CopyFrom(const Entity& source)
{
    m_Layer = source.m_Layer;
    m_Tag = source.m_Tag;
    m_ActiveSelf = source.m_ActiveSelf;
    m_Name.Assign(source.m_Name);
    // The active state also depends on the parent, so the source's cached value is not taken over.
    // Components are not copied here.
    m_CachedActive = kActiveUnknown;
}

void Entity::MarkComponentsDirty(ObjectMarkingTable* table) const
{
    for (const ComponentSlot& slot : m_Components)
    {
        if (slot.component)
            MarkEntryDirtyByKey(slot.component, table);
    }
}

void Entity::MarkTransformDirty(ObjectMarkingTable* table) const
{
    // Relies on slot 0 holding the transform, the order EnsureSingleTransform restores.
    if (!m_Components.empty() && m_Components[0].component)
        MarkEntryDirtyByKey(m_Components[0].component, table);
}

// ---- messages -------------------------------------------------------------------------------------

void Entity::RecomputeMessageMask()
{
    uint32_t mask = 0;
    for (const ComponentSlot& slot : m_Components)
    {
        if (slot.component)
            mask |= slot.component->GetMessageMask();
    }
    m_MessageMask = mask;
}

// Components are told only when the combined mask changes: masks 1 and 4 give 5, and a third
// component with mask 4 causes no calls. During destruction the mask stays 0 and nobody is told.
void Entity::UpdateMessageMask()
{
    const uint32_t before = m_MessageMask;
    m_MessageMask = 0;
    if (m_ActivationState & kBeingDestroyed)
        return;
    RecomputeMessageMask();
    if (m_MessageMask == before)
        return;
    for (uint32_t i = 0; i < m_Components.size(); ++i)
    {
        if (Component* component = m_Components[i].component)
            component->SetEntityMessageMask(m_MessageMask);
    }
}

void Entity::SendMessage(const MessageDescriptor& descriptor, MessageData& data)
{
    const MessageRegistry& registry = GetMessageRegistry();
    const int32_t id = descriptor.id;
    // A handler may destroy this very entity (a script's immediate destroy):
    // nothing of it is read after that. Only a registered entity can be found
    // again by its id.
    const InstanceId self = GetInstanceId();
    // When this is false the check in the loop is skipped, since a failed lookup would then say
    // nothing and would stop the loop after the first handler.
    const bool registered = FindLiveObject(self) == this;
    // The count is read again after every slot: handlers may add or remove components.
    for (uint32_t i = 0; i < m_Components.size(); ++i)
    {
        // A copy, because a handler may change the array the slot lies in.
        const ComponentSlot slot = m_Components[i];
        if (slot.component && registry.HasHandler(slot.classIndex, id))
        {
            registry.Dispatch(slot.classIndex, slot.component, id, &data);
            if (registered && FindLiveObject(self) != this)
                return;
        }
    }
}

// Beyond a handler registered for the class, this asks CanHandle about the component itself;
// HasHandlerFor stops at the class.
bool Entity::WillHandleMessage(const MessageDescriptor& descriptor) const
{
    const MessageRegistry& registry = GetMessageRegistry();
    for (const ComponentSlot& slot : m_Components)
    {
        if (slot.component && registry.HasHandler(slot.classIndex, descriptor.id) &&
            registry.CanHandle(slot.component, slot.classIndex, descriptor.id))
            return true;
    }
    return false;
}

bool Entity::HasHandlerFor(const MessageDescriptor& descriptor) const
{
    const MessageRegistry& registry = GetMessageRegistry();
    for (const ComponentSlot& slot : m_Components)
    {
        if (slot.component && registry.HasHandler(slot.classIndex, descriptor.id))
            return true;
    }
    return false;
}

void SendMessageToComponent(Component* component, const MessageDescriptor& descriptor, MessageData& data)
{
    const MessageRegistry& registry = GetMessageRegistry();
    const int32_t classIndex = int32_t(component->GetClassIndex());
    if (registry.HasHandler(classIndex, descriptor.id))
        registry.Dispatch(classIndex, component, descriptor.id, &data);
}

// ---- activation -----------------------------------------------------------------------------------

static Entity* ParentEntityOf(const Entity& entity)
{
    // A root and an entity without a transform both give null, which ends the walk up the
    // hierarchy.
    TransformBase* transform = entity.GetTransform();
    TransformBase* parent = transform ? transform->GetParentTransform() : nullptr;
    return parent ? parent->GetEntity() : nullptr;
}

bool Entity::IsEffectivelyActive()
{
    if (m_CachedActive != kActiveUnknown)
        return m_CachedActive != 0;
    // Cached before the parent is asked, so a parent cycle in damaged data ends
    // at the first entity met twice.
    const bool base = m_ActiveSelf != 0 && !IsPersistent();
    // In a cycle of A and B, both active by themselves, A stores 1 and asks B, B stores 1 and asks
    // A, and A answers from the cache. With a parent that is inactive, the 1 stored here is
    // replaced by 0 below.
    m_CachedActive = base ? 1 : 0;
    Entity* parent = ParentEntityOf(*this);
    if (!parent)
        return base;
    m_CachedActive = (base && parent->IsEffectivelyActive()) ? 1 : 0;
    return m_CachedActive != 0;
}

bool Entity::IsEffectivelyActiveUncached() const
{
    // Every entity up to the root must be active by itself. The walk is bounded:
    // damaged data may link parents in a cycle.
    const Entity* entity = this;
    for (int32_t depth = 0; entity && depth < kMaxHierarchyDepth; ++depth)
    {
        if (entity->m_ActiveSelf == 0 || entity->IsPersistent())
            return false;
        entity = ParentEntityOf(*entity);
    }
    // Reaching the depth limit leaves entity set, so a cycle counts as inactive.
    return entity == nullptr;
}

// Recomputes the state of this entity and its subtree, parents before children, since a child asks
// its parent's cache. Components are handled after the children return: those of a deactivated
// entity are called here, those of an activated one are only collected in buckets for
// RunActivationPass.
void Entity::SetActiveRecursive(int32_t mode, WakeBuckets& buckets)
{
    if (m_ActivationState & kPassRunningMask)
    {
        char text[256];
        std::snprintf(text, sizeof(text),
                      "Cannot change the active state of \"%s\" while it is being activated or deactivated",
                      GetName());
        LogMessage(text, 0, "", kActivationPassRefusedLine, 1, this, GetInstanceId());
        return;
    }
    bool now;
    bool changed;
    // With no known earlier state the entity counts as changed, so its components are called or
    // collected even if it was in that state all along.
    if (m_CachedActive == kActiveUnknown)
    {
        now = IsEffectivelyActive();
        changed = true;
    }
    else
    {
        const bool was = m_CachedActive != 0;
        // Dropping the cached value makes the next call compute it again, with the parent's new
        // state.
        m_CachedActive = kActiveUnknown;
        now = IsEffectivelyActive();
        changed = was != now;
    }
    m_ActivationState = now ? kActivatingFirstPhase : kDeactivatingFirstPhase;

    // Children finish both phases before this entity starts its second.
    if (TransformBase* transform = GetTransform())
    {
        for (int32_t i = 0; i < transform->GetChildCount(); ++i)
        {
            TransformBase* child = transform->GetChildTransform(i);
            if (Entity* childEntity = child ? child->GetEntity() : nullptr)
                childEntity->SetActiveRecursive(mode, buckets);
        }
    }

    if (changed)
    {
        // An entity whose state did not change skips this, so a child already off by its own flag
        // gets no second Deactivate when its parent goes off.
        m_ActivationState = now ? kActivatingSecondPhase : kDeactivatingSecondPhase;
        for (uint32_t i = 0; i < m_Components.size(); ++i)
        {
            Component* component = m_Components[i].component;
            if (!component)
                continue;
            if (now)
            {
                component->SetEntity(this);
                buckets.Add(component);
            }
            else
                component->Deactivate(mode);
        }
        if (now)
            RelinkActiveList();
        else
            m_ActiveListNode.Unlink();
    }
    m_ActivationState = 0;
}

// Wakes come only after the whole subtree has its new state, so a component that wakes can query
// any entity in it. Deactivate calls have already happened during the walk.
void Entity::RunActivationPass(int32_t mode)
{
    WakeBuckets buckets;
    SetActiveRecursive(mode, buckets);
    buckets.WakeWithMode(kActivationWakeMode, false);
    buckets.Free();
}

void Entity::Activate()
{
    if (IsEffectivelyActive())
        return;
    if (m_ActivationState & kBeingDestroyed)
    {
        char text[256];
        std::snprintf(text, sizeof(text), "Cannot activate \"%s\": it is being destroyed", GetName());
        LogMessage(text, 0, "", kActivateWhileDestroyedLine, 1, this, GetInstanceId());
        return;
    }
    // Under an inactive parent the flag is still stored; the pass then finds 0 before and 0 after
    // and calls no component. The entity becomes active once the parent does.
    m_ActiveSelf = 1;
    RunActivationPass(0);
}

void Entity::Deactivate(int32_t mode)
{
    if (!IsEffectivelyActive())
    {
        m_ActiveSelf = 0;
        return;
    }
    m_ActiveSelf = 0;
    RunActivationPass(mode);
}

void Entity::SetActive(bool on)
{
    if (on)
        Activate();
    else
        Deactivate(0);
}

void Entity::SetSubtreeActiveSelfAt(bool on, int32_t depth)
{
    // An explicit stack rather than recursion: a hierarchy that damaged data
    // looped back on itself is walked to the depth limit, which must not take
    // the calling thread's own stack with it.
    struct Pending
    {
        Entity* entity;
        int32_t depth;
    };
    DynamicArray<Pending> pending(MemoryCategory::Temporary);
    pending.PushBack({this, depth});
    bool reported = false;
    while (!pending.empty())
    {
        const Pending next = pending[pending.size() - 1];
        pending.ResizeUninitialized(pending.size() - 1);
        // Entries at the limit are dropped, with one log line per call however many there are.
        if (next.depth >= kMaxHierarchyDepth)
        {
            if (!reported)
                LogMessage("The transform hierarchy is too deep or loops back on itself", 0, "",
                           kHierarchyTooDeepLine, 1, next.entity, next.entity->GetInstanceId());
            reported = true;
            continue;
        }
        if (TransformBase* transform = next.entity->GetTransform())
        {
            // Pushed last to first, so children are taken off the stack in their normal order.
            for (int32_t i = transform->GetChildCount(); i-- > 0;)
            {
                TransformBase* child = transform->GetChildTransform(i);
                if (Entity* childEntity = child ? child->GetEntity() : nullptr)
                    pending.PushBack({childEntity, next.depth + 1});
            }
        }
        next.entity->m_ActiveSelf = on ? 1 : 0;
    }
}

// The flags are set across the whole subtree first, because the pass reads each child's flag to
// compute its state.
void Entity::SetSubtreeActiveSelf(bool on)
{
    SetSubtreeActiveSelfAt(on, 0);
    RunActivationPass(0);
}

void Entity::RefreshActiveState()
{
    if (m_CachedActive != kActiveUnknown)
        RunActivationPass(0);
}

void Entity::RelinkActiveList()
{
    // Unlinked first in every case, so an inactive entity ends up in no list and a relinked one
    // goes to the end of its list.
    m_ActiveListNode.Unlink();
    if (!s_ActiveLists || !IsEffectivelyActive())
        return;
    ListNode::InsertBefore(&s_ActiveLists[m_Tag != 0 ? 0 : 1], &m_ActiveListNode);
}

// ---- repair ---------------------------------------------------------------------------------------

bool Entity::EnsureSingleTransform(bool preferLater, bool force)
{
    // Walks the slots once, folding each further transform into the kept one and destroying the
    // loser, adds a transform if there was none, and moves the kept one to slot 0. The result says
    // whether exactly one was found at the start, so it is false even after a successful repair.
    TransformBase* kept = nullptr;
    uint32_t keptIndex = 0;
    int32_t found = 0;
    bool merged = false;
    for (uint32_t i = 0; i < m_Components.size();)
    {
        Component* component = m_Components[i].component;
        if (!IsTransform(component))
        {
            ++i;
            continue;
        }
        TransformBase* candidate = static_cast<TransformBase*>(component);
        ++found;
        if (!kept)
        {
            kept = candidate;
            keptIndex = i++;
            continue;
        }
        // A persistent entity is not changed unless forced; the second transform found ends the
        // call before any merge.
        if (!force && IsPersistent())
            return false;
        // After the first merge the kept transform is settled, and any further one is folded into
        // it whatever its class.
        if (merged || candidate->GetTypeInfo() == kept->GetTypeInfo())
        {
            candidate->HandOverInto(*kept, false);
            EraseSlot(i);
            DestroySceneObject(candidate);
        }
        else if (!preferLater && kept->GetTypeInfo()->persistentClassId == kAnchoredTransformClassId)
        {
            candidate->HandOverInto(*kept, true);
            EraseSlot(i);
            DestroySceneObject(candidate);
        }
        else
        {
            // Reached when the classes differ and either preferLater is set or the kept one is not
            // an anchored transform: the later one takes over.
            kept->HandOverInto(*candidate, true);
            // With the kept transform in slot 0 and the candidate in slot 2, erasing slot 0 puts
            // the candidate in slot 1 and the unvisited slot 3 in slot 2, so i stays.
            EraseSlot(keptIndex);
            DestroySceneObject(kept);
            kept = candidate;
            // The candidate moved down into i - 1; the next slot is now at i.
            keptIndex = i - 1;
        }
        merged = true;
    }
    if (!kept)
    {
        LogMessage("The entity has no transform component; one is added", 0, "", kNoTransformLine, 1, this,
                   GetInstanceId());
        if (s_AddComponent)
        {
            Component* added = s_AddComponent(this, kTransformClassId);
            // The callback may refuse or place the component anywhere, so its slot is looked up
            // and the class checked before it is kept.
            const int32_t index = IndexOfComponent(added);
            if (added && index >= 0 && IsTransform(added))
            {
                kept = static_cast<TransformBase*>(added);
                keptIndex = uint32_t(index);
            }
        }
    }
    if (kept && keptIndex != 0)
    {
        // Shifts the slots before it up by one and keeps their order: {A, B, T} becomes {T, A, B}.
        const ComponentSlot slot = m_Components[keptIndex];
        ComponentSlot* data = m_Components.data();
        for (uint32_t i = keptIndex; i > 0; --i)
            data[i] = data[i - 1];
        data[0] = slot;
    }
    return found == 1;
}

void Entity::LogRepair(int line, const char* what, const char* className)
{
    char text[512];
    std::snprintf(text, sizeof(text), "%s \"%s\": %s (%s)", GetTypeName(), GetName(), what, className);
    LogMessage(text, 0, "", line, 1, this, GetInstanceId());
}

static const char* ClassNameOf(const ComponentSlot& slot)
{
    if (slot.component)
        return slot.component->GetTypeName();
    TypeRegistry* registry = GetTypeRegistry();
    const TypeInfo* type = registry ? registry->GetClassByIndex(slot.classIndex) : nullptr;
    return type && type->name ? type->name : "";
}

// Repairs a loaded list in an order where each step relies on the ones before: duplicates go
// first, then unavailable components, so that the class and owner reads that follow touch only
// components that can be had.
void Entity::CheckConsistency()
{
    // 1. Duplicates: the first occurrence stays.
    for (uint32_t i = 0; i < m_Components.size(); ++i)
    {
        const InstanceId id = InstanceIdOf(m_Components[i].component);
        for (uint32_t j = i + 1; j < m_Components.size();)
        {
            if (InstanceIdOf(m_Components[j].component) == id)
            {
                LogRepair(kDuplicateComponentLine, "a component is listed twice; the duplicate is removed",
                          ClassNameOf(m_Components[j]));
                EraseSlot(j);
            }
            else
                ++j;
        }
    }
    // 2. Components that cannot be had; null slots are dealt with below.
    for (uint32_t i = 0; i < m_Components.size();)
    {
        Component* component = m_Components[i].component;
        if (component && !IsObjectAvailable(component->GetInstanceId()))
        {
            LogRepair(kUnavailableComponentLine, "a component is not available; it is removed",
                      ClassNameOf(m_Components[i]));
            EraseSlot(i);
        }
        else
            ++i;
    }
    // 3. Class indices as the components are now.
    for (ComponentSlot& slot : m_Components)
    {
        // Lookups and dispatch go by this stored index, so a stale one would hide the component or
        // pick another class's handlers.
        if (slot.component && slot.classIndex != slot.component->GetTypeInfo()->classIndex)
            slot.classIndex = slot.component->GetTypeInfo()->classIndex;
    }
    // 4. Ownership.
    for (uint32_t i = 0; i < m_Components.size();)
    {
        Component* component = m_Components[i].component;
        if (!component)
        {
            LogRepair(kNullComponentLine, "a component slot is empty; it is removed",
                      ClassNameOf(m_Components[i]));
            EraseSlot(i);
            continue;
        }
        Entity* owner = component->GetEntity();
        if (owner == this)
        {
            ++i;
            continue;
        }
        if (!owner)
        {
            LogRepair(kAdoptedComponentLine, "a component has no owner; it is adopted",
                      component->GetTypeName());
            component->SetEntity(this);
            ++i;
            continue;
        }
        LogRepair(kForeignComponentLine, "a component belongs to another entity; it is removed",
                  component->GetTypeName());
        // The component stays alive with its owner; only this entity's slot goes.
        component->SetVisibilityFlags(kForeignComponentVisibility);
        EraseSlot(i);
    }
    // 5. One transform, in slot 0.
    if (!EnsureSingleTransform(false, false))
    {
        if (IsPersistent())
            LogRepair(kPersistentTransformsLine, "a stored entity must have exactly one transform",
                      "Transform");
        else
            LogRepair(kTransformsLine, "the entity did not have exactly one transform; repaired",
                      "Transform");
    }
}
