/*
 * Fills batches with 10000 generated glows and runs GlowVertexJob once per batch, in order, on the
 * benchmark thread. Each request points at its batch's own part of one output vector, which is
 * sized beforehand so that the pointers stay valid.
 */
#include "gfx/effects/GlowDrawing.h"

#include <benchmark/benchmark.h>

#include <vector>

// GlowVertexJob over 10 000 glows in view space (157 batches of 64): the
// figure is vertices written per second; there is no peer.

namespace
{

constexpr int32_t kGlows = 10000;

void BM_GlowVertexJob(benchmark::State& state)
{
    // Rounds up so that the remainder gets a batch: 156 batches hold 9984 glows and the last one
    // holds 16.
    const int32_t batchCount = (kGlows + kGlowBatchCapacity - 1) / kGlowBatchCapacity;
    std::vector<GlowBatch> batches(static_cast<size_t>(batchCount));
    std::vector<DynamicGeometryRequest> requests(static_cast<size_t>(batchCount));
    std::vector<GlowVertex> out(size_t(kGlows) * kGlowVertexCount);
    for (int32_t g = 0; g < kGlows; ++g)
    {
        GlowBatch& batch = batches[size_t(g / kGlowBatchCapacity)];
        // count serves as the next free slot and relies on the vector having zeroed the batches.
        // Glow 130 goes to batch 2, slot 2.
        GlowRecord& record = batch.records[batch.count++];
        record.viewPosition = Vector3(float(g % 100), float(g / 100), -10.0f - float(g % 7) * 0.3f);
        record.radius = 1.0f + float(g % 5);
        record.color = PackedColor(200, 150, 100, 255);
    }
    for (int32_t b = 0; b < batchCount; ++b)
        requests[size_t(b)] = {out.data() + size_t(b) * kGlowBatchCapacity * kGlowVertexCount, nullptr,
                               batches[size_t(b)].count * kGlowVertexCount, 0, 24};
    GlowJobData job{{requests.data(), 0}, batches.data(), batchCount};
    for (auto _ : state)
    {
        for (int32_t b = 0; b < batchCount; ++b)
            GlowVertexJob(&job, uint32_t(b));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kGlows * kGlowVertexCount);
}
BENCHMARK(BM_GlowVertexJob);

} // namespace
