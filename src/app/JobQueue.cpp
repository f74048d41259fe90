#include "app/JobQueue.h"

#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "core/sync/ThreadIndexPool.h"
#include "core/threads/Thread.h"

#include <algorithm>
#include <new>

namespace {

constexpr MemoryCategory kJobCategory = MemoryCategory::LockFree;
constexpr uint32_t kRecordAlignment = 16;
// An idle worker and a waiting main thread spin before they sleep, so that work
// arriving meanwhile costs no wake-up system call, and a job finished meanwhile
// none either: first pause iterations (some tens of microseconds), then yields,
// which hand the core to whatever else is ready on a busy machine.
constexpr int32_t kSpinPauses = 1024;
constexpr int32_t kSpinYields = 64;

// One step of a bounded spin; false once the spin is over.
bool SpinStep(int32_t& step)
{
    if (step >= kSpinPauses + kSpinYields)
        return false;
    if (step++ < kSpinPauses)
        SpinPause();
    else
        SleepSeconds(0);
    return true;
}

// Shared by every queue. Records go back to the memory manager only when the
// last running queue stops, so that no queue can still be reading one.
LockFreeStack s_GroupFreeList;
LockFreeStack s_JobFreeList;
std::atomic<int32_t> s_RunningQueues{0};

thread_local JobWaiterRecord* t_Waiter = nullptr;

// Each thread that schedules a single job takes a stash index of its own, the
// same in every queue, and gives it back as it ends. A slot whose thread has
// ended may still hold a job; the next thread given the index finds it taken
// and schedules through the group queue until a worker has emptied it.
struct JobStashIndices;
using StashIndices = ThreadIndexPool<JobStashIndices>;

JobRecord* LoadNext(const JobRecord* job)
{
    return static_cast<JobRecord*>(TaggedPointer::LoadLink(job));
}

void StoreNext(JobRecord* job, JobRecord* next)
{
    TaggedPointer::StoreLink(job, next);
}

JobGroupRecord* GroupOfNode(const JobGroupNode* node)
{
    return reinterpret_cast<JobGroupRecord*>(LockFreeQueue::ReadPayload(node, 0));
}

// A sequence that has moved on announces jobs finished on another thread. The
// pair changes as one 16-byte word; the acquiring read of its first half after
// the tag makes those jobs' writes visible to the caller.
uint32_t SequenceOf(const JobGroupRecord* group)
{
    uint32_t tag = group->state.GetTag();
    (void)group->state.GetPointer();
    return tag;
}

// Threads holding stale fences may still read a record that is being reused,
// so even its owner changes the state only by compare-exchange.
void StoreState(TaggedPointer& pair, void* pointer, uint32_t tag)
{
    TaggedPointer::Value current = pair.Read();
    while (!pair.CompareExchange(current, TaggedPointer::Value{pointer, tag}))
    {
    }
}

// Parks the chain first..last in front of the pair's list while its tag is still tag.
bool PushListIfTag(TaggedPointer& pair, JobRecord* first, JobRecord* last, uint32_t tag)
{
    TaggedPointer::Value current = pair.Read();
    for (;;)
    {
        if (current.tag != tag)
            return false;
        StoreNext(last, static_cast<JobRecord*>(current.pointer));
        if (pair.CompareExchange(current, TaggedPointer::Value{first, tag}))
            return true;
    }
}

void FreeJobRecord(JobRecord* job)
{
    s_JobFreeList.Push(job);
}

void FreeGroupNode(JobGroupNode* node)
{
    s_GroupFreeList.Push(node);
}

void SpinUntilEven(const JobGroupRecord* group)
{
    while (SequenceOf(group) & 1u)
        SpinPause();
}

void CallJob(const JobRecord* job)
{
    if (job->index & kJobIterationBit)
        reinterpret_cast<JobIterationFunction>(job->function)(job->data, job->index & ~kJobIterationBit);
    else
        reinterpret_cast<JobFunction>(job->function)(job->data);
}

} // namespace

void WakeWaiter(void* waiter)
{
    static_cast<JobWaiterRecord*>(waiter)->semaphore.Signal();
}

// ---------------------------------------------------------------------------
// Wake counter

JobWakeCounter::JobWakeCounter(int32_t maximum) : m_Maximum(maximum)
{
    m_Semaphore.Create();
}

JobWakeCounter::~JobWakeCounter()
{
    CloseSemaphore();
}

void JobWakeCounter::CloseSemaphore()
{
    m_Semaphore.Destroy();
}

void JobWakeCounter::Release(int32_t n)
{
    int32_t old = m_Count.load(std::memory_order_relaxed);
    int32_t fresh;
    for (;;)
    {
        int64_t sum = int64_t(old) + n;
        fresh = int32_t(std::min<int64_t>(sum, m_Maximum));
        if (fresh == old)
            return;
        if (m_Count.compare_exchange_weak(old, fresh, std::memory_order_acq_rel))
            break;
    }
    const int32_t sleepersReleased = std::min(fresh, 0) - std::min(old, 0);
    if (sleepersReleased <= 0)
        return;
    if (sleepersReleased > 1)
        m_Unposted.fetch_add(sleepersReleased - 1, std::memory_order_acq_rel);
    m_Semaphore.Signal();
}

