/*
 * Hands out handles from a growing slot array whose free slots form a linked list threaded through
 * the array itself. Allocate pops the list's head, and Free and FreeAll push slots back through
 * Release. The list ends at the index equal to the array's size, which tells Allocate to append a
 * slot.
 */
#include "core/memory/HandlePool.h"

#include "core/log/LogMessage.h"

#include <cstdio>

HandlePool::HandlePool(MemoryCategory category) : m_Slots(category), m_FreeHead(1)
{
    m_Slots.PushBack(kHandleIndexMask);
}

HandlePool::~HandlePool()
{
    m_Slots.Free();
    m_FreeHead = -1;
}

uint32_t HandlePool::Allocate()
{
    uint32_t count = m_Slots.size();
    if (count == 0)
    {
        // The reserved slot 0 could not be had at construction.
        m_Slots.PushBack(kHandleIndexMask);
        if (m_Slots.empty())
            return 0;
        count = 1;
    }
    if (uint32_t(m_FreeHead) == count)
    {
        // The next free index would no longer fit the handle's index bits.
        if (count >= kHandleIndexMask)
        {
            LogMessage("HandlePool: all 16777214 handles are in use", 0, __FILE__, __LINE__, 1);
            return 0;
        }
        // The new slot links to the index after it, so taking it leaves the head equal to the size
        // again.
        m_Slots.PushBack(uint32_t(m_FreeHead) + 1);
        if (m_Slots.size() == count)
            return 0;
    }
    uint32_t index = uint32_t(m_FreeHead);
    uint32_t slot = m_Slots[index];
    m_FreeHead = int32_t(slot & kHandleIndexMask);
    // The generation wraps from 255 to 0. In a new pool slot 1 holds 2, so the head becomes 2 and
    // the handle 0x01000001.
    uint32_t generation = ((slot >> kHandleGenerationShift) + 1) & 0xFF;
    uint32_t handle = index | (generation << kHandleGenerationShift);
    m_Slots[index] = handle;
    return handle;
}

bool HandlePool::IsValid(uint32_t handle) const
{
    uint32_t index = handle & kHandleIndexMask;
    // A free slot holds another slot's index, so no handle matches it.
    return index < m_Slots.size() && m_Slots[index] == handle;
}

void HandlePool::Release(uint32_t index)
{
    // Keeps the generation bits for the next Allocate to raise.
    m_Slots[index] = (m_Slots[index] & ~kHandleIndexMask) | uint32_t(m_FreeHead);
    m_FreeHead = int32_t(index);
}

void HandlePool::Free(uint32_t handleOrIndex)
{
    uint32_t index = handleOrIndex & kHandleIndexMask;
    // A foreign index would write past the slots, and a second free of one
    // slot would loop the free list.
    if (index == 0 || index >= m_Slots.size() || (m_Slots[index] & kHandleIndexMask) != index)
    {
        char message[128];
        std::snprintf(message, sizeof(message), "HandlePool: handle 0x%08X is not in use; not freed",
                      handleOrIndex);
        LogMessage(message, 0, __FILE__, __LINE__, 1);
        return;
    }
    Release(index);
}

void HandlePool::FreeAll()
{
    uint32_t count = m_Slots.size();
    // With slots 1 to 3 in use, later allocations take 3, 2, then 1.
    for (uint32_t i = 1; i < count; ++i)
    {
        if ((m_Slots[i] & kHandleIndexMask) == i)
            Release(i);
    }
}
