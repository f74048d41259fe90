#pragma once

#include "input/InputEvent.h"

#include <cstdint>

// Wheel units per notch; a notch scrolls by 3.
constexpr double kWheelUnitsPerNotch = 120.0;
constexpr double kScrollPerNotch = 3.0;

// The event record of one window message; messages without input give type 11.
void BuildInputEvent(InputEvent& event, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Builds the message's record and queues it on the global event queue (which
// drops the ignored ones).
void QueueWindowInputEvent(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
