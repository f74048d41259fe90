/*
 * Gathers posted envelopes into one current batch and closes it when it is full, its key changes,
 * its time is up or a close is requested. Post counts an envelope and schedules AddTask; on the
 * worker, Add picks a slot, appends, and then arms the timer or calls Close. Tick measures the
 * interval and schedules FlushTask, which closes the batch if it is still armed. Init takes the
 * state from 0 to 3, Configure to 1, Suspend to 2 and Stop back to 3; Post accepts envelopes in 1
 * and 2 only.
 */
#include "web/analytics/EventBatcher.h"

#include "core/text/TextUtilities.h"
#include "web/analytics/BatchSender.h"
#include "web/analytics/UploadWorker.h"

EventBatcher::~EventBatcher()
{
    for (EventBatch& slot : m_Slots)
        slot.Reset();
}

bool EventBatcher::Init(const String& batchFolder, UploadWorker* worker)
{
    if (m_State.load() != 0)
        return false;
    for (int32_t i = 0; i < kSlotCount; ++i)
    {
        m_Slots[i].Reset();
        m_Slots[i].slot = uint16_t(i);
        m_Slots[i].owner = this;
        m_Slots[i].root = batchFolder;
    }
    m_Worker = worker;
    m_CurrentSlot.store(kNoSlot);
    // Stored last, because the other entry points test the state before they use the worker or the
    // slots.
    m_State.store(3);
    return true;
}

bool EventBatcher::Configure(const String& commonText, int32_t maximumEnvelopes, int32_t flushIntervalSeconds)
{
    const int32_t state = m_State.load();
    if (state == 0)
        return false;
    // While state 1 lasts, a second call reports success but changes nothing; new values need
    // Suspend or Stop first.
    if (state == 1)
        return true;
    {
        ScopedLock lock(m_SlotLock);
        m_CommonText = commonText;
        m_MaximumEnvelopes = maximumEnvelopes;
    }
    m_FlushInterval = flushIntervalSeconds;
    Disarm();
    m_ArmedSlot.store(-1);
    m_ArmedSeconds.store(-1);
    // Tick forgets the pair it last saw, so the next armed batch starts a fresh interval.
    m_SeenSlot = -1;
    m_SeenSeconds = -1;
    m_SeenSince = 0;
    m_State.store(1);
    return true;
}

bool EventBatcher::Suspend(bool closeNow)
{
    int32_t expected = 1;
    // In state 2 Post still works but Tick returns at once, so no new timer flush starts.
    if (!m_State.compare_exchange_strong(expected, 2))
        return false;
    if (closeNow)
        ScheduleCloseCurrent();
    return true;
}

bool EventBatcher::Stop()
{
    int32_t state = m_State.load();
    do
    {
        // A failed exchange reloads state, so this test runs again on the fresh value.
        if (state != 1 && state != 2)
            return false;
    } while (!m_State.compare_exchange_weak(state, 3));
    Disarm();
    const int32_t current = m_CurrentSlot.load();
    // With posts still pending, Add closes the batch when it handles the last of them.
    if (m_PendingPosts.load() == 0 && current < kSlotCount)
        Close(m_Slots[current]);
    return true;
}

bool EventBatcher::Post(EventEnvelope* envelope)
{
    if (!Collecting() || !m_Worker)
        return false;
    // Counted before scheduling, since the task may run before Schedule returns; a failed Schedule
    // undoes both the count and the reference.
    m_PendingPosts.fetch_add(1);
    envelope->batcher = this;
    envelope->AddRef();
    if (m_Worker->Schedule(&EventBatcher::AddTask, envelope))
        return true;
    m_PendingPosts.fetch_sub(1);
    envelope->Release();
    return false;
}

bool EventBatcher::ScheduleCloseCurrent()
{
    if (m_State.load() == 0 || !m_Worker)
        return false;
    return m_Worker->Schedule(&EventBatcher::CloseCurrentTask, this);
}

void EventBatcher::AddTask(void* data)
{
    auto* envelope = static_cast<EventEnvelope*>(data);
    // Read before Release, which may free the envelope.
    EventBatcher* batcher = envelope->batcher;
    batcher->Add(envelope);
    envelope->Release();
    batcher->m_PendingPosts.fetch_sub(1);
}

EventBatch* EventBatcher::TakeFreeSlot()
{
    ScopedLock lock(m_SlotLock);
    for (int32_t i = 0; i < kSlotCount; ++i)
    {
        if (m_Slots[i].inUse)
            continue;
        m_Slots[i].inUse = true;
        // Copied under the lock Configure writes it with; a batch keeps the text it started with.
        m_Slots[i].commonText = m_CommonText;
        m_CurrentSlot.store(i);
        return &m_Slots[i];
    }
    return nullptr;
}

