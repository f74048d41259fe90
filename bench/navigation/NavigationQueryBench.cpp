// The manager's queries beside Debian's Detour on the same 64-tile mesh:
// raycasts, position samples and paths between 10,000 random pairs (the same
// pairs on both sides), and the agents' write-back of 2,000 agents split
// over 16 jobs against the same write-back in one loop on the main thread.
#include "app/GlobalJobQueue.h"
#include "navigation/CrowdSimulation.h"
#include "navigation/DetourTileWriter.h"
#include "navigation/NavigationComponents.h"
#include "navigation/NavigationManager.h"
#include "navigation/NavigationMeshAsset.h"
#include "navigation/NavigationModule.h"
#include "object/Asset.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/types/TypeRegistry.h"
#include "peer/DetourPeerTable.h"
#include "scene/transform/Transform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

namespace
{

// Sends one list of random pairs through our manager and through the peer, then times the agents'
// write-back with and without jobs. The meshes, the pairs and the agents are function statics: the
// first benchmark that needs one builds it, and later ones share it until the process ends.
// OurMesh sets up the object system before it creates anything, and GetWriteBackScene builds on
// OurMesh. The peer benchmarks borrow the manager's query extents for raycasts and paths, so both
// sides search boxes of the same size.
constexpr float kTileSize = 16.0f;
constexpr int kGrid = 8;
constexpr int kCells = 8;
constexpr int kPairs = 10000;
constexpr int kAgents = 2000;
const float kWorld = kTileSize * float(kGrid);

struct Pair
{
    Vector3 a;
    Vector3 b;
};

const std::vector<Pair>& Pairs()
{
    // Built once and shared, which is what gives both sides identical pairs. The order in which
    // the two random coordinates of a Vector3 are drawn is left to the compiler, so the pairs may
    // differ between compilers but not between benchmarks of one build.
    static const std::vector<Pair> pairs = []
    {
        std::mt19937 random(2024);
        // Points keep half a metre from the outer edge of the 128 m world.
        std::uniform_real_distribution<float> along(0.5f, kWorld - 0.5f);
        std::vector<Pair> out;
        for (int i = 0; i < kPairs; ++i)
            out.push_back({Vector3(along(random), 0.0f, along(random)), Vector3(along(random), 0.0f, along(random))});
        return out;
    }();
    return pairs;
}

// The object system with the classes the manager and the write-back need.
void InitObjects()
{
    // The static runs the lambda once, however many callers there are. Classes are registered
    // before the id tables are built, the message registry is initialised from the finished type
    // registry, and the handler bits come after both rounds of hooks. A new class has to be
    // registered above BuildIdTables.
    static const bool done = []
    {
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterBehaviourClass();
        RegisterAssetClass();
        RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
        RegisterClass<GlobalManager>({kGlobalManagerClassId, "GlobalManager", "", true});
        RegisterClass<PerSceneManager>({kPerSceneManagerClassId, "PerSceneManager", "", true});
        RegisterNavigationClasses();
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        return true;
    }();
    (void)done;
}

NavigationManager& OurMesh()
{
    static NavigationManager* manager = []
    {
        // The classes must be registered before CreateObjectOfType can make the asset.
        InitObjects();
        auto* asset = static_cast<NavigationMeshAsset*>(
            CreateObjectOfType(NavigationMeshAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        asset->Reset();
        asset->buildParams = {kTileSize, 2.0f, 0.5f, 1.0f, 0.25f};
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
            {
                NavMeshTileData tile;
                // The bytes are copied into the tile's own array, since the written blob is a
                // temporary that ends with this loop.
                for (uint8_t b : dtWriteTile(dtMakeGridTile(x, y, kTileSize, kCells)))
                    tile.data.PushBack(b);
                asset->tiles.push_back(tile);
            }
        // The asset is complete, with all 64 tiles, before the manager is created and given it.
        // Neither is released here, so the mesh stays loaded for the benchmarks that follow.
        CreateNavigationManager();
        GetNavigationManager()->AddNavMeshData(asset);
        return GetNavigationManager();
    }();
    return *manager;
}

struct PeerMesh
{
    void* mesh = nullptr;
    void* query = nullptr;
    // Tile buffers made by the peer. They are kept for as long as the mesh, which goes on using
    // them.
    std::vector<unsigned char*> data;
};

const PeerMesh* GetPeerMesh()
{
    // Null is remembered too, so an absent peer is tested for once and each caller has to check
    // the result. The lambda names its return type because nullptr and the new object would
    // otherwise deduce different ones.
    static const PeerMesh* made = []() -> const PeerMesh*
    {
        const DetourPeerTable& peer = GetDetourPeer();
        if (!peer.ready)
            return nullptr;
        auto* m = new PeerMesh;
        m->mesh = peer.createMesh(kTileSize, kGrid * kGrid, kCells * kCells);
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
            {
                int size = 0;
                m->data.push_back(peer.buildGridTile(x, y, kTileSize, kCells, &size));
                uint32_t ref = 0;
                peer.addTile(m->mesh, m->data.back(), size, &ref);
            }
        // The node limit is the navigation code's own constant, not a number chosen for the peer.
        m->query = peer.createQuery(m->mesh, kNavigationQueryNodes);
        return m;
    }();
    return made;
}

void BM_OurRaycast(benchmark::State& state)
{
    NavigationManager& manager = OurMesh();
    const dtQueryFilter filter;
    NavigationHit hit;
    for (auto _ : state)
        for (const Pair& p : Pairs())
        {
            manager.Raycast(hit, p.a, p.b, filter);
            benchmark::DoNotOptimize(hit);
        }
}
BENCHMARK(BM_OurRaycast)->Unit(benchmark::kMillisecond);

void BM_PeerRaycast(benchmark::State& state)
{
    const PeerMesh* mesh = GetPeerMesh();
    if (!mesh)
    {
        state.SkipWithError("the Detour peer is not available");
        return;
    }
    const DetourPeerTable& peer = GetDetourPeer();
    // The manager's extents are read after the check for the peer, so our mesh is not built just
    // for a benchmark that is then skipped.
    const Vector3 extents = OurMesh().GetQueryExtents();
    for (auto _ : state)
        for (const Pair& p : Pairs())
        {
            Vector3 nearest;
            // The peer's raycast starts from a known polygon, so the start is first placed on the
            // mesh and that lookup is part of the time. The end goes in as it is, since a ray
            // needs only its direction and length.
            const uint32_t start = peer.nearestPolyBox(mesh->query, &p.a.x, &extents.x, &nearest.x);
            float normal[3];
            benchmark::DoNotOptimize(peer.raycast(mesh->query, start, &nearest.x, &p.b.x, normal));
        }
}
BENCHMARK(BM_PeerRaycast)->Unit(benchmark::kMillisecond);

void BM_OurSamplePosition(benchmark::State& state)
{
    NavigationManager& manager = OurMesh();
    const dtQueryFilter filter;
    NavigationHit hit;
    for (auto _ : state)
        for (const Pair& p : Pairs())
        {
            // The points are lifted 0.5 above the flat mesh, so there is a height to bridge, yet
            // they stay within the distance of 1.
            manager.SamplePosition(hit, p.a + Vector3(0.0f, 0.5f, 0.0f), filter, 1.0f);
            benchmark::DoNotOptimize(hit);
        }
}
BENCHMARK(BM_OurSamplePosition)->Unit(benchmark::kMillisecond);

void BM_PeerSamplePosition(benchmark::State& state)
{
    const PeerMesh* mesh = GetPeerMesh();
    if (!mesh)
    {
        state.SkipWithError("the Detour peer is not available");
        return;
    }
    const DetourPeerTable& peer = GetDetourPeer();
    // Half sizes of 1 on each axis, to match the distance of 1 in BM_OurSamplePosition.
    const float extents[3] = {1.0f, 1.0f, 1.0f};
    for (auto _ : state)
        for (const Pair& p : Pairs())
        {
            const Vector3 at = p.a + Vector3(0.0f, 0.5f, 0.0f);
            Vector3 nearest;
            benchmark::DoNotOptimize(peer.nearestPolyBox(mesh->query, &at.x, extents, &nearest.x));
        }
}
BENCHMARK(BM_PeerSamplePosition)->Unit(benchmark::kMillisecond);

void BM_OurCalculatePath(benchmark::State& state)
{
    NavigationManager& manager = OurMesh();
    const dtQueryFilter filter;
    // One path object serves all the calls, so storage that it keeps can be used again.
    NavigationPath path;
    for (auto _ : state)
        for (const Pair& p : Pairs())
            benchmark::DoNotOptimize(manager.CalculatePath(path, p.a, p.b, filter));
}
BENCHMARK(BM_OurCalculatePath)->Unit(benchmark::kMillisecond);

void BM_PeerCalculatePath(benchmark::State& state)
{
    const PeerMesh* mesh = GetPeerMesh();
    if (!mesh)
    {
        state.SkipWithError("the Detour peer is not available");
        return;
    }
    const DetourPeerTable& peer = GetDetourPeer();
    const Vector3 extents = OurMesh().GetQueryExtents();
    // The world is 64 by 64 polygons. A direct route from corner to corner crosses 127 of them, so
    // 1,024 places leave ample room for detours.
    std::vector<uint32_t> polygons(1024);
    for (auto _ : state)
        for (const Pair& p : Pairs())
        {
            Vector3 startPoint, endPoint;
            // Both ends are placed on the mesh within the timed loop, and the search then runs
            // between the placed points, not the raw ones.
            const uint32_t end = peer.nearestPolyBox(mesh->query, &p.b.x, &extents.x, &endPoint.x);
            const uint32_t start = peer.nearestPolyBox(mesh->query, &p.a.x, &extents.x, &startPoint.x);
            benchmark::DoNotOptimize(peer.findPath(mesh->query, start, end, &startPoint.x, &endPoint.x,
                                                   polygons.data(), int(polygons.size())));
        }
}
BENCHMARK(BM_PeerCalculatePath)->Unit(benchmark::kMillisecond);

// 2,000 agents in the crowd, on entities of their own, for the write-back.
struct WriteBackScene
{
    // Plain pointers to agents that are never destroyed here, so they remain valid for both
    // write-back benchmarks.
    std::vector<NavigationAgent*> agents;
};

WriteBackScene& GetWriteBackScene()
{
    static WriteBackScene* scene = []
    {
        NavigationManager& manager = OurMesh();
        // The world is set running before any entity is activated or any agent added.
        SetWorldRunning(true);
        auto* made = new WriteBackScene;
        std::mt19937 random(7);
        std::uniform_real_distribution<float> along(1.0f, kWorld - 1.0f);
        for (int i = 0; i < kAgents; ++i)
        {
            auto* entity = static_cast<Entity*>(
                CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
            // The order matters: the transform is added before its position is set, and the entity
            // is placed and active before the agent joins it.
            entity->AddComponent(static_cast<Transform*>(
                CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
            static_cast<Transform*>(entity->GetTransform())->SetLocalPosition(Vector3(along(random), 0, along(random)));
            entity->Activate();
            auto* agent = static_cast<NavigationAgent*>(
                CreateObjectOfType(NavigationAgent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
            agent->Reset();
            entity->AddComponent(agent);
            made->agents.push_back(agent);
            // Moving, so that the heading turns.
            if (agent->GetMemberHandle() != -1)
                manager.GetCrowd()->GetMember(agent->GetMemberHandle()).velocity = Vector3(1.0f, 0.0f, 0.5f);
        }
        return made;
    }();
    return *scene;
}

void BM_OurAgentWriteBack16Jobs(benchmark::State& state)
{
    WriteBackScene& scene = GetWriteBackScene();
    StartBackgroundJobQueue("Write-back bench jobs", "Write-back worker", 6);
    const int32_t jobs = AgentJobCount(int32_t(scene.agents.size()));
    std::vector<AgentJobRange> ranges(static_cast<size_t>(jobs));
    std::vector<Transform*> transforms(scene.agents.size());
    std::vector<int32_t> flags(scene.agents.size());
    // The split is made once, outside the timing. The ranges refer to the three arrays, so those
    // must keep their size and outlive the jobs.
    SplitAgentsIntoJobs(ranges.data(), jobs, scene.agents.data(), transforms.data(), flags.data(),
                        int32_t(scene.agents.size()), 1.0f / 30.0f);
    // It captures nothing, so it can be passed as a plain function, and it finds its work through
    // the data pointer and the index. Each job writes the flags of its own range, so the jobs need
    // no lock between them.
    auto body = [](void* data, uint32_t index)
    {
        const AgentJobRange& range = static_cast<const AgentJobRange*>(data)[index];
        for (int32_t i = 0; i < range.count; ++i)
            range.changeFlags[i] = range.agents[i]->SyncTransform(range.dt, range.transforms[i]);
    };
    for (auto _ : state)
    {
        JobGroup group;
        ScheduleParallelJob(group, body, ranges.data(), uint32_t(jobs), nullptr, 1);
        // Waiting here keeps the group alive until its jobs are done and stops the next iteration
        // from working on the same agents at the same time.
        WaitForJobGroup(group);
    }
    ShutdownDefaultJobQueue();
    // Reports the count that AgentJobCount really gave, whatever the benchmark's name says.
    state.counters["jobs"] = double(jobs);
}
// Wall time is needed because the work runs on other threads, and the processor time of the main
// thread would leave it out.
BENCHMARK(BM_OurAgentWriteBack16Jobs)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PeerAgentWriteBackMainThread(benchmark::State& state)
{
    // No Detour table is involved: the peer here is our own SyncTransform, called in one loop on
    // the same agents with the same time step. The difference between the two results is therefore
    // what the jobs gain, less the cost of scheduling and waiting.
    WriteBackScene& scene = GetWriteBackScene();
    std::vector<Transform*> transforms(scene.agents.size());
    std::vector<int32_t> flags(scene.agents.size());
    for (auto _ : state)
        for (size_t i = 0; i < scene.agents.size(); ++i)
            flags[i] = scene.agents[i]->SyncTransform(1.0f / 30.0f, transforms[i]);
    benchmark::DoNotOptimize(flags.data());
}
// Wall time again, so that both write-back figures come from the same clock.
BENCHMARK(BM_PeerAgentWriteBackMainThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
