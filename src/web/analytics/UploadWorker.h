#pragma once

#include "app/JobQueue.h"
#include "core/containers/StringArray.h"
#include "core/sync/CriticalSection.h"
#include "web/analytics/AnalyticsMemory.h"

#include <cstdint>
#include <deque>

// The one worker thread of an upload queue. Jobs run one at a time, in the
// order they were scheduled.
class UploadWorker
{
public:
    static constexpr uint32_t kStackSize = 0x8000;
    static constexpr int32_t kPriority = 1;

    UploadWorker() = default;
    virtual ~UploadWorker();
    UploadWorker(const UploadWorker&) = delete;
    UploadWorker& operator=(const UploadWorker&) = delete;

    virtual bool Start();
    // Joins the thread, then runs here what it had not run yet, so every job's
    // data is handed back.
    virtual bool Stop();
    // False (nothing scheduled) while the worker is not started.
    virtual bool Schedule(JobFunction function, void* data);

    bool IsStarted() const { return m_Started; }
    JobQueue* GetJobQueue() const { return m_Queue; }

private:
    struct Job
    {
        JobFunction function;
        void* data;
    };
    static void RunNext(void* self);
    bool TakeNext(Job& job);

    bool m_Started = false;
    JobQueue* m_Queue = nullptr;
    CriticalSection m_Lock;
    std::deque<Job, StandardAllocator<Job, kAnalyticsMemory>> m_Jobs;
};
