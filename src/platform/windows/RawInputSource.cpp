#include "platform/windows/RawInputSource.h"

#include "platform/windows/HandleRing.h"

#include <cstring>

namespace
{

constexpr int16_t kWheelNotch = 120;

HandleRing<RawInputMouseRecord, kRawInputRecordSlots> s_Records;
int s_ForcedError = 0;

intptr_t Post(const RawMouse& mouse)
{
    RawInputMouseRecord record;
    record.header.type = RIM_TYPEMOUSE;
    record.header.size = sizeof(RawInputMouseRecord);
    record.mouse = mouse;
    return s_Records.Add(record);
}

} // namespace

intptr_t PostRawMouseMotion(int32_t deltaX, int32_t deltaY)
{
    if (deltaX == 0 && deltaY == 0)
        return 0;
    RawMouse mouse;
    mouse.flags = MOUSE_MOVE_RELATIVE;
    mouse.lastX = deltaX;
    mouse.lastY = deltaY;
    return Post(mouse);
}

intptr_t PostRawMouseButton(int32_t button)
{
    if (button < 4 || button > 7)
        return 0;
    RawMouse mouse;
    mouse.buttonFlags = button <= 5 ? RI_MOUSE_WHEEL : RI_MOUSE_HWHEEL;
    // Up and right are the positive directions.
    const bool positive = button == 4 || button == 7;
    mouse.buttonData = uint16_t(positive ? kWheelNotch : -kWheelNotch);
    return Post(mouse);
}

int ReadRawInputData(intptr_t handle, uint32_t command, void* data, uint32_t& size, uint32_t headerSize)
{
    if (command != RID_INPUT || headerSize != sizeof(RawInputHeader))
        return kErrorInvalidParameter;
    const RawInputMouseRecord* record = s_Records.Find(handle);
    if (!record)
        return kErrorInvalidHandle;
    const int forced = s_ForcedError;
    s_ForcedError = 0;
    if (forced != 0 && forced != kErrorInsufficientBuffer)
        return forced;
    if (forced != 0 || !data || size < sizeof(RawInputMouseRecord))
    {
        size = sizeof(RawInputMouseRecord);
        return kErrorInsufficientBuffer;
    }
    std::memcpy(data, record, sizeof(RawInputMouseRecord));
    size = sizeof(RawInputMouseRecord);
    return 0;
}

void ForceRawInputError(int error)
{
    s_ForcedError = error;
}

void ResetRawInputSource()
{
    s_Records.Clear();
    s_ForcedError = 0;
}
