/*
 * Times the building of per-node light lists, once with BuildLightLists on a job queue and once
 * with a loop that tests every node against every light. The shared scene is a grid of boxes and a
 * light table whose order carries meaning: directional lights first, then spots, points, fading
 * spots and fading points. The peer relies on that order to tell a light's kind and whether it is
 * fading. Both benchmarks report the number of pairs they found, so their results can be compared
 * as well as their times.
 */
#include "app/GlobalJobQueue.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/lighting/LightShaderValues.h"
#include "gfx/view/DrawNode.h"
#include "math/Frustum.h"
#include "math/Sphere.h"
#include "gfx/lights/LightCulling.h"
#include "gfx/lights/PerObjectLightLists.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

// The per-object light lists of 10^4 draw nodes against 64 lights (4
// directional, 24 spot and 36 point lights, a fifth of the local ones fading)
// built in jobs on 1 and 8 workers, beside a brute-force loop on one thread
// that makes the same tests, keys and sorted lists.

namespace
{

struct Scene
{
    DrawNodeQueue queue;
    ActiveLightTable lights;
};

// Appends one light and fills the table entry and its settings with matching values. The caller
// must add lights in group order, since localStart and counts describe the table by position only.
void AddLight(ActiveLightTable& table, int32_t type, const Vector3& position, float range, float brightness)
{
    ActiveLight& entry = table.Append();
    LightSettings* settings = LightSettings::Create(MemoryCategory::Default);
    settings->type = type;
    settings->range = range;
    settings->coneAngle = 70.0f;
    settings->worldPose.SetTranslate(position);
    // The inverse is stored because the spot test in the peer needs to go from world space to
    // light space.
    settings->worldPose.InvertAffine(settings->inverseWorldPose);
    settings->UpdateDerived();
    entry.settings = settings;
    entry.type = type;
    entry.cullingMask = 0xFFFFFFFFu;
    entry.brightness = brightness;
    entry.position = position;
    entry.range = range;
    entry.sphere = LightCullSphere{position, range};
    // Directional lights get infinite bounds, as they have no limited reach. A spot shines along
    // +z, so its box starts at the light and extends one range forward: with range 8 it covers 8
    // units in z and 8 to each side. At 70 degrees the cone is only about 0.7 ranges wide to each
    // side at its end, so it fits.
    if (type == kLightDirectional)
        entry.bounds = AABB(Vector3(), Vector3(INFINITY, INFINITY, INFINITY));
    else if (type == kLightSpot)
        entry.bounds = AABB(position + Vector3(0, 0, range * 0.5f), Vector3(range, range, range * 0.5f));
    else
        entry.bounds = AABB(position, Vector3(range, range, range));
}

Scene& GetScene()
{
    static Scene* made = []
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        Scene* scene = new Scene;
        // Nodes on a 100 x 100 grid, one metre boxes at a few heights.
        const uint32_t side = BenchSize(100u, 10u);
        for (uint32_t i = 0; i < side * side; ++i)
        {
            DrawNode& node = scene->queue.GetNode(scene->queue.AppendNode());
            // Column, height and row come from the index: with a side of 100, node 205 stands at
            // (5, 1, 2).
            const Vector3 p(float(i % side), float(i % 3), float(i / side));
            node.worldMatrix.SetTranslate(p);
            node.localBounds = AABB(Vector3(), Vector3(0.5f, 0.5f, 0.5f));
            // The world box is the local box moved by p, which is exact because the matrix only
            // translates.
            node.worldBounds = AABB(p, Vector3(0.5f, 0.5f, 0.5f));
            node.lightmapWord = 0xFFFFFFFFu;
        }
        ActiveLightTable& table = scene->lights;
        const float extent = float(side);
        for (int i = 0; i < 4; ++i)
            AddLight(table, kLightDirectional, Vector3(), 10.0f, 1.0f + float(i));
        // Must equal the number of directional lights added just before, as the local groups are
        // counted from here.
        table.localStart = 4;
        // First-pass spots and points, then the fading ones.
        const int counts[4] = {20, 30, 4, 6};
        // The groups take entries 4 to 23, 24 to 53, 54 to 57 and 58 to 63. Even groups are spots
        // and odd ones points.
        for (int g = 0; g < 4; ++g)
        {
            const int32_t type = g % 2 == 0 ? kLightSpot : kLightPoint;
            for (int i = 0; i < counts[g]; ++i)
            {
                // The offset of 37 per group gives each light its own k. In a scene of side 100,
                // the first point light has k = 37, so it stands at (73, 2, 61) with range 12 and
                // brightness 1.5.
                const int k = i + 37 * g;
                const Vector3 p(std::fmod(float(k * 29), extent), 2.0f, std::fmod(float(k * 53), extent));
                AddLight(table, type, p - Vector3(0, 0, type == kLightSpot ? 3.0f : 0.0f),
                         8.0f + float(k % 5) * 2.0f, 0.5f + float(k % 4));
            }
            // Stored under the group's own index, from which the peer works out where each group
            // begins.
            table.counts[g] = counts[g];
        }
        return scene;
    }();
    return *made;
}

