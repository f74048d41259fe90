#pragma once

#include "core/script/ScriptRuntimeTypes.h"

#include <cstdint>

// The core library's assembly name, and the engine's own managed assembly
// (assembly 0 of the script manager) with its file extension.
constexpr const char* kCoreLibraryAssemblyName = "mscorlib.dll";
constexpr const char* kEngineAssemblyFileName = "GannetEngine.dll";
constexpr const char* kAssemblyFileExtension = "dll";

// The images of the assemblies the script manager loaded, image 0 being the
// engine's own script assembly. The manager lives above this folder and
// installs the look-up when it exists; until then there is no image.
using ScriptManagerImageLookup = ScriptImage* (*)(int32_t index);
void SetScriptManagerImageLookup(ScriptManagerImageLookup lookup);

// The script manager's class look-up by (assembly, namespace, class name),
// installed with the manager; without it no class is found.
using ScriptManagerClassFinder = ScriptClass* (*)(const char* assembly, const char* nameSpace, const char* name);
void SetScriptManagerClassFinder(ScriptManagerClassFinder finder);
ScriptClass* FindClassThroughScriptManager(const char* assembly, const char* nameSpace, const char* name);

// Null for an index the manager has no image at, and without a manager.
ScriptImage* GetScriptManagerImage(int32_t index);
// Whether the script manager exists (it installed its look-up).
bool ScriptManagerExists();
