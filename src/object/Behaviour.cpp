/*
 * Keeps m_Attached in step with whether the component is enabled on an effectively active entity,
 * with loading and SetEnabled going through one shared rule while Deactivate detaches directly.
 */
#include "object/Behaviour.h"

#include "object/ComponentUpdateList.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"

GANNET_DEFINE_TRANSFER_ENTRIES(Behaviour)

void RegisterBehaviourClass()
{
    RegisterClass<Behaviour>({kBehaviourClassId, "Behaviour", "", true, false, &CreateComponentUpdateLists,
                              nullptr, &DestroyComponentUpdateLists});
}

void Behaviour::ApplyAttachRule()
{
    Entity* entity = GetEntity();
    const bool should = entity && entity->IsEffectivelyActive() && m_Enabled != 0;
    if (should == (m_Attached != 0))
        return;
    // Stored before the hook runs, so a hook that asks IsAttached sees the new state.
    m_Attached = should ? 1 : 0;
    if (should)
        AttachToUpdater();
    else
        DetachFromUpdater();
}

void Behaviour::UpdateEnabledState(int32_t)
{
    ApplyAttachRule();
}

bool Behaviour::IsActiveAndEnabled() const
{
    Entity* entity = GetEntity();
    return m_Enabled != 0 && entity && entity->IsEffectivelyActive();
}

void Behaviour::SetEnabled(bool on)
{
    if ((m_Enabled != 0) == on)
        return;
    m_Enabled = on ? 1 : 0;
    ApplyAttachRule();
}

void Behaviour::Deactivate(int32_t)
{
    // Without this test, a component that is not attached would get a second detach call.
    if (!m_Attached)
        return;
    m_Attached = 0;
    DetachFromUpdater();
}
