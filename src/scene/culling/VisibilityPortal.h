#pragma once

#include "core/containers/ListNode.h"
#include "math/Vector3.h"
#include "object/Component.h"

// An opening in the scene's precomputed visibility data: a box that blocks
// sight while the portal is closed. Every portal of an active entity sits in
// one global list; the culling context gives it its entry number, and every
// change of its open state is pushed to that context at once.
class VisibilityPortal;

// A portal's link in the global list: previous, next, the portal.
struct PortalListNode : ListNode
{
    VisibilityPortal* owner = nullptr;
};

class VisibilityPortal : public Component
{
    GANNET_CLASS(VisibilityPortal, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    VisibilityPortal(MemoryCategory category, int32_t creationMode);

    bool IsOpen() const { return m_Open != 0; }
    // A portal without an owner, or on an inactive entity, never blocks sight.
    bool IsEffectivelyOpen() const;
    // Stores the setting and, when indexed, pushes the effective state.
    void SetOpen(bool open);
    // Links the portal when its entity is active, then pushes its state when indexed.
    void WakeAfterLoad(int32_t mode) override;
    // Reports the portal open when indexed, then unlinks it.
    void Deactivate(int32_t mode) override;
    void AboutToDestroy() override;
    const Vector3& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3& center) { m_Center = center; }
    const Vector3& GetSize() const { return m_Size; }
    void SetSize(const Vector3& size) { m_Size = size; }
    // -1 while the scene's visibility data has no entry for the portal.
    int32_t GetPortalIndex() const { return m_PortalIndex; }
    void SetPortalIndex(int32_t index) { m_PortalIndex = index; }
    ListNode& GetListNode() { return m_ListNode; }
    VisibilityPortal* GetListOwner() const { return m_ListNode.owner; }

    // Stored in this order, not in declaration order; the list link and the
    // portal index are run-time state.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        if constexpr (PassTraits<Pass>::kRemapsReferences)
            return;
        else
        {
            pass.TransferScalar(m_Open, "m_Open", kBoolTypeName, 0);
            pass.Align();
            TransferVector3(pass, m_Center, "m_Center");
            TransferVector3(pass, m_Size, "m_Size");
        }
    }

private:
    PortalListNode m_ListNode;
    Vector3 m_Center;
    Vector3 m_Size;
    int32_t m_PortalIndex;
    uint8_t m_Open;
};

constexpr int32_t kVisibilityPortalClassId = 41;

// The head of the global list of linked portals; a node's owner is the portal
// (GetListOwner of the node's portal, PortalOfListNode).
ListNode* GetCullingPortalList();
VisibilityPortal* PortalOfListNode(ListNode* node);
