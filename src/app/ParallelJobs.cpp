/*
 * Splits element counts into job ranges, packs ranges into batches of limited size, and submits
 * job groups in chains or gathers their fences behind one. The range functions are plain
 * arithmetic over arrays the caller provides. JobBatcher links groups from m_First to m_Last and
 * hands the chain to the queue when enough have gathered or on Kick. A fence list goes through
 * Begin, any number of ScheduleParallelJob calls and then End, with the holder carrying the list
 * pointer until End turns it into a real fence.
 */
#include "app/ParallelJobs.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace {

// Used for the allocation and for both places that free a list, so the three stay in step.
constexpr MemoryCategory kFenceListCategory = MemoryCategory::FrameTemporary;
constexpr uint32_t kFenceListAlignment = 16;

} // namespace

// ---------------------------------------------------------------------------
// Job counts and ranges

int32_t ComputeJobCountForWorkers(int32_t n, int32_t minimumPerJob, int32_t workerCount)
{
    if (workerCount <= 0)
        return 1;
    int32_t minimum = minimumPerJob < 1 ? 1 : minimumPerJob;
    // Rounds up, in 64 bits so that the sum cannot overflow. For 100 elements, at least 16 per job
    // and 3 workers this gives 7, below the worker limit of 2 * 3 + 2 = 8, so 7 jobs result unless
    // kMaximumJobRanges is lower.
    int32_t byElements = int32_t((int64_t(n) + minimum - 1) / minimum);
    return std::min({2 * workerCount + 2, byElements, kMaximumJobRanges});
}

int32_t ComputeJobCount(int32_t n, int32_t minimumPerJob)
{
    return ComputeJobCountForWorkers(n, minimumPerJob, GetWorkerThreadCount());
}

int32_t ComputeJobRanges(JobRange* ranges, int32_t n, int32_t minimumPerJob)
{
    return SplitJobRanges(ranges, n, ComputeJobCount(n, minimumPerJob));
}

int32_t SplitJobRanges(JobRange* ranges, int32_t n, int32_t jobs)
{
    // Nothing to split (or nobody to split it over) would divide by zero.
    if (n <= 0 || jobs <= 0)
        return 0;
    // Rounding up can leave fewer ranges than jobs: 5 elements over 4 jobs give 2 per range and 3
    // ranges, starting at 0, 2 and 4.
    int32_t per = (n + jobs - 1) / jobs;
    int32_t count = int32_t((uint32_t(n) + uint32_t(per) - 1) / uint32_t(per));
    for (int32_t i = 0; i < count; ++i)
        ranges[i] = JobRange{i * per, per, count};
    // The last range takes only the remainder, 5 - 4 = 1 in that example; otherwise it would run
    // past the end.
    ranges[count - 1].count = n - ranges[count - 1].start;
    return count;
}

int32_t GetJobRangesEnd(const JobRange* ranges, int32_t index)
{
    // Empty ranges are skipped, so the result is the end of the nearest filled range before index,
    // or 0 if there is none.
    for (int32_t i = index - 1; i >= 0; --i)
    {
        if (ranges[i].count != 0)
            return ranges[i].start + ranges[i].count;
    }
    return 0;
}

