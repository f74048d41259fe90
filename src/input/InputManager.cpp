#include "input/InputManager.h"

GANNET_DEFINE_TRANSFER_ENTRIES(InputManager)

InputManager* GetInputManager()
{
    return static_cast<InputManager*>(GetManager(kInputManagerSlot));
}
