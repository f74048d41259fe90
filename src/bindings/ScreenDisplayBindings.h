#pragma once

#include "bindings/ScriptBindingSupport.h"

// The screen's density, orientation with the orientations automatic rotation
// may turn to, and how long the display may stay idle before it sleeps. Every
// binding asks the screen manager; none raises.
extern const ScriptBindingTable kScreenDisplayBindings;
void RegisterScreenDisplayBindings();

float ScreenGetDpi();
int32_t ScreenGetOrientation();
void ScreenSetOrientation(int32_t orientation);
int32_t ScreenGetSleepTimeout();
void ScreenSetSleepTimeout(int32_t timeout);
// One binding pair per bit of the orientation-permission byte (0 portrait,
// 1 portrait upside down, 2 landscape left, 3 landscape right).
template <int Bit> uint8_t ScreenGetOrientationAllowed();
template <int Bit> void ScreenSetOrientationAllowed(uint8_t allowed);
