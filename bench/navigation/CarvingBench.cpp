// Carving's per-frame and per-job costs beside their peers: parsing, loading
// and cleaning a tile of 2,025 polygons into the working mesh against Debian
// Detour's addTile of the same grid in its own layout; collecting jobs for
// 200 unchanged carving obstacles against a loop comparing 200 versions; and
// 10^5 height queries over a height mesh of 9,940 triangles with a bounds
// tree against Detour's findNearestPoly and getPolyHeight on a grid of 5,041
// quads (10,082 detail triangles).
#include "navigation/DetourTileWriter.h"
#include "navigation/NavigationCarving.h"
#include "navigation/NavigationHeightQuery.h"
#include "navigation/NavigationObstacle.h"
#include "navigation/TilePolyMesh.h"
#include "peer/DetourPeerTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

// Times three parts of carving, each against a simpler or established counterpart. The tile pair
// works on a grid of the same size, ours as a written blob and the peer's as data from its own
// builder. The obstacle pair measures a frame in which nothing has changed. The height pair asks
// the same points of a bumpy mesh, for which BuildHeightTree makes the nodes, and of the peer's
// polygons. Meshes, tiles and queries are made before the loops, and several benchmarks check that
// the work really took place.
constexpr float kCarveBenchTileSize = 16.0f;
constexpr int kCarveBenchCells = 45;   // 2,025 polygons
constexpr int kObstacleCount = 200;
constexpr int kHeightCells = 70;       // 70 × 71 quads, 9,940 triangles
constexpr int kPeerHeightCells = 71;   // 5,041 quads
constexpr int kHeightQueries = 100000;