void JobWakeCounter::PassWakeOn()
{
    int32_t unposted = m_Unposted.load(std::memory_order_acquire);
    while (unposted > 0 && !m_Unposted.compare_exchange_weak(unposted, unposted - 1, std::memory_order_acq_rel))
    {
    }
    if (unposted > 0)
        m_Semaphore.Signal();
}

void JobWakeCounter::Wait()
{
    int32_t old = m_Count.load(std::memory_order_relaxed);
    int32_t fresh;
    do
    {
        if (old == INT32_MIN + 1)
            return;
        fresh = old - 1;
        // Sequentially consistent: a scheduler that stores a job into its stash slot
        // and then reads a count above zero relies on the worker taking that count
        // down to look at the slots afterwards.
    } while (!m_Count.compare_exchange_weak(old, fresh, std::memory_order_seq_cst));
    if (fresh < 0)
    {
        m_Semaphore.Wait();
        PassWakeOn();
    }
}

// ---------------------------------------------------------------------------
// Construction and records

JobQueue::JobQueue(int32_t workerCount, uint32_t tempAllocatorSize, const char* label, const char* threadName)
    : JobQueue(workerCount, tempAllocatorSize, -1, 0, label, threadName)
{
}

JobQueue::JobQueue(int32_t workerCount, uint32_t tempAllocatorSize, int32_t firstCore, uint32_t flags,
                   const char* label, const char* threadName)
    : m_WorkerCount(workerCount < 0 ? 0 : workerCount), m_Label(label), m_ThreadName(threadName),
      m_FirstCore(firstCore), m_Flags(flags & kQueueFlagKept), m_WakeCounter(workerCount < 0 ? 0 : workerCount)
{
    s_RunningQueues.fetch_add(1, std::memory_order_acq_rel);
    m_ReadyStack = LockFreeStack::Create();
    m_GroupQueue = LockFreeQueue::Create();
    m_MainThreadQueue = LockFreeQueue::Create();
    m_RootGroup = AllocateGroup(0, nullptr, 0);
    m_RootSequence = SequenceOf(m_RootGroup);

    if (m_WorkerCount > 0)
    {
        // Without the slots every job goes through the group queue: slower, but complete.
        m_StashMemory = AllocateTaggedWithFlags(uint32_t(sizeof(JobStashSlot) * kStashSlots + 128), 16,
                                                kJobCategory, kAllocateNullOnFailure, __FILE__, __LINE__);
        if (m_StashMemory)
        {
            const uintptr_t aligned = (reinterpret_cast<uintptr_t>(m_StashMemory) + 127) & ~uintptr_t(127);
            m_Stash = reinterpret_cast<JobStashSlot*>(aligned);
            for (int32_t i = 0; i < kStashSlots; ++i)
                new (&m_Stash[i]) JobStashSlot();
        }

        m_Workers = static_cast<Thread*>(AllocateTagged(uint32_t(sizeof(Thread) * m_WorkerCount), kJobCategory,
                                                        alignof(Thread), __FILE__, __LINE__));
        for (int32_t i = 0; i < m_WorkerCount; ++i)
        {
            Thread* worker = new (&m_Workers[i]) Thread();
            worker->SetName(threadName);
            worker->SetTempAllocatorSize(tempAllocatorSize);
        }
        for (int32_t i = 0; i < m_WorkerCount; ++i)
        {
            int32_t core = firstCore + i;
            uint32_t affinity = firstCore >= 0 && core < 32 ? 1u << core : 0u;
            m_Workers[i].Start(WorkerLoop, this, 0, affinity);
        }
    }
}

JobQueue::~JobQueue()
{
    Shutdown();
}

void JobQueue::SetWorkerPriority(int32_t priority)
{
    for (int32_t i = 0; i < m_WorkerCount && m_Workers; ++i)
        m_Workers[i].ChangePriority(priority);
}

JobRecord* JobQueue::TakeJobRecord()
{
    if (void* recycled = s_JobFreeList.Pop())
        return static_cast<JobRecord*>(recycled);
    void* memory = AllocateTagged(sizeof(JobRecord), kJobCategory, kRecordAlignment, __FILE__, __LINE__);
    return new (memory) JobRecord{};
}

