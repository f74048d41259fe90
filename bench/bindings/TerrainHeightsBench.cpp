// A script's bulk read of a whole 513 x 513 heightmap through the terrain
// data's get-heights binding (the rectangle check, a new two-dimensional float
// array from the test runtime and the conversion of every sample), against a
// memcpy of the same 1 MiB of floats.

#include "bindings/TerrainBindings.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptObjects.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "scene/script/ScriptWrappers.h"
#include "support/TestRuntimeLibrary.h"
#include "terrain/TerrainAsset.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int32_t kSide = 513;
using GetHeights = ScriptObject* (*)(ScriptObject*, int32_t, int32_t, int32_t, int32_t);

struct World
{
    bool ready = false;
    TestRuntimeLibrary* runtime = nullptr;
    ScriptObject* wrapper = nullptr;
    GetHeights get = nullptr;
};

World& Started()
{
    static World world;
    static bool tried = false;
    if (tried)
        return world;
    tried = true;
    InitObjectSystem();
    RegisterAllTypes();
    if (!FindTypeById(kTerrainAssetClassId))
        RegisterModule_Terrain();
    GetTypeRegistry()->BuildIdTables();
    world.runtime = new TestRuntimeLibrary(GANNET_SCRIPT_RUNTIME_LIBRARY);
    if (!world.runtime->Start())
        return world;
    auto* data = static_cast<TerrainAsset*>(
        CreateObjectOfType(TerrainAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    Heightmap& map = data->GetHeightmap();
    map.SetResolution(kSide);
    std::vector<float> values(size_t(kSide) * kSide);
    for (int32_t j = 0; j < kSide; ++j)
        for (int32_t i = 0; i < kSide; ++i)
            values[size_t(j) * kSide + i] = 0.5f + 0.25f * std::sin(float(i) * 0.05f) * std::cos(float(j) * 0.07f);
    map.SetHeights(0, 0, kSide, kSide, values.data(), true);
    world.wrapper = BindScriptObject(NewScriptObject(world.runtime->EngineObjectClass()), data);
    for (uint32_t i = 0; kTerrainDataScriptBindings.names[i]; ++i)
        if (std::string(kTerrainDataScriptBindings.names[i]) == "GannetCore.TerrainAsset::GetHeights")
            world.get = TestRuntimeLibrary::AsFunction<GetHeights>(kTerrainDataScriptBindings.functions[i]);
    world.ready = world.wrapper && world.get;
    return world;
}

void BM_GetHeightsIntoScriptArray(benchmark::State& state)
{
    World& world = Started();
    if (!world.ready)
    {
        state.SkipWithError("the test runtime did not start");
        return;
    }
    for (auto _ : state)
    {
        ScriptObject* array = world.get(world.wrapper, 0, 0, kSide, kSide);
        benchmark::DoNotOptimize(array);
        if (GetScriptArrayLength(array) != uint32_t(kSide * kSide))
            state.SkipWithError("the heights were refused");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
// The test runtime keeps every array it hands out until it is reset: a fixed
// number of rounds bounds what the run holds (100 MiB).
BENCHMARK(BM_GetHeightsIntoScriptArray)->Unit(benchmark::kMicrosecond)->Iterations(100);

// Where the time goes: the conversion alone, into floats already in memory.
void BM_ConvertHeightsIntoTouchedFloats(benchmark::State& state)
{
    World& world = Started();
    if (!world.ready)
    {
        state.SkipWithError("the test runtime did not start");
        return;
    }
    const auto* data = static_cast<const TerrainAsset*>(GetScriptWrapperTarget(world.wrapper));
    std::vector<float> target(size_t(kSide) * kSide, 1.0f);
    for (auto _ : state)
    {
        data->GetHeightmap().GetHeights(0, 0, kSide, kSide, target.data());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_ConvertHeightsIntoTouchedFloats)->Unit(benchmark::kMicrosecond);

void BM_MemcpyHeights(benchmark::State& state)
{
    std::vector<float> source(size_t(kSide) * kSide, 0.5f);
    std::vector<float> target(source.size());
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), source.size() * sizeof(float));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_MemcpyHeights)->Unit(benchmark::kMicrosecond);

} // namespace
