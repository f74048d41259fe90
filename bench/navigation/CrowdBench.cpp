// The crowd and the path search beside Debian's DetourCrowd and Detour on
// the same polygons: 1,000 members walking across a mesh of 64 tiles (one
// update per iteration, three workers on our side, one thread on the
// peer's), and a whole path search over a tile of 2,025 polygons.
#include "app/GlobalJobQueue.h"
#include "navigation/CrowdSimulation.h"
#include "navigation/DetourNavMesh.h"
#include "navigation/DetourTileWriter.h"
#include "peer/DetourPeerTable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace
{

// Runs a whole crowd and a single path search, on our side and on the peer's, over grids with
// equal sizes and cell counts. The crowd pair shares MemberPlaces, so both crowds start from the
// same block and head for the same targets, and the fixed iteration count makes both simulate the
// same stretch of time. The search pair uses the same two end points. Tile data is owned by the
// benchmark and has to outlive the mesh that uses it.
constexpr float kTileSize = 16.0f;
constexpr int kGrid = 8;    // 8 × 8 tiles
constexpr int kCells = 8;   // 64 polygons a tile
constexpr int kMembers = 1000;
constexpr int kFrames = 300;
constexpr float kFrameTime = 1.0f / 30.0f;
constexpr int kSearchCells = 45;   // 2,025 polygons
constexpr float kSearchTileSize = 90.0f;
const dtNavMeshParams kParams = {kTileSize, 2.0f, 0.5f, 1.0f, 0.25f};

// Member i starts on a block in one corner and walks to the mirrored place.
void MemberPlaces(int i, float* start, float* target)
{
    const float world = kTileSize * float(kGrid);
    // Rows hold 40 members, 3 m apart in x and 2 m in z, so 1,000 members fill 25 rows. Member 0
    // goes from (3, 3) to (125, 125) and member 999 from (120, 51) to (8, 77), all within the 128
    // m world.
    start[0] = 3.0f + float(i % 40) * 3.0f;
    start[1] = 0.0f;
    start[2] = 3.0f + float(i / 40) * 2.0f;
    target[0] = world - start[0];
    target[1] = 0.0f;
    target[2] = world - start[2];
}

void BM_OurCrowdUpdate(benchmark::State& state)
{
    // The mesh is given pointers into these buffers. Growing the outer vector moves the inner
    // vectors but not their bytes, so the pointers hold, and being declared before the mesh the
    // buffers are destroyed after it.
    std::vector<std::vector<uint8_t>> blobs;
    dtNavMesh mesh;
    mesh.init(kParams);
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x)
        {
            blobs.push_back(dtWriteTile(dtMakeGridTile(x, y, kTileSize, kCells)));
            mesh.addTile(blobs.back().data(), int(blobs.back().size()), 0, 1);
        }
    StartBackgroundJobQueue("Crowd bench jobs", "Crowd worker", 3);
    {
        // The crowd has a scope of its own, so it is gone before the job queue is shut down.
        CrowdSimulation crowd;
        crowd.Init(4);
        crowd.SetNavMesh(&mesh, nullptr, 0.5f, 4096);
        for (int i = 0; i < kMembers; ++i)
        {
            float start[3], target[3];
            MemberPlaces(i, start, target);
            CrowdHandle h = -1;
            crowd.AllocateMemberSlot(h);
            CrowdMember& m = crowd.GetMember(h);
            const dtQueryFilter filter;
            dtPolyRef polygon = 0;
            Vector3 nearest;
            // The start is moved onto the mesh first, because the corridor and the position must
            // begin at the same point, and the corridor needs the polygon beneath it.
            crowd.GetMainQuery()->findNearestPoly(start, crowd.GetPlacementExtents(), &filter, &polygon, &nearest.x);
            m.corridor.Init(&mesh, 32);
            m.corridor.Reset(polygon, nearest);
            m.position = nearest;
            m.params = {0.5f, 2.0f, 8.0f, 3.0f, 0.0f, 0xffffffffu, 50, kUpdateAutoBraking | kUpdateAutoReplan, 0};
            crowd.RequestMoveTarget(h, Vector3(target[0], target[1], target[2]));
        }
        // Each iteration moves the same crowd on by one frame, so iterations are not repeats of
        // one another. The 300 frames make 10 s of simulated time.
        for (auto _ : state)
            crowd.Update(kFrameTime);
    }
    ShutdownDefaultJobQueue();
}
BENCHMARK(BM_OurCrowdUpdate)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

