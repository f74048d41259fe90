/*
 * Sorts the main window's messages into input. Key, raw input and device messages go to the back
 * end, mouse moves and buttons straight to the input manager, and characters to the typed text.
 * Button messages also drive a count of held buttons that decides when the mouse is captured and
 * freed. Cases that break out of the switch end at the touch handler; those that return skip it.
 */
#include "input/InputManager.h"
#include "platform/hid/HidDeviceChanges.h"
#include "input/backend/PlatformInput.h"
#include "platform/windows/InputWindowSystem.h"

namespace
{

void* s_CaptureWindow = nullptr;
// Left down, right down, left up take this through 1, 2, 1; the right up then finds 1 and frees
// the mouse. Stray releases can take it below 0, which is why CaptureMouse tests for more than 0.
int32_t s_CaptureCount = 0;

constexpr int32_t kLeftButtonKey = 323;
constexpr int32_t kRightButtonKey = 324;
constexpr int32_t kMiddleButtonKey = 325;
constexpr int32_t kFirstExtraButtonKey = 326;
constexpr int32_t kSecondExtraButtonKey = 327;

void TakeCapture(void* window)
{
    const InputWindowSystem& system = GetInputWindowSystem();
    if (system.releaseCapture)
        system.releaseCapture();
    // Both are set after releaseCapture because freeing a held capture sends WM_CAPTURECHANGED at
    // once, and its handler clears them.
    s_CaptureWindow = window;
    s_CaptureCount = 1;
    if (system.setCapture)
        system.setCapture(window);
}

void PressButton(void* window, int32_t key)
{
    CaptureMouse(window);
    if (InputManager* input = GetInputManager())
        input->SetKeyState(key, true);
}

void ReleaseButton(int32_t key)
{
    if (InputManager* input = GetInputManager())
        input->SetKeyState(key, false);
    ReleaseMouseCapture();
}

int32_t ExtraButtonKey(uintptr_t wParam)
{
    // The high word is the button number: 0x00020040 gives 2, so key 327. Other numbers give 0,
    // which the callers ignore.
    const uint16_t button = uint16_t(wParam >> 16);
    return button == 1 ? kFirstExtraButtonKey : button == 2 ? kSecondExtraButtonKey : 0;
}

bool IsHidDeviceBroadcast(uintptr_t wParam, intptr_t lParam)
{
    // lParam is read as a broadcast only for these two events, and classId only after the type
    // check, since other broadcast types are laid out differently.
    if (wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE)
        return false;
    const auto* broadcast = reinterpret_cast<const DeviceInterfaceBroadcast*>(lParam);
    return broadcast && broadcast->deviceType == DBT_DEVTYP_DEVICEINTERFACE &&
           broadcast->classId == GetHidInterfaceClass();
}

} // namespace

void CaptureMouse(void* window)
{
    if (window == s_CaptureWindow && s_CaptureCount > 0)
    {
        ++s_CaptureCount;
        return;
    }
    TakeCapture(window);
}

void ReleaseMouseCapture()
{
    // A release without a capture only lowers the count; the next press
    // captures afresh.
    if (s_CaptureCount-- != 1)
        return;
    const InputWindowSystem& system = GetInputWindowSystem();
    if (system.releaseCapture)
        system.releaseCapture();
    s_CaptureWindow = nullptr;
    s_CaptureCount = 0;
}

intptr_t HandleInputMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam, bool& consumed)
{
    PlatformInput* backEnd = GetPlatformInput();
    switch (message)
    {
    case WM_INPUT:
        if (backEnd)
            backEnd->HandleRawInput(window, message, wParam, lParam);
        consumed = false;
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        if (backEnd)
            backEnd->HandleKeyMessage(window, message, wParam, lParam);
        return 0;
    case WM_CHAR:
        AddTypedCharacter(wParam);
        break;
    case WM_MOUSEMOVE:
    {
        // The coordinates are signed 16-bit values: 0xFFFB is -5, a point left of the client area,
        // as can happen under capture. If a later conversion fails, the old mouse position stays.
        int32_t x = int16_t(uint32_t(lParam) & 0xFFFF);
        int32_t y = int16_t((uint32_t(lParam) >> 16) & 0xFFFF);
        const InputWindowSystem& system = GetInputWindowSystem();
        float position[2];
        InputManager* input = GetInputManager();
        if (input && system.clientToScreen && system.clientToScreen(window, x, y) == 0 &&
            ScreenToViewPosition(window, x, y, false, position))
            input->SetMousePosition(position[0], position[1]);
        break;
    }
    case WM_LBUTTONDOWN:
    // A double-click message arrives in place of the second press, so it has to count as a press
    // to balance the release that follows.
    case WM_LBUTTONDBLCLK: PressButton(window, kLeftButtonKey); break;
    case WM_LBUTTONUP: ReleaseButton(kLeftButtonKey); break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: PressButton(window, kRightButtonKey); break;
    case WM_RBUTTONUP: ReleaseButton(kRightButtonKey); break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: PressButton(window, kMiddleButtonKey); break;
    case WM_MBUTTONUP: ReleaseButton(kMiddleButtonKey); break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
        if (const int32_t key = ExtraButtonKey(wParam))
            PressButton(window, key);
        break;
    case WM_XBUTTONUP:
        if (const int32_t key = ExtraButtonKey(wParam))
            ReleaseButton(key);
        break;
    // Wheel amounts come from raw input.
    case WM_MOUSEWHEEL: consumed = true; return 0;
    case WM_CAPTURECHANGED:
        // The capture is already gone, so only the record is cleared; releases still to come just
        // lower the count.
        s_CaptureWindow = nullptr;
        s_CaptureCount = 0;
        break;
    case WM_DEVICECHANGE:
        if (backEnd && IsHidDeviceBroadcast(wParam, lParam))
        {
            const auto* broadcast = reinterpret_cast<const DeviceInterfaceBroadcast*>(lParam);
            return backEnd->HandleDeviceChange(broadcast->name, wParam == DBT_DEVICEARRIVAL);
        }
        break;
    default: break;
    }
    HandleTouchMessage(window, message, wParam, lParam);
    return 0;
}
