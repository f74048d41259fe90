#include "platform/xinput/XInputState.h"

#include <cstddef>

namespace
{

XInputStateCall s_Source = nullptr;
XInputStateCall s_Loaded = nullptr;

bool ContainsMarker(const uint16_t* path, const char* marker)
{
    for (; *path; ++path)
    {
        size_t i = 0;
        while (marker[i] && path[i] == uint16_t(uint8_t(marker[i])))
            ++i;
        if (!marker[i])
            return true;
    }
    return false;
}

} // namespace

void SetXInputStateSource(XInputStateCall source)
{
    s_Source = source;
    if (!source)
        s_Loaded = nullptr;
}

bool LoadXInputLibrary()
{
    s_Loaded = s_Source;
    return s_Loaded != nullptr;
}

void UnloadXInputLibrary()
{
    s_Loaded = nullptr;
}

int GetXInputState(uint32_t user, XInputState& state)
{
    if (!s_Loaded)
        return kXInputErrorDeviceNotConnected;
    return s_Loaded(user, state);
}

bool IsXInputDevicePath(const uint16_t* path)
{
    return path && (ContainsMarker(path, "IG_") || ContainsMarker(path, "ig_"));
}

bool FindFreeXInputUser(uint32_t usedMask, uint32_t& user)
{
    if (!s_Loaded)
        return false;
    for (uint32_t u = 0; u < kXInputUserCount; ++u)
    {
        XInputState state;
        if (!(usedMask & (1u << u)) && GetXInputState(u, state) == 0)
        {
            user = u;
            return true;
        }
    }
    return false;
}
