#pragma once

#include "core/sync/CriticalSection.h"
#include "lighting/runtime/base/LightingCommandRing.h"
#include "lighting/runtime/base/LightingContainers.h"
#include "lighting/runtime/base/LightingThread.h"
#include "lighting/runtime/objects/LightingCommandArguments.h"

#include <atomic>
#include <cstdint>

// The world's operations that commands name, in slot order: (slot, name,
// argument kind). Kind A takes nothing; every other kind takes the address
// of its argument block. The world (a higher folder) implements them; the
// commands bind to them by name.
#define LIGHTING_WORLD_OPERATIONS(X)                                                                                    \
    X(1, Step, A)                                                                                                      \
    X(2, AddWithDescription, F)                                                                                        \
    X(3, SetValue3, B)                                                                                                 \
    X(4, SetValue4, B)                                                                                                 \
    X(5, SetValue5, B)                                                                                                 \
    X(6, SetValue6, B)                                                                                                 \
    X(7, RemoveSystem, E)                                                                                              \
    X(8, RemoveProbeSet, E)                                                                                            \
    X(9, RemoveInstance, E)                                                                                            \
    X(10, RemoveVolume, E)                                                                                             \
    X(11, SetPairForObject, E)                                                                                         \
    X(13, ObjectOperation13, D)                                                                                        \
    X(14, WorldOperation14, A)                                                                                         \
    X(15, ObjectOperation15, D)                                                                                        \
    X(16, ObjectOperation16, G)                                                                                        \
    X(17, ObjectOperation17, G)                                                                                        \
    X(18, SettingsChanging, A)                                                                                         \
    X(19, SetValue19, B)                                                                                               \
    X(20, SetTwoValues20, C)                                                                                           \
    X(22, SetObjectTransform, L)                                                                                       \
    X(23, SetValue23, B)                                                                                               \
    X(25, WorldOperation25, A)                                                                                         \
    X(48, ObjectOperation48, D)                                                                                        \
    X(49, SetIdList, H)                                                                                                \
    X(50, ShutDown, A)                                                                                                 \
    X(51, IsThreaded, A)                                                                                               \
    X(55, FrameUpdate, A)                                                                                              \
    X(56, StopWorker, A)                                                                                               \
    X(57, PrepareLightHandles, A)

namespace LightingWorldOperationSlots
{
#define LIGHTING_WORLD_SLOT_ENTRY(slot, name, kind) slot,
constexpr int kSlots[] = {LIGHTING_WORLD_OPERATIONS(LIGHTING_WORLD_SLOT_ENTRY)};
#undef LIGHTING_WORLD_SLOT_ENTRY

constexpr bool Ascending()
{
    for (size_t i = 1; i < sizeof(kSlots) / sizeof(kSlots[0]); ++i)
        if (kSlots[i] <= kSlots[i - 1])
            return false;
    return true;
}
static_assert(Ascending(), "the world's operations are listed in slot order");

#define LIGHTING_WORLD_SLOT_CONSTANT(slot, name, kind) constexpr int k##name = slot;
LIGHTING_WORLD_OPERATIONS(LIGHTING_WORLD_SLOT_CONSTANT)
#undef LIGHTING_WORLD_SLOT_CONSTANT
} // namespace LightingWorldOperationSlots

#define LIGHTING_WORLD_PARAMETERS_A
#define LIGHTING_WORLD_PARAMETERS_B const LightingCommandArgsB* arguments
#define LIGHTING_WORLD_PARAMETERS_C const LightingCommandArgsC* arguments
#define LIGHTING_WORLD_PARAMETERS_D const LightingCommandArgsD* arguments
#define LIGHTING_WORLD_PARAMETERS_E const LightingCommandArgsE* arguments
#define LIGHTING_WORLD_PARAMETERS_F const LightingCommandArgsF* arguments
#define LIGHTING_WORLD_PARAMETERS_G const LightingCommandArgsG* arguments
#define LIGHTING_WORLD_PARAMETERS_H const LightingCommandArgsH* arguments
#define LIGHTING_WORLD_PARAMETERS_L const LightingCommandArgsL* arguments

