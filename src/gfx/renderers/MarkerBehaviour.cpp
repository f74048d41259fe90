/*
 * Threads attached markers onto one circular, doubly linked list whose nodes live inside the
 * components, so joining and leaving allocate nothing and take constant time. AttachToUpdater puts
 * a marker in front; DetachFromUpdater and the destructor take it out through Unlink.
 */
#include "gfx/renderers/MarkerBehaviour.h"

GANNET_DEFINE_TRANSFER_ENTRIES(MarkerBehaviour)

namespace
{
MarkerListNode& Head()
{
    static MarkerListNode head;
    // Made circular on first use, so that inserting never tests for an empty list.
    if (!head.next)
    {
        head.next = &head;
        head.previousLink = &head.next;
    }
    return head;
}
} // namespace

MarkerListNode& MarkerBehaviourList()
{
    return Head();
}

MarkerBehaviour* MarkerBehaviourFirst()
{
    MarkerListNode& head = Head();
    // The head has no owner, so an empty list must be caught before owner is read.
    return head.next == &head ? nullptr : head.next->owner;
}

MarkerBehaviour* MarkerBehaviourNext(const MarkerBehaviour& marker)
{
    const MarkerListNode& node = marker.GetMarkerNode();
    if (!node.IsLinked() || node.next == &Head())
        return nullptr;
    return node.next->owner;
}

MarkerBehaviour::MarkerBehaviour(MemoryCategory category, int32_t creationMode) : Behaviour(category, creationMode)
{
    m_Node.owner = this;
}

MarkerBehaviour::~MarkerBehaviour()
{
    // A destroyed marker must not stay reachable from the list.
    Unlink();
}

void MarkerBehaviour::AttachToUpdater()
{
    // Linking a node that is still in the list would corrupt its neighbours.
    Unlink();
    MarkerListNode& head = Head();
    m_Node.next = head.next;
    m_Node.previousLink = &head.next;
    // In an empty list head.next is the head itself, so this closes the circle.
    head.next->previousLink = &m_Node.next;
    head.next = &m_Node;
}

void MarkerBehaviour::DetachFromUpdater()
{
    Unlink();
}

void MarkerBehaviour::Unlink()
{
    if (!m_Node.IsLinked())
        return;
    m_Node.next->previousLink = m_Node.previousLink;
    *m_Node.previousLink = m_Node.next;
    m_Node.next = nullptr;
    m_Node.previousLink = nullptr;
}