// Takes one element off the end of the nearest filled range strictly between lowerBound and index.
// A range starting at 6 with 3 elements shrinks to 2 and yields element 8; -1 means nothing was
// left.
int32_t TakeFromLaterJobRange(JobRange* ranges, int32_t index, int32_t lowerBound)
{
    for (int32_t i = index - 1; i > lowerBound; --i)
    {
        if (ranges[i].count != 0)
        {
            --ranges[i].count;
            return ranges[i].start + ranges[i].count;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Batch packing

void AppendToJobBatches(JobBatch& result, JobBatchPacker& packer, uint32_t n, DynamicArray<JobRange>& ranges,
                        DynamicArray<int32_t>& owners)
{
    // Ranges and owners grow together, one owner entry per range. With capacity 4, 3 already
    // placed and n = 6, the chunks are 1, 4 and 1, starting at 0, 1 and 5 across three batches.
    // The capacity must be above 0, or the loop would never advance.
    result = JobBatch{int32_t(ranges.size()), 0};
    uint32_t done = 0;
    while (done < n)
    {
        // A new batch opens only when more elements are waiting, so a batch that is exactly full
        // leaves no empty one behind it.
        if (packer.placed >= packer.capacity)
        {
            ++packer.batchIndex;
            packer.batches[packer.batchIndex] = JobBatch{int32_t(ranges.size()), 0};
            packer.placed = 0;
        }
        uint32_t chunk = std::min(packer.capacity - packer.placed, n - done);
        ranges.PushBack(JobRange{int32_t(done), int32_t(chunk), 0});
        owners.PushBack(packer.ownerIndex);
        ++packer.batches[packer.batchIndex].rangeCount;
        packer.placed += chunk;
        done += chunk;
    }
    ++packer.ownerIndex;
    result.rangeCount = int32_t(ranges.size()) - result.firstRange;
}

// ---------------------------------------------------------------------------
// Batched submission

JobBatcher::JobBatcher(uint32_t flags, int32_t maximum) : m_Maximum(maximum)
{
    JobQueue* queue = GetJobQueue();
    if (!(flags & kFlagNoDefaultDependency) && queue)
    {
        m_Dependency = queue->GetRootGroup();
        m_DependencySequence = queue->GetRootSequence();
    }
    if (m_Maximum == kWorkerCount)
        m_Maximum = std::max(1, GetWorkerThreadCount());
}

void JobBatcher::Add(JobGroup& fence, JobFunction function, void* data, JobGroup dependency)
{
    // The fence is overwritten below, so the work it still stands for must finish first.
    WaitForJobGroup(fence);
    JobGroupRecord* group = dependency.group;
    uint32_t sequence = dependency.sequence;
    if (dependency.IsEmpty())
    {
        group = m_Dependency;
        sequence = m_DependencySequence;
    }
    // m_Last is passed as the previous link of the chain before AddGroup moves it on to the new
    // group.
    AddGroup(fence, GetJobQueue()->MakeBatchedGroup(function, data, group, sequence, m_Last), 1);
}

void JobBatcher::AddGroup(JobGroup& fence, JobGroupRecord* group, int32_t n)
{
    if (!m_First)
        m_First = group;
    m_Last = group;
    fence = JobQueue::MakeFence(group);
    m_Gathered += n;
    // With a maximum of 4, adding 3 and then 2 submits both groups at 5. With kNeverSubmit the
    // chain waits for Kick.
    if (m_Maximum != kNeverSubmit && m_Gathered >= m_Maximum && m_First && m_Gathered > 0)
        SubmitBatch();
}

void JobBatcher::Kick()
{
    if (m_First && m_Gathered > 0)
        SubmitBatch();
}

void JobBatcher::SubmitBatch()
{
    GetJobQueue()->SubmitGroupChain(m_First, m_Last);
    // Cleared so that the next group starts a new chain instead of linking to a submitted one.
    m_First = nullptr;
    m_Last = nullptr;
    m_Gathered = 0;
}

// ---------------------------------------------------------------------------
// Fence lists

void JobFenceList::Begin(JobGroup& holder, int32_t capacity)
{
    WaitForJobGroup(holder);
    if (capacity <= 0)
        return;
    // One block holds the header and room for all the fences.
    size_t bytes = sizeof(JobFenceList) + sizeof(JobGroup) * size_t(capacity);
    void* memory = AllocateTagged(uint32_t(bytes), kFenceListCategory, kFenceListAlignment, __FILE__, __LINE__);
    auto* list = static_cast<JobFenceList*>(memory);
    list->capacity = capacity;
    list->count = 0;
    list->closed = 0;
    // The holder now carries a list, not a job group, so it must not be waited on before End.
    holder.group = reinterpret_cast<JobGroupRecord*>(list);
    holder.sequence = 0;
}

bool JobFenceList::ScheduleParallelJob(JobGroup& holder, JobIterationFunction function, void* data, uint32_t n,
                                       JobGroup dependency, JobFunction combine, uint32_t flags)
{
    JobFenceList* list = Of(holder);
    if (!list || list->closed)
    {
        LogMessage("JobFenceList::ScheduleParallelJob: the fence holds no open list", 0, __FILE__, __LINE__, 1);
        return false;
    }
    if (list->count >= list->capacity)
    {
        LogMessage("JobFenceList::ScheduleParallelJob: the list is full; the job was not scheduled", 0, __FILE__,
                   __LINE__, 1);
        return false;
    }
    JobGroup fence;
    ScheduleParallelJobAfter(fence, function, data, n, dependency, combine, flags);
    // The slot is raw memory, so the fence is constructed in place rather than assigned.
    new (&list->Fences()[list->count]) JobGroup(fence);
    ++list->count;
    return true;
}

void JobFenceList::End(JobGroup& holder, uint32_t flags)
{
    JobFenceList* list = Of(holder);
    if (!list)
        return;
    // Emptied before ScheduleJob receives the holder, so the list pointer cannot be taken for a
    // job group.
    holder = JobGroup{};
    if (list->count == 0)
    {
        // Nothing to wait for: the holder stays empty.
        FreeTagged(list, kFenceListCategory);
        return;
    }
    // Set before scheduling, because the job may run and free the list at once; the list must not
    // be touched after the next call.
    list->closed = 1;
    ScheduleJob(holder, WaitForAllFences, list, list->Fences()[0], flags);
}

void WaitForAllFences(void* data)
{
    auto* list = static_cast<JobFenceList*>(data);
    JobQueue* queue = GetJobQueue();
    for (int32_t i = 0; i < list->count; ++i)
        queue->WaitForGroup(list->Fences()[i].group, list->Fences()[i].sequence, false);
    // The job owns the list from End onwards and frees it once the last fence has been waited for.
    FreeTagged(list, kFenceListCategory);
}
