/*
 * Runs the world's update as a cycle of states in which collecting states fill one work list and
 * run states let job workers drain it. Update moves through the states until it is back where it
 * began or the host asks to stop, so a cycle can spread over several calls. Workers take items by
 * raising a shared counter, and comparing it with the list's length tells whether a phase is done.
 * The volume jobs late in the cycle can read the change records gathered in its first state.
 */
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingTimingStats.h"
#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingTraceHooks.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/ScheduledLightingWorld.h"

#include <cmath>
#include <cstring>

namespace
{
enum WorldUpdateState : int32_t
{
    kBeginCycle = 0,
    kPrepareObjectJobs = 1,
    kRunObjectJobs = 2,
    kCollectSolverJobs = 3,
    kRunSolverJobs = 4,
    kCollectVolumeJobs = 5,
    kRunVolumeJobs = 6,
    kFinishCycle = 7,
};

// Work item kinds.
constexpr uint32_t kSystemLightingItem = 0;
constexpr uint32_t kSystemInputsItem = 1;
constexpr uint32_t kProbeSetItem = 2;
constexpr uint32_t kInstanceItem = 3;
constexpr uint32_t kVolumeItem = 4;

// Where the cycle's timings go, with their state-time index.
constexpr int32_t kStateTimeSlots[4] = {6, 11, 12, 13};
// These index m_StateTicks and kStateTimeSlots alike: the interval, index 3, is recorded in slot
// 13. The interval must stay last, because Update clears the indices below it after recording.
constexpr int32_t kBeginTime = 0;
constexpr int32_t kSolverTime = 1;
constexpr int32_t kVolumeTime = 2;
constexpr int32_t kIntervalTime = 3;

// The statistics event counter is recorded as a plain count.
constexpr double kStatisticsEventScale = 1.0;

// The flag bytes of the settings the cycle reads.
constexpr int kRebuildWorkListFlag = 3;
constexpr int kCollectObjectJobsFlag = 4;

// The trace name of a work item's kind; false for kinds that run nothing.
bool TraceNameOfItem(uint32_t kind, LightingTraceName& name)
{
    switch (kind)
    {
    case kSystemLightingItem:
    case kSystemInputsItem:
        name = LightingTraceName::SystemUpdate;
        return true;
    case kProbeSetItem:
        name = LightingTraceName::ProbeSetUpdate;
        return true;
    case kInstanceItem:
        name = LightingTraceName::InstanceUpdate;
        return true;
    case kVolumeItem:
        name = LightingTraceName::VolumeUpdate;
        return true;
    default:
        return false;
    }
}

// Without an event hook a trace point costs this one test: no handle, no clock.
bool TracingEvents()
{
    return GetLightingTraceHooks().event != nullptr;
}

// The map number decides the cast, so the object must be non-null and come from that same map.
// Other maps answer zero, which the collecting code reads as nothing to do.
int32_t CyclePendingUpdates(int map, void* object)
{
    switch (map)
    {
    case LightingWorld::kSystemMap:
        return static_cast<LightingSystem*>(object)->LightTables().pendingUpdates;
    case LightingWorld::kProbeSetMap:
        return static_cast<LightingProbeSet*>(object)->PendingUpdates();
    case LightingWorld::kInstanceMap:
        return static_cast<LightingInstance*>(object)->LightTables().pendingUpdates;
    default:
        return 0;
    }
}
} // namespace

bool ScheduledLightingWorld::Step()
{
    Update();
    return true;
}

void ScheduledLightingWorld::UpdateSystemLighting(LightingSystem*, LightingWorkerBlock*)
{
}

void ScheduledLightingWorld::SolveSystemInputs(LightingSystem*, int32_t)
{
}

void ScheduledLightingWorld::UpdateProbeSet(void*, int32_t)
{
}

void ScheduledLightingWorld::UpdateInstance(void*, LightingWorkerBlock*)
{
}

void ScheduledLightingWorld::RunVolumeJob(void* object)
{
    auto* volume = static_cast<LightingVolume*>(object);
    if (!volume)
        return;
    // The bake gets its changes from the provider if there is one, otherwise straight from
    // m_ChangeRecords without a copy. That list must therefore not change while volume jobs run.
    LightingBakeBlock bake{};
    if (m_ChangeRecordProvider)
        bake.provider = m_ChangeRecordProvider;
    else
    {
        bake.records = m_ChangeRecords.Begin();
        bake.recordCount = m_ChangeRecords.Count();
    }
    bake.cells = volume->Cells();
    bake.cellCount = volume->CellCount();
    bake.bakeFlag = m_CreationByte;
    uint32_t count = 0;
    GetLightingIntegrationHooks().bakeVolume(&bake, &count);
    if (volume->Listener())
        volume->Operation5(1);
    // Volume jobs run on several workers at once.
    m_WorkCounter.fetch_add(count);
}

