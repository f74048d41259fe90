#include "D3D12BenchDevice.h"

#include "app/GlobalJobQueue.h"

#include "gfx/d3d12/D3D12Buffers.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12Draws.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "tools/dxbc/DxbcAssembler.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

// A frame of 1,000 draws of one small mesh with one material through the
// back end (validation, state application, buffers, the draw), beside its
// peer: the same draws recorded straight into the command list with the
// pipeline and root signature the first draw made, set once (after one draw
// of the back end has bound the targets and tables, not measured). Only the
// processor's recording is measured; the software rasterizer's work is
// waited for outside the measured time. Skipped where lavapipe or vkd3d is
// missing.

namespace
{

constexpr int kDraws = 1000;

const char kVertexProgram[] = "vs_5_0\ninput v0.xyzw POSITION\noutput o0.xyzw SV_Position\nmov o0, v0\nret\n";
const char kPixelProgram[] =
    "ps_5_0\ninput v0.xyzw SV_Position\noutput o0.xyzw SV_Target0\ncbuffer cb0[1]\nmov o0, cb0[0]\nret\n";

struct DrawScene
{
    DeviceProgram* vertex = nullptr;
    DeviceProgram* pixel = nullptr;
    DeviceProgramParameters vertexParameters;
    DeviceProgramParameters pixelParameters;
    std::vector<uint32_t> pixelWords;
    DeviceBuffer* vertices = nullptr;
    DeviceBuffer* indices = nullptr;
    VertexChannelLayout layout = {};

    DeviceProgram* Make(D3D12GraphicsDevice& device, int32_t kind, const char* text, uint8_t buffers)
    {
        DynamicArray<uint8_t> code(MemoryCategory::Temporary);
        std::string error;
        if (!AssembleDxbc(text, code, error))
            return nullptr;
        std::vector<uint8_t> blob = {1, 0, buffers, 0, 0, 0};
        blob.insert(blob.end(), code.data(), code.data() + code.size());
        return device.CreateGpuProgram(kind, blob.data(), int32_t(blob.size()));
    }

