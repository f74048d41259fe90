#pragma once

#include <cstdint>

// Wires the screen manager to the window system: the window operations the
// screen places and styles the main window with, and the services the main
// window hands its size changes and preferences to, and the mode services of
// the back ends whose entries live in their own folders.
void InstallScreenWindowBinding();

// A window-less run's off-screen drawable took the size: the screen takes it
// too and the frame covers it (the device's viewport). False when the screen
// cannot take it.
bool TakeOffscreenScreenSize(int32_t width, int32_t height);
