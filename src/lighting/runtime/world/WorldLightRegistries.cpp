/*
 * Keeps the records of systems, probe sets and instances in line with the world's light registries
 * and with objects that go away, and fills the visibility tables the solves read. One order holds
 * it together: registry A, then B, then C. The visibility fills and the handle gathering both walk
 * it, so position i means the same light in both arrays. Records have slots for A and B lights but
 * none for C, which is why removals treat C apart. The remaining methods walk the world's maps to
 * mark changes, count down updates or add up memory.
 */
#include "lighting/runtime/world/WorldLightRegistries.h"

#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <cstring>

namespace
{
constexpr const char* kRegistriesLabel = "WorldLightRegistries";

// The shared walk of both fills, one tight loop per registry. slots: the
// record's visibility pointers, knownA: the registry-A lights it knows. A
// record made before a light came has shorter tables: such a light stays
// out of its solve.
template <bool kCollectChanged>
uint8_t FillRecordVisibility(LightingWorld& world, uint32_t key, uint32_t layerMask, void* const* slots,
                             int32_t slotCount, int32_t knownA, uintptr_t*& table)
{
    uint8_t changed = 0;
    uintptr_t* out = table;
    int32_t slotBase = 0;
    // Registry-A lights need both a known id and a slot. For a record that knows 2 A lights and
    // has 3 slots, in a world with 3 A lights and 2 B lights, A lights 0 and 1 take slots 0 and 1
    // and A light 2 is left out; then B light 0 takes slot 2 and B light 1 is left out.
    int32_t limit = knownA < slotCount ? knownA : slotCount;
    for (int map = LightingWorld::kLightMapA; map <= LightingWorld::kLightMapB; ++map)
    {
        LightingIdMap<void*>& lights = world.Map(map);
        void* const* entries = lights.Values().Begin();
        const int32_t count = lights.Count();
        for (int32_t i = 0; i < count; ++i)
        {
            const auto* entry = static_cast<const LightingLightEntry*>(entries[i]);
            // The key must match and the masks must share a bit: a light with mask 0x5 takes part
            // for a record with 0x4, but not for one with 0x2.
            const bool takesPart = entry->key == key && (entry->layerMask & layerMask) != 0;
            const int32_t slot = slotBase + i;
            // Lights that stay out still get an entry, so the table keeps the same positions as
            // the handle array.
            out[i] = takesPart && slot < limit ? reinterpret_cast<uintptr_t>(slots[slot]) : kLightLeftOut;
            // Bits are gathered from lights that are left out too, so a non-zero result does not
            // say that a light in this table changed.
            if constexpr (kCollectChanged)
                changed |= entry->changed;
        }
        out += count;
        // The B slots follow the A lights the record knows.
        slotBase = knownA;
        limit = slotCount;
    }
    // Registry-C lights have no slots in the record, so a light that takes part gets a fixed
    // marker instead of a pointer.
    LightingIdMap<void*>& lights = world.Map(LightingWorld::kLightMapC);
    void* const* entries = lights.Values().Begin();
    const int32_t count = lights.Count();
    for (int32_t i = 0; i < count; ++i)
    {
        const auto* entry = static_cast<const LightingLightEntry*>(entries[i]);
        const bool takesPart = entry->key == key && (entry->layerMask & layerMask) != 0;
        out[i] = takesPart ? kLightVisibleEverywhere : kLightLeftOut;
        if constexpr (kCollectChanged)
            changed |= entry->changed;
    }
    // Moves the caller's pointer past the last entry written, which is what FillInstanceVisibility
    // returns.
    table = out + count;
    return changed;
}

bool RegistryInstanceHasSampleSet(const LightingInstance* instance)
{
    return instance && instance->Data() && GetLightingIntegrationHooks().lightingDataHasSampleSet(instance->Data());
}

bool RegistryInstanceHasOutputs(const LightingInstance* instance)
{
    return instance && instance->Data() && GetLightingIntegrationHooks().lightingDataHasOutputs(instance->Data());
}

// The first entry of the list that holds the object, or -1.
int32_t FindReference(const LightingVector<LightingObject*>& list, const LightingObject* object)
{
    // Stops at the first match, so a caller that nulls the found entry clears one reference per
    // list.
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list[i] == object)
            return i;
    return -1;
}
} // namespace

