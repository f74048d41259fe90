#pragma once

#include "core/memory/DynamicArray.h"
#include "core/threads/SpinReadWriteLock.h"

#include <cstdint>

// The property ids that a shader's programs read, collected while its programs
// load (possibly on several threads) and read afterwards.
class ShaderPropertyIdSet
{
public:
    explicit ShaderPropertyIdSet(MemoryCategory category = MemoryCategory(20)) : m_Ids(category) {}
    ShaderPropertyIdSet(const ShaderPropertyIdSet&) = delete;
    ShaderPropertyIdSet& operator=(const ShaderPropertyIdSet&) = delete;

    // Adds the id once; -1 and the ids of the device's built-in values are
    // never entered.
    void Insert(int32_t id);
    // Inserts each id of the list, under one lock.
    void InsertSorted(const int32_t* ids, uint32_t count);
    bool Contains(int32_t id) const;
    uint32_t GetCount() const;

private:
    void InsertLocked(int32_t id);

    mutable SpinReadWriteLock m_Lock;
    // Sorted.
    DynamicArray<int32_t> m_Ids;
};
