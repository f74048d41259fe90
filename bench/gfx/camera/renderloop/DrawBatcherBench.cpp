#include "BatchedPassSetup.h"

#include <benchmark/benchmark.h>

// DrawBatcher::Add over runs of combinable items on a device that counts its
// calls; no peer: the figures are the time per item and the device and batch
// calls per run.

namespace
{

using namespace batched_pass_bench;

int ItemCount()
{
    return BenchSize(10000, 200);
}

void BM_DrawBatcherAddCombinable(benchmark::State& state)
{
    Setup& setup = GetSetup(ItemCount());
    const uint32_t count = uint32_t(setup.nodes.size());
    DrawBatcher batcher;
    batcher.Begin(nullptr, setup.nodes.data(), true, false);
    batcher.SetupPass(setup.global, setup.material->GetState(), *setup.material, setup.pass, 0, 0, false, 0);
    if (!batcher.GetBinding())
    {
        state.SkipWithError("the pass did not apply");
        return;
    }
    setup.device.calls = 0;
    g_BatchCalls = 0;
    g_SingleCalls = 0;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < count; ++i)
            batcher.Add({i, 0});
        batcher.Flush();
    }
    const double runs = double(state.iterations());
    state.counters["deviceCallsPerRun"] = double(setup.device.calls) / runs;
    state.counters["batchCallsPerRun"] = double(g_BatchCalls) / runs;
    state.counters["singleDrawsPerRun"] = double(g_SingleCalls) / runs;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}
BENCHMARK(BM_DrawBatcherAddCombinable)->Unit(benchmark::kMicrosecond);

} // namespace
