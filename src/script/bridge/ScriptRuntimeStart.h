#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"

#include <cstdint>

// The fixed texts the runtime is initialised with.
constexpr const char* kScriptRootDomainName = "Gannet Root Domain";
constexpr const char* kScriptRuntimeVersion = "v4.0.30319";
// Between two search folders in the runtime's assembly search path.
constexpr char kScriptSearchPathSeparator = ':';

// Starts the loaded runtime: hands it the folders and the arguments,
// initialises it with the starting thread as its main thread, and has every
// native method registered. False when the runtime refuses to initialise.
// Called by LoadScriptRuntime only.
bool StartScriptRuntime(const StringArray& searchFolders, const String& configFolder, int32_t argumentCount,
                        char** arguments);
// The search folders in order, one separator between two.
String JoinSearchFolders(const StringArray& searchFolders);
// Shuts the started runtime down in its fixed order; the library stays loaded
// until UnloadScriptRuntime. Nothing when it was not started.
void ShutdownScriptRuntime();