JobGroupRecord* JobQueue::AllocateGroup(uint32_t jobCount, JobGroupRecord* dependency,
                                        uint32_t dependencySequence)
{
    JobGroupRecord* group;
    auto* node = static_cast<JobGroupNode*>(s_GroupFreeList.Pop());
    if (node)
        group = GroupOfNode(node);
    else
    {
        void* nodeMemory =
            AllocateTagged(sizeof(JobGroupNode), kJobCategory, kRecordAlignment, __FILE__, __LINE__);
        void* groupMemory =
            AllocateTagged(sizeof(JobGroupRecord), kJobCategory, kRecordAlignment, __FILE__, __LINE__);
        node = new (nodeMemory) JobGroupNode{};
        group = new (groupMemory) JobGroupRecord();
        LockFreeQueue::WritePayload(node, 0, reinterpret_cast<uintptr_t>(group));
    }
    LockFreeQueue::WritePayload(node, 1, 0);
    LockFreeQueue::WritePayload(node, 2, 0);
    group->node = node;
    TaggedPointer::StoreLink(node, nullptr);

    group->lastJob = nullptr;
    group->combine = nullptr;
    group->combineData = nullptr;
    group->dependency.store(dependency, std::memory_order_relaxed);
    group->dependencySequence.store(dependencySequence, std::memory_order_relaxed);
    if (jobCount == 0)
    {
        group->pending.store(0, std::memory_order_relaxed);
        return group;
    }

    JobRecord* first = nullptr;
    JobRecord* previous = nullptr;
    for (uint32_t i = 0; i < jobCount; ++i)
    {
        JobRecord* job = TakeJobRecord();
        job->group = group;
        if (previous)
            StoreNext(previous, job);
        else
            first = job;
        previous = job;
    }
    StoreNext(previous, nullptr);
    group->lastJob = previous;
    group->pending.store(jobCount, std::memory_order_relaxed);
    StoreState(group->state, first, SequenceOf(group));
    return group;
}

JobGroup JobQueue::MakeFence(JobGroupRecord* group)
{
    return JobGroup{group, SequenceOf(group) + 2};
}

JobGroupRecord* JobQueue::MakeParallelGroup(JobIterationFunction function, void* data, uint32_t n,
                                            JobFunction combine, JobGroupRecord* dependency,
                                            uint32_t dependencySequence)
{
    JobGroupRecord* group = AllocateGroup(n, dependency, dependencySequence);
    uint32_t i = 0;
    for (JobRecord* job = static_cast<JobRecord*>(group->state.GetPointer()); job; job = LoadNext(job), ++i)
    {
        job->function = reinterpret_cast<void*>(function);
        job->data = data;
        job->index = i | kJobIterationBit;
    }
    group->combine = combine;
    group->combineData = data;
    // The combine step counts as one more unfinished piece of the group.
    if (combine && n > 0)
        group->pending.fetch_add(1, std::memory_order_relaxed);
    return group;
}

JobGroupRecord* JobQueue::MakeSingleGroup(JobFunction function, void* data, JobGroupRecord* dependency,
                                          uint32_t dependencySequence)
{
    JobGroupRecord* group = AllocateGroup(1, dependency, dependencySequence);
    JobRecord* job = static_cast<JobRecord*>(group->state.GetPointer());
    job->function = reinterpret_cast<void*>(function);
    job->data = data;
    job->index = 0;
    return group;
}

JobGroupRecord* JobQueue::MakeBatchedGroup(JobFunction function, void* data, JobGroupRecord* dependency,
                                           uint32_t dependencySequence, JobGroupRecord* previous)
{
    JobGroupRecord* group = MakeSingleGroup(function, data, dependency, dependencySequence);
    if (previous)
        TaggedPointer::StoreLink(previous->node, group->node);
    group->pending.fetch_or(kJobGroupQueuedBit, std::memory_order_relaxed);
    group->mode.store(kJobModeQueued, std::memory_order_relaxed);
    return group;
}

JobStashSlot* JobQueue::OwnStashSlot()
{
    if (!m_Stash)
        return nullptr;
    const uint32_t index = StashIndices::Current();
    if (index >= uint32_t(kStashSlots))
        return nullptr;
    const uint64_t bit = uint64_t(1) << index;
    if (!(m_StashUsed.load(std::memory_order_relaxed) & bit))
        m_StashUsed.fetch_or(bit, std::memory_order_seq_cst);
    return &m_Stash[index];
}

void JobQueue::ScheduleSingle(JobGroup& fence, JobFunction function, void* data, JobGroupRecord* dependency,
                              uint32_t dependencySequence, int32_t mode)
{
    JobGroupRecord* group = MakeSingleGroup(function, data, dependency, dependencySequence);
    if ((mode == kJobModeQueued || mode == kJobModeImmediate) && !IsRealDependency(dependency))
    {
        JobStashSlot* slot = OwnStashSlot();
        if (slot && slot->group.load(std::memory_order_relaxed) == nullptr)
        {
            // The slot holds the record as a queue entry does, until its taker gives it up.
            group->pending.store(1u | kJobGroupQueuedBit, std::memory_order_relaxed);
            group->mode.store(kJobModeStashed, std::memory_order_relaxed);
            fence = MakeFence(group);
            slot->group.store(group, std::memory_order_seq_cst);
            // A spinning worker looks into the slots again before it sleeps, and while
            // the count holds wake-ups one worker is still to look after this store:
            // only when neither holds does a sleeper have to be woken.
            if (m_SpinningWorkers.load(std::memory_order_seq_cst) == 0 && m_WakeCounter.GetCount() <= 0)
                ReleaseWorkers(1);
            return;
        }
    }
    Submit(fence, group, mode);
}