bool EventBatcher::Add(EventEnvelope* envelope)
{
    // Kinds 0 and 1 share the empty key, so they can share a batch; kind 3 adds its extra text to
    // the key.
    String key;
    if (envelope->kind == 2)
        key = "2";
    else if (envelope->kind == 3)
        key = FormatString("3%c%s", kKindThreeSeparator, envelope->extra.c_str());
    EventBatch* batch = nullptr;
    for (;;)
    {
        const int32_t current = m_CurrentSlot.load();
        batch = current < kSlotCount ? &m_Slots[current] : TakeFreeSlot();
        if (!batch)
            return false;
        if (!batch->events.Empty() && (batch->extraText != key || envelope->kind == 3))
        {
            // A kind-3 envelope always travels alone.
            Disarm();
            Close(*batch);
            continue;
        }
        break;
    }
    if (batch->events.Empty())
        batch->extraText = key;
    batch->events.Append(envelope);
    if (batch->batchId == 0)
        batch->NewId();
    batch->dirty = true;
    int32_t maximum;
    {
        ScopedLock lock(m_SlotLock);
        maximum = m_MaximumEnvelopes;
    }
    // With a maximum of 3, the third envelope makes the batch full.
    bool full = int32_t(batch->events.Size()) >= maximum;
    if (Collecting())
    {
        if (envelope->eventClass & 1)
            full = true;
        if (envelope->eventClass & 2)
        {
            batch->Save();
            if (batch->events.Size() == 1 && m_Receiver)
                m_Receiver->HoldBatch(*batch);
        }
        // Only the envelope that finds the batch unarmed arms it; later ones do not extend the
        // interval.
        if (!batch->timerArmed.load())
        {
            if (full)
            {
                Disarm();
                Close(*batch);
            }
            else
                Arm(*batch);
        }
        else if (full)
        {
            Disarm();
            Close(*batch);
        }
    }
    else if (m_PendingPosts.load() == 1 || full)
    {
        // The count still includes the envelope being added. If three are queued at Stop, they see
        // 3, 2 and 1, and the last one closes the batch.
        Disarm();
        Close(*batch);
    }
    return true;
}

void EventBatcher::Arm(EventBatch& batch)
{
    // Slot and seconds are stored before m_TimerArmed, the flag Tick tests before reading them.
    m_ArmedSlot.store(batch.slot);
    m_ArmedSeconds.store(int32_t(batch.batchSeconds));
    batch.timerFired.store(false);
    batch.timerArmed.store(true);
    m_TimerArmed.store(1);
}

void EventBatcher::Tick()
{
    if (m_State.load() != 1 || m_TimerArmed.load() == 0)
        return;
    const int32_t slot = m_ArmedSlot.load();
    const int32_t seconds = m_ArmedSeconds.load();
    const uint32_t now = GetAnalyticsSeconds();
    // A new pair restarts the measurement, so time runs from the first tick that sees the batch.
    // With an interval of 30 and a first sight at 1000, the tick at 1029 returns and the one at
    // 1030 flushes.
    if (slot != m_SeenSlot || seconds != m_SeenSeconds)
    {
        m_SeenSlot = slot;
        m_SeenSeconds = seconds;
        m_SeenSince = now;
    }
    if (int64_t(now) - int64_t(m_SeenSince) < m_FlushInterval)
        return;
    Disarm();
    if (m_SeenSlot < 0 || m_SeenSlot >= kSlotCount)
        return;
    EventBatch& batch = m_Slots[m_SeenSlot];
    batch.timerFired.store(true);
    if (m_Worker)
        m_Worker->Schedule(&EventBatcher::FlushTask, &batch);
}

void EventBatcher::FlushTask(void* data)
{
    auto* batch = static_cast<EventBatch*>(data);
    EventBatcher* batcher = batch->owner;
    // Close clears both flags and Arm clears timerFired, so a late task leaves a closed or
    // re-armed batch alone.
    if (batch->timerArmed.load() && batch->timerFired.load() && batcher->Collecting())
        batcher->Close(*batch);
}

void EventBatcher::CloseCurrentTask(void* self)
{
    static_cast<EventBatcher*>(self)->CloseCurrent();
}

void EventBatcher::CloseCurrent()
{
    const int32_t current = m_CurrentSlot.load();
    if (current >= kSlotCount)
        return;
    Disarm();
    Close(m_Slots[current]);
}

void EventBatcher::Close(EventBatch& batch)
{
    int32_t slot = batch.slot;
    // Clears the current slot only if it is this batch; another current batch stays.
    m_CurrentSlot.compare_exchange_strong(slot, kNoSlot);
    batch.timerArmed.store(false);
    batch.timerFired.store(false);
    if (batch.dirty)
        batch.Save();
    if (m_Receiver && Collecting())
        m_Receiver->BatchClosed(batch);
    // A batch in flight stays with the sender, which resets it when it is done.
    if (!batch.inFlight)
    {
        // TakeFreeSlot reads inUse under this lock.
        ScopedLock lock(m_SlotLock);
        batch.Reset();
    }
}
