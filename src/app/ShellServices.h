#pragma once

#include "core/containers/String.h"

#include <cstdint>

class SingleInstanceGuard;

// What the shell shares with the layers beneath it: the names of the data
// folder and its contents, the shell's process-wide state, the data folder
// itself, the requested graphics device type, and the tables of start-up,
// shutdown and scene-switch steps that those layers fill when they start.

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
    // The splash screen's phase: 0 none yet, 1 begun, 2 fading, 3 finished.
    int32_t splashPhaseState = 0;
    void* firstSceneLoad = nullptr;
    uint32_t modalMoveTimer = 0;
    bool minimised = false;
    bool appActive = false;
    bool childWindow = false;
    void* crashReporter = nullptr;
    SingleInstanceGuard* singleInstanceGuard = nullptr;
    // Computed once by GetDataFolder.
    String* dataFolder = nullptr;
    // The terminal heard that this window-less run goes on without what failed to load.
    bool loadFailureTold = false;
};

// A scene or a script assembly that failed to load leaves a window-less run
// without what would end it (the project's quitting script): the first such
// failure says on the terminal, after what names it, that the run keeps going.
// A windowed run says nothing: its window closes it.
void TellWindowlessRunGoesOnWithout(const char* what);

ShellState& GetShellState();

// The data folder, found once: empty when no candidate has content.
String GetDataFolder();
String FindDataFolder();
// The three candidates in order: executable path without extension + suffix,
// then the two folder names inside the application folder.
String FindDataFolderFrom(const String& executable, const String& applicationFolder);
bool DataFolderHasContent(const String& folder);
String GetScriptRuntimeFolder();
// Tests set the data folder instead of the search; empty forgets it.
void OverrideDataFolderForTesting(const String& folder);

// The graphics device type the run asks for (outside 0 to 21, as at start:
// the device layer chooses).
int32_t GetRequestedGraphicsDeviceType();
void SetRequestedGraphicsDeviceType(int32_t type);

// The start-up steps of the layers beneath the shell that it calls by table; each
// stays empty until its layer installs it at start-up.
struct StartupHooks
{
    // Reads the graphics switches while the command line is parsed.
    void (*parseGraphicsDeviceOptions)() = nullptr;
    // Creates the graphics device; absent: no device layer, start-up goes on.
    bool (*createGraphicsDevice)(int32_t flags) = nullptr;
    // Once the window is up: requests the null device, with one log line, when
    // the requested back end, or every one the project allows, cannot start.
    void (*fallBackToStartableDevice)() = nullptr;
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
    // The global shader state (the render settings): made once the device
    // exists, destroyed at shutdown after the built-in resources.
    void (*createShaderGlobalState)() = nullptr;
    void (*destroyShaderGlobalState)() = nullptr;
    // The default shader from the built-in resources, once the device exists;
    // its run-time shader goes with the shader tables at shutdown.
    void (*loadDefaultShader)() = nullptr;
    // Makes the screen manager and reads the monitors, during the core
    // modules; absent: no screen layer.
    void (*createScreenManager)() = nullptr;
    // Makes the application focused (or not), with the focus notifications.
    void (*setApplicationFocus)(bool focused) = nullptr;
};
StartupHooks& GetStartupHooks();

// What the quit sequence calls of the layers that install themselves: the main
// loop's application state, the graphics device, the screen manager and the
// renderer's tables.
// A null entry is a step with nothing to do (no such layer in this process).
struct ShutdownHooks
{
    // Sets the application state (0 running, 1 inactive, 2 paused) without
    // the notifications a state change normally sends.
    void (*setApplicationStateQuietly)(int32_t state) = nullptr;
    // Waits until the device has executed everything recorded so far; does
    // nothing while no device exists.
    void (*finishGraphicsDevice)() = nullptr;
    // Destroys the graphics device at the end of the program.
    void (*destroyGraphicsDevice)() = nullptr;
    // The screen manager's part of a quit: leave full screen, release the
    // cursor lock, show the cursor, and take the screen as inactive.
    void (*releaseScreenForQuit)() = nullptr;
    void (*destroyScreenManager)() = nullptr;
    // The per-class render data tables and the render-texture pool.
    void (*releaseRenderData)() = nullptr;
    // The shader tables that building the graphics and managers made (the
    // default shader's run-time shader); the quit releases them before the
    // built-in resources, and the render settings after those.
    void (*releaseGraphicsResources)() = nullptr;
    // Every material gives back its device data, after all objects are
    // destroyed and before the device goes.
    void (*releaseMaterialDeviceData)() = nullptr;
    // Every temporary render texture, in use or free: the destruction of all
    // objects releases them under the object lock before the other objects,
    // since they carry the keep-on-unload bit and would otherwise outlive the
    // objects that drew into them.
    void (*releaseTemporaryRenderTextures)() = nullptr;
};
ShutdownHooks& GetShutdownHooks();

// The application's run state as modules below the shell change it: the
// state change with its notifications (0 running, 1 inactive, 2 paused), and
// whether the application keeps running while its window is inactive.
struct ApplicationStateControl
{
    void (*setApplicationState)(int32_t state, bool notify) = nullptr;
    bool (*runInBackground)() = nullptr;
};
ApplicationStateControl& GetApplicationStateControl();

// The steps of the scene-switch housekeeping that other layers carry out; each
// one the layer has not installed is skipped.
struct SceneSwitchServices
{
    // Destroys the pooled render textures not in use.
    void (*purgeRenderTextures)() = nullptr;
    // The calling thread's graphics device forgets its cached state.
    void (*forgetDeviceState)() = nullptr;
    // The script runtime collects its garbage of every generation; set by
    // InstallScriptRuntimeServices while the runtime runs.
    void (*collectScriptGarbage)() = nullptr;
    // The render lists' update after a scene switch: the particle module's
    // frame preparation, the active lights and the pending renderers (merged
    // with the per-frame ones); set by the renderer class's start-up.
    void (*runRenderListSceneStep)() = nullptr;
};
SceneSwitchServices& GetSceneSwitchServices();
