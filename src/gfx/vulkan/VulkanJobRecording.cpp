#include "gfx/vulkan/VulkanJobRecording.h"

#include "app/GlobalJobQueue.h"
#include "app/ParallelJobs.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/vulkan/VulkanCommandBuffers.h"
#include "gfx/vulkan/VulkanConstantBuffers.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanPipelineState.h"
#include "gfx/vulkan/VulkanPrograms.h"
#include "gfx/vulkan/VulkanTaskGeometry.h"

#include <algorithm>
#include <vector>

VulkanRecordingContext::VulkanRecordingContext(VulkanGraphicsDevice& main)
    : VulkanRecordingDevice(main.GetContext()), m_Main(&main)
{
    SetWantsFlattenedPrograms(true);
}

VulkanRecordingContext::~VulkanRecordingContext()
{
    // Its buffers (dynamic geometry, the default streams of channels a
    // task's geometry lacked) go through this context's own buffer
    // deletion, which the base class can no longer reach.
    DestroyDynamicVertexBuffer();
    ReleaseDefaultBuffers();
    DestroyConstantBufferSet(m_ConstantBuffers);
    DestroyRenderPassState(m_RenderPassState);
    DeleteTagged(m_RenderState, kGraphicsDeviceCategory);
}

bool VulkanRecordingContext::CopyState(VulkanGraphicsDevice& main, VulkanCommandBuffer* commands,
                                       VulkanCommandBuffer* uploads)
{
    m_Main = &main;
    CopyBaseState(main);
    m_CommandBuffer = commands;
    m_UploadCommandBuffer = uploads;
    m_Resources = main.GetResourceFactory();
    m_BufferFactory = main.GetBufferFactory();
    m_PipelineCache = main.GetPipelineCache();
    m_StateObjects = main.GetStateObjects();
    m_DefaultVertexBuffer = main.GetDefaultVertexBuffer();
    for (int32_t i = 0; i < 4; ++i)
        m_DefaultSamplers[i] = main.GetDefaultSampler(i);
    m_CurrentImageIndex = main.GetCurrentImageIndex();
    if (!m_ConstantBuffers)
        m_ConstantBuffers = CreateConstantBufferSet(nullptr, main.GetConstantBuffers()->alignment, false);
    if (!m_RenderPassState)
        m_RenderPassState = CreateRenderPassState(main.GetFramebufferCache(), main.GetRenderPassCache());
    if (!m_RenderState)
        m_RenderState = NewTagged<PipelineStateRecord>(kGraphicsDeviceCategory);
    if (!m_ConstantBuffers || !m_RenderPassState || !m_RenderState || !commands || !uploads)
        return false;
    // The constant buffers' keys and data are shared; the uploads are this
    // context's own.
    AssignConstantBufferSet(*m_ConstantBuffers, *main.GetConstantBuffers());
    // Its first draw begins a pass that goes on with the main device's targets.
    AssignRenderPassState(*m_RenderPassState, *main.GetRenderPassState());
    // What the next draw is made of, as the main device has it.
    const PipelineStateRecord& source = *main.GetRenderState();
    PipelineStateRecord& record = *m_RenderState;
    record.key = source.key;
    record.targets = source.targets;
    record.viewport = source.viewport;
    record.scissor = source.scissor;
    record.desiredViewport = source.desiredViewport;
    record.desiredScissor = source.desiredScissor;
    record.stencilReference = source.stencilReference;
    record.flags = source.flags;
    record.SetPrograms(source.program, source.programParameters, nullptr, 0);
    record.ClearRandomWriteSlots();
    m_DrawState = DrawStateCache();
    m_BoundCommandBuffer = nullptr;
    return true;
}

void VulkanRecordingContext::BeginFrame()
{
    if (auto* geometry = dynamic_cast<VulkanTaskGeometry*>(PeekDynamicVertexBuffer()))
        geometry->BeginTask();
    SetInsideFrame(true);
}

DynamicVertexBuffer* VulkanRecordingContext::CreateDynamicVertexBuffer()
{
    return NewTagged<VulkanTaskGeometry>(kGraphicsDeviceCategory, *this, *m_Main);
}

void VulkanRecordingContext::DeleteGpuProgram(DeviceProgram* program)
{
    if (!program)
        return;
    if (m_RenderState && m_RenderState->program == program)
        m_RenderState->SetPrograms(nullptr, nullptr, nullptr, 0);
    if (VulkanGraphicsDevice* device = GetVulkanDevice())
        device->DeleteGpuProgram(program);
    else
        VulkanRecordingDevice::DeleteGpuProgram(program);
}

void VulkanRecordingContext::FinishRecording()
{
    if (m_RenderPassState && m_CommandBuffer)
        FinishRenderPass(*m_RenderPassState, *m_CommandBuffer, kNoDepthStoreOverride, kEndStoreMultisampled);
    if (m_ConstantBuffers && m_ConstantBuffers->upload && m_ConstantBuffers->upload->deviceLocalBuffer &&
        m_ConstantBuffers->upload->writeOffset && m_UploadCommandBuffer)
        CopyUploadsToDeviceLocal(*m_ConstantBuffers->upload, m_UploadCommandBuffer->GetPrimary());
}

