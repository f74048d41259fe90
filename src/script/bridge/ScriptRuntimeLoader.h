#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"

// The script runtime is a native library of its own, loaded at start-up from
// the data folder and bound through a few named entry points.

constexpr const char* kScriptRuntimeLibraryName = "libgannet_script_runtime.so";
constexpr const char* kScriptRuntimeInitEntry = "gannet_script_runtime_init";
constexpr const char* kScriptRuntimeShutdownEntry = "gannet_script_runtime_shutdown";
// Source line of the message about a runtime that did not load.
constexpr int kScriptRuntimeLoadLine = 244;

struct ScriptRuntimeApi
{
    // 0 on success.
    int (*init)(const char* const* searchPaths, int searchPathCount, const char* libraryFolder,
                const char* configFolder, const char* logPath, int flags);
    void (*shutdown)();
};

// Loads the runtime library from libraryFolder ("/" kept as the separator),
// binds its entries and starts it with the assembly search paths, the two
// folders and the log path (null for none). False, with the system's reason
// logged and kept, when the library does not load or does not start.
bool LoadScriptRuntime(const StringArray& searchPaths, const String& libraryFolder, const String& configFolder,
                       const char* logPath, int flags);
// Stops the runtime; the library stays mapped until the process ends.
void UnloadScriptRuntime();
bool IsScriptRuntimeLoaded();
const ScriptRuntimeApi* GetScriptRuntimeApi();
// Why the last load failed; empty after a success.
const char* GetScriptRuntimeLoadError();
