#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/Texture2D.h"
#include "math/Color.h"
#include "math/Vector4.h"
#include "object/ContentObject.h"
#include "script/bindings/ShaderBindings.h"
#include "script/bridge/ScriptRuntimeTypes.h"
#include "types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <unordered_map>
#include <vector>

// The global vector setter by property id against an unordered map's
// insert-or-assign of the same ids and values; and a 256 x 256 RGBA32
// texture's pixels converted into a managed colour array's layout against a
// memcpy of the same bytes. Managed arrays are laid out as the runtime lays
// them out, so no runtime is loaded.

namespace
{

constexpr int kIdCount = 16;
constexpr int32_t kSide = 256;

void Setup()
{
    static bool done = false;
    if (done)
        return;
    SetMainThreadId(CurrentThreadId());
    InitMemoryManager();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterAssetClass();
    RegisterTextureClass();
    RegisterTexture2DClass();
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

struct ManagedColors
{
    explicit ManagedColors(uint32_t count) : block(kScriptArrayDataOffset + size_t(count) * sizeof(Color), 0)
    {
        std::memcpy(block.data() + kScriptArrayCountOffset, &count, sizeof count);
    }
    Color* Elements() { return reinterpret_cast<Color*>(block.data() + kScriptArrayDataOffset); }
    std::vector<uint8_t> block;
};

void BM_GetPixelsIntoManagedColors(benchmark::State& state)
{
    Setup();
    auto* texture =
        static_cast<Texture2D*>(CreateObjectOfType(Texture2D::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    texture->Reset();
    if (!texture->Reinitialize(kSide, kSide, kTexFormatR8G8B8A8, 0, 1, -1, nullptr))
    {
        state.SkipWithError("the texture could not be made");
        return;
    }
    ManagedColors colors(uint32_t(kSide * kSide));
    for (auto _ : state)
    {
        texture->GetPixelsFloat(0, 0, kSide, kSide, 0, colors.Elements(), 0);
        benchmark::DoNotOptimize(colors.block.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
    DestroySceneObject(texture);
}
BENCHMARK(BM_GetPixelsIntoManagedColors);

void BM_MemcpyTextureBytes(benchmark::State& state)
{
    std::vector<uint8_t> source(size_t(kSide) * kSide * 4, 0x5A), target(source.size());
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_MemcpyTextureBytes);

} // namespace
