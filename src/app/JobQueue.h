#pragma once

#include "core/memory/LockFreeStack.h"
#include "core/sync/Semaphore.h"
#include "core/sync/TaggedPointer.h"
#include "core/threads/LockFreeQueue.h"

#include <atomic>
#include <cstdint>

class Thread;
struct JobGroupRecord;

using JobFunction = void (*)(void* data);
using JobIterationFunction = void (*)(void* data, uint32_t index);

// Index word bit 31: the job is one iteration of a parallel job.
constexpr uint32_t kJobIterationBit = 0x80000000u;
// Pending count bit 31: a queue entry still refers to the group.
constexpr uint32_t kJobGroupQueuedBit = 0x80000000u;

// Submission modes; flag 2 of the scheduling functions sits beside them.
constexpr int32_t kJobModeQueued = 0;
constexpr int32_t kJobModeImmediate = 1;
constexpr int32_t kJobModeMainThread = 4;
// Kept by a single queued or immediate job that waits in its scheduling thread's
// stash slot (see JobQueue): its job is not counted among the queue's pending jobs.
constexpr int32_t kJobModeStashed = 8;

// One job. The first word links it into a group's chain, the ready stack, a
// continuation list or the free list; it is only touched atomically because a
// thread popping with a stale top may read it.
struct alignas(16) JobRecord
{
    JobRecord* next;
    void* function;
    void* data;
    uint32_t index;
    JobGroupRecord* group;
};

// A group's node is a queue node: payload word 0 is the group record, the
// other two words are unused. The lock-free queue hands a different node back
// than the one enqueued, so whoever dequeues stores it into the record.
using JobGroupNode = LockFreeQueueNode;

// The shared state of a group of jobs. The state pair carries the sequence
// S (even) while waiting with the job chain, S + 1 while running with the
// continuation list, S + 2 once complete. Sequences are never reset, so a
// fence of a recycled record reads as done.
struct alignas(16) JobGroupRecord
{
    TaggedPointer state;
    std::atomic<uint32_t> pending{0};
    JobRecord* lastJob = nullptr;
    JobFunction combine = nullptr;
    void* combineData = nullptr;
    JobGroupNode* node = nullptr;
    // Read by threads whose fences may already be stale while the record is
    // reused, hence atomic.
    std::atomic<JobGroupRecord*> dependency{nullptr};
    std::atomic<uint32_t> dependencySequence{0};
    std::atomic<int32_t> mode{0};
};

// The fence of a scheduled group: {group, S + 2}; a null group is the empty fence.
struct JobGroup
{
    JobGroupRecord* group = nullptr;
    uint32_t sequence = 0;

    bool IsEmpty() const { return group == nullptr; }
};

// Sleeping workers: a negative count is the number of workers blocked on it.
// Waking several posts the semaphore once; each woken worker posts it for the
// next, so a submitter of many jobs makes one system call, not one per worker.
class JobWakeCounter
{
public:
    explicit JobWakeCounter(int32_t maximum);
    ~JobWakeCounter();
    JobWakeCounter(const JobWakeCounter&) = delete;
    JobWakeCounter& operator=(const JobWakeCounter&) = delete;

    void Release(int32_t n);
    void Wait();
    void CloseSemaphore();

    int32_t GetCount() const { return m_Count.load(std::memory_order_seq_cst); }
    int32_t GetMaximum() const { return m_Maximum; }

private:
    void PassWakeOn();

    std::atomic<int32_t> m_Count{0};
    // Sleepers released whose post is still to be passed on by a woken one.
    std::atomic<int32_t> m_Unposted{0};
    int32_t m_Maximum;
    Semaphore m_Semaphore;
};

// The record a sleeping waiter blocks on.
struct alignas(16) JobWaiterRecord
{
    Semaphore semaphore;
};

// One thread's place for its last single queued job, on a cache line pair of its own.
struct alignas(16) JobStashSlot
{
    std::atomic<JobGroupRecord*> group{nullptr};
    char padding[128 - sizeof(std::atomic<JobGroupRecord*>)];
};

