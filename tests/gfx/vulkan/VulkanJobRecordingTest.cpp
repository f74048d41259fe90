#include "app/GlobalJobQueue.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/vulkan/VulkanBuffers.h"
#include "gfx/vulkan/VulkanDraw.h"
#include "gfx/vulkan/VulkanJobRecording.h"
#include "gfx/vulkan/VulkanPipelines.h"
#include "gfx/vulkan/VulkanPrograms.h"
#include "gfx/vulkan/VulkanRenderTargets.h"
#include "gfx/vulkan/VulkanTaskGeometry.h"

#include "VulkanDeviceFixture.h"
#include "VulkanProgramBlob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>

using namespace program_test;

namespace
{

constexpr int32_t kSize = 64;
constexpr int32_t kTasks = 8;

struct Vertex
{
    float position[4];
    float color[4];
};

// What the tasks share: the buffers each draws with, and what they saw.
struct TaskData
{
    DeviceBuffer* vertices[kTasks] = {};
    VertexChannelLayout channels = {};
    GraphicsDevice* main = nullptr;
    // The device layer's items: a task is known by its place in the array.
    DeviceJobItem items[kTasks];
    std::mutex lock;
    std::vector<int32_t> order;
    std::vector<std::thread::id> threads;
    std::vector<GraphicsDevice*> mainSeen;
    std::vector<GraphicsDevice*> threadSeen;
    std::vector<bool> insideFrame;
    // Which chunk of DrawDynamicTask comes last: the indexed one, or the quads.
    bool quadsLast = false;
    // Quads the device wrote before the tasks, one in each task's colour.
    DynamicVertexChunk shared;
};


// Task i draws over the target from strip i to the right edge, in its own
// colour: later tasks cover earlier ones, so each strip shows the colour of
// the task submitted last among those that reached it.
void DrawTask(DeviceJobItem* item, void* userData)
{
    auto* data = static_cast<TaskData*>(userData);
    const int32_t index = int32_t(item - data->items);
    // The first task finishes last.
    if (index == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
        std::lock_guard<std::mutex> guard(data->lock);
        data->order.push_back(index);
        data->threads.push_back(std::this_thread::get_id());
        data->mainSeen.push_back(GetMainGraphicsDevice());
        data->threadSeen.push_back(GetGraphicsDevice());
        data->insideFrame.push_back(item->device->IsInsideFrame());
    }
    GraphicsDevice& device = *item->device;
    const int32_t x = index * (kSize / kTasks);
    device.SetViewport(RectInt{x, 0, kSize - x, kSize});
    DeviceBuffer* buffers[1] = {data->vertices[index]};
    const DeviceVertexStream streams[1] = {{0, int32_t(sizeof(Vertex))}};
    DeviceDrawRange range = {};
    range.vertexCount = 3;
    device.DrawBuffers(buffers, 1, streams, 1, &range, &data->channels, 0);
}

// Task i covers the same strips as DrawTask, through the device's dynamic
// geometry: an indexed chunk and a chunk of quads, the first in green, the
// second in the task's colour over it.
void DrawDynamicTask(DeviceJobItem* item, void* userData)
{
    auto* data = static_cast<TaskData*>(userData);
    const int32_t index = int32_t(item - data->items);
    GraphicsDevice& device = *item->device;
    DynamicVertexBuffer* geometry = device.GetDynamicVertexBuffer();
    {
        std::lock_guard<std::mutex> guard(data->lock);
        data->order.push_back(geometry ? index : -1);
    }
    if (!geometry)
        return;
    const int32_t x = index * (kSize / kTasks);
    device.SetViewport(RectInt{x, 0, kSize - x, kSize});
    const float red = float(32 * index + 16) / 255.0f;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        const bool quads = (pass == 1) == data->quadsLast;
        const float last = pass == 1;
        DynamicVertexChunk chunk;
        if (!geometry->GetChunk(int32_t(sizeof(Vertex)), 4, quads ? 0 : 6,
                                quads ? kPrimitiveQuads : kPrimitiveTriangles, chunk))
            return;
        auto* vertices = static_cast<Vertex*>(chunk.vertexData);
        for (int32_t v = 0; v < 4; ++v)
            vertices[v] = Vertex{{corners[v][0], corners[v][1], 0, 1}, {last * red, 1 - last, 0, 1}};
        if (!quads)
        {
            const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
            std::memcpy(chunk.indexData, indices, sizeof(indices));
        }
        geometry->ReleaseChunk(chunk, 4, quads ? 0 : 6);
        geometry->DrawChunk(chunk, 0x3, data->channels, nullptr, nullptr, 0);
    }
}