void BM_PeerCrowdUpdate(benchmark::State& state)
{
    const DetourPeerTable& peer = GetDetourPeer();
    if (!peer.ready)
    {
        state.SkipWithError("the Detour peer is not available");
        return;
    }
    // Room for 64 tiles of 64 polygons each, the whole grid and nothing more.
    void* mesh = peer.createMesh(kTileSize, kGrid * kGrid, kCells * kCells);
    std::vector<unsigned char*> data;
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x)
        {
            int size = 0;
            data.push_back(peer.buildGridTile(x, y, kTileSize, kCells, &size));
            uint32_t ref = 0;
            peer.addTile(mesh, data.back(), size, &ref);
        }
    void* crowd = peer.createCrowd(mesh, kMembers, 0.5f);
    for (int i = 0; i < kMembers; ++i)
    {
        float start[3], target[3];
        MemberPlaces(i, start, target);
        // The 0.5 and 3.0 are the values that also stand in the member parameters of
        // BM_OurCrowdUpdate and have to change together with them.
        peer.addAgent(crowd, start, 0.5f, 3.0f, target);
    }
    for (auto _ : state)
        peer.updateCrowd(crowd, kFrameTime);
    peer.freeCrowd(crowd);
    peer.freeMesh(mesh);
    for (unsigned char* d : data)
        peer.freeData(d);
}
BENCHMARK(BM_PeerCrowdUpdate)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

void BM_OurSlicedSearch(benchmark::State& state)
{
    std::vector<uint8_t> blob = dtWriteTile(dtMakeGridTile(0, 0, kSearchTileSize, kSearchCells));
    dtNavMesh mesh;
    const dtNavMeshParams params = {kSearchTileSize, 2.0f, 0.5f, 1.0f, 0.25f};
    mesh.init(params);
    mesh.addTile(blob.data(), int(blob.size()), 0, 1);
    dtNavMeshQuery query;
    query.init(&mesh, 4096);
    // Cells are 2 m wide, so these are the centres of the first and last cells. Crossing from
    // polygon to neighbour takes at least 44 + 44 steps, or 89 polygons, well within the 256
    // places of the path.
    const float start[3] = {1.0f, 0.0f, 1.0f}, end[3] = {89.0f, 0.0f, 89.0f};
    const float extents[3] = {0.5f, 1.0f, 0.5f};
    const dtQueryFilter filter;
    dtPolyRef startRef = 0, endRef = 0;
    query.findNearestPoly(start, extents, &filter, &startRef, nullptr);
    query.findNearestPoly(end, extents, &filter, &endRef, nullptr);
    std::vector<dtPolyRef> path(256);
    int count = 0;
    for (auto _ : state)
    {
        // One iteration is a complete search: it is started, advanced by at most 100 steps at a
        // time until it is no longer in progress, and then finalised, which writes the path and
        // its length.
        dtStatus status = query.initSlicedFindPath(startRef, endRef, start, end, &filter);
        while (dtStatusInProgress(status))
            status = query.updateSlicedFindPath(100, nullptr);
        query.finalizeSlicedFindPath(path.data(), &count, int(path.size()));
        benchmark::DoNotOptimize(count);
    }
    state.counters["polygons"] = double(count);
}
BENCHMARK(BM_OurSlicedSearch)->Unit(benchmark::kMicrosecond);

void BM_PeerFindPath(benchmark::State& state)
{
    const DetourPeerTable& peer = GetDetourPeer();
    if (!peer.ready)
    {
        state.SkipWithError("the Detour peer is not available");
        return;
    }
    void* mesh = peer.createMesh(kSearchTileSize, 1, kSearchCells * kSearchCells);
    int size = 0;
    unsigned char* data = peer.buildGridTile(0, 0, kSearchTileSize, kSearchCells, &size);
    uint32_t tileRef = 0;
    peer.addTile(mesh, data, size, &tileRef);
    void* query = peer.createQuery(mesh, 4096);
    const float start[3] = {1.0f, 0.0f, 1.0f}, end[3] = {89.0f, 0.0f, 89.0f};
    // The end polygons are looked up once before the loop, as on our side, so only the search is
    // timed.
    const uint32_t startRef = peer.nearestPoly(query, start), endRef = peer.nearestPoly(query, end);
    std::vector<uint32_t> path(256);
    int count = 0;
    for (auto _ : state)
    {
        count = peer.findPath(query, startRef, endRef, start, end, path.data(), int(path.size()));
        benchmark::DoNotOptimize(count);
    }
    // The same counter as in BM_OurSlicedSearch, so the lengths of the two paths can be compared.
    state.counters["polygons"] = double(count);
    peer.freeQuery(query);
    peer.freeMesh(mesh);
    peer.freeData(data);
}
BENCHMARK(BM_PeerFindPath)->Unit(benchmark::kMicrosecond);

} // namespace
