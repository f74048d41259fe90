/*
 * Keeps the process-wide job queue in one atomic pointer and wraps it in free functions.
 * Scheduling into a caller's fence waits for the group it still holds, settles the dependency,
 * then has the queue build a group and write the new fence. Scheduling needs a started queue,
 * because Queue() follows the pointer untested; the status queries and the two functions that run
 * pending work accept a missing one.
 */
#include "app/GlobalJobQueue.h"

#include "core/containers/RefCounted.h"
#include "core/memory/Allocation.h"
#include "core/system/SystemInfo.h"

#include <atomic>
#include <new>

namespace {

constexpr const char* kDefaultQueueLabel = "Background jobs";
constexpr const char* kDefaultWorkerName = "Job worker";
constexpr MemoryCategory kQueueCategory = MemoryCategory::Default;

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// finished queue behind it.
std::atomic<JobQueue*> s_GlobalQueue{nullptr};

JobQueue& Queue()
{
    return *s_GlobalQueue.load(std::memory_order_acquire);
}

// An empty dependency is the queue's default one, or none with flag 2.
void ResolveDependency(const JobGroup& dependency, uint32_t flags, JobGroupRecord*& group, uint32_t& sequence)
{
    if (!dependency.IsEmpty())
    {
        group = dependency.group;
        sequence = dependency.sequence;
    }
    else if (flags & kJobFlagNoDefaultDependency)
    {
        group = nullptr;
        sequence = 0;
    }
    else
    {
        // The root group has no jobs, and its sequence was recorded as it stood, so IsGroupDone
        // already counts it as finished.
        group = Queue().GetRootGroup();
        sequence = Queue().GetRootSequence();
    }
}

int32_t ModeOfFlags(uint32_t flags)
{
    // The dependency bit must go, or it would be read as part of the mode: flags 3 yield mode 1.
    return int32_t(flags & ~kJobFlagNoDefaultDependency);
}

// Deferred releases of shared objects run as single jobs with no dependency.
DeferredReleaseFence ScheduleDeferredRelease(void (*body)(void* data), void* data)
{
    JobGroup fence;
    Queue().ScheduleSingle(fence, body, data, nullptr, 0, kJobModeQueued);
    return DeferredReleaseFence{fence.group, fence.sequence};
}

} // namespace

int32_t ComputeBackgroundWorkerCount(int32_t requested, int32_t processorCount)
{
    // With 8 processors, -1 gives 7 workers; with one processor it gives 0, raised to 1 below. A
    // request for 200 ends at 128.
    int32_t count = requested == -1 ? processorCount - 1 : requested;
    if (count <= 0)
        return 1;
    return count > kMaximumGlobalWorkers ? kMaximumGlobalWorkers : count;
}

JobQueue* StartBackgroundJobQueue(const char* label, const char* threadName, int32_t workerCount)
{
    int32_t count = ComputeBackgroundWorkerCount(workerCount, GetProcessorCount());
    void* memory = AllocateTaggedWithFlags(sizeof(JobQueue), alignof(JobQueue), kQueueCategory,
                                           kAllocateNullOnFailure, __FILE__, __LINE__);
    JobQueue* queue = memory ? new (memory) JobQueue(count, kGlobalWorkerTempAllocatorSize, label, threadName)
                             : nullptr;
    s_GlobalQueue.store(queue, std::memory_order_release);
    // Installed only after the pointer is stored, because the scheduler reaches the queue through
    // it. If the allocation failed, null is published and no scheduler is set.
    SetDeferredReleaseScheduler(queue ? &ScheduleDeferredRelease : nullptr);
    return queue;
}

void StartDefaultJobQueue()
{
    StartBackgroundJobQueue(kDefaultQueueLabel, kDefaultWorkerName, -1);
}

void ShutdownDefaultJobQueue()
{
    // Removed first, so that later releases are not scheduled on a queue that is stopping.
    SetDeferredReleaseScheduler(nullptr);
    JobQueue* queue = s_GlobalQueue.load(std::memory_order_acquire);
    if (queue)
    {
        // Joins the workers and runs the remaining main-thread groups. The pointer stays published
        // meanwhile, since those jobs may still call the functions here.
        queue->Shutdown();
        queue->~JobQueue();
        FreeTagged(queue, kQueueCategory);
    }
    s_GlobalQueue.store(nullptr, std::memory_order_release);
}

JobQueue* GetJobQueue()
{
    return s_GlobalQueue.load(std::memory_order_acquire);
}

bool IsJobQueueRunning()
{
    return GetJobQueue() != nullptr;
}

int32_t GetWorkerThreadCount()
{
    JobQueue* queue = GetJobQueue();
    return queue ? queue->GetWorkerCount() : 0;
}

void ScheduleJob(JobGroup& fence, JobFunction function, void* data, uint32_t flags)
{
    ScheduleJob(fence, function, data, JobGroup{}, flags);
}