// Returns the changed bytes of all lights in the three registries, ORed together. The caller's
// table pointer does not move.
uint8_t FillSystemVisibility(LightingWorld& world, const LightingSystem& system, uint32_t key, uintptr_t* table)
{
    const LightingLightTables& tables = system.LightTables();
    return FillRecordVisibility<true>(world, key, tables.layerMask, system.SlotBlocks().Begin(),
                                      system.SlotBlocks().Count(), tables.lightIds.Count(), table);
}

// Returns the end of the filled entries, not the start of the table, so another fill can go on
// from there.
uintptr_t* FillInstanceVisibility(LightingWorld& world, const LightingInstance& instance, uint32_t key,
                                  uintptr_t* table)
{
    const LightingLightTables& tables = instance.LightTables();
    FillRecordVisibility<false>(world, key, tables.layerMask, instance.SlotBlocks().Begin(),
                                instance.SlotBlocks().Count(), tables.lightIds.Count(), table);
    return table;
}

bool LightingWorld::SettingsChanging()
{
    m_Changed = 1;
    return true;
}

namespace
{
void RemoveRegistryLight(LightingWorld& world, int map, const LightingObjectId& id)
{
    int32_t index = -1;
    auto* entry = static_cast<LightingLightEntry*>(world.Map(map).Remove(id, index));
    // An unknown id ends here, before any record is touched or the world is marked as changed.
    if (index < 0)
        return;
    // The index is the position the light held in its map, and the records must drop the same
    // position, or later lights would be paired with their neighbours' slots.
    if (map != LightingWorld::kLightMapC)
        world.RemoveLightSlot(index, map == LightingWorld::kLightMapA);
    world.SettingsChanging();
    if (entry)
    {
        // The handle goes before the entry that points to it. GatherLightHandles copies these
        // pointers, so an array gathered earlier must be gathered again before its next use.
        LightingRuntimeFree(entry->handle, __FILE__, __LINE__, kRegistriesLabel);
        LightingRuntimeFree(entry, __FILE__, __LINE__, kRegistriesLabel);
    }
}

// One record's part of a slot removal; records whose tables are shorter
// than the index are left alone.
template <class Record>
void RemoveRecordLightSlot(Record& record, int32_t index, bool registryA)
{
    LightingLightTables& tables = record.LightTables();
    if (registryA)
    {
        if (tables.lightIds.Count() <= index)
            return;
        // For registry A the slot number equals the light's index. The slot goes first, then the
        // id, while the record still counts the light as known.
        record.RemoveLightSlot(index);
        tables.lightIds.EraseAt(index);
        // The value and byte tables may be shorter than the id table, so each is tested on its
        // own.
        if (index < tables.lightValues.Count())
            tables.lightValues.EraseAt(index);
        if (index < tables.lightBytes.Count())
            tables.lightBytes.EraseAt(index);
        return;
    }
    // B slots start after the A lights this record knows, which may be fewer than the registry
    // holds: with 4 known A lights, B light 1 is slot 5.
    record.RemoveLightSlot(index + tables.lightIds.Count());
}
} // namespace

void LightingWorld::RemoveLightA(const LightingObjectId& id)
{
    RemoveRegistryLight(*this, kLightMapA, id);
}

void LightingWorld::RemoveLightB(const LightingObjectId& id)
{
    RemoveRegistryLight(*this, kLightMapB, id);
}

void LightingWorld::RemoveLightC(const LightingObjectId& id)
{
    RemoveRegistryLight(*this, kLightMapC, id);
}

