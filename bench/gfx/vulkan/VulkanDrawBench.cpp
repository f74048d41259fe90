#include "app/GlobalJobQueue.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/vulkan/VulkanBuffers.h"
#include "gfx/vulkan/VulkanCaps.h"
#include "gfx/vulkan/VulkanCommandBuffers.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanDraw.h"
#include "gfx/vulkan/VulkanGraphicsDevice.h"
#include "gfx/vulkan/VulkanImages.h"
#include "gfx/vulkan/VulkanPrograms.h"
#include "gfx/vulkan/VulkanRenderTargets.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "gfx/vulkan/VulkanTransfers.h"
#include "gfx/vulkan/spirv/CompressedSpirv.h"
#include "platform/vulkan/VulkanLoader.h"

#include "LavapipeBenchContext.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The device's steady-state draw (identical state, one range) against bare
// vkCmdDrawIndexed calls on the same command buffer; the device's read-back
// of a 1920 x 1080 target against a buffer copy, map and memcpy written by
// hand;
// and eight render tasks of 100 draws on job workers against the same draws
// on one thread. All run on Mesa's lavapipe and are skipped without it.

namespace
{

constexpr int32_t kDrawsPerIteration = 1000;
// Recorded draws are carried out now and then, so the command buffers stay small.
constexpr int32_t kIterationsPerFlush = 100;

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb"))
    {
        uint8_t chunk[4096];
        size_t read = 0;
        while ((read = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + read);
        std::fclose(file);
    }
    return bytes;
}

// A program blob of a vertex and a fragment stage, both plain SPIR-V.
std::vector<uint8_t> ProgramBlob()
{
    const std::string dir = GANNET_VULKAN_TEST_SHADER_DIR;
    const std::vector<uint8_t> stages[2] = {ReadFile(dir + "/passthrough.vert.spv"), ReadFile(dir + "/color.frag.spv")};
    std::vector<uint8_t> blob(kProgramBlobHeaderSize, 0);
    for (int i = 0; i < 2; ++i)
    {
        const uint32_t offset = uint32_t(blob.size());
        const uint32_t size = uint32_t(stages[i].size());
        std::memcpy(&blob[4 + 8 * i], &offset, 4);
        std::memcpy(&blob[8 + 8 * i], &size, 4);
        blob.insert(blob.end(), stages[i].begin(), stages[i].end());
    }
    return blob;
}

struct Vertex
{
    float position[4];
    float color[4];
};

// The whole device with a program, a triangle and a target bound.
class DrawSetup
{
public:
    DrawSetup(bool parallel, int32_t width, int32_t height)
    {
        VulkanContext* context = LavapipeBenchContext();
        if (!context)
            return;
        CreateTextureIdMap();
        InstallVulkanDeviceCreators();
        FillVulkanCaps(GetGraphicsCaps(), *context);
        SetVulkanDeviceHandle(context->device);
        device = static_cast<VulkanGraphicsDevice*>(CreateVulkanDeviceObject(*context, parallel));
        if (!device)
            return;
        BindBackBufferAsTarget(*device);
        const std::vector<uint8_t> blob = ProgramBlob();
        program = CreateVulkanProgram(context->device, blob.data(), blob.size());
        if (!program)
            return;
        program->slots[0] = 0;
        program->slots[1] = 1;
        program->LayOut(nullptr, 0, false);
        DeviceProgram* programs[kDeviceProgramStageCount] = {};
        programs[kVulkanGpuProgramStage] = program;
        device->SetGpuPrograms(programs, nullptr, nullptr);
        const Vertex triangle[3] = {
            {{-1, -1, 0, 1}, {1, 0, 0, 1}}, {{1, -1, 0, 1}, {0, 1, 0, 1}}, {{-1, 1, 0, 1}, {0, 0, 1, 1}}};
        vertices = device->CreateVertexBuffer();
        device->UpdateBuffer(vertices, kBufferModeStatic, 0, int32_t(sizeof(triangle)), triangle, 0);
        const uint16_t indexData[3] = {0, 1, 2};
        indices = device->CreateIndexBuffer();
        device->UpdateBuffer(indices, kBufferModeStatic, 0, int32_t(sizeof(indexData)), indexData, 0);
        channels.channels[0] = {0, 0, 0, 4};
        channels.channels[1] = {0, 16, 0, 4};
        target = device->CreateRenderColorSurface(device->CreateTextureId(nullptr), width, height, 1, 1, kTexDim2D, 0,
                                                  0);
        device->SetRenderTargets(target, nullptr);
        device->SetViewport(RectInt{0, 0, width, height});
        device->Clear(kClearColor, Color{0, 0, 0, 1}, 1.0f, 0);
    }
    ~DrawSetup()
    {
        if (!device)
            return;
        device->DeleteBuffer(vertices);
        device->DeleteBuffer(indices);
        device->DestroyRenderSurface(target);
        DeleteTagged(device, kGraphicsDeviceCategory);
        DeleteTagged(program, kGraphicsDeviceCategory);
        DestroyTextureIdMap();
    }
    bool Ready() const { return device && program && target; }