void JobQueue::ScheduleUnwaited(JobFunction function, void* data)
{
    JobGroupRecord* group = MakeSingleGroup(function, data, nullptr, 0);
    JobGroup fence;
    Submit(fence, group, kJobModeQueued);
}

void JobQueue::StartTakenGroup(JobGroupRecord* group)
{
    TaggedPointer::Value state = group->state.Read();
    if (state.pointer && !(state.tag & 1u))
        StartGroup(group, static_cast<JobRecord*>(state.pointer), state.tag, kQueueEntryDecrement);
    else
        ReleaseQueueEntry(group);
}

bool JobQueue::TakeOwnStashed(JobGroupRecord* group, uint32_t fenceSequence)
{
    const uint32_t index = StashIndices::Peek();
    if (!m_Stash || index >= uint32_t(kStashSlots))
        return false;
    // While the slot holds the record it cannot be recycled, so its sequence tells
    // whether the fence is the one of the job in the slot.
    std::atomic<JobGroupRecord*>& slot = m_Stash[index].group;
    if (slot.load(std::memory_order_relaxed) != group || SequenceOf(group) != fenceSequence - 2)
        return false;
    JobGroupRecord* expected = group;
    if (!slot.compare_exchange_strong(expected, nullptr, std::memory_order_acquire, std::memory_order_relaxed))
        return false;
    TaggedPointer::Value state = group->state.Read();
    if (state.pointer && state.tag == fenceSequence - 2)
        return StartGroup(group, static_cast<JobRecord*>(state.pointer), state.tag, kQueueEntryDecrement) > 0;
    ReleaseQueueEntry(group);
    return false;
}

JobGroupRecord* JobQueue::FirstStashedJob(uint32_t& sequence) const
{
    if (!m_Stash)
        return nullptr;
    for (uint64_t used = m_StashUsed.load(std::memory_order_acquire); used; used &= used - 1)
    {
        // Acquiring: the record may have been made just before it was stashed.
        if (JobGroupRecord* group = m_Stash[__builtin_ctzll(used)].group.load(std::memory_order_acquire))
        {
            sequence = SequenceOf(group);
            return group;
        }
    }
    return nullptr;
}

JobGroupRecord* JobQueue::TakeStashedGroup()
{
    if (!m_Stash)
        return nullptr;
    for (uint64_t used = m_StashUsed.load(std::memory_order_seq_cst); used; used &= used - 1)
    {
        std::atomic<JobGroupRecord*>& slot = m_Stash[__builtin_ctzll(used)].group;
        if (!slot.load(std::memory_order_seq_cst))
            continue;
        if (JobGroupRecord* group = slot.exchange(nullptr, std::memory_order_acq_rel))
            return group;
    }
    return nullptr;
}

bool JobQueue::RunOneStashedJob()
{
    JobGroupRecord* group = TakeStashedGroup();
    if (group)
        StartTakenGroup(group);
    return group != nullptr;
}

void JobQueue::ScheduleForEach(JobGroup& fence, JobIterationFunction function, void* data, uint32_t n,
                               JobFunction combine, JobGroupRecord* dependency, uint32_t dependencySequence,
                               int32_t mode)
{
    Submit(fence, MakeParallelGroup(function, data, n, combine, dependency, dependencySequence), mode);
}

// ---------------------------------------------------------------------------
// Submission and starting

void JobQueue::ReleaseWorkers(uint32_t jobCount)
{
    if (jobCount > 0 && m_WorkerCount > 0)
        m_WakeCounter.Release(int32_t(std::min<uint32_t>(uint32_t(m_WorkerCount), jobCount)));
}

void JobQueue::Submit(JobGroup& fence, JobGroupRecord* group, int32_t mode)
{
    fence = JobGroup{};
    if (group->state.GetPointer() == nullptr)
    {
        // A group without jobs never runs; its record goes straight back.
        FreeGroupNode(group->node);
        return;
    }
    fence = MakeFence(group);
    group->mode.store(mode, std::memory_order_relaxed);

    if (mode == kJobModeMainThread)
    {
        group->pending.fetch_or(kJobGroupQueuedBit, std::memory_order_relaxed);
        m_MainThreadQueue->Enqueue(group->node);
        return;
    }

    uint32_t n = group->pending.load(std::memory_order_relaxed) & ~kJobGroupQueuedBit;
    if (group->combine)
        --n;
    m_PendingJobs.fetch_add(int32_t(n), std::memory_order_acq_rel);

    if (mode == kJobModeImmediate)
    {
        TaggedPointer::Value state = group->state.Read();
        auto* chain = static_cast<JobRecord*>(state.pointer);
        StoreState(group->state, nullptr, state.tag + 1);
        if (IsRealDependency(group->dependency.load(std::memory_order_relaxed)))
            LinkBehindDependency(group, chain, group->lastJob);
        else
            m_ReadyStack->PushChain(chain, group->lastJob);
    }
    else
    {
        group->pending.fetch_or(kJobGroupQueuedBit, std::memory_order_relaxed);
        m_GroupQueue->Enqueue(group->node);
    }
    ReleaseWorkers(n);
}

