// A navigation tile blob from outside data through the carve working mesh's
// parser, then loading, welding and clean-up of whatever parses. Nothing may
// read outside the blob, and the cleaned mesh's indices stay inside it.
#include "FuzzSupport.h"
#include "navigation/DetourTileFormat.h"
#include "navigation/TilePolyMesh.h"

#include <vector>

namespace
{

void CarveWorkingMesh(const std::vector<uint8_t>& bytes)
{
    TileDataView view;
    if (!ParseTileData(bytes.data(), int32_t(bytes.size()), view))
    {
        FUZZ_CHECK(view.header == nullptr);
        return;
    }
    TilePolyMesh mesh;
    mesh.Init(0.01f);
    if (!mesh.LoadFromTile(TileCentre(view), view))
    {
        mesh.Release();
        return;
    }
    // Weld each polygon's first corner again, as carving's added vertices are.
    for (uint32_t i = 0; i < mesh.polys.size() && i < 64; ++i)
        mesh.welder.FindOrAdd(mesh.verts[mesh.polys[i].verts[0]]);
    mesh.Cleanup();
    for (const TilePoly& p : mesh.polys)
    {
        FUZZ_CHECK(p.vertCount >= 3 && p.vertCount <= DT_VERTS_PER_POLYGON);
        for (uint32_t j = 0; j < p.vertCount; ++j)
        {
            FUZZ_CHECK(p.verts[j] < mesh.verts.size());
            FUZZ_CHECK(p.neis[j] == 0 || p.neis[j] - 1u < mesh.polys.size());
        }
    }
    mesh.Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        return true;
    }();
    FUZZ_CHECK(ready);
    // A copy of exactly the input's size, so a read past it shows.
    const std::vector<uint8_t> bytes(data, data + size);
    CarveWorkingMesh(bytes);
    return 0;
}