void RunVulkanRecordingJob(void* data)
{
    auto* job = static_cast<VulkanRecordingJob*>(data);
    // Only this thread's device changes: other threads asking for the main
    // device keep getting the real one.
    GraphicsDevice* previous = GetGraphicsDevice();
    SetThreadGraphicsDevice(job->context);
    job->item->device = job->context;
    job->context->BeginFrame();
    job->function(job->item, job->userData);
    if (job->item->complete)
        job->item->complete(job->item);
    // The worker ends and submits the command buffers once the job is done:
    // nothing may be left open in them.
    job->context->FinishRecording();
    job->context->EndFrame();
    // The context goes back to the pool after its submission; the item must
    // not lead anyone to it meanwhile.
    job->item->device = nullptr;
    SetThreadGraphicsDevice(previous);
}

// ---- the main device's side ---------------------------------------------------------------------

VulkanRecordingContext* VulkanGraphicsDevice::TakeRecordingContext()
{
    {
        ScopedLock lock(m_ContextLock);
        if (!m_IdleContexts.empty())
        {
            VulkanRecordingContext* context = m_IdleContexts.back();
            m_IdleContexts.pop_back();
            return context;
        }
    }
    return NewTagged<VulkanRecordingContext>(kGraphicsDeviceCategory, *this);
}

void VulkanGraphicsDevice::RecycleContext(VulkanCommandBuffer* commands)
{
    // On the worker, once the context's command buffer has been submitted.
    ScopedLock lock(m_ContextLock);
    for (size_t i = 0; i < m_BusyContexts.size(); ++i)
        if (m_BusyContexts[i]->GetCommandBuffer() == commands)
        {
            m_IdleContexts.push_back(m_BusyContexts[i]);
            m_BusyContexts.erase(m_BusyContexts.begin() + ptrdiff_t(i));
            return;
        }
}

uint32_t VulkanGraphicsDevice::GetIdleContextCount()
{
    ScopedLock lock(m_ContextLock);
    return uint32_t(m_IdleContexts.size());
}

void VulkanGraphicsDevice::ExecuteDeviceJobs(int32_t count, DeviceJobFunction function, DeviceJobItem* items,
                                             void* userData, JobGroup dependency)
{
    if (!m_ParallelRecording || count <= 0 || !function || !items || !IsJobQueueRunning())
    {
        GraphicsDevice::ExecuteDeviceJobs(count, function, items, userData, dependency);
        return;
    }
    // Everything recorded so far goes to the GPU before the tasks' work.
    const bool active = SuspendRenderTargets(*m_RenderPassState, *m_CommandBuffer, true);
    SubmitRecorded(nullptr);
    TakeCommandBufferIfNone();
    ResumeRenderTargets(*m_RenderPassState, active);

    struct ScheduledJob
    {
        VulkanRecordingJob job;
        VulkanCommandBuffer* list[2];
    };
    std::vector<ScheduledJob> jobs(static_cast<size_t>(count));
    JobBatcher batch(0, JobBatcher::kNeverSubmit);
    for (int32_t i = 0; i < count; ++i)
    {
        VulkanRecordingJob& job = jobs[size_t(i)].job;
        job = {function, &items[i], userData, TakeRecordingContext(), JobGroup{}};
        if (!job.context)
            continue;
        job.context->ForgetCachedState();
        VulkanCommandBuffer* commands = TakeCommandBuffer();
        VulkanCommandBuffer* uploads = TakeCommandBuffer();
        if (!job.context->CopyState(*this, commands, uploads))
        {
            // The command buffers go back to the pool rather than being lost.
            for (VulkanCommandBuffer* unused : {commands, uploads})
                if (unused)
                    m_FreeCommandBuffers.PushBack(unused);
            DeleteTagged(job.context, kGraphicsDeviceCategory);
            job.context = nullptr;
            continue;
        }
        // Taken before the job runs: the job thread owns the context from then on.
        jobs[size_t(i)].list[0] = uploads;
        jobs[size_t(i)].list[1] = commands;
        batch.Add(job.group, &RunVulkanRecordingJob, &job, dependency);
    }
    batch.Kick();
    // The worker waits for each job in task order before it submits the
    // job's command buffers, so they reach the queue in task order whichever
    // job finished first, behind everything recorded before, while this
    // thread goes on.
    for (ScheduledJob& scheduled : jobs)
    {
        VulkanRecordingJob& job = scheduled.job;
        if (!job.context || job.group.IsEmpty())
            continue;
        {
            ScopedLock lock(m_ContextLock);
            m_BusyContexts.push_back(job.context);
        }
        JobGroup handed = job.group;
        WaitJobGroupOnWorker(*m_Worker, handed);
        RetireCommandBuffers(scheduled.list, 2, nullptr);
        ::RecycleContext(*m_Worker, scheduled.list[1]);
    }
    // The task items and the shared data are the caller's, who lets go of
    // them once this returns: every task has finished with them first.
    for (ScheduledJob& scheduled : jobs)
        if (scheduled.job.context && !scheduled.job.group.IsEmpty())
            WaitForJobGroup(scheduled.job.group);
}

void VulkanGraphicsDevice::DestroyRecordingContexts()
{
    ScopedLock lock(m_ContextLock);
    for (VulkanRecordingContext* context : m_IdleContexts)
        DeleteTagged(context, kGraphicsDeviceCategory);
    for (VulkanRecordingContext* context : m_BusyContexts)
        DeleteTagged(context, kGraphicsDeviceCategory);
    m_IdleContexts.clear();
    m_BusyContexts.clear();
}
