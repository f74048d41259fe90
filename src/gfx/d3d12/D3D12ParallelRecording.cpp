#include "gfx/d3d12/D3D12ParallelRecording.h"

#include "app/GlobalJobQueue.h"
#include "app/ParallelJobs.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Fence.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12Programs.h"
#include "gfx/d3d12/D3D12Samplers.h"
#include "gfx/d3d12/D3D12SubmissionWorker.h"
#include "gfx/d3d12/D3D12Textures.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace
{

// Plans of programs a clone no longer draws with pile up under their old
// addresses; past this many the clone starts afresh when it is returned.
constexpr size_t kCloneRecordCacheLimit = 256;

// One task handed to a job worker.
struct D3D12RecordingJob
{
    DeviceJobFunction function = nullptr;
    DeviceJobItem* item = nullptr;
    void* userData = nullptr;
    D3D12GraphicsDevice* clone = nullptr;
    JobGroup group;
    // What the task's draws counted, read by the main thread once the job
    // is done: the clone itself goes back to the pool from the worker.
    int32_t counters[sizeof(GraphicsFrameStats::counterBlock) / sizeof(int32_t)] = {};
};

// The job body: the task records through its clone, which is this thread's
// device (and this thread's recording context) for the time. The process's
// main device stays the real one, so other threads asking for it never
// record into a clone.
void RunD3D12RecordingJob(void* data)
{
    auto* job = static_cast<D3D12RecordingJob*>(data);
    D3D12GraphicsDevice& clone = *job->clone;
    GraphicsDevice* const previousDevice = GetGraphicsDevice();
    D3D12DeviceCore* const previousCore = GetCurrentD3D12Device();
    D3D12CommandContext* const previousContext = t_D3D12RecordingContext;
    D3D12CommandContext* context = clone.GetRecordingContext();
    context->Reset();
    SetThreadGraphicsDevice(&clone);
    SetCurrentD3D12Device(&clone.Core());
    t_D3D12RecordingContext = context;

    job->function(job->item, job->userData);
    if (job->item->complete)
        job->item->complete(job->item);
    job->item->device = nullptr;
    const int32_t* counted = clone.GetCurrentFrameStats().counterBlock;
    std::copy(counted, counted + std::size(job->counters), job->counters);

    t_D3D12RecordingContext = previousContext;
    SetCurrentD3D12Device(previousCore);
    SetThreadGraphicsDevice(previousDevice);
}

} // namespace

void QueueEmptyD3D12Execution(D3D12DeviceCore& core)
{
    core.GetWorker().ExecuteContexts(core.GetFrameFence().LastValue() + 1, 0, nullptr);
}

D3D12GraphicsDevice::D3D12GraphicsDevice(D3D12GraphicsDevice& main)
    : m_GraphicsJobs(false), m_WorkerThreaded(main.m_WorkerThreaded), m_Main(&main), m_Core(main.m_Core),
      m_Textures(main.m_Textures), m_StateObjects(main.m_StateObjects), m_Declarations(main.m_Declarations),
      m_ComputeBuffers(main.m_ComputeBuffers)
{
    InitBase();
    m_CloneRenderTargetHeap = std::make_unique<D3D12DescriptorHeap>(8, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, false);
    m_CloneDepthHeap = std::make_unique<D3D12DescriptorHeap>(1, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, false);
    const D3D12DrawResources& shared = m_Core->GetDrawResources();
    m_CloneDrawResources.caches = shared.caches;
    m_CloneDrawResources.caps = shared.caps;
    m_CloneDrawResources.nullConstantBuffer = shared.nullConstantBuffer;
    m_CloneDrawResources.renderTargetHeap = m_CloneRenderTargetHeap.get();
    m_CloneDrawResources.depthHeap = m_CloneDepthHeap.get();
    m_Binding.Init(m_Core->GetNullDescriptors(), GetSamplerCache()->GetDefault());
}

