#include "core/memory/NewTagged.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/runtimeshaders/PassRenderState.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/ShaderPropertyLookup.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/shaders/StoredRenderState.h"

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <string>
#include <unordered_map>
#include <vector>

// A normal pass applied with cached states on the null device, whose 30
// program parameters resolve from a 20-entry material sheet and a 100-entry
// global sheet, beside a hand-written draw that resolves the same ids through
// hash maps and hands the programs over directly; the vector look-up of 30
// ids beside a hash map; and the render-state value hash beside XXH32.

namespace
{

constexpr int kParameterCount = 30;
constexpr int kMaterialCount = 20;
constexpr int kGlobalCount = 100;

// A device that takes a pass's programs in their flattened form, so that
// applying a pass resolves every parameter the programs read.
class FlatteningDevice : public NullGraphicsDevice
{
public:
    FlatteningDevice() { SetWantsFlattenedPrograms(true); }
};

struct Fixture
{
    FlatteningDevice device;
    ShaderPropertyIdSet ids;
    // Released while this device is the main one: another benchmark of the
    // binary may have cleared it, and the pass's programs belong to it.
    ShaderPass& pass = *NewTagged<ShaderPass>(kShaderPassCategory, kShaderPassNormal);
    ParameterSheet material{MemoryCategory(21)};
    std::vector<int32_t> parameterIds;
    std::unordered_map<int32_t, Vector4> materialMap;
    std::unordered_map<int32_t, Vector4> globalMap;

    ~Fixture()
    {
        SetMainGraphicsDevice(&device);
        pass.Release();
        SetMainGraphicsDevice(nullptr);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    Fixture()
    {
        InitShaderPropertyNames();
        InitShaderModule();
        SetMainGraphicsDevice(&device);
        ShaderGlobalState::Create();
        ParameterSheet& global = GetShaderGlobalState()->sheet;
        for (int i = 0; i < kGlobalCount; ++i)
        {
            const int32_t id = ShaderPropertyName(("_BenchGlobal" + std::to_string(i)).c_str()).index;
            global.SetVector(ShaderPropertyName(id), {float(i), 0, 0, 1});
            globalMap[id] = {float(i), 0, 0, 1};
        }
        for (int i = 0; i < kMaterialCount; ++i)
        {
            const int32_t id = ShaderPropertyName(("_BenchMaterial" + std::to_string(i)).c_str()).index;
            material.SetVector(ShaderPropertyName(id), {0, float(i), 0, 1});
            materialMap[id] = {0, float(i), 0, 1};
        }
        // Half of the parameters come from the material, the rest from the global sheet.
        for (int i = 0; i < kParameterCount; ++i)
        {
            const std::string name = i % 2 == 0 ? "_BenchMaterial" + std::to_string(i % kMaterialCount)
                                                : "_BenchGlobal" + std::to_string((i * 7) % kGlobalCount);
            parameterIds.push_back(ShaderPropertyName(name.c_str()).index);
        }
        for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
        {
            DynamicArray<uint8_t> code(kProgramParameterCategory);
            code.PushBack(1);
            auto* variant = NewTagged<ProgramVariant>(kProgramParameterCategory, "Bench", 3, code, &ids, KeywordSet());
            // Each stage reads half of the parameters.
            for (int i = kind - 1; i < kParameterCount; i += 2)
                variant->GetParameters().AddVectorParam(ShaderPropertyName::GetName(parameterIds[size_t(i)]), i * 16, 0,
                                                        0, 4, -1, nullptr);
            variant->GetParameters().Finalize();
            auto* set = NewTagged<ProgramVariantSet>(kVariantSetCategory, 1u, kind);
            set->SetBaseValue(0);
            set->AddVariant(variant);
            pass.AttachVariantSet(kind, set, nullptr);
            set->Release();
        }
        StoredRenderState stored;
        for (StoredStencilOp* op : {&stored.stencilGeneric, &stored.stencilFront, &stored.stencilBack})
            op->compare.value = kDefaultStencilCompare;
        pass.SetRenderState(stored, pass.GetPropertyIds());
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

// The null device takes the sheets and resolves at draw time; the flattening
// one makes the pass resolve all 30 parameters first.
void BM_ShaderPassApply(benchmark::State& state)
{
    Fixture& f = GetFixture();
    f.device.SetWantsFlattenedPrograms(state.range(0) != 0);
    ShaderGlobalState& global = *GetShaderGlobalState();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.pass.Apply(0, &f.material, global, nullptr, 0, nullptr, nullptr));
    f.device.SetWantsFlattenedPrograms(true);
}
BENCHMARK(BM_ShaderPassApply)->ArgName("flattened")->Arg(0)->Arg(1);

void BM_HashMapApplyBaseline(benchmark::State& state)
{
    Fixture& f = GetFixture();
    ProgramVariant* variants[kProgramKindCount] = {};
    int32_t status = 0;
    for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
        variants[kind] = f.pass.GetVariantSet(kind)->Lookup(KeywordSet(), nullptr, status);
    const ParameterSheet& globalSheet = GetShaderGlobalState()->sheet;
    std::vector<Vector4> values(kParameterCount);
    const Vector4 fallback;
    for (auto _ : state)
    {
        for (int i = 0; i < kParameterCount; ++i)
        {
            const int32_t id = f.parameterIds[size_t(i)];
            auto found = f.materialMap.find(id);
            if (found == f.materialMap.end())
                found = f.globalMap.find(id);
            values[size_t(i)] = found == f.globalMap.end() ? fallback : found->second;
        }
        benchmark::DoNotOptimize(values.data());
        f.device.SetPrograms(variants, &f.material, globalSheet);
    }
}
BENCHMARK(BM_HashMapApplyBaseline);

void BM_ResolveVectorValue(benchmark::State& state)
{
    Fixture& f = GetFixture();
    const ParameterSheet& global = GetShaderGlobalState()->sheet;
    for (auto _ : state)
        for (int32_t id : f.parameterIds)
            benchmark::DoNotOptimize(ResolveVectorValue(&f.material, global, id).value);
}
BENCHMARK(BM_ResolveVectorValue);

void BM_ResolveVectorHashMap(benchmark::State& state)
{
    Fixture& f = GetFixture();
    const Vector4 fallback;
    for (auto _ : state)
        for (int32_t id : f.parameterIds)
        {
            auto found = f.materialMap.find(id);
            if (found == f.materialMap.end())
                found = f.globalMap.find(id);
            benchmark::DoNotOptimize(found == f.globalMap.end() ? &fallback : &found->second);
        }
}
BENCHMARK(BM_ResolveVectorHashMap);

void BM_RenderStateValueHash(benchmark::State& state)
{
    Fixture& f = GetFixture();
    const ParameterSheet& global = GetShaderGlobalState()->sheet;
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeRenderStateValueHash(f.parameterIds.data(), 16, &f.material, global));
}
BENCHMARK(BM_RenderStateValueHash);

void BM_RenderStateValueXXH32(benchmark::State& state)
{
    Fixture& f = GetFixture();
    const ParameterSheet& global = GetShaderGlobalState()->sheet;
    float values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = ResolveVectorValue(&f.material, global, f.parameterIds[size_t(i)]).value->x;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(values);
        benchmark::DoNotOptimize(XXH32(values, sizeof(values), 0x9747B28Cu));
    }
}
BENCHMARK(BM_RenderStateValueXXH32);

} // namespace
