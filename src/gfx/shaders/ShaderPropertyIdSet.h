#pragma once

#include "core/memory/DynamicArray.h"
#include "core/threads/SpinReadWriteLock.h"

#include <atomic>
#include <cstdint>

class ShaderPropertyIdSet;

// A caller's memory of its last question to a set: while the set is the same
// object at the same version and the id is the same, the answer stands.
struct ShaderPropertyIdMemo
{
    const ShaderPropertyIdSet* set = nullptr;
    uint32_t version = 0;
    int32_t id = -1;
    bool found = false;
};

// The property ids that a shader's programs read, collected while its programs
// load (possibly on several threads) and read afterwards.
class ShaderPropertyIdSet
{
public:
    explicit ShaderPropertyIdSet(MemoryCategory category = MemoryCategory(20)) : m_Ids(category), m_Version(NextVersion())
    {
    }
    ShaderPropertyIdSet(const ShaderPropertyIdSet&) = delete;
    ShaderPropertyIdSet& operator=(const ShaderPropertyIdSet&) = delete;

    // Adds the id once; -1 and the ids of the device's built-in values are
    // never entered.
    void Insert(int32_t id);
    // Inserts each id of the list, under one lock.
    void InsertSorted(const int32_t* ids, uint32_t count);
    bool Contains(int32_t id) const;
    // The same answered from the memo where it still holds (no lock taken);
    // the memo belongs to one thread.
    bool Contains(int32_t id, ShaderPropertyIdMemo& memo) const
    {
        const uint32_t version = m_Version.load(std::memory_order_acquire);
        if (memo.set == this && memo.version == version && memo.id == id)
            return memo.found;
        const bool found = Contains(id);
        memo = ShaderPropertyIdMemo{this, version, id, found};
        return found;
    }
    // Whether the memo answers for the id at the set's current version
    // (Contains with it would then read nothing else).
    bool MemoHolds(int32_t id, const ShaderPropertyIdMemo& memo) const
    {
        return memo.set == this && memo.version == m_Version.load(std::memory_order_acquire) && memo.id == id;
    }
    uint32_t GetCount() const;

private:
    void InsertLocked(int32_t id);

    // Versions are unique in the process, so that a set made where a
    // destroyed one lay never matches a memo of the old one.
    static uint32_t NextVersion();

    mutable SpinReadWriteLock m_Lock;
    // Sorted.
    DynamicArray<int32_t> m_Ids;
    // Changes (under the write lock) whenever an id enters.
    std::atomic<uint32_t> m_Version;
};