// A pool of worker threads running groups of jobs. Ready jobs, queued groups,
// group states and the free lists are lock-free; idle workers sleep on the
// wake counter and only the main thread sleeps in a wait, on its own record.
// All queues share one job free list and one group free list.
//
// A single queued or immediate job without a dependency waits in a slot of its
// scheduling thread rather than in the shared group queue or on the ready stack: a
// thread that waits for it soon after takes it back from there and runs it itself,
// touching no word another thread writes, while idle workers look into the slots
// and take what is left. Spinning workers leave a job there for a few dozen pauses
// before they take it: a worker that took it at first sight would mostly beat its
// waiting thread to it, and the job would cross cores twice.
class JobQueue
{
public:
    // Threads with a stash slot; later ones schedule through the group queue.
    static constexpr int32_t kStashSlots = 64;

    static constexpr uint32_t kDefaultTempAllocatorSize = 0x8000;
    static constexpr int32_t kStopNow = 1;
    static constexpr int32_t kStopWhenIdle = 2;
    // StartGroup with this decrement also gives up a queue entry's hold.
    static constexpr uint32_t kQueueEntryDecrement = kJobGroupQueuedBit | 1u;

    // Flag of the constructor kept in the queue.
    static constexpr uint32_t kQueueFlagKept = 2;

    JobQueue(int32_t workerCount, uint32_t tempAllocatorSize, const char* label, const char* threadName);
    // Worker i is bound to core firstCore + i; a negative first core binds none.
    JobQueue(int32_t workerCount, uint32_t tempAllocatorSize, int32_t firstCore, uint32_t flags, const char* label,
             const char* threadName);
    // Stops the workers (mode 1) when the owner has not.
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    void SetWorkerPriority(int32_t priority);

    void ScheduleSingle(JobGroup& fence, JobFunction function, void* data, JobGroupRecord* dependency,
                        uint32_t dependencySequence, int32_t mode);
    // A single job whose fence nobody keeps: it goes past the stash slots, which
    // only pay while the scheduling thread waits for its job soon after.
    void ScheduleUnwaited(JobFunction function, void* data);
    void ScheduleForEach(JobGroup& fence, JobIterationFunction function, void* data, uint32_t n,
                         JobFunction combine, JobGroupRecord* dependency, uint32_t dependencySequence,
                         int32_t mode);

    JobGroupRecord* AllocateGroup(uint32_t jobCount, JobGroupRecord* dependency, uint32_t dependencySequence);
    static JobGroup MakeFence(JobGroupRecord* group);
    JobGroupRecord* MakeParallelGroup(JobIterationFunction function, void* data, uint32_t n, JobFunction combine,
                                      JobGroupRecord* dependency, uint32_t dependencySequence);
    JobGroupRecord* MakeSingleGroup(JobFunction function, void* data, JobGroupRecord* dependency,
                                    uint32_t dependencySequence);
    JobGroupRecord* MakeBatchedGroup(JobFunction function, void* data, JobGroupRecord* dependency,
                                     uint32_t dependencySequence, JobGroupRecord* previous);
    void Submit(JobGroup& fence, JobGroupRecord* group, int32_t mode);
    void SubmitGroupChain(JobGroupRecord* first, JobGroupRecord* last);

    int32_t StartGroup(JobGroupRecord* group, JobRecord* chain, uint32_t sequence, uint32_t decrement);
    bool ExpandNextGroup();
    int32_t ExecuteJob(JobRecord* job, uint32_t completionSequence, uint32_t decrement);
    // Pops one ready job and runs it; answers whether there was one. doneGroup
    // (may be null) is set when the job completed its own group.
    bool RunOneReadyJob(JobGroupRecord** completedGroup);
    // Takes one job another thread left in its stash slot and runs it; answers whether there was one.
    bool RunOneStashedJob();

    static bool IsGroupDone(const JobGroupRecord* group, uint32_t fenceSequence);
    void WaitForGroup(JobGroupRecord* group, uint32_t fenceSequence, bool runMainThreadGroups);
    bool RegisterWaiter(JobGroupRecord* group, uint32_t fenceSequence, JobWaiterRecord* waiter);
    bool RunOneMainThreadGroup();

    void Stop(int32_t mode);
    void Shutdown();

