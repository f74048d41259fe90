/*
 * Builds a world from its settings words, keeps its sorted key-count map, and empties its
 * registries. Lights are handled apart from the other objects: their entries and handles are freed
 * here, while systems, probe sets, instances and volumes are only dropped from their maps. The
 * key-count map holds a standing root entry, set at construction and put back after a reset. The
 * timed solve takes its inputs from a system's active surface set and the world's settings, then
 * records the ticks if the world has statistics.
 */
#include "lighting/runtime/world/LightingWorld.h"

#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/kernels/LightListPreparation.h"

#include <cstring>

namespace
{
constexpr const char* kWorldLabel = "LightingWorld";
constexpr int32_t kWorldListCapacity = 4;
// Encodings whose solve takes the world's encoding factor.
bool WorldEncodingTakesFactor(int32_t encoding)
{
    return encoding == 2 || encoding == 6;
}
} // namespace

// Words 0, 1, 6 and 7 are not read. The int32_t casts keep just the low 32 bits of a word.
LightingWorldCreation LightingWorldCreationFromSettings(const uintptr_t words[16])
{
    LightingWorldCreation creation{};
    // The position in this table is the parameter's index: parameters[0] comes from word 5,
    // parameters[4] from word 14.
    const int order[5] = {5, 2, 3, 4, 14};
    for (int i = 0; i < 5; ++i)
        creation.parameters[i] = int32_t(words[order[i]]);
    creation.creationByte = uint8_t(words[15] & 0xFF);
    creation.statistics = reinterpret_cast<LightingTimingStats*>(words[8]);
    creation.extension = reinterpret_cast<LightingObject*>(words[11]);
    creation.jobRunner = reinterpret_cast<LightingJobRunner*>(words[9]);
    creation.stopQuery = reinterpret_cast<LightingStopQuery*>(words[10]);
    creation.further[0] = int32_t(words[12]);
    creation.further[1] = int32_t(words[13]);
    return creation;
}

