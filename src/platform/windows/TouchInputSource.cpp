#include "platform/windows/TouchInputSource.h"

#include "platform/windows/HandleRing.h"

#include <cmath>

namespace
{

HandleRing<TouchInput, kTouchMessageSlots> s_Messages;
uint32_t s_DownCount = 0;
bool s_HasPrimary = false;
uint32_t s_PrimaryId = 0;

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

    return s_Messages.Add(point);
}

int ReadTouchInputInfo(intptr_t handle, uint32_t count, TouchInput* points, int32_t size)
{
    const TouchInput* point = s_Messages.Find(handle);
    if (!point)
        return kErrorInvalidHandle;
    if (!points || count == 0 || size != int32_t(sizeof(TouchInput)))
        return kErrorInvalidParameter;
    points[0] = *point;
    return 0;
}

void CloseTouchInput(intptr_t handle)
{
    s_Messages.Remove(handle);
}

void ResetTouchInputSource()
{
    s_Messages.Clear();
    s_DownCount = 0;
    s_HasPrimary = false;
}
