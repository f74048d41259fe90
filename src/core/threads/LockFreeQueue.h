#pragma once

#include "core/sync/TaggedPointer.h"

#include <cstdint>

// A queue node: the link, then three pointer-sized payload words.
struct alignas(16) LockFreeQueueNode
{
    LockFreeQueueNode* next;
    uintptr_t payload[3];
};

// Intrusive first-in first-out queue for any number of producers and consumers.
// It always holds one dummy node: head points at it and the oldest entry is
// head.next. Dequeue hands back the old dummy carrying the oldest payload,
// while the dequeued entry's node stays behind as the new dummy, so the node
// a caller gets back is not the one it enqueued.
//
// Payload words of a node that is in the queue may be read by a consumer
// with a stale head at any time; they are therefore read and written
// atomically (ReadPayload/WritePayload), which costs nothing on x86-64.
class LockFreeQueue
{
public:
    // A queue and its first dummy node in the lock-free category; null when
    // memory runs out.
    static LockFreeQueue* Create();
    // Frees the current dummy node and the queue.
    static void Destroy(LockFreeQueue* queue);

    bool IsEmpty() const
    {
        return TaggedPointer::LoadLink(static_cast<LockFreeQueueNode*>(m_Head.GetPointer())) == nullptr;
    }

    void Enqueue(LockFreeQueueNode* node) { EnqueueChain(node, node); }

    // Appends a chain already linked from first to last in one step.
    void EnqueueChain(LockFreeQueueNode* first, LockFreeQueueNode* last)
    {
        TaggedPointer::StoreLink(last, nullptr);
        LockFreeQueueNode* previous = __atomic_exchange_n(&m_Tail, last, __ATOMIC_ACQ_REL);
        // Until this link is written consumers see the queue end at previous.
        TaggedPointer::StoreLink(previous, first);
    }

    LockFreeQueueNode* Dequeue()
    {
        TaggedPointer::Value head = m_Head.Read();
        for (;;)
        {
            auto* dummy = static_cast<LockFreeQueueNode*>(head.pointer);
            auto* next = static_cast<LockFreeQueueNode*>(TaggedPointer::LoadLink(dummy));
            if (!next)
            {
                // A dummy read through a stale head may already be back at the
                // end of the queue; only answer empty for the current head.
                TaggedPointer::Value again = m_Head.Read();
                if (again.pointer == head.pointer && again.tag == head.tag)
                    return nullptr;
                head = again;
                continue;
            }
            // Copied before the exchange: once it succeeds another consumer may
            // take next and reuse it.
            uintptr_t payload[3];
            for (int i = 0; i < 3; ++i)
                payload[i] = ReadPayload(next, i);
            if (m_Head.CompareExchange(head, TaggedPointer::Value{next, head.tag + 1}))
            {
                for (int i = 0; i < 3; ++i)
                    WritePayload(dummy, i, payload[i]);
                return dummy;
            }
        }
    }

    static uintptr_t ReadPayload(const LockFreeQueueNode* node, int index)
    {
        return __atomic_load_n(&node->payload[index], __ATOMIC_RELAXED);
    }
    static void WritePayload(LockFreeQueueNode* node, int index, uintptr_t value)
    {
        __atomic_store_n(&node->payload[index], value, __ATOMIC_RELAXED);
    }

    const TaggedPointer& Head() const { return m_Head; }

private:
    LockFreeQueue() = default;

    TaggedPointer m_Head;
    LockFreeQueueNode* m_Tail = nullptr;
};