// range(0) 1 also cleans the mesh up, as a carve job does after cutting.
void BM_OurParseAndLoadTile(benchmark::State& state)
{
    const bool cleanup = state.range(0) != 0;
    dtTileDescription tile = dtMakeGridTile(0, 0, kCarveBenchTileSize, kCarveBenchCells);
    // Wound as built tiles are, so clean-up keeps every polygon.
    for (dtPoly& p : tile.polys)
    {
        // Exchanging corners 1 and 3 turns the order 0, 1, 2, 3 into 0, 3, 2, 1, which reverses
        // the winding. The edges then come in the order 3, 2, 1, 0, so the neighbours must be
        // reversed as well to stay with their edges.
        std::swap(p.verts[1], p.verts[3]);
        std::reverse(p.neis, p.neis + 4);
    }
    const std::vector<uint8_t> blob = dtWriteTile(tile);
    TilePolyMesh mesh;
    for (auto _ : state)
    {
        TileDataView view;
        if (!ParseTileData(blob.data(), int32_t(blob.size()), view))
        {
            state.SkipWithError("the tile does not parse");
            return;
        }
        // The argument comes to 0.016 for the 16 m tile. Init and Release bracket each iteration,
        // so no polygons carry over from one load to the next, and both are part of the measured
        // time.
        mesh.Init(kCarveBenchTileSize * 0.001f);
        mesh.LoadFromTile(TileCentre(view), view);
        if (cleanup)
            mesh.Cleanup();
        benchmark::DoNotOptimize(mesh.polys.size());
        mesh.Release();
    }
}
BENCHMARK(BM_OurParseAndLoadTile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PeerAddTile(benchmark::State& state)
{
    const DetourPeerTable& peer = GetDetourPeer();
    if (!peer.ready)
    {
        state.SkipWithError("no Detour peer");
        return;
    }
    int size = 0;
    unsigned char* data = peer.buildGridTile(0, 0, kCarveBenchTileSize, kCarveBenchCells, &size);
    void* mesh = peer.createMesh(kCarveBenchTileSize, 1, kCarveBenchCells * kCarveBenchCells);
    for (auto _ : state)
    {
        // The mesh is made for one tile, so the tile has to come out again before the next
        // iteration can add it. The measured time therefore covers adding and removing.
        uint32_t ref = 0;
        peer.addTile(mesh, data, size, &ref);
        peer.removeTile(mesh, ref);
    }
    // The mesh goes first, because the tile data it was given is still owned here and is freed
    // separately.
    peer.freeMesh(mesh);
    peer.freeData(data);
}
BENCHMARK(BM_PeerAddTile)->Unit(benchmark::kMicrosecond);

void BM_OurCollectUnchangedObstacles(benchmark::State& state)
{
    // Carving is handed plain pointers, and the unique_ptr elements keep each obstacle at its
    // address while the vector grows. Declared before carving, the obstacles are also destroyed
    // after it.
    std::vector<std::unique_ptr<NavigationObstacle>> obstacles;
    NavigationCarving carving;
    for (int i = 0; i < kObstacleCount; ++i)
    {
        obstacles.push_back(std::make_unique<NavigationObstacle>(kNavigationCategory, 0));
        int32_t handle = -1;
        carving.AddObstacle(obstacles.back().get(), &handle);
    }
    // The first collection takes every version; no navigation data is loaded, so it makes no job.
    carving.CollectJobs();
    for (auto _ : state)
    {
        carving.CollectJobs();
        benchmark::DoNotOptimize(carving.GetJobs().size());
    }
    if (!carving.GetJobs().empty())
        state.SkipWithError("a job was made");
}
BENCHMARK(BM_OurCollectUnchangedObstacles);

void BM_PeerCompareVersions(benchmark::State& state)
{
    std::vector<uint32_t> current(kObstacleCount, 7), seen(kObstacleCount, 7);
    for (auto _ : state)
    {
        // Passing the pointer out makes the compiler assume that the versions may have changed, so
        // it cannot drop the comparisons. Both lists hold 7 throughout, so the branch is never
        // taken and only the comparing is timed.
        benchmark::DoNotOptimize(current.data());
        uint32_t changed = 0;
        for (int i = 0; i < kObstacleCount; ++i)
            if (current[size_t(i)] != seen[size_t(i)])
            {
                seen[size_t(i)] = current[size_t(i)];
                ++changed;
            }
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(BM_PeerCompareVersions);

float BumpHeight(float x, float z)
{
    // The result stays within -0.4 and 0.4, inside the half height of 0.5 that BM_OurHeightQuery
    // gives the bounds and below the query points at 0.5.
    return 0.2f * std::sin(x * 0.9f) + 0.2f * std::cos(z * 1.1f);
}

// Leaves of at most eight triangles; an inner node's start is minus its subtree's node count.
void BuildHeightTree(NavMeshHeightMesh& mesh, int32_t first, int32_t last)
{
    NavMeshHeightMeshNode node = {};
    node.min = Vector3(1e30f, 1e30f, 1e30f);
    // The box starts inside out, so the first vertex sets both ends on each axis.
    node.max = -node.min;
    for (int32_t t = first; t < last; ++t)
        for (int k = 0; k < 3; ++k)
        {
            const Vector3& v = mesh.vertices[uint32_t(mesh.indices[uint32_t(t * 3 + k)])];
            for (int a = 0; a < 3; ++a)
            {
                node.min[a] = std::min(node.min[a], v[a]);
                node.max[a] = std::max(node.max[a], v[a]);
            }
        }
    if (last - first <= 8)
    {
        node.triangleStart = first;
        node.triangleCount = last - first;
        mesh.nodes.PushBack(node);
        return;
    }
    // The place is kept as an index, since the pushes in the recursion may move the array and
    // would leave a reference dangling.
    const uint32_t at = mesh.nodes.size();
    mesh.nodes.PushBack(node);
    // The list is halved by index without sorting, which works because neighbouring triangles
    // already lie close together in it. The 9,940 triangles are halved eleven times, giving 2,048
    // leaves of 4 or 5 triangles and 4,095 nodes in all.
    const int32_t middle = first + (last - first) / 2;
    BuildHeightTree(mesh, first, middle);
    BuildHeightTree(mesh, middle, last);
    // Both subtrees are in place by now, so the difference counts this node and everything below
    // it. With 16 triangles the root at 0 is followed by two leaves and gets -3, and adding 3 to
    // its index passes the whole subtree.
    mesh.nodes[at].triangleStart = -int32_t(mesh.nodes.size() - at);
}

std::vector<Vector3> HeightQueryPoints()
{
    std::vector<Vector3> points;
    uint32_t s = 987;
    for (int i = 0; i < kHeightQueries; ++i)
    {
        // The unsigned product wraps at 32 bits by design. The top 24 bits fit a float exactly and
        // give a fraction below 1, so coordinates run from 0.5 to 15.5 and keep clear of the
        // tile's edge; a fraction of one half gives 8. The fixed seed gives both height benchmarks
        // the same points.
        s = s * 1664525u + 1013904223u;
        const float x = 0.5f + float(s >> 8) / float(1 << 24) * (kCarveBenchTileSize - 1.0f);
        s = s * 1664525u + 1013904223u;
        const float z = 0.5f + float(s >> 8) / float(1 << 24) * (kCarveBenchTileSize - 1.0f);
        points.push_back(Vector3(x, 0.5f, z));
    }
    return points;
}

void BM_OurHeightQuery(benchmark::State& state)
{
    NavigationVector<NavMeshHeightMesh> meshes(1);
    NavMeshHeightMesh& mesh = meshes[0];
    const float step = kCarveBenchTileSize / float(kHeightCells);
    for (int j = 0; j <= kHeightCells + 1; ++j)
        for (int i = 0; i <= kHeightCells; ++i)
        {
            // There are 71 rows of quads but 70 columns, so z is scaled by 70/71 to make the rows
            // fill the same 16 m.
            const float x = float(i) * step, z = float(j) * step * float(kHeightCells) / float(kHeightCells + 1);
            mesh.vertices.PushBack(Vector3(x, BumpHeight(x, z), z));
        }
    for (int j = 0; j <= kHeightCells; ++j)
        for (int i = 0; i < kHeightCells; ++i)
        {
            // A row has 71 vertices. The first quad has a = 0, b = 1, c = 71 and d = 72, giving
            // triangles 0, 71, 72 and 0, 72, 1, both with their normals upwards.
            const int32_t a = j * (kHeightCells + 1) + i, b = a + 1, c = a + kHeightCells + 1, d = c + 1;
            for (int32_t k : {a, c, d, a, d, b})
                mesh.indices.PushBack(k);
        }
    BuildHeightTree(mesh, 0, int32_t(mesh.indices.size() / 3));
    mesh.bounds = AABB(Vector3(kCarveBenchTileSize * 0.5f, 0, kCarveBenchTileSize * 0.5f),
                       Vector3(kCarveBenchTileSize * 0.5f, 0.5f, kCarveBenchTileSize * 0.5f));
    DynamicArray<NavMeshHeightmapRef> terrains(kNavigationArrayCategory);
    NavigationHeightQuery query;
    query.SetParameters(0.5f, 0.05f);
    query.SetSurfaceData(1, &meshes, &terrains);
    const std::vector<Vector3> points = HeightQueryPoints();
    for (auto _ : state)
    {
        int found = 0;
        // Each point is copied, so a change that GetHeight makes to it cannot reach the next
        // iteration.
        for (Vector3 p : points)
            found += query.GetHeight(p) ? 1 : 0;
        if (found < kHeightQueries / 2)
            state.SkipWithError("the queries found no ground");
        benchmark::DoNotOptimize(found);
    }
    state.counters["triangles"] = double(mesh.indices.size() / 3);
}
BENCHMARK(BM_OurHeightQuery)->Unit(benchmark::kMillisecond);

void BM_PeerHeightQuery(benchmark::State& state)
{
    const DetourPeerTable& peer = GetDetourPeer();
    if (!peer.ready)
    {
        state.SkipWithError("no Detour peer");
        return;
    }
    int size = 0;
    unsigned char* data = peer.buildGridTile(0, 0, kCarveBenchTileSize, kPeerHeightCells, &size);
    void* mesh = peer.createMesh(kCarveBenchTileSize, 1, kPeerHeightCells * kPeerHeightCells);
    uint32_t ref = 0;
    peer.addTile(mesh, data, size, &ref);
    void* query = peer.createQuery(mesh, 512);
    const std::vector<Vector3> points = HeightQueryPoints();
    for (auto _ : state)
    {
        int found = 0;
        for (const Vector3& p : points)
            found += std::isnan(peer.polyHeight(query, &p.x)) ? 0 : 1;
        if (found < kHeightQueries / 2)
            state.SkipWithError("the peer found no ground");
        benchmark::DoNotOptimize(found);
    }
    peer.freeQuery(query);
    peer.removeTile(mesh, ref);
    peer.freeMesh(mesh);
    peer.freeData(data);
}
BENCHMARK(BM_PeerHeightQuery)->Unit(benchmark::kMillisecond);

} // namespace
