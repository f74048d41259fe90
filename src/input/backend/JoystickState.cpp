/*
 * Sets up one controller's state: looks up its button key codes and reserves room for button
 * changes.
 */
#include "input/backend/JoystickState.h"

#include "input/KeyNames.h"

JoystickState::JoystickState(int32_t index) : joystickIndex(index)
{
    for (int32_t i = 0; i < kJoystickButtonCount; ++i)
    {
        // Number 0 is the set shared by all joysticks, so index 0 asks for number 1.
        const int32_t code = GetJoystickButtonKeyCode(index + 1, i);
        buttonKeyCodes[i] = code > 0 ? code : -1;
    }
    pendingButtons.reserve(kKeyChangeReserve);
}
