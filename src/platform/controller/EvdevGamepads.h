#pragma once

#include "platform/controller/GameControllerLibrary.h"

// The gamepads among the evdev nodes, read through libevdev's entry points.

// Binds the entry points the reader calls from a loaded libevdev; the state
// query, or null when one is missing.
ControllerStateCall BindEvdevGamepadReader(void* library);
// Closes the open nodes and forgets the entry points.
void ReleaseEvdevGamepads();
// True for an evdev node (by its path) that has a gamepad's buttons and
// sticks; false without the bound entry points.
bool IsEvdevGamepadNode(const char* path);
