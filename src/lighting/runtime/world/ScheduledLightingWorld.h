#pragma once

#include "lighting/runtime/world/ExtendedLightingWorld.h"

#include <atomic>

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

    // One world step: one update call, then the step is closed.
    bool Step() override;
    // One update call: the state machine runs from its state back to it (one
    // cycle), or until the stop query asks to stop; the state survives.
    void Update();
    // Claims the next item with one atomic increment and runs it on the
    // worker; false when none was left.
    bool RunNextWorkItem(int32_t worker);
    // The job entry of every phase: items until none is left or the stop
    // query asks to stop.
    static void RunWorldWorkItems(LightingWorkerContext* context, void* user);
    // The updates of the work items' kinds; the bodies here do nothing.
    virtual void UpdateSystemLighting(LightingSystem* system, LightingWorkerBlock* block);
    virtual void SolveSystemInputs(LightingSystem* system, int32_t worker);
    virtual void UpdateProbeSet(void* probeSet, int32_t worker);
    virtual void UpdateInstance(void* instance, LightingWorkerBlock* block);
    virtual void RunVolumeJob(void* volume);
    // The cycle's operations: state 1's collection, state 2's run (after its
    // preparatory step), state 0's report of changes.
    virtual void CollectObjectJobs();
    virtual void PrepareObjectJobs();
    virtual bool RunObjectJobs();
    virtual void ReportChanges(uint8_t value[16]);
    // Ticks spent in states 0, 4 and 6 and between the last two calls.
    uint64_t StateTicks(int32_t index) const { return m_StateTicks[index]; }
    bool IsThreaded() override { return m_WorkerRunning != 0; }
    bool StopWorker() override;
    void Reset();
    // State 2's run of the object jobs with its duration (slot 5) and the observer's marker (slot
    // 7); the update state becomes 3 once every work item was claimed.
    // Returns the marker's ticks.
    uint64_t TimedStep();
    // Removals by id and keep flag: pending work of the current phase is
    // unqueued, references to the object cleared, the object told; unless
    // kept, the id is erased and the object handed back for release.
    bool RemoveSystem(const LightingCommandArgsE* arguments) override;
    bool RemoveProbeSet(const LightingCommandArgsE* arguments) override;
    bool RemoveInstance(const LightingCommandArgsE* arguments) override;
    bool RemoveVolume(const LightingCommandArgsE* arguments) override;
    template <class Object>
    bool RemoveSolvedObject(int32_t map, const LightingCommandArgsE* arguments, bool changesRecords);
    // Erases the id and hands the object back for release, unless the
    // arguments keep it.
    bool ReleaseUnlessKept(int32_t map, LightingObject* object, const LightingCommandArgsE* arguments);
    // The systems' slots, their registry-A bytes, and the instances' slots.
    void InsertLightSlot(int32_t index, uint32_t kind) override;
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
    uint32_t ClaimedItems() const { return m_ClaimedItems.load(); }
    uint32_t LightCount() const { return m_LightCount; }
    uint32_t LightCapacity() const { return m_LightCompanion; }
    void SetLightCount(uint32_t count) { m_LightCount = count; }
    int32_t FurtherParameter(int index) const { return m_Further[index]; }
    int32_t OutputSetting(int index) const override { return m_Further[index]; }
    uint64_t LastUpdateStart() const { return m_LastUpdateStart; }

protected:
    // One step of the state machine.
    void AdvanceUpdateState();
    // Hands the work list to the job runner; true when every item was claimed.
    bool RunPhase();
    void ClearWorkList();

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
    // On a line of its own: every claim writes it while workers read the list.
    alignas(64) std::atomic<uint32_t> m_ClaimedItems{0};
    uint8_t m_ClaimedLinePad[60] = {};
    uint64_t m_StateTicks[4] = {};
    LightingVector<uint32_t> m_UpdateIds;
    int32_t m_Further[2];
    LightingVector<LightingScratchBuffer*> m_Workspaces;
};
