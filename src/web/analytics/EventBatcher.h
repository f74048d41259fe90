/*
 * Declares the batcher, whose state, counters and armed-timer values are atomics because callers,
 * the timer tick and the worker's tasks share them, while a lock covers the taking and freeing of
 * slots and the settings copied into them. Init must come first, then Configure; SetReceiver
 * stores a plain pointer that Add and Close read.
 */
#pragma once

#include "core/containers/String.h"
#include "core/sync/CriticalSection.h"
#include "web/analytics/EventBatch.h"

#include <atomic>
#include <cstdint>

class BatchSender;
class UploadWorker;

// Groups posted envelopes into batches of four slots, saves the closed ones
// and hands them to the sender.
class EventBatcher
{
public:
    static constexpr int32_t kSlotCount = 4;
    // Equal to kSlotCount, so the single test "current < kSlotCount" also rules out the case of no
    // current batch.
    static constexpr int32_t kNoSlot = 4;

    EventBatcher() = default;
    ~EventBatcher();
    EventBatcher(const EventBatcher&) = delete;
    EventBatcher& operator=(const EventBatcher&) = delete;

    bool Init(const String& batchFolder, UploadWorker* worker);
    void SetReceiver(BatchSender* sender) { m_Receiver = sender; }
    bool Configure(const String& commonText, int32_t maximumEnvelopes, int32_t flushIntervalSeconds);
    bool Suspend(bool closeNow);
    bool Stop();
    // Back to state 0, the only one from which Init succeeds; closes and saves nothing itself.
    void Disable() { m_State.store(0); }
    bool Post(EventEnvelope* envelope);
    bool ScheduleCloseCurrent();
    void Tick();
    void Close(EventBatch& batch);
    bool Add(EventEnvelope* envelope);

    int32_t GetState() const { return m_State.load(); }
    int32_t GetPendingPosts() const { return m_PendingPosts.load(); }
    int32_t GetCurrentSlot() const { return m_CurrentSlot.load(); }
    EventBatch& GetSlot(int32_t index) { return m_Slots[index]; }
    bool IsTimerArmed() const { return m_TimerArmed.load() != 0; }

private:
    static void AddTask(void* envelope);
    static void FlushTask(void* batch);
    static void CloseCurrentTask(void* self);
    void CloseCurrent();
    void Arm(EventBatch& batch);
    void Disarm() { m_TimerArmed.exchange(0); }
    bool Collecting() const
    {
        const int32_t state = m_State.load();
        return state == 1 || state == 2;
    }
    EventBatch* TakeFreeSlot();

    // 0 before Init or after Disable, 1 collecting, 2 collecting without timer flushes, 3
    // initialized or stopped.
    std::atomic<int32_t> m_State{0};
    int32_t m_MaximumEnvelopes = 0;
    int32_t m_FlushInterval = 0;
    String m_CommonText;
    CriticalSection m_SlotLock;
    UploadWorker* m_Worker = nullptr;
    BatchSender* m_Receiver = nullptr;
    EventBatch m_Slots[kSlotCount];
    std::atomic<int32_t> m_CurrentSlot{kNoSlot};
    // Envelopes posted whose AddTask has not finished, including the one now in Add.
    std::atomic<int32_t> m_PendingPosts{0};
    std::atomic<int32_t> m_TimerArmed{0};
    std::atomic<int32_t> m_ArmedSlot{-1};
    // The armed batch's batchSeconds; with the slot it tells a reused slot from the batch before
    // it.
    std::atomic<int32_t> m_ArmedSeconds{-1};
    // What Tick saw last and since when; touched only by Tick and Configure.
    int32_t m_SeenSlot = -1;
    int32_t m_SeenSeconds = -1;
    uint32_t m_SeenSince = 0;
};
