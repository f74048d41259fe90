// The OpenGL device on Mesa's llvmpipe (surfaceless EGL): a frame of 1,000
// state changes through the device's state setters against the full GL state
// of each record sent straight to the driver, and the clear and present of a
// 1280 x 720 frame against a raw clear and swap of the same surface.

#include "core/memory/Allocation.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "math/Color.h"
#include "platform/gl/GLWindowSystem.h"

#include "support/OpenGLBenchDevice.h"

#include <benchmark/benchmark.h>

namespace
{

// An even count, so each timed pass starts on record 0 and ends on record 1. The wrap into the
// next pass is then a change too, and no record is set twice in a row.
constexpr int kChanges = 1000;

// Holds the device and two records of each kind of state. The constructor leaves the record
// pointers null when no device could be made, so the benchmarks below call Ready before they touch
// any of them.
struct BenchDevice
{
    OpenGLDevice* device = nullptr;
    const char* failure = nullptr;
    DeviceBlendState* blends[2] = {};
    DeviceDepthState* depths[2] = {};
    DeviceRasterState* rasters[2] = {};

    BenchDevice()
    {
        device = MakeBenchOpenGLDevice(failure);
        if (!device)
            return;
        // One description serves both records: blends[0] is created before the two factors of
        // target 0 are changed, blends[1] after.
        BlendStateDescription blend = MakeDefaultGLBlendDescription();
        blends[0] = device->CreateBlendState(blend);
        blend.targets[0].sourceColor = 5;
        blend.targets[0].destinationColor = 6;
        blends[1] = device->CreateBlendState(blend);
        depths[0] = device->CreateDepthState(DepthStateDescription{1, 4, {0, 0}});
        depths[1] = device->CreateDepthState(DepthStateDescription{0, 8, {0, 0}});
        rasters[0] = device->CreateRasterState(RasterStateDescription{2, 0, 0.0f});
        rasters[1] = device->CreateRasterState(RasterStateDescription{1, 2, 1.0f});
    }
};

BenchDevice& Bench()
{
    return BenchFixture<BenchDevice>();
}

bool Ready(benchmark::State& state)
{
    return BenchFixtureReady<BenchDevice>(state);
}

void BM_StateChangesThroughDevice(benchmark::State& state)
{
    if (!Ready(state))
        return;
    OpenGLDevice& device = *Bench().device;
    for (auto _ : state)
        for (int i = 0; i < kChanges; ++i)
        {
            // Alternates 0, 1, 0, 1, so all three setters receive a different record from the one
            // they got on the previous step.
            const int k = i & 1;
            device.SetBlendState(Bench().blends[k]);
            device.SetDepthState(Bench().depths[k]);
            device.SetRasterState(Bench().rasters[k]);
        }
    // Runs after the timed loop has ended, so its cost is not part of the result.
    device.GetApi().Submit(1);
    // One item is a change of all three states together, not one setter call.
    state.SetItemsProcessed(state.iterations() * kChanges);
}

// Everything a record holds, issued whole each time.
void BM_StateChangesStraightToDriver(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const GLFunctions& gl = Bench().device->GetApi().gl;
    // Entry k of each table belongs to step k of the loop: k = 1 sends 0x0302 and 0x0303 as blend
    // factors and (1, 2) as polygon offset.
    const GLenum sources[2] = {1, 0x0302};
    const GLenum destinations[2] = {0, 0x0303};
    const GLenum functions[2] = {0x0203, 0x0207};
    const GLenum cull[2] = {0x0405, 0x0404};
    const float bias[2] = {0.0f, 2.0f};
    for (auto _ : state)
        for (int i = 0; i < kChanges; ++i)
        {
            const int k = i & 1;
            // Either branch makes one call, so a change costs eleven GL calls whatever k is, 11
            // 000 per pass.
            if (k)
                gl.glEnable(0x0BE2);
            else
                gl.glDisable(0x0BE2);
            // Some of these arguments are the same for both values of k. They are sent regardless,
            // since this side filters nothing.
            gl.glColorMask(1, 1, 1, 1);
            gl.glBlendFuncSeparate(sources[k], destinations[k], 1, 0);
            gl.glBlendEquationSeparate(0x8006, 0x8006);
            gl.glDisable(0x809E);
            gl.glDepthFunc(functions[k]);
            gl.glDepthMask(k == 0);
            gl.glCullFace(cull[k]);
            gl.glEnable(0x0B44);
            gl.glPolygonOffset(float(k), bias[k]);
            if (k)
                gl.glEnable(0x8037);
            else
                gl.glDisable(0x8037);
        }
    gl.glFinish();
    state.SetItemsProcessed(state.iterations() * kChanges);
}

void BM_ClearAndPresentThroughDevice(benchmark::State& state)
{
    if (!Ready(state))
        return;
    OpenGLDevice& device = *Bench().device;
    device.SetViewport(RectInt{0, 0, 1280, 720});
    for (auto _ : state)
    {
        device.BeginFrame();
        device.Clear(7, Color(0.25f, 0.5f, 0.75f, 1.0f), 1.0f, 0);
        device.EndFrame();
        device.Present(0);
        // Inside the loop here, so it is counted in every frame, unlike the single call in the
        // state benchmark.
        device.GetApi().Submit(1);
    }
}

void BM_ClearAndPresentRaw(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const GLFunctions& gl = Bench().device->GetApi().gl;
    // Framebuffer 0 is the context's own surface. Nothing in the loop alters the binding or the
    // viewport, so both are set once, outside the timing.
    gl.glBindFramebuffer(0x8D40, 0);
    gl.glViewport(0, 0, 1280, 720);
    for (auto _ : state)
    {
        gl.glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        gl.glClearDepthf(1.0f);
        gl.glClearStencil(0);
        gl.glClear(0x4000 | 0x100 | 0x400);
        SwapCurrentGLContext();
        // Waits until GL has completed the frame, so the work cannot pile up and be charged to a
        // later pass.
        gl.glFinish();
    }
    // The calls above changed the binding, viewport and clear values behind the device's back.
    // What it remembers must be dropped before another benchmark uses it.
    Bench().device->ForgetCachedState();
}

BENCHMARK(BM_StateChangesThroughDevice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StateChangesStraightToDriver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearAndPresentThroughDevice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearAndPresentRaw)->Unit(benchmark::kMicrosecond);

} // namespace
