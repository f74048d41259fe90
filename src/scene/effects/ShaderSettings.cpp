/*
 * Resets the project's shader settings and finds a built-in job's entry by its kind, for callers
 * and for the transfer alike.
 */
#include "scene/effects/ShaderSettings.h"

GANNET_DEFINE_TRANSFER_ENTRIES(ShaderSettings)

void ShaderSettings::Reset()
{
    Super::Reset();
    for (BuiltinShaderEntry& entry : builtinShaders)
        entry.mode = 1;
    for (TierDefaults& tier : tierDefaults)
        tier = TierDefaults();
}

BuiltinShaderEntry& ShaderSettings::GetBuiltinShader(int32_t kind)
{
    // Kind 4 is held at index 5 and kind 2 at index 3; kinds -1 and 8 are out of range and give
    // index 0.
    return builtinShaders[kBuiltinShaderHeldIndex[kind >= 1 && kind < kBuiltinShaderKindCount ? kind : 0]];
}

const BuiltinShaderEntry& ShaderSettings::GetBuiltinShader(int32_t kind) const
{
    return builtinShaders[kBuiltinShaderHeldIndex[kind >= 1 && kind < kBuiltinShaderKindCount ? kind : 0]];
}

ShaderSettings* GetShaderSettings()
{
    return static_cast<ShaderSettings*>(GetManager(kShaderSettingsSlot));
}
