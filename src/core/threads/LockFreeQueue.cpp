/*
 * Builds a queue around one dummy node and frees both again, with every block taken from and
 * returned to the lock-free category.
 */
#include "core/threads/LockFreeQueue.h"

#include "core/memory/Allocation.h"

#include <new>

LockFreeQueue* LockFreeQueue::Create()
{
    void* memory = AllocateTagged(sizeof(LockFreeQueue), MemoryCategory::LockFree, alignof(LockFreeQueue),
                                  __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    void* dummyMemory = AllocateTagged(sizeof(LockFreeQueueNode), MemoryCategory::LockFree,
                                       alignof(LockFreeQueueNode), __FILE__, __LINE__);
    if (!dummyMemory)
    {
        FreeTagged(memory, MemoryCategory::LockFree);
        return nullptr;
    }
    auto* dummy = new (dummyMemory) LockFreeQueueNode{nullptr, {0, 0, 0}};
    auto* queue = new (memory) LockFreeQueue();
    // Head and tail must both name the dummy, because the first enqueue writes its link through
    // the old tail.
    queue->m_Head.Store(dummy, 0);
    queue->m_Tail = dummy;
    return queue;
}

void LockFreeQueue::Destroy(LockFreeQueue* queue)
{
    if (!queue)
        return;
    // Dequeue swaps nodes, so this dummy may be one a caller enqueued; nodes linked behind it are
    // not freed.
    FreeTagged(queue->m_Head.GetPointer(), MemoryCategory::LockFree);
    queue->~LockFreeQueue();
    FreeTagged(queue, MemoryCategory::LockFree);
}
