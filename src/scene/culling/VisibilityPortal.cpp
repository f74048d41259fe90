/*
 * Keeps portals in one intrusive list and reports their open state through a table of function
 * pointers, so this code needs no direct link to the registry above it. Waking links a portal and
 * pushes its state; deactivating pushes open and unlinks it. Nothing is pushed while the index is
 * -1, and a call through an empty hook is dropped.
 */
#include "scene/culling/VisibilityPortal.h"

#include "scene/culling/CullingSetupHooks.h"
#include "object/Entity.h"

GANNET_DEFINE_TRANSFER_ENTRIES(VisibilityPortal)

CullingSetupHooks& GetCullingSetupHooks()
{
    static CullingSetupHooks hooks;
    return hooks;
}

void ResetCullingSetupThroughHook()
{
    if (CullingSetupHooks& hooks = GetCullingSetupHooks(); hooks.resetCullingSetup)
        hooks.resetCullingSetup();
}

void SetPortalOpenThroughHook(int32_t portalIndex, bool open)
{
    if (CullingSetupHooks& hooks = GetCullingSetupHooks(); hooks.setPortalOpen)
        hooks.setPortalOpen(portalIndex, open);
}

ListNode* GetCullingPortalList()
{
    static ListNode head;
    // The static's initializer runs once, on the first call, so the head is ready before any node
    // is inserted.
    static const bool s_Ready = (head.InitHead(), true);
    (void)s_Ready;
    return &head;
}

VisibilityPortal* PortalOfListNode(ListNode* node)
{
    // The cast holds only for nodes inside a portal. The head is a plain ListNode, so a walk must
    // stop before passing it here.
    return static_cast<PortalListNode*>(node)->owner;
}

VisibilityPortal::VisibilityPortal(MemoryCategory category, int32_t creationMode)
    : Component(category, creationMode), m_Center(0.0f, 0.0f, 0.0f), m_Size(1.0f, 1.0f, 1.0f),
      m_PortalIndex(-1), m_Open(1)
{
    m_ListNode.owner = this;
}

bool VisibilityPortal::IsEffectivelyOpen() const
{
    Entity* entity = GetEntity();
    if (!entity || !entity->IsEffectivelyActive())
        return true;
    return m_Open != 0;
}

void VisibilityPortal::SetOpen(bool open)
{
    m_Open = open ? 1 : 0;
    if (m_PortalIndex != -1)
        SetPortalOpenThroughHook(m_PortalIndex, IsEffectivelyOpen());
}

void VisibilityPortal::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    Entity* entity = GetEntity();
    // The IsInList test keeps a repeated wake from inserting a linked node twice.
    if (!m_ListNode.IsInList() && entity && entity->IsEffectivelyActive())
        ListNode::InsertBefore(GetCullingPortalList(), &m_ListNode);
    if (m_PortalIndex != -1)
        SetPortalOpenThroughHook(m_PortalIndex, IsEffectivelyOpen());
}

void VisibilityPortal::Deactivate(int32_t mode)
{
    Super::Deactivate(mode);
    // Pushes open whatever m_Open holds, so a closed portal stops blocking sight; m_Open itself is
    // kept for the next wake.
    if (m_PortalIndex != -1)
        SetPortalOpenThroughHook(m_PortalIndex, true);
    m_ListNode.Unlink();
}

void VisibilityPortal::AboutToDestroy()
{
    // A destroyed portal must not stay where the registry walks.
    m_ListNode.Unlink();
    Super::AboutToDestroy();
}
