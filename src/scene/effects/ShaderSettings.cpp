#include "scene/effects/ShaderSettings.h"

GANNET_DEFINE_TRANSFER_ENTRIES(ShaderSettings)

ShaderSettings* GetShaderSettings()
{
    return static_cast<ShaderSettings*>(GetManager(kShaderSettingsSlot));
}
