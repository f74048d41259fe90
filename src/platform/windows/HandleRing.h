#pragma once

#include <cstdint>

// Records handed out by handle, as the window system does for the input
// messages whose data is read back later: the newest Slots records stay
// readable, an older or removed handle finds nothing. Handles start at 1.
template <class Record, uint32_t Slots> class HandleRing
{
public:
    intptr_t Add(const Record& record)
    {
        const intptr_t handle = m_NextHandle++;
        Slot& slot = m_Slots[uintptr_t(handle) % Slots];
        slot.handle = handle;
        slot.record = record;
        return handle;
    }
    Record* Find(intptr_t handle)
    {
        Slot& slot = m_Slots[uintptr_t(handle) % Slots];
        return handle > 0 && slot.handle == handle ? &slot.record : nullptr;
    }
    void Remove(intptr_t handle)
    {
        if (Find(handle))
            m_Slots[uintptr_t(handle) % Slots] = Slot();
    }
    void Clear()
    {
        for (Slot& slot : m_Slots)
            slot = Slot();
    }

private:
    struct Slot
    {
        intptr_t handle = 0;
        Record record{};
    };
    Slot m_Slots[Slots];
    intptr_t m_NextHandle = 1;
};