void JobQueue::SubmitGroupChain(JobGroupRecord* first, JobGroupRecord* last)
{
    // Counted before the nodes join the queue: from then on their links belong to it.
    uint32_t n = 0;
    JobGroupNode* lastNode = first->node;
    for (JobGroupNode* node = first->node; node; node = static_cast<JobGroupNode*>(TaggedPointer::LoadLink(node)))
    {
        JobGroupRecord* group = GroupOfNode(node);
        uint32_t count = group->pending.load(std::memory_order_acquire) & ~kJobGroupQueuedBit;
        if (group->combine && count > 0)
            --count;
        n += count;
        lastNode = node;
        if (group == last)
            break;
    }
    m_PendingJobs.fetch_add(int32_t(n), std::memory_order_acq_rel);
    m_GroupQueue->EnqueueChain(first->node, lastNode);
    ReleaseWorkers(n);
}

void JobQueue::ReleaseQueueEntry(JobGroupRecord* group)
{
    uint32_t before = group->pending.fetch_sub(kJobGroupQueuedBit, std::memory_order_acq_rel);
    if (before == kJobGroupQueuedBit)
    {
        // Every job has finished; wait for the finishing thread to store the
        // completed sequence before the record can be reused.
        SpinUntilEven(group);
        FreeGroupNode(group->node);
    }
}

int32_t JobQueue::StartGroup(JobGroupRecord* group, JobRecord* chain, uint32_t sequence, uint32_t decrement)
{
    if (chain && group->state.TakeIfUnchanged(chain, sequence))
    {
        if (IsRealDependency(group->dependency.load(std::memory_order_relaxed)))
        {
            LinkBehindDependency(group, chain, group->lastJob);
        }
        else
        {
            int32_t result = 1;
            JobRecord* rest = LoadNext(chain);
            if (rest)
            {
                m_ReadyStack->PushChain(rest, group->lastJob);
                result = -1;
            }
            ExecuteJob(chain, sequence + 2, decrement);
            return result;
        }
    }
    if (decrement & kJobGroupQueuedBit)
        ReleaseQueueEntry(group);
    return 0;
}

void JobQueue::LinkBehindDependency(JobGroupRecord* group, JobRecord* first, JobRecord* last)
{
    JobGroupRecord* dependency = group->dependency.load(std::memory_order_relaxed);
    uint32_t fence = group->dependencySequence.load(std::memory_order_relaxed);
    while (IsRealDependency(dependency))
    {
        JobGroupRecord* nextDependency = dependency->dependency.load(std::memory_order_relaxed);
        uint32_t nextFence = dependency->dependencySequence.load(std::memory_order_relaxed);
        TaggedPointer::Value state = dependency->state.Read();
        if (state.tag == fence - 2)
        {
            auto* chain = static_cast<JobRecord*>(state.pointer);
            if (chain && dependency->state.TakeIfUnchanged(chain, state.tag))
            {
                // We own the dependency's jobs now: ours wait on it, and its
                // jobs in turn must be placed behind its own dependency.
                PushListIfTag(dependency->state, first, last, state.tag + 1);
                first = chain;
                last = dependency->lastJob;
                dependency = nextDependency;
                fence = nextFence;
                continue;
            }
            if (PushListIfTag(dependency->state, first, last, state.tag + 1))
                return;
            break;
        }
        if (state.tag == fence - 1)
        {
            if (PushListIfTag(dependency->state, first, last, state.tag))
                return;
        }
        break;
    }
    m_ReadyStack->PushChain(first, last);
}

JobGroupRecord* JobQueue::TakeQueuedGroup()
{
    JobGroupNode* node = m_GroupQueue->Dequeue();
    if (!node)
        return nullptr;
    JobGroupRecord* group = GroupOfNode(node);
    group->node = node;
    return group;
}

bool JobQueue::ExpandNextGroup()
{
    JobGroupRecord* group = TakeQueuedGroup();
    if (group)
        StartTakenGroup(group);
    return group != nullptr;
}

// ---------------------------------------------------------------------------
// Running

