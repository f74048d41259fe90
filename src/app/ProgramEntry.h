#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"

#include <cstdint>

class SingleInstanceGuard;

// Names of the data folder and of what start-up looks for inside it.
constexpr const char* kGlobalSettingsFileName = "globalsettings.data";
constexpr const char* kPreloadListFileName = "preloadlist.data";
// The data archive (see FileSystem::Mount) is the data folder's other content.
constexpr const char* kDataSubfolderName = "data.gpak";
// Data-folder candidates: executable path without extension + suffix, then two
// folders beside the executable.
constexpr const char* kDataFolderSuffix = "_Data";
constexpr const char* kFirstDataFolderName = "GannetData";
constexpr const char* kSecondDataFolderName = "Data";
// Script runtime: the assemblies' folder, the runtime's folder and the two
// sub-folders below it (its libraries, its configuration).
constexpr const char* kScriptAssemblyFolderName = "Scripts";
constexpr const char* kDefaultScriptRuntimeFolder = "Runtime";
constexpr const char* kScriptRuntimeLibrarySuffix = "/lib";
constexpr const char* kScriptRuntimeConfigSuffix = "/etc";
// The folder that GetScriptRuntimeFolder names, and its nested variant.
constexpr const char* kScriptCodeFolderName = "Code";
constexpr const char* kScriptCodeNestedFolderName = "x64";
// Resource names the object store maps to files.
constexpr const char* kBuiltinResourceName = "library/gannet default resource";
constexpr const char* kBuiltinResourceFileName = "gannet default resource";
constexpr const char* kExtraResourceFileName = "Resources/Gannet_Extra.res";
// The log file, and the file naming a low-integrity process's log folder.
constexpr const char* kLogFileName = "player.log";
constexpr const char* kLowIntegrityNameFile = "app.info";
constexpr const char* kLowIntegrityLogFolderText = "Player";
// Set, the engine start waits for the user once (time to attach a debugger).
constexpr const char* kStartupPauseVariable = "GANNET_PAUSE_AT_START";
// Graphics device type of a windowless run: the null device.
constexpr int32_t kNullDeviceType = 4;

// Event lists of start-up.
constexpr int kGlobalSettingsLoadedList = 10;
constexpr int kCoreInitialisedList = 12;
constexpr int kGlobalManagersReadyList = 13;
constexpr int kBeforeFirstSceneList = 32;
// Source lines of start-up messages.
constexpr int kMissingGlobalSettingsLine = 410;
constexpr int kCoreModulesFailedLine = 395;

// Process-wide state of the application shell.
struct ShellState
{
    uint32_t mainThreadId = 0;
    // Set by StartCoreServices, cleared by ShutdownCoreServices.
    bool coreServicesStarted = false;
    void* instanceHandle = nullptr;
    // Batch run without a visible window.
    bool windowless = false;
    void* mainWindow = nullptr;
    void* hiddenWindow = nullptr;
    bool running = false;
    bool quitAccepted = false;
    bool engineShutDown = false;
    bool splashActive = false;
    void* firstSceneLoad = nullptr;
    uint32_t modalMoveTimer = 0;
    bool minimised = false;
    bool appActive = false;
    bool childWindow = false;
    void* crashReporter = nullptr;
    SingleInstanceGuard* singleInstanceGuard = nullptr;
    // Computed once by GetDataFolder.
    String* dataFolder = nullptr;
};

ShellState& GetShellState();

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

// The data folder, found once: empty when no candidate has content.
String GetDataFolder();
String FindDataFolder();
// The three candidates in order: executable path without extension + suffix,
// then the two folder names inside the application folder.
String FindDataFolderFrom(const String& executable, const String& applicationFolder);
bool DataFolderHasContent(const String& folder);
String GetScriptRuntimeFolder();
// The log file's path (empty for none), handed to the log; a file of that name
// from an earlier run is deleted.
String ResolveLogFilePath(const String& dataFolder);
// The user's data folder for low-integrity processes.
String GetLowIntegrityDataFolder();

// The graphics device type the run asks for (outside 0 to 21, as at start:
// the device layer chooses).
int32_t GetRequestedGraphicsDeviceType();
void SetRequestedGraphicsDeviceType(int32_t type);

// Seams to the layers above the shell, empty until those layers install them.
struct StartupHooks
{
    // Reads the graphics switches while the command line is parsed.
    void (*parseGraphicsDeviceOptions)() = nullptr;
    // Creates the graphics device; absent: no device layer, start-up goes on.
    bool (*createGraphicsDevice)(int32_t flags) = nullptr;
    // The device's capability check: an error text, empty when supported.
    String (*checkGraphicsCaps)() = nullptr;
    // Opens the display's window system, so that another instance's window
    // can be brought forward before this one has a window of its own.
    bool (*openWindowDisplay)() = nullptr;
    // Registers the main window class and makes the main window; absent: no
    // window layer, and every run goes on window-less.
    void (*createMainWindow)() = nullptr;
    // The windowed steps between the engine's start and the first scene
    // (dialog, monitor, command-line values, screen); false: the user
    // cancelled and the run ends without showing the window.
    bool (*prepareWindowedRun)() = nullptr;
    // The main loop; absent: a windowless run ends after start-up.
    void (*runMainLoop)() = nullptr;
    // The global shader state: made once the device exists, destroyed after
    // every object at shutdown.
    void (*createShaderGlobalState)() = nullptr;
    void (*destroyShaderGlobalState)() = nullptr;
    // The default shader from the built-in resources, once the device exists;
    // its run-time shader is released at shutdown.
    void (*loadDefaultShader)() = nullptr;
    void (*releaseDefaultShader)() = nullptr;
    // Makes the screen manager and reads the monitors, during the core
    // modules; absent: no screen layer.
    void (*createScreenManager)() = nullptr;
};
StartupHooks& GetStartupHooks();

// Tests set the data folder instead of the search; empty forgets it.
void OverrideDataFolderForTesting(const String& folder);