void ScheduledLightingWorld::PrepareObjectJobs()
{
}

void ScheduledLightingWorld::ReportChanges(uint8_t value[16])
{
    // With nothing pending the old records are left in place, so the volume jobs can still read
    // those of the last report.
    if (!m_ChangesPending)
    {
        m_ChangesReported = 0;
        return;
    }
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    m_ChangeRecords.Clear();
    LightingIdMap<void*>& probeSets = m_Maps[kProbeSetMap];
    for (int32_t i = 0; i < probeSets.Count(); ++i)
    {
        auto* probeSet = static_cast<LightingProbeSet*>(probeSets.ValueAt(i));
        if (!probeSet || !probeSet->Blob())
            continue;
        const uint32_t objectFlags = probeSet->WorldFlag() ? 1u : 0u;
        if ((hooks.probeSetReportFlags(probeSet->Blob()) & 3u) == 0 && objectFlags == 0)
            continue;
        LightingChangeRecordFields fields{};
        // Elements 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, so the hook sees an
        // identity transform. The probe set's real transform replaces it afterwards, and the
        // reference flag is set only if all 16 elements lie within the tolerance of identity.
        for (int e = 0; e < 16; ++e)
            fields.transform[e] = e % 5 == 0 ? 1.0f : 0.0f;
        fields.data = probeSet->Blob();
        hooks.prepareChangeRecord(&fields, probeSet->Blob());
        bool reference = true;
        for (int e = 0; e < 16; ++e)
        {
            fields.transform[e] = probeSet->Transform()[e];
            const float identity = e % 5 == 0 ? 1.0f : 0.0f;
            reference &= std::fabs(fields.transform[e] - identity) <= kChangeRecordReferenceTolerance;
        }
        fields.flags = (fields.flags & ~kChangeRecordReferenceTransform) | (reference ? kChangeRecordReferenceTransform : 0u);
        const LightingProbeSet::ReportValues& copied = probeSet->Report();
        fields.objectFlags = objectFlags;
        for (int w = 0; w < 3; ++w)
            fields.w[w] = copied.w[w];
        fields.fifthSetting = m_Settings.floats[4];
        fields.w4 = copied.w[3];
        // When both p and q are set, each is dropped if its own word is zero: p = 5, q = 7, w[1] =
        // 0 and w[2] = 3 give d1 = 0 and d2 = 7. When just one is set, it is copied whatever its
        // word holds.
        const bool both = copied.p != 0 && copied.q != 0;
        fields.d1 = both && copied.w[1] == 0 ? 0u : copied.p;
        fields.d2 = both && copied.w[2] == 0 ? 0u : copied.q;
        fields.values[0] = copied.values[0];
        fields.values[1] = copied.values[1];
        LightingChangeRecord record;
        std::memcpy(&record, &fields, sizeof(record));
        m_ChangeRecords.PushBack(record);
    }
    if (m_ChangeListener)
    {
        m_ChangeListener->BeginReport(value);
        for (int32_t r = 0; r < m_ChangeRecords.Count(); ++r)
            m_ChangeListener->ReportRecord(value, &m_ChangeRecords[r]);
    }
    m_ChangesPending = 0;
    m_ChangesReported = 1;
    ++m_ReportCounter;
}

void ScheduledLightingWorld::ClearWorkList()
{
    // List and counter are reset together, since the counter is the index of the next item; an old
    // count would make the new phase skip items. No worker may be claiming at this point.
    m_WorkList.Clear();
    m_ClaimedItems.store(0);
}

void ScheduledLightingWorld::CollectObjectJobs()
{
    ClearWorkList();
    // Leaving the list empty does not stall the cycle, because RunPhase reports an empty phase as
    // done.
    if (m_Settings.flags[kCollectObjectJobsFlag] != 1)
        return;
    LightingIdMap<void*>& systems = m_Maps[kSystemMap];
    for (int32_t i = 0; i < systems.Count(); ++i)
        if (void* system = systems.ValueAt(i); system && CyclePendingUpdates(kSystemMap, system) != 0)
            m_WorkList.PushBack({kSystemLightingItem, system});
}

