/*
 * Keeps delayed work in a ring of slots, where m_Next is the slot to be taken next and m_Due its
 * due time; the two move on together. Scheduling appends a node to a slot's list and stores the
 * slot index in the node, so it can be unlinked without a search. The links live inside the
 * connections and messages, which the wheel does not own. Init must run before anything can be
 * scheduled.
 */
#include "app/transport/TimerWheel.h"

#include "app/transport/TransportConfig.h"
#include "app/transport/TransportConnection.h"
#include "app/transport/TransportServices.h"
#include "core/log/LogMessage.h"

#include <cstdio>
#include <cstring>

TimerWheel::~TimerWheel()
{
    // Clear writes into every node still linked, so those connections and messages must outlive
    // the wheel.
    Clear();
    TransportFree(m_Slots);
}

void TimerWheel::Init(uint32_t slotDuration, uint32_t span, uint32_t now)
{
    // Waiting nodes hold indexes into the old array, so they are unlinked before it is freed.
    Clear();
    TransportFree(m_Slots);
    m_Duration = slotDuration ? slotDuration : 10;
    // The extra slot lets a delay equal to the span fit: a span of 100 with 10 ms slots gives 11
    // slots, and 100 ms needs 10 steps.
    m_Count = span / m_Duration + 1;
    m_Next = 0;
    m_Due = now;
    m_Slots = static_cast<Slot*>(TransportAllocate(uint32_t(sizeof(Slot) * m_Count)));
    if (m_Slots)
        std::memset(static_cast<void*>(m_Slots), 0, sizeof(Slot) * m_Count);
    else
        m_Count = 0;
}

// Rounds the delay down to whole slots. With 10 ms slots, 11 of them and m_Next at 5, a delay of
// 35 is 3 steps and lands in slot 8. The node can therefore come out before its timerDue, which
// keeps the exact time.
uint32_t TimerWheel::TargetSlot(uint32_t delay, bool& fits) const
{
    uint32_t steps = delay / m_Duration;
    // A delay shorter than one slot still skips m_Next, which may already be due.
    if (steps < 1)
        steps = 1;
    fits = steps < m_Count;
    if (fits)
        return (m_Next + steps) % m_Count;
    char line[128];
    std::snprintf(line, sizeof(line), "Transport: a delay of %u ms is longer than the timer wheel", delay);
    LogMessage(line, 0, __FILE__, __LINE__, 1);
    // The slot just behind m_Next is the last one the wheel reaches, the longest wait it can give.
    return (m_Next + m_Count - 1) % m_Count;
}

bool TimerWheel::Schedule(TransportConnection* c, uint8_t list, uint32_t delay, uint32_t now)
{
    if (c->timerList != kNone || !m_Count)
    {
        LogMessage("Transport: a connection already waits in a timer list", 0, __FILE__, __LINE__, 1);
        return false;
    }
    bool fits = true;
    const uint32_t index = TargetSlot(delay, fits);
    Slot& slot = m_Slots[index];
    c->timerList = list;
    c->timerSlot = index;
    c->timerDue = now + delay;
    c->timerNext = nullptr;
    // Appending at the tail keeps nodes of one slot in the order they were scheduled.
    c->timerPrevious = slot.tails[list];
    if (slot.tails[list])
        slot.tails[list]->timerNext = c;
    else
        slot.heads[list] = c;
    slot.tails[list] = c;
    return fits;
}

bool TimerWheel::ScheduleHandshake(TransportConnection* c, uint32_t delay, uint32_t now)
{
    return Schedule(c, kConnectRetry, delay, now);
}

bool TimerWheel::ScheduleKeepAlive(TransportConnection* c, uint32_t delay, uint32_t now)
{
    return Schedule(c, kPing, delay, now);
}

