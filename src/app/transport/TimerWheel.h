#pragma once

#include <cstdint>

struct TransportConnection;
struct TransportMessage;

// A host's timers in slots of the smallest tick: each slot holds the
// handshake-retry and keep-alive lists of connections and the resend list of
// messages. A node is in at most one list; scheduling costs O(1).
class TimerWheel
{
public:
    enum List : uint8_t
    {
        kNone = 0,
        kConnectRetry = 1,
        kPing = 2,
    };
    struct DueSlot
    {
        TransportConnection* retries;
        TransportConnection* pings;
        TransportMessage* resends;
    };

    TimerWheel() = default;
    ~TimerWheel();
    TimerWheel(const TimerWheel&) = delete;
    TimerWheel& operator=(const TimerWheel&) = delete;

    // span / slot + 1 slots; the first slot is due now.
    void Init(uint32_t slotDuration, uint32_t span, uint32_t now);
    void Restart(uint32_t now) { m_Due = now; }

    // false (logged) for a node already in a list, and for a delay past the
    // wheel, which is still scheduled in the slot before the next one.
    bool ScheduleHandshake(TransportConnection* connection, uint32_t delay, uint32_t now);
    bool ScheduleKeepAlive(TransportConnection* connection, uint32_t delay, uint32_t now);
    bool ScheduleResend(TransportMessage* message, uint32_t delay, uint32_t now);
    void Remove(TransportConnection* connection);
    void RemoveResend(TransportMessage* message);

    // The next slot once now is after its due time: its three lists, detached
    // (walk them through timerNext), and the wheel moved on by one slot.
    bool TakeDueSlot(uint32_t now, DueSlot& slot);
    // Unlinks everything still waiting.
    void Clear();

    uint32_t SlotCount() const { return m_Count; }
    uint32_t SlotDuration() const { return m_Duration; }
    uint32_t NextIndex() const { return m_Next; }

private:
    struct Slot
    {
        TransportConnection* heads[3];
        TransportConnection* tails[3];
        TransportMessage* resendHead;
        TransportMessage* resendTail;
    };
    bool Schedule(TransportConnection* connection, uint8_t list, uint32_t delay, uint32_t now);
    uint32_t TargetSlot(uint32_t delay, bool& fits) const;

    Slot* m_Slots = nullptr;
    uint32_t m_Count = 0;
    uint32_t m_Duration = 10;
    uint32_t m_Next = 0;
    uint32_t m_Due = 0;
};
