#pragma once

#include "platform/windows/WindowMessages.h"

#include <cstdint>

// The window-system services that the input back end and the cursor use. The
// window layer installs its implementation; tests install doubles. Every
// entry may be null: a null query fails (or answers "none"), a null action
// does nothing. Calls that can fail answer 0 or a system error number
// (Windows numbering).

constexpr int kErrorAccessDenied = 5;
constexpr int kErrorInvalidHandle = 6;
constexpr int kErrorInvalidParameter = 87;
constexpr int kErrorInsufficientBuffer = 122;

// System metrics.
constexpr int32_t SM_CXCURSOR = 13;
constexpr int32_t SM_CYCURSOR = 14;
constexpr int32_t SM_DIGITIZER = 94;
constexpr int32_t NID_MULTI_INPUT = 0x40;

// The registration of one kind of raw input for a window.
struct RawInputDevice
{
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint32_t flags = 0;
    void* target = nullptr;
};
constexpr uint32_t RIDEV_INPUTSINK = 0x100;

// A raw input record: the header, then the device's data.
constexpr uint32_t RID_INPUT = 0x10000003;
constexpr uint32_t RIM_TYPEMOUSE = 0;
constexpr uint32_t RIM_TYPEKEYBOARD = 1;
constexpr uint32_t RIM_TYPEHID = 2;
struct RawInputHeader
{
    uint32_t type = 0;
    uint32_t size = 0;
    void* device = nullptr;
    uintptr_t wParam = 0;
};
constexpr uint16_t MOUSE_MOVE_RELATIVE = 0;
constexpr uint16_t MOUSE_MOVE_ABSOLUTE = 1;
constexpr uint16_t RI_MOUSE_WHEEL = 0x400;
constexpr uint16_t RI_MOUSE_HWHEEL = 0x800;
struct RawMouse
{
    uint16_t flags = 0;
    uint16_t buttonFlags = 0;
    // Signed wheel amount for the wheel flags.
    uint16_t buttonData = 0;
    uint32_t rawButtons = 0;
    int32_t lastX = 0;
    int32_t lastY = 0;
    uint32_t extraInformation = 0;
};
struct RawInputMouseRecord
{
    RawInputHeader header;
    RawMouse mouse;
};

// One touch point; positions in hundredths of a screen pixel.
constexpr uint32_t TOUCHEVENTF_MOVE = 0x1;
constexpr uint32_t TOUCHEVENTF_DOWN = 0x2;
constexpr uint32_t TOUCHEVENTF_UP = 0x4;
constexpr uint32_t TOUCHEVENTF_PRIMARY = 0x10;
struct TouchInput
{
    int32_t x = 0;
    int32_t y = 0;
    void* source = nullptr;
    uint32_t id = 0;
    uint32_t flags = 0;
    uint32_t mask = 0;
    uint32_t time = 0;
    uintptr_t extraInfo = 0;
    uint32_t contactWidth = 0;
    uint32_t contactHeight = 0;
};

struct WindowRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct InputWindowSystem
{
    // Windows and points.
    bool (*isWindow)(void* window) = nullptr;
    int (*screenToClient)(void* window, int32_t& x, int32_t& y) = nullptr;
    int (*clientToScreen)(void* window, int32_t& x, int32_t& y) = nullptr;
    int (*getCursorPosition)(int32_t& x, int32_t& y) = nullptr;
    int (*getClientRect)(void* window, WindowRect& rect) = nullptr;
    uint32_t (*getWindowStyle)(void* window) = nullptr;
    int32_t (*getSystemMetric)(int32_t index) = nullptr;
    // Translates and dispatches a message to its window procedure.
    void (*dispatchMessage)(const WindowMessage& message) = nullptr;

    // Raw input. The data call fills at most size bytes; with error 122 it
    // sets size to the bytes the record needs.
    int (*registerRawInputDevices)(const RawInputDevice* devices, uint32_t count) = nullptr;
    int (*getRawInputData)(intptr_t handle, uint32_t command, void* data, uint32_t& size,
                           uint32_t headerSize) = nullptr;

    // Device-interface notifications: a handle, or null when refused.
    void* (*registerDeviceNotification)(void* window) = nullptr;
    void (*unregisterDeviceNotification)(void* handle) = nullptr;

    // The mouse capture: every pointer event goes to the window until it is
    // released (the pointer grab of the window system).
    void (*setCapture)(void* window) = nullptr;
    void (*releaseCapture)() = nullptr;

    // Mouse trails; the read answers false when the setting cannot be had.
    bool (*getMouseTrails)(int32_t& count) = nullptr;
    void (*setMouseTrails)(int32_t count) = nullptr;

    // Touch: the three entry points exist only where the system has touch input.
    int (*registerTouchWindow)(void* window, uint32_t flags) = nullptr;
    int (*getTouchInputInfo)(intptr_t handle, uint32_t count, TouchInput* points, int32_t size) = nullptr;
    void (*closeTouchInputHandle)(intptr_t handle) = nullptr;

    // Cursors. The pixels are 32-bit BGRA, rows bottom-up; the hotspot is in
    // pixels from the top left. Null when the system cannot make one.
    void* (*createCursor)(const uint32_t* pixels, int32_t width, int32_t height, int32_t hotspotX,
                          int32_t hotspotY) = nullptr;
    void (*destroyCursor)(void* cursor) = nullptr;
    // The system's shared arrow cursor (never destroyed).
    void* (*loadArrowCursor)() = nullptr;
    // Null hides the pointer.
    void (*setCursor)(void* cursor) = nullptr;
};

// Null restores the empty table.
void SetInputWindowSystem(const InputWindowSystem* system);
const InputWindowSystem& GetInputWindowSystem();
