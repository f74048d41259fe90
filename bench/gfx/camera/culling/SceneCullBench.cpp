/*
 * Times scene culling at two scales: one large list on a single thread, and several lists split
 * over worker threads. Scene makes random boxes with layers, and Parameters gives every benchmark
 * the same planes, layer mask and cull distances. The single-thread benchmarks share one Scene and
 * collect the indices that pass the layer, plane and distance tests, each written in a different
 * form. The multi-thread pair shares the scenes of FiveLists, and both versions wait for their
 * jobs to finish before the next iteration reuses the output storage.
 */
#include "app/GlobalJobQueue.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/camera/culling/CullingFilters.h"
#include "gfx/camera/culling/CullingJobs.h"
#include "math/Frustum.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

// The scene-cull filter chain (layer and level of detail, planes, distance) on
// one thread against the same tests written plainly with glm over an array of
// structs, and a loop of the per-box four-plane test; then the whole scene
// cull over five lists with the job system against oneTBB's parallel_for.

namespace {

bool Smoke() { return std::getenv("GANNET_BENCH_SMOKE") != nullptr; }

// Entries and bounds are parallel arrays: index i means the same renderer in both, and it is also
// the value the filters put out. The fixed seed makes two scenes of equal size hold equal boxes
// and layers.
struct Scene
{
    explicit Scene(size_t n)
    {
        std::mt19937 random(11);
        // The volume reaches beyond the view: z runs from 40, behind a camera that looks down -z,
        // to -260, past the far distance of 200, so the plane test has boxes to reject.
        std::uniform_real_distribution<float> xy(-150.0f, 150.0f), z(-260.0f, 40.0f), size(0.2f, 2.0f);
        std::uniform_int_distribution<int32_t> layer(0, 7);
        entries.resize(n);
        bounds.resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            entries[i].renderable = reinterpret_cast<RenderableBase*>(&entries[i]); // never read by the scene filters
            entries[i].layer = layer(random);
            bounds[i] = AABB(Vector3(xy(random), xy(random), z(random)), Vector3(size(random), size(random), size(random)));
        }
    }
    std::vector<RegistryEntry> entries;
    std::vector<AABB> bounds;
};

void Parameters(CullingParameters& parameters)
{
    Matrix4x4 projection;
    projection.SetPerspective(60.0f, 16.0f / 9.0f, 0.3f, 200.0f);
    FrustumPlanes planes;
    ExtractFrustumPlanes(projection, planes);
    // The mask clears bit 5, so the boxes on that layer, about one in eight, fail the layer test.
    SetCullingPlanes(parameters, CullingCameraData{}, ~(1u << 5), planes.planes, 6);
    parameters.layerCullMode = kLayerCullSpherical;
    // Limits are set for layers 2 and 3 alone; the handwritten loops below take a distance of 0 to
    // mean no limit.
    parameters.layerCullDistances[2] = 80.0f;
    parameters.layerCullDistances[3] = 120.0f;
}

size_t EntryCount() { return Smoke() ? 4096 : 1000000; }

// Built on first use and then shared, so the single-thread benchmarks read the same boxes from the
// same memory.
const Scene& SharedScene()
{
    static const Scene scene(EntryCount());
    return scene;
}

// ---- one thread -----------------------------------------------------------

// What a scene-cull range job runs: the three filters in one pass.
void BM_Gannet_SceneCullFilterChain(benchmark::State& state)
{
    const Scene& scene = SharedScene();
    CullingParameters parameters;
    Parameters(parameters);
    // One slot for each entry, so the output fits even when nothing is culled.
    std::vector<int32_t> storage(scene.entries.size());
    for (auto _ : state)
    {
        IndexList out{storage.data(), 0};
        CullRangeByLayerLodPlanesAndDistance(parameters, scene.entries.data(), scene.bounds.data(), 0,
                                             int32_t(scene.entries.size()), out);
        benchmark::DoNotOptimize(out.count);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.entries.size()));
}
BENCHMARK(BM_Gannet_SceneCullFilterChain)->Unit(benchmark::kMicrosecond);

