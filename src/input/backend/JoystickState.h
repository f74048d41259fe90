#pragma once

#include "core/containers/RefCounted.h"
#include "input/InputManager.h"
#include "input/KeyNames.h"

#include <cstdint>

constexpr MemoryCategory kPlatformInputCategory = MemoryCategory::Default;

// A key or button change waiting for the next frame's hand-off.
struct KeyChange
{
    int32_t code;
    uint8_t pressed;
};
using KeyChangeList = InputArray<KeyChange>;
constexpr size_t kKeyChangeReserve = 256;

constexpr int32_t kJoystickButtonCount = kJoystickButtonsPerJoystick;

// The values of one controller, shared by its device and the back end's
// joystick table; each holder keeps one reference.
class JoystickState : public RefCounted
{
public:
    explicit JoystickState(int32_t index);

    // The controller's number minus 1.
    int32_t joystickIndex;
    // 1 when the controller is also read through the trigger service.
    int32_t kind = 0;
    int32_t userIndex = 0;
    // The key code of each button of this controller; -1 for none.
    int32_t buttonKeyCodes[kJoystickButtonCount];
    KeyChangeList pendingButtons;
    float axes[kControllerAxisCount] = {};

    void Release() { RefCounted::Release(kPlatformInputCategory); }
};
