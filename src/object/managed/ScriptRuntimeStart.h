#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"

#include <cstdint>

// The fixed texts the runtime is initialised with.
constexpr const char* kScriptRootDomainName = "Gannet Root Domain";
constexpr const char* kScriptRuntimeVersion = "v4.0.30319";
// Between two search folders in the runtime's assembly search path.
constexpr char kScriptSearchPathSeparator = ':';
// Written to the log when the process aborts.
constexpr const char* kScriptAbortLine = "The process received an abort signal.\n";
constexpr int32_t kAbsoluteSearchFoldersCategory = 47;

// Starts the loaded runtime: hands it the folders and the arguments,
// initialises it with the starting thread as its main thread, and has every
// native method registered. False when the runtime refuses to initialise.
// Called by LoadScriptRuntime only.
bool StartScriptRuntime(const StringArray& searchFolders, const String& configFolder, int32_t argumentCount,
                        char** arguments);
// Logs the folders, hands them to the runtime and keeps their absolute forms.
void ConfigureScriptRuntimeFolders(const StringArray& searchFolders, const String& configFolder);
// The search folders in order, one separator between two.
String JoinSearchFolders(const StringArray& searchFolders);
// Shuts the started runtime down in its fixed order; the library stays loaded
// until UnloadScriptRuntime. Nothing when it was not started.
void ShutdownScriptRuntime();

// The absolute path of each search folder, in order ('/' separators; empty for
// a folder that did not resolve). Null before the start and after the shutdown.
const StringArray* GetAbsoluteSearchFolders();
// Whether the folder's absolute form is one of the search folders.
bool IsSearchFolder(const String& folder);
