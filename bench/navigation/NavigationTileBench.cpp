// Our tile mesh beside Debian's Detour on the same polygons: adding and
// removing 256 tiles of 484 polygons each, and decoding references with the
// polygon flag and area queries.
#include "navigation/DetourNavMesh.h"
#include "navigation/DetourTileWriter.h"
#include "peer/DetourPeer.h"
#include "platform/windows/NativeLibrary.h"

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

struct Peer
{
    PeerCreateMeshFn createMesh = nullptr;
    PeerFreeMeshFn freeMesh = nullptr;
    PeerBuildGridTileFn buildGridTile = nullptr;
    PeerFreeDataFn freeData = nullptr;
    PeerAddTileFn addTile = nullptr;
    PeerRemoveTileFn removeTile = nullptr;
    PeerPolyRefFn polyRef = nullptr;
    PeerQueryRefsFn queryRefs = nullptr;
    bool ready = false;
};

template <class F> void Bind(void* library, const char* name, F& out)
{
    out = reinterpret_cast<F>(GetNativeLibraryExport(library, name));
}

const Peer& GetPeer()
{
    static const Peer peer = []
    {
        Peer p;
        String error;
        void* library = LoadNativeLibrary(GANNET_DETOUR_PEER_LIBRARY, error);
        if (!library)
        {
            std::fprintf(stderr, "the Detour peer did not load: %s\n", error.c_str());
            return p;
        }
        Bind(library, "PeerCreateMesh", p.createMesh);
        Bind(library, "PeerFreeMesh", p.freeMesh);
        Bind(library, "PeerBuildGridTile", p.buildGridTile);
        Bind(library, "PeerFreeData", p.freeData);
        Bind(library, "PeerAddTile", p.addTile);
        Bind(library, "PeerRemoveTile", p.removeTile);
        Bind(library, "PeerPolyRef", p.polyRef);
        Bind(library, "PeerQueryRefs", p.queryRefs);
        p.ready = p.createMesh && p.freeMesh && p.buildGridTile && p.freeData && p.addTile && p.removeTile &&
                  p.polyRef && p.queryRefs;
        return p;
    }();
    return peer;
}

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

const std::vector<PeerTile>& PeerTiles()
{
    static const std::vector<PeerTile> tiles = []
    {
        std::vector<PeerTile> out;
        const Peer& peer = GetPeer();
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
    if (mesh.getTileCount() != 0)
        state.SkipWithError("tiles stayed");
}
BENCHMARK(BM_OurAddRemoveTiles)->Unit(benchmark::kMillisecond);

void BM_PeerAddRemoveTiles(benchmark::State& state)
{
    const Peer& peer = GetPeer();
    const std::vector<PeerTile>& tiles = PeerTiles();
    if (!peer.ready || tiles.empty() || !tiles[0].data)
    {
        state.SkipWithError("no Detour peer");
        return;
    }
    void* mesh = peer.createMesh(kTileSize, kGrid * kGrid, 512);
    std::vector<uint32_t> refs(tiles.size());
    for (auto _ : state)
    {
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
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_OurReferenceQueries)->Unit(benchmark::kMillisecond);

void BM_PeerReferenceQueries(benchmark::State& state)
{
    const Peer& peer = GetPeer();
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
    for (auto _ : state)
        benchmark::DoNotOptimize(peer.queryRefs(mesh, refs.data(), int(refs.size())));
    for (uint32_t ref : tileRefs)
        peer.removeTile(mesh, ref);
    peer.freeMesh(mesh);
}
BENCHMARK(BM_PeerReferenceQueries)->Unit(benchmark::kMillisecond);

} // namespace
