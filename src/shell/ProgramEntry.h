#pragma once

#include "app/ShellServices.h"
#include "core/containers/String.h"
#include "core/containers/StringArray.h"

#include <cstdint>

// Source lines of start-up messages.
constexpr int kMissingGlobalSettingsLine = 410;
constexpr int kDamagedGlobalSettingsLine = 414;
constexpr int kCoreModulesFailedLine = 395;

// The program's entry: runs the player with the stored arguments and returns
// its exit code (fatal errors end the process with 1 instead).
int PlayerMain(int argc, const char* const* argv);

// Once per process, on the main thread and before any other thread exists:
// records the main thread's id, activates the memory manager, creates the file
// system with its read service, the static string table and the event queue,
// then runs the start-up callback table. A second call does nothing.
void StartCoreServices();

// Gives the data folder to the file system, maps the resource names, starts the
// core modules, mounts the data archive, then fills the first global manager
// slots from the global settings file. A missing file or a slot it cannot fill
// stops start-up: false (the settings file's own errors are collected as fatal
// text). On success event list 10 runs.
bool StartEngine(const String& dataFolder);
// The two resource-name mappings of the object store.
void RegisterResourcePaths(const String& dataFolder);

// The core modules in their fixed order, from the deferred-release thread to
// the frame loop's hooks. Always true.
bool InitCoreModules();

// Graphics and the remaining global managers (with the second settings file,
// the preload list). False is fatal; the texts are logged and, for graphics,
// collected. On success event list 13 runs.
bool InitEngineAfterWindow(int32_t flags);
// Once: the graphics device, the default job queue, the per-class post-init
// hooks, the message handler tables; event list 12. Later calls return true.
bool InitGraphicsAndManagers(int32_t flags);
// Whether InitGraphicsAndManagers had completed; forgets it, so that the
// shutdown releases what it made once.
bool TakeGraphicsAndManagersDone();

// When the settings allow one instance only and another is running on this
// desktop: the already-running message, that instance's window brought
// forward, and true (the start ends with exit code 1).
bool RefuseSecondInstance();
constexpr const char* kAlreadyRunningMessage = "Another instance of this program is already running.";

// The first scene: null until the scene loader exists (logged).
void* BeginFirstScene(bool withSplash);
void StartFirstScene();
// The first scene of the run: in a windowed run whose settings ask for a
// splash, loading behind the splash phase (held back until the logos are
// over); otherwise loaded now and started.
void BeginFirstSceneOfRun();

// The log file's path (empty for none), handed to the log; a file of that name
// from an earlier run is deleted.
String ResolveLogFilePath(const String& dataFolder);
// The user's data folder for low-integrity processes.
String GetLowIntegrityDataFolder();

// What other layers reach the running script runtime through (the scene
// switch's collection of every garbage generation): installed once the runtime
// has started, removed before it shuts down.
void InstallScriptRuntimeServices(bool installed);
