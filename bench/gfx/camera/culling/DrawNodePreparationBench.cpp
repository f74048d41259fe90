/*
 * Times culling one renderer list and filling a draw node for each visible renderer, through the
 * job system and through oneTBB. Scene supplies renderables, registry entries and bounds under
 * matching indices, and FillNode is the piece of work both versions share. In the job version
 * FillInJobs is registered as a callback of renderer type 1, and PrepareDrawNodes runs on the
 * scope that the cull was scheduled for. The registration and the job queue are set up before the
 * loop and undone after it.
 */
#include "app/GlobalJobQueue.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/camera/culling/CullingJobs.h"
#include "gfx/camera/culling/DrawNodePreparation.h"
#include "gfx/view/RenderableBase.h"
#include "math/Frustum.h"

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstdlib>
#include <memory>
#include <vector>

// A camera's scene cull plus the draw-node preparation of every visible
// renderer, for 10^4 and 10^5 visible renderers at 1, 4 and 8 workers, beside
// oneTBB's parallel_for over the same node filling. The renderer type fills
// its nodes inside the jobs (its transform and bounds), as a mesh renderer
// does for meshes already on the device.

namespace
{

bool Smoke()
{
    return std::getenv("GANNET_BENCH_SMOKE") != nullptr;
}

struct BenchRenderable : RenderableBase
{
    // The 1 is the renderer type that the benchmark registers FillInJobs under, so the two numbers
    // have to change together.
    BenchRenderable() : RenderableBase(1) {}
    void Place(const Vector3& p)
    {
        m_WorldMatrix.SetTranslate(p);
        m_WorldAABB = AABB(p, Vector3(0.5f, 0.5f, 0.5f));
    }
    const Matrix4x4& World() const { return m_WorldMatrix; }
    const AABB& Bounds() const { return m_WorldAABB; }
};

void FillNode(DrawNode& node, BenchRenderable& r)
{
    node.renderable = &r;
    node.worldMatrix = r.World();
    node.previousWorldMatrix = r.World();
    node.worldBounds = r.Bounds();
    node.typeWord = r.GetRenderableFlags();
}

// Handles the entries from position up to end and takes one node slot for each, so nextNode moves
// in step with position. Both are advanced in the state itself, not in local copies. The downcast
// holds because the entries of Scene all point to BenchRenderable objects.
void FillInJobs(NodeJobState& state)
{
    for (; state.position < state.end; ++state.position)
        FillNode(state.queue->nodes[uint32_t(state.nextNode++)],
                 *static_cast<BenchRenderable*>(state.CurrentEntry().renderable));
}

// n renderables in front of a camera at the origin looking down -z, all in view.
struct Scene
{
    explicit Scene(int32_t n)
    {
        renderables = std::make_unique<BenchRenderable[]>(size_t(n));
        entries.resize(size_t(n));
        bounds.resize(size_t(n));
        for (int32_t i = 0; i < n; ++i)
        {
            // Each depth layer is a grid of 100 by 100 spaced 0.2 apart, and integer division
            // starts a new layer every 10000 items. Item 12345 lands at x = 45 * 0.2 - 10 = -1, y
            // = 23 * 0.2 - 10 = -5.4 and z = -31.
            const Vector3 p(float(i % 100) * 0.2f - 10.0f, float((i / 100) % 100) * 0.2f - 10.0f,
                            -30.0f - float(i / 10000));
            renderables[size_t(i)].Place(p);
            entries[size_t(i)].renderable = &renderables[size_t(i)];
            bounds[size_t(i)] = renderables[size_t(i)].Bounds();
        }
        Matrix4x4 projection;
        // At 90 degrees the view reaches about 30 units to each side at depth 30, while the boxes
        // reach at most 10.5, so none falls outside.
        projection.SetPerspective(90.0f, 1.0f, 1.0f, 1000.0f);
        ExtractFrustumPlanes(projection, planes);
    }
    std::unique_ptr<BenchRenderable[]> renderables;
    std::vector<RegistryEntry> entries;
    std::vector<AABB> bounds;
    FrustumPlanes planes;
};

int32_t Count(int64_t requested)
{
    // A smoke run replaces either requested size with 2048, so the 10000 and 100000 cases then do
    // equal work.
    return Smoke() ? 2048 : int32_t(requested);
}

void BM_Gannet_CullAndPrepareDrawNodes(benchmark::State& state)
{
    const int32_t n = Count(state.range(0));
    const int32_t workers = int32_t(state.range(1));
    StartBackgroundJobQueue("node bench", "nodes", workers);
    RegisterRendererTypeCallbacks(1, nullptr, &FillInJobs, nullptr, nullptr);
    Scene scene(n);
    DrawNodeQueue queue;
    int64_t nodes = 0;
    for (auto _ : state)
    {
        CameraRenderScope scope;
        CameraRenderScope::Begin(scope);
        SetCullingPlanes(scope.culling, CullingCameraData{}, 0xFFFFFFFFu, scene.planes.planes, 6);
        scope.lists[1] = RendererListDescriptor{scene.bounds.data(), scene.entries.data(), n};
        // The lists are an input of this allocation, so they are filled in first, and the arrays
        // must exist before the cull is scheduled.
        AllocateVisibleIndexArrays(scope, scope.lists);
        ScheduleSceneCulling(scope, JobGroup{});
        PrepareDrawNodes(scope, 0, queue);
        nodes = queue.GetNodeCount();
        // The queue outlives the iteration, so its nodes are dropped here, after their count has
        // been read.
        queue.nodes.ResizeUninitialized(0);
        CameraRenderScope::End(scope);
    }
    RegisterRendererTypeCallbacks(1, nullptr, nullptr, nullptr, nullptr);
    ShutdownDefaultJobQueue();
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_Gannet_CullAndPrepareDrawNodes)
    ->ArgsProduct({{10000, 100000}, {1, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peer: the same visible set filled with oneTBB over the node array.
void BM_OneTbb_PrepareDrawNodes(benchmark::State& state)
{
    const int32_t n = Count(state.range(0));
    tbb::task_arena arena(int(state.range(1)));
    Scene scene(n);
    std::vector<int32_t> visible;
    std::vector<DrawNode> nodes;
    nodes.resize(size_t(n));
    for (auto _ : state)
    {
        visible.clear();
        for (int32_t i = 0; i < n; ++i)
        {
            const AABB& box = scene.bounds[size_t(i)];
            bool inside = true;
            // The centre's signed distance plus the extent projected on the normal is negative
            // only when the whole box lies behind the plane. With normal (0, 0, -1), distance -1
            // and a box at z = -30, the sum is 30 - 1 + 0.5 = 29.5 and the box is kept.
            for (const Plane& plane : scene.planes.planes)
                inside &= Dot(plane.m_Normal, box.m_Center) + plane.m_Distance + Dot(box.m_Extent, Abs(plane.m_Normal)) >= 0.0f;
            if (inside)
                visible.push_back(i);
        }
        arena.execute(
            [&]
            {
                tbb::parallel_for(tbb::blocked_range<size_t>(0, visible.size(), 128),
                                  [&](const tbb::blocked_range<size_t>& r)
                                  {
                                      // Each k writes its own node, and nodes was sized for all n
                                      // renderers up front, so the ranges need no lock.
                                      for (size_t k = r.begin(); k != r.end(); ++k)
                                          FillNode(nodes[k], scene.renderables[size_t(visible[k])]);
                                  });
            });
        benchmark::DoNotOptimize(nodes.data());
    }
}
BENCHMARK(BM_OneTbb_PrepareDrawNodes)
    ->ArgsProduct({{10000, 100000}, {1, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
