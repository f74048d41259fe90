#include "culling/writer/VisibilityDataBuilder.h"
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/RandomBoxes.h"
#include "culling/runtime/ShadowCuller.h"
#include "culling/runtime/ShadowVolume.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityResult.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

// The shadow-caster culler of a light falling at a slant over a camera whose
// depth image holds walls at random depths: the box test over 10^5 random
// boxes against a scalar form written here (planes one by one, texels one by
// one, eight corners projected), the receiver raster of a full depth image
// (1024 boxes), and the static collection over 10^5 objects on one job and
// on eight jobs of eight threads.

namespace
{

constexpr size_t kShadowBenchBoxes = 100000;
const float kShadowBenchLight[3] = {0.3f, -1.0f, -0.2f};
// Looking along +z, near 1, far 100; by rows.
const float kShadowBenchCamera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 100.0f / 99.0f, -100.0f / 99.0f, 0, 0, 1, 0};

const RandomBoxes& ShadowBenchBoxes()
{
    static const RandomBoxes boxes = MakeRandomBoxes(kShadowBenchBoxes, 17, 40.0f);
    return boxes;
}

OcclusionBuffer& ShadowBenchBuffer()
{
    static const std::unique_ptr<OcclusionBuffer> buffer = []
    {
        auto b = std::make_unique<OcclusionBuffer>();
        QueryView view;
        const float eye[3] = {0, 0, 0}, margin[3] = {0, 0, 0};
        view.SetMatrix(kShadowBenchCamera, eye, 0, true);
        b->view.Build(view, margin, 0, 1, 0);
        b->valid = 1;
        b->depth = b->samples;
        std::mt19937 random(5);
        std::uniform_real_distribution<float> wall(0.9f, 0.99f);
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
                b->samples[OcclusionSampleIndex(x, y)] = wall(random);
        b->farValue = 0.99f;
        return b;
    }();
    return *buffer;
}

struct ShadowBenchScene
{
    std::vector<uint8_t> bytes;
    VisibilityData* data = nullptr;
    void* block = nullptr;
    const ShadowCuller* culler = nullptr;
};

const ShadowBenchScene& ShadowBenchSetUp()
{
    static const std::unique_ptr<ShadowBenchScene> scene = []
    {
        auto s = std::make_unique<ShadowBenchScene>();
        VisibilityDataDescription d;
        const RandomBoxes& boxes = ShadowBenchBoxes();
        d.objectCount = int32_t(kShadowBenchBoxes);
        for (size_t i = 0; i < kShadowBenchBoxes; ++i)
            d.objectBoxes.push_back({boxes.minimum[3 * i], boxes.minimum[3 * i + 1], boxes.minimum[3 * i + 2],
                                     boxes.maximum[3 * i], boxes.maximum[3 * i + 1], boxes.maximum[3 * i + 2]});
        const float lo[3] = {-35, -35, 5}, hi[3] = {35, 35, 75};
        std::copy(lo, lo + 3, d.boundsMin);
        std::copy(hi, hi + 3, d.boundsMax);
        const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(d);
        s->data = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
        s->block = CreateShadowCuller();
        VisibilityResult result;
        result.occlusion = &ShadowBenchBuffer();
        SceneCullInputs inputs;
        inputs.data = s->data;
        BuildShadowCuller(s->block, &result, inputs, kShadowBenchLight, ShadowReceiverBoxes{});
        s->culler = ShadowCullerOf(s->block);
        return s;
    }();
    return *scene;
}

