/*
 * Keeps the chain's state in one word, m_Current: 0 when idle, kStarting while a caller claims the
 * right to start, a node's address while its operation runs, and kClosed at the end. Enqueue fills
 * a node, queues it and tries to start it; if an operation runs already, the node waits until
 * Advance(true) reaches Continue. Finished nodes go to m_Spare for reuse. Drain closes the chain,
 * and Reset opens it again.
 */
#include "platform/speech/AsyncCommandChain.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/threads/Thread.h"

// Node payload words.
enum
{
    kOwnerWord,
    kOperationWord,
    kArgumentWord,
};

AsyncCommandChain::AsyncCommandChain(void* owner) : m_Owner(owner), m_Pending(LockFreeQueue::Create())
{
}

AsyncCommandChain::Operation AsyncCommandChain::GetCurrentOperation() const
{
    intptr_t word = m_Current.load(std::memory_order_acquire);
    if (!IsNode(word))
        return nullptr;
    return reinterpret_cast<Operation>(
        LockFreeQueue::ReadPayload(reinterpret_cast<LockFreeQueueNode*>(word), kOperationWord));
}

void AsyncCommandChain::Recycle(intptr_t word)
{
    if (IsNode(word))
        m_Spare.Push(reinterpret_cast<void*>(word));
}

void AsyncCommandChain::Enqueue(Operation operation, uintptr_t argument)
{
    if (!m_Pending)
        return;
    auto* node = static_cast<LockFreeQueueNode*>(m_Spare.Pop());
    if (!node)
        node = static_cast<LockFreeQueueNode*>(
            AllocateTagged(sizeof(LockFreeQueueNode), MemoryCategory::LockFree, 16, "", 57));
    // The payload must be complete before the node is queued, since another thread may dequeue it
    // at once.
    LockFreeQueue::WritePayload(node, kOwnerWord, reinterpret_cast<uintptr_t>(m_Owner));
    LockFreeQueue::WritePayload(node, kOperationWord, reinterpret_cast<uintptr_t>(operation));
    LockFreeQueue::WritePayload(node, kArgumentWord, argument);
    m_Pending->Enqueue(node);
    Advance(false);
}

void AsyncCommandChain::Advance(bool fromCompletion)
{
    if (!fromCompletion)
    {
        // Only the caller that swaps 0 for kStarting may go on; for the others, the operation in
        // progress leads to the next node. A completion skips this, because m_Current still holds
        // its own node.
        intptr_t expected = 0;
        if (m_Closing.load(std::memory_order_acquire))
        {
            m_Current.compare_exchange_strong(expected, kClosed);
            return;
        }
        if (!m_Current.compare_exchange_strong(expected, kStarting))
            return;
    }
    Continue();
}

void AsyncCommandChain::Continue()
{
    intptr_t current = m_Current.load(std::memory_order_acquire);
    if (m_Closing.load(std::memory_order_acquire))
    {
        Recycle(current);
        m_Current.store(kClosed, std::memory_order_release);
        return;
    }
    // Cleared before the next operation starts; clearing it later could wipe out a completion that
    // came quickly.
    m_Done.store(0, std::memory_order_relaxed);
    LockFreeQueueNode* next = m_Pending ? m_Pending->Dequeue() : nullptr;
    Recycle(current);
    if (!next)
    {
        m_Current.store(0, std::memory_order_release);
        return;
    }
    // Published before the call, since the operation may fail at once and call Advance(true) from
    // inside, which recycles this node.
    m_Current.store(reinterpret_cast<intptr_t>(next), std::memory_order_release);
    auto operation = reinterpret_cast<Operation>(LockFreeQueue::ReadPayload(next, kOperationWord));
    operation(reinterpret_cast<void*>(LockFreeQueue::ReadPayload(next, kOwnerWord)),
              LockFreeQueue::ReadPayload(next, kArgumentWord));
}

// Operations still in m_Pending are kept and come before those enqueued later.
void AsyncCommandChain::Reset()
{
    m_Closing.store(0, std::memory_order_relaxed);
    m_Done.store(0, std::memory_order_relaxed);
    Recycle(m_Current.exchange(0, std::memory_order_acq_rel));
}

void AsyncCommandChain::Drain(uint32_t maxSeconds)
{
    m_Closing.store(1, std::memory_order_release);
    intptr_t expected = 0;
    m_Current.compare_exchange_strong(expected, kClosed);
    for (uint32_t waited = 0; m_Current.load(std::memory_order_acquire) != kClosed; ++waited)
    {
        if (m_Done.load(std::memory_order_acquire))
        {
            Recycle(m_Current.exchange(kClosed, std::memory_order_acq_rel));
            return;
        }
        // With maxSeconds 0 the first pass ends here without a sleep; with 30 it takes thirty
        // sleeps.
        if (waited >= maxSeconds)
        {
            // A late completion finds the chain closed and leaves it alone.
            LogMessage("A platform operation did not complete; its command chain was closed without it", 0, "",
                       __LINE__, 1);
            Recycle(m_Current.exchange(kClosed, std::memory_order_acq_rel));
            return;
        }
        SleepSeconds(1.0);
    }
}

void AsyncCommandChain::Destroy()
{
    intptr_t current = m_Current.load(std::memory_order_acquire);
    if (IsNode(current))
    {
        // The node joins the spare ones, so the loop below frees it too.
        m_Current.store(kClosed, std::memory_order_release);
        Recycle(current);
    }
    while (void* node = m_Spare.Pop())
        FreeTagged(node, MemoryCategory::LockFree);
    if (m_Pending)
    {
        while (LockFreeQueueNode* node = m_Pending->Dequeue())
            FreeTagged(node, MemoryCategory::LockFree);
        LockFreeQueue::Destroy(m_Pending);
        m_Pending = nullptr;
    }
}