// Binary search for the first index whose key is not below the given one; Count() when all are
// smaller. With keys 0, 5, 9 and key 6, middle 1 moves low to 2, middle 2 moves high to 2, and 2
// is returned.
int32_t LightingKeyCountMap::LowerBound(uint32_t key) const
{
    int32_t low = 0, high = m_Entries.Count();
    while (low < high)
    {
        const int32_t middle = (low + high) / 2;
        if (m_Entries[middle].key < key)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool LightingKeyCountMap::Set(uint32_t key, int32_t count)
{
    const int32_t index = LowerBound(key);
    if (index < m_Entries.Count() && m_Entries[index].key == key)
    {
        m_Entries[index].count = count;
        return true;
    }
    // Inserting at the lower bound keeps the vector sorted, which the search depends on; the
    // overwrite above keeps keys unique.
    return m_Entries.InsertAt(index, {key, count});
}

// The pointer goes into the vector's own storage, so don't hold it across a Set or Erase, which
// can shift the entries.
const LightingKeyCountMap::Entry* LightingKeyCountMap::Find(uint32_t key) const
{
    const int32_t index = LowerBound(key);
    return index < m_Entries.Count() && m_Entries[index].key == key ? &m_Entries[index] : nullptr;
}

void LightingKeyCountMap::Erase(uint32_t key)
{
    const int32_t index = LowerBound(key);
    if (index < m_Entries.Count() && m_Entries[index].key == key)
        m_Entries.EraseAt(index);
}

uint32_t LightingBlockFormat::DescriptorSize(const void* descriptor) const
{
    // 0 for a kind the list preparation does not know: the light is refused.
    return descriptor ? LightDescriptionSize(descriptor) : 0;
}

LightingWorld::LightingWorld(const LightingWorldCreation& creation)
    : m_CreationByte(creation.creationByte), m_Statistics(creation.statistics)
{
    std::memcpy(m_Parameters, creation.parameters, sizeof(m_Parameters));
    m_Settings.stepLimit = 1;
    const float floats[6] = {1.0f, kLightingWorldSettingC1, 1.0f, kLightingWorldSettingC2, 1.0f, 0.0f};
    const uint8_t flags[6] = {0, 0, 1, 1, 1, 0};
    std::memcpy(m_Settings.floats, floats, sizeof(floats));
    std::memcpy(m_Settings.flags, flags, sizeof(flags));
    m_Scheduling.Set(kSchedulingRootKey, kSchedulingRootCount);
    m_ChangeRecords.Reserve(kWorldListCapacity);
    m_ChangesPending = 1;
}

LightingWorld::~LightingWorld()
{
    // The lights and the environment cube maps are the world's own.
    ClearLights();
    m_ChangeRecords.Destroy();
    m_Scheduling.Destroy();
}

void LightingWorld::FreeLights()
{
    for (int map = kFirstLightMap; map < kMapCount; ++map)
    {
        LightingIdMap<void*>& lights = m_Maps[map];
        for (int32_t i = 0; i < lights.Count(); ++i)
        {
            auto* entry = static_cast<LightingLightEntry*>(lights.ValueAt(i));
            if (!entry)
                continue;
            // The handle goes first, because its address is read from the entry freed next.
            LightingRuntimeFree(entry->handle, __FILE__, __LINE__, kWorldLabel);
            LightingRuntimeFree(entry, __FILE__, __LINE__, kWorldLabel);
        }
        lights.Keys().Clear();
        lights.Values().Clear();
    }
}

// The cube map registry is not in the list below and keeps its entries.
void LightingWorld::ResetRegistries()
{
    FreeLights();
    for (int map : {kSystemMap, kProbeSetMap, kInstanceMap, kVolumeMap})
    {
        m_Maps[map].Keys().Clear();
        m_Maps[map].Values().Clear();
    }
    m_Scheduling.Clear();
    // Clear drops the root entry too, so it is entered again as in the constructor.
    m_Scheduling.Set(kSchedulingRootKey, kSchedulingRootCount);
    m_ChangeListener = nullptr;
}

bool LightingWorld::SetKeyValue(uint32_t key, int32_t value)
{
    return m_Scheduling.Set(key, value);
}

void LightingWorld::RemoveKey(uint32_t key)
{
    // Key 0 is the root entry's key and can't be removed this way.
    if (key == 0)
        return;
    LightingIdMap<void*>& systems = m_Maps[kSystemMap];
    for (int32_t i = 0; i < systems.Count(); ++i)
        if (auto* system = static_cast<LightingSystem*>(systems.ValueAt(i)))
            system->Operation4(key);
    m_Scheduling.Erase(key);
}

void LightingWorld::MeasureSystemUpdate(LightingSystem* system)
{
    LightingSurfaceSet* active = system ? system->ActiveSurfaceSet() : nullptr;
    const void* data = active ? active->Data() : nullptr;
    if (!data)
        return;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    LightingSolveRequest request;
    // Zeroed before the hook fills it; the assignments after the hook win over what it wrote to
    // those fields.
    std::memset(&request, 0, sizeof(request));
    hooks.initLightingSolveRequest(&request);
    request.auxiliary = system->AuxiliaryBlock();
    request.data = data;
    request.workBlock = active->WorkBlock();
    request.rowPitch = active->RowPitch();
    request.firstDimension = active->LayoutExtent(0);
    request.scale = m_Settings.floats[0];
    request.valueA = m_Settings.flags[0];
    request.valueB = m_Settings.flags[1];
    request.encodingFactor = WorldEncodingTakesFactor(active->Encoding()) ? m_Settings.floats[2] : 1.0f;
    uint32_t ticks = 0;
    hooks.runLightingTimedSolve(&request, &ticks);
    // Tested after the solve, so the solve runs even when there is nowhere to record its time.
    if (!m_Statistics)
        return;
    LightingObjectId id;
    // The id sits at the head of the data; copying its bytes puts no alignment demand on the
    // block.
    std::memcpy(&id, data, sizeof(id));
    m_Statistics->RecordKeyed(1, {&id, 2, TicksToTime(uint64_t(ticks))});
}