int32_t JobQueue::ExecuteJob(JobRecord* job, uint32_t completionSequence, uint32_t decrement)
{
    JobGroupRecord* group = job->group;
    const int32_t mode = group->mode.load(std::memory_order_relaxed);
    if (mode != kJobModeMainThread && mode != kJobModeStashed)
        m_PendingJobs.fetch_sub(1, std::memory_order_acq_rel);

    JobFunction combine = group->combine;
    void* combineData = group->combineData;
    if (IsRealDependency(group->dependency.load(std::memory_order_relaxed)))
        EnsureDependencyDone(group);

    CallJob(job);

    uint32_t remaining = group->pending.fetch_sub(decrement, std::memory_order_acq_rel) - decrement;
    if (combine && (remaining & ~kJobGroupQueuedBit) == 1)
    {
        combine(combineData);
        remaining = group->pending.fetch_sub(1, std::memory_order_acq_rel) - 1;
    }
    else if ((remaining & ~kJobGroupQueuedBit) != 0)
    {
        FreeJobRecord(job);
        return 0;
    }

    auto* continuation = static_cast<JobRecord*>(group->state.ExchangeWithTag(completionSequence));
    JobRecord* readyFirst = nullptr;
    JobRecord* readyLast = nullptr;
    JobRecord* wakeFirst = nullptr;
    JobRecord* wakeLast = nullptr;
    uint32_t readyCount = 0;
    while (continuation)
    {
        JobRecord* next = LoadNext(continuation);
        if (continuation->function == reinterpret_cast<void*>(&WakeWaiter))
        {
            WakeWaiter(continuation->data);
            if (wakeLast)
                StoreNext(wakeLast, continuation);
            else
                wakeFirst = continuation;
            wakeLast = continuation;
        }
        else
        {
            if (readyLast)
                StoreNext(readyLast, continuation);
            else
                readyFirst = continuation;
            readyLast = continuation;
            ++readyCount;
        }
        continuation = next;
    }
    if (readyFirst)
    {
        m_ReadyStack->PushChain(readyFirst, readyLast);
        ReleaseWorkers(readyCount);
    }
    if (wakeFirst)
        s_JobFreeList.PushChain(wakeFirst, wakeLast);

    if (remaining == 0)
        FreeGroupNode(group->node);
    FreeJobRecord(job);
    return 1;
}

bool JobQueue::RunOneReadyJob(JobGroupRecord** completedGroup)
{
    auto* job = static_cast<JobRecord*>(m_ReadyStack->Pop());
    if (!job)
        return false;
    JobGroupRecord* group = job->group;
    // The group is running (S + 1) while one of its jobs is unfinished.
    if (ExecuteJob(job, SequenceOf(group) + 1, 1) && completedGroup)
        *completedGroup = group;
    return true;
}

void JobQueue::EnsureDependencyDone(JobGroupRecord* group)
{
    JobGroupRecord* dependency = group->dependency.load(std::memory_order_relaxed);
    uint32_t fence = group->dependencySequence.load(std::memory_order_relaxed);
    TaggedPointer::Value state = dependency->state.Read();
    if (state.tag == fence - 2 &&
        StartGroup(dependency, static_cast<JobRecord*>(state.pointer), fence - 2, 1) > 0)
        return;
    while (SequenceOf(dependency) == fence - 1)
    {
        JobGroupRecord* completed = nullptr;
        if (RunOneReadyJob(&completed))
        {
            if (completed == dependency)
                return;
        }
        else
            SpinPause();
    }
}

bool JobQueue::IsGroupDone(const JobGroupRecord* group, uint32_t fenceSequence)
{
    if (!group)
        return true;
    uint32_t sequence = SequenceOf(group);
    return sequence != fenceSequence - 2 && sequence != fenceSequence - 1;
}

void* JobQueue::WorkerLoop(void* self)
{
    static_cast<JobQueue*>(self)->WorkerLoopBody();
    return nullptr;
}

