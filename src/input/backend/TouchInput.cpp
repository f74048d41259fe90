/*
 * Feeds the contacts of WM_TOUCH messages into the back end's TouchTracker and answers touch
 * queries from that same tracker. A message is unpacked into points; each is turned from
 * hundredths of a screen pixel into a view position and a phase, then handed over as a pointer
 * event. DispatchWindowMessage guards the other side: it holds back mouse messages that the window
 * system makes from the same touches. While there is no back end, no point is recorded and the
 * tracker queries answer 0 or false.
 */
#include "core/log/LogMessage.h"
#include "input/InputDisplay.h"
#include "input/backend/PlatformInput.h"
#include "platform/windows/InputWindowSystem.h"
#include "platform/windows/SystemServices.h"

#include <algorithm>

namespace
{

constexpr uint32_t kMaximumTouchPoints = 32;
// Touch and pen messages carry this signature in their extra information.
constexpr uintptr_t kTouchSignatureMask = 0xFF515700;
// Touch times are in milliseconds, so one second is 1000 units.
constexpr int32_t kTouchTimestampFrequency = 1000;

// -1 until the first question, then 0 or 1 for the rest of the run.
int8_t s_TouchInputSupported = -1;

// Hundredths of a pixel to whole pixels, rounding down, so that points left
// of or above the primary monitor do not land one pixel too far right or down.
int32_t HundredthsToPixels(int32_t value)
{
    // Plain division rounds toward zero, so negatives are handled apart: -150 gives -((150 + 99) /
    // 100) = -2, and -100 gives -1. The 64-bit step lets the lowest 32-bit value be negated
    // without overflow.
    return value >= 0 ? value / 100 : -((-int64_t(value) + 99) / 100);
}

int32_t TouchPhase(uint32_t flags)
{
    // The order settles points with several flags: down wins over up, and up over move. A point
    // with none of the three gives -1, and ApplyTouchPoint drops it.
    if (flags & TOUCHEVENTF_DOWN)
        return kTouchBegan;
    if (flags & TOUCHEVENTF_UP)
        return kTouchEnded;
    if (flags & TOUCHEVENTF_MOVE)
        return kTouchMoved;
    return -1;
}

} // namespace

void RegisterTouchWindow(void* window)
{
    const InputWindowSystem& system = GetInputWindowSystem();
    if (!system.registerTouchWindow)
        return;
    if (const int error = system.registerTouchWindow(window, 0))
    {
        String message("Failed to register the window for touch input: ");
        message += GetSystemErrorText(error);
        LogMessage(message.c_str(), 0, "", kRegisterTouchWindowErrorLine, 1);
        return;
    }
    LogFormat("Touch input registered\n");
}

void HandleTouchMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    PlatformInput* input = GetPlatformInput();
    if (message != WM_TOUCH || !input)
        return;
    const InputWindowSystem& system = GetInputWindowSystem();
    // The low word of wParam is the number of points. A message with 40 is read as 32, the size of
    // the array below.
    const uint32_t count = std::min<uint32_t>(uint32_t(wParam & 0xFFFF), kMaximumTouchPoints);
    TouchInput points[kMaximumTouchPoints];
    if (!system.getTouchInputInfo || system.getTouchInputInfo(lParam, count, points, sizeof(TouchInput)) != 0)
        return;
    const bool multiTouch = input->GetTouchTracker().IsMultiTouchEnabled();
    for (uint32_t i = 0; i < count; ++i)
    {
        // With multi-touch off only the primary contact counts, and the search ends there.
        if (multiTouch)
        {
            ApplyTouchPoint(points[i], window);
        }
        else if (points[i].flags & TOUCHEVENTF_PRIMARY)
        {
            ApplyTouchPoint(points[i], window);
            break;
        }
    }
    if (system.closeTouchInputHandle)
        system.closeTouchInputHandle(lParam);
}

void ApplyTouchPoint(const TouchInput& point, void* window)
{
    PlatformInput* input = GetPlatformInput();
    float position[2];
    if (!input ||
        !ScreenToViewPosition(window, HundredthsToPixels(point.x), HundredthsToPixels(point.y), true, position))
        return;
    const int32_t phase = TouchPhase(point.flags);
    if (phase < 0)
        return;
    input->GetTouchTracker().AddPointerEvent(int32_t(point.id), position[0], position[1], phase, point.time,
                                             kTouchTimestampFrequency);
}

bool DispatchWindowMessage(const WindowMessage& message)
{
    const InputWindowSystem& system = GetInputWindowSystem();
    // The window system makes mouse messages of its own from touches and pens;
    // the back end makes its mouse input from the touches, so these would count twice.
    const bool touchMade = (message.extraInfo & kTouchSignatureMask) == kTouchSignatureMask;
    void* window = GetInputDisplayWindow();
    if (touchMade && window && message.window == window)
    {
        const uint32_t style = system.getWindowStyle ? system.getWindowStyle(window) : 0;
        // A window without a caption drops every touch-made mouse message. With a caption, only
        // points inside the client rectangle are dropped: for a client area 800 wide, x = 799 is
        // dropped and x = 800 is dispatched.
        if ((style & WS_CAPTION) == 0)
            return false;
        // Client coordinates are negative left of and above the window under capture.
        const int32_t x = int16_t(uint16_t(message.lParam & 0xFFFF));
        const int32_t y = int16_t(uint16_t((message.lParam >> 16) & 0xFFFF));
        WindowRect rect;
        if (system.getClientRect && system.getClientRect(window, rect) == 0 && x >= rect.left && x < rect.right &&
            y >= rect.top && y < rect.bottom)
            return false;
    }
    if (system.dispatchMessage)
        system.dispatchMessage(message);
    return true;
}

int32_t GetTouchCount()
{
    PlatformInput* input = GetPlatformInput();
    return input ? input->GetTouchTracker().GetTouchCount() : 0;
}

bool GetTouch(int32_t n, Touch& out)
{
    PlatformInput* input = GetPlatformInput();
    return input && input->GetTouchTracker().GetTouch(n, out);
}

int32_t GetActiveTouchCount()
{
    PlatformInput* input = GetPlatformInput();
    return input ? input->GetTouchTracker().GetActiveTouchCount() : 0;
}

bool IsMultiTouchEnabled()
{
    PlatformInput* input = GetPlatformInput();
    return input && input->GetTouchTracker().IsMultiTouchEnabled();
}

void SetMultiTouchEnabled(bool enabled)
{
    if (PlatformInput* input = GetPlatformInput())
        input->GetTouchTracker().SetMultiTouchEnabled(enabled);
}

// Tells only that a back end exists; the hardware is what IsTouchInputSupported asks about.
bool IsTouchSupported()
{
    return GetPlatformInput() != nullptr;
}

bool IsTouchInputSupported()
{
    if (s_TouchInputSupported < 0)
    {
        const InputWindowSystem& system = GetInputWindowSystem();
        const int32_t digitizer = system.getSystemMetric ? system.getSystemMetric(SM_DIGITIZER) : 0;
        s_TouchInputSupported = (digitizer & NID_MULTI_INPUT) ? 1 : 0;
    }
    return s_TouchInputSupported != 0;
}
