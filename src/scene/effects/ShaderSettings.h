#pragma once

#include "object/ManagerTable.h"

// The project's shader settings (manager slot 6). Only the class exists so far; its fields and behaviour come
// with the rest of its subsystem.
class ShaderSettings : public GlobalManager
{
    GANNET_CLASS(ShaderSettings, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    ShaderSettings(MemoryCategory category, int32_t creationMode) : GlobalManager(category, creationMode) {}
};

constexpr int32_t kShaderSettingsClassId = 30;

// The manager of slot 6; null while the slot is empty.
ShaderSettings* GetShaderSettings();