bool ScheduledLightingWorld::RunPhase()
{
    if (m_JobRunner && m_WorkerContexts && m_WorkerCount > 0 && !m_WorkList.IsEmpty())
    {
        const bool tracing = TracingEvents();
        const uint64_t start = tracing ? ReadPerformanceCounter() : 0;
        const LightingJobDescription job{&ScheduledLightingWorld::RunWorldWorkItems, nullptr};
        m_JobRunner->Run(m_WorkerContexts, job);
        // One event per hand-off to the job runner: the state and the phase's item count.
        if (tracing)
            TraceEvent(GetTraceNameHandle(LightingTraceName::Schedule), uint64_t(m_UpdateState),
                       uint64_t(m_WorkList.Count()), TicksToTime(ReadPerformanceCounter() - start));
    }
    // This counts claims, and workers that find the list exhausted raise the counter too: 5 items
    // and 3 workers can end at 8, hence the comparison with at least. After a stop at 3 claims the
    // answer is false, and the next call goes on with the item at index 3.
    return m_ClaimedItems.load() >= uint32_t(m_WorkList.Count());
}

bool ScheduledLightingWorld::RunObjectJobs()
{
    PrepareObjectJobs();
    return RunPhase();
}

// The stop question comes after an item has run, so a worker that finds work does at least one
// item per call and the phase moves forward even if the host keeps asking to stop.
void ScheduledLightingWorld::RunWorldWorkItems(LightingWorkerContext* context, void*)
{
    // Stops between items when the host asks; the next call resumes.
    while (context->world->RunNextWorkItem(context->index))
        if (context->stopQuery && context->stopQuery->ShouldStop())
            return;
}

bool ScheduledLightingWorld::RunNextWorkItem(int32_t worker)
{
    // The atomic increment gives each worker its own index, so no item runs twice and no lock is
    // needed. The item is then copied from a list that stays unchanged during the phase.
    const uint32_t claimed = m_ClaimedItems.fetch_add(1) + 1;
    const int64_t index = int64_t(claimed) - 1;
    if (index >= int64_t(m_WorkList.Count()))
        return false;
    const LightingWorkItem item = m_WorkList[int32_t(index)];
    LightingWorkerBlock* block = worker >= 0 && worker < m_WorkerBlocks.Count() ? m_WorkerBlocks[worker] : nullptr;
    const bool tracing = TracingEvents();
    const uint64_t start = tracing ? ReadPerformanceCounter() : 0;
    switch (item.kind)
    {
    case kSystemLightingItem:
        UpdateSystemLighting(static_cast<LightingSystem*>(item.object), block);
        break;
    case kSystemInputsItem:
        SolveSystemInputs(static_cast<LightingSystem*>(item.object), worker);
        break;
    case kProbeSetItem:
        UpdateProbeSet(item.object, worker);
        break;
    case kInstanceItem:
        UpdateInstance(item.object, block);
        break;
    case kVolumeItem:
        RunVolumeJob(item.object);
        break;
    default:
        break;
    }
    // One event per item that ran: its kind, its index in the phase and its time.
    LightingTraceName name;
    if (tracing && TraceNameOfItem(item.kind, name))
        TraceEvent(GetTraceNameHandle(name), uint64_t(item.kind), uint64_t(index),
                   TicksToTime(ReadPerformanceCounter() - start));
    return true;
}