// The index is the light's position before it left its map, and registryA says which part of the
// slots it counts in. Systems without data and instances without a sample set are passed over.
void LightingWorld::RemoveLightSlot(int32_t index, bool registryA)
{
    const LightingIdMap<void*>& systems = m_Maps[kSystemMap];
    for (int32_t i = 0; i < systems.Count(); ++i)
    {
        auto* system = static_cast<LightingSystem*>(systems.ValueAt(i));
        if (system && system->Data())
            RemoveRecordLightSlot(*system, index, registryA);
    }
    const LightingIdMap<void*>& instances = m_Maps[kInstanceMap];
    for (int32_t i = 0; i < instances.Count(); ++i)
    {
        auto* instance = static_cast<LightingInstance*>(instances.ValueAt(i));
        if (RegistryInstanceHasSampleSet(instance))
            RemoveRecordLightSlot(*instance, index, registryA);
    }
}

// References are set to null and not erased, so later entries keep their positions and stay paired
// with tables such as referencedValues. The object itself is not released here.
void LightingWorld::ForgetObject(LightingObject* object)
{
    const LightingIdMap<void*>& systems = m_Maps[kSystemMap];
    for (int32_t i = 0; i < systems.Count(); ++i)
    {
        auto* system = static_cast<LightingSystem*>(systems.ValueAt(i));
        if (!system || system == object)
            continue;
        LightingVector<LightingObject*>& list = system->LightTables().referenced;
        const int32_t found = FindReference(list, object);
        // Systems get no change mark here, unlike the probe sets and instances below.
        if (found >= 0)
            list[found] = nullptr;
    }
    const LightingIdMap<void*>& probeSets = m_Maps[kProbeSetMap];
    for (int32_t i = 0; i < probeSets.Count(); ++i)
    {
        auto* probeSet = static_cast<LightingProbeSet*>(probeSets.ValueAt(i));
        if (!probeSet)
            continue;
        const int32_t found = FindReference(probeSet->Referenced(), object);
        if (found < 0)
            continue;
        probeSet->Referenced()[found] = nullptr;
        probeSet->SetWorldFlag(true);
    }
    const LightingIdMap<void*>& instances = m_Maps[kInstanceMap];
    for (int32_t i = 0; i < instances.Count(); ++i)
    {
        auto* instance = static_cast<LightingInstance*>(instances.ValueAt(i));
        if (!RegistryInstanceHasSampleSet(instance))
            continue;
        LightingLightTables& tables = instance->LightTables();
        const int32_t found = FindReference(tables.referenced, object);
        if (found < 0)
            continue;
        tables.referenced[found] = nullptr;
        // The value table may be shorter than the list of references, so its entry is cleared only
        // if there is one.
        if (found < tables.referencedValues.Count())
            tables.referencedValues[found] = 0;
        tables.worldFlags |= kLightingRecordInstanceChanged;
    }
}

// Undoes two separate ties: the bound list is searched by pointer, the output keys of the
// instance's data by id. Either may be found without the other.
void LightingWorld::UnbindInstanceOutput(void* output, const LightingObjectId& outputId)
{
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    const LightingIdMap<void*>& instances = m_Maps[kInstanceMap];
    for (int32_t i = 0; i < instances.Count(); ++i)
    {
        auto* instance = static_cast<LightingInstance*>(instances.ValueAt(i));
        if (!RegistryInstanceHasOutputs(instance))
            continue;
        LightingVector<void*>& bound = instance->BoundOutputs();
        for (int32_t b = 0; b < bound.Count(); ++b)
            if (bound[b] == output)
            {
                bound[b] = nullptr;
                // Marks the instance when a bound pointer was dropped; releasing entry buffers
                // below sets no mark here.
                instance->LightTables().worldFlags |= kLightingRecordInstanceChanged;
                break;
            }
        const int32_t keys = hooks.lightingDataOutputKeyCount(instance->Data());
        for (int32_t k = 0; k < keys; ++k)
        {
            LightingObjectId key{};
            // A key that cannot be read ends the search for this instance, and no buffers are
            // released for it.
            if (!hooks.lightingDataOutputKey(instance->Data(), k, reinterpret_cast<uint32_t*>(&key)))
                break;
            if (key != outputId)
                continue;
            // The position of the key in the data is also the number of the entry whose buffers
            // are released.
            instance->ReleaseEntryBuffers(k);
            break;
        }
    }
}

