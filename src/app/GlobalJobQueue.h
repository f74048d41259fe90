#pragma once

#include "app/JobQueue.h"

#include <cstdint>

// The one job queue that the rest of the program schedules on and waits with.

constexpr int32_t kMaximumGlobalWorkers = 128;
constexpr uint32_t kGlobalWorkerTempAllocatorSize = 0x40000;
// Flag of the scheduling functions: no default dependency. The other bits are
// the submission mode.
constexpr uint32_t kJobFlagNoDefaultDependency = 2;

// -1 asks for one worker less than there are processors; the result lies in 1..128.
int32_t ComputeBackgroundWorkerCount(int32_t requested, int32_t processorCount);

JobQueue* StartBackgroundJobQueue(const char* label, const char* threadName, int32_t workerCount);
void StartDefaultJobQueue();
// Every private queue must be stopped before this.
void ShutdownDefaultJobQueue();
JobQueue* GetJobQueue();
bool IsJobQueueRunning();
int32_t GetWorkerThreadCount();

// An array element of ScheduleJobArray.
struct JobDescription
{
    JobFunction function;
    void* data;
};

// The fence is in and out: a group it still holds is waited for first.
void ScheduleJob(JobGroup& fence, JobFunction function, void* data, uint32_t flags);
void ScheduleJob(JobGroup& fence, JobFunction function, void* data, JobGroup dependency, uint32_t flags);
void ScheduleJobArrayAfter(JobGroup& fence, const JobDescription* jobs, uint32_t count, JobGroup dependency,
                           uint32_t flags);
void ScheduleJobArray(JobGroup& fence, const JobDescription* jobs, uint32_t count, uint32_t flags);
void ScheduleParallelJob(JobGroup& fence, JobIterationFunction function, void* data, uint32_t n,
                         JobFunction combine, uint32_t flags);
void ScheduleParallelJobAfter(JobGroup& fence, JobIterationFunction function, void* data, uint32_t n,
                              JobGroup dependency, JobFunction combine, uint32_t flags);
// Only the main thread runs it: once per frame, or while it waits for this fence.
JobGroup ScheduleMainThreadJob(JobFunction function, void* data, JobGroupRecord* dependency,
                               uint32_t dependencySequence);

void WaitForJobGroup(JobGroup& fence);
void WaitForJobGroupKeep(const JobGroup& fence);
bool IsJobGroupDone(const JobGroup& fence);
void ClearJobGroup(JobGroup& fence);
// Frame hook: runs one main-thread group; answers whether one ran.
bool RunMainThreadJob();
// For loops that spin on another thread's progress: runs one ready job or starts a queued group.
bool RunOnePendingJob();