D3D12GraphicsDevice* D3D12GraphicsDevice::TakeRecordingClone()
{
    {
        std::lock_guard<std::mutex> hold(m_ClonePoolLock);
        if (!m_ClonePool.empty())
        {
            D3D12GraphicsDevice* clone = m_ClonePool.back();
            m_ClonePool.pop_back();
            return clone;
        }
    }
    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(D3D12GraphicsDevice)), 16, kGraphicsDeviceCategory, 0,
                                          __FILE__, __LINE__);
    if (!block)
        return nullptr;
    auto* clone = new (block) D3D12GraphicsDevice(*this);
    if (!clone->m_CloneRenderTargetHeap->IsValid() || !clone->m_CloneDepthHeap->IsValid())
    {
        LogFormat("Direct3D 12: a recording clone's target heaps cannot be created; the tasks run inline\n");
        DeleteTagged(clone, kGraphicsDeviceCategory);
        return nullptr;
    }
    m_AllClones.push_back(clone);
    return clone;
}

void D3D12GraphicsDevice::CopyStateFrom(D3D12GraphicsDevice& main)
{
    CopyBaseState(main);
    m_Binding = main.m_Binding;
    // The clone's buffers from earlier batches point into upload memory that
    // may be another frame's by now: every one is uploaded again.
    m_ConstantBuffers.ResetForFrame();
    m_ConstantBuffers.CopyFrom(main.m_ConstantBuffers);
    for (int i = 0; i < 5; ++i)
    {
        m_StagePrograms[i] = main.m_StagePrograms[i];
        m_StageParameters[i] = main.m_StageParameters[i];
    }
    m_CurrentBackColor = main.m_CurrentBackColor;
    m_CurrentBackDepth = main.m_CurrentBackDepth;
    m_BackBufferWidth = main.m_BackBufferWidth;
    m_BackBufferHeight = main.m_BackBufferHeight;
    // The main device's bound surfaces get their mips when it leaves them.
    for (D3D12RenderSurface*& surface : m_BoundColorSurfaces)
        surface = nullptr;
    std::copy(std::begin(main.m_ActiveColors), std::end(main.m_ActiveColors), std::begin(m_ActiveColors));
    m_ActiveDepth = main.m_ActiveDepth;
    m_ActiveColorCount = main.m_ActiveColorCount;
    m_ActiveTargetsSet = main.m_ActiveTargetsSet;
    m_CloneDrawResources.countTargetChanges = m_Core->GetDrawResources().countTargetChanges;
    m_CloneDrawResources.barriers.clear();
    m_RecordingContext = m_Core->TakeIdleContext();
    m_RecordingContext->SetDrawResources(m_CloneDrawResources);
}

void D3D12GraphicsDevice::ReturnRecordingClone(D3D12GraphicsDevice& clone)
{
    clone.m_Binding.Reset(false);
    for (int i = 0; i < 5; ++i)
    {
        clone.m_StagePrograms[i] = nullptr;
        clone.m_StageParameters[i] = nullptr;
    }
    // The context is in the device's pool under the batch's fence value.
    clone.m_RecordingContext = nullptr;
    // Dynamic geometry a task wrote lives in the frame's upload memory.
    clone.DestroyDynamicVertexBuffer();
    if (clone.m_CloneRecordCaches.size() > kCloneRecordCacheLimit)
        clone.m_CloneRecordCaches.clear();
    std::lock_guard<std::mutex> hold(m_ClonePoolLock);
    m_ClonePool.push_back(&clone);
}

void D3D12GraphicsDevice::DestroyRecordingClones()
{
    std::lock_guard<std::mutex> hold(m_ClonePoolLock);
    for (D3D12GraphicsDevice* clone : m_AllClones)
        DeleteTagged(clone, kGraphicsDeviceCategory);
    m_AllClones.clear();
    m_ClonePool.clear();
}

size_t D3D12GraphicsDevice::GetRecordingCloneCount()
{
    std::lock_guard<std::mutex> hold(m_ClonePoolLock);
    return m_AllClones.size();
}

size_t D3D12GraphicsDevice::GetIdleCloneCount()
{
    std::lock_guard<std::mutex> hold(m_ClonePoolLock);
    return m_ClonePool.size();
}