// Task i draws its own quad of the chunk the device wrote before the tasks
// (particles are written so, drawn by the tasks).
void DrawSharedTask(DeviceJobItem* item, void* userData)
{
    auto* data = static_cast<TaskData*>(userData);
    const int32_t index = int32_t(item - data->items);
    GraphicsDevice& device = *item->device;
    DynamicVertexBuffer* geometry = device.GetDynamicVertexBuffer();
    const bool valid = geometry && geometry->IsChunkValid(data->shared);
    {
        std::lock_guard<std::mutex> guard(data->lock);
        data->order.push_back(valid ? index : -1);
    }
    if (!valid)
        return;
    const int32_t x = index * (kSize / kTasks);
    device.SetViewport(RectInt{x, 0, kSize - x, kSize});
    const DynamicDrawRange range = {int32_t(sizeof(Vertex)), int32_t(index * 4 * sizeof(Vertex)), 4, 0, 0};
    geometry->DrawChunk(data->shared, 0x3, data->channels, nullptr, &range, 1);
}

// Task 0 deletes the program the tests keep here, through its own device.
DeviceProgram* s_DoomedProgram = nullptr;
void DeleteProgramTask(DeviceJobItem* item, void* userData)
{
    auto* data = static_cast<TaskData*>(userData);
    if (item == &data->items[0] && s_DoomedProgram)
        item->device->DeleteGpuProgram(s_DoomedProgram);
}

class VulkanJobRecordingTest : public VulkanDeviceTest
{
protected:
    void SetUp() override
    {
        VulkanDeviceTest::SetUp();
        if (!m_Device)
            return;
        StartDefaultJobQueue();
        m_Data.channels.channels[0] = {0, 0, 0, 4};
        m_Data.channels.channels[1] = {0, 16, 0, 4};
    }
    void TearDown() override
    {
        if (m_Device)
        {
            for (DeviceBuffer* buffer : m_Data.vertices)
                if (buffer)
                    m_Device->DeleteBuffer(buffer);
            for (RenderSurface*& surface : m_Surfaces)
                m_Device->DestroyRenderSurface(surface);
            m_Surfaces.clear();
            DestroyDevice();
            ShutdownDefaultJobQueue();
        }
        if (m_Program)
            DeleteTagged(m_Program, kGraphicsDeviceCategory);
        SetMainGraphicsDevice(nullptr);
        VulkanDeviceTest::TearDown();
    }
    void UseParallelRecording(bool parallel)
    {
        VulkanContext& context = m_Device->GetContext();
        DestroyDevice();
        m_Device = static_cast<VulkanGraphicsDevice*>(CreateVulkanDeviceObject(context, parallel));
        ASSERT_NE(m_Device, nullptr);
        BindBackBufferAsTarget(*m_Device);
        SetMainGraphicsDevice(m_Device);
        m_Data.main = m_Device;
    }
    // The program, one vertex buffer per task and the target, cleared white.
    VulkanRenderSurface* Prepare()
    {
        const std::vector<uint8_t> blob = VertexFragment("passthrough.vert", "color.frag");
        m_Program = CreateVulkanProgram(Device(), blob.data(), blob.size());
        EXPECT_NE(m_Program, nullptr);
        m_Program->slots[0] = 0;
        m_Program->slots[1] = 1;
        EXPECT_TRUE(m_Program->LayOut(nullptr, 0, false));
        DeviceProgram* programs[kDeviceProgramStageCount] = {};
        programs[kVulkanGpuProgramStage] = m_Program;
        m_Device->SetGpuPrograms(programs, nullptr, nullptr);
        for (int32_t i = 0; i < kTasks; ++i)
        {
            const float red = float(32 * i + 16) / 255.0f;
            const Vertex triangle[3] = {{{-1, -1, 0, 1}, {red, 0, 0, 1}},
                                        {{3, -1, 0, 1}, {red, 0, 0, 1}},
                                        {{-1, 3, 0, 1}, {red, 0, 0, 1}}};
            m_Data.vertices[i] = m_Device->CreateVertexBuffer();
            m_Device->UpdateBuffer(m_Data.vertices[i], kBufferModeStatic, 0, int32_t(sizeof(triangle)), triangle, 0);
        }
        VulkanRenderSurface* target = ColorTarget(m_Device->CreateTextureId(nullptr), kSize, kSize);
        EXPECT_NE(target, nullptr);
        m_Device->SetRenderTargets(target, nullptr);
        Viewport(0, 0, kSize, kSize);
        m_Device->Clear(kClearColor, Color{1, 1, 1, 1}, 1.0f, 0);
        return target;
    }
    void Run(DeviceJobFunction task = &DrawTask)
    {
        m_Device->ExecuteDeviceJobs(kTasks, task, m_Data.items, &m_Data, JobGroup{});
    }
    void ExpectStrips(VulkanRenderSurface& target)
    {
        VulkanImage& image = *GetSurfaceImage(target, -1);
        const std::vector<uint8_t> pixels = Read(image);
        for (int32_t i = 0; i < kTasks; ++i)
        {
            const uint32_t texel = Texel(pixels, kSize, uint32_t(i * (kSize / kTasks) + 4), kSize / 2, image.format);
            EXPECT_NEAR(int(texel & 0xFF), 32 * i + 16, 2) << "strip " << i;
            EXPECT_EQ((texel >> 8) & 0xFFFF, 0u) << "strip " << i;
        }
    }

