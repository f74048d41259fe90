#pragma once

#include "core/containers/String.h"
#include "object/types/SceneObject.h"

#include <cstdint>

// Fills slots 0, 1, 10, 6, 11 and 19 from the global settings file, where the
// manager of slot n is the object of local id n + 1. Empty on success, else
// the text of the first slot that stayed empty or held another class.
String LoadGlobalSettingsFile(const char* path);

// Fills the global slots of the mask's bits 0..23 from the global settings
// file, then loads the preload list (local id 1 of listPath) and the rest of
// its file. Empty slots are fine; only the preload list can make it fail.
String LoadGlobalManagers(const char* globalsPath, const char* listPath, uint32_t slotMask);

// Source line of the message about a stored manager of another class.
constexpr int kManagerOfOtherClassLine = 145;