D3D12ProgramRecordCache& D3D12GraphicsDevice::GetCloneRecordCache(const D3D12GpuProgram* program)
{
    std::unique_ptr<D3D12ProgramRecordCache>& cache = m_CloneRecordCaches[program];
    if (!cache)
        cache = std::make_unique<D3D12ProgramRecordCache>();
    return *cache;
}

void D3D12GraphicsDevice::PrepareForDeviceJobs()
{
    m_Core->FlushCopyWait();
    // Work recorded before the batch (a clear of the targets the tasks draw
    // into) goes to the worker ahead of the tasks' lists.
    if (m_Core->HasCurrentContext() && m_Core->GetContext().GetRecordingState() != kD3D12ContextEmpty)
        m_Core->SubmitCurrentContext(true);
}

void D3D12GraphicsDevice::ExecuteDeviceJobs(int32_t count, DeviceJobFunction function, DeviceJobItem* items,
                                            void* userData, JobGroup dependency)
{
    if (count <= 0 || !function || !items)
    {
        if (m_Core)
            QueueEmptyD3D12Execution(*m_Core);
        return;
    }
    // Without graphics jobs (or job workers), and for a task that starts a
    // batch of its own, the tasks run inline in order after the dependency.
    if (!m_GraphicsJobs || IsRecordingClone() || !IsJobQueueRunning())
    {
        GraphicsDevice::ExecuteDeviceJobs(count, function, items, userData, dependency);
        return;
    }

    std::vector<D3D12RecordingJob> jobs(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        jobs[size_t(i)].clone = TakeRecordingClone();
        if (jobs[size_t(i)].clone)
            continue;
        // Without a clone for every task the batch runs inline.
        std::lock_guard<std::mutex> hold(m_ClonePoolLock);
        for (int32_t j = 0; j < i; ++j)
            m_ClonePool.push_back(jobs[size_t(j)].clone);
        GraphicsDevice::ExecuteDeviceJobs(count, function, items, userData, dependency);
        return;
    }

    PrepareForDeviceJobs();
    std::vector<D3D12CommandContext*> contexts(static_cast<size_t>(count));
    JobBatcher batcher(0, JobBatcher::kNeverSubmit);
    for (int32_t i = 0; i < count; ++i)
    {
        D3D12RecordingJob& job = jobs[size_t(i)];
        job.clone->ForgetCachedState();
        job.clone->CopyStateFrom(*this);
        // Each clone counts its own draws; they join this device's frame
        // below, once the jobs are done.
        job.clone->SetFrameStatsEnabled(IsFrameStatsEnabled());
        std::fill(std::begin(job.clone->GetCurrentFrameStats().counterBlock),
                  std::end(job.clone->GetCurrentFrameStats().counterBlock), 0);
        contexts[size_t(i)] = job.clone->GetRecordingContext();
        job.function = function;
        job.item = &items[i];
        job.userData = userData;
        items[i].device = job.clone;
        batcher.Add(job.group, &RunD3D12RecordingJob, &job, dependency);
    }
    batcher.Kick();

    // The worker waits for each job in task order before it runs the lists,
    // so they run in task order whichever job finished first.
    D3D12SubmissionWorker& worker = m_Core->GetWorker();
    for (const D3D12RecordingJob& job : jobs)
        worker.WaitForJobs(job.group);
    const uint64_t fenceValue = m_Core->GetFrameFence().LastValue() + 1;
    worker.ExecuteContexts(fenceValue, uint32_t(count), contexts.data());
    for (int32_t i = 0; i < count; ++i)
    {
        m_Core->AddPendingContext(fenceValue, contexts[size_t(i)]);
        worker.ReturnClone(jobs[size_t(i)].clone);
    }
    // The items and the user data are the caller's, who lets go of them once
    // this returns.
    for (D3D12RecordingJob& job : jobs)
        WaitForJobGroup(job.group);
    if (IsFrameStatsEnabled())
    {
        int32_t* counters = GetCurrentFrameStats().counterBlock;
        for (const D3D12RecordingJob& job : jobs)
            for (size_t c = 0; c < std::size(job.counters); ++c)
                counters[c] += job.counters[c];
    }
}
