/*
 * Keeps property ids sorted and unique under a read-write lock: inserts take it exclusively,
 * queries share it. Each id that enters also gives the set a new version, which outdates callers'
 * memos.
 */
#include "gfx/shaders/ShaderPropertyIdSet.h"

#include <algorithm>
#include <cstring>

void ShaderPropertyIdSet::Insert(int32_t id)
{
    m_Lock.LockExclusive();
    InsertLocked(id);
    m_Lock.UnlockExclusive();
}

void ShaderPropertyIdSet::InsertSorted(const int32_t* ids, uint32_t count)
{
    m_Lock.LockExclusive();
    for (uint32_t i = 0; i < count; ++i)
        InsertLocked(ids[i]);
    m_Lock.UnlockExclusive();
}

uint32_t ShaderPropertyIdSet::NextVersion()
{
    // The first version is 1, so a fresh memo's 0 does not match it.
    static std::atomic<uint32_t> s_Versions{0};
    return s_Versions.fetch_add(1, std::memory_order_relaxed) + 1;
}

void ShaderPropertyIdSet::InsertLocked(int32_t id)
{
    if (id == -1 || (uint32_t(id) & 0xC0000000u) != 0)
        return;
    int32_t* position = std::lower_bound(m_Ids.begin(), m_Ids.end(), id);
    if (position == m_Ids.end() || *position != id)
    {
        // Kept as an index because Reserve may move the array and leave position dangling.
        const uint32_t at = uint32_t(position - m_Ids.begin());
        const uint32_t size = m_Ids.size();
        if (m_Ids.capacity() <= size)
            m_Ids.Reserve(std::max(m_Ids.capacity() * 2, 16u));
        if (m_Ids.ResizeUninitialized(size + 1))
        {
            // Opens the gap: inserting 5 into 3, 7, 9 gives at 1 and size 3, so two ids move up
            // one place. If the resize fails, ids and version stay unchanged.
            std::memmove(m_Ids.data() + at + 1, m_Ids.data() + at, (size - at) * sizeof(int32_t));
            m_Ids[at] = id;
            m_Version.store(NextVersion(), std::memory_order_release);
        }
    }
}

bool ShaderPropertyIdSet::Contains(int32_t id) const
{
    m_Lock.LockShared();
    const bool found = std::binary_search(m_Ids.begin(), m_Ids.end(), id);
    m_Lock.UnlockShared();
    return found;
}

uint32_t ShaderPropertyIdSet::GetCount() const
{
    m_Lock.LockShared();
    const uint32_t count = m_Ids.size();
    m_Lock.UnlockShared();
    return count;
}
