#pragma once

#include "object/types/SceneObject.h"
#include "ui/imgui/GuiBuiltinSkin.h"

#include <string>

class BinaryWriter;
class ObjectFileBuilder;
class WrittenObjects;

// Adds the GUI's built-in skin to the built-in resources file: its generated
// background textures, the skin class's script record and the skin object,
// whose stored script fields (written here by hand, in the skin class's field
// order) hold the default font and a record per style. False with the reason.
bool AddBuiltinGuiSkin(ObjectFileBuilder& file, WrittenObjects& made, InstanceId font, std::string& error);

// The skin's script fields alone, as the skin object stores them after its
// own fields: the font, then the style records over the looks' textures.
void WriteBuiltinGuiSkinFields(BinaryWriter& writer, InstanceId font,
                               const InstanceId (&looks)[kGuiBuiltinSkinTextureCount]);