void ScheduledLightingWorld::AdvanceUpdateState()
{
    switch (m_UpdateState)
    {
    case kBeginCycle:
    {
        const uint64_t start = ReadPerformanceCounter();
        LightingIdMap<void*>& cubeMaps = m_Maps[kCubeMapMap];
        for (int32_t i = 0; i < cubeMaps.Count(); ++i)
            if (auto* cube = static_cast<LightingCubeMap*>(cubeMaps.ValueAt(i)))
                cube->Update();
        uint8_t value[16] = {};
        ReportChanges(value);
        m_StateTicks[kBeginTime] += ReadPerformanceCounter() - start;
        m_UpdateState = kPrepareObjectJobs;
        break;
    }
    case kPrepareObjectJobs:
        CollectObjectJobs();
        m_UpdateState = kRunObjectJobs;
        break;
    case kRunObjectJobs:
        // The timed run sets the next state once every item was claimed.
        TimedStep();
        break;
    case kCollectSolverJobs:
        ClearWorkList();
        if (m_Settings.flags[kRebuildWorkListFlag] == 1)
        {
            m_UpdateIds.Clear();
            LightingIdMap<void*>& systems = m_Maps[kSystemMap];
            for (int32_t i = 0; i < systems.Count(); ++i)
                if (auto* system = static_cast<LightingSystem*>(systems.ValueAt(i)))
                    m_UpdateIds.PushBack(system->Id().Word(0));
            // Maps and kinds are parallel arrays, so a map's objects get the kind whose case in
            // RunNextWorkItem casts to their type. Systems are listed first, then probe sets, then
            // instances.
            const int maps[3] = {kSystemMap, kProbeSetMap, kInstanceMap};
            const uint32_t kinds[3] = {kSystemInputsItem, kProbeSetItem, kInstanceItem};
            for (int m = 0; m < 3; ++m)
            {
                LightingIdMap<void*>& objects = m_Maps[maps[m]];
                for (int32_t i = 0; i < objects.Count(); ++i)
                    if (void* object = objects.ValueAt(i); object && CyclePendingUpdates(maps[m], object) != 0)
                        m_WorkList.PushBack({kinds[m], object});
            }
        }
        m_UpdateState = kRunSolverJobs;
        break;
    case kRunSolverJobs:
    case kRunVolumeJobs:
    {
        const uint64_t start = ReadPerformanceCounter();
        const bool done = RunPhase();
        // The time is booked before the state moves on, because the state picks the slot. An
        // unfinished phase adds to the same slot on each further try within the call.
        m_StateTicks[m_UpdateState == kRunSolverJobs ? kSolverTime : kVolumeTime] += ReadPerformanceCounter() - start;
        if (done)
            m_UpdateState = m_UpdateState == kRunSolverJobs ? kCollectVolumeJobs : kFinishCycle;
        break;
    }
    case kCollectVolumeJobs:
    {
        ClearWorkList();
        LightingIdMap<void*>& volumes = m_Maps[kVolumeMap];
        for (int32_t i = 0; i < volumes.Count(); ++i)
            if (void* volume = volumes.ValueAt(i))
                m_WorkList.PushBack({kVolumeItem, volume});
        m_UpdateState = kRunVolumeJobs;
        break;
    }
    case kFinishCycle:
    default:
        CountDownUpdates();
        m_UpdateState = kBeginCycle;
        break;
    }
}

void ScheduledLightingWorld::Update()
{
    const int32_t startState = m_UpdateState;
    const uint32_t traceHandle = GetTraceNameHandle(LightingTraceName::Update);
    // The call's zone opens with the state it starts in and closes with the
    // state it stopped in and its time.
    TraceMarkA(traceHandle, uint64_t(startState), 0, 0.0);
    if (m_StopQuery)
        m_StopQuery->UpdateStarting();
    const uint64_t now = ReadPerformanceCounter();
    if (m_LastUpdateStart != 0)
        m_StateTicks[kIntervalTime] = now - m_LastUpdateStart;
    m_LastUpdateStart = now;
    // At least one state runs per call. If the cycle starts in a run state whose phase stays
    // unfinished, the state equals the start and the call returns; an unfinished phase reached
    // later in the call is tried again until it is done or the host asks to stop.
    do
        AdvanceUpdateState();
    while (m_UpdateState != startState && !(m_StopQuery && m_StopQuery->ShouldStop()));
    const double elapsed = TicksToTime(ReadPerformanceCounter() - now);
    TraceMarkB(traceHandle, uint64_t(m_UpdateState), uint64_t(startState), elapsed);
    if (m_Statistics)
    {
        // The call's own time and a zero lead the state timings; the event
        // count closes them.
        m_Statistics->Record0(elapsed);
        m_Statistics->Record1(0.0);
        for (int32_t i = 0; i < 4; ++i)
            m_Statistics->Record(kStateTimeSlots[i], TicksToTime(m_StateTicks[i]));
        m_Statistics->Record3(double(m_StatisticsEvents) * kStatisticsEventScale);
    }
    // The first three times are sums over one call and start again from zero. The interval is
    // assigned rather than added to, so it needs no clearing.
    for (int32_t i = 0; i < kIntervalTime; ++i)
        m_StateTicks[i] = 0;
    m_StatisticsEvents = 0;
    FinishStep();
}
