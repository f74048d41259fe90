#pragma once

#include "core/containers/String.h"

// The two files of the data folder that start-up loads.
constexpr const char* kGlobalSettingsFileName = "globalsettings.data";
constexpr const char* kPreloadListFileName = "preloadlist.data";

// Process-wide state of the application shell.
struct ShellState
{
    // Set by StartCoreServices, cleared by ShutdownCoreServices.
    bool coreServicesStarted = false;
};

ShellState& GetShellState();

// Once per process, on the main thread and before any other thread exists:
// records the main thread's id, activates the memory manager, then runs the
// start-up callback table. A second call does nothing.
void StartCoreServices();

// The start-up of the object model and the modules that rest on it: records the
// main thread, registers every class, numbers the class tree, finds the manager
// slots' classes, then runs the per-class init hooks. Always true.
bool InitCoreModules();

// Fills the first global manager slots from the data folder's global settings
// file (creating the object store when there is none). A missing file or a
// slot it cannot fill stops start-up: false, with the fatal text appended.
// On success event list 10 runs.
bool StartEngine(const String& dataFolder);

// Loads the remaining global managers and the preload list. False, with the
// text logged, when the preload list cannot be loaded; on success event list
// 13 runs.
bool InitEngineAfterWindow(const String& dataFolder);

// After the graphics device and the managers exist: the post-init hooks, then the
// message registry's handler bits, before which no message may be sent.
void InitGraphicsAndManagers();

// Undoes InitCoreModules: the modules' destroy list, then the per-class
// cleanup hooks.
void ShutdownCoreModules();
