#pragma once

#include "core/containers/String.h"

#include <cstdint>

// Every key, mouse button and controller button has one key code, 0 to 569.
constexpr int32_t kKeyCodeCount = 570;
// Mouse button b (0 left, 1 right, 2 middle, then the extra buttons) is key code 323 + b.
constexpr int32_t kFirstMouseButtonKeyCode = 323;
constexpr int32_t kMouseButtonKeyCodeCount = 7;
// The buttons of all controllers merged (20 codes), then 20 codes per controller 1 to 11.
constexpr int32_t kFirstJoystickButtonKeyCode = 330;
constexpr int32_t kJoystickButtonsPerJoystick = 20;
constexpr int32_t kNamedJoystickCount = 11;

// Key codes the platform back end produces outside its virtual-key table.
constexpr int32_t kKeypadEnterKeyCode = 271;
constexpr int32_t kAltGrKeyCode = 313;

// The key's name; empty for codes without one and for codes outside 0 to 569
// (negative codes included).
const char* GetKeyName(int32_t keyCode);
// The highest key code of that name; 0 for an empty name or an unknown one.
int32_t GetKeyCodeFromName(const char* name);
int32_t GetKeyCodeFromName(const String& name);
// The key code of a controller button: joystick 0 is all controllers merged.
int32_t GetJoystickButtonKeyCode(int32_t joystickNumber, int32_t button);

// The name-to-code map, built once from the names in ascending code order and
// freed at shutdown (the input manager's type hooks).
void BuildKeyNameMap();
void FreeKeyNameMap();
