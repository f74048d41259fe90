// A navigation tile blob from outside data through both byte-order
// conversions and the tile mesh's addTile, then nearest-polygon queries and a
// path with its corners over whatever was accepted. Nothing may read outside
// the blob, every search ends, and a refused tile leaves the mesh as it was.
#include "FuzzSupport.h"
#include "navigation/DetourNavMesh.h"
#include "navigation/DetourNavMeshQuery.h"

#include <cstring>
#include <vector>

namespace
{

const dtNavMeshParams kParams = {8.0f, 2.0f, 0.5f, 1.0f, 0.25f};

// Adds the blob (a copy of its own, in memory of exactly its size) and asks
// for the nearest polygon around a few points of the tile.
void AddAndQuery(const std::vector<uint8_t>& bytes)
{
    dtNavMesh mesh;
    FUZZ_CHECK(dtStatusSucceed(mesh.init(kParams, 16)));
    std::vector<uint8_t> blob(bytes);
    const uint32_t revision = mesh.getRevision();
    dtTileRef ref = 0;
    const dtStatus status = blob.empty() ? DT_FAILURE
                                         : mesh.addTile(blob.data(), int(blob.size()), 0, 1, &ref);
    if (dtStatusFailed(status))
    {
        FUZZ_CHECK(mesh.getTileCount() == 0);
        FUZZ_CHECK(mesh.getRevision() == revision);
        FUZZ_CHECK(ref == 0);
        return;
    }
    FUZZ_CHECK(mesh.getTileCount() == 1);
    dtNavMeshQuery query;
    FUZZ_CHECK(dtStatusSucceed(query.init(&mesh, 64)));
    const dtMeshTile* tile = mesh.getTileByRef(ref);
    FUZZ_CHECK(tile != nullptr);
    const float extents[3] = {4.0f, 4.0f, 4.0f};
    const float* lo = tile->header->bmin;
    const float* hi = tile->header->bmax;
    const float points[3][3] = {{lo[0], lo[1], lo[2]},
                                {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f},
                                {hi[0], hi[1], hi[2]}};
    dtPolyRef found[3] = {};
    for (int p = 0; p < 3; ++p)
    {
        dtPolyRef& nearest = found[p];
        float at[3];
        query.findNearestPoly(points[p], extents, nullptr, &nearest, at);
        if (nearest)
        {
            uint32_t flags;
            uint8_t area;
            FUZZ_CHECK(dtStatusSucceed(mesh.getPolyFlags(nearest, &flags)));
            FUZZ_CHECK(dtStatusSucceed(mesh.getPolyArea(nearest, &area)));
        }
    }
    // A path from corner to corner and its corners: both searches must end.
    if (found[0] && found[2])
    {
        dtQueryFilter filter;
        dtPolyRef path[16];
        int count = 0;
        query.findPath(found[0], found[2], points[0], points[2], &filter, path, &count, 16);
        FUZZ_CHECK(count >= 0 && count <= 16);
        if (count > 0)
        {
            float corners[3 * 8];
            int cornerCount = 0;
            query.findStraightPath(points[0], points[2], path, count, corners, nullptr, nullptr, &cornerCount, 8);
            FUZZ_CHECK(cornerCount >= 0 && cornerCount <= 8);
        }
    }
    FUZZ_CHECK(dtStatusSucceed(mesh.removeTile(ref)));
    FUZZ_CHECK(mesh.getTileCount() == 0);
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
    const std::vector<uint8_t> bytes(data, data + size);
    AddAndQuery(bytes);
    // As a tile of the other byte order: each step may refuse and leave it.
    std::vector<uint8_t> swapped(data, data + size);
    if (!swapped.empty())
    {
        dtNavMeshHeaderSwapEndian(swapped.data(), int(swapped.size()));
        dtNavMeshDataSwapEndian(swapped.data(), int(swapped.size()));
    }
    AddAndQuery(swapped);
    return 0;
}
