#pragma once

#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kMarkerBehaviourClassId = 220;

class MarkerBehaviour;

// A link of the marker list: next is null while the node is in no list, and
// previousLink points at the next field of the node before it, so unlinking
// needs no test for the head.
struct MarkerListNode
{
    MarkerListNode* next = nullptr;
    MarkerListNode** previousLink = nullptr;
    MarkerBehaviour* owner = nullptr;

    bool IsLinked() const { return next != nullptr; }
};

// The head of the list of attached markers, circular through the head: an
// empty list's head points to itself. The most recently attached marker is
// first; walk with MarkerBehaviourFirst and MarkerBehaviourNext.
MarkerListNode& MarkerBehaviourList();
MarkerBehaviour* MarkerBehaviourFirst();
MarkerBehaviour* MarkerBehaviourNext(const MarkerBehaviour& marker);

// A switchable component without data of its own: while it is attached to the
// updater it is a member of the marker list, so other code can find the
// active instances.
class MarkerBehaviour : public Behaviour
{
    GANNET_CLASS(MarkerBehaviour, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    MarkerBehaviour(MemoryCategory category, int32_t creationMode);
    ~MarkerBehaviour() override;

    void AttachToUpdater() override;
    void DetachFromUpdater() override;

    bool IsInMarkerList() const { return m_Node.IsLinked(); }
    const MarkerListNode& GetMarkerNode() const { return m_Node; }

private:
    void Unlink();

    MarkerListNode m_Node;
};
