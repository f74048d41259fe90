#pragma once

#include "platform/windows/InputWindowSystem.h"

#include <cstdint>

// The touch points of the window layer. Each touch event of the X input
// extension becomes one touch message of one point in hundredths of a screen
// pixel; the handle that posting gives goes in the lParam of WM_TOUCH (with
// a point count of 1 in wParam). The first finger to touch while no other is
// down is the primary one until it lifts. Main thread only.

enum class TouchEventKind
{
    Begin,
    Update,
    End,
};

// How many posted messages stay readable.
constexpr uint32_t kTouchMessageSlots = 64;

intptr_t PostTouchPoint(uint32_t touchId, TouchEventKind kind, double screenX, double screenY, uint32_t timeMs);
// Answers as the window system's touch-point read: 0 or an error number.
int ReadTouchInputInfo(intptr_t handle, uint32_t count, TouchInput* points, int32_t size);
void CloseTouchInput(intptr_t handle);
void ResetTouchInputSource();
