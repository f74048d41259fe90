/*
 * Measures what the binding costs per recorded draw, with a plain byte append as the baseline.
 * Setup has to come before anything is allocated with a tag. The binding side reaches its command
 * list only through a fake wrapper: create fills it, clear empties it at the start of each round
 * and release ends it. Both sides use the same matrix and report the same number of bytes per
 * draw, so their throughput can be compared directly.
 */
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/camera/RenderCommandList.h"
#include "gfx/mesh/Mesh.h"
#include "math/Matrix4x4.h"
#include "bindings/CommandListBindings.h"
#include "core/script/ScriptRuntimeTypes.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// 100 000 mesh draws recorded into a command list through the binding,
// against appending the same code and payload bytes to a std::vector. Both
// keep their capacity from one round to the next. Wrappers are laid out as
// the runtime lays them out, so no runtime is loaded.

namespace
{

constexpr int kDraws = 100000;
constexpr MemoryCategory kBenchCategory = MemoryCategory(68);
constexpr size_t kCommandBytes = 4 + sizeof(DrawMeshPayload);

// Just enough of a script object for the bindings to find the native pointer. The block ends right
// after that pointer, so nothing beyond it may be read through Object().
struct FakeWrapper
{
    explicit FakeWrapper(void* native)
    {
        std::memcpy(block + kScriptWrapperNativeOffset, &native, sizeof native);
    }
    ScriptObject* Object() { return reinterpret_cast<ScriptObject*>(block); }

    alignas(16) unsigned char block[kScriptWrapperNativeOffset + sizeof(void*)] = {};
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

Matrix4x4 Placement()
{
    Matrix4x4 m;
    m.SetIdentity();
    m.m_Data[12] = 3.0f;
    return m;
}

void BM_RecordMeshDrawsThroughBinding(benchmark::State& state)
{
    Setup();
    Mesh* mesh = NewTagged<Mesh>(kBenchCategory, kBenchCategory, 0);
    FakeWrapper meshWrapper(mesh);
    // Starts with a null native pointer; CommandListCreate supplies the list.
    FakeWrapper listWrapper(nullptr);
    CommandListCreate(listWrapper.Object());
    const Matrix4x4 matrix = Placement();
    for (auto _ : state)
    {
        CommandListClear(listWrapper.Object());
        for (int i = 0; i < kDraws; ++i)
            CommandListDrawMesh(listWrapper.Object(), meshWrapper.Object(), &matrix, nullptr, 0, -1, nullptr);
        benchmark::DoNotOptimize(CommandListGetSizeInBytes(listWrapper.Object()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDraws * int64_t(kCommandBytes));
    // The recorded draws name the mesh, so the list is released before the mesh is deleted.
    CommandListRelease(listWrapper.Object());
    DeleteTagged(mesh, kBenchCategory);
}
BENCHMARK(BM_RecordMeshDrawsThroughBinding)->Unit(benchmark::kMillisecond);

void BM_AppendMeshDrawBytesToVector(benchmark::State& state)
{
    Setup();
    std::vector<uint8_t> stream;
    const Matrix4x4 matrix = Placement();
    const int32_t code = kCommandDrawMesh;
    for (auto _ : state)
    {
        stream.clear();
        for (int i = 0; i < kDraws; ++i)
        {
            DrawMeshPayload payload{};
            std::memcpy(payload.matrix, matrix.m_Data, sizeof payload.matrix);
            payload.mesh = 1;
            payload.pass = 0xFFFF;
            payload.sheetIndex = -1;
            const size_t at = stream.size();
            // Growing the vector zeroes the new bytes before the copies overwrite them, so that
            // fill is part of the measured cost. After the first round clear has kept the capacity
            // and nothing is reallocated.
            stream.resize(at + kCommandBytes);
            std::memcpy(stream.data() + at, &code, 4);
            std::memcpy(stream.data() + at + 4, &payload, sizeof payload);
        }
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDraws * int64_t(kCommandBytes));
}
BENCHMARK(BM_AppendMeshDrawBytesToVector)->Unit(benchmark::kMillisecond);

} // namespace