// The same decisions as the box test, one plane and one texel at a time.
bool PeerScalarShadowTest(const ShadowCuller& c, const float lo[3], const float hi[3])
{
    const ViewState& v = c.casterVolume;
    for (int32_t p = 0; p < v.planeCount; ++p)
    {
        const float* plane = v.planes[p];
        float dot = plane[3];
        for (int32_t i = 0; i < 3; ++i)
            dot += plane[i] * (plane[i] > 0.0f ? hi[i] : lo[i]);
        if (dot < 0.0f)
            return false;
    }
    if (!c.mapValid)
        return true;
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (int32_t k = 0; k < 8; ++k)
    {
        const float p[3] = {(k & 1) ? hi[0] : lo[0], (k & 2) ? hi[1] : lo[1], (k & 4) ? hi[2] : lo[2]};
        for (int32_t r = 0; r < 3; ++r)
        {
            const float* m = c.lightClip + 4 * r;
            const float value = m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3];
            low[r] = std::min(low[r], value);
            high[r] = std::max(high[r], value);
        }
    }
    const int32_t x0 = int32_t(std::clamp((low[0] + 1.0f) * 64.0f, 0.0f, 128.0f));
    const int32_t y0 = int32_t(std::clamp((low[1] + 1.0f) * 64.0f, 0.0f, 128.0f));
    const int32_t x1 = int32_t(std::clamp((high[0] + 1.0f) * 64.0f + 1.0f, 0.0f, 128.0f));
    const int32_t y1 = int32_t(std::clamp((high[1] + 1.0f) * 64.0f + 1.0f, 0.0f, 128.0f));
    const int32_t w = int32_t(std::clamp(low[2] * 65535.0f, 0.0f, 65535.0f));
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            if (w < c.map[y * kShadowMapSize + x])
                return true;
    return false;
}

void BM_ShadowTestBox(benchmark::State& state)
{
    const ShadowCuller& c = *ShadowBenchSetUp().culler;
    const RandomBoxes& boxes = ShadowBenchBoxes();
    int64_t kept = 0;
    for (auto _ : state)
    {
        kept = 0;
        for (size_t i = 0; i < kShadowBenchBoxes; ++i)
            kept += c.TestBox(&boxes.minimum[3 * i], &boxes.maximum[3 * i]);
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = double(kept);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kShadowBenchBoxes));
}
BENCHMARK(BM_ShadowTestBox)->Unit(benchmark::kMicrosecond);

void BM_ShadowTestBoxPeerScalar(benchmark::State& state)
{
    const ShadowCuller& c = *ShadowBenchSetUp().culler;
    const RandomBoxes& boxes = ShadowBenchBoxes();
    int64_t kept = 0;
    for (auto _ : state)
    {
        kept = 0;
        for (size_t i = 0; i < kShadowBenchBoxes; ++i)
            kept += PeerScalarShadowTest(c, &boxes.minimum[3 * i], &boxes.maximum[3 * i]);
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = double(kept);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kShadowBenchBoxes));
}
BENCHMARK(BM_ShadowTestBoxPeerScalar)->Unit(benchmark::kMicrosecond);

void BM_ShadowRasterizeReceivers(benchmark::State& state)
{
    const ShadowBenchScene& scene = ShadowBenchSetUp();
    auto culler = std::make_unique<ShadowCuller>();
    float inverse[16];
    RowMatrix::Inverse(inverse, kShadowBenchCamera);
    for (auto _ : state)
    {
        culler->ResetMapPart();
        culler->RasterizeReceivers(inverse, scene.culler->lightClip, ShadowBenchBuffer(), 1.0f);
        benchmark::DoNotOptimize(culler->map[8256]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
}
BENCHMARK(BM_ShadowRasterizeReceivers)->Unit(benchmark::kMicrosecond);

void ShadowCollectJobs(benchmark::State& state, int32_t jobs)
{
    const ShadowBenchScene& scene = ShadowBenchSetUp();
    const int32_t job = jobs == 1 ? 0 : int32_t(state.thread_index());
    std::vector<int32_t> out(kShadowBenchBoxes);
    SceneCullInputs inputs;
    inputs.data = scene.data;
    ShadowCasterJob request;
    request.parameters = &inputs;
    request.culler = scene.block;
    request.output = out.data();
    int32_t kept = 0;
    for (auto _ : state)
    {
        kept = CullShadowCasters(request, ShadowCasterRange{0, int32_t(kShadowBenchBoxes), jobs}, job);
        benchmark::DoNotOptimize(kept);
    }
    // Summed over the threads: the objects of all jobs, comparable between the two.
    state.counters["kept"] = double(kept);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kShadowBenchBoxes) / jobs);
}

void BM_ShadowStaticCastersOneJob(benchmark::State& state)
{
    ShadowCollectJobs(state, 1);
}
BENCHMARK(BM_ShadowStaticCastersOneJob)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ShadowStaticCastersEightJobs(benchmark::State& state)
{
    ShadowCollectJobs(state, 8);
}
BENCHMARK(BM_ShadowStaticCastersEightJobs)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
