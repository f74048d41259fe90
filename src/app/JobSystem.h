#pragma once

#include "app/JobQueue.h"
#include "core/memory/DynamicArray.h"
#include "core/sync/CriticalSection.h"
#include "core/threads/ReadWriteLock.h"

#include <atomic>
#include <cstdint>

// Fire-and-forget jobs on a worker pool of its own, and functions run later on
// the main thread, for code that does not want to know about job groups.
class JobSystem
{
public:
    static constexpr uint32_t kTempAllocatorSize = 0x8000;
    static constexpr int32_t kFirstCore = -1;
    static constexpr uint32_t kQueueFlags = 2;
    static constexpr int32_t kWorkerPriority = 0;
    // The callbacks array's category before and after the first drain.
    static constexpr MemoryCategory kCallbackCategory = MemoryCategory(68);
    static constexpr MemoryCategory kQueueCategory = MemoryCategory(42);

    struct MainThreadCallback
    {
        JobFunction function;
        void* data;
    };

    JobSystem();
    ~JobSystem();
    JobSystem(const JobSystem&) = delete;
    JobSystem& operator=(const JobSystem&) = delete;

    // False when already started; otherwise makes a new queue.
    bool Start();
    // Pending main-thread callbacks are kept.
    void Stop();
    // Dropped while stopped; the caller can neither wait for the job nor learn that it ended.
    void Schedule(JobFunction function, void* data);
    // Any thread; dropped while stopped.
    void AddMainThreadCallback(JobFunction function, void* data);
    // Main thread: runs the callbacks added before this call, in order, outside the lock.
    void RunMainThreadCallbacks();

    bool IsStarted() const { return m_Started.load(std::memory_order_acquire); }
    JobQueue* GetQueue() const { return m_Queue; }
    uint32_t GetPendingCallbackCount();
    MemoryCategory GetCallbackArrayCategory();

private:
    // Guards the queue pointer: Schedule reads it shared, Start and Stop replace it.
    ReadWriteLock m_QueueLock;
    JobQueue* m_Queue = nullptr;
    DynamicArray<MainThreadCallback> m_MainThreadCallbacks{kCallbackCategory};
    CriticalSection m_Lock;
    std::atomic<bool> m_Started{false};
};

// The process-wide facade, made and started on the first call from any thread.
JobSystem* GetJobSystem();
// The facade when it exists, without making it.
JobSystem* FindJobSystem();
// Runs function (data) once as a job; nothing happens when the job system is not running.
void RunAsJob(JobFunction function, void* data);
// At process exit, and by tests; a later GetJobSystem makes a new one.
void DestroyJobSystem();
