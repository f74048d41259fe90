/*
 * Measures two parts of the deferred pass on a device that counts calls and then forwards them to
 * the null device. One process-wide setup, built on first use, holds that device and a shader with
 * a single deferred pass; both benchmarks share it and bind its device to their thread again. The
 * light benchmark draws its lights on the calling thread and reads the main device's counter. The
 * geometry benchmark installs worker contexts on the same device, sums the counters of those
 * contexts instead, and removes them at the end.
 */
#include "BatchedPassSetup.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/camera/renderloop/DeferredLights.h"
#include "gfx/camera/renderloop/DeferredPaths.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/shaders/StoredShader.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"
#include "object/Asset.h"
#include "object/ContentObject.h"
#include "object/Manager.h"
#include "support/BenchScale.h"
#include "gfx/lights/LightCulling.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// The deferred passes: DrawLight for 100 point lights on a device that counts
// its calls (no peer: the figures are the time and the device calls per
// light; state changes go to the device only when they change), and the
// geometry jobs over 20 000 items on one and on four worker contexts (the
// four-context run is judged against the one-context run).

namespace
{

// Counts every call; worker contexts of its own run device jobs on threads.
class CountingDevice : public NullGraphicsDevice
{
public:
// The operations header is expanded with this macro, so each operation listed there becomes an
// override that adds one and calls the base. Relaxed ordering is enough because only the total
// matters, not the order of calls between threads.
#define GRAPHICS_DEVICE_OPERATION(body, threading, command, Result, Name, Parameters, Arguments) \
    Result Name Parameters override                                                               \
    {                                                                                             \
        calls.fetch_add(1, std::memory_order_relaxed);                                            \
        return NullGraphicsDevice::Name Arguments;                                                \
    }
#include "gfx/device/GraphicsDeviceOperations.h"
#undef GRAPHICS_DEVICE_OPERATION

