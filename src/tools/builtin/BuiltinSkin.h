#pragma once

#include "object/types/SceneObject.h"

#include <string>

class ObjectFileBuilder;
class WrittenObjects;

// Adds the GUI's built-in skin to the built-in resources file: its generated
// background textures, the skin class's script record and the skin object,
// whose stored script fields (written here by hand, in the skin class's field
// order) hold the default font and a record per style. False with the reason.
bool AddBuiltinGuiSkin(ObjectFileBuilder& file, WrittenObjects& made, InstanceId font, std::string& error);
