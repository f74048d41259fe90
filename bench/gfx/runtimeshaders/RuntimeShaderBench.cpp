/*
 * Engine operations on shaders are timed next to plain container code doing comparable work.
 * Everything that creates a Shader first goes through EnsureWorld, which registers the types, the
 * property names and the device once per process. The large form and the shader populations are
 * function statics, because the benchmark library may call a function several times and rebuilding
 * them would swamp the run. The two look-up benchmarks share one population and so search the same
 * names; the level-of-detail scan works on bare integers and needs no world.
 */
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/KeywordSet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "object/ContentObject.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// The run-time shader's hot paths: waking a large shader (3 sub-shaders, 12
// passes, 2,000 variants, one compiled per program kind) beside the floor of
// copying its parsed form; a new global level of detail over 1,000 shaders
// beside the floor of one scan per shader; and a graphics-options hit over 500
// names beside a std::multimap look-up with the same resolution.

namespace
{

struct ShaderWorld
{
    ShaderWorld()
    {
        // The order matters: the object system comes up first, every class is registered before
        // BuildIdTables runs over the registry, and the device and its capabilities are in place
        // before the first shader is made.
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        Shader::Register();
        RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
        RegisterClass<GlobalManager>({kGlobalManagerClassId, "GlobalManager", "", true});
        GraphicsOptions::Register();
        GetTypeRegistry()->BuildIdTables();
        InitShaderPropertyNames();
        InitShaderModule();
        SetMainGraphicsDevice(&device);
        GetGraphicsCaps().nonPowerOfTwoRenderTextures = 1;
        GetGraphicsCaps().graphicsTier = 2;
    }
    // Members are constructed before the constructor body runs, so the address given to
    // SetMainGraphicsDevice above already refers to a live device.
    NullGraphicsDevice device;
};

// Call this before creating any object; later calls cost only the check of the static.
void EnsureWorld()
{
    static ShaderWorld world;
}

// The caller decides the lifetime: the wake benchmark destroys its shader in each iteration, while
// the static populations keep theirs.
Shader* MakeShader()
{
    return static_cast<Shader*>(CreateObjectOfType(Shader::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

// 3 sub-shaders of 4 passes; each pass has a vertex and a fragment list, 2,000
// variants in all, with distinct keyword sets.
const StoredShader& LargeForm()
{
    static const StoredShader form = []
    {
        StoredShader stored;
        stored.name = "Bench/Large";
        constexpr int kSubShaders = 3;
        constexpr int kPasses = 4;
        // 2000 / 24 is 83, plus one gives 84. The extra one makes up for the rounding, as 24 lists
        // of 83 would hold only 1,992 variants.
        constexpr int kVariantsPerList = 2000 / (kSubShaders * kPasses * 2) + 1;
        int serial = 0;
        for (int s = 0; s < kSubShaders; ++s)
        {
            StoredSubShader sub;
            // Levels fall from 300 to 200 to 100, highest first.
            sub.lod = 300 - 100 * s;
            for (int p = 0; p < kPasses; ++p)
            {
                StoredPass pass;
                pass.state.name = ("Pass" + std::to_string(p)).c_str();
                // Bits 1 and 2 stand for the two program lists filled below; the mask and the
                // indexes in the loop over kinds have to agree.
                pass.programMask = (1u << 1) | (1u << 2);
                for (int kind : {1, 2})
                {
                    // The serial limit cuts the last list short: 23 full lists hold 1,932
                    // variants, which leaves 68 for the last one.
                    for (int v = 0; v < kVariantsPerList && serial < 2000; ++v, ++serial)
                    {
                        StoredProgramVariant variant;
                        variant.programType = 3;
                        // The binary digits of v choose the keywords, which makes the sets
                        // distinct within a list. Variant 0 has none, and variant 5 (binary 101)
                        // enables 16 and 18. Lists repeat the same sets, since v starts again at 0
                        // in each.
                        for (int bit = 0; bit < 8; ++bit)
                            if (v & (1 << bit))
                                variant.keywords.Enable(16 + bit);
                        pass.programs[kind].push_back(variant);
                    }
                }
                sub.passes.push_back(pass);
            }
            stored.subShaders.push_back(sub);
        }
        return stored;
    }();
    return form;
}

void BM_ShaderWakeAfterLoad(benchmark::State& state)
{
    EnsureWorld();
    for (auto _ : state)
    {
        // Waking builds from the parsed form, so each iteration needs a new shader with its own
        // copy. Creating, filling, checking and destroying it happen with the clock stopped, which
        // leaves only the wake and the fetch of its result timed.
        state.PauseTiming();
        Shader* shader = MakeShader();
        *shader->GetParsedForm() = LargeForm();
        state.ResumeTiming();
        shader->WakeAfterLoad(0);
        benchmark::DoNotOptimize(shader->GetRuntimeShader());
        state.PauseTiming();
        if (!shader->GetRuntimeShader() || shader->GetRuntimeShader()->GetSubShaderCount() != 3)
            state.SkipWithError("the shader did not build");
        DestroySceneObject(shader);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ShaderWakeAfterLoad)->Unit(benchmark::kMillisecond);

// The floor: copying the parsed form, which the build at least reads once.
void BM_ShaderParsedFormCopyPeer(benchmark::State& state)
{
    EnsureWorld();
    for (auto _ : state)
    {
        // The copy lives for one iteration, so freeing it is timed along with making it.
        StoredShader copy = LargeForm();
        benchmark::DoNotOptimize(copy.subShaders.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ShaderParsedFormCopyPeer)->Unit(benchmark::kMillisecond);

// ---- a new global level of detail ----

struct LodShaders
{
    LodShaders()
    {
        EnsureWorld();
        for (int i = 0; i < 1000; ++i)
        {
            StoredShader stored;
            stored.name = ("Bench/Lod" + std::to_string(i)).c_str();
            for (int lod : {600, 300, 100})
            {
                StoredSubShader sub;
                sub.lod = lod;
                // One grab pass per sub-shader, with no program variants added, keeps the shaders
                // cheap to build; the benchmark needs only their levels.
                StoredPass grab;
                grab.kind = kShaderPassGrab;
                sub.passes.push_back(grab);
                stored.subShaders.push_back(sub);
            }
            Shader* shader = MakeShader();
            *shader->GetParsedForm() = stored;
            // Building here keeps that work out of the timed loop, which should see finished
            // shaders.
            shader->EnsureBuilt();
            shaders.push_back(shader);
        }
    }
    std::vector<Shader*> shaders;
};

void BM_SetGlobalMaximumShaderLOD(benchmark::State& state)
{
    static LodShaders world;
    int32_t lod = 200;
    for (auto _ : state)
    {
        // The limit changes in every iteration (400, 200, 400 and so on), so no call repeats the
        // value set just before it.
        lod = lod == 200 ? 400 : 200;
        SetGlobalMaximumShaderLOD(lod);
    }
    state.counters["shaders"] = double(world.shaders.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(world.shaders.size()));
}
BENCHMARK(BM_SetGlobalMaximumShaderLOD)->Unit(benchmark::kMicrosecond);

// The floor: per shader, the first of three levels under the limit.
void BM_LodScanPeer(benchmark::State& state)
{
    std::vector<std::vector<int32_t>> lods(1000, std::vector<int32_t>{600, 300, 100});
    std::vector<int32_t> active(lods.size());
    int32_t limit = 200;
    for (auto _ : state)
    {
        limit = limit == 200 ? 400 : 200;
        for (size_t i = 0; i < lods.size(); ++i)
        {
            // With a limit of 400 the scan skips 600 and stops at index 1 (300); with 200 it stops
            // at index 2 (100). Index 0 would also be the answer if no level fitted, which these
            // two limits never cause.
            int32_t chosen = 0;
            for (size_t s = 0; s < lods[i].size(); ++s)
                if (lods[i][s] <= limit)
                {
                    chosen = int32_t(s);
                    break;
                }
            active[i] = chosen;
        }
        benchmark::DoNotOptimize(active.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lods.size()));
}
BENCHMARK(BM_LodScanPeer)->Unit(benchmark::kMicrosecond);

// ---- shaders by name ----

constexpr uint32_t kHiddenFlags = 0x7A000;

// Holds the same 500 name and instance id pairs twice, in the options' shader table and in the
// multimap, so both look-ups answer the same question.
struct NamedShaders
{
    NamedShaders()
    {
        EnsureWorld();
        options = static_cast<GraphicsOptions*>(
            CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        for (int i = 0; i < 500; ++i)
        {
            Shader* shader = MakeShader();
            // The multiplier gives unique names of different lengths, from Named0 to Named3951581,
            // and creation order is not the sorted order of the multimap.
            const std::string name = "Bench/Shaders/Named" + std::to_string(i * 7919);
            shader->SetName(name.c_str());
            options->GetShaderTable().entries[shader->GetInstanceId()] = String(name.c_str());
            peer.emplace(name, shader->GetInstanceId());
            names.push_back(name);
        }
        // The entries were written straight into the table, so the name index is rebuilt once,
        // after the last of them and before any FindShader call.
        options->GetShaderTable().RebuildNameIndex();
    }
    GraphicsOptions* options = nullptr;
    std::multimap<std::string, int> peer;
    std::vector<std::string> names;
};

NamedShaders& GetNamedShaders()
{
    static NamedShaders world;
    return world;
}

void BM_GraphicsOptionsFindShader(benchmark::State& state)
{
    NamedShaders& world = GetNamedShaders();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(world.options->FindShader(world.names[i++ % world.names.size()].c_str()));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GraphicsOptionsFindShader);

void BM_StdMultimapFindShaderPeer(benchmark::State& state)
{
    NamedShaders& world = GetNamedShaders();
    size_t i = 0;
    for (auto _ : state)
    {
        const auto range = world.peer.equal_range(world.names[i++ % world.names.size()]);
        Shader* answer = nullptr;
        for (auto it = range.first; it != range.second; ++it)
        {
            // The map stores ids, not pointers, so each hit has to be resolved; an id that gives
            // no object, or an object that is not a Shader, is passed over.
            SceneObject* object = ResolveObjectId(it->second);
            if (!object || !object->IsDerivedFrom(Shader::GetClassTypeInfo()))
                continue;
            // The first shader found is taken whatever its flags, and a later one replaces it only
            // if it lacks at least one of the hidden bits. For hidden A, visible B, hidden C the
            // answer is B; if all are hidden it is the first. Names are unique here, so a range
            // holds one entry.
            if (!answer || (object->GetFlags() & kHiddenFlags) != kHiddenFlags)
                answer = static_cast<Shader*>(object);
        }
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StdMultimapFindShaderPeer);

} // namespace
