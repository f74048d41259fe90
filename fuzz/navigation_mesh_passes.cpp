// A navigation mesh asset and the navigation area settings read from outside
// data with the binary reader, the byte-swapped reader and the layout-tree
// reader (with and without the swap flag). Whatever the input, the height
// meshes kept stay inside their arrays, the tile blobs the asset holds can be
// offered to a tile mesh, every area answers, and both write back.
#include "FuzzSupport.h"
#include "ManagerClassesFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "navigation/DetourNavMesh.h"
#include "navigation/NavigationMeshAsset.h"
#include "navigation/NavigationModule.h"
#include "navigation/NavigationSettings.h"
#include "object/serialize/LayoutTreeReader.h"


namespace
{

void CheckAsset(NavigationMeshAsset& asset)
{
    for (const NavMeshHeightMesh& mesh : asset.heightMeshes)
        FUZZ_CHECK(IsHeightMeshConsistent(mesh));
    dtNavMesh mesh;
    const dtNavMeshParams params = {8.0f, 2.0f, 0.5f, 1.0f, 0.25f};
    FUZZ_CHECK(dtStatusSucceed(mesh.init(params, 64)));
    uint32_t id = 1;
    for (NavMeshTileData& tile : asset.tiles)
        if (tile.data.size() != 0)
            mesh.addTile(tile.data.data(), int(tile.data.size()), 0, id++);
}

void CheckSettings(NavigationSettings& settings)
{
    // Every area answers; names that the file gave embedded zero bytes are
    // looked up by their characters up to the first one.
    for (int32_t area = 0; area < kNavigationAreaCount; ++area)
    {
        FUZZ_CHECK(settings.GetAreaName(area) != nullptr);
        settings.GetAreaFromName(settings.GetAreaName(area));
        settings.GetAreaCost(area);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterManagerBaseClasses();
        RegisterClass<PerSceneManager>({kPerSceneManagerClassId, "PerSceneManager", "", true});
        RegisterNavigationClasses();
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<NavigationMeshAsset>(bytes, [](auto read) { ReadCheckAndWrite<NavigationMeshAsset>(read, CheckAsset); });
    ReadCheckAndWrite<NavigationMeshAsset>([&](NavigationMeshAsset& a) { ReadByName(a, bytes, kTransferSwapBytes); },
                                           CheckAsset);
    ForEachReadPass<NavigationSettings>(bytes,
                                        [](auto read) { ReadCheckAndWrite<NavigationSettings>(read, CheckSettings); });
    return 0;
}