    JobGroupRecord* GetRootGroup() const { return m_RootGroup; }
    uint32_t GetRootSequence() const { return m_RootSequence; }
    int32_t GetWorkerCount() const { return m_WorkerCount; }
    Thread* GetWorker(int32_t index) const;
    const JobWakeCounter& GetWakeCounter() const { return m_WakeCounter; }
    int32_t GetPendingJobs() const { return m_PendingJobs.load(std::memory_order_acquire); }
    int32_t GetActiveWorkers() const { return m_ActiveWorkers.load(std::memory_order_acquire); }
    int32_t GetQuitMode() const { return m_QuitMode.load(std::memory_order_acquire); }
    const char* GetLabel() const { return m_Label; }
    const char* GetThreadName() const { return m_ThreadName; }
    int32_t GetFirstCore() const { return m_FirstCore; }
    uint32_t GetFlags() const { return m_Flags; }

    // The calling thread's sleeping record, made on first use and kept for the thread's life.
    static JobWaiterRecord* GetThreadWaiter();
    // Records on the shared free lists, for checks of recycling.
    static uint32_t CountFreeGroups();
    static uint32_t CountFreeJobs();

private:
    static void* WorkerLoop(void* self);
    void WorkerLoopBody();
    bool SpinForWork() const;
    // The first job waiting in a stash slot, and its sequence; null when there is none.
    JobGroupRecord* FirstStashedJob(uint32_t& sequence) const;
    // The calling thread's slot, or null when it has none.
    JobStashSlot* OwnStashSlot();
    bool TakeOwnStashed(JobGroupRecord* group, uint32_t fenceSequence);
    // A group taken off the group queue or out of a stash slot; StartTakenGroup gives up the entry's hold.
    JobGroupRecord* TakeQueuedGroup();
    JobGroupRecord* TakeStashedGroup();
    void StartTakenGroup(JobGroupRecord* group);
    void LinkBehindDependency(JobGroupRecord* group, JobRecord* first, JobRecord* last);
    void EnsureDependencyDone(JobGroupRecord* group);
    void ReleaseQueueEntry(JobGroupRecord* group);
    void ReleaseWorkers(uint32_t jobCount);
    bool IsRealDependency(const JobGroupRecord* dependency) const
    {
        return dependency != nullptr && dependency != m_RootGroup;
    }
    static JobRecord* TakeJobRecord();
    static void FreeSharedRecords();

    // What idle workers read on every turn of their loop, apart from the counters
    // that every job changes: a write to a shared cache line would send it to
    // every spinning worker again.
    LockFreeStack* m_ReadyStack = nullptr;
    LockFreeQueue* m_GroupQueue = nullptr;
    LockFreeQueue* m_MainThreadQueue = nullptr;
    JobGroupRecord* m_RootGroup = nullptr;
    uint32_t m_RootSequence = 0;
    int32_t m_WorkerCount = 0;
    Thread* m_Workers = nullptr;
    std::atomic<int32_t> m_QuitMode{0};
    const char* m_Label;
    const char* m_ThreadName;
    int32_t m_FirstCore = -1;
    uint32_t m_Flags = 0;
    JobStashSlot* m_Stash = nullptr;
    void* m_StashMemory = nullptr;
    // Slots a thread has stashed a job of this queue in at least once; never cleared,
    // so that a job left by a thread that has ended is still found.
    std::atomic<uint64_t> m_StashUsed{0};
    // Padding rather than alignment: the queue is placed in memory aligned to 16.
    char m_ReadMostlyEnd[128];
    std::atomic<int32_t> m_PendingJobs{0};
    char m_PendingJobsEnd[128];
    std::atomic<int32_t> m_ActiveWorkers{0};
    char m_ActiveWorkersEnd[128];
    // Workers spinning for work, which look into the stash slots before they
    // sleep; away from the wake count, which every submission reads.
    std::atomic<int32_t> m_SpinningWorkers{0};
    char m_SpinningWorkersEnd[128];
    JobWakeCounter m_WakeCounter;
};

// The function of a wake-up record: releases the waiter's semaphore once.
void WakeWaiter(void* waiter);
