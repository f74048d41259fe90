#pragma once

#include <cstdint>

// The state service of XInput-compatible controllers (users 0 to 3). The
// system has no such service, so it is absent and every user reads as not
// connected, unless a test installs a source of states.

constexpr int kXInputErrorDeviceNotConnected = 1167;
constexpr uint32_t kXInputUserCount = 4;

// 16 bytes: the triggers are bytes 6 and 7.
struct XInputState
{
    uint32_t packetNumber = 0;
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLeftX = 0;
    int16_t thumbLeftY = 0;
    int16_t thumbRightX = 0;
    int16_t thumbRightY = 0;
};
static_assert(sizeof(XInputState) == 16);

// What answers for the service: 0 and the state, or an error number.
using XInputStateCall = int (*)(uint32_t user, XInputState& state);
// Null removes it. A source installed before loading makes loading succeed.
void SetXInputStateSource(XInputStateCall source);

// True when the service could be had (only with a source installed).
bool LoadXInputLibrary();
void UnloadXInputLibrary();
// 0 on success or an error; 1167 when not loaded.
int GetXInputState(uint32_t user, XInputState& state);
// True when a device path (zero-terminated UTF-16) carries the marker that
// XInput-compatible controllers have in their names.
bool IsXInputDevicePath(const uint16_t* path);
// The first user whose bit is clear in the mask and whose state can be read.
bool FindFreeXInputUser(uint32_t usedMask, uint32_t& user);
