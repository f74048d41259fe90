#pragma once

#include "object/Component.h"
#include "object/serialize/TransferEntries.h"

constexpr int32_t kBehaviourClassId = 8;
constexpr uint32_t kEnabledMetaFlags = 0x101;

// A component that can be switched on and off by itself. It is attached to
// whatever drives it exactly while it is enabled, has an entity and that entity
// is effectively active.
class Behaviour : public Component
{
    GANNET_CLASS(Behaviour, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;

    // Classes that override it call it first.
    void WakeAfterLoad(int32_t mode) override
    {
        Component::WakeAfterLoad(mode);
        UpdateEnabledState(mode);
    }
    void UpdateEnabledState(int32_t mode);
    // Detaches when attached; the entity's state is not consulted.
    void Deactivate(int32_t mode) override;
    void SetEnabled(bool on);
    bool GetEnabled() const { return m_Enabled != 0; }
    // Enabled, and its entity is effectively active.
    bool IsActiveAndEnabled() const;
    bool IsAttached() const { return m_Attached != 0; }

    // Called only when attached has just become 1, or 0.
    virtual void AttachToUpdater() {}
    virtual void DetachFromUpdater() {}

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, m_Enabled, "m_Enabled", kEnabledMetaFlags);
        pass.Align();
    }

private:
    void ApplyAttachRule();

    uint8_t m_Enabled = 1;
    uint8_t m_Attached = 0;
};

void RegisterBehaviourClass();