void LightingWorld::ClearLights()
{
    FreeLights();
    LightingIdMap<void*>& cubeMaps = m_Maps[kCubeMapMap];
    for (int32_t i = 0; i < cubeMaps.Count(); ++i)
        LightingObject::Release(static_cast<LightingObject*>(cubeMaps.ValueAt(i)));
    // Keys and values are parallel lists, so both are emptied, and that happens after the objects
    // were released through the values.
    cubeMaps.Keys().Clear();
    cubeMaps.Values().Clear();
}

// Returns the number of places in the instance map, empty ones included, not the number of records
// marked.
int32_t LightingWorld::MarkAllChanged()
{
    const LightingIdMap<void*>& systems = m_Maps[kSystemMap];
    for (int32_t i = 0; i < systems.Count(); ++i)
        if (auto* system = static_cast<LightingSystem*>(systems.ValueAt(i)))
            system->LightTables().worldFlags |= kLightingRecordSystemChanged;
    const LightingIdMap<void*>& probeSets = m_Maps[kProbeSetMap];
    for (int32_t i = 0; i < probeSets.Count(); ++i)
        if (auto* probeSet = static_cast<LightingProbeSet*>(probeSets.ValueAt(i)))
            probeSet->SetWorldFlag(true);
    const LightingIdMap<void*>& instances = m_Maps[kInstanceMap];
    for (int32_t i = 0; i < instances.Count(); ++i)
        if (auto* instance = static_cast<LightingInstance*>(instances.ValueAt(i)))
            instance->LightTables().worldFlags |= kLightingRecordInstanceChanged;
    m_Changed = 1;
    return instances.Count();
}

// Gives all systems, probe sets and instances the same count. The counts of the scheduled keys are
// not touched.
void LightingWorld::SetUpdateCounts(int32_t count)
{
    for (int32_t i = 0; i < m_Maps[kSystemMap].Count(); ++i)
        if (auto* system = static_cast<LightingSystem*>(m_Maps[kSystemMap].ValueAt(i)))
            system->LightTables().pendingUpdates = count;
    for (int32_t i = 0; i < m_Maps[kProbeSetMap].Count(); ++i)
        if (auto* probeSet = static_cast<LightingProbeSet*>(m_Maps[kProbeSetMap].ValueAt(i)))
            probeSet->SetPendingUpdates(count);
    for (int32_t i = 0; i < m_Maps[kInstanceMap].Count(); ++i)
        if (auto* instance = static_cast<LightingInstance*>(m_Maps[kInstanceMap].ValueAt(i)))
            instance->LightTables().pendingUpdates = count;
}

// Takes one from each positive count: 2 becomes 1, then 0, and stays there. A scheduled key at 0
// is passed over by the solve loop of UpdateSystemLighting.
void LightingWorld::CountDownUpdates()
{
    for (int32_t i = 0; i < m_Scheduling.Count(); ++i)
    {
        const LightingKeyCountMap::Entry& entry = m_Scheduling.At(i);
        if (entry.count > 0)
            m_Scheduling.Set(entry.key, entry.count - 1);
    }
    auto countDown = [](int32_t& count) {
        if (count > 0)
            --count;
    };
    for (int32_t i = 0; i < m_Maps[kSystemMap].Count(); ++i)
        if (auto* system = static_cast<LightingSystem*>(m_Maps[kSystemMap].ValueAt(i)))
            countDown(system->LightTables().pendingUpdates);
    for (int32_t i = 0; i < m_Maps[kProbeSetMap].Count(); ++i)
        if (auto* probeSet = static_cast<LightingProbeSet*>(m_Maps[kProbeSetMap].ValueAt(i)))
        {
            // The probe set gives its count through a getter and a setter, so a copy is counted
            // down and written back.
            int32_t count = probeSet->PendingUpdates();
            countDown(count);
            probeSet->SetPendingUpdates(count);
        }
    for (int32_t i = 0; i < m_Maps[kInstanceMap].Count(); ++i)
        if (auto* instance = static_cast<LightingInstance*>(m_Maps[kInstanceMap].ValueAt(i)))
            countDown(instance->LightTables().pendingUpdates);
}