void BM_BuildLightListsJobs(benchmark::State& state)
{
    Scene& scene = GetScene();
    // The old queue goes first, so the jobs run on exactly the worker count under test.
    ShutdownDefaultJobQueue();
    StartBackgroundJobQueue("bench", "bench worker", int32_t(state.range(0)));
    PerObjectLightLists lists;
    for (auto _ : state)
    {
        BuildLightLists(1, scene.queue, scene.lights, lists);
        // The pairs are complete only after this wait; the pointer and the size are read after it.
        WaitForJobGroup(lists.jobGroup);
        benchmark::DoNotOptimize(lists.pairs.data());
    }
    ShutdownDefaultJobQueue();
    state.counters["pairs"] = double(lists.pairs.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.queue.GetNodeCount()));
}
BENCHMARK(BM_BuildLightListsJobs)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The peer: every node against every light in one loop on this thread, with
// the same box, cone and sphere tests, the same keys and the same sort.
void BM_BruteForceLightListsPeer(benchmark::State& state)
{
    Scene& scene = GetScene();
    const ActiveLightTable& table = scene.lights;
    const uint32_t lightCount = table.entries.size();
    // With the scene's counts, spotEnd is 4 + 20 = 24 and fadingStart is 24 + 30 = 54.
    const uint32_t spotEnd = uint32_t(table.localStart + table.counts[0]);
    const uint32_t fadingStart = spotEnd + uint32_t(table.counts[1]);
    std::vector<LightCandidate> pairs;
    // One element more than there are nodes, so that the last node also has an end offset.
    std::vector<uint32_t> offsets(scene.queue.GetNodeCount() + 1);
    for (auto _ : state)
    {
        pairs.clear();
        for (uint32_t n = 0; n < scene.queue.GetNodeCount(); ++n)
        {
            const DrawNode& node = scene.queue.nodes[n];
            // Kept as an index and not as an iterator, because push_back may move the vector's
            // storage.
            const size_t first = pairs.size();
            bool fading = false;
            for (uint32_t l = 0; l < lightCount; ++l)
            {
                const ActiveLight& light = table.entries[l];
                const LightSettings& s = *light.settings;
                // Decided by position in the table: entries 10 and 55 are spots, entry 30 is a
                // point light.
                const bool isSpot = (l >= uint32_t(table.localStart) && l < spotEnd) ||
                                    (l >= fadingStart && l < fadingStart + uint32_t(table.counts[2]));
                float key;
                if (light.type == kLightDirectional)
                    key = light.brightness;
                else
                {
                    if (isSpot)
                    {
                        const Vector3 d = light.bounds.m_Center - node.worldBounds.m_Center;
                        const Vector3 e = light.bounds.m_Extent + node.worldBounds.m_Extent;
                        // A cheap box test that spares most far nodes the matrix work below. It is
                        // strict, so boxes that only touch are rejected: half sizes 12 and 0.5
                        // need centres less than 12.5 apart on that axis.
                        if (!(std::fabs(d.x) < e.x && std::fabs(d.y) < e.y && std::fabs(d.z) < e.z))
                            continue;
                        Matrix4x4 projection, flip;
                        projection.SetPerspectiveCotan(s.spotCotangent, s.range * 0.01f, s.range);
                        // The projection looks down -z while the spot shines along +z, so z is
                        // mirrored between the two.
                        flip.SetScale(Vector3(1, 1, -1));
                        FrustumPlanes planes;
                        // Read from right to left, the product goes from node space to world, to
                        // light, to mirrored light and to clip space. The planes therefore come
                        // out in node space, which is why the local box is tested against them.
                        ExtractFrustumPlanes(projection * flip * s.inverseWorldPose * node.worldMatrix, planes);
                        if (!AABBInsideFrustum(node.localBounds, planes.planes))
                            continue;
                    }
                    else
                    {
                        const Sphere sphere(light.sphere.center, light.sphere.radius);
                        // The world box is tested first, and the node's own box under its matrix
                        // only if that passes.
                        if (!IntersectSphereAABB(node.worldBounds, sphere) ||
                            !IntersectSphereTransformedAABB(node.localBounds, node.worldMatrix, sphere, 0))
                            continue;
                    }
                    const float d2 = (node.worldBounds.m_Center - light.position).SqrMagnitude();
                    const float r2 = s.range * s.range;
                    // Equals brightness / (1 + kAttenuationScale * d2 / r2), so a light at the
                    // node's centre keeps its full brightness as key and the key falls with
                    // distance.
                    key = light.brightness * r2 / (d2 * kAttenuationScale + r2);
                }
                pairs.push_back(LightCandidate{int32_t(l), key});
                // Reached only by lights that passed their tests, so a rejected fading light does
                // not mark the node.
                fading |= l >= fadingStart;
            }
            // Sorts only this node's part of the list, highest key first; the order of equal keys
            // is not fixed.
            std::sort(pairs.begin() + ptrdiff_t(first), pairs.end(),
                      [](const LightCandidate& a, const LightCandidate& b) { return a.score > b.score; });
            // The start index and the fading flag share one word, so a reader must mask the flag
            // off to get the index. The index itself must stay below that bit.
            offsets[n] = uint32_t(first) | (fading ? kNodeLightsFadingGroupBit : 0u);
        }
        // Closes the last node's list: node n owns the pairs from its own offset up to the next
        // one.
        offsets.back() = uint32_t(pairs.size());
        benchmark::DoNotOptimize(pairs.data());
        benchmark::DoNotOptimize(offsets.data());
    }
    state.counters["pairs"] = double(pairs.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.queue.GetNodeCount()));
}
BENCHMARK(BM_BruteForceLightListsPeer)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