    TaskData m_Data;
    VulkanProgram* m_Program = nullptr;
};

TEST_F(VulkanJobRecordingTest, WithoutParallelRecordingTasksRunHereInOrderIntoTheMainCommandBuffer)
{
    UseParallelRecording(false);
    VulkanRenderSurface* target = Prepare();
    VulkanCommandBuffer* before = m_Device->GetCommandBuffer();
    Run();
    EXPECT_EQ(m_Data.order, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    for (int32_t i = 0; i < kTasks; ++i)
    {
        EXPECT_EQ(m_Data.threads[i], std::this_thread::get_id());
        EXPECT_EQ(m_Data.items[i].device, m_Device);
    }
    EXPECT_EQ(m_Device->GetCommandBuffer(), before);
    ExpectStrips(*target);
}

TEST_F(VulkanJobRecordingTest, JobsRecordInParallelAndAreSubmittedInTaskOrderAfterEarlierWork)
{
    UseParallelRecording(true);
    ASSERT_TRUE(IsJobQueueRunning());
    VulkanRenderSurface* target = Prepare();
    const uint64_t pipelinesBefore = m_Device->GetPipelineCache()->GetCreationCount();
    Run();
    ASSERT_EQ(m_Data.order.size(), size_t(kTasks));
    // The first task finished last, and still its strip is covered by the others.
    EXPECT_EQ(m_Data.order.back(), 0);
    for (int32_t i = 0; i < kTasks; ++i)
    {
        // Only the job thread's own device is the context.
        EXPECT_EQ(m_Data.mainSeen[i], m_Device);
        EXPECT_NE(m_Data.threadSeen[i], m_Device);
        EXPECT_NE(m_Data.threadSeen[i], nullptr);
    }
    EXPECT_EQ(GetMainGraphicsDevice(), m_Device);
    // Each task records inside its context's frame, and once it is over the
    // item no longer leads to a context the worker will hand on.
    for (int32_t i = 0; i < kTasks; ++i)
    {
        EXPECT_TRUE(m_Data.insideFrame[i]) << "task " << i;
        EXPECT_EQ(m_Data.items[i].device, nullptr) << "task " << i;
    }
    EXPECT_FALSE(m_Device->IsInsideFrame());
    // One pipeline for all: the contexts share the cache.
    EXPECT_EQ(m_Device->GetPipelineCache()->GetCreationCount(), pipelinesBefore + 1);
    ExpectStrips(*target);
}

// Particles, lines and dynamic batches write their geometry through the
// device's dynamic vertex buffer: on a job thread that is the context's own,
// and a context used again in the same frame writes fresh memory.
TEST_F(VulkanJobRecordingTest, TasksDrawDynamicGeometryThroughTheirContexts)
{
    UseParallelRecording(true);
    VulkanRenderSurface* target = Prepare();
    for (int32_t round = 0; round < 2; ++round)
    {
        m_Data.order.clear();
        m_Data.quadsLast = round == 1;
        m_Device->Clear(kClearColor, Color{1, 1, 1, 1}, 1.0f, 0);
        Run(&DrawDynamicTask);
        WaitForSubmissionIdle(*m_Device->GetSubmissionQueue());
        ASSERT_EQ(m_Data.order.size(), size_t(kTasks));
        for (int32_t index : m_Data.order)
            EXPECT_NE(index, -1) << "a task found no dynamic geometry";
        SCOPED_TRACE(round);
        ExpectStrips(*target);
    }
}

TEST_F(VulkanJobRecordingTest, TasksDrawChunksTheDeviceWroteBeforeThem)
{
    UseParallelRecording(true);
    VulkanRenderSurface* target = Prepare();
    DynamicVertexBuffer* geometry = m_Device->GetDynamicVertexBuffer();
    ASSERT_NE(geometry, nullptr);
    ASSERT_TRUE(geometry->GetChunk(int32_t(sizeof(Vertex)), 4 * kTasks, 0, kPrimitiveQuads, m_Data.shared));
    auto* vertices = static_cast<Vertex*>(m_Data.shared.vertexData);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int32_t i = 0; i < kTasks; ++i)
        for (int32_t v = 0; v < 4; ++v)
            vertices[4 * i + v] = {{corners[v][0], corners[v][1], 0, 1}, {float(32 * i + 16) / 255.0f, 0, 0, 1}};
    geometry->ReleaseChunk(m_Data.shared, 4 * kTasks, 0);
    Run(&DrawSharedTask);
    ASSERT_EQ(m_Data.order.size(), size_t(kTasks));
    for (int32_t index : m_Data.order)
        EXPECT_NE(index, -1) << "a task did not find the device's chunk";
    ExpectStrips(*target);
}

