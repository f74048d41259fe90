#include "../../../tests/gfx/shaders/ShaderFileFixture.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/device/RecordedDeviceState.h"
#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/StoredRenderState.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// A material over a shader of 20 floats, 10 colours and 6 textures whose
// drawing pass holds a vertex and a fragment variant reading 16 values (in the
// pass's set of read ids, as a loaded shader has them):
// applying the pass from the cache (replay), missing it every time, and
// calling the pass runtime directly; setting a float on a shared and a private
// state beside a hash map's assignment; and the read pass beside a
// memcpy of the stored bytes.

namespace
{

class ReplayedState : public RecordedDeviceState
{
public:
    void Replay(const ParameterSheet&, const ParameterSheet&) override { benchmark::ClobberMemory(); }
};

class RecordingBenchDevice : public NullGraphicsDevice
{
public:
    bool BeginStateRecording() override { return true; }
    bool EndStateRecording(RecordedDeviceState*& out, const ParameterSheet*) override
    {
        ++recordings;
        out = NewTagged<ReplayedState>(kRecordedDeviceStateCategory);
        return out != nullptr;
    }
    // Counted off the hit path: a benchmark of hits shows that it had no misses.
    int64_t recordings = 0;
};

StoredProperty Declared(const std::string& name, int32_t kind)
{
    StoredProperty property;
    property.name = name.c_str();
    property.kind = kind;
    property.defaultValue[0] = 0.5f;
    property.defaultValue[3] = 1.0f;
    property.textureDefault.name = "white";
    property.textureDefault.dimension = 2;
    return property;
}

struct Fixture
{
    RecordingBenchDevice device;
    ShaderGlobalState global;
    ShaderPropertyIdSet ids;
    Shader* shader = nullptr;
    ShaderPass* pass = nullptr;
    Material* material = nullptr;
    std::vector<uint8_t> stored;

