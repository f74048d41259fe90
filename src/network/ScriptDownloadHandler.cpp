/*
 * Keeps a handler's node in the shared web-transfer list between Attach and Detach, and lets Poll
 * report when the handler is finished.
 */
#include "network/ScriptDownloadHandler.h"

#include "core/memory/Allocation.h"
#include "network/WebTransferState.h"

#include <new>

ScriptDownloadHandler::~ScriptDownloadHandler()
{
    Detach();
}

void ScriptDownloadHandler::Attach()
{
    if (m_Node)
        return;
    void* block = AllocateTaggedWithFlags(sizeof(WebHandlerNode), alignof(WebHandlerNode), kWebTransferCategory,
                                          kAllocateNullOnFailure, __FILE__, __LINE__);
    if (!block)
        return;
    auto* node = new (block) WebHandlerNode();
    node->handler = this;
    WebTransferState& state = GetWebTransferState();
    // Inserting before the list head appends at the tail. When the node could not be allocated,
    // the handler stays unlisted and uncounted.
    ListNode::InsertBefore(&state.handlers, node);
    ++state.handlerCount;
    m_Node = node;
}

void ScriptDownloadHandler::Detach()
{
    // Finished is set even for a handler that was never listed; the count drops only with a node,
    // matching Attach.
    SetFinished();
    if (!m_Node)
        return;
    m_Node->Unlink();
    FreeTagged(m_Node, kWebTransferCategory);
    m_Node = nullptr;
    --GetWebTransferState().handlerCount;
}

bool ScriptDownloadHandler::Poll()
{
    if (IsFinished())
        return true;
    // A plain load first: an idle handler pays no locked exchange each frame.
    uint8_t pending = 1;
    if (m_DetachRequest.load(std::memory_order_acquire) == 1 &&
        m_DetachRequest.compare_exchange_strong(pending, 0, std::memory_order_acq_rel))
        return true;
    if (Deliver())
    {
        SetFinished();
        return true;
    }
    return false;
}
