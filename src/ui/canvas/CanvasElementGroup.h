#pragma once

#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "ui/canvas/CanvasConstants.h"

#include <cstdint>

class Transform;

inline constexpr const char* kGroupAlphaField = "m_Alpha";
inline constexpr const char* kGroupFirstFlagField = "m_FirstFlag";
inline constexpr const char* kGroupSecondFlagField = "m_SecondFlag";
inline constexpr const char* kGroupStopsInheritanceField = "m_StopsAlphaInheritance";

// Multiplies the alpha of every UI element below it. Two further flags are
// kept for scripts; whenever anything changes, the subtree hears of it.
class CanvasElementGroup : public Behaviour
{
    GANNET_CLASS(CanvasElementGroup, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;
    void CheckConsistency() override { Validate(); }
    void AttachToUpdater() override { NotifyIfEntityActive(); }
    void DetachFromUpdater() override { NotifyIfEntityActive(); }

    template <class Pass> void Transfer(Pass& pass);

    static void InitType();

    float GetAlpha() const { return m_Alpha; }
    // Kept in [0, U]; not a number counts as 0.
    void SetAlpha(float value);
    bool GetFirstFlag() const { return m_FirstFlag != 0; }
    void SetFirstFlag(bool on);
    bool GetSecondFlag() const { return m_SecondFlag != 0; }
    void SetSecondFlag(bool on);
    bool GetStopsAlphaInheritance() const { return m_StopsAlphaInheritance != 0; }
    void SetStopsAlphaInheritance(bool on);
    void Validate();

    // GroupChanged to the subtree while the group counts.
    void Notify();
    void OnTransformHierarchyChanged() { Notify(); }

private:
    void NotifyIfEntityActive();
    void SendToSubtree();

    float m_Alpha = kCanvasUnit;
    uint8_t m_FirstFlag = 1;
    uint8_t m_SecondFlag = 1;
    uint8_t m_StopsAlphaInheritance = 0;
};

template <class Pass> void CanvasElementGroup::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    TransferField(pass, m_Alpha, kGroupAlphaField);
    pass.TransferScalar(m_FirstFlag, kGroupFirstFlagField, kBoolTypeName, 0);
    pass.TransferScalar(m_SecondFlag, kGroupSecondFlagField, kBoolTypeName, 0);
    pass.TransferScalar(m_StopsAlphaInheritance, kGroupStopsInheritanceField, kBoolTypeName, 0);
    pass.Align();
}

// U times the alphas of the active groups from the node up to, not including,
// stop; a group that stops inheritance ends the walk without the initial value,
// otherwise the product is multiplied by it.
float GetGroupAlpha(Transform* node, Transform* stop, float initial);
