/*
 * Measures direct lighting of one synthetic sample set, once through ComputeInstanceDirectLight
 * and once through GatherUnculled, which gets the same block, lights and visibility.
 * GatherBenchScene builds everything from one seed in its constructor, so both benchmarks see
 * equal scenes though each makes its own. The order inside matters: the sample set is written
 * before the instance data refers to it, and the lights are complete before the work buffer is
 * sized.
 */
#include "../../../../tests/lighting/InstanceSampleWriter.h"
#include "../../../../tests/lighting/LightSceneFixtures.h"
#include "lighting/runtime/kernels/InstanceDirectLight.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

// The instance gather over 4,096 samples (8 x 8 level-0 nodes of four
// level-1 nodes of four level-2 clusters of four samples, on the plane z = 0)
// lit by 64 small point and spot lights, beside every light evaluated at
// every sample with the same kernels.

namespace instance_gather_bench
{

using namespace instance_sample_writer;
using namespace light_scene_fixtures;

// Owns what the kernel input refers to, so it has to outlive the timed loop. The instance data
// takes block.data(), which ties it to this object's block.
struct GatherBenchScene
{
    SampleSetBlock block;
    system_layout_writer::FakeInstanceData data;
    system_layout_writer::OutputStorage output{4096, 0};
    LightSet lights;
    std::vector<const void*> visibility;
    std::vector<Quad> work;

    GatherBenchScene()
    {
        std::mt19937 rng(4096);
        // The jitter of up to 0.25 is multiplied by 8 below, so a sample moves at most 2 units
        // from its cluster's corner and stays within that cluster's 2 x 2 cell.
        std::uniform_real_distribution<float> jitter(0.0f, 0.25f), tilt(-0.2f, 0.2f), where(0.0f, 64.0f);
        SampleSetPlan plan;
        for (int y0 = 0; y0 < 8; ++y0)
            for (int x0 = 0; x0 < 8; ++x0)
            {
                Level0Plan n0;
                for (int c1 = 0; c1 < 4; ++c1)
                {
                    Level1Plan n1;
                    for (int c2 = 0; c2 < 4; ++c2)
                    {
                        Level2Plan n2;
                        // The low bit of a child index steps in x and the high bit in y, by 4
                        // units at level 1 and 2 at level 2. For x0 = 3, c1 = 1 and c2 = 3 this
                        // gives bx = 24 + 4 + 2 = 30.
                        const float bx = 8.0f * float(x0) + 4.0f * float(c1 & 1) + 2.0f * float(c2 & 1);
                        const float by = 8.0f * float(y0) + 4.0f * float(c1 >> 1) + 2.0f * float(c2 >> 1);
                        for (int s = 0; s < 4; ++s)
                        {
                            float d[3] = {tilt(rng), tilt(rng), -1.0f};
                            // The 1.0 is the square of d[2], which is fixed at -1; dividing by the
                            // length makes the tilted direction a unit vector.
                            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + 1.0f);
                            n2.samples.push_back(SamplePlan{{bx + jitter(rng) * 8.0f, by + jitter(rng) * 8.0f, 0.0f},
                                                            {d[0] / length, d[1] / length, d[2] / length}});
                        }
                        n1.nodes.push_back(n2);
                    }
                    n0.nodes.push_back(n1);
                }
                plan.nodes.push_back(n0);
            }
        block = WriteSampleSet(plan);
        system_layout_writer::InstallFakeSystemHooks();
        data.sampleSet = block.data();
        data.size = block.size;
        // Odd indices make points and even ones spots, 32 of each. All stand one unit off the
        // sample plane, spread over its 64 x 64 area, with the spots aimed straight at it.
        for (int i = 0; i < 64; ++i)
        {
            const LightVector p = V(where(rng), where(rng), 1.0f);
            if (i % 2)
                lights.Point(p, 2.0f);
            else
                lights.Spot(p, V(0, 0, -1), 2.0f, 1.2f);
        }
        // One null entry per light, in parallel with the handles.
        visibility.assign(lights.count(), nullptr);
        // The required bytes are turned into 16-byte units, with one extra to cover the remainder:
        // 100 bytes give 6 + 1 = 7 units, or 112 bytes.
        work.assign(InstanceDirectLightWorkBufferSize(lights.handles.data(), lights.count()) / 16 + 1, Quad{});
    }
};

void BM_ComputeInstanceDirectLight(benchmark::State& state)
{
    GatherBenchScene scene;
    DirectLightingInput input{};
    input.instanceData = system_layout_writer::AsInstance(scene.data);
    input.lights = scene.lights.handles.data();
    input.lightCount = scene.lights.count();
    input.output = scene.output.buffer();
    input.visibility = scene.visibility.data();
    int32_t elapsed = 0;
    // A refusal inside the loop would only show as a very fast result. This untimed call catches
    // it first, and after SkipWithError the loop body does not run.
    if (!ComputeInstanceDirectLight(input, scene.work.data(), uint32_t(scene.work.size() * 16), elapsed))
        state.SkipWithError("the gather refused its input");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ComputeInstanceDirectLight(input, scene.work.data(), uint32_t(scene.work.size() * 16), elapsed));
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_ComputeInstanceDirectLight)->Unit(benchmark::kMicrosecond);

void BM_InstanceGatherBruteForcePeer(benchmark::State& state)
{
    GatherBenchScene scene;
    // The last argument is the number of samples, which must match the 4,096 written by the scene.
    for (auto _ : state)
        benchmark::DoNotOptimize(GatherUnculled(scene.block, scene.lights.handles.data(), scene.lights.count(),
                                                scene.visibility.data(), 4096));
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_InstanceGatherBruteForcePeer)->Unit(benchmark::kMicrosecond);

} // namespace instance_gather_bench
