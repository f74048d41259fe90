#pragma once

#include "input/InputEvent.h"

#include <cstdint>

// Mouse input made from sources without mouse messages (touches, a host
// process's frame exchange): key states of the mouse buttons, the mouse
// position and delta, and mouse events in the event queue. Main thread only.

// Where a released pointer is put so that nothing stays under it.
constexpr float kOffScreenPosition = -10000.0f;

// The mouse state as an event record of the display.
void FillMouseEventFromState(int32_t display, InputEvent& event);
// A down or up of one button; an up is followed by an up at the off-screen position.
void QueueMouseButtonEvent(int32_t display, int32_t button, bool down);
// A move or drag when the mouse moved, then the button changes since the last call.
void QueueMouseEventsFromState(int32_t display, bool button0Down, bool button1Down);
// The same with the buttons read from mouse keys 323 and 324.
void QueueMouseEventsFromKeys(int32_t display);
// Once per frame after the touch tracker merged its quick taps: one finger is
// the left button, two add the right one, three the middle one; the pointer
// follows the centre of the touches.
void EmulateMouseFromTouches(int32_t display);

// The remembered button states, touch count and position back at their
// start-of-process values.
void ResetMouseSynthesisState();