class LightingChangeListener
{
public:
    virtual ~LightingChangeListener() = default;
    virtual void ReceiveChanges(const void* records, int32_t count) = 0;
    virtual void ReceiveChangesFromProvider(void* provider) = 0;
    virtual void Notify(uint32_t value, float amount) = 0;
    // A report of the world's change records: told once before the records,
    // then once per record; the 16-byte value (zero at the start) is threaded
    // through, each call leaving the value for the next. The bodies keep it.
    virtual void BeginReport(uint8_t value[16]) { (void)value; }
    virtual void ReportRecord(uint8_t value[16], const void* record) { (void)value, (void)record; }
};

// The world's settings: the step limit, six floats and six flag bytes.
struct LightingWorldSettings
{
    int32_t stepLimit;
    float floats[6];
    uint8_t flags[6];

    // False only when every field is equal; floats compare as numbers, so a
    // NaN in either record always differs.
    static bool Differs(const LightingWorldSettings& current, const LightingWorldSettings& given);
};

// What the command queue shares with the world: the operations above, the
// command ring and its wake-up event, the release list under its lock, the
// step counter and the worker's thread. The world's layers derive from it.
class LightingWorldOperations
{
public:
    static constexpr uint32_t kCommandRingBytes = 16384;
    static constexpr uint32_t kCommandRingAlignment = 16;
    static constexpr int kReleaseLockSpinCount = 4000;

    LightingWorldOperations();
    virtual ~LightingWorldOperations();
    LightingWorldOperations(const LightingWorldOperations&) = delete;
    LightingWorldOperations& operator=(const LightingWorldOperations&) = delete;

#define LIGHTING_WORLD_DECLARE(slot, name, kind) virtual bool name(LIGHTING_WORLD_PARAMETERS_##kind);
    LIGHTING_WORLD_OPERATIONS(LIGHTING_WORLD_DECLARE)
#undef LIGHTING_WORLD_DECLARE

    // Executes every record the ring holds, in publication order, on the caller.
    void ProcessCommands();
    // Asks for one more step while fewer than the limit are outstanding.
    void RequestStep();
    // The end of a step.
    void FinishStep();
    bool SetSettings(const LightingWorldSettings& settings);
    void SetChangeListener(LightingChangeListener* listener);
    void NotifyChangeListener(uint32_t value, float amount);
    bool IsOnWorkerThread() const;

    // Appends under the release lock; the calling side releases them.
    bool PushRelease(LightingObject* object);
    // The batch forms take the lock once; false when the list could not
    // hold every object (those that fit are kept).
    bool PushReleaseMany(LightingObject* const* objects, int32_t count);
    bool PushReleaseList(const LightingVector<LightingObject*>& objects);

    LightingCommandRing& CommandRing() { return m_Ring; }
    LightingEvent& WakeEvent() { return m_WakeEvent; }
    CriticalSection& ReleaseLock() { return m_ReleaseLock; }
    LightingVector<LightingObject*>& ReleaseList() { return m_ReleaseList; }
    const LightingWorldSettings& Settings() const { return m_Settings; }
    int32_t PendingSteps() const { return m_PendingSteps.load(); }
    bool StepFinished() const { return m_StepFinished != 0; }
    void ClearStepFinished() { m_StepFinished = 0; }
    bool ChangesPending() const { return m_ChangesPending != 0; }
    void SetChangesPending(bool pending) { m_ChangesPending = pending ? 1 : 0; }
    LightingChangeListener* ChangeListener() const { return m_ChangeListener; }
    bool StopRequested() const { return m_StopWorker != 0; }
    void RequestStopWorker() { m_StopWorker = 1; }
    bool WorkerRunning() const { return m_WorkerRunning != 0; }

protected:
    // After each record the ring ran; start: the counter before it ran.
    virtual void CommandExecuted(uint64_t start);

    LightingVector<LightingObject*> m_ReleaseList;
    CriticalSection m_ReleaseLock;
    LightingWorldSettings m_Settings;
    LightingCommandRing m_Ring;
    LightingEvent m_WakeEvent;
    std::atomic<int32_t> m_PendingSteps{0};
    uint8_t m_StepFinished = 0;
    uint8_t m_ChangesPending = 1;
    uint8_t m_StopWorker = 0;
    uint8_t m_WorkerRunning = 0;
    LightingChangeListener* m_ChangeListener = nullptr;
    LightingThread m_WorkerThread;
};