void JobQueue::WorkerLoopBody()
{
    m_ActiveWorkers.fetch_add(1, std::memory_order_acq_rel);
    // Counted among the spinning workers from the first spin after a job until it
    // takes the next one or sleeps, so that workers racing for one job do not all
    // write the count each time they lose.
    bool spinning = false;
    auto stopSpinning = [this, &spinning] {
        if (!spinning)
            return;
        m_SpinningWorkers.fetch_sub(1, std::memory_order_seq_cst);
        spinning = false;
        // A scheduler may have counted on this worker for a job it stashed
        // meanwhile: another one looks after it while this one runs other work.
        uint32_t sequence = 0;
        if (FirstStashedJob(sequence))
            ReleaseWorkers(1);
    };
    while (m_QuitMode.load(std::memory_order_acquire) != kStopNow)
    {
        if (auto* job = static_cast<JobRecord*>(m_ReadyStack->Pop()))
        {
            stopSpinning();
            ExecuteJob(job, SequenceOf(job->group) + 1, 1);
            continue;
        }
        JobGroupRecord* taken = TakeQueuedGroup();
        if (!taken)
            taken = TakeStashedGroup();
        if (taken)
        {
            stopSpinning();
            StartTakenGroup(taken);
            continue;
        }
        if (m_QuitMode.load(std::memory_order_acquire) == kStopWhenIdle)
            break;
        if (m_PendingJobs.load(std::memory_order_acquire) < m_ActiveWorkers.load(std::memory_order_acquire))
        {
            if (!spinning)
                m_SpinningWorkers.fetch_add(1, std::memory_order_seq_cst);
            spinning = true;
            if (SpinForWork())
                continue;
            stopSpinning();
            // A scheduler that saw this worker spinning woke nobody for its stashed job.
            if (JobGroupRecord* stashed = TakeStashedGroup())
            {
                StartTakenGroup(stashed);
                continue;
            }
            m_ActiveWorkers.fetch_sub(1, std::memory_order_acq_rel);
            m_WakeCounter.Wait();
            m_ActiveWorkers.fetch_add(1, std::memory_order_acq_rel);
        }
        else
        {
            // Jobs are pending but parked behind a running dependency.
            SleepSeconds(0);
        }
    }
    stopSpinning();
    m_ActiveWorkers.fetch_sub(1, std::memory_order_acq_rel);
}

bool JobQueue::SpinForWork() const
{
    // A job in a stash slot is left to its thread for a while, which most often
    // waits for it soon after and runs it itself: it is work only when the same
    // record and sequence are still there some pauses later.
    constexpr int32_t kStashLookInterval = 32;
    JobGroupRecord* seen = nullptr;
    uint32_t seenSequence = 0;
    int32_t step = 0;
    do
    {
        if (!m_ReadyStack->IsEmpty() || !m_GroupQueue->IsEmpty() ||
            m_QuitMode.load(std::memory_order_relaxed) != 0)
            return true;
        if (step % kStashLookInterval == 0)
        {
            uint32_t sequence = 0;
            JobGroupRecord* stashed = FirstStashedJob(sequence);
            if (stashed && stashed == seen && sequence == seenSequence)
                return true;
            seen = stashed;
            seenSequence = sequence;
        }
    } while (SpinStep(step));
    return false;
}

// ---------------------------------------------------------------------------
// Waiting

JobWaiterRecord* JobQueue::GetThreadWaiter()
{
    if (!t_Waiter)
    {
        void* memory = AllocateTagged(sizeof(JobWaiterRecord), kJobCategory, kRecordAlignment, __FILE__, __LINE__);
        t_Waiter = new (memory) JobWaiterRecord();
        t_Waiter->semaphore.Create();
    }
    return t_Waiter;
}

bool JobQueue::RegisterWaiter(JobGroupRecord* group, uint32_t fenceSequence, JobWaiterRecord* waiter)
{
    if (SequenceOf(group) != fenceSequence - 1)
        return false;
    JobRecord* record = TakeJobRecord();
    record->function = reinterpret_cast<void*>(&WakeWaiter);
    record->data = waiter;
    record->index = 0;
    record->group = nullptr;
    if (PushListIfTag(group->state, record, record, fenceSequence - 1))
        return true;
    FreeJobRecord(record);
    return false;
}

void JobQueue::WaitForGroup(JobGroupRecord* group, uint32_t fenceSequence, bool runMainThreadGroups)
{
    if (!group)
        return;
    bool main = IsMainThread();

    if (group->mode.load(std::memory_order_relaxed) == kJobModeMainThread)
    {
        while (!IsGroupDone(group, fenceSequence))
        {
            if (main)
                RunOneMainThreadGroup();
            else
            {
                JobGroupRecord* completed = nullptr;
                if (RunOneReadyJob(&completed))
                {
                    if (completed == group)
                        return;
                }
                else
                    SpinPause();
            }
        }
        return;
    }

    if (group->mode.load(std::memory_order_relaxed) == kJobModeStashed && TakeOwnStashed(group, fenceSequence))
        return;
    TaggedPointer::Value state = group->state.Read();
    if (state.tag == fenceSequence - 2 &&
        StartGroup(group, static_cast<JobRecord*>(state.pointer), fenceSequence - 2, 1) > 0)
        return;

    int32_t step = 0;
    while (SequenceOf(group) == fenceSequence - 1)
    {
        if (main && runMainThreadGroups)
            RunOneMainThreadGroup();
        JobGroupRecord* completed = nullptr;
        if (RunOneReadyJob(&completed))
        {
            if (completed == group)
                return;
            continue;
        }
        if (!main)
        {
            SpinPause();
            continue;
        }
        if (SpinStep(step))
            continue;
        step = 0;
        // Parked before the completion takes the list, or not at all: then
        // the group has moved on and the loop test sees it.
        JobWaiterRecord* waiter = GetThreadWaiter();
        if (RegisterWaiter(group, fenceSequence, waiter))
            waiter->semaphore.Wait();
    }
}