// A chunk larger than the buffers grows them; one that no longer fits behind
// the chunks before it starts at the beginning again; a new task starts there
// as well. Each time the chunk draws what was written into it.
TEST_F(VulkanJobRecordingTest, TaskGeometryDrawsChunksLargerThanItsBuffersAndAfterATaskBegins)
{
    UseParallelRecording(false);
    VulkanRenderSurface* target = Prepare();
    VulkanTaskGeometry geometry(*m_Device, *m_Device);
    const struct
    {
        int32_t vertices;
        bool newTask;
    } cases[] = {{6, false}, {50000, false}, {40000, false}, {6, true}, {50000, true}};
    const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (size_t c = 0; c < std::size(cases); ++c)
    {
        SCOPED_TRACE(c);
        if (cases[c].newTask)
            geometry.BeginTask();
        m_Device->Clear(kClearColor, Color{1, 1, 1, 1}, 1.0f, 0);
        const int32_t count = cases[c].vertices;
        DynamicVertexChunk chunk;
        ASSERT_TRUE(geometry.GetChunk(int32_t(sizeof(Vertex)), count, 0, kPrimitiveTriangles, chunk));
        auto* vertices = static_cast<Vertex*>(chunk.vertexData);
        const float red = float(40 * c + 20) / 255.0f;
        // Only the last six vertices make the drawn square.
        for (int32_t v = 0; v < count; ++v)
        {
            const int32_t corner = v - (count - 6);
            vertices[v] = corner < 0 ? Vertex{}
                                     : Vertex{{corners[corner][0], corners[corner][1], 0, 1}, {red, 0, 0, 1}};
        }
        geometry.ReleaseChunk(chunk, count, 0);
        const DynamicDrawRange range = {int32_t(sizeof(Vertex)), int32_t((count - 6) * sizeof(Vertex)), 6, 0, 0};
        geometry.DrawChunk(chunk, 0x3, m_Data.channels, nullptr, &range, 1);
        VulkanImage& image = *GetSurfaceImage(*target, -1);
        const std::vector<uint8_t> pixels = Read(image);
        const uint32_t texel = Texel(pixels, kSize, kSize / 2, kSize / 2, image.format);
        EXPECT_NEAR(int(texel & 0xFF), int(40 * c + 20), 2);
        EXPECT_EQ((texel >> 8) & 0xFFFF, 0u);
    }
}

TEST_F(VulkanJobRecordingTest, AProgramATaskDeletesGoesThroughTheMainDevicesReleaseQueue)
{
    UseParallelRecording(true);
    Prepare();
    const std::vector<uint8_t> blob = VertexFragment("passthrough.vert", "color.frag");
    s_DoomedProgram = CreateVulkanProgram(Device(), blob.data(), blob.size());
    ASSERT_NE(s_DoomedProgram, nullptr);
    const uint32_t queued = m_Device->GetReleaseQueue().GetQueuedCount();
    Run(&DeleteProgramTask);
    s_DoomedProgram = nullptr;
    // Freed once the frame is done with it, not at once on the job thread.
    EXPECT_EQ(m_Device->GetReleaseQueue().GetQueuedCount(), queued + 1);
    m_Device->FinishAndWait();
    EXPECT_EQ(m_Device->GetReleaseQueue().GetQueuedCount(), 0u);
}

TEST_F(VulkanJobRecordingTest, AContextIsReusedOnlyAfterTheWorkerRecycledIt)
{
    UseParallelRecording(true);
    Prepare();
    Run();
    EXPECT_LE(m_Device->GetIdleContextCount(), uint32_t(kTasks));
    WaitForSubmissionIdle(*m_Device->GetSubmissionQueue());
    EXPECT_EQ(m_Device->GetIdleContextCount(), uint32_t(kTasks));
    m_Data.order.clear();
    Run();
    WaitForSubmissionIdle(*m_Device->GetSubmissionQueue());
    // The second batch took the recycled ones rather than making more.
    EXPECT_EQ(m_Device->GetIdleContextCount(), uint32_t(kTasks));
    m_Device->Present(0);
}

} // namespace