void ScheduleJob(JobGroup& fence, JobFunction function, void* data, JobGroup dependency, uint32_t flags)
{
    // The fence is about to be overwritten, and with it the means to wait for its old group.
    WaitForJobGroup(fence);
    JobGroupRecord* group;
    uint32_t sequence;
    ResolveDependency(dependency, flags, group, sequence);
    Queue().ScheduleSingle(fence, function, data, group, sequence, ModeOfFlags(flags));
}

void ScheduleJobArrayAfter(JobGroup& fence, const JobDescription* jobs, uint32_t count, JobGroup dependency,
                           uint32_t flags)
{
    // Returns before the wait, so the fence keeps the group it held.
    if (count == 0)
        return;
    WaitForJobGroup(fence);
    JobGroupRecord* dependencyGroup;
    uint32_t sequence;
    ResolveDependency(dependency, flags, dependencyGroup, sequence);
    JobQueue& queue = Queue();
    // Chains exactly count records, which keeps i within the array below. The descriptions are
    // copied, so the array may go after the call, but what each data pointer refers to must last
    // until its job has run.
    JobGroupRecord* group = queue.AllocateGroup(count, dependencyGroup, sequence);
    uint32_t i = 0;
    for (auto* job = static_cast<JobRecord*>(group->state.GetPointer()); job;
         job = static_cast<JobRecord*>(TaggedPointer::LoadLink(job)), ++i)
    {
        job->function = reinterpret_cast<void*>(jobs[i].function);
        job->data = jobs[i].data;
        // Without the iteration bit, CallJob passes the function its data alone. A recycled record
        // may still carry an old index.
        job->index = 0;
    }
    // Comes last: from here on a worker may run and recycle the records.
    queue.Submit(fence, group, ModeOfFlags(flags));
}

void ScheduleJobArray(JobGroup& fence, const JobDescription* jobs, uint32_t count, uint32_t flags)
{
    ScheduleJobArrayAfter(fence, jobs, count, JobGroup{}, flags);
}

void ScheduleParallelJob(JobGroup& fence, JobIterationFunction function, void* data, uint32_t n,
                         JobFunction combine, uint32_t flags)
{
    ScheduleParallelJobAfter(fence, function, data, n, JobGroup{}, combine, flags);
}

void ScheduleParallelJobAfter(JobGroup& fence, JobIterationFunction function, void* data, uint32_t n,
                              JobGroup dependency, JobFunction combine, uint32_t flags)
{
    WaitForJobGroup(fence);
    JobGroupRecord* group;
    uint32_t sequence;
    ResolveDependency(dependency, flags, group, sequence);
    // The combine function gets the same data pointer, once, after all n iterations. With n 0
    // there are no jobs: the fence comes back empty and combine is not called.
    Queue().ScheduleForEach(fence, function, data, n, combine, group, sequence, ModeOfFlags(flags));
}

JobGroup ScheduleMainThreadJob(JobFunction function, void* data, JobGroupRecord* dependency,
                               uint32_t dependencySequence)
{
    JobGroup fence;
    // The dependency is passed on as given, so null means none here and not the root group.
    Queue().ScheduleSingle(fence, function, data, dependency, dependencySequence, kJobModeMainThread);
    return fence;
}

void WaitForJobGroup(JobGroup& fence)
{
    WaitForJobGroupKeep(fence);
    fence.group = nullptr;
}

void WaitForJobGroupKeep(const JobGroup& fence)
{
    if (fence.IsEmpty())
        return;
    // The calling thread may run the awaited job or other ready jobs itself, so it must not hold a
    // lock they need. The false keeps the main thread from running main-thread groups while it
    // waits for an ordinary one.
    Queue().WaitForGroup(fence.group, fence.sequence, false);
}

bool IsJobGroupDone(const JobGroup& fence)
{
    // For a fence of 12, sequence 10 means waiting and 11 running; any other value means done,
    // even after the record was reused.
    return fence.IsEmpty() || JobQueue::IsGroupDone(fence.group, fence.sequence);
}

void ClearJobGroup(JobGroup& fence)
{
    // Forgets the group without waiting: its jobs still run, but this fence can no longer tell
    // when they finish.
    fence.group = nullptr;
}

bool RunMainThreadJob()
{
    JobQueue* queue = GetJobQueue();
    return queue && queue->RunOneMainThreadGroup();
}

bool RunOnePendingJob()
{
    JobQueue* queue = GetJobQueue();
    if (!queue)
        return false;
    if (queue->RunOneReadyJob(nullptr))
        return true;
    // Stashed jobs come last, as the thread that stashed one often runs it itself. True may only
    // mean that an entry was given up whose job another thread had already taken, so a spinning
    // caller must test its own condition again.
    return queue->ExpandNextGroup() || queue->RunOneStashedJob();
}
