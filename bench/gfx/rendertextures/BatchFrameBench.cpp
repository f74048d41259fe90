#include "app/FrameHooks.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "shell/ProgramEntry.h"
#include "object/types/SceneObject.h"

#include <benchmark/benchmark.h>

// One frame of a window-less run on the null device: the frame hook table with
// the device's frame step (hook 61) and the pool's purge (hook 21), a pool
// holding eight free textures, against the bare hook loop with empty hooks.

namespace {

void ClearHooks()
{
    for (int hook = 1; hook <= kFrameHookCount; ++hook)
        SetFrameHook(hook, nullptr);
}

void BM_BatchFrameOnNullDevice(benchmark::State& state)
{
    InitObjectSystem();
    ClearHooks();
    SetRequestedGraphicsDeviceType(4);
    CreateGraphicsDevice(0);
    CreateRenderTexturePool();
    RenderTexturePool* pool = GetRenderTexturePool();
    RenderTexture* textures[8];
    for (int i = 0; i < 8; ++i)
        textures[i] = pool->Acquire(64 + i, 64, 2, 0, 0, 0, 0, 1);
    for (RenderTexture* texture : textures)
        pool->Release(texture);
    SetFrameHook(21, [] { GetRenderTexturePool()->Purge(1 << 30); });
    for (auto _ : state)
        RunFrameHooks();
    pool->DestroyAll();
    DeleteRenderTexturePool();
    DestroyGraphicsDevice();
    ClearHooks();
}
BENCHMARK(BM_BatchFrameOnNullDevice);

void BM_BareHookLoop(benchmark::State& state)
{
    ClearHooks();
    for (auto _ : state)
        RunFrameHooks();
}
BENCHMARK(BM_BareHookLoop);

} // namespace