    bool Build(D3D12GraphicsDevice& device)
    {
        vertex = Make(device, 16, kVertexProgram, 0);
        pixel = Make(device, 18, kPixelProgram, 1);
        if (!vertex || !pixel)
            return false;
        pixelParameters.AddConstantBuffer("BenchDrawColor", 16, 0, kConstantBufferOrdinary);
        pixelParameters.AddVectorParam("BenchDrawColorValue", 0, 0, kValueTypeFloat, 4, 0, nullptr);
        pixelParameters.Finalize();
        vertexParameters.Finalize();
        const float color[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        pixelWords = {0, kValueBlockEnd, 1u << 16};
        for (float value : color)
        {
            uint32_t word;
            std::memcpy(&word, &value, 4);
            pixelWords.push_back(word);
        }
        pixelWords.insert(pixelWords.end(), {kValueBlockEnd, 0, kBufferBlockEnd});
        pixelWords[0] = uint32_t(pixelWords.size() * 4 - 4);
        const float corners[3][4] = {{-0.1f, 0.1f, 0, 1}, {0.1f, 0.1f, 0, 1}, {-0.1f, -0.1f, 0, 1}};
        vertices = device.CreateVertexBuffer();
        device.UpdateBuffer(vertices, kD3D12BufferStatic, 0, int32_t(sizeof corners), corners, 0);
        const uint16_t triangle[3] = {0, 1, 2};
        indices = device.CreateIndexBuffer();
        device.UpdateBuffer(indices, kD3D12BufferStatic, 0, int32_t(sizeof triangle), triangle, 0);
        layout.channels[0] = {0, 0, 0, 4};
        return true;
    }

    void Bind(D3D12GraphicsDevice& device)
    {
        static const uint32_t kVertexWords[] = {12, kValueBlockEnd, 0, kBufferBlockEnd};
        DeviceProgram* stages[kDeviceProgramStageCount] = {vertex, pixel};
        const void* parameters[kDeviceProgramStageCount] = {&vertexParameters, &pixelParameters};
        const uint8_t* values[kDeviceProgramStageCount] = {reinterpret_cast<const uint8_t*>(kVertexWords),
                                                           reinterpret_cast<const uint8_t*>(pixelWords.data())};
        device.SetGpuPrograms(stages, parameters, values);
    }

    void Draw(D3D12GraphicsDevice& device)
    {
        DeviceBuffer* buffers[2] = {vertices, indices};
        const DeviceVertexStream streams[2] = {{0, 16}, {0, 0}};
        DeviceDrawRange range = {};
        range.topology = kD3D12TopologyTriangles;
        range.indexCount = 3;
        range.vertexCount = 3;
        range.instanceCount = 1;
        device.DrawBuffers(buffers, 2, streams, 1, &range, &layout, 0);
    }
};

DrawScene* Scene(D3D12GraphicsDevice& device)
{
    static DrawScene* scene = [&device]() -> DrawScene* {
        auto* made = new DrawScene();
        return made->Build(device) ? made : nullptr;
    }();
    return scene;
}

void BM_Draw1000(benchmark::State& state)
{
    D3D12GraphicsDevice* device = BenchGraphicsDevice();
    DrawScene* scene = device ? Scene(*device) : nullptr;
    if (!scene)
    {
        state.SkipWithError("lavapipe or vkd3d is not installed");
        return;
    }
    for (auto _ : state)
    {
        scene->Bind(*device);
        for (int i = 0; i < kDraws; ++i)
            scene->Draw(*device);
        state.PauseTiming();
        device->FinishAndWait();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_Draw1000)->Unit(benchmark::kMicrosecond);

void BM_Draw1000PeerDirect(benchmark::State& state)
{
    D3D12GraphicsDevice* device = BenchGraphicsDevice();
    DrawScene* scene = device ? Scene(*device) : nullptr;
    if (!scene)
    {
        state.SkipWithError("lavapipe or vkd3d is not installed");
        return;
    }
    // The pipeline and root signature the back end made for this mesh.
    scene->Bind(*device);
    scene->Draw(*device);
    const GraphicsStateBlock& applied = device->Core().GetContext().GetAppliedGraphicsState();
    ID3D12RootSignature* root = applied.rootSignature->rootSignature;
    ID3D12PipelineState* pipeline = applied.pipelineState;
    root->AddRef();
    pipeline->AddRef();
    device->FinishAndWait();
    const auto* vertexBuffer = static_cast<const D3D12Buffer*>(scene->vertices);
    const auto* indexBuffer = static_cast<const D3D12Buffer*>(scene->indices);
    const D3D12_VERTEX_BUFFER_VIEW vertexView = {vertexBuffer->GetGpuAddress(), vertexBuffer->GetByteSize(), 16};
    const D3D12_INDEX_BUFFER_VIEW indexView = {indexBuffer->GetGpuAddress(), indexBuffer->GetByteSize(),
                                               DXGI_FORMAT_R16_UINT};
    for (auto _ : state)
    {
        // The targets, viewport and tables as the back end sets them.
        state.PauseTiming();
        scene->Bind(*device);
        scene->Draw(*device);
        state.ResumeTiming();
        ID3D12GraphicsCommandList* list = device->Core().GetContext().GetCommandList();
        list->SetGraphicsRootSignature(root);
        list->SetPipelineState(pipeline);
        list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        list->IASetIndexBuffer(&indexView);
        for (int i = 0; i < kDraws; ++i)
        {
            list->IASetVertexBuffers(0, 1, &vertexView);
            list->DrawIndexedInstanced(3, 1, 0, 0, 0);
        }
        state.PauseTiming();
        device->FinishAndWait();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
    root->Release();
    pipeline->Release();
}
BENCHMARK(BM_Draw1000PeerDirect)->Unit(benchmark::kMicrosecond);

// A batch of 8 render tasks of 100 draws each through the device's task
// batches, recorded on 6 job workers through recording clones (the device
// has graphics jobs on), beside its peer: the same 800 draws recorded one
// after the other on the calling thread, as the device runs a batch with
// graphics jobs off. lavapipe rasterizes on one thread (LP_NUM_THREADS), and
// its work is waited for outside the measured time.
constexpr int kTasks = 8;
constexpr int kTaskDraws = 100;
constexpr int kJobWorkers = 6;

struct TaskBatch
{
    D3D12GraphicsDevice* device = nullptr;
    DrawScene* scene = nullptr;
    DeviceJobItem items[kTasks];
};

// Each measured batch is a frame of its own: the frame's end publishes the
// caches' new entries (their look-ups are lock-free from the next frame on,
// as in a running player), and the GPU's work is waited for.
void EndBenchFrame(D3D12GraphicsDevice& device)
{
    device.PresentFrame();
    device.FinishAndWait();
}

void DrawTaskBatchItem(DeviceJobItem* item, void* userData)
{
    auto* batch = static_cast<TaskBatch*>(userData);
    auto& device = static_cast<D3D12GraphicsDevice&>(*item->device);
    batch->scene->Bind(device);
    for (int i = 0; i < kTaskDraws; ++i)
        batch->scene->Draw(device);
}

void BM_RenderTasks8x100(benchmark::State& state)
{
    D3D12GraphicsDevice* device = BenchGraphicsDevice();
    DrawScene* scene = device ? Scene(*device) : nullptr;
    if (!scene)
    {
        state.SkipWithError("lavapipe or vkd3d is not installed");
        return;
    }
    if (!device->IsGraphicsJobsEnabled())
    {
        state.SkipWithError("the device was made without graphics jobs");
        return;
    }
    const bool started = !IsJobQueueRunning();
    if (started)
        StartBackgroundJobQueue("Bench jobs", "Bench worker", kJobWorkers);
    TaskBatch batch;
    batch.device = device;
    batch.scene = scene;
    for (auto _ : state)
    {
        device->ExecuteDeviceJobs(kTasks, &DrawTaskBatchItem, batch.items, &batch, JobGroup{});
        state.PauseTiming();
        EndBenchFrame(*device);
        state.ResumeTiming();
    }
    if (started)
        ShutdownDefaultJobQueue();
    state.SetItemsProcessed(int64_t(state.iterations()) * kTasks * kTaskDraws);
}
BENCHMARK(BM_RenderTasks8x100)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RenderTasks8x100PeerOneThread(benchmark::State& state)
{
    D3D12GraphicsDevice* device = BenchGraphicsDevice();
    DrawScene* scene = device ? Scene(*device) : nullptr;
    if (!scene)
    {
        state.SkipWithError("lavapipe or vkd3d is not installed");
        return;
    }
    for (auto _ : state)
    {
        for (int task = 0; task < kTasks; ++task)
        {
            scene->Bind(*device);
            for (int i = 0; i < kTaskDraws; ++i)
                scene->Draw(*device);
        }
        state.PauseTiming();
        EndBenchFrame(*device);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTasks * kTaskDraws);
}
BENCHMARK(BM_RenderTasks8x100PeerOneThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
