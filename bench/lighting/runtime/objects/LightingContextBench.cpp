#include "lighting/runtime/base/BenchLightingAllocator.h"
#include "lighting/runtime/objects/LightingContext.h"
#include "lighting/runtime/objects/LightingSystem.h"

#include <benchmark/benchmark.h>

// The context's per-frame overhead: Update with 1,000 registered systems
// and no work (no world), in microseconds per frame.

namespace
{
void BM_ContextUpdateThousandSystems(benchmark::State& state)
{
    EnsureBenchLightingAllocator();
    LightingContextSettings settings{};
    auto* context = WorldLightingContext::Create(settings, nullptr);
    alignas(16) uint32_t data[16] = {};
    for (uint32_t i = 0; i < 1000; ++i)
    {
        data[0] = i + 1;
        context->CreateSystem(LightingObjectId::FromWords(i + 1, 0, 0, 0), data, 0);
    }
    for (auto _ : state)
    {
        context->Update();
        benchmark::DoNotOptimize(context->FrameTotal());
    }
    LightingObject::Release(context);
}
BENCHMARK(BM_ContextUpdateThousandSystems)->Unit(benchmark::kMicrosecond);
} // namespace
