/*
 * Lays out several arrays in one block, then allocates it and writes each array's address where
 * the caller wants it. AddArray only records offsets, so pointer variables named there must still
 * exist when Allocate runs. One refused array spoils the whole plan for good. The stored addresses
 * point into the block, so it is freed as a whole.
 */
#include "core/memory/CompoundAllocation.h"

#include "core/log/LogMessage.h"

#include <cstdio>
#include <cstring>

static void StorePointer(void* where, void* value)
{
    // Fields inside an array need not be pointer-aligned.
    std::memcpy(where, &value, sizeof(value));
}

CompoundAllocation::CompoundAllocation() : m_Total(0), m_ArrayCount(0), m_Alignment(4), m_Spoiled(false), m_Arrays()
{
}

void CompoundAllocation::Refuse(const char* why, uintptr_t field, int32_t parent)
{
    char message[200];
    std::snprintf(message, sizeof(message), "CompoundAllocation: array %d refused: %s", m_ArrayCount, why);
    LogMessage(message, 0, __FILE__, __LINE__, 1);
    m_Spoiled = true;
    // The caller's variable must not be left holding whatever it held before.
    if (parent == -1 && field != 0)
        StorePointer(reinterpret_cast<void*>(field), nullptr);
}

void CompoundAllocation::AddArray(uintptr_t field, int32_t parent, uint32_t count, uint32_t elementSize,
                                  uint32_t alignment)
{
    if (m_ArrayCount >= kCompoundAllocationMaxArrays)
        return Refuse("the plan holds no more arrays", field, parent);
    // Checked before parent is used as an index below.
    if (parent < -1 || parent >= m_ArrayCount)
        return Refuse("its parent is not an earlier array", field, parent);
    if (parent == -1 && field == 0)
        return Refuse("it names no pointer variable", field, parent);
    if (parent != -1 && uint64_t(field) + sizeof(void*) > m_Arrays[parent].size)
        return Refuse("its pointer field lies outside the parent array", field, parent);
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return Refuse("its alignment is not a power of two", field, parent);

    // The product is 64 bits wide, and even its largest value plus the offset cannot wrap, so the
    // limit check sees the true end.
    uint64_t size = uint64_t(count) * elementSize;
    // Rounds up to the alignment: a total of 10 with alignment 8 gives offset 16. The mask works
    // only for powers of two.
    uint64_t offset = (uint64_t(m_Total) + alignment - 1) & ~uint64_t(alignment - 1);
    if (offset + size > UINT32_MAX)
        return Refuse("the allocation would exceed 4 GiB", field, parent);

    m_Arrays[m_ArrayCount] = Array{parent, uint32_t(offset), uint32_t(size), field};
    m_Total = uint32_t(offset + size);
    // Keeps the larger of two powers of two: 16 and 4 give (15 | 3) + 1 = 16.
    m_Alignment = ((alignment - 1) | (m_Alignment - 1)) + 1;
    ++m_ArrayCount;
}

void* CompoundAllocation::Allocate(MemoryCategory category)
{
    char* block = nullptr;
    if (!m_Spoiled)
        block = static_cast<char*>(AllocateTaggedWithFlags(m_Total, m_Alignment, category, 0, __FILE__, __LINE__));
    if (!block)
    {
        // Fields inside a parent array are skipped, since without a block there is no parent to
        // write to.
        for (int32_t i = 0; i < m_ArrayCount; ++i)
        {
            if (m_Arrays[i].parent == -1)
                StorePointer(reinterpret_cast<void*>(m_Arrays[i].field), nullptr);
        }
        return nullptr;
    }
    // In order, so that a parent's address is known before a field inside it is written.
    for (int32_t i = 0; i < m_ArrayCount; ++i)
    {
        const Array& array = m_Arrays[i];
        void* where = array.parent == -1 ? reinterpret_cast<void*>(array.field)
                                         : block + m_Arrays[array.parent].offset + array.field;
        // An array of zero elements also gets an address in the block's range, not null, so
        // callers must go by their count.
        StorePointer(where, block + array.offset);
    }
    return block;
}
