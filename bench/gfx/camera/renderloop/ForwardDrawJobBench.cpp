#include "BatchedPassSetup.h"

#include "gfx/camera/renderloop/ForwardDrawJob.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/camera/renderloop/RenderLoopUtilities.h"
#include "gfx/view/CameraView.h"
#include "support/RecordingGraphicsDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

// The forward draw jobs over 20 000 sorted entries, split into four jobs, on
// the recording device with one worker context (the jobs one after another)
// and with four (the jobs in parallel). The four-context benchmark also times
// both devices itself, in turns, and reports the ratio of their fastest draws
// (four over one); both report the pass set-ups beside the state changes of
// the sorted list.

namespace
{

using namespace batched_pass_bench;

constexpr uint32_t kJobs = 4;

void CountingSingleDraw(const DrawNode*, uint32_t nodeIndex, const uint32_t*, uint32_t)
{
    benchmark::DoNotOptimize(nodeIndex);
}

void CountingBatchDraw(const DrawNode*, const BatchDrawRequest& request, const uint32_t*)
{
    benchmark::DoNotOptimize(request.count);
}

struct ForwardScene
{
    CameraView camera;
    DrawNodeQueue queue;
    CameraRenderContext context;
    RenderLoop* loop = nullptr;
    ForwardPassData* data = nullptr;
    ShaderGlobalState passContext;
    // Entries whose draw state differs from the previous entry's, counting
    // the first entry of every job.
    uint32_t stateChanges = 0;
};

ForwardScene& GetForwardScene()
{
    static ForwardScene* scene = []
    {
        Setup& setup = GetSetup(BenchSize(10000, 200));
        auto* made = new ForwardScene();
        const uint32_t count = BenchSize<uint32_t>(20000, 1000);
        for (uint32_t i = 0; i < count; ++i)
        {
            DrawNode& node = made->queue.GetNode(made->queue.AppendNode());
            node.worldMatrix.SetIdentity();
            node.drawFlags = kDrawNodeCombinable | kDrawNodeNotStaticBatched;
            node.drawCallback = &CountingSingleDraw;
            node.batchCallback = &CountingBatchDraw;
            // Runs of eight with the same level-of-detail sign and lightmap.
            const uint32_t run = i / 8;
            node.lodFade = run % 3 == 0 ? -0.5f : (run % 3 == 1 ? 0.5f : 0.0f);
            node.lightmapWord = run % 5 == 0 ? 0xFFFF0001u : 0xFFFFFFFFu;
            node.lightmapScaleOffsets[0] = node.lightmapScaleOffsets[1] = Vector4(1, 1, 0, 0);
            node.probeVolumeIndices[0] = node.probeVolumeIndices[1] = -1;
            node.materialCount = 1;
            node.materials =
                static_cast<DrawNodeMaterialSlot*>(made->queue.AllocateChunkMemory(sizeof(DrawNodeMaterialSlot)));
            node.materials[0] = {setup.material->GetState(), -1};
        }
        made->loop = RenderLoop::Create(made->camera, made->queue, nullptr, made->context);
        made->data = NewTagged<ForwardPassData>(MemoryCategory(2));
        ForwardPassData& data = *made->data;
        data.loop = made->loop;
        ObjectLightList list{};
        data.lightLists.ResizeUninitialized(uint32_t(sizeof(list)));
        std::memcpy(data.lightLists.data(), &list, sizeof(list));
        const uint32_t perJob = ForwardEntriesPerJob(count, kJobs);
        uint32_t previousKey = 0;
        uint32_t previousLightmap = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            RenderItem item{};
            item.nodeIndex = i;
            item.queueIndex = 2000;
            item.subShaderIndex = 0;
            data.items.PushBack(item);
            data.lightListOffsets.PushBack(0);
            data.entries.PushBack({setup.pass, i, MakeForwardPassFlags(0, kForwardLightModeAlways, true, false, false,
                                                                       false)});
            const DrawNode& node = made->queue.GetNode(i);
            const uint32_t key = FadeSignCode(node.lodFade);
            if (i % perJob == 0 || key != previousKey || node.lightmapWord != previousLightmap)
                ++made->stateChanges;
            previousKey = key;
            previousLightmap = node.lightmapWord;
        }
        made->passContext.jobs = 1;
        GetForwardDrawHooks().workerCount = [] { return int32_t(kJobs); };
        return made;
    }();
    return *scene;
}

struct ContextDevice
{
    explicit ContextDevice(int32_t contexts)
    {
        device.SetWorkerContexts(contexts);
        SetThreadGraphicsDevice(&device);
        for (int32_t c = 0; c < contexts; ++c)
            workers.push_back(static_cast<RecordingGraphicsDevice*>(device.GetWorkerContext(c)));
    }
    ~ContextDevice() { SetThreadGraphicsDevice(&GetSetup(0).device); }
    // The device notes every call; forgetting them keeps the memory flat.
    void Forget()
    {
        device.ClearCalls();
        for (RecordingGraphicsDevice* worker : workers)
            worker->ClearCalls();
    }
    RecordingGraphicsDevice device;
    std::vector<RecordingGraphicsDevice*> workers;
};

ForwardDrawJobStats DrawOnce(ForwardScene& scene)
{
    return SubmitForwardDrawJobs(*scene.data, JobGroup(), true, scene.passContext);
}

// The fastest of a few draws: the machine's other work only ever slows one down.
double FastestDraw(ForwardScene& scene, ContextDevice& device)
{
    SetThreadGraphicsDevice(&device.device);
    const auto start = std::chrono::steady_clock::now();
    DrawOnce(scene);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    device.Forget();
    return seconds;
}

void Report(benchmark::State& state, const ForwardScene& scene, const ForwardDrawJobStats& stats)
{
    state.counters["setupPassCalls"] = double(stats.passSetups);
    state.counters["stateChanges"] = double(scene.stateChanges);
    state.counters["setupsMatchChanges"] = stats.passSetups == scene.stateChanges ? 1.0 : 0.0;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.data->entries.size()));
}

void BM_ForwardDrawJobsOneContext(benchmark::State& state)
{
    ForwardScene& scene = GetForwardScene();
    ContextDevice device(1);
    ForwardDrawJobStats stats;
    for (auto _ : state)
    {
        stats = DrawOnce(scene);
        state.PauseTiming();
        device.Forget();
        state.ResumeTiming();
    }
    Report(state, scene, stats);
}
BENCHMARK(BM_ForwardDrawJobsOneContext)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ForwardDrawJobsFourContexts(benchmark::State& state)
{
    ForwardScene& scene = GetForwardScene();
    ForwardDrawJobStats stats;
    {
        ContextDevice device(4);
        for (auto _ : state)
        {
            stats = DrawOnce(scene);
            state.PauseTiming();
            device.Forget();
            state.ResumeTiming();
        }
    }
    Report(state, scene, stats);
    // The peer in the same run: the same jobs on one context, against four,
    // measured in turns; the fastest draw of each counts.
    const int repeats = BenchSize(20, 1);
    double one = 1e30;
    double four = 1e30;
    {
        ContextDevice single(1);
        ContextDevice parallel(4);
        for (int r = 0; r < repeats; ++r)
        {
            one = std::min(one, FastestDraw(scene, single));
            four = std::min(four, FastestDraw(scene, parallel));
        }
    }
    state.counters["ratio4to1"] = one > 0.0 ? four / one : 0.0;
}
BENCHMARK(BM_ForwardDrawJobsFourContexts)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
