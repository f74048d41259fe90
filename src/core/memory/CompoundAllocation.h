#pragma once

#include "core/memory/Allocation.h"

#include <cstdint>

constexpr int32_t kCompoundAllocationMaxArrays = 12;

// Plans one allocation holding several arrays of different element types and
// alignments, then allocates once and stores each array's address where the
// caller asked: in a pointer variable, or in a pointer field of an earlier
// array of the same allocation. Usually lives on the caller's stack.
class CompoundAllocation
{
public:
    CompoundAllocation();

    // field is the address of a pointer variable when parent is -1, else the
    // byte offset of a pointer field inside array parent. A plan that cannot
    // take the array (too many arrays, a parent that is not an earlier array, a
    // field outside its parent, a size beyond 32 bits) is spoiled with an error
    // line: Allocate then fails.
    void AddArray(uintptr_t field, int32_t parent, uint32_t count, uint32_t elementSize, uint32_t alignment);

    // The block, or null when it could not be had; then only the pointer
    // variables of arrays without a parent are written, with null.
    void* Allocate(MemoryCategory category);

    uint32_t GetTotal() const { return m_Total; }
    int32_t GetArrayCount() const { return m_ArrayCount; }
    uint32_t GetAlignment() const { return m_Alignment; }
    uint32_t GetOffset(int32_t array) const { return m_Arrays[array].offset; }

private:
    struct Array
    {
        int32_t parent;
        uint32_t offset;
        uint32_t size;
        uintptr_t field;
    };

    void Refuse(const char* why, uintptr_t field, int32_t parent);

    uint32_t m_Total;
    int32_t m_ArrayCount;
    uint32_t m_Alignment;
    bool m_Spoiled;
    Array m_Arrays[kCompoundAllocationMaxArrays];
};
