/*
 * Ties a component to its owner from two sides: m_Entity points to the entity, and the entity's
 * list holds the component. Loading can drop an owner that does not list the component,
 * destruction takes the component off the list, and an index query adds a missing one back. Name
 * changes and messages pass through to the entity and do nothing without one.
 */
#include "object/Component.h"

#include "object/Entity.h"
#include "object/types/TypeRegistry.h"

GANNET_DEFINE_TRANSFER_ENTRIES(Component)

#define GANNET_COMPONENT_OWNER_TRANSFER(PassType)                                                            \
    void Component::TransferOwner(PassType& pass)                                                            \
    {                                                                                                        \
        TransferTypedObjectPointer(pass, m_Entity, "m_Entity", "PPtr<Entity>", kOwnerReferenceMetaFlags);    \
    }
GANNET_COMPONENT_OWNER_TRANSFER(LayoutTreeReader)
GANNET_COMPONENT_OWNER_TRANSFER(SwappedBinaryReader)
GANNET_COMPONENT_OWNER_TRANSFER(TypeLayoutBuilder)
GANNET_COMPONENT_OWNER_TRANSFER(ReferenceRemapper)
GANNET_COMPONENT_OWNER_TRANSFER(BinaryReader)
GANNET_COMPONENT_OWNER_TRANSFER(BinaryWriter)
#undef GANNET_COMPONENT_OWNER_TRANSFER

void RegisterContentObjectClass()
{
    RegisterClass<ContentObject>({kContentObjectClassId, "ContentObject", "", true});
}

void RegisterComponentClass()
{
    RegisterClass<Component>({kComponentClassId, "Component", "Engine"});
}

const char* Component::GetName() const
{
    // A component stores no name of its own, so one without an entity answers with its type name.
    return m_Entity ? m_Entity->GetName() : GetTypeName();
}

void Component::WakeAfterLoad(int32_t mode)
{
    // The pairing is checked in mode 3 alone; in other modes the owner pointer stays as loaded.
    if (mode != 3 || !m_Entity || m_Entity->IndexOfComponent(this) >= 0)
        return;
    char text[256];
    std::snprintf(text, sizeof(text),
                  "A component of class \"%s\" names an owner that does not list it; the owner is dropped",
                  GetTypeName());
    LogMessage(text, 0, "", kOwnerDoesNotListComponentLine, 1, this, GetInstanceId());
    m_Entity = nullptr;
}

void Component::AboutToDestroy()
{
    if (!m_Entity)
        return;
    const int32_t index = m_Entity->IndexOfComponent(this);
    // An unlisted component gives a negative index, which the cast would turn into a huge one.
    if (index >= 0)
        m_Entity->TakeComponentAtIndex(uint32_t(index));
    m_Entity = nullptr;
}

void Component::SetName(const char* name)
{
    if (m_Entity)
        m_Entity->SetName(name);
}

void Component::SendMessageToEntity(const MessageDescriptor& descriptor, MessageData& data)
{
    if (m_Entity)
        m_Entity->SendMessage(descriptor, data);
}

int32_t Component::GetIndexInEntity()
{
    // Zero is also the index of a first component, so the result alone does not show that an
    // entity exists.
    if (!m_Entity)
        return 0;
    const int32_t index = m_Entity->IndexOfComponent(this);
    if (index >= 0)
        return index;
    char text[256];
    std::snprintf(text, sizeof(text),
                  "A component of class \"%s\" is missing from its entity's list; it is added again",
                  GetTypeName());
    LogMessage(text, 0, "", kComponentNotInEntityLine, 1, m_Entity, m_Entity->GetInstanceId());
    m_Entity->AddComponent(this);
    // Relies on the component having been appended: a list of three grows to four and the answer
    // is 3.
    return int32_t(m_Entity->GetComponentCount()) - 1;
}