    Fixture()
    {
        SetUpShaderClasses([] { Material::Register(); });
        SetMainGraphicsDevice(&device);
        SetThreadGraphicsDevice(&device);
        GetGraphicsCaps().nonPowerOfTwoRenderTextures = 1;

        StoredShader form;
        form.name = "Bench";
        for (int i = 0; i < 20; ++i)
            form.properties.push_back(Declared("_Float" + std::to_string(i), 2));
        for (int i = 0; i < 10; ++i)
            form.properties.push_back(Declared("_Color" + std::to_string(i), 0));
        for (int i = 0; i < 6; ++i)
            form.properties.push_back(Declared("_Tex" + std::to_string(i), 4));
        StoredSubShader sub;
        StoredPass grab;
        grab.kind = kShaderPassGrab;
        sub.passes.push_back(grab);
        form.subShaders.push_back(sub);
        shader = static_cast<Shader*>(
            CreateObjectOfType(Shader::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        *shader->GetParsedForm() = form;
        shader->EnsureBuilt();

        // The drawing pass, with two variants that read 16 colour values.
        pass = NewTagged<ShaderPass>(kShaderPassCategory, kShaderPassNormal);
        for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
        {
            DynamicArray<uint8_t> code(kProgramParameterCategory);
            code.PushBack(1);
            auto* variant = NewTagged<ProgramVariant>(kProgramParameterCategory, "Bench", 3, code,
                                                     &pass->GetPropertyIds(), KeywordSet());
            for (int i = kind - 1; i < 16; i += 2)
                variant->GetParameters().AddVectorParam(("_Color" + std::to_string(i % 10)).c_str(), i * 16, 0, 0, 4,
                                                        -1, &pass->GetPropertyIds());
            variant->GetParameters().Finalize();
            auto* set = NewTagged<ProgramVariantSet>(kVariantSetCategory, 1u, kind);
            set->SetBaseValue(0);
            set->AddVariant(variant);
            pass->AttachVariantSet(kind, set, nullptr);
            set->Release();
        }
        StoredRenderState state;
        for (StoredStencilOp* op : {&state.stencilGeneric, &state.stencilFront, &state.stencilBack})
            op->compare.value = kDefaultStencilCompare;
        pass->SetRenderState(state, pass->GetPropertyIds());
        shader->GetRuntimeShader()->GetActiveSubShader()->AppendPass(pass);

        material = static_cast<Material*>(
            CreateObjectOfType(Material::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        material->Reset();
        material->SetShaderReference(shader);
        stored = WriteWith([this](auto& writer) { material->Transfer(writer); });
    }
    // The other benchmarks of this program set up object systems of their own.
    ~Fixture()
    {
        ShutdownObjectSystem();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
};

void BM_MaterialApplyPassHit(benchmark::State& state)
{
    Fixture f;
    f.global.keywords.Clear();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.material->ApplyPass(1, f.global, 0, true));
}
BENCHMARK(BM_MaterialApplyPassHit);

// Five keyword sets in turn: with four entries per pass every application misses.
// The least a hit needs: one hash-map find of a 64-bit key (pass and
// keywords) and one virtual replay.
void BM_MaterialApplyPassHitPeer(benchmark::State& state)
{
    Fixture f;
    absl::flat_hash_map<uint64_t, RecordedDeviceState*> cache;
    for (uint64_t key = 0; key < 8; ++key)
        cache.emplace(key * 0x9E3779B97F4A7C15ull, NewTagged<ReplayedState>(kRecordedDeviceStateCategory));
    uint64_t key = 3 * 0x9E3779B97F4A7C15ull;
    benchmark::DoNotOptimize(key);
    for (auto _ : state)
    {
        auto found = cache.find(key);
        if (found != cache.end())
            found->second->Replay(f.global.sheet, f.global.sheet);
        benchmark::DoNotOptimize(found);
    }
    for (auto& entry : cache)
        entry.second->Release();
}
BENCHMARK(BM_MaterialApplyPassHitPeer);

// An animated value that no recorded state reads: the pass stays cached.
void BM_MaterialSetFloatThenApplyPass(benchmark::State& state)
{
    Fixture f;
    f.global.keywords.Clear();
    const int32_t id = ShaderPropertyName("_Float3").index;
    float value = 0.0f;
    for (auto _ : state)
    {
        f.material->SetFloat(id, value += 1.0f);
        benchmark::DoNotOptimize(f.material->ApplyPass(1, f.global, 0, true));
    }
}
BENCHMARK(BM_MaterialSetFloatThenApplyPass);

// A colour the pass's programs read: the recorded pass reads it at its place
// in the sheet, so the application after each set is a hit ("recordings" per
// set, 0, shows it). Its peer is BM_MaterialApplyPassHit.
void BM_MaterialSetReadColorThenApplyPass(benchmark::State& state)
{
    Fixture f;
    f.global.keywords.Clear();
    const int32_t id = ShaderPropertyName("_Color3").index;
    f.material->ApplyPass(1, f.global, 0, true);
    const int64_t recordings = f.device.recordings;
    float value = 0.0f;
    for (auto _ : state)
    {
        value += 1.0f;
        f.material->SetVector(id, Vector4(value, 0, 0, 1));
        benchmark::DoNotOptimize(f.material->ApplyPass(1, f.global, 0, true));
    }
    state.counters["recordings"] =
        benchmark::Counter(double(f.device.recordings - recordings), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MaterialSetReadColorThenApplyPass);

void BM_MaterialGetFloat(benchmark::State& state)
{
    Fixture f;
    const int32_t id = ShaderPropertyName("_Float13").index;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.material->GetFloat(id));
}
BENCHMARK(BM_MaterialGetFloat);

// The map peers hold as many floats as the material.
std::unordered_map<int32_t, float> FloatMap()
{
    std::unordered_map<int32_t, float> values;
    for (int i = 0; i < 20; ++i)
        values.emplace(ShaderPropertyName(("_Float" + std::to_string(i)).c_str()).index, 0.5f);
    return values;
}

void BM_MaterialGetFloatPeer(benchmark::State& state)
{
    Fixture f;
    const std::unordered_map<int32_t, float> values = FloatMap();
    int32_t id = ShaderPropertyName("_Float13").index;
    benchmark::DoNotOptimize(id);
    for (auto _ : state)
    {
        auto found = values.find(id);
        benchmark::DoNotOptimize(found != values.end() ? found->second : 0.0f);
    }
}
BENCHMARK(BM_MaterialGetFloatPeer);

void BM_MaterialApplyPassMiss(benchmark::State& state)
{
    Fixture f;
    int32_t next = 0;
    for (auto _ : state)
    {
        f.global.keywords.Clear();
        f.global.keywords.Enable(100 + next);
        next = (next + 1) % 5;
        benchmark::DoNotOptimize(f.material->ApplyPass(1, f.global, 0, true));
    }
    f.global.keywords.Clear();
}
BENCHMARK(BM_MaterialApplyPassMiss);

void BM_ShaderPassApplyDirect(benchmark::State& state)
{
    Fixture f;
    MaterialState* held = f.material->AcquireProperties();
    f.global.keywords.Clear();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            f.pass->Apply(int32_t(held->renderStateHash), &held->sheet, f.global, f.shader, 1, nullptr, nullptr));
    held->Release();
}
BENCHMARK(BM_ShaderPassApplyDirect);

void BM_MaterialSetFloat(benchmark::State& state)
{
    Fixture f;
    const bool shared = state.range(0) != 0;
    const int32_t id = ShaderPropertyName("_Float3").index;
    float value = 0.0f;
    for (auto _ : state)
    {
        MaterialState* held = shared ? f.material->GetState() : nullptr;
        if (held)
            held->AddReference();
        f.material->SetFloat(id, value += 1.0f);
        if (held)
            held->Release();
    }
}
BENCHMARK(BM_MaterialSetFloat)->ArgName("shared")->Arg(0)->Arg(1);

// The peer of a set alone: a map holding as many floats as the material,
// the same id assigned in place, nothing copied.
void BM_MaterialSetFloatPeer(benchmark::State& state)
{
    Fixture f;
    std::unordered_map<int32_t, float> values = FloatMap();
    int32_t id = ShaderPropertyName("_Float3").index;
    benchmark::DoNotOptimize(id);
    float value = 0.0f;
    for (auto _ : state)
    {
        values.insert_or_assign(id, value += 1.0f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MaterialSetFloatPeer);

// Several animated values on one material, set in turn every frame (a fade,
// a scroll and a pulse driving eight floats): each set names another id than
// the one before it.
void BM_MaterialSetFloatAnimated(benchmark::State& state)
{
    Fixture f;
    std::vector<int32_t> ids;
    for (int i = 0; i < state.range(0); ++i)
        ids.push_back(ShaderPropertyName(("_Float" + std::to_string(i)).c_str()).index);
    float value = 0.0f;
    for (auto _ : state)
    {
        for (const int32_t id : ids)
            f.material->SetFloat(id, value += 1.0f);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MaterialSetFloatAnimated)->ArgName("values")->Arg(8);

void BM_MaterialSetFloatAnimatedPeer(benchmark::State& state)
{
    Fixture f;
    std::unordered_map<int32_t, float> values = FloatMap();
    std::vector<int32_t> ids;
    for (int i = 0; i < state.range(0); ++i)
        ids.push_back(ShaderPropertyName(("_Float" + std::to_string(i)).c_str()).index);
    benchmark::DoNotOptimize(ids.data());
    float value = 0.0f;
    for (auto _ : state)
    {
        for (const int32_t id : ids)
            values.insert_or_assign(id, value += 1.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MaterialSetFloatAnimatedPeer)->ArgName("values")->Arg(8);

void BM_MaterialRead(benchmark::State& state)
{
    Fixture f;
    const DynamicArray<uint8_t> bytes = ToArray(f.stored);
    Material* target = static_cast<Material*>(
        CreateObjectOfType(Material::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    for (auto _ : state)
    {
        ByteArrayBlockSource source(bytes);
        BinaryReader reader(0);
        reader.Init(&source, 0, bytes.size());
        target->Transfer(reader);
        benchmark::DoNotOptimize(reader.End());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    DestroySceneObject(target);
}
BENCHMARK(BM_MaterialRead);

void BM_MaterialReadPeer(benchmark::State& state)
{
    Fixture f;
    std::vector<uint8_t> copy(f.stored.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), f.stored.data(), f.stored.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.stored.size()));
}
BENCHMARK(BM_MaterialReadPeer);

} // namespace
