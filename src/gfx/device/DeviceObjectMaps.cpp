/*
 * Gives each state key one native object handle, looking in the main map, then the pending one,
 * and creating it when both lack it.
 */
#include "gfx/device/DeviceObjectMaps.h"

int32_t DeviceObjectMaps::FindOrCreate(const DeviceObjectKey& key)
{
    auto found = m_Main.lower_bound(key);
    if (found != m_Main.end() && found->first == key)
        return found->second;

    // Creating under the lock keeps two threads from making the same object twice.
    ScopedLock lock(m_Lock);
    auto pending = m_Pending.lower_bound(key);
    if (pending != m_Pending.end() && pending->first == key)
        return pending->second;
    const int32_t handle = CreateObject(key);
    m_Pending.emplace_hint(pending, key, handle);
    return handle;
}

void DeviceObjectMaps::MergePending()
{
    ScopedLock lock(m_Lock);
    // An entry already in the main map wins.
    m_Main.insert(m_Pending.begin(), m_Pending.end());
    m_Pending.clear();
}

void DeviceObjectMaps::ReleaseAll()
{
    MergePending();
    for (const auto& entry : m_Main)
        ReleaseObject(entry.second);
    m_Main.clear();
}