// The filters one after another, as the occlusion path and the caster culls chain them.
void BM_Gannet_SceneCullFiltersInTurn(benchmark::State& state)
{
    const Scene& scene = SharedScene();
    CullingParameters parameters;
    Parameters(parameters);
    std::vector<int32_t> storage(scene.entries.size());
    for (auto _ : state)
    {
        IndexList out{storage.data(), 0};
        CullRangeByLayerAndLod(parameters, scene.entries.data(), 0, int32_t(scene.entries.size()), out);
        // From here on out is input as well as output: the layer pass has filled it, and the plane
        // and distance filters narrow it in place. The layer pass therefore has to come first.
        FilterByPlanes(parameters, scene.bounds.data(), out);
        FilterByCullDistance(parameters, scene.entries.data(), scene.bounds.data(), out);
        benchmark::DoNotOptimize(out.count);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.entries.size()));
}
BENCHMARK(BM_Gannet_SceneCullFiltersInTurn)->Unit(benchmark::kMicrosecond);

// The plain form: one struct per renderer, glm vectors, six planes one after another.
struct PlainRenderer
{
    glm::vec3 center;
    glm::vec3 extent;
    int32_t layer;
    bool alive;
    bool excluded;
    uint16_t group;
};

void BM_GlmPlain_SceneCullFilterChain(benchmark::State& state)
{
    const Scene& scene = SharedScene();
    CullingParameters parameters;
    Parameters(parameters);
    // The conversion to this layout happens before the timed loop and does not count towards the
    // result.
    std::vector<PlainRenderer> renderers(scene.entries.size());
    for (size_t i = 0; i < renderers.size(); ++i)
    {
        const AABB& b = scene.bounds[i];
        renderers[i] = {glm::vec3(b.m_Center.x, b.m_Center.y, b.m_Center.z),
                        glm::vec3(b.m_Extent.x, b.m_Extent.y, b.m_Extent.z), scene.entries[i].layer, true, false, 0};
    }
    glm::vec4 planes[6];
    for (int p = 0; p < 6; ++p)
        planes[p] = glm::vec4(parameters.planes[p].m_Normal.x, parameters.planes[p].m_Normal.y,
                              parameters.planes[p].m_Normal.z, parameters.planes[p].m_Distance);
    const glm::vec3 camera(0.0f);
    std::vector<int32_t> out(renderers.size());
    for (auto _ : state)
    {
        int32_t n = 0;
        for (size_t i = 0; i < renderers.size(); ++i)
        {
            const PlainRenderer& r = renderers[i];
            // Shifting the mask by the layer brings that layer's bit to the lowest place; for
            // layer 5 the bit is 0 and the renderer is skipped.
            if (!((parameters.cullingMask >> r.layer) & 1u) || !r.alive || r.excluded)
                continue;
            bool inside = true;
            for (const glm::vec4& plane : planes)
            {
                const glm::vec3 n3(plane);
                // Adding the projected extent measures the corner that lies farthest along the
                // normal, so a box that straddles the plane stays. With normal (0, 0, -1),
                // distance -0.3, centre z = 1 and half-depth 2, the sum is -1 - 0.3 + 2 = 0.7 and
                // the box is kept.
                if (glm::dot(n3, r.center) + plane.w + glm::dot(glm::abs(n3), r.extent) < 0.0f)
                {
                    inside = false;
                    break;
                }
            }
            if (!inside)
                continue;
            const float d = parameters.layerCullDistances[r.layer];
            if (d != 0.0f)
            {
                const glm::vec3 delta = r.center - camera;
                // Comparing squares spares a square root, and the distance is taken to the centre,
                // not to the nearest face. A centre at (0, 0, -90) gives 8100: layer 2 drops it
                // against 6400, and layer 3 keeps it against 14400.
                if (glm::dot(delta, delta) > d * d)
                    continue;
            }
            out[size_t(n++)] = int32_t(i);
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(renderers.size()));
}
BENCHMARK(BM_GlmPlain_SceneCullFilterChain)->Unit(benchmark::kMicrosecond);

void BM_PerBoxSimd_SceneCullFilterChain(benchmark::State& state)
{
    const Scene& scene = SharedScene();
    CullingParameters parameters;
    Parameters(parameters);
    std::vector<int32_t> out(scene.entries.size());
    for (auto _ : state)
    {
        int32_t n = 0;
        for (size_t i = 0; i < scene.entries.size(); ++i)
        {
            // The layer and level-of-detail check stands first, so && skips the plane test for an
            // entry that fails it.
            if (PassesLayerAndLod(parameters, scene.entries[i]) &&
                AABBInsidePlanesSimd(scene.bounds[i], parameters.planeBlocks, parameters.groupedPlaneCount))
            {
                const float d = parameters.layerCullDistances[scene.entries[i].layer];
                // This is the passing form of the glm loop's rejection: a centre exactly at the
                // limit is kept in both.
                if (d == 0.0f || CullSquaredDistance(parameters.position, scene.bounds[i].m_Center) <= d * d)
                    out[size_t(n++)] = int32_t(i);
            }
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.entries.size()));
}
BENCHMARK(BM_PerBoxSimd_SceneCullFilterChain)->Unit(benchmark::kMicrosecond);

// ---- five lists, several workers ------------------------------------------

size_t ListSize() { return Smoke() ? 2048 : 100000; }

// Each list is a Scene of its own. They are equal in content because of the shared seed but
// separate in memory, so a round over the lists reads different storage for each.
struct FiveLists
{
    FiveLists()
    {
        for (int l = 0; l < kRendererListCount; ++l)
            scenes.push_back(std::make_unique<Scene>(ListSize()));
    }
    std::vector<std::unique_ptr<Scene>> scenes;
};

const FiveLists& SharedLists()
{
    static const FiveLists lists;
    return lists;
}

void BM_Gannet_ScheduleSceneCulling(benchmark::State& state)
{
    const int32_t workers = int32_t(state.range(0));
    StartBackgroundJobQueue("bench", "cull worker", workers);
    const FiveLists& five = SharedLists();
    CameraRenderScope scope;
    CameraRenderScope::Begin(scope);
    // The descriptors hold raw pointers into the shared scenes, which are static and so outlive
    // the scope.
    for (int l = 0; l < kRendererListCount; ++l)
        scope.lists[l] = {five.scenes[size_t(l)]->bounds.data(), five.scenes[size_t(l)]->entries.data(),
                          int32_t(ListSize())};
    AllocateVisibleIndexArrays(scope, scope.lists);
    Parameters(scope.culling);
    for (auto _ : state)
    {
        // The setup above is done once, so each round culls the same lists again with the same
        // scope. The wait keeps the jobs of one round from running into the next round or into the
        // End call after the loop.
        ScheduleSceneCulling(scope, JobGroup{});
        WaitForJobGroup(scope.sceneCullFence);
        benchmark::DoNotOptimize(scope.visible[0].count);
    }
    CameraRenderScope::End(scope);
    ShutdownDefaultJobQueue();
    state.SetItemsProcessed(state.iterations() * int64_t(ListSize()) * kRendererListCount);
}
// Wall time again, since most of the culling may run on workers that the main thread's CPU time
// does not cover.
BENCHMARK(BM_Gannet_ScheduleSceneCulling)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same filters over the same ranges with parallel_for; an arena of as many
// threads as our workers plus the waiting main thread.
void BM_Tbb_ParallelForSceneCulling(benchmark::State& state)
{
    const int32_t workers = int32_t(state.range(0));
    const FiveLists& five = SharedLists();
    CullingParameters parameters;
    Parameters(parameters);
    std::vector<std::vector<int32_t>> storage(kRendererListCount, std::vector<int32_t>(ListSize()));
    std::vector<int32_t> counts(kRendererListCount * 64);
    tbb::task_arena arena(workers + 1);
    for (auto _ : state)
    {
        arena.execute(
            [&]
            {
                tbb::parallel_for(tbb::blocked_range<int32_t>(0, kRendererListCount * 16),
                                  [&](const tbb::blocked_range<int32_t>& r)
                                  {
                                      for (int32_t job = r.begin(); job != r.end(); ++job)
                                      {
                                          // There are 16 jobs for each list. Job 37 is part 5 of
                                          // list 2; with 100000 entries a part has 6250, so it
                                          // covers 31250 up to but not including 37500.
                                          const int32_t l = job / 16, part = job % 16;
                                          const Scene& scene = *five.scenes[size_t(l)];
                                          const int32_t per = int32_t(ListSize() / 16);
                                          const int32_t begin = part * per;
                                          // The last part runs to the end of the list, so it would
                                          // pick up the remainder of a size that 16 does not
                                          // divide.
                                          const int32_t end = part == 15 ? int32_t(ListSize()) : begin + per;
                                          // The output starts at the part's own begin. A range
                                          // cannot yield more indices than it has entries, so the
                                          // parts never overlap and need no lock. The surviving
                                          // indices stay in separate runs, with each run's length
                                          // in counts.
                                          IndexList out{storage[size_t(l)].data() + begin, 0};
                                          CullRangeByLayerLodPlanesAndDistance(parameters, scene.entries.data(),
                                                                               scene.bounds.data(), begin, end, out);
                                          counts[size_t(job)] = out.count;
                                      }
                                  });
            });
        benchmark::DoNotOptimize(counts.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(ListSize()) * kRendererListCount);
}
BENCHMARK(BM_Tbb_ParallelForSceneCulling)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
