/*
 * Stores values in a linked chain of byte buffers, filling the last block and adding a larger one
 * when it has no room. Append keeps a running byte total, from which Collapse sizes one flat array
 * that CollapseInto fills by walking the chain from its first block. The chain survives a
 * Collapse, so more values can follow.
 */
#include "math/ChunkedIntArray.h"

#include "core/memory/Allocation.h"
#include "math/StripAllocation.h"

#include <cstring>
#include <new>

ChunkedIntArray::ChunkedIntArray(uint32_t firstCapacityBytes)
    : m_FirstCapacity(firstCapacityBytes < 4 ? 4 : firstCapacityBytes)
{
}

ChunkedIntArray::~ChunkedIntArray()
{
    for (Block* block = m_First; block;)
    {
        // The link is read first, since the header holding it is freed below.
        Block* next = block->next;
        OperatorDelete(block->buffer);
        OperatorDelete(block);
        block = next;
    }
    OperatorDelete(m_Collapsed);
}

ChunkedIntArray::Block* ChunkedIntArray::NewBlock(uint32_t capacityBytes)
{
    void* header = OperatorNew(sizeof(Block));
    // Header and buffer are separate allocations, so a failure of the second has to give the first
    // back.
    if (!header)
        return nullptr;
    uint8_t* buffer = AllocateStripArray<uint8_t>(capacityBytes);
    if (!buffer)
    {
        OperatorDelete(header);
        return nullptr;
    }
    return new (header) Block{buffer, 0, nullptr, capacityBytes};
}

bool ChunkedIntArray::Append(uint32_t value)
{
    // Values are not split across blocks: a block of 10 bytes takes two, leaves 2 bytes unused,
    // and the next block gets 20.
    if (!m_Current || m_Current->capacityBytes - m_Current->usedBytes < 4)
    {
        uint32_t capacity = m_FirstCapacity;
        if (m_Current)
        {
            // Beyond 2 GiB a block cannot double; the total is 32-bit anyway.
            if (m_Current->capacityBytes > UINT32_MAX / 2)
                return false;
            capacity = m_Current->capacityBytes * 2;
        }
        Block* block = NewBlock(capacity);
        // The chain is still unchanged here, so a later Append can try again.
        if (!block)
            return false;
        if (m_Current)
            m_Current->next = block;
        else
            m_First = block;
        m_Current = block;
    }
    std::memcpy(m_Current->buffer + m_Current->usedBytes, &value, 4);
    m_Current->usedBytes += 4;
    m_TotalBytes += 4;
    return true;
}

void ChunkedIntArray::CollapseInto(uint32_t* buffer) const
{
    uint8_t* out = reinterpret_cast<uint8_t*>(buffer);
    for (const Block* block = m_First; block; block = block->next)
    {
        std::memcpy(out, block->buffer, block->usedBytes);
        out += block->usedBytes;
    }
}

uint32_t* ChunkedIntArray::Collapse()
{
    OperatorDelete(m_Collapsed);
    m_Collapsed = nullptr;
    if (m_TotalBytes == 0)
        return nullptr;
    m_Collapsed = static_cast<uint32_t*>(OperatorNewArray(m_TotalBytes));
    if (m_Collapsed)
        CollapseInto(m_Collapsed);
    return m_Collapsed;
}
