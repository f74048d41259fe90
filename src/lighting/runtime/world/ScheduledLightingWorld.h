#pragma once

#include "lighting/runtime/world/ExtendedLightingWorld.h"

#include <cstdint>

// What one worker of an update runs with.
struct LightingWorkerContext
{
    class ScheduledLightingWorld* world;
    LightingStopQuery* stopQuery;
    int32_t index;
};

// One worker's scratch: two buffers the worker owns.
struct LightingWorkerBlock
{
    void* first;
    void* second;
};
static_assert(sizeof(LightingWorkerBlock) == 16);

// What a run hands every worker.
struct LightingJobDescription
{
    void (*run)(LightingWorkerContext* context, void* user);
    void* user;
};

// The host's workers (installed by the integration); the world releases it.
class LightingJobRunner : public LightingObject
{
public:
    virtual int32_t WorkerCount() = 0;
    // Runs the description on every worker context; returns when all are done.
    virtual void Run(LightingWorkerContext* contexts, const LightingJobDescription& job) = 0;
};

// Tells an update when to stop early; the world releases it.
class LightingStopQuery : public LightingObject
{
public:
    virtual void UpdateStarting() = 0;
    virtual bool ShouldStop() = 0;
};

// The job runner a world makes without one: one worker, the calling thread.
class DefaultLightingJobRunner : public LightingJobRunner
{
public:
    int32_t WorkerCount() override { return 1; }
    void Run(LightingWorkerContext* contexts, const LightingJobDescription& job) override;
};

// A work item of an update cycle: its kind (0 to 4) and object.
struct LightingWorkItem
{
    uint32_t kind;
    void* object;
};

// The third layer: the update state, the work list, the job runner and one
// context and scratch block per worker.
class ScheduledLightingWorld : public ExtendedLightingWorld
{
public:
    explicit ScheduledLightingWorld(const LightingWorldCreation& creation);
    ~ScheduledLightingWorld() override;

    // One world step; without a job runner it only closes the step.
    bool Step() override;
    bool IsThreaded() override { return m_WorkerRunning != 0; }
    bool StopWorker() override;
    void Reset();
    // The step with its duration (slot 5) and the observer's marker (slot
    // 7); the update state becomes 3 once every work item was claimed.
    // Returns the marker's ticks.
    uint64_t TimedStep();
    // Sum of the per-worker workspaces' capacities (null entries count 0).
    int64_t WorkspaceBytes() const;
    // Removes the object's first unclaimed work item, if any.
    void UnqueueWork(const void* object);
    LightingVector<LightingScratchBuffer*>& Workspaces() { return m_Workspaces; }
    void SetClaimedItems(uint32_t claimed) { m_ClaimedItems = claimed; }

    int32_t WorkerCount() const { return m_WorkerCount; }
    LightingWorkerContext* WorkerContexts() const { return m_WorkerContexts; }
    const LightingVector<LightingWorkerBlock*>& WorkerBlocks() const { return m_WorkerBlocks; }
    LightingJobRunner* JobRunner() const { return m_JobRunner; }
    LightingStopQuery* StopQuery() const { return m_StopQuery; }
    LightingVector<LightingWorkItem>& WorkList() { return m_WorkList; }
    LightingVector<uint32_t>& UpdateIds() { return m_UpdateIds; }
    int32_t UpdateState() const { return m_UpdateState; }
    void SetUpdateState(int32_t state) { m_UpdateState = state; }
    uint32_t ClaimedItems() const { return m_ClaimedItems; }
    uint32_t LightCount() const { return m_LightCount; }
    uint32_t LightCapacity() const { return m_LightCompanion; }
    void SetLightCount(uint32_t count) { m_LightCount = count; }
    int32_t FurtherParameter(int index) const { return m_Further[index]; }
    uint64_t LastUpdateStart() const { return m_LastUpdateStart; }

protected:
    uint64_t m_LastUpdateStart = 0;
    uint32_t m_LightCount = 0;
    uint32_t m_LightCompanion = 0;
    LightingVector<LightingWorkerBlock*> m_WorkerBlocks;
    int32_t m_UpdateState = 0;
    LightingVector<LightingWorkItem> m_WorkList;
    LightingJobRunner* m_JobRunner;
    LightingStopQuery* m_StopQuery;
    LightingWorkerContext* m_WorkerContexts = nullptr;
    int32_t m_WorkerCount = 0;
    uint32_t m_ClaimedItems = 0;
    LightingVector<uint32_t> m_UpdateIds;
    int32_t m_Further[2];
    LightingVector<LightingScratchBuffer*> m_Workspaces;
};
