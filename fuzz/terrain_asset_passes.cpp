// Reading a terrain data asset, and the terrain component, with the binary
// reader, the byte-swapped reader and the layout-tree reader. Whatever the
// input, the heightmap's counts are 16 x 2^levels + 1 with levels in 0..11,
// its arrays have the sizes the levels give, queries stay inside them, the
// detail grid's patches and densities match its counts, every detail layer
// and tree names a kind the asset has, and the asset writes back; the component keeps its detail density in [0, 1], has no
// camera records and writes back.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "object/Asset.h"
#include "object/ContentObject.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/Behaviour.h"
#include "object/Component.h"
#include "object/Entity.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainAsset.h"

namespace
{

// A valid level-11 grid holds a gigabyte of samples; the fuzzer's memory limit
// stops below that, so inputs naming more than this many levels are left to the
// unit tests, which check the limit itself.
constexpr int32_t kFuzzedLevels = 7;

void Check(TerrainAsset& asset)
{
    const Heightmap& map = asset.GetHeightmap();
    const int32_t levels = map.GetLevels();
    FUZZ_CHECK(levels >= 0 && levels <= kMaxHeightmapLevels);
    const int32_t count = 16 * (1 << levels) + 1;
    FUZZ_CHECK(map.GetSampleCountX() == count && map.GetSampleCountZ() == count);
    FUZZ_CHECK(map.GetSamples().size() == uint32_t(count) * uint32_t(count));
    FUZZ_CHECK(map.GetPatchErrors().size() == uint32_t(map.GetPatchIndex(0, 0, levels) + 1));
    FUZZ_CHECK(map.GetPatchBoundsArray().size() == 2 * map.GetPatchErrors().size());
    (void)map.GetInterpolatedHeight(0.5f, 0.5f);
    (void)map.GetPatchBounds(0, 0, levels);

    const TerrainDetailData& detail = asset.GetDetailData();
    FUZZ_CHECK(detail.patchCount >= 0 && detail.patchSamples >= 1);
    FUZZ_CHECK(detail.patches.size() == size_t(detail.patchCount) * size_t(detail.patchCount));
    const size_t block = size_t(detail.patchSamples) * size_t(detail.patchSamples);
    for (const DetailPatch& patch : detail.patches)
    {
        FUZZ_CHECK(patch.densities.size() == patch.layerIndices.size() * block);
        for (uint8_t layer : patch.layerIndices)
            FUZZ_CHECK(layer < detail.prototypes.size());
    }
    if (detail.patchCount > 0)
    {
        const int32_t side = detail.patchCount * detail.patchSamples;
        int32_t layers[256];
        (void)detail.GetSupportedLayers(0, 0, side, side, layers);
    }
    const TerrainTreeData& trees = asset.GetTreeData();
    for (const PlacedTree& tree : trees.instances)
        FUZZ_CHECK(tree.prototypeIndex >= 0 && uint32_t(tree.prototypeIndex) < trees.prototypes.size());
}

void CheckTerrain(Terrain& terrain)
{
    FUZZ_CHECK(terrain.detailObjectDensity >= 0.0f && terrain.detailObjectDensity <= 1.0f);
    FUZZ_CHECK(terrain.GetCameraRecords().empty());
    FUZZ_CHECK(!terrain.IsRegistered());
}

// The levels field is the heightmap's last int32 before its scale (12 bytes).
bool NamesHugeGrid(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 16)
        return false;
    int32_t levels = 0;
    std::memcpy(&levels, bytes.data() + bytes.size() - 16, 4);
    const int32_t swapped = int32_t(__builtin_bswap32(uint32_t(levels)));
    return (levels > kFuzzedLevels && levels <= kMaxHeightmapLevels) ||
           (swapped > kFuzzedLevels && swapped <= kMaxHeightmapLevels);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterComponentClass();
        RegisterBehaviourClass();
        RegisterEntityClass();
        RegisterModule_Terrain();
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<Terrain>(bytes, [](auto&& read) { ReadCheckAndWrite<Terrain>(read, CheckTerrain); });
    if (NamesHugeGrid(bytes))
        return 0;
    ForEachReadPass<TerrainAsset>(bytes, [](auto&& read) { ReadCheckAndWrite<TerrainAsset>(read, Check); });
    return 0;
}
