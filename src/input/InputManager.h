#pragma once

#include "object/ManagerTable.h"

// The virtual input axes of the project (manager slot 1). Only the class exists so far; its fields and
// behaviour come with the rest of its subsystem.
class InputManager : public GlobalManager
{
    GANNET_CLASS(InputManager, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    InputManager(MemoryCategory category, int32_t creationMode) : GlobalManager(category, creationMode) {}
};

constexpr int32_t kInputManagerClassId = 13;

// The manager of slot 1; null while the slot is empty.
InputManager* GetInputManager();
