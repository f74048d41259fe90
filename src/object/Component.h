#pragma once

#include "core/log/LogMessage.h"
#include "object/ContentObject.h"
#include "object/serialize/TransferEntries.h"

#include <cstdio>

class Entity;
struct MessageDescriptor;
struct MessageData;

constexpr int32_t kComponentClassId = 2;
// Meta flags of the reference to the owning entity (and of an entity's references to its components).
constexpr uint32_t kOwnerReferenceMetaFlags = 0x41;
// Source line of the repair of a component missing from its entity's list.
constexpr int kComponentNotInEntityLine = 1172;
// Source line of a stored reference that names an object of the wrong class.
constexpr int kWrongClassReferenceLine = 1190;
// Source line of the repair of a stored owner that does not list its component.
constexpr int kOwnerDoesNotListComponentLine = 1180;

// What an entity is made of. A component is created unattached, attached to
// exactly one entity and stays attached until it is taken out of the entity's
// slots or destroyed with it.
class Component : public ContentObject
{
    GANNET_CLASS(Component, ContentObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using ContentObject::ContentObject;

    // The entity's name when attached, else the class name.
    const char* GetName() const override;
    // The entity's; nothing while unattached.
    void SetName(const char* name) override;

    // The message groups the component wants; the entity keeps the OR of all.
    virtual uint32_t GetMessageMask() const { return 0; }
    // The entity's new combined mask; only when it changed.
    virtual void SetEntityMessageMask(uint32_t) {}
    // Once, when the entity starts being destroyed.
    virtual void WillBeRemoved() {}
    // The deactivation pass switches the entity off.
    virtual void Deactivate(int32_t) {}
    // After a file load (mode 3) an owner that does not list the component is dropped (logged): nothing
    // would clear it when that entity is destroyed. Classes that override it call it first.
    void WakeAfterLoad(int32_t mode) override;
    // Takes the component out of its owner's list: an entity destroyed later (another release batch, an
    // unload in any order) must not find a freed component there.
    void AboutToDestroy() override;
    // Called by the update lists.
    virtual void RunUpdate() {}
    virtual void RunFixedUpdate() {}
    virtual void RunLateUpdate() {}

    Entity* GetEntity() const { return m_Entity; }
    void SetEntity(Entity* entity) { m_Entity = entity; }
    // Nothing while unattached.
    void SendMessageToEntity(const MessageDescriptor& descriptor, MessageData& data);
    // 0 while unattached; a component missing from its entity's list is logged and appended.
    int32_t GetIndexInEntity();

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        if (!pass.HasTransferFlag(kTransferKeepOwner))
            TransferOwner(pass);
    }

private:
    // The owner reference, one per pass; defined where the entity class is known.
    void TransferOwner(LayoutTreeReader& pass);
    void TransferOwner(SwappedBinaryReader& pass);
    void TransferOwner(TypeLayoutBuilder& pass);
    void TransferOwner(ReferenceRemapper& pass);
    void TransferOwner(BinaryReader& pass);
    void TransferOwner(BinaryWriter& pass);

    Entity* m_Entity = nullptr;
};

void RegisterComponentClass();

// A reference field that must name an object of one class. Reading (and a
// rewriting remap) resolves it; a reference to an object of another class is
// logged and resolves to null, so a damaged file cannot make a texture pass for
// an entity. False when that happened.
template <class T, class Pass>
bool TransferTypedObjectPointer(Pass& pass, T*& pointer, const char* name, const char* typeName,
                                uint32_t metaFlags)
{
    InstanceId id = InstanceIdOf(pointer);
    const InstanceId before = id;
    TransferObjectRef(pass, id, name, typeName, metaFlags);
    SceneObject* object = nullptr;
    if constexpr (PassTraits<Pass>::kReads)
    {
        if (!FieldWasRead(pass) && id == before)
            return true;
        object = ResolveObjectRef(id, pass.HasTransferFlag(kTransferThreadedResolve));
    }
    else if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        if (!pass.WritesBack())
            return true;
        object = ResolveObjectRef(id, false);
    }
    else
        return true;
    const TypeInfo* type = object ? object->GetTypeInfo() : nullptr;
    if (object && !(type && type->IsDerivedFrom(T::GetClassTypeInfo())))
    {
        char text[256];
        std::snprintf(text, sizeof(text),
                      "The reference %s names an object of class \"%s\", not \"%s\"; it is dropped", name,
                      type && type->name ? type->name : "", T::GetClassTypeInfo()->name);
        LogMessage(text, 0, "", kWrongClassReferenceLine, 1, nullptr, id);
        pointer = nullptr;
        return false;
    }
    pointer = static_cast<T*>(object);
    return true;
}
