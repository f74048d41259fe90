/*
 * Runs the lighting world's worker thread and times its work. StartWorker creates the thread
 * suspended, and WorkerEntry passes it to WorkerMain, which sleeps on the wake event and drains
 * the command ring until told to stop. CommandExecuted and TimedStep turn performance counter
 * ticks into statistics when a statistics object is set.
 */
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

namespace
{
constexpr int32_t kWorkerBusySlot = 14;
constexpr int32_t kStepTimeSlot = 5;
constexpr int32_t kMarkerTimeSlot = 7;
constexpr int32_t kStepDoneState = 3;
constexpr const char* kStepMarkerLabel = "Lighting world step";
} // namespace

void LightingWorld::StartWorker()
{
    if (m_WorkerRunning)
        return;
    m_WakeEvent.Reset();
    LightingThread thread = StartSuspendedThread(&LightingWorld::WorkerEntry, this);
    // Nothing is stored on failure, so m_WorkerRunning stays 0 and a later call can try again.
    if (!thread.handle)
    {
        LightingReport(ReportSeverity::Error, "LightingWorld: the worker thread could not be started");
        return;
    }
    // Stored before the thread runs, so the worker can tell it is the worker.
    m_WorkerThread = thread;
    SetLightingThreadAffinity(m_WorkerThread, m_AffinityMask);
    m_WorkerRunning = 1;
    ResumeLightingThread(m_WorkerThread.handle);
}

void* LightingWorld::WorkerEntry(void* world)
{
    static_cast<LightingWorld*>(world)->WorkerMain();
    return nullptr;
}

uint32_t LightingWorld::WorkerMain()
{
    if (m_ThreadStartHook)
        m_ThreadStartHook->ThreadStarting(this);
    if (m_ThreadObserver)
        m_ThreadObserver->ThreadBegins();
    for (;;)
    {
        m_WakeEvent.Wait(0xFFFFFFFFu);
        // The stop command runs like any other; records behind it still run.
        ProcessCommands();
        // Both must hold: a stop seen while records remain leads back to the wait.
        if (m_Ring.IsEmpty() && m_StopWorker)
            break;
    }
    if (m_ThreadObserver)
        m_ThreadObserver->ThreadEnds();
    // Left set, this would end the next WorkerMain at its first empty ring.
    m_StopWorker = 0;
    return 0;
}

// Commands of 40 and 60 ticks followed by the one that finishes the step record 100 ticks, and the
// sum restarts at 0.
void LightingWorld::CommandExecuted(uint64_t start)
{
    if (!m_Statistics)
        return;
    if (m_StepFinished)
    {
        // The record during which the step finished is not counted.
        m_Statistics->Record(kWorkerBusySlot, TicksToTime(m_BusyTime));
        m_StepFinished = 0;
        m_BusyTime = 0;
        return;
    }
    m_BusyTime += ReadPerformanceCounter() - start;
}

uint64_t ScheduledLightingWorld::TimedStep()
{
    const uint64_t t0 = ReadPerformanceCounter();
    RunObjectJobs();
    const uint64_t stepTicks = ReadPerformanceCounter() - t0;
    // A fresh reading keeps the object jobs out of the marker time.
    const uint64_t t2 = ReadPerformanceCounter();
    if (m_ThreadObserver)
        m_ThreadObserver->Marker(m_MarkerValue, kStepMarkerLabel);
    // With five work items, four claimed leave the state alone; an empty list counts as done at
    // once.
    if (m_ClaimedItems >= uint32_t(m_WorkList.Count()))
        m_UpdateState = kStepDoneState;
    const uint64_t markerTicks = ReadPerformanceCounter() - t2;
    if (m_Statistics)
    {
        m_Statistics->Record(kStepTimeSlot, TicksToTime(stepTicks));
        m_Statistics->Record(kMarkerTimeSlot, TicksToTime(markerTicks));
    }
    return markerTicks;
}
