#pragma once

#include "core/containers/ListNode.h"
#include "core/containers/SharedString.h"
#include "core/memory/DynamicArray.h"
#include "object/Component.h"
#include "object/ContentObject.h"
#include "object/MessageRegistry.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

class TransformBase;
class WakeBuckets;
struct ObjectMarkingTable;

constexpr int32_t kEntityClassId = 1;
constexpr int16_t kEntityVersion = 5;
constexpr uint32_t kEntityLayerCount = 32;
constexpr uint8_t kActiveUnknown = 255;

// activationState values; the low four bits mean a pass is running on the entity.
constexpr uint32_t kActivatingFirstPhase = 1;
constexpr uint32_t kActivatingSecondPhase = 2;
constexpr uint32_t kDeactivatingFirstPhase = 4;
constexpr uint32_t kDeactivatingSecondPhase = 8;
constexpr uint32_t kPassRunningMask = 0xF;
constexpr uint32_t kBeingDestroyed = 0x10;

// Visibility flags given to a component that claims another entity as owner.
constexpr uint32_t kForeignComponentVisibility = 61;
// Mode of the wake that the activation pass gives the components it switched on.
constexpr int32_t kActivationWakeMode = 8;
// Hierarchies deeper than this are taken for corrupt (a parent cycle) by the
// walks that have no other guard.
constexpr int32_t kMaxHierarchyDepth = 1 << 16;

// Source lines of the entity's messages.
constexpr int kActivationPassRefusedLine = 179;
constexpr int kActivateWhileDestroyedLine = 459;
constexpr int kNoTransformLine = 637;
constexpr int kDuplicateComponentLine = 674;
constexpr int kUnavailableComponentLine = 694;
constexpr int kAdoptedComponentLine = 736;
constexpr int kForeignComponentLine = 741;
constexpr int kNullComponentLine = 747;
constexpr int kPersistentTransformsLine = 759;
constexpr int kTransformsLine = 761;
constexpr int kLayerOutOfRangeLine = 779;
constexpr int kHierarchyTooDeepLine = 190;

// One place of an entity's component list. The class index is the key of every
// search, so finding a component never touches the component itself.
struct ComponentSlot
{
    int32_t classIndex;
    Component* component;
};

// The link of an entity in one of the two active-entity lists.
struct ActiveEntityNode : ListNode
{
    Entity* entity = nullptr;
};

using EntityHook = void (*)(Entity* entity);

// The object of a scene that owns components. Main thread only.
class Entity : public ContentObject
{
    GANNET_CLASS(Entity, ContentObject)
    GANNET_TRANSFER_ENTRIES()
public:
    Entity(MemoryCategory category, int32_t creationMode);
    // Does not destroy the components.
    ~Entity() override;

    void WakeAfterLoad(int32_t mode) override;
    // Clears the owner of every component still in the list: none may point at a freed entity. Together
    // with the component's own teardown, which leaves the list, entity and components may go in any order.
    void AboutToDestroy() override;
    void Reset() override;
    const char* GetName() const override { return m_Name.CStr(); }
    void SetName(const char* name) override;
    void SetVisibilityFlags(uint32_t visibility) override;
    void CheckConsistency() override;

    // ---- component access: the first slot from index 0 that matches ----
    Component* GetComponent(const TypeInfo* type) const
    {
        const uint32_t first = uint32_t(type->classIndex);
        const uint32_t count = uint32_t(type->descendantCount);
        for (const ComponentSlot& slot : m_Components)
        {
            if (uint32_t(slot.classIndex) - first < count)
                return slot.component;
        }
        return nullptr;
    }
    Component* GetComponentExact(const TypeInfo* type) const;
    template <class T> T* GetComponent() const
    {
        return static_cast<T*>(GetComponent(T::GetClassTypeInfo()));
    }
    TransformBase* GetTransform() const;
    // The components that are-a the class; 0 for an unknown id.
    int32_t CountComponentsOfClass(int32_t persistentClassId) const;
    // The first component, in component order, that is-a any class the rules
    // say conflicts with the class; null when none does.
    Component* FindConflictingComponent(int32_t persistentClassId) const;
    // The first slot that is-a any class of the shell's class-id list of the key.
    Component* GetComponentOfClasses(int32_t listKey) const;
    // -1 when absent.
    int32_t IndexOfComponent(const Component* component) const;
    uint32_t GetComponentCount() const { return m_Components.size(); }
    Component* GetComponentAtIndex(uint32_t index) const { return m_Components[index].component; }
    const ComponentSlot& GetSlot(uint32_t index) const { return m_Components[index]; }

