// Our tile mesh beside Debian's Detour on the same polygons: adding and
// removing 256 tiles of 484 polygons each, and decoding references with the
// polygon flag and area queries.
#include "navigation/DetourNavMesh.h"
#include "navigation/DetourTileWriter.h"
#include "peer/DetourPeerTable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace
{

constexpr float kTileSize = 16.0f;
constexpr int kGrid = 16;   // 16 × 16 tiles
constexpr int kCells = 22;  // 484 polygons a tile
constexpr int kLookups = 1000000;
const dtNavMeshParams kParams = {kTileSize, 2.0f, 0.5f, 1.0f, 0.25f};

// Built on the first call and kept for the life of the process, so the benchmarks share one set
// and the building stays outside their timed loops. The row is the outer loop, so tile (x, y) is
// entry y * 16 + x: tile (12, 1) is entry 28.
std::vector<std::vector<uint8_t>>& OurTiles()
{
    static std::vector<std::vector<uint8_t>> tiles = []
    {
        std::vector<std::vector<uint8_t>> out;
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
                out.push_back(dtWriteTile(dtMakeGridTile(x, y, kTileSize, kCells)));
        return out;
    }();
    return tiles;
}

struct PeerTile
{
    unsigned char* data;
    int size;
};

// Empty when the peer is not ready; otherwise 256 entries, where a failed build shows as a null
// data pointer. The peer's mesh only borrows these buffers, so the same bytes can be added again
// in each round.
const std::vector<PeerTile>& PeerTiles()
{
    static const std::vector<PeerTile> tiles = []
    {
        std::vector<PeerTile> out;
        const DetourPeerTable& peer = GetDetourPeer();
        if (!peer.ready)
            return out;
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
            {
                PeerTile tile = {};
                tile.data = peer.buildGridTile(x, y, kTileSize, kCells, &tile.size);
                out.push_back(tile);
            }
        return out;
    }();
    return tiles;
}

void BM_OurAddRemoveTiles(benchmark::State& state)
{
    std::vector<std::vector<uint8_t>>& tiles = OurTiles();
    dtNavMesh mesh;
    mesh.init(kParams, kGrid * kGrid);
    std::vector<dtTileRef> refs(tiles.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < tiles.size(); ++i)
            mesh.addTile(tiles[i].data(), int(tiles[i].size()), 0, 1, &refs[i]);
        for (dtTileRef ref : refs)
            mesh.removeTile(ref);
    }
    // A removal that fails leaves its tile in the mesh. Counting after the loop finds this without
    // a check inside the timed part.
    if (mesh.getTileCount() != 0)
        state.SkipWithError("tiles stayed");
}
BENCHMARK(BM_OurAddRemoveTiles)->Unit(benchmark::kMillisecond);

void BM_PeerAddRemoveTiles(benchmark::State& state)
{
    const DetourPeerTable& peer = GetDetourPeer();
    const std::vector<PeerTile>& tiles = PeerTiles();
    if (!peer.ready || tiles.empty() || !tiles[0].data)
    {
        state.SkipWithError("no Detour peer");
        return;
    }
    // The 484 polygons of a tile must fit the 512 given here. That takes 9 bits of a 32-bit
    // reference, 256 tiles take 8, and 15 stay for the salt.
    void* mesh = peer.createMesh(kTileSize, kGrid * kGrid, 512);
    std::vector<uint32_t> refs(tiles.size());
    for (auto _ : state)
    {
        // Detour changes a slot's salt on removal, so the references of the last round are stale
        // and must be written anew before the second loop reads them.
        for (size_t i = 0; i < tiles.size(); ++i)
            peer.addTile(mesh, tiles[i].data, tiles[i].size, &refs[i]);
        for (uint32_t ref : refs)
            peer.removeTile(mesh, ref);
    }
    peer.freeMesh(mesh);
}
BENCHMARK(BM_PeerAddRemoveTiles)->Unit(benchmark::kMillisecond);

// References spread over all tiles and polygons, in a fixed scattered order.
template <class Ref, class MakeRef> std::vector<Ref> ScatteredRefs(MakeRef&& make)
{
    std::vector<Ref> refs(kLookups);
    // The fixed seed gives both meshes the same sequence of tile and polygon pairs. The unsigned
    // product wraps at 32 bits: the first state is 87628868, whose bits from 8 up give tile 28 and
    // from 20 up give polygon 83. Taking the two indices from different bits keeps them from
    // moving in step.
    uint32_t state = 12345;
    for (Ref& ref : refs)
    {
        state = state * 1664525u + 1013904223u;
        ref = make(int((state >> 8) % (kGrid * kGrid)), int((state >> 20) % (kCells * kCells)));
    }
    return refs;
}

void BM_OurReferenceQueries(benchmark::State& state)
{
    std::vector<std::vector<uint8_t>>& tiles = OurTiles();
    dtNavMesh mesh;
    mesh.init(kParams, kGrid * kGrid);
    std::vector<dtTileRef> tileRefs(tiles.size());
    for (size_t i = 0; i < tiles.size(); ++i)
        mesh.addTile(tiles[i].data(), int(tiles[i].size()), 0, 1, &tileRefs[i]);
    // The OR works only while the polygon bits of a tile reference are zero.
    const std::vector<dtPolyRef> refs =
        ScatteredRefs<dtPolyRef>([&](int tile, int poly) { return tileRefs[tile] | dtPolyRef(poly); });
    for (auto _ : state)
    {
        uint32_t sum = 0;
        for (dtPolyRef ref : refs)
        {
            const dtMeshTile* tile;
            const dtPoly* poly;
            if (dtStatusFailed(mesh.getTileAndPolyByRef(ref, &tile, &poly)))
                continue;
            uint32_t flags = 0;
            uint8_t area = 0;
            mesh.getPolyFlags(ref, &flags);
            mesh.getPolyArea(ref, &area);
            sum += flags + area;
        }
        // Without a use of the sum the compiler could drop the queries, as nothing else reads
        // their results.
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_OurReferenceQueries)->Unit(benchmark::kMillisecond);

void BM_PeerReferenceQueries(benchmark::State& state)
{
    const DetourPeerTable& peer = GetDetourPeer();
    const std::vector<PeerTile>& tiles = PeerTiles();
    if (!peer.ready || tiles.empty() || !tiles[0].data)
    {
        state.SkipWithError("no Detour peer");
        return;
    }
    void* mesh = peer.createMesh(kTileSize, kGrid * kGrid, 512);
    std::vector<uint32_t> tileRefs(tiles.size());
    for (size_t i = 0; i < tiles.size(); ++i)
        peer.addTile(mesh, tiles[i].data, tiles[i].size, &tileRefs[i]);
    const std::vector<uint32_t> refs =
        ScatteredRefs<uint32_t>([&](int tile, int poly) { return peer.polyRef(mesh, tileRefs[tile], poly); });
    // All the lookups run inside one call, so the cost of the function pointer is paid once per
    // round and not once per reference.
    for (auto _ : state)
        benchmark::DoNotOptimize(peer.queryRefs(mesh, refs.data(), int(refs.size())));
    for (uint32_t ref : tileRefs)
        peer.removeTile(mesh, ref);
    peer.freeMesh(mesh);
}
BENCHMARK(BM_PeerReferenceQueries)->Unit(benchmark::kMillisecond);

} // namespace
