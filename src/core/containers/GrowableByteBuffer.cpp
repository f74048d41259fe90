/*
 * Allocates, copies, frees and enlarges a raw byte block. Capacity is set only once a block
 * exists, so a failed first allocation leaves a buffer of capacity 0.
 */
#include "core/containers/GrowableByteBuffer.h"

#include <cstring>

GrowableByteBuffer::GrowableByteBuffer(MemoryCategory category, uint32_t initialCapacity,
                                       uint32_t minimumGrowth)
    : m_Category(category), m_Data(nullptr), m_Capacity(0), m_Size(0), m_MinimumGrowth(minimumGrowth)
{
    m_Data = static_cast<unsigned char*>(AllocateTaggedWithFlags(
        initialCapacity, kGrowableByteBufferAlignment, category, 0, __FILE__, __LINE__));
    if (m_Data)
        m_Capacity = initialCapacity;
}

GrowableByteBuffer::GrowableByteBuffer(const GrowableByteBuffer& other)
    : m_Category(other.m_Category), m_Data(nullptr), m_Capacity(0), m_Size(0),
      m_MinimumGrowth(other.m_MinimumGrowth)
{
    m_Data = static_cast<unsigned char*>(AllocateTaggedWithFlags(
        other.m_Capacity, kGrowableByteBufferAlignment, m_Category, 0, __FILE__, __LINE__));
    if (!m_Data)
        return;
    // Reached only with a block, so a copy that gets none stays empty instead of carrying the
    // source's size.
    m_Capacity = other.m_Capacity;
    m_Size = other.m_Size;
    if (m_Size)
        std::memcpy(m_Data, other.m_Data, m_Size);
}

GrowableByteBuffer::~GrowableByteBuffer()
{
    if (m_Data)
        FreeTagged(m_Data, m_Category);
}

bool GrowableByteBuffer::Grow(uint32_t start, uint32_t end)
{
    uint64_t record = end > start ? end - start : 0;
    // Adds the larger of the record and the minimum growth. With capacity 100, minimum 8, start
    // 112 and end 120 this gives 108, which the next check raises to 120.
    uint64_t capacity = uint64_t(m_Capacity) + (record > m_MinimumGrowth ? record : m_MinimumGrowth);
    // An aligned start past the old capacity can leave the step short of end.
    if (capacity < end)
        capacity = end;
    if (capacity > UINT32_MAX)
        return false;
    void* data = ReallocateTagged(m_Data, uint32_t(capacity), kGrowableByteBufferAlignment, m_Category, 0,
                                  __FILE__, __LINE__);
    // The members change only after success, so a refused growth leaves pointer and capacity as
    // they were.
    if (!data)
        return false;
    m_Data = static_cast<unsigned char*>(data);
    m_Capacity = uint32_t(capacity);
    return true;
}