    // ---- adding and removing ----
    // Slot, owner, visibility, message mask, then the component's wake (8 when
    // the entity is active, else 0).
    void AddComponent(Component* component);
    // Slot and owner only, while the entity is built from stored data or copied.
    void AddComponentRaw(Component* component);
    // The component is not destroyed; the others get the component-removed message.
    void RemoveComponentAtIndex(uint32_t index);
    // The slot out and the owner cleared, nothing else; for the entity's own destruction.
    Component* TakeComponentAtIndex(uint32_t index);
    void CallDestroyHook();
    // Marks the entity as being destroyed and tells every component.
    void NotifyComponentsRemoved();

    // ---- properties ----
    uint32_t GetLayer() const { return m_Layer; }
    // 32 and above are refused.
    void SetLayer(uint32_t layer);
    uint16_t GetTag() const { return m_Tag; }
    void SetTag(uint16_t tag);
    bool GetActiveSelf() const { return m_ActiveSelf != 0; }
    uint8_t GetCachedActive() const { return m_CachedActive; }
    uint32_t GetActivationState() const { return m_ActivationState; }
    void CopyFrom(const Entity& source);
    void MarkComponentsDirty(ObjectMarkingTable* table) const;
    void MarkTransformDirty(ObjectMarkingTable* table) const;

    // ---- messages ----
    uint32_t GetMessageMask() const { return m_MessageMask; }
    void RecomputeMessageMask();
    void UpdateMessageMask();
    // Components added by a handler are reached too.
    void SendMessage(const MessageDescriptor& descriptor, MessageData& data);
    bool WillHandleMessage(const MessageDescriptor& descriptor) const;
    // A component's class has a handler for the message (no predicate is asked).
    bool HasHandlerFor(const MessageDescriptor& descriptor) const;

    // ---- activation ----
    bool IsEffectivelyActive();
    bool IsEffectivelyActiveUncached() const;
    void SetActiveRecursive(int32_t mode, WakeBuckets& buckets);
    void Activate();
    void Deactivate(int32_t mode);
    void SetActive(bool on);
    void SetSubtreeActiveSelf(bool on);
    void RefreshActiveState();
    void RelinkActiveList();
    bool IsInActiveList() const { return m_ActiveListNode.IsInList(); }

    // ---- repair ----
    // Exactly one transform afterwards, in slot 0; true when exactly one was found.
    bool EnsureSingleTransform(bool preferLater, bool force);

    template <class Pass> void Transfer(Pass& pass);

private:
    template <class Pass> void TransferComponents(Pass& pass);
    template <class Pass> bool TransferSlot(Pass& pass, ComponentSlot& slot, bool storedAsPairs);
    void RunActivationPass(int32_t mode);
    void SetSubtreeActiveSelfAt(bool on, int32_t depth);
    void EraseSlot(uint32_t index);
    void LogRepair(int line, const char* what, const char* className);

    DynamicArray<ComponentSlot> m_Components;
    uint32_t m_Layer;
    uint16_t m_Tag;
    uint8_t m_ActiveSelf;
    uint8_t m_CachedActive;
    uint32_t m_ActivationState;
    uint32_t m_MessageMask;
    SharedString m_Name;
    ActiveEntityNode m_ActiveListNode;
};

void RegisterEntityClass();