bool TimerWheel::ScheduleResend(TransportMessage* m, uint32_t delay, uint32_t now)
{
    if (m->inTimer || !m_Count)
    {
        LogMessage("Transport: a message already waits in the resend list", 0, __FILE__, __LINE__, 1);
        return false;
    }
    bool fits = true;
    const uint32_t index = TargetSlot(delay, fits);
    Slot& slot = m_Slots[index];
    m->inTimer = true;
    m->timerSlot = index;
    m->timerDue = now + delay;
    m->timerNext = nullptr;
    m->timerPrevious = slot.resendTail;
    if (slot.resendTail)
        slot.resendTail->timerNext = m;
    else
        slot.resendHead = m;
    slot.resendTail = m;
    return fits;
}

void TimerWheel::Remove(TransportConnection* c)
{
    const uint8_t list = c->timerList;
    // TakeDueSlot has already set kNone on the nodes it hands out, so removing one of them does
    // nothing and it stays linked in the detached list.
    if (list == kNone)
        return;
    Slot& slot = m_Slots[c->timerSlot];
    if (c->timerPrevious)
        c->timerPrevious->timerNext = c->timerNext;
    else
        slot.heads[list] = c->timerNext;
    if (c->timerNext)
        c->timerNext->timerPrevious = c->timerPrevious;
    else
        slot.tails[list] = c->timerPrevious;
    c->timerPrevious = c->timerNext = nullptr;
    c->timerList = kNone;
}

void TimerWheel::RemoveResend(TransportMessage* m)
{
    if (!m->inTimer)
        return;
    Slot& slot = m_Slots[m->timerSlot];
    if (m->timerPrevious)
        m->timerPrevious->timerNext = m->timerNext;
    else
        slot.resendHead = m->timerNext;
    if (m->timerNext)
        m->timerNext->timerPrevious = m->timerPrevious;
    else
        slot.resendTail = m->timerPrevious;
    m->timerPrevious = m->timerNext = nullptr;
    m->inTimer = false;
}

bool TimerWheel::TakeDueSlot(uint32_t now, DueSlot& due)
{
    if (!m_Count || !IsTimeAfter(now, m_Due))
        return false;
    Slot& slot = m_Slots[m_Next];
    m_Next = (m_Next + 1) % m_Count;
    // Advancing by one slot, not to now, lets a late caller catch up by calling again: 35 ms past
    // due with 10 ms slots, four calls in a row return a slot.
    m_Due += m_Duration;
    due.retries = slot.heads[kConnectRetry];
    due.pings = slot.heads[kPing];
    due.resends = slot.resendHead;
    // Marked as free first, so that the caller can schedule a node again while walking the list.
    // Scheduling overwrites timerNext, so the walker must read it beforehand.
    for (TransportConnection* c = due.retries; c; c = c->timerNext)
        c->timerList = kNone;
    for (TransportConnection* c = due.pings; c; c = c->timerNext)
        c->timerList = kNone;
    for (TransportMessage* m = due.resends; m; m = m->timerNext)
        m->inTimer = false;
    // Emptied so that nodes scheduled here later do not link onto the detached ones.
    std::memset(static_cast<void*>(&slot), 0, sizeof(Slot));
    return true;
}

void TimerWheel::Clear()
{
    for (uint32_t i = 0; i < m_Count; ++i)
    {
        Slot& slot = m_Slots[i];
        // Index 0 belongs to kNone and holds no nodes.
        for (uint8_t list = kConnectRetry; list <= kPing; ++list)
            for (TransportConnection* c = slot.heads[list]; c;)
            {
                TransportConnection* next = c->timerNext;
                c->timerPrevious = c->timerNext = nullptr;
                c->timerList = kNone;
                c = next;
            }
        for (TransportMessage* m = slot.resendHead; m;)
        {
            TransportMessage* next = m->timerNext;
            m->timerPrevious = m->timerNext = nullptr;
            m->inTimer = false;
            m = next;
        }
        std::memset(static_cast<void*>(&slot), 0, sizeof(Slot));
    }
}
