/*
 * Times the recording, preparing and executing of a render command list. RecordMixed writes a
 * repeating cycle of six command kinds, and CommandBytes cuts out the bytes of each kind so that a
 * plain vector can append runs of the same lengths. The replay benchmark records its list once,
 * then runs Prepare, Execute and ReleaseResources in that order on each iteration, with a
 * process-wide environment supplying the device and the shader globals.
 */
#include "gfx/camera/RenderCommandList.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/DrawNode.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// Recording 10^5 mixed commands into a list against appending the same bytes
// to a std::vector<uint8_t>; and preparing and executing a 10^4-command list
// on the null device, per command.

namespace
{

const Matrix4x4& SomeMatrix()
{
    static Matrix4x4 m = [] {
        Matrix4x4 out;
        out.SetIdentity();
        return out;
    }();
    return m;
}

void RecordMixed(RenderCommandList& list, uint32_t count)
{
    const Vector4 v(1, 2, 3, 4);
    const float floats[4] = {1, 2, 3, 4};
    for (uint32_t i = 0; i < count; ++i)
    {
        // Ids wrap at 64 while the command kind cycles through six: i = 70 gives id 6 and kind 4,
        // a device event.
        const int32_t id = int32_t(i & 63);
        switch (i % 6)
        {
        case 0: list.AddSetGlobalFloat(id, float(i)); break;
        case 1: list.AddSetGlobalVector(id, v); break;
        case 2: list.AddSetGlobalMatrix(id, SomeMatrix()); break;
        case 3: list.AddClearTarget(1, v, 1.0f, 0); break;
        case 4: list.AddDeviceEvent(id, 2); break;
        default: list.AddSetGlobalFloatArray(id, floats, 4); break;
        }
    }
}

// The commands of the mixed recording as separate byte runs, for the peer.
const std::vector<std::vector<uint8_t>>& CommandBytes(uint32_t count)
{
    static std::vector<std::vector<uint8_t>> runs = [count] {
        std::vector<std::vector<uint8_t>> out;
        for (uint32_t i = 0; i < 6; ++i)
        {
            // The bytes of command i are what a list of i + 1 commands holds beyond a list of the
            // first i. For i = 2, one holds commands 0 to 2 and before holds 0 and 1, which leaves
            // the matrix command.
            RenderCommandList one;
            RecordMixed(one, i + 1);
            RenderCommandList before;
            RecordMixed(before, i);
            const uint8_t* data = one.GetStream().GetData();
            // The bytes are copied here, while one is still alive, because data points into its
            // stream.
            out.emplace_back(data + before.GetStream().GetSize(), data + one.GetStream().GetSize());
        }
        (void)count;
        return out;
    }();
    return runs;
}

void BM_RecordMixedCommands(benchmark::State& state)
{
    const uint32_t count = BenchSize(100000u, 1000u);
    for (auto _ : state)
    {
        RenderCommandList list(MemoryCategory::Default);
        RecordMixed(list, count);
        benchmark::DoNotOptimize(list.GetStream().GetData());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_RecordMixedCommands)->Unit(benchmark::kMicrosecond);

void BM_RecordMixedCommandsPeerVector(benchmark::State& state)
{
    const uint32_t count = BenchSize(100000u, 1000u);
    const std::vector<std::vector<uint8_t>>& runs = CommandBytes(count);
    for (auto _ : state)
    {
        std::vector<uint8_t> bytes;
        // The vector is new in each iteration, so its growth from this small start is part of the
        // measured time, just as the recording benchmark makes a new list each time.
        bytes.reserve(256);
        for (uint32_t i = 0; i < count; ++i)
        {
            const std::vector<uint8_t>& run = runs[i % 6];
            bytes.insert(bytes.end(), run.begin(), run.end());
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_RecordMixedCommandsPeerVector)->Unit(benchmark::kMicrosecond);

struct ReplayEnvironment
{
    // The device member is already constructed when this body runs, so its address can be
    // installed here.
    ReplayEnvironment()
    {
        SetMainGraphicsDevice(&device);
        ShaderGlobalState::Create();
    }
    NullGraphicsDevice device;
};

void BM_PrepareAndExecuteCommands(benchmark::State& state)
{
    // Static, because the library may call this function several times: the globals are created
    // once, and the device installed by pointer lives until the process exits.
    static ReplayEnvironment environment;
    const uint32_t count = BenchSize(10000u, 500u);
    RenderCommandList list(MemoryCategory::Default);
    RecordMixed(list, count);
    ShaderGlobalState& global = *GetShaderGlobalState();
    for (auto _ : state)
    {
        DrawNodeQueue queue;
        list.Prepare(global, queue);
        list.Execute(global, queue);
        list.ReleaseResources();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_PrepareAndExecuteCommands)->Unit(benchmark::kMicrosecond);

} // namespace
