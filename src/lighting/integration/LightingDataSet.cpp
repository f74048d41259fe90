/*
 * Tracks which precomputed lighting keys the scene holds and passes the loading and freeing to the
 * registry. A finished load leaves its key pending there; CommitPendingKeys later moves it into
 * the set's own keys, and the Holds tests accept either state. The adopting and in-use passes only
 * choose keys, then go through UnloadSystem or UnloadProbeSet, so that data and key disappear
 * together.
 */
#include "lighting/integration/LightingDataSet.h"

#include "gfx/lighting/PrecomputedLightingMap.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/runtime/world/SystemTexelReadBack.h"

namespace lighting_data_set
{
bool IsPendingOrHeld(SortedIdSet<Hash128>& own, SortedIdSet<Hash128>& pending, const Hash128& key)
{
    return own.Find(key) != own.End() || pending.Find(key) != pending.End();
}

void AppendPending(SortedIdSet<Hash128>& own, SortedIdSet<Hash128>& pending)
{
    // Nothing pending leaves the set, its order and its hash as they are.
    if (pending.Size() == 0)
        return;
    // The pending set is emptied only after the copy, since the loop reads from it; MarkChanged
    // runs once for the whole batch.
    for (const Hash128* key = pending.Begin(); key != pending.End(); ++key)
        own.Append(*key);
    own.MarkChanged();
    pending.Clear();
}
} // namespace lighting_data_set

bool LightingDataSet::LoadSystemData(int32_t step, const String& folder, const Hash128& key)
{
    // A step outside 0 to 3 reports false, just as a failed load does.
    switch (step)
    {
    case 0:
        return registry.LoadSystemInput(folder, key);
    case 1:
        return registry.LoadRawLightingBlob(folder, key);
    case 2:
        return registry.LoadMaterial(folder, key);
    case 3:
        return registry.LoadSystemOutputs(folder, key);
    default:
        return false;
    }
}

bool LightingDataSet::LoadProbeSetData(const String& folder, const Hash128& key)
{
    return registry.LoadProbeSet(folder, key);
}

bool LightingDataSet::HoldsSystem(const Hash128& key)
{
    return lighting_data_set::IsPendingOrHeld(systemKeys, registry.pendingSystems, key);
}

bool LightingDataSet::HoldsProbeSet(const Hash128& key)
{
    return lighting_data_set::IsPendingOrHeld(probeSetKeys, registry.pendingProbeSets, key);
}

bool LightingDataSet::AllObjectsReady(const PrecomputedLightingMap& map)
{
    DynamicArray<Hash128> keys{MemoryCategory::Temporary};
    map.CollectSystemKeys(keys);
    for (const Hash128& key : keys)
        if (!HoldsSystem(key))
            return false;
    // The list is reused, so the system keys must go first: one left in it would be looked up
    // among the probe sets and make the answer false.
    keys.ResizeUninitialized(0);
    map.CollectProbeSetKeys(keys);
    for (const Hash128& key : keys)
        if (!HoldsProbeSet(key))
            return false;
    return true;
}

void LightingDataSet::UnloadSystem(const Hash128& key)
{
    registry.UnloadSystem(key);
    systemKeys.Remove(key);
}

void LightingDataSet::UnloadProbeSet(const Hash128& key)
{
    registry.UnloadProbeSet(key);
    probeSetKeys.Remove(key);
}

void LightingDataSet::CommitPendingKeys()
{
    lighting_data_set::AppendPending(systemKeys, registry.pendingSystems);
    lighting_data_set::AppendPending(probeSetKeys, registry.pendingProbeSets);
}

void LightingDataSet::AdoptSystemKeys(SortedIdSet<Hash128>& wanted)
{
    // Only removals are acted on. With A and B held and B and C wanted, A is unloaded and C is not
    // loaded here. Pending keys are not compared, so they stay until a commit makes them the set's
    // own.
    IdSetChangeList<Hash128, Hash128> changes;
    if (Diff(systemKeys, wanted, changes) == 0)
        return;
    for (const Hash128& key : changes.toRemove)
        UnloadSystem(key);
}

void LightingDataSet::AdoptProbeSetKeys(SortedIdSet<Hash128>& wanted)
{
    IdSetChangeList<Hash128, Hash128> changes;
    if (Diff(probeSetKeys, wanted, changes) == 0)
        return;
    for (const Hash128& key : changes.toRemove)
        UnloadProbeSet(key);
}

void LightingDataSet::UnloadSystemsNotInUse(LightingManager& manager)
{
    // Keys are gathered before anything is unloaded, because unloading changes the registry whose
    // map this loop walks.
    DynamicArray<Hash128> unused{MemoryCategory::Temporary};
    for (const auto& [key, record] : registry.systems)
        if (!manager.IsSystemInUse(key))
            unused.PushBack(key);
    for (const Hash128& key : unused)
        UnloadSystem(key);
}

bool LightingDataSet::GetOutputSize(const LightingSystemRecord& record, int32_t& width, int32_t& height)
{
    // On false, width and height keep the caller's values.
    if (!record.radiosity)
        return false;
    width = record.radiosity->width;
    height = record.radiosity->height;
    return true;
}

int32_t LightingDataSet::GetProbeCount(const ProbeSetRecord& record)
{
    // A record list without probes gives 0, which differs from the -1 for no list.
    return record.records ? int32_t(record.records->records.size()) : -1;
}

int32_t LightingDataSet::SystemTexelCount(const Hash128& key) const
{
    const auto found = registry.systems.find(key);
    return found == registry.systems.end() || !found->second.input ? -1
                                                                    : GetSystemDataTexelCount(found->second.input);
}
