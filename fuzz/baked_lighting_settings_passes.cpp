// Reading stored baked lighting settings (their precomputed lighting map
// included) with the binary reader, the byte-swapped reader and the layout-tree
// reader, each object writing again. A read object is then merged into active
// settings as a scene loaded beside them and unloaded again: whatever the file
// holds (any lightmaps mode, any map indices), the mode names stay inside their
// table, the map keeps its indices inside its arrays and the lightmap ranges
// give back exactly what was added.
#include "FuzzSupport.h"
#include "ObjectFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "object/serialize/ObjectStore.h"

#include <vector>

namespace
{

void CheckAndMerge(BakedLightingSettings& read)
{
    FUZZ_CHECK(read.GetTextureTable().GetReferenceCount() == 1);
    FUZZ_CHECK(read.GetTextureTable().conversionWord == 1);
    FUZZ_CHECK(read.GetPrecomputedLightingMap().IndicesHold());
    FUZZ_CHECK(GetLightmapsModeName(read.GetLightmapsMode()) != nullptr);
    read.RebuildLightmapTextures();
    FUZZ_CHECK(read.GetTextureTable().pairs.size() == read.GetLightmaps().size());

    BakedLightingSettings* active = MakeFuzzObject<BakedLightingSettings>();
    SetManager(kBakedLightingSettingsSlot, active);
    WakeBuckets record(MemoryCategory::Default);
    record.Add(&read);
    OnSceneLoadedForBakedLighting(7, &record, 1);
    FUZZ_CHECK(active->GetPrecomputedLightingMap().IndicesHold());
    FUZZ_CHECK(active->GetLightmaps().size() <= kMaxLightmapCount);
    OnSceneUnloadedForBakedLighting(7);
    FUZZ_CHECK(active->GetLightmaps().size() == 0);
    FUZZ_CHECK(active->GetPrecomputedLightingMap().systems.size() == 0);
    SetManager(kBakedLightingSettingsSlot, nullptr);
    DestroySceneObject(active);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpStoredObjectClasses();
    const std::vector<uint8_t> bytes(data, data + size);
    const auto check = [](BakedLightingSettings& settings) { CheckAndMerge(settings); };
    ReadCheckAndWrite<BakedLightingSettings>(
        [&](BakedLightingSettings& o) { ReadWith(bytes, [&](auto& r) { o.Transfer(r); }); }, check);
    ReadCheckAndWrite<BakedLightingSettings>(
        [&](BakedLightingSettings& o)
        {
            ReadWith<SwappedBinaryReader>(
                bytes, [&](auto& r) { o.Transfer(r); }, kTransferSwapBytes);
        },
        check);
    ReadCheckAndWrite<BakedLightingSettings>([&](BakedLightingSettings& o) { ReadByName(o, bytes, 0); }, check);
    return 0;
}
