#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/mesh/Mesh.h"
#include "math/Vector3.h"
#include "bindings/MeshBindings.h"
#include "core/script/ScriptRuntimeTypes.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// Positions from a managed Vector3 array into a mesh through the set-channel
// converter, against a memcpy of the same bytes. The array is laid out as the
// runtime lays it out, so no runtime is loaded. The mesh takes at most 65 535
// vertices (16-bit indices), which is the count used.

namespace
{

constexpr uint32_t kVertices = 65535;
constexpr MemoryCategory kBenchCategory = MemoryCategory(68);

struct ManagedVectors
{
    explicit ManagedVectors(uint32_t count) : block(kScriptArrayDataOffset + size_t(count) * 12, 0)
    {
        std::memcpy(block.data() + kScriptArrayCountOffset, &count, sizeof count);
        for (uint32_t i = 0; i < count; ++i)
        {
            const Vector3 v(float(i), float(i % 7), float(i % 13));
            std::memcpy(block.data() + kScriptArrayDataOffset + size_t(i) * 12, &v, 12);
        }
    }
    ScriptObject* Object() { return reinterpret_cast<ScriptObject*>(block.data()); }
    const uint8_t* Data() const { return block.data() + kScriptArrayDataOffset; }

    std::vector<uint8_t> block;
};

void Setup()
{
    static bool done = false;
    if (done)
        return;
    SetMainThreadId(CurrentThreadId());
    InitMemoryManager();
    done = true;
}

void BM_SetMeshChannelFromScript(benchmark::State& state)
{
    Setup();
    ManagedVectors positions(kVertices);
    Mesh* mesh = NewTagged<Mesh>(kBenchCategory, kBenchCategory, 0);
    for (auto _ : state)
    {
        SetMeshChannelFromScript(*mesh, 0, false, 3, positions.Object(), int32_t(kVertices));
        benchmark::DoNotOptimize(mesh->GetSharedData());
    }
    if (mesh->GetVertexCount() != kVertices)
        state.SkipWithError("the positions were refused");
    state.SetBytesProcessed(int64_t(state.iterations()) * kVertices * 12);
    DeleteTagged(mesh, kBenchCategory);
}
BENCHMARK(BM_SetMeshChannelFromScript);

void BM_MemcpyPositions(benchmark::State& state)
{
    Setup();
    ManagedVectors positions(kVertices);
    std::vector<uint8_t> target(size_t(kVertices) * 12);
    for (auto _ : state)
    {
        std::memcpy(target.data(), positions.Data(), target.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kVertices * 12);
}
BENCHMARK(BM_MemcpyPositions);

} // namespace