int64_t LightingWorld::SumProbeSetResultSizes()
{
    // Added up in 64 bits, so the total may pass what a 32-bit size can hold. Empty map places add
    // nothing.
    int64_t sum = 0;
    for (int32_t i = 0; i < m_Maps[kProbeSetMap].Count(); ++i)
        if (auto* probeSet = static_cast<LightingProbeSet*>(m_Maps[kProbeSetMap].ValueAt(i)))
            sum += probeSet->ResultSize();
    return sum;
}

int64_t LightingWorld::SumProbeSetSectionSizes()
{
    int64_t sum = 0;
    for (int32_t i = 0; i < m_Maps[kProbeSetMap].Count(); ++i)
        if (auto* probeSet = static_cast<LightingProbeSet*>(m_Maps[kProbeSetMap].ValueAt(i)))
            sum += probeSet->SectionSize();
    return sum;
}

int64_t ScheduledLightingWorld::WorkspaceBytes() const
{
    // Adds what each workspace has allocated, whether or not it is in use at the moment.
    int64_t sum = 0;
    for (int32_t i = 0; i < m_Workspaces.Count(); ++i)
        if (const LightingScratchBuffer* workspace = m_Workspaces[i])
            sum += workspace->capacity;
    return sum;
}

void ScheduledLightingWorld::UnqueueWork(const void* object)
{
    // Items before the cursor are claimed by workers: never touched.
    for (int32_t i = int32_t(m_ClaimedItems); i < m_WorkList.Count(); ++i)
        if (m_WorkList[i].object == object)
        {
            m_WorkList.EraseAt(i);
            return;
        }
}

void RuntimeLightingWorld::SizeLightHandleArray()
{
    const int32_t count = m_Maps[kLightMapA].Count() + m_Maps[kLightMapB].Count() + m_Maps[kLightMapC].Count();
    m_LightCount = uint32_t(count);
    // m_LightCompanion is the number of handles the array has room for, and it does not shrink:
    // room for 8 serves 5 lights as it is, while 9 lights get a new array. The light count is
    // updated in both cases.
    if (m_LightCompanion >= uint32_t(count))
        return;
    // The old handles are not carried over, so the array has to be filled again after it grows.
    FreeCountedArray(m_LightArray, __FILE__, __LINE__, kRegistriesLabel);
    m_LightArray = AllocateCountedArray<void*>(uint32_t(count), 8, __FILE__, __LINE__, kRegistriesLabel);
    m_LightCompanion = m_LightArray ? uint32_t(count) : 0;
    // After a failed allocation both counts are zero, so no caller walks an array that is not
    // there.
    if (!m_LightArray)
        m_LightCount = 0;
}

// Returns the place after the last handle written, or null when there is no array; the array
// itself stays in m_LightArray.
void** RuntimeLightingWorld::GatherLightHandles()
{
    PrepareLightHandles();
    void** out = m_LightArray;
    if (!out)
        return out;
    uint32_t written = 0;
    // Registry order A, B, C matches the visibility tables. The room in the array also limits the
    // walk, so it cannot write past the end.
    for (int map = kLightMapA; map <= kLightMapC; ++map)
        for (int32_t i = 0; i < m_Maps[map].Count() && written < m_LightCompanion; ++i, ++written)
        {
            // An empty entry writes a null handle instead of being skipped, which would move all
            // later lights down by one.
            const auto* entry = static_cast<const LightingLightEntry*>(m_Maps[map].ValueAt(i));
            *out++ = entry ? entry->handle : nullptr;
        }
    return out;
}
