#pragma once

#include "core/memory/Allocation.h"

#include <cstdint>

constexpr uint32_t kGrowableByteBufferAlignment = 64;

// Linear, append-only byte storage aligned to 64 bytes that grows in large
// steps. Writers place variable-sized records at aligned positions.
class GrowableByteBuffer
{
public:
    GrowableByteBuffer(MemoryCategory category, uint32_t initialCapacity, uint32_t minimumGrowth);
    GrowableByteBuffer(const GrowableByteBuffer& other);
    GrowableByteBuffer& operator=(const GrowableByteBuffer&) = delete;
    ~GrowableByteBuffer();

    // For a record at [start, end) that ends beyond the capacity: grows by the
    // larger of the record's size and the minimum growth, and always at least
    // to end. False when the storage could not be had; it is then unchanged.
    bool Grow(uint32_t start, uint32_t end);

    // Places a record of size bytes at the size rounded up to alignment (a
    // power of two); the size then moves to the record's end rounded up the
    // same way. Null when the buffer could not grow. Inline: recorders append
    // several records per command.
    void* AppendRecord(uint32_t size, uint32_t alignment)
    {
        const uint64_t mask = alignment ? uint64_t(alignment) - 1 : 0;
        const uint64_t start = (uint64_t(m_Size) + mask) & ~mask;
        const uint64_t end = (start + size + mask) & ~mask;
        if (end > UINT32_MAX)
            return nullptr;
        if (end > m_Capacity && !Grow(uint32_t(start), uint32_t(end)))
            return nullptr;
        m_Size = uint32_t(end);
        return m_Data + start;
    }

    // Forgets the records; the storage stays for the next ones.
    void Clear() { m_Size = 0; }
    // Drops the records from size on (a write that could not be finished).
    void Truncate(uint32_t size)
    {
        if (size < m_Size)
            m_Size = size;
    }

    MemoryCategory GetCategory() const { return m_Category; }
    unsigned char* GetData() const { return m_Data; }
    uint32_t GetCapacity() const { return m_Capacity; }
    uint32_t GetSize() const { return m_Size; }
    uint32_t GetMinimumGrowth() const { return m_MinimumGrowth; }
    void SetMinimumGrowth(uint32_t growth) { m_MinimumGrowth = growth; }

private:
    MemoryCategory m_Category;
    unsigned char* m_Data;
    uint32_t m_Capacity;
    uint32_t m_Size;
    uint32_t m_MinimumGrowth;
};
