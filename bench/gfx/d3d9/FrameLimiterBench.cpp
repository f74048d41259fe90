#include "FakeD3D9Runtime.h"

#include "core/memory/NewTagged.h"
#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"

#include <benchmark/benchmark.h>

// The frame limiter after each present when the GPU keeps up: every frame's
// query has completed by its first poll. Ours presents on a device over the
// fake runtime with no buffered frame allowed, so each frame makes, issues,
// polls and releases its own query; against a bare loop of GetData calls on
// one completed query (the poll alone), and against the calls a frame
// makes (present and the four query calls), made directly.

namespace
{

void BM_D3D9PresentWithCompletedFrameQuery(benchmark::State& state)
{
    FakeD3D9Reset();
    FakeD3D9SetRecording(false);
    GetD3D9Api().device = FakeD3D9MakeDevice();
    D3D9GraphicsDevice* device = NewTagged<D3D9GraphicsDevice>(kGraphicsDeviceCategory);
    device->SetMaxBufferedFrames(0);
    for (auto _ : state)
        device->PresentFrame();
    DeleteTagged(device, kGraphicsDeviceCategory);
    GetD3D9Api().device = nullptr;
    FakeD3D9SetRecording(true);
}
BENCHMARK(BM_D3D9PresentWithCompletedFrameQuery);

void BM_GetDataLoopOnACompletedQuery(benchmark::State& state)
{
    FakeD3D9Reset();
    FakeD3D9SetRecording(false);
    IDirect3DDevice9* device = FakeD3D9MakeDevice();
    IDirect3DQuery9* query = nullptr;
    device->CreateQuery(D3DQUERYTYPE_EVENT, &query);
    query->Issue(D3DISSUE_END);
    for (auto _ : state)
        benchmark::DoNotOptimize(query->GetData(nullptr, 0, D3DGETDATA_FLUSH));
    query->Release();
    device->Release();
    FakeD3D9SetRecording(true);
}
BENCHMARK(BM_GetDataLoopOnACompletedQuery);

void BM_QueryCallsOfAFrame(benchmark::State& state)
{
    FakeD3D9Reset();
    FakeD3D9SetRecording(false);
    IDirect3DDevice9* device = FakeD3D9MakeDevice();
    for (auto _ : state)
    {
        IDirect3DQuery9* query = nullptr;
        device->CreateQuery(D3DQUERYTYPE_EVENT, &query);
        query->Issue(D3DISSUE_END);
        benchmark::DoNotOptimize(query->GetData(nullptr, 0, D3DGETDATA_FLUSH));
        query->Release();
        benchmark::DoNotOptimize(device->Present(nullptr, nullptr, nullptr, nullptr));
    }
    device->Release();
    FakeD3D9SetRecording(true);
}
BENCHMARK(BM_QueryCallsOfAFrame);

} // namespace
