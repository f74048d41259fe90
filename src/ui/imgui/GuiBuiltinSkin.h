#pragma once

// The built-in skin as the built-in resources file carries it: a script data
// object of the engine assembly's skin class whose stored script fields are
// the default font and one record per style, with the generated textures its
// styles draw their backgrounds with.

#include <cstdint>

constexpr int64_t kGuiBuiltinSkinLocalId = 10710;
constexpr int64_t kGuiBuiltinSkinScriptLocalId = 10711;
// Local ids of the skin's generated textures follow, one per look.
constexpr int64_t kGuiBuiltinSkinTextureFirstLocalId = 10712;
constexpr int32_t kGuiBuiltinSkinTextureCount = 5;
// The default font the skin names (the built-in resources' own) with the
// material, shader and texture it names: local ids first to first + count - 1.
constexpr int64_t kGuiBuiltinSkinFontLocalId = 10102;
constexpr int64_t kGuiBuiltinFontObjectsFirstLocalId = 10100;
constexpr int32_t kGuiBuiltinFontObjectCount = 4;
inline constexpr const char* kGuiBuiltinSkinName = "GannetSkin";
inline constexpr const char* kGuiSkinScriptClass = "GuiSkin";
