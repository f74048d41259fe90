/*
 * Sets up and takes down what a lighting world needs to run work: a job runner, one context per
 * worker and a scratch block for each. Construction stops early when there is no runner, no worker
 * or no memory for the contexts, which leaves a worker count of 0. The optional world thread is
 * stopped by a command sent through the normal submission path, followed by a join.
 */
#include "lighting/runtime/world/ScheduledLightingWorld.h"

#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/objects/LightingCommand.h"

#include <cstring>

namespace
{
constexpr const char* kScheduledWorldLabel = "ScheduledLightingWorld";
constexpr int32_t kScheduledListCapacity = 4;
} // namespace

void DefaultLightingJobRunner::Run(LightingWorkerContext* contexts, const LightingJobDescription& job)
{
    // Only context 0 is run, on the calling thread, which matches the single worker this runner
    // reports.
    if (contexts && job.run)
        job.run(&contexts[0], job.user);
}

ScheduledLightingWorld::ScheduledLightingWorld(const LightingWorldCreation& creation)
    : ExtendedLightingWorld(creation), m_JobRunner(creation.jobRunner), m_StopQuery(creation.stopQuery)
{
    m_Further[0] = creation.further[0];
    m_Further[1] = creation.further[1];
    m_WorkerBlocks.Reserve(kScheduledListCapacity);
    m_WorkList.Reserve(kScheduledListCapacity);
    m_UpdateIds.Reserve(kScheduledListCapacity);
    m_WorkerThread = LightingThread{};
    if (!m_JobRunner)
        m_JobRunner = CreateLightingObject<DefaultLightingJobRunner>(__FILE__, __LINE__, kScheduledWorldLabel);
    if (!m_JobRunner)
    {
        // No runner, no worker count: the world runs no work.
        LightingReport(ReportSeverity::Error, "ScheduledLightingWorld: no job runner could be made; updates do nothing");
        return;
    }
    const int32_t workers = m_JobRunner->WorkerCount();
    if (workers < 1)
        return;
    m_WorkerContexts = AllocateCountedArray<LightingWorkerContext>(uint32_t(workers), 16, __FILE__, __LINE__,
                                                                   kScheduledWorldLabel);
    if (!m_WorkerContexts)
        return;
    // Stored only once the array exists, so a count above 0 means the contexts can be indexed.
    m_WorkerCount = workers;
    for (int32_t i = 0; i < workers; ++i)
    {
        m_WorkerContexts[i] = {this, m_StopQuery, i};
        auto* block = static_cast<LightingWorkerBlock*>(
            LightingRuntimeAllocate(uint32_t(sizeof(LightingWorkerBlock)), 16, __FILE__, __LINE__, kScheduledWorldLabel));
        if (!block)
        {
            LightingReport(ReportSeverity::Error, "ScheduledLightingWorld: no block for worker %d", i);
            // The worker keeps its context but the block list gets shorter: 4 workers with one
            // failure leave 3 blocks, and worker index 3 then finds none. Code that looks up a
            // block must check the index against the list's count.
            continue;
        }
        // Both buffer pointers start as null, so the destructor does not free garbage for a worker
        // that never made a buffer.
        std::memset(block, 0, sizeof(*block));
        if (!m_WorkerBlocks.PushBack(block))
            LightingRuntimeFree(block, __FILE__, __LINE__, kScheduledWorldLabel);
    }
}

ScheduledLightingWorld::~ScheduledLightingWorld()
{
    // Nothing may run on the worker while the world comes down.
    StopWorker();
    for (int32_t i = m_WorkerBlocks.Count() - 1; i >= 0; --i)
    {
        LightingWorkerBlock* block = m_WorkerBlocks[i];
        // The visibility table and the work buffer of the system steps.
        FreeCountedArray(block->first, __FILE__, __LINE__, kScheduledWorldLabel);
        FreeCountedArray(block->second, __FILE__, __LINE__, kScheduledWorldLabel);
        LightingRuntimeFree(block, __FILE__, __LINE__, kScheduledWorldLabel);
    }
    FreeCountedArray(m_WorkerContexts, __FILE__, __LINE__, kScheduledWorldLabel);
    LightingObject::Release(m_JobRunner);
    LightingObject::Release(m_StopQuery);
}


bool ScheduledLightingWorld::StopWorker()
{
    if (!m_WorkerRunning)
        return false;
    LightingCommandS stop(this);
    // The stop command has to go in before the join, which would otherwise wait for a thread that
    // was never told to end.
    SubmitLightingCommand(*this, stop);
    JoinLightingThread(m_WorkerThread.handle);
    CloseLightingThread(m_WorkerThread.handle);
    m_WorkerThread = LightingThread{};
    m_WorkerRunning = 0;
    return true;
}

void ScheduledLightingWorld::Reset()
{
    ResetRegistries();
    m_WorkList.Clear();
    m_UpdateState = 0;
    // The claim count is a position in the work list, so it goes back to 0 together with the list.
    m_ClaimedItems = 0;
    m_LightCount = 0;
    // This is the capacity of the light array. RuntimeLightingWorld frees that array right after
    // this reset, so an old capacity would describe storage that is gone.
    m_LightCompanion = 0;
}
