/*
 * Keeps observers in a circular list around a sentinel node, which spares the link code any
 * empty-list case, and notifies them in order when the geometry is released, at the latest by the
 * destructor.
 */
#include "gfx/transient/canvas/WorldCanvasBatchSource.h"

void WorldCanvasBatchObserverNode::Unlink()
{
    if (!previous)
        return;
    previous->next = next;
    next->previous = previous;
    previous = next = nullptr;
}

WorldCanvasBatchSource::WorldCanvasBatchSource()
{
    m_Observers.previous = m_Observers.next = &m_Observers;
}

WorldCanvasBatchSource::~WorldCanvasBatchSource()
{
    ReleaseData();
}

void WorldCanvasBatchSource::AddObserver(WorldCanvasBatchObserverNode& node)
{
    if (&node == &m_Observers)
        return;
    node.Unlink();
    node.previous = m_Observers.previous;
    node.next = &m_Observers;
    m_Observers.previous->next = &node;
    m_Observers.previous = &node;
}

void WorldCanvasBatchSource::ReleaseData()
{
    WorldCanvasBatchObserverNode* node = m_Observers.next;
    while (node != &m_Observers)
    {
        WorldCanvasBatchObserverNode* next = node->next;
        // Cleared before the call, with the successor already saved, so an observer that unlinks
        // itself in the hook changes nothing and the walk goes on.
        node->previous = node->next = nullptr;
        if (node->observer)
            node->observer->OnBatchDataReleased(*this);
        node = next;
    }
    m_Observers.previous = m_Observers.next = &m_Observers;
}
