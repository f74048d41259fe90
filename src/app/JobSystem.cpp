/*
 * Keeps one lazily built job system behind an atomic pointer and passes work two ways: to a worker
 * queue, or to a list that RunMainThreadCallbacks drains. Two locks split the state: m_QueueLock
 * covers the queue pointer, m_Lock the callback list. The atomic started flag is a cheap early
 * exit ahead of both. Stop deletes the queue but leaves the list alone, so Start can follow it on
 * the same object.
 */
#include "app/JobSystem.h"

#include "core/memory/Allocation.h"
#include "core/system/SystemInfo.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <new>

namespace {

constexpr const char* kQueueLabel = "Job system";
constexpr const char* kWorkerName = "Job system worker";

// The singleton's holder. Creation runs under a lock, so that threads racing
// on the first call cannot both build it.
struct JobSystemHolder
{
    std::atomic<JobSystem*> object{nullptr};
    MemoryCategory category = MemoryCategory::Default;
    uint32_t alignment = alignof(JobSystem);
    std::mutex creation;

    ~JobSystemHolder() { DestroyJobSystem(); }
};

JobSystemHolder& Holder()
{
    static JobSystemHolder holder;
    return holder;
}

void CreateJobSystem(JobSystemHolder& holder)
{
    void* memory = AllocateTagged(sizeof(JobSystem), holder.category, holder.alignment, __FILE__, __LINE__);
    auto* system = new (memory) JobSystem();
    // Started before the pointer is published: GetJobSystem's fast path takes no lock, so a thread
    // that sees the pointer must find a running system.
    system->Start();
    holder.object.store(system, std::memory_order_release);
}

} // namespace

JobSystem::JobSystem() = default;

JobSystem::~JobSystem()
{
    // Harmless if already stopped. Callbacks still pending are then released without being run.
    Stop();
    m_MainThreadCallbacks.Free();
}

bool JobSystem::Start()
{
    std::unique_lock<ReadWriteLock> guard(m_QueueLock);
    if (m_Started.load(std::memory_order_relaxed))
        return false;
    int32_t workers = GetProcessorCount();
    void* memory = AllocateTagged(sizeof(JobQueue), kQueueCategory, 16, __FILE__, __LINE__);
    auto* queue = new (memory) JobQueue(workers, kTempAllocatorSize, kFirstCore, kQueueFlags, kQueueLabel,
                                        kWorkerName);
    queue->SetWorkerPriority(kWorkerPriority);
    m_Queue = queue;
    m_Started.store(true, std::memory_order_release);
    return true;
}

void JobSystem::Stop()
{
    JobQueue* queue;
    {
        // Once the pointer is gone no Schedule can reach the queue being freed.
        std::unique_lock<ReadWriteLock> guard(m_QueueLock);
        if (!m_Started.load(std::memory_order_relaxed))
            return;
        queue = m_Queue;
        m_Queue = nullptr;
        m_Started.store(false, std::memory_order_release);
    }
    // Outside the lock, so a Schedule call arriving during the shutdown returns at once instead of
    // waiting for it.
    queue->Stop(JobQueue::kStopNow);
    queue->Shutdown();
    queue->~JobQueue();
    FreeTagged(queue, kQueueCategory);
}

void JobSystem::Schedule(JobFunction function, void* data)
{
    if (!m_Started.load(std::memory_order_acquire))
        return;
    std::shared_lock<ReadWriteLock> guard(m_QueueLock);
    // Stop may have run between the flag check and the lock, so the pointer decides. The shared
    // lock is held through the call below, which keeps Stop from taking the queue meanwhile.
    if (!m_Queue)
        return;
    m_Queue->ScheduleUnwaited(function, data);
}

void JobSystem::AddMainThreadCallback(JobFunction function, void* data)
{
    if (!m_Started.load(std::memory_order_acquire))
        return;
    ScopedLock guard(m_Lock);
    uint32_t size = m_MainThreadCallbacks.size();
    uint32_t capacity = m_MainThreadCallbacks.capacity();
    // Capacity doubles from 1: with 4 of 4 slots used, 5 > 4 reserves 8.
    if (size + 1 > capacity)
        m_MainThreadCallbacks.Reserve(capacity == 0 ? 1 : capacity * 2);
    m_MainThreadCallbacks.PushBack(MainThreadCallback{function, data});
}

void JobSystem::RunMainThreadCallbacks()
{
    if (!m_Started.load(std::memory_order_acquire))
        return;
    DynamicArray<MainThreadCallback> taken{kQueueCategory};
    {
        ScopedLock guard(m_Lock);
        if (m_MainThreadCallbacks.empty())
            return;
        // The header moves out whole (storage, size, capacity, category) and an
        // empty one takes its place; callbacks added meanwhile go to the new one.
        std::memcpy(static_cast<void*>(&taken), &m_MainThreadCallbacks, sizeof(taken));
        new (&m_MainThreadCallbacks) DynamicArray<MainThreadCallback>(kQueueCategory);
    }
    // m_Lock is released by now, so a callback may add another; that one waits for the next drain.
    for (const MainThreadCallback& callback : taken)
        callback.function(callback.data);
}

uint32_t JobSystem::GetPendingCallbackCount()
{
    // Callbacks a drain has already taken are not counted, even those yet to run.
    ScopedLock guard(m_Lock);
    return m_MainThreadCallbacks.size();
}

// Gives 68 until a drain finds something to take, then 42; a drain of an empty list returns before
// the swap.
MemoryCategory JobSystem::GetCallbackArrayCategory()
{
    ScopedLock guard(m_Lock);
    return m_MainThreadCallbacks.GetLabel();
}

JobSystem* GetJobSystem()
{
    JobSystemHolder& holder = Holder();
    if (JobSystem* system = holder.object.load(std::memory_order_acquire))
        return system;
    std::lock_guard<std::mutex> guard(holder.creation);
    // Checked again under the mutex, since another thread may have built the system while this one
    // waited.
    if (!holder.object.load(std::memory_order_relaxed))
        CreateJobSystem(holder);
    return holder.object.load(std::memory_order_acquire);
}

JobSystem* FindJobSystem()
{
    return Holder().object.load(std::memory_order_acquire);
}

void RunAsJob(JobFunction function, void* data)
{
    // Builds the system on first use, but does not restart one that was stopped: the job is then
    // dropped.
    GetJobSystem()->Schedule(function, data);
}

void DestroyJobSystem()
{
    JobSystemHolder& holder = Holder();
    // The exchange hands the pointer to one caller only, so a second call, such as the holder's
    // destructor after a test's, finds null and returns.
    JobSystem* system = holder.object.exchange(nullptr, std::memory_order_acq_rel);
    if (!system)
        return;
    system->~JobSystem();
    FreeTagged(system, holder.category);
}
