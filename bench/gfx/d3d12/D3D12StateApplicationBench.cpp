/*
 * Times three pieces of CPU work in the Direct3D 12 draw path. The first benchmark gets a device
 * made once for the process, applies a prepared state block, then applies the same block again in
 * the timed loop. The second compares that kind of block with its copy, both built by the same
 * fixture type. The third fills a pipeline key by hand and turns it into a description, with no
 * pipeline created from the result.
 */
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12PipelineDescs.h"
#include "gfx/d3d12/D3D12StateApplication.h"
#include "gfx/device/GraphicsCaps.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

// The steady-state draw: applying a block that equals what the list last
// received, beside its peer, a memcmp of the two blocks. Building a pipeline
// description (once per new key) is measured alone. Skipped where lavapipe or
// vkd3d is missing.

namespace
{

D3D12DeviceCore* StateBenchDevice()
{
    // The lambda runs on the first call only, so a null result is remembered too and later calls
    // don't try again.
    static D3D12DeviceCore* device = []() -> D3D12DeviceCore*
    {
        constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
        if (access(kLavapipe, R_OK) != 0 || access("/usr/lib/x86_64-linux-gnu/libvkd3d-utils.so.1", R_OK) != 0)
            return nullptr;
        // The environment has to be set before the device is made, because the Vulkan loader reads
        // it while starting up. The last argument decides who wins: 1 forces lavapipe over the
        // caller's setting, while 0 keeps a thread count or debug level that the caller has
        // already chosen.
        setenv("VK_ICD_FILENAMES", kLavapipe, 1);
        setenv("LP_NUM_THREADS", "1", 0);
        setenv("VKD3D_DEBUG", "none", 0);
        if (!GetD3D12Device() && !InitializeD3D12())
            return nullptr;
        // Ownership is given up here on purpose of lifetime: the device stays current until the
        // process ends, and nothing in this program part deletes it.
        D3D12DeviceCore* made = D3D12DeviceCore::Create().release();
        SetCurrentD3D12Device(made);
        return made;
    }();
    return device;
}

// Makes a 64 x 64 texture with one mip in default-heap memory. The flags must permit the starting
// state: a render target state needs the render target flag, and depth write needs the
// depth-stencil flag. The caller owns the returned reference.
ID3D12Resource* Target(DXGI_FORMAT format, D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES state)
{
    D3D12_HEAP_PROPERTIES heap = {};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    D3D12_RESOURCE_DESC desc = {};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = 64;
    desc.Height = 64;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Flags = flags;
    ID3D12Resource* resource = nullptr;
    GetD3D12Device()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                              __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource));
    return resource;
}

// The state block points at the colour and depth members of this same object, so an instance must
// stay where it was built. Both users hold it in a static, which also makes the textures once
// however often the library calls the benchmark.
struct SteadyState
{
    D3D12SurfaceViews color = {};
    D3D12SurfaceViews depth = {};
    GraphicsStateBlock requested;
    GraphicsStateBlock copy;

    SteadyState()
    {
        color.resource = Target(DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                D3D12_RESOURCE_STATE_RENDER_TARGET);
        color.renderTargetView.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        color.renderTargetView.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
        color.linearFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
        color.srgbFormat = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
        depth.resource = Target(DXGI_FORMAT_D32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL,
                                D3D12_RESOURCE_STATE_DEPTH_WRITE);
        depth.depthStencilView.Format = DXGI_FORMAT_D32_FLOAT;
        depth.depthStencilView.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
        requested.targets.colors[0] = &color;
        requested.targets.depth = &depth;
        requested.targets.colorCount = 1;
        requested.targets.cubeFace = -1;
        requested.targets.depthSlice = -1;
        requested.viewport[2] = requested.viewport[3] = 64;
        requested.scissor[2] = requested.scissor[3] = 64;
        requested.stencilReference = 0;
        // Copied last, so that both blocks carry the same values and the same surface pointers.
        copy = requested;
    }
};

void BM_D3D12_ApplyUnchangedGraphicsState(benchmark::State& state)
{
    D3D12DeviceCore* device = StateBenchDevice();
    if (!device)
    {
        state.SkipWithError("lavapipe or vkd3d is not installed");
        return;
    }
    // Constructed after the device check, since the constructor creates textures on the device.
    static SteadyState steady;
    D3D12CommandContext& context = device->GetContext();
    // This untimed application makes the block the last one received, so the loop measures repeats
    // only.
    context.ApplyGraphicsState(steady.requested, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(context.ApplyGraphicsState(steady.requested, nullptr));
}
BENCHMARK(BM_D3D12_ApplyUnchangedGraphicsState);

void BM_Peer_MemcmpGraphicsStateBlocks(benchmark::State& state)
{
    static SteadyState steady;
    GraphicsStateBlock* a = &steady.requested;
    GraphicsStateBlock* b = &steady.copy;
    for (auto _ : state)
    {
        // Hiding both pointers from the optimiser stops it from working out the comparison once
        // and reusing the answer.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(std::memcmp(a, b, sizeof(GraphicsStateBlock)));
    }
}
BENCHMARK(BM_Peer_MemcmpGraphicsStateBlocks);

void BM_D3D12_BuildGraphicsPipelineDesc(benchmark::State& state)
{
    static GraphicsCaps caps;
    BlendStateDescription blend = {};
    for (auto& target : blend.targets)
        target = {5, 10, 1, 0, 0, 0, 0xf, 1};
    RasterStateDescription raster = {2, 1, 0.5f};
    DepthStateDescription depth = {1, 4, {}};
    const uint8_t code[16] = {};
    const D3D12_SHADER_BYTECODE program = {code, sizeof code};
    GraphicsPipelineKey key;
    // Clears the padding as well as the fields, so whatever isn't assigned below is zero.
    std::memset(&key, 0, sizeof key);
    // Both program slots share one dummy bytecode of 16 bytes, enough for a description that is
    // never compiled.
    key.programs[0] = key.programs[1] = &program;
    key.blendState = &blend;
    key.rasterState = &raster;
    key.depthState = &depth;
    key.renderTargetFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    key.depthFormat = DXGI_FORMAT_D32_FLOAT;
    key.sampleCount = 1;
    key.cullOverride = kNoCullOverride;
    GraphicsPipelineKey* input = &key;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(input);
        D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = BuildGraphicsPipelineDesc(*input, caps);
        benchmark::DoNotOptimize(desc);
    }
}
BENCHMARK(BM_D3D12_BuildGraphicsPipelineDesc);

} // namespace
