#pragma once

#include "core/containers/ListNode.h"
#include "math/Vector3.h"
#include "object/Component.h"

// An opening in the scene's precomputed visibility data: a box that blocks
// sight while the portal is closed.
class VisibilityPortal : public Component
{
    GANNET_CLASS(VisibilityPortal, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    VisibilityPortal(MemoryCategory category, int32_t creationMode);

    bool IsOpen() const { return m_Open != 0; }
    void SetOpen(bool open) { m_Open = open ? 1 : 0; }
    const Vector3& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3& center) { m_Center = center; }
    const Vector3& GetSize() const { return m_Size; }
    void SetSize(const Vector3& size) { m_Size = size; }
    // -1 while the scene's visibility data has no entry for the portal.
    int32_t GetPortalIndex() const { return m_PortalIndex; }
    void SetPortalIndex(int32_t index) { m_PortalIndex = index; }
    ListNode& GetListNode() { return m_ListNode; }
    VisibilityPortal* GetListOwner() const { return m_ListOwner; }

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
    ListNode m_ListNode;
    VisibilityPortal* m_ListOwner;
    Vector3 m_Center;
    Vector3 m_Size;
    int32_t m_PortalIndex;
    uint8_t m_Open;
};

constexpr int32_t kVisibilityPortalClassId = 41;
