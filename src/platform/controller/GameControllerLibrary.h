#pragma once

#include <cstdint>

// The game-controller library: loaded at run time under one of two names and
// possibly missing, it answers the state of up to four controllers. On Linux
// the library is libevdev, and its state query reads the gamepads among the
// evdev nodes (the k-th gamepad found is controller k).

constexpr int kControllerErrorDeviceNotConnected = 1167;
constexpr uint32_t kControllerCount = 4;

// 16 bytes: the triggers are bytes 6 and 7.
struct ControllerState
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
static_assert(sizeof(ControllerState) == 16);

// Buttons of the state record.
constexpr uint16_t kControllerDpadUp = 0x0001;
constexpr uint16_t kControllerDpadDown = 0x0002;
constexpr uint16_t kControllerDpadLeft = 0x0004;
constexpr uint16_t kControllerDpadRight = 0x0008;
constexpr uint16_t kControllerStart = 0x0010;
constexpr uint16_t kControllerBack = 0x0020;
constexpr uint16_t kControllerLeftThumb = 0x0040;
constexpr uint16_t kControllerRightThumb = 0x0080;
constexpr uint16_t kControllerLeftShoulder = 0x0100;
constexpr uint16_t kControllerRightShoulder = 0x0200;
constexpr uint16_t kControllerA = 0x1000;
constexpr uint16_t kControllerB = 0x2000;
constexpr uint16_t kControllerX = 0x4000;
constexpr uint16_t kControllerY = 0x8000;

// The state query: 0 and the state, or an error number.
using ControllerStateCall = int (*)(uint32_t index, ControllerState& state);

// The two names the library is loaded under, and the name of its state query.
constexpr const char* kControllerLibraryFirstName = "libevdev.so.2";
constexpr const char* kControllerLibrarySecondName = "libevdev.so";
constexpr const char* kControllerStateFunctionName = "ControllerGetState";

// How the library is opened. The system's loader serves by default; its state
// query export is the evdev reader, present only when the library has every
// entry point the reader calls. Tests put a loader of made-up libraries in.
struct ControllerLibraryLoader
{
    void* (*open)(const char* name) = nullptr;
    // For kControllerStateFunctionName: a ControllerStateCall.
    void* (*symbol)(void* library, const char* name) = nullptr;
    void (*close)(void* library) = nullptr;
};
// Null puts the system's loader back (the library loaded now is unloaded).
void SetControllerLibraryLoader(const ControllerLibraryLoader* loader);

// The loaded library and its state query (null when not loaded).
struct ControllerLibrary
{
    void* library = nullptr;
    ControllerStateCall getControllerState = nullptr;
};
const ControllerLibrary& GetControllerLibrary();

// The first name, then the second; false (logged) when neither loads or the
// state query is missing, and then nothing stays loaded.
bool LoadControllerLibrary();
void UnloadControllerLibrary();
// The query's answer; 1167 when the library is not loaded.
int QueryControllerState(uint32_t index, ControllerState& state);
// The first index whose bit is clear in the mask and whose state answers
// success.
bool FindFreeController(uint32_t busyMask, uint32_t& index);
// True when a device path (zero-terminated UTF-16) is a controller's: it
// carries either marker that XInput-compatible controllers have in their HID
// names, or it is an evdev node with a gamepad's buttons and sticks.
bool IsControllerDevicePath(const uint16_t* path);
