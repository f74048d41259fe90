#pragma once

#include "core/containers/DynamicArray.h"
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

    // Adds the id once.
    void Insert(int32_t id);
    bool Contains(int32_t id) const;
    uint32_t GetCount() const;

private:
    mutable SpinReadWriteLock m_Lock;
    // Sorted.
    DynamicArray<int32_t> m_Ids;
};
