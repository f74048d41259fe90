#pragma once

#include "core/memory/DynamicArray.h"
#include "core/sync/Semaphore.h"

#include <cstdint>

class Thread;

// A unit of the runtime's queued work: one step runs per call, true while
// more work remains.
struct LightingWorkTask
{
    bool (*step)(LightingWorkTask* task, uint32_t argument);
};

// The runtime's work entry.
inline bool RunLightingWorkStep(LightingWorkTask* task, uint32_t argument)
{
    return task->step(task, argument);
}

// Says when a work item must stop.
class LightingCancelToken
{
public:
    virtual bool IsCancelled() = 0;

protected:
    ~LightingCancelToken() = default;
};

// One worker's item of a round: its task, its cancel token (may be null) and
// the argument the steps get.
struct LightingPoolWorkItem
{
    LightingWorkTask* task;
    LightingCancelToken* cancelToken;
    uint32_t argument;
};

// The work loop: steps while the task has more and the token does not cancel.
// True when it ended without being cancelled.
bool RunWorkItemOnCaller(const LightingPoolWorkItem& item);

// One worker: its thread, the item it runs, and the two semaphores through
// which it meets the thread that hands out the items.
struct LightingWorkerState
{
    Thread* thread = nullptr;
    LightingPoolWorkItem* workItem = nullptr;
    Semaphore wakeSemaphore;
    Semaphore doneSemaphore;
};

// The threads the lighting runtime runs its work items on. Created without
// threads; the runtime's update manager owns it once handed over and starts,
// drives, stops and destroys it. Every round hands each worker one item and
// waits for all of them: two semaphores per worker, no shared lock.
class LightingWorkerPool
{
public:
    // Stops the threads, then the destructor and the memory.
    virtual void Destroy();
    virtual ~LightingWorkerPool();
    virtual int32_t GetThreadCount() const { return threadCount; }
    // Stops what runs, then makes and starts one thread per worker. A worker
    // whose thread or state could not be made leaves its slot empty (reported
    // once); its items run on the caller.
    virtual void Start();
    // Every thread asked to quit, woken and joined; the threads and states are
    // freed and their slots nulled, the arrays keep their size.
    virtual void Stop();
    // items: GetThreadCount() of them; item i goes to worker i. Returns once
    // every item has run.
    virtual void RunOnAllWorkers(LightingPoolWorkItem* items);

    explicit LightingWorkerPool(int32_t count);
    LightingWorkerPool(const LightingWorkerPool&) = delete;
    LightingWorkerPool& operator=(const LightingWorkerPool&) = delete;

    int32_t threadCount;
    DynamicArray<Thread*> threads;
    DynamicArray<LightingWorkerState*> workers;

private:
    void FreeSlot(uint32_t index);
};

// Null when the pool's memory cannot be had.
LightingWorkerPool* CreateLightingWorkerPool(int32_t threadCount);

// Lets a test refuse the allocation of a worker's thread or state: the filter
// gets the worker's index and whether the state (else the thread) is asked
// for, and answers false to make that allocation fail. Null: none refused.
using LightingWorkerAllocationFilter = bool (*)(uint32_t worker, bool state);
void SetLightingWorkerAllocationFilterForTesting(LightingWorkerAllocationFilter filter);
