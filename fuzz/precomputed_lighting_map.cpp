// Reading a stored precomputed lighting map with the binary reader and the
// byte-swapped reader, then merging it twice, looking renderers up and removing
// the scenes again, and asking every look-up of the lighting integration. Whatever
// the file holds, the block read keeps every index inside its arrays, so merging,
// removal and the look-ups never read outside them.
#include "../tests/object/serialize/BinaryTestSupport.h"

#include "FuzzSupport.h"
#include "gfx/lighting/PrecomputedLightingMap.h"
#include "object/serialize/SwappedBinaryReader.h"

#include <vector>

namespace
{

// The look-ups search linearly: large inputs ask about their first records only.
constexpr uint32_t kLookUpsAsked = 1024;

void AskLookUps(const PrecomputedLightingMap& read)
{
    for (uint32_t r = 0; r < read.renderers.size() && r < kLookUpsAsked; ++r)
    {
        const PrecomputedLightingRendererRecord& record = read.renderers[r];
        FUZZ_CHECK(read.Find(record.renderer) != nullptr);
        (void)read.GetSystemId(record.renderer);
        uint32_t first = 0, columns = 0, rows = 0;
        if (read.GetSystemGrid(record.renderer, first, columns, rows))
            FUZZ_CHECK(uint64_t(first) + uint64_t(columns) * rows <= read.systems.size());
        Vector4 placement{2.0f, 2.0f, 0.5f, 0.5f}, out{};
        GetObjectLightmapScaleOffset(out, &placement, record);
    }
    // Every system against the renderer of each grid, up to a bound that keeps large inputs quick.
    uint32_t asked = 0;
    for (const PrecomputedLightingGridRecord& grid : read.grids)
    {
        const PrecomputedLightingRendererRecord* terrain =
            grid.systemIndex < read.systems.size() ? read.GetFirstRendererRecord(int32_t(grid.systemIndex)) : nullptr;
        for (uint32_t s = 0; terrain && s < read.systems.size() && asked < kLookUpsAsked; ++s, ++asked)
        {
            Vector4 out{};
            (void)read.GetTerrainSystemScaleOffset(terrain->renderer, read.systems[s].firstHash, out);
        }
    }
    for (int32_t i = -1; i <= int32_t(read.systems.size()) && i < int32_t(kLookUpsAsked); ++i)
    {
        const int32_t count = read.GetRendererRecordCount(i);
        FUZZ_CHECK((count == 0) == (read.GetFirstRendererRecord(i) == nullptr));
    }
    for (uint32_t i = 0; i < read.systems.size() && i < kLookUpsAsked; ++i)
    {
        const PrecomputedLightingSystemRecord& system = read.systems[i];
        FUZZ_CHECK(read.FindSystemIndex(system.firstHash) >= 0);
        FUZZ_CHECK(read.FindLightmapRecord(system.firstHash) != nullptr);
        uint32_t columns = 0, rows = 0;
        (void)read.GetTerrainGridBySystemId(system.firstHash, columns, rows);
    }
    DynamicArray<Hash128> keys(MemoryCategory::Temporary);
    read.CollectSystemKeys(keys);
    FUZZ_CHECK(keys.size() <= read.systems.size());
    keys.ResizeUninitialized(0);
    read.CollectProbeSetKeys(keys);
    FUZZ_CHECK(keys.size() <= read.hashes.size());
}

void Exercise(const PrecomputedLightingMap& read)
{
    AskLookUps(read);
    FUZZ_CHECK(read.IndicesHold());
    FUZZ_CHECK(read.GetRendererIndex().size() <= read.renderers.size());
    PrecomputedLightingMap merged;
    merged.MergeScene(1, read);
    merged.MergeScene(2, read);
    FUZZ_CHECK(merged.IndicesHold());
    for (const PrecomputedLightingRendererRecord& record : read.renderers)
        FUZZ_CHECK(merged.FindRendererRecord(record.renderer) >= 0);
    (void)merged.RemoveScene(0);
    FUZZ_CHECK(merged.IndicesHold());
    (void)merged.RemoveScene(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    const std::vector<uint8_t> bytes(data, data + size);
    {
        PrecomputedLightingMap map;
        ReadWith(bytes, [&](auto& reader) { map.Transfer(reader, "m_Map"); });
        Exercise(map);
    }
    {
        PrecomputedLightingMap map;
        ReadWith<SwappedBinaryReader>(
            bytes, [&](auto& reader) { map.Transfer(reader, "m_Map"); }, kTransferSwapBytes);
        Exercise(map);
    }
    return 0;
}
