#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"

// The script runtime is a library of its own in the data folder, loaded once
// early in start-up, before the engine starts, and bound through the roster of
// entry points (ScriptRuntimeApi.h).

constexpr const char* kScriptRuntimeLibraryName = "libgannet_script_runtime.so";
// Source line of the fatal-error texts of a load, when no sink collects them.
constexpr int kScriptRuntimeLoadLine = 244;
// The runtime's command-line texts are converted into a buffer of this size,
// terminator included; one that does not fit reaches the runtime empty.
constexpr uint32_t kScriptArgumentBufferSize = 999;

// What the loader and the runtime's start need of the program above them,
// filled by the program entry before the load.
struct ScriptRuntimeHostHooks
{
    // Collects one start-up error text, shown when the process ends.
    void (*appendFatalErrorText)(const char* text);
    // Registers every native method of the engine with the runtime.
    void (*registerAllBindings)();
    // The start-up prompt that waits for the user when the environment asks
    // for it, at most once per process.
    void (*showStartupPromptOnce)();
    // The log's file descriptor, for the line written when the process aborts.
    int (*logFileDescriptor)();
    // Clears the log hooks that reach managed code (the forwarding of log
    // entries, the script stack-trace provider), first thing at shutdown.
    void (*clearLogForwarding)();
    // Installs (true, once the runtime runs and its bindings are registered)
    // or removes (false, at shutdown, before the runtime stops) the services
    // that other layers reach the runtime through.
    void (*runtimeServicesInstalled)(bool installed);
};
// The table stays the caller's; null removes it. Without a sink the texts are
// logged as errors.
void SetScriptRuntimeHostHooks(const ScriptRuntimeHostHooks* hooks);
const ScriptRuntimeHostHooks* GetScriptRuntimeHostHooks();

// Loads the library at libraryPath ('/' separators), binds every roster entry
// and starts the runtime with the search folders, the configuration folder and
// the process's arguments. False when the library does not open (one fatal
// text naming the path and the loader's reason), when entries are missing (one
// text per entry; nothing of the library is called and it is freed), when the
// runtime refuses to start or lays arrays out otherwise than native code reads
// them (one text each; the library is freed). The table stays null then.
bool LoadScriptRuntime(const StringArray& searchFolders, const String& configFolder, const String& libraryPath);
// Clears every entry, then frees the library when one is loaded; a second call
// frees nothing.
void UnloadScriptRuntime();
bool IsScriptRuntimeLoaded();
