// One carve job beside its peer: our rebuild of a tile of 2,025 polygons cut
// by 8 box obstacles (working copies, hulls, cutting, snapping, detail meshes
// and the new blob) against Debian DetourTileCache's buildNavMeshTile of one
// flat 128 × 128-cell layer of the same 16 m tile with the same 8 boxes
// (decompressing, rasterising the obstacles, regions, contours, polygons and
// the tile). The peer's layer is stored uncompressed, which only spares it time.
#include "navigation/CarvedTileRebuild.h"
#include "navigation/DetourAlloc.h"
#include "navigation/DetourTileWriter.h"
#include "peer/DetourPeerTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{

constexpr float kRebuildBenchTileSize = 16.0f;
constexpr int kRebuildBenchCells = 45;       // 2,025 polygons
constexpr int kRebuildBenchPeerCells = 128;  // layer cells of 0.125 m
constexpr int kRebuildBenchBoxes = 8;

// Min x, y, z and max x, y, z of the 8 boxes: 0.8 m wide, 2 m high, two rows of four.
std::vector<float> RebuildBenchBoxes()
{
    std::vector<float> boxes;
    for (int i = 0; i < kRebuildBenchBoxes; ++i)
    {
        const float x = 2.3f + float(i % 4) * 3.7f, z = 4.1f + float(i / 4) * 7.3f;
        for (float v : {x - 0.4f, -0.5f, z - 0.4f, x + 0.4f, 1.5f, z + 0.4f})
            boxes.push_back(v);
    }
    return boxes;
}

void BM_OurRebuildCarvedTile(benchmark::State& state)
{
    dtTileDescription tile = dtMakeGridTile(0, 0, kRebuildBenchTileSize, kRebuildBenchCells);
    // Wound as built tiles are.
    for (dtPoly& p : tile.polys)
    {
        std::swap(p.verts[1], p.verts[3]);
        std::reverse(p.neis, p.neis + 4);
    }
    const std::vector<uint8_t> blob = dtWriteTile(tile);
    const std::vector<float> boxes = RebuildBenchBoxes();
    std::vector<CarveShape> shapes;
    for (int i = 0; i < kRebuildBenchBoxes; ++i)
    {
        const Vector3 lo(boxes[size_t(i) * 6], boxes[size_t(i) * 6 + 1], boxes[size_t(i) * 6 + 2]);
        const Vector3 hi(boxes[size_t(i) * 6 + 3], boxes[size_t(i) * 6 + 4], boxes[size_t(i) * 6 + 5]);
        CarveShape s{};
        s.kind = kCarveShapeBox;
        s.centre = (lo + hi) * 0.5f;
        s.extents = (hi - lo) * 0.5f;
        s.axisX = Vector3(1, 0, 0);
        s.axisY = Vector3(0, 1, 0);
        s.axisZ = Vector3(0, 0, 1);
        s.boundsMin = lo;
        s.boundsMax = hi;
        shapes.push_back(s);
    }
    int32_t polygons = 0;
    for (auto _ : state)
    {
        uint8_t* data = nullptr;
        int32_t size = 0;
        const int32_t status = RebuildCarvedTile(&data, &size, blob.data(), int32_t(blob.size()), int32_t(shapes.size()),
                                                 shapes.data(), 2.0f, 0.25f, kRebuildBenchTileSize);
        if (status != kTileCarveRebuilt || !data)
        {
            state.SkipWithError("the tile was not carved");
            return;
        }
        polygons = reinterpret_cast<const dtMeshHeader*>(data)->polyCount;
        dtFree(data);
    }
    state.counters["polygons"] = double(polygons);
}
BENCHMARK(BM_OurRebuildCarvedTile)->Unit(benchmark::kMicrosecond);

void BM_PeerTileCacheRebuild(benchmark::State& state)
{
    const DetourPeerTable& peer = GetDetourPeer();
    if (!peer.ready)
    {
        state.SkipWithError("no Detour peer");
        return;
    }
    const std::vector<float> boxes = RebuildBenchBoxes();
    void* bench = peer.createTileCacheBench(kRebuildBenchTileSize, kRebuildBenchPeerCells, boxes.data(),
                                            kRebuildBenchBoxes);
    if (!bench)
    {
        state.SkipWithError("the peer's tile cache could not be made");
        return;
    }
    int polygons = 0;
    for (auto _ : state)
        polygons = peer.rebuildTileCacheTile(bench);
    state.counters["polygons"] = double(polygons);
    peer.freeTileCacheBench(bench);
}
BENCHMARK(BM_PeerTileCacheRebuild)->Unit(benchmark::kMicrosecond);

} // namespace
