#include "FakeD3D9Runtime.h"

#include "core/memory/NewTagged.h"
#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"

#include <benchmark/benchmark.h>

// Every camera and blit sets the viewport, most often to the one already set:
// the unchanged setter on a device over the fake runtime's device, against a
// plain compare of four integers.

namespace
{

void BM_D3D9SetViewportUnchanged(benchmark::State& state)
{
    GetD3D9Api().device = FakeD3D9MakeDevice();
    D3D9GraphicsDevice* device = NewTagged<D3D9GraphicsDevice>(kGraphicsDeviceCategory);
    const RectInt rect = {0, 0, 1280, 720};
    device->SetViewport(rect);
    for (auto _ : state)
    {
        device->SetViewport(rect);
        benchmark::ClobberMemory();
    }
    DeleteTagged(device, kGraphicsDeviceCategory);
}
BENCHMARK(BM_D3D9SetViewportUnchanged);

void BM_CompareOfFourIntegers(benchmark::State& state)
{
    RectInt last = {0, 0, 1280, 720};
    RectInt rect = last;
    int sent = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(rect);
        if (rect.x != last.x || rect.y != last.y || rect.width != last.width || rect.height != last.height)
        {
            last = rect;
            ++sent;
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sent);
}
BENCHMARK(BM_CompareOfFourIntegers);

} // namespace