    void Draw(GraphicsDevice& on)
    {
        DeviceBuffer* buffers[2] = {vertices, indices};
        const DeviceVertexStream streams[2] = {{0, int32_t(sizeof(Vertex))}, {0, 0}};
        DeviceDrawRange range = {};
        range.indexCount = 3;
        on.DrawBuffers(buffers, 2, streams, 1, &range, &channels, 0);
    }

    VulkanGraphicsDevice* device = nullptr;
    VulkanProgram* program = nullptr;
    DeviceBuffer* vertices = nullptr;
    DeviceBuffer* indices = nullptr;
    RenderSurface* target = nullptr;
    VertexChannelLayout channels = {};
};

// Records kDrawsPerIteration draws with record(setup) per iteration; the
// recorded draws are carried out now and then, outside the timing.
template <class Record> void TimeDraws(benchmark::State& state, Record&& record)
{
    // A small target: carrying out 100,000 draws between the timed parts
    // costs lavapipe seconds over a 64 x 64 one, and recording does not
    // depend on the target's size.
    DrawSetup setup(false, 8, 8);
    if (!setup.Ready())
    {
        state.SkipWithError("lavapipe is not installed");
        return;
    }
    // The first draw begins the pass and makes the pipeline.
    setup.Draw(*setup.device);
    int64_t iterations = 0;
    for (auto _ : state)
    {
        record(setup);
        if (++iterations % kIterationsPerFlush == 0)
        {
            state.PauseTiming();
            setup.device->FinishAndWait();
            setup.Draw(*setup.device);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kDrawsPerIteration);
}

void BM_DeviceSteadyStateDraw(benchmark::State& state)
{
    TimeDraws(state,
              [](DrawSetup& setup)
              {
                  for (int32_t i = 0; i < kDrawsPerIteration; ++i)
                      setup.Draw(*setup.device);
              });
}
BENCHMARK(BM_DeviceSteadyStateDraw)->Unit(benchmark::kMicrosecond);

void BM_BareDrawIndexed(benchmark::State& state)
{
    TimeDraws(state,
              [](DrawSetup& setup)
              {
                  const VkCommandBuffer commandBuffer = setup.device->GetCommandBuffer()->GetCurrent();
                  for (int32_t i = 0; i < kDrawsPerIteration; ++i)
                      vk().vkCmdDrawIndexed(commandBuffer, 3, 1, 0, 0, 0);
              });
}
BENCHMARK(BM_BareDrawIndexed)->Unit(benchmark::kMicrosecond);

constexpr int32_t kReadWidth = 1920;
constexpr int32_t kReadHeight = 1080;

void BM_DeviceReadPixels(benchmark::State& state)
{
    DrawSetup setup(false, kReadWidth, kReadHeight);
    if (!setup.Ready())
    {
        state.SkipWithError("lavapipe is not installed");
        return;
    }
    std::vector<uint8_t> pixels(size_t(kReadWidth) * kReadHeight * 4);
    for (auto _ : state)
    {
        setup.device->ReadPixelsToBytes(0, 0, kReadWidth, kReadHeight, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_DeviceReadPixels)->Unit(benchmark::kMillisecond);

// A copy of the target into a host-visible buffer, a map and a memcpy, as one
// would write them (the buffer made once).
void BM_DirectBufferRead(benchmark::State& state)
{
    DrawSetup setup(false, kReadWidth, kReadHeight);
    if (!setup.Ready())
    {
        state.SkipWithError("lavapipe is not installed");
        return;
    }
    VulkanGraphicsDevice& device = *setup.device;
    const VkDevice handle = device.GetContext().device;
    std::vector<uint8_t> pixels(size_t(kReadWidth) * kReadHeight * 4);
    VulkanBuffer* buffer = CreateHostBuffer(*device.GetResourceFactory(), pixels.size(), VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    for (auto _ : state)
    {
        device.FinishAndWaitOutsideRenderPass();
        VulkanImage* source = GetSurfaceImage(*static_cast<VulkanRenderSurface*>(setup.target), -1);
        const VkCommandBuffer commandBuffer = device.GetCommandBuffer()->GetPrimary();
        {
            ScopedImageLayout layout(commandBuffer, *source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            VkBufferImageCopy region = {};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {uint32_t(kReadWidth), uint32_t(kReadHeight), 1};
            vk().vkCmdCopyImageToBuffer(commandBuffer, source->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                        buffer->buffer, 1, &region);
        }
        device.FinishAndWait();
        if (void* mapped = MapAllocationForRead(handle, buffer->allocation, kMemoryAccessRead))
            std::memcpy(pixels.data(), mapped, pixels.size());
        benchmark::DoNotOptimize(pixels.data());
    }
    ReleaseResource(buffer);
}
BENCHMARK(BM_DirectBufferRead)->Unit(benchmark::kMillisecond);

constexpr int32_t kTasks = 8;
constexpr int32_t kDrawsPerTask = 100;

struct TaskShared
{
    DrawSetup* setup;
};

void DrawHundred(DeviceJobItem* item, void* userData)
{
    auto* shared = static_cast<TaskShared*>(userData);
    for (int32_t i = 0; i < kDrawsPerTask; ++i)
        shared->setup->Draw(*item->device);
}

void RecordTasks(benchmark::State& state, bool parallel)
{
    DrawSetup setup(parallel, 64, 64);
    if (!setup.Ready())
    {
        state.SkipWithError("lavapipe is not installed");
        return;
    }
    TaskShared shared{&setup};
    DeviceJobItem items[kTasks];
    for (auto _ : state)
    {
        setup.device->ExecuteDeviceJobs(kTasks, &DrawHundred, items, &shared, JobGroup{});
        // The GPU carries the draws out outside the timing, for both kinds:
        // the tasks' command buffers go to it at once, the one thread's only
        // when the frame ends.
        state.PauseTiming();
        setup.device->FinishAndWait();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTasks * kDrawsPerTask);
}

// Six job workers, whichever the machine has.
void RunTasks(benchmark::State& state, bool parallel)
{
    StartBackgroundJobQueue("bench", "bench worker", 6);
    RecordTasks(state, parallel);
    ShutdownDefaultJobQueue();
}

void BM_RenderTasksOnJobs(benchmark::State& state)
{
    RunTasks(state, true);
}
BENCHMARK(BM_RenderTasksOnJobs)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RenderTasksOnOneThread(benchmark::State& state)
{
    RunTasks(state, false);
}
BENCHMARK(BM_RenderTasksOnOneThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
