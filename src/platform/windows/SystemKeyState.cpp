/*
 * Keeps a table of pressed keys per thread, so a key set on one thread is not seen on another.
 */
#include "platform/windows/WindowMessages.h"

namespace
{

thread_local bool t_KeyDown[256];

} // namespace

int16_t GetSystemKeyState(int32_t virtualKey)
{
    if (uint32_t(virtualKey) >= 256)
        return 0;
    return t_KeyDown[virtualKey] ? int16_t(0x8000) : int16_t(0);
}

void SetSystemKeyState(int32_t virtualKey, bool down)
{
    if (uint32_t(virtualKey) < 256)
        t_KeyDown[virtualKey] = down;
}
