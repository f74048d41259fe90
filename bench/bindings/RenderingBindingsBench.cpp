#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "math/Vector4.h"
#include "bindings/ShaderBindings.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

// The global vector setter by property id against an unordered map's
// insert-or-assign of the same ids and values. (The texture pixel read runs
// through its binding over Mono, in bench/bindings/mono.)

namespace
{

constexpr int kIdCount = 16;

void Setup()
{
    static bool done = false;
    if (done)
        return;
    SetMainThreadId(CurrentThreadId());
    InitMemoryManager();
    InitObjectSystem();
    GetTypeRegistry()->BuildIdTables();
    GetTypeRegistry()->CallInitHooks();
    if (!ShaderPropertyNamesExist())
        InitShaderPropertyNames();
    ShaderGlobalState::Create();
    FillNullDeviceCaps(GetGraphicsCaps());
    done = true;
}

std::vector<int32_t> PropertyIds()
{
    std::vector<int32_t> ids;
    for (int i = 0; i < kIdCount; ++i)
    {
        ShaderPropertyName name;
        name.SetFromName(("_BenchVector" + std::to_string(i)).c_str());
        ids.push_back(name.index);
    }
    return ids;
}

// The values both sides store, one per id, read from memory as a script's
// vector argument is.
std::vector<Vector4> Vectors()
{
    std::vector<Vector4> values;
    for (int i = 0; i < kIdCount; ++i)
        values.emplace_back(float(i), 2, 3, 4);
    return values;
}

void BM_SetGlobalVectorById(benchmark::State& state)
{
    Setup();
    const std::vector<int32_t> ids = PropertyIds();
    const std::vector<Vector4> values = Vectors();
    int i = 0;
    for (auto _ : state)
    {
        ShaderSetGlobalVector(ids[size_t(i)], &values[size_t(i)]);
        i = (i + 1) & (kIdCount - 1);
    }
    benchmark::DoNotOptimize(GetShaderGlobalState()->sheet.GetValueBytes());
}
BENCHMARK(BM_SetGlobalVectorById);

// The peer behind the same kind of call as the binding: a native function
// taking the id and the vector's address, as managed code calls either.
std::unordered_map<int, Vector4> s_Map;
[[gnu::noinline]] void MapSetVector(int32_t id, const Vector4* value)
{
    s_Map.insert_or_assign(id, *value);
}

void BM_UnorderedMapInsertOrAssign(benchmark::State& state)
{
    const std::vector<int32_t> ids = PropertyIds();
    std::unordered_map<int, Vector4>& map = s_Map;
    const std::vector<Vector4> values = Vectors();
    int i = 0;
    for (auto _ : state)
    {
        MapSetVector(ids[size_t(i)], &values[size_t(i)]);
        i = (i + 1) & (kIdCount - 1);
    }
    benchmark::DoNotOptimize(map.size());
}
BENCHMARK(BM_UnorderedMapInsertOrAssign);

} // namespace
