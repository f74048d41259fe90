/*
 * Runs the world's queued commands and keeps the small state that goes with them. ProcessCommands
 * takes records from the ring and executes each against this object, so a command reaches whatever
 * override a derived layer supplies. RequestStep counts a step in m_PendingSteps before submitting
 * it, and FinishStep gives that count back. Objects due for release gather in a list of their own,
 * guarded by m_ReleaseLock.
 */
#include "lighting/runtime/objects/LightingWorldOperations.h"

#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/objects/LightingCommand.h"

#include <cstring>

namespace
{
constexpr uint32_t kWorldReleaseListCapacity = 4;
} // namespace

// Compares field by field, because the 34 bytes of fields can be followed by padding that a memcmp
// of the whole record would include. Zero and minus zero count as equal.
bool LightingWorldSettings::Differs(const LightingWorldSettings& current, const LightingWorldSettings& given)
{
    if (current.stepLimit != given.stepLimit)
        return true;
    for (int i = 0; i < 6; ++i)
        if (!(current.floats[i] == given.floats[i]))
            return true;
    return std::memcmp(current.flags, given.flags, sizeof(current.flags)) != 0;
}

LightingWorldOperations::LightingWorldOperations()
    : m_ReleaseLock(kReleaseLockSpinCount), m_Settings{}, m_Ring(kCommandRingBytes, kCommandRingAlignment)
{
    // A missing ring is only reported; construction goes on and the object exists without ring
    // memory.
    if (!m_Ring.Data())
        LightingReport(ReportSeverity::Error, "LightingWorld: no command ring of %u bytes", kCommandRingBytes);
    m_ReleaseList.Reserve(kWorldReleaseListCapacity);
    // The zeroed settings would give a limit of 0, and RequestStep would then refuse every
    // request.
    m_Settings.stepLimit = 1;
}

LightingWorldOperations::~LightingWorldOperations() = default;

// The least bodies: the world's layers give the operations their meaning.
#define LIGHTING_WORLD_LEAST_A(name)                                                                                   \
    bool LightingWorldOperations::name()                                                                               \
    {                                                                                                                  \
        return false;                                                                                                  \
    }
#define LIGHTING_WORLD_LEAST_ARGS(name, type)                                                                          \
    bool LightingWorldOperations::name(const type*)                                                                    \
    {                                                                                                                  \
        return false;                                                                                                  \
    }
// Drops the slot and pastes the kind into a macro name: X(3, SetValue3, B) becomes a SetValue3
// that takes a const LightingCommandArgsB* and returns false. A new kind in the list needs its own
// macro here.
#define LIGHTING_WORLD_LEAST(slot, name, kind) LIGHTING_WORLD_LEAST_##kind(name)
#define LIGHTING_WORLD_LEAST_B(name) LIGHTING_WORLD_LEAST_ARGS(name, LightingCommandArgsB)
#define LIGHTING_WORLD_LEAST_C(name) LIGHTING_WORLD_LEAST_ARGS(name, LightingCommandArgsC)
#define LIGHTING_WORLD_LEAST_D(name) LIGHTING_WORLD_LEAST_ARGS(name, LightingCommandArgsD)
#define LIGHTING_WORLD_LEAST_E(name) LIGHTING_WORLD_LEAST_ARGS(name, LightingCommandArgsE)
#define LIGHTING_WORLD_LEAST_F(name) LIGHTING_WORLD_LEAST_ARGS(name, LightingCommandArgsF)
#define LIGHTING_WORLD_LEAST_G(name) LIGHTING_WORLD_LEAST_ARGS(name, LightingCommandArgsG)
#define LIGHTING_WORLD_LEAST_H(name) LIGHTING_WORLD_LEAST_ARGS(name, LightingCommandArgsH)
#define LIGHTING_WORLD_LEAST_L(name) LIGHTING_WORLD_LEAST_ARGS(name, LightingCommandArgsL)
LIGHTING_WORLD_OPERATIONS(LIGHTING_WORLD_LEAST)
#undef LIGHTING_WORLD_LEAST

void LightingWorldOperations::ProcessCommands()
{
    while (!m_Ring.IsEmpty())
    {
        // Read before the slot is acquired, so the time handed to CommandExecuted includes the
        // acquire.
        const uint64_t start = ReadPerformanceCounter();
        RingReadSlot slot = RingReadSlot::Acquire(m_Ring);
        auto* command = static_cast<LightingCommand*>(slot.payload);
        command->Execute(*this);
        // The record lives in the ring: destroyed, not freed.
        command->~LightingCommand();
        // The command is already destroyed here, so an override has just the start count to work
        // with.
        CommandExecuted(start);
        // Released last, because the record occupies the slot's memory until its destructor has
        // run.
        slot.Release();
    }
}

void LightingWorldOperations::CommandExecuted(uint64_t)
{
}

void LightingWorldOperations::RequestStep()
{
    // With a limit of 1, the first request raises the count from 0 to 1 and later ones return here
    // until FinishStep lowers it.
    if (m_PendingSteps.load() >= m_Settings.stepLimit)
        return;
    // Counted before submission, so a step that runs at once on another thread cannot reach
    // FinishStep ahead of its own increment.
    AtomicIncrement(m_PendingSteps);
    LightingCommandA step(&LightingWorldOperations::Step);
    SubmitLightingCommand(*this, step);
}

void LightingWorldOperations::FinishStep()
{
    AtomicDecrement(m_PendingSteps);
    m_StepFinished = 1;
}

bool LightingWorldOperations::SetSettings(const LightingWorldSettings& settings)
{
    if (!LightingWorldSettings::Differs(m_Settings, settings))
        return false;
    // Called before the copy, so an override still finds the old values in m_Settings.
    SettingsChanging();
    m_Settings = settings;
    return true;
}

void LightingWorldOperations::SetChangeListener(LightingChangeListener* listener)
{
    m_ChangeListener = listener;
    m_ChangesPending = 1;
}

void LightingWorldOperations::NotifyChangeListener(uint32_t value, float amount)
{
    if (m_ChangeListener)
        m_ChangeListener->Notify(value, amount);
}

bool LightingWorldOperations::IsOnWorkerThread() const
{
    // With no worker running, every calling thread counts as the worker.
    return !m_WorkerRunning || IsSameLightingThread(GetCurrentLightingThread(), m_WorkerThread);
}

bool LightingWorldOperations::PushRelease(LightingObject* object)
{
    ScopedLock lock(m_ReleaseLock);
    return m_ReleaseList.PushBack(object);
}

bool LightingWorldOperations::PushReleaseMany(LightingObject* const* objects, int32_t count)
{
    ScopedLock lock(m_ReleaseLock);
    bool all = true;
    // PushBack stands left of the && so that it runs even after a failure: if the second of three
    // objects does not fit, the third is still tried and the result is false. A count of 0 gives
    // true.
    for (int32_t i = 0; i < count; ++i)
        all = m_ReleaseList.PushBack(objects[i]) && all;
    return all;
}

bool LightingWorldOperations::PushReleaseList(const LightingVector<LightingObject*>& objects)
{
    return PushReleaseMany(objects.Begin(), objects.Count());
}
