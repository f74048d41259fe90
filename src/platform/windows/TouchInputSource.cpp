#include "platform/windows/TouchInputSource.h"

#include <cmath>

namespace
{

struct Slot
{
    intptr_t handle = 0;
    TouchInput point;
};

Slot s_Slots[kTouchMessageSlots];
intptr_t s_NextHandle = 1;
uint32_t s_DownCount = 0;
bool s_HasPrimary = false;
uint32_t s_PrimaryId = 0;

Slot* Find(intptr_t handle)
{
    Slot& slot = s_Slots[uintptr_t(handle) % kTouchMessageSlots];
    return handle > 0 && slot.handle == handle ? &slot : nullptr;
}

} // namespace

intptr_t PostTouchPoint(uint32_t touchId, TouchEventKind kind, double screenX, double screenY, uint32_t timeMs)
{
    TouchInput point;
    point.x = int32_t(std::lround(screenX * 100.0));
    point.y = int32_t(std::lround(screenY * 100.0));
    point.id = touchId;
    point.time = timeMs;
    if (kind == TouchEventKind::Begin)
    {
        point.flags = TOUCHEVENTF_DOWN;
        if (s_DownCount++ == 0 && !s_HasPrimary)
        {
            s_HasPrimary = true;
            s_PrimaryId = touchId;
        }
    }
    else
    {
        point.flags = kind == TouchEventKind::End ? TOUCHEVENTF_UP : TOUCHEVENTF_MOVE;
    }
    if (s_HasPrimary && s_PrimaryId == touchId)
        point.flags |= TOUCHEVENTF_PRIMARY;
    if (kind == TouchEventKind::End)
    {
        s_DownCount = s_DownCount ? s_DownCount - 1 : 0;
        if (s_HasPrimary && s_PrimaryId == touchId)
            s_HasPrimary = false;
    }

    const intptr_t handle = s_NextHandle++;
    Slot& slot = s_Slots[uintptr_t(handle) % kTouchMessageSlots];
    slot.handle = handle;
    slot.point = point;
    return handle;
}

int ReadTouchInputInfo(intptr_t handle, uint32_t count, TouchInput* points, int32_t size)
{
    const Slot* slot = Find(handle);
    if (!slot)
        return kErrorInvalidHandle;
    if (!points || count == 0 || size != int32_t(sizeof(TouchInput)))
        return kErrorInvalidParameter;
    points[0] = slot->point;
    return 0;
}

void CloseTouchInput(intptr_t handle)
{
    if (Slot* slot = Find(handle))
        *slot = Slot();
}

void ResetTouchInputSource()
{
    for (Slot& slot : s_Slots)
        slot = Slot();
    s_DownCount = 0;
    s_HasPrimary = false;
}
