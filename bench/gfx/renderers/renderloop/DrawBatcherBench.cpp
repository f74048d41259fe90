/*
 * Sends identical combinable draw nodes through one DrawBatcher and reports both the time per item
 * and how many device, batch and single-draw calls a run makes. GetSetup makes the device,
 * material, pass and nodes once and keeps them for the life of the process. The benchmark then
 * begins the batcher, sets up the pass, zeroes the counters and only after that starts timing Add
 * and Flush. The node callbacks draw nothing: they raise file-wide counters, while the device
 * keeps its own count.
 */
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/renderers/renderloop/DrawBatcher.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/shaders/StoredRenderState.h"
#include "gfx/shaders/StoredShader.h"
#include "object/Asset.h"
#include "object/ContentObject.h"
#include "object/Manager.h"
#include "support/BenchScale.h"
#include "types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// DrawBatcher::Add over runs of combinable items on a device that counts its
// calls; no peer: the figures are the time per item and the device and batch
// calls per run.

namespace
{

// Counts what reaches the device.
class CountingDevice : public NullGraphicsDevice
{
public:
    // Counts the call and still passes the matrix on to the null device, unlike the two overrides
    // below, which end at the count.
    void SetWorldMatrixWithKind(const Matrix4x4& matrix, int32_t kind) override
    {
        ++calls;
        NullGraphicsDevice::SetWorldMatrixWithKind(matrix, kind);
    }
    void SetDrawParameterSheet(const DeviceParameterSheet*) override { ++calls; }
    void BeforeShaderPass() override { ++calls; }
    int64_t calls = 0;
};

int64_t g_BatchCalls = 0;
int64_t g_SingleCalls = 0;

// Installed as each node's drawCallback; it counts calls and ignores the node it is given.
void SingleDraw(const DrawNode*, uint32_t, const uint32_t*, uint32_t)
{
    ++g_SingleCalls;
}

// Counts one per callback however many items the request holds, so the counter gives batches and
// not items.
void BatchDraw(const DrawNode*, const BatchDrawRequest& request, const uint32_t*)
{
    ++g_BatchCalls;
    benchmark::DoNotOptimize(request.count);
}

struct Setup
{
    CountingDevice device;
    ShaderGlobalState global;
    Material* material = nullptr;
    ShaderPass* pass = nullptr;
    ShaderPropertyIdSet ids{MemoryCategory(20)};
    std::vector<DrawNode> nodes;
};

// The count sizes the node array on the first call and is ignored afterwards. The set-up is held
// through a pointer that is not deleted here, so the device handed to the thread stays valid until
// the process ends.
Setup& GetSetup(int count)
{
    static Setup* setup = [count]
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        // Made after the memory manager has started, since the id set inside it is constructed
        // with a memory category.
        auto* made = new Setup();
        SetThreadGraphicsDevice(&made->device);
        // The benchmarks of this binary share one object system: the first set-up makes it.
        if (!FindTypeById(kShaderClassId))
        {
            InitObjectSystem();
            RegisterContentObjectClass();
            RegisterAssetClass();
            RegisterClass<Shader>({kShaderClassId, "Shader"});
            RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
            RegisterClass<GlobalManager>({kGlobalManagerClassId, "GlobalManager", "", true});
            GraphicsOptions::Register();
            Material::Register();
            GetTypeRegistry()->BuildIdTables();
        }
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        if (!ShaderTagRegistry::Exists())
            InitShaderModule();

        Shader* shader = static_cast<Shader*>(
            CreateObjectOfType(Shader::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // The shader given to the material holds a single grab pass; the pass the batcher draws
        // with is made by hand further down.
        StoredShader stored;
        stored.name = "Batched";
        StoredSubShader sub;
        StoredPass grab;
        grab.kind = kShaderPassGrab;
        grab.passName = "Grab";
        sub.passes.push_back(grab);
        stored.subShaders.push_back(sub);
        *shader->GetParsedForm() = stored;
        shader->EnsureBuilt();
        made->material = static_cast<Material*>(
            CreateObjectOfType(Material::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made->material->Reset();
        made->material->SetShaderReference(shader);

        made->pass = NewTagged<ShaderPass>(kShaderPassCategory);
        made->pass->SetRenderState(StoredRenderState{}, made->pass->GetPropertyIds());
        // Each of the two stages gets a set with one variant, built for an empty keyword set and
        // with no parameters added before Finalize.
        for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
        {
            DynamicArray<uint8_t> code(kProgramParameterCategory);
            code.PushBack(1);
            auto* variant = NewTagged<ProgramVariant>(kProgramParameterCategory, "Batched", 3, code,
                                                      &made->ids, KeywordSet());
            variant->GetParameters().Finalize();
            auto* set = NewTagged<ProgramVariantSet>(kVariantSetCategory, 1u, kind);
            set->SetBaseValue(0);
            set->AddVariant(variant);
            made->pass->AttachVariantSet(kind, set, shader);
            // This function gives up its hold on the set only after the pass has been handed it.
            set->Release();
        }
        made->nodes.resize(size_t(count));
        for (DrawNode& node : made->nodes)
        {
            // Clearing comes first, as it would wipe the fields set below. It also makes the nodes
            // equal in every field, so no item differs from its neighbour.
            std::memset(static_cast<void*>(&node), 0, sizeof(node));
            node.worldMatrix.SetIdentity();
            node.drawFlags = kDrawNodeCombinable | kDrawNodeNotStaticBatched;
            node.drawCallback = &SingleDraw;
            node.batchCallback = &BatchDraw;
        }
        return made;
    }();
    return *setup;
}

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
    // Without a binding the loop would time a pass that is not set up, so the benchmark reports an
    // error and leaves before it.
    if (!batcher.GetBinding())
    {
        state.SkipWithError("the pass did not apply");
        return;
    }
    // Zeroed after SetupPass, so the device calls made there are not counted, and again on each
    // entry, because the library may run this function several times.
    setup.device.calls = 0;
    g_BatchCalls = 0;
    g_SingleCalls = 0;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < count; ++i)
            batcher.Add({i, 0});
        // Ends the run inside the timed part, so that items still held back are drawn in this run
        // and do not spill into the next.
        batcher.Flush();
    }
    // Totals are divided by the number of runs: 20 batch calls over 10 iterations report as 2 per
    // run.
    const double runs = double(state.iterations());
    state.counters["deviceCallsPerRun"] = double(setup.device.calls) / runs;
    state.counters["batchCallsPerRun"] = double(g_BatchCalls) / runs;
    state.counters["singleDrawsPerRun"] = double(g_SingleCalls) / runs;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}
BENCHMARK(BM_DrawBatcherAddCombinable)->Unit(benchmark::kMicrosecond);

} // namespace