bool JobQueue::RunOneMainThreadGroup()
{
    if (!m_MainThreadQueue)
        return false;
    JobGroupNode* node = m_MainThreadQueue->Dequeue();
    if (!node)
        return false;
    JobGroupRecord* group = GroupOfNode(node);
    group->node = node;
    // The group keeps its waiting sequence while its job runs. Another thread
    // may have taken the job already (a dependent group started it); the
    // entry then only gives up its hold on the record.
    TaggedPointer::Value state = group->state.Read();
    for (;;)
    {
        if (!state.pointer || (state.tag & 1u))
        {
            ReleaseQueueEntry(group);
            return true;
        }
        TaggedPointer::Value expected = state;
        if (group->state.CompareExchange(expected, TaggedPointer::Value{nullptr, state.tag}))
            break;
        state = expected;
    }
    auto* job = static_cast<JobRecord*>(state.pointer);
    ExecuteJob(job, state.tag + 2, kQueueEntryDecrement);
    return true;
}

// ---------------------------------------------------------------------------
// Stopping

void JobQueue::Stop(int32_t mode)
{
    int32_t expected = 0;
    if (!m_QuitMode.compare_exchange_strong(expected, mode, std::memory_order_acq_rel))
        return;

    for (int32_t i = 0; i < m_WorkerCount; ++i)
        m_WakeCounter.Release(1);
    for (int32_t i = 0; i < m_WorkerCount; ++i)
        m_Workers[i].WaitForExit(true);
    for (int32_t i = 0; i < m_WorkerCount; ++i)
        m_Workers[i].~Thread();
    FreeTagged(m_Workers, kJobCategory);
    m_Workers = nullptr;

    while (RunOneMainThreadGroup())
    {
    }
    // Groups the workers never took and jobs they never ran: their records go back to the shared free
    // lists, which the last queue to stop frees.
    while (JobGroupNode* node = m_GroupQueue->Dequeue())
    {
        JobGroupRecord* group = GroupOfNode(node);
        group->node = node;
        const TaggedPointer::Value state = group->state.Read();
        if (!(state.tag & 1u))
        {
            for (auto* job = static_cast<JobRecord*>(state.pointer); job;)
            {
                JobRecord* next = LoadNext(job);
                FreeJobRecord(job);
                job = next;
            }
        }
        FreeGroupNode(node);
    }
    for (int32_t i = 0; m_Stash && i < kStashSlots; ++i)
    {
        JobGroupRecord* group = m_Stash[i].group.exchange(nullptr, std::memory_order_acq_rel);
        if (!group)
            continue;
        const TaggedPointer::Value state = group->state.Read();
        if (!(state.tag & 1u) && state.pointer)
            FreeJobRecord(static_cast<JobRecord*>(state.pointer));
        FreeGroupNode(group->node);
    }
    if (m_StashMemory)
        FreeTagged(m_StashMemory, kJobCategory);
    m_StashMemory = nullptr;
    m_Stash = nullptr;
    while (void* job = m_ReadyStack->Pop())
        FreeJobRecord(static_cast<JobRecord*>(job));

    FreeGroupNode(m_RootGroup->node);
    m_RootGroup = nullptr;
    if (s_RunningQueues.fetch_sub(1, std::memory_order_acq_rel) == 1)
        FreeSharedRecords();

    LockFreeQueue::Destroy(m_GroupQueue);
    LockFreeStack::Destroy(m_ReadyStack);
    LockFreeQueue::Destroy(m_MainThreadQueue);
    m_GroupQueue = nullptr;
    m_ReadyStack = nullptr;
    m_MainThreadQueue = nullptr;
}

void JobQueue::Shutdown()
{
    Stop(kStopNow);
    m_WakeCounter.CloseSemaphore();
}

void JobQueue::FreeSharedRecords()
{
    while (auto* node = static_cast<JobGroupNode*>(s_GroupFreeList.Pop()))
    {
        JobGroupRecord* group = GroupOfNode(node);
        group->~JobGroupRecord();
        FreeTagged(group, kJobCategory);
        FreeTagged(node, kJobCategory);
    }
    while (void* job = s_JobFreeList.Pop())
        FreeTagged(job, kJobCategory);
}

uint32_t JobQueue::CountFreeGroups()
{
    uint32_t count = 0;
    for (void* node = s_GroupFreeList.Top().GetPointer(); node; node = TaggedPointer::LoadLink(node))
        ++count;
    return count;
}

uint32_t JobQueue::CountFreeJobs()
{
    uint32_t count = 0;
    for (void* job = s_JobFreeList.Top().GetPointer(); job; job = TaggedPointer::LoadLink(job))
        ++count;
    return count;
}

Thread* JobQueue::GetWorker(int32_t index) const
{
    return m_Workers && index >= 0 && index < m_WorkerCount ? &m_Workers[index] : nullptr;
}
