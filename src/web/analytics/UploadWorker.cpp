#include "web/analytics/UploadWorker.h"

#include "core/memory/Allocation.h"
#include "core/threads/Thread.h"
#include "web/analytics/AnalyticsMemory.h"

#include <new>

namespace uploadworker_detail
{
constexpr uint32_t kQueueFlags = 2;
constexpr const char* kQueueLabel = "AnalyticsUpload";
constexpr const char* kThreadName = "Analytics Upload";
} // namespace uploadworker_detail

UploadWorker::~UploadWorker()
{
    if (m_Started)
        Stop();
}

bool UploadWorker::Start()
{
    if (m_Started)
        return false;
    void* block = AllocateTaggedWithFlags(sizeof(JobQueue), 16, kAnalyticsMemory, kAllocateNullOnFailure, __FILE__,
                                          __LINE__);
    if (!block)
        return false;
    m_Queue = new (block) JobQueue(1, kStackSize, -1, uploadworker_detail::kQueueFlags,
                                   uploadworker_detail::kQueueLabel, uploadworker_detail::kThreadName);
    m_Queue->SetWorkerPriority(kPriority);
    ScopedLock lock(m_Lock);
    m_Started = true;
    return true;
}

bool UploadWorker::Stop()
{
    JobQueue* queue = nullptr;
    {
        ScopedLock lock(m_Lock);
        if (!m_Started)
            return false;
        m_Started = false;
        queue = m_Queue;
        m_Queue = nullptr;
    }
    queue->Stop(JobQueue::kStopNow);
    queue->Shutdown();
    queue->~JobQueue();
    FreeTagged(queue, kAnalyticsMemory);
    Job job;
    while (TakeNext(job))
        job.function(job.data);
    return true;
}

bool UploadWorker::Schedule(JobFunction function, void* data)
{
    ScopedLock lock(m_Lock);
    if (!m_Started)
        return false;
    m_Jobs.push_back({function, data});
    m_Queue->ScheduleUnwaited(&UploadWorker::RunNext, this);
    return true;
}

bool UploadWorker::TakeNext(Job& job)
{
    ScopedLock lock(m_Lock);
    if (m_Jobs.empty())
        return false;
    job = m_Jobs.front();
    m_Jobs.pop_front();
    return true;
}

void UploadWorker::RunNext(void* self)
{
    Job job;
    if (static_cast<UploadWorker*>(self)->TakeNext(job))
        job.function(job.data);
}