// List 0 holds active entities with a tag other than 0, list 1 those with tag 0,
// each in the order the entities became active or changed tag. Null before the
// entity class's init hook ran.
ListNode* GetActiveEntityList(int32_t index);
// Both sentinels, list 0 then list 1; null before the init hook ran.
ListNode* GetActiveEntityLists();
void SetEntityChangedHook(EntityHook hook);
void SetEntityDestroyHook(EntityHook hook);

// A component's owner's transform, an entity's own; null otherwise.
TransformBase* GetTransformOf(SceneObject* object);

// The test and dispatch of a send for one component.
void SendMessageToComponent(Component* component, const MessageDescriptor& descriptor, MessageData& data);

// The shell's creation of a component by class (AddComponentPlain), which the
// repair of a transform-less entity uses; installed by the shell.
using AddComponentFunction = Component* (*)(Entity* entity, int32_t persistentClassId);
void SetAddComponentFunction(AddComponentFunction function);
AddComponentFunction GetAddComponentFunction();

// The messages of the entity.
extern MessageDescriptor kComponentRemovedMessage;
extern MessageDescriptor kLayerOrTagChangedMessage;

// ---- transfer ---------------------------------------------------------------------------------------

inline constexpr const char* kComponentRefTypeName = "PPtr<Component>";

template <class Pass> bool Entity::TransferSlot(Pass& pass, ComponentSlot& slot, bool storedAsPairs)
{
    if (!pass.BeginComposite(kArrayElementFieldName, storedAsPairs ? "pair" : "ComponentPair", &slot, 0))
        return true;
    bool keep = true;
    if (storedAsPairs)
    {
        // The stored class id is not trusted; the component's own class counts.
        int32_t classId = 0;
        TransferField(pass, classId, "first");
        keep = TransferTypedObjectPointer(pass, slot.component, "second", kComponentRefTypeName,
                                          kOwnerReferenceMetaFlags);
        keep = keep && slot.component;
    }
    else
        keep = TransferTypedObjectPointer(pass, slot.component, "component", kComponentRefTypeName,
                                          kOwnerReferenceMetaFlags);
    pass.EndComposite();
    if constexpr (PassTraits<Pass>::kReads || PassTraits<Pass>::kRemapsReferences)
    {
        const TypeInfo* type = slot.component ? slot.component->GetTypeInfo() : nullptr;
        slot.classIndex = type ? type->classIndex : 0;
    }
    return keep;
}

template <class Pass> void Entity::TransferComponents(Pass& pass)
{
    bool storedAsPairs = false;
    if constexpr (PassTraits<Pass>::kReadsByName)
        storedAsPairs = pass.IsVersionAtMost(4);
    uint32_t count = m_Components.size();
    if (!pass.BeginArrayField("m_Component", kVectorTypeName, count, &m_Components, kStoredObjectRefBytes, 0))
        return;
    if constexpr (PassTraits<Pass>::kDescribesLayout)
    {
        ComponentSlot element{};
        TransferSlot(pass, element, false);
    }
    else
    {
        if constexpr (PassTraits<Pass>::kReads)
        {
            // The count was bounded by the bytes left when the array opened.
            if (m_Components.data() == nullptr)
                m_Components.SetLabel(GetMemoryCategory());
            m_Components.ResizeInitialized(count);
        }
        uint32_t kept = 0;
        const uint32_t size = m_Components.size();
        for (uint32_t i = 0; i < size; ++i)
        {
            ComponentSlot slot = m_Components[i];
            if (TransferSlot(pass, slot, storedAsPairs))
                m_Components[kept++] = slot;
        }
        if (kept != size)
            m_Components.ResizeUninitialized(kept);
    }
    pass.EndArrayField();
}

template <class Pass> void Entity::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kEntityVersion);
    if (!pass.HasTransferFlag(kTransferKeepOwner))
        TransferComponents(pass);
    TransferField(pass, m_Layer, "m_Layer");
    TransferSharedString(pass, m_Name, "m_Name");
    TransferField(pass, m_Tag, "m_Tag");
    TransferField(pass, m_ActiveSelf, "m_IsActive");
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        if (pass.IsVersionAtMost(3) && IsPersistent())
            m_ActiveSelf = 1;
    }
}