    // Held by pointer because a device contains an atomic and so cannot be moved when the vector
    // grows. JobDevice starts one thread per entry.
    std::vector<std::unique_ptr<CountingDevice>> contexts;
    // Each context has a counter of its own. Calls made on a context do not show up in the main
    // device's count.
    std::atomic<int64_t> calls{0};
};

// The base counts the jobs' calls too, so that the one-context run pays as the four do.
class JobDevice : public CountingDevice
{
public:
    void ExecuteDeviceJobs(int32_t count, DeviceJobFunction function, DeviceJobItem* items, void* userData,
                           JobGroup dependency) override
    {
        // Without contexts the jobs go to the base implementation, and no threads are started
        // here.
        if (contexts.empty())
        {
            CountingDevice::ExecuteDeviceJobs(count, function, items, userData, dependency);
            return;
        }
        // Threads are started anew for each call, with one context as well as with four, so both
        // runs include thread start and join in their time.
        std::vector<std::thread> threads;
        const int32_t n = int32_t(contexts.size());
        for (int32_t c = 0; c < n; ++c)
            threads.emplace_back([&, c] {
                SetThreadGraphicsDevice(contexts[size_t(c)].get());
                // Items are dealt out in strides, so no two threads touch the same one. With five
                // items and four contexts, worker 0 takes items 0 and 4, and workers 1 to 3 take
                // one each.
                for (int32_t i = c; i < count; i += n)
                {
                    // The job function gets the same context through its item as is bound to the
                    // thread it runs on.
                    items[i].device = contexts[size_t(c)].get();
                    function(&items[i], userData);
                }
                SetThreadGraphicsDevice(nullptr);
            });
        // Joining here makes the call synchronous. The threads hold references to this frame's
        // locals and to the caller's items, and the counters are complete once it returns.
        for (std::thread& thread : threads)
            thread.join();
    }
};

// Stands in for a real draw: it issues no device call, so it adds nothing to the counts.
void SingleDraw(const DrawNode*, uint32_t, const uint32_t* binding, uint32_t)
{
    benchmark::DoNotOptimize(binding);
}

struct Setup
{
    JobDevice device;
    Shader* shader = nullptr;
    std::vector<MaterialState*> states;
};

Setup& GetSetup()
{
    // Built once and never deleted, so the device and shader stay valid for every later benchmark
    // run in the process.
    static Setup* setup = []
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        auto* made = new Setup();
        SetThreadGraphicsDevice(&made->device);
        EnsureShaderObjectSystem();
        // An existing global state is kept, and one is created only when there is none.
        if (!GetShaderGlobalState())
            ShaderGlobalState::Create();
        // The deferred pass is built only where the device allows the deferred path.
        GetGraphicsCaps().renderingPath3Allowed = true;
        // Grab passes run on devices with non-power-of-two render textures.
        GetGraphicsCaps().nonPowerOfTwoRenderTextures = 1;

        made->shader = static_cast<Shader*>(
            CreateObjectOfType(Shader::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // The shader is described in memory instead of loaded: one subshader with one pass, tagged
        // for the deferred mode.
        StoredShader stored;
        stored.name = "Deferred";
        StoredSubShader sub;
        StoredPass pass;
        pass.kind = kShaderPassGrab;
        pass.passName = "Deferred";
        pass.tags[ShaderTagRegistry::kPassModeTag] = ShaderTagRegistry::Intern("Deferred");
        sub.passes.push_back(pass);
        stored.subShaders.push_back(sub);
        *made->shader->GetParsedForm() = stored;
        // Has to come after both the capability settings and the parsed form, since the build
        // depends on them.
        made->shader->EnsureBuilt();
        return made;
    }();
    return *setup;
}

void BM_DrawLightPointLights(benchmark::State& state)
{
    Setup& setup = GetSetup();
    // GetSetup binds the device only on its first call, so each benchmark binds it for itself.
    SetThreadGraphicsDevice(&setup.device);
    CameraView camera;
    DrawNodeQueue queue;
    CameraRenderContext context;
    RenderLoop* loop = RenderLoop::Create(camera, queue, nullptr, context);
    constexpr int32_t kLights = 100;
    // The active lights keep plain pointers to these settings, which are therefore released only
    // after the timed loop.
    std::vector<LightSettings*> settings;
    std::vector<ActiveLight> lights(kLights);
    for (int32_t i = 0; i < kLights; ++i)
    {
        LightSettings* s = LightSettings::Create(MemoryCategory(2));
        s->type = kLightPoint;
        // Ranges cycle through 2, 3, 4, 5 and 6; light 7 gets a range of 4.
        s->range = 2.0f + float(i % 5);
        s->worldPose.SetTranslate(Vector3(float(i), 0, 10));
        // The inverse is written by hand. For a pure translation it is the negated offset, so both
        // lines must change together.
        s->inverseWorldPose.SetTranslate(Vector3(-float(i), 0, -10));
        settings.push_back(s);
        ActiveLight& light = lights[size_t(i)];
        light = ActiveLight{};
        light.settings = s;
        light.type = kLightPoint;
        light.cullingMask = 0xFFFFFFFFu;
        // Mostly small lights that mark their volume, some reaching the near plane.
        light.nearPlane = i % 10 == 0 ? 1 : 0;
        // The two patterns overlap: light 0 has the near-plane flag and the 0.4 value, light 3
        // only the 0.4, light 10 only the flag.
        light.scissor[0] = Rect(0.1f, 0.1f, 0.1f, i % 3 == 0 ? 0.4f : 0.1f);
    }
    LightPassInputs inputs;
    inputs.loop = loop;
    inputs.fadeValues = Vector4(0.5f, 0.5f, 0.5f, 0.5f);
    inputs.passContext = GetShaderGlobalState();
    // The device is shared and has counted earlier work, so only the difference from here on
    // belongs to this run.
    const int64_t before = setup.device.calls.load();
    for (auto _ : state)
    {
        // One draw state is carried through all the lights and started afresh in each iteration,
        // so every iteration begins alike.
        LightDrawState draw;
        draw.prePass = false;
        for (const ActiveLight& light : lights)
            DrawLight(inputs, draw, LightPassEntry{&light, nullptr, nullptr});
    }
    // Ten iterations would divide the difference by 1000 lights.
    const double perLight = double(setup.device.calls.load() - before) / double(state.iterations() * kLights);
    state.counters["device_calls_per_light"] = perLight;
    // The rate flag gives lights per second, and the invert flag turns that into time per light.
    state.counters["ns_per_light"] =
        benchmark::Counter(double(kLights), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    for (LightSettings* s : settings)
        s->Release();
    RenderLoop::ReleaseForCamera(context);
}
BENCHMARK(BM_DrawLightPointLights)->Unit(benchmark::kMicrosecond);

void BM_GBufferJobs(benchmark::State& state)
{
    Setup& setup = GetSetup();
    SetThreadGraphicsDevice(&setup.device);
    const int32_t contexts = int32_t(state.range(0));
    // The library may call this function several times while it settles on an iteration count, so
    // each call starts with fresh contexts.
    setup.device.contexts.clear();
    for (int32_t c = 0; c < contexts; ++c)
        setup.device.contexts.push_back(std::make_unique<CountingDevice>());
    const uint32_t count = BenchSize<uint32_t>(20000, 500);
    DrawNodeQueue queue;
    std::vector<RenderItem> items(count);
    // The geometry jobs set passes up through the node's material.
    Material* owner = static_cast<Material*>(
        CreateObjectOfType(Material::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    owner->Reset();
    owner->SetShaderReference(setup.shader);
    MaterialState* material = owner->AcquireProperties();
    for (uint32_t i = 0; i < count; ++i)
    {
        DrawNode& node = queue.GetNode(queue.AppendNode());
        // The lightmap word runs 2, none, none, 2 and so on, so two of every three steps between
        // neighbouring nodes change it.
        node.lightmapWord = i % 3 == 0 ? 2 : 0xFFFFFFFFu;
        node.materialCount = 1;
        node.materials = static_cast<DrawNodeMaterialSlot*>(queue.AllocateChunkMemory(sizeof(DrawNodeMaterialSlot)));
        node.materials[0] = {material, 2000};
        node.drawCallback = &SingleDraw;
        RenderItem& item = items[i];
        item = RenderItem{};
        item.shader = setup.shader;
        // Item i refers to node i, which relies on the nodes having been appended in this same
        // order.
        item.nodeIndex = i;
        item.subShaderIndex = -1;
    }
    CameraView camera;
    CameraRenderContext context;
    RenderLoop* loop = RenderLoop::Create(camera, queue, nullptr, context);
    std::vector<uint8_t> classes(count, kDeferredInShadowRange);
    LightChannelMap channels{};
    LightMaskToChannels(channels, 0);
    // The job data borrows the items, classes and channels, so these locals must stay in place
    // until the timed loop ends.
    const GBufferJobData data{loop, items.data(), count, classes.data(), &channels, GetShaderGlobalState()};
    // Summed over the contexts, since the jobs' calls are counted there and not on the main
    // device.
    int64_t before = 0;
    for (const auto& context : setup.device.contexts)
        before += context->calls.load();
    for (auto _ : state)
        RenderGBufferJobs(data, uint32_t(std::max(contexts, 1)));
    int64_t after = 0;
    for (const auto& context : setup.device.contexts)
        after += context->calls.load();
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["device_calls_per_item"] = double(after - before) / double(state.iterations() * count);
    RenderLoop::ReleaseForCamera(context);
    // Gives back the reference taken with AcquireProperties, after the last use of the items.
    material->Release();
    // Leaves the shared device without contexts for whichever benchmark runs next.
    setup.device.contexts.clear();
}
// Wall-clock time is used because the jobs run on other threads, whose work the calling thread's
// CPU time would miss.
BENCHMARK(BM_GBufferJobs)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
