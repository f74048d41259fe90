#pragma once

#include "app/GlobalJobQueue.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

// Splitting work over jobs of the global queue, packing small lists into equal
// batches, submitting many one-job groups at once, and one fence for many.

constexpr int32_t kMaximumJobRanges = 16;

// One job's share of a split.
struct JobRange
{
    int32_t start;
    int32_t count;
    int32_t rangeCount;
};

int32_t ComputeJobCountForWorkers(int32_t n, int32_t minimumPerJob, int32_t workerCount);
// With the global queue's worker count; 1 when it has none.
int32_t ComputeJobCount(int32_t n, int32_t minimumPerJob);
int32_t ComputeJobRanges(JobRange* ranges, int32_t n, int32_t minimumPerJob);
// Equal shares rounded up, the last one shortest; 0 ranges for nothing to split.
int32_t SplitJobRanges(JobRange* ranges, int32_t n, int32_t jobs);
int32_t GetJobRangesEnd(const JobRange* ranges, int32_t index);
int32_t TakeFromLaterJobRange(JobRange* ranges, int32_t index, int32_t lowerBound);

struct JobBatch
{
    int32_t firstRange;
    int32_t rangeCount;
};

// The caller's state across calls of AppendToJobBatches.
struct JobBatchPacker
{
    int32_t batchIndex = -1;
    uint32_t placed = 0xFFFFFFFFu;
    int32_t ownerIndex = 0;
    JobBatch* batches = nullptr;
    uint32_t capacity = 0;
};

// Places the next owner list of n elements into batches of at most the
// packer's capacity; the result names the ranges appended for this list.
void AppendToJobBatches(JobBatch& result, JobBatchPacker& packer, uint32_t n, DynamicArray<JobRange>& ranges,
                        DynamicArray<int32_t>& owners);

// Gathers one-job groups and submits them to the global queue as one chain.
class JobBatcher
{
public:
    static constexpr uint32_t kFlagNoDefaultDependency = kJobFlagNoDefaultDependency;
    static constexpr int32_t kNeverSubmit = -1;
    static constexpr int32_t kWorkerCount = -2;

    JobBatcher(uint32_t flags, int32_t maximum);

    void Add(JobGroup& fence, JobFunction function, void* data, JobGroup dependency = JobGroup{});
    void AddGroup(JobGroup& fence, JobGroupRecord* group, int32_t n);
    void Kick();

    int32_t GetMaximum() const { return m_Maximum; }
    int32_t GetGathered() const { return m_Gathered; }

private:
    void SubmitBatch();

    JobGroupRecord* m_First = nullptr;
    JobGroupRecord* m_Last = nullptr;
    JobGroupRecord* m_Dependency = nullptr;
    uint32_t m_DependencySequence = 0;
    int32_t m_Maximum;
    int32_t m_Gathered = 0;
};

// Many fences turned into one. While it is filled, the holder fence carries
// the list; at End the holder becomes a fence that is done when all are.
struct alignas(16) JobFenceList
{
    int32_t capacity;
    int32_t count;
    int32_t closed;

    // The capacity's fences follow the header.
    JobGroup* Fences() { return reinterpret_cast<JobGroup*>(this + 1); }

    static void Begin(JobGroup& holder, int32_t capacity);
    // False, logged, when the list is full; nothing is scheduled then.
    static bool ScheduleParallelJob(JobGroup& holder, JobIterationFunction function, void* data, uint32_t n,
                                    JobGroup dependency, JobFunction combine, uint32_t flags);
    static void End(JobGroup& holder, uint32_t flags);
    static JobFenceList* Of(const JobGroup& holder) { return reinterpret_cast<JobFenceList*>(holder.group); }
};

// The job that End schedules: waits for every listed fence, then frees the list.
void WaitForAllFences(void* list);
