#include "shell/ProgramEntry.h"

#include "app/CommandLineOptions.h"
#include "app/CrashReporter.h"
#include "app/DeferredRelease.h"
#include "app/FatalError.h"
#include "app/FeatureSettingsManager.h"
#include "app/FrameHooks.h"
#include "app/GlobalJobQueue.h"
#include "app/JobSystem.h"
#include "app/LocaleGuard.h"
#include "app/LogOutput.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "app/ProcessorFeatures.h"
#include "app/ShellServices.h"
#include "app/SingleInstanceGuard.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectUnloading.h"
#include "app/SplashScreen.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/ProcessIntegrity.h"
#include "core/containers/EventCallbackLists.h"
#include "core/containers/StaticStringTable.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/script/ScriptRuntimeApi.h"
#include "core/sync/ThreadIdentity.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "core/threads/EventQueue.h"
#include "core/threads/StartupCallbackTable.h"
#include "files/FileConveniences.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "files/NativeFileHandler.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/DeviceTypes.h"
#include "app/SharedOperations.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "platform/dialogs/DesktopDialogs.h"
#include "platform/gl/GLWindowSystem.h"
#include "platform/windows/DialogPresenter.h"
#include "platform/windows/NativeFiles.h"
#include "platform/windows/ProcessServices.h"
#include "registration/RegisterAllTypes.h"
#include "resources/BuiltinResources.h"
#include "resources/packages/DownloadPackageStream.h"
#include "resources/ManagerLoading.h"
#include "resources/SceneLoadTask.h"
#include "resources/SceneManager.h"
#include "scene/effects/ShaderSettings.h"
#include "script/manager/ScriptManager.h"
#include "bindings/RegisterAllScriptBindings.h"
#include "object/managed/ScriptExceptionLog.h"
#include "object/managed/ScriptHelperService.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/ObjectStore.h"
#include "shell/CoreLoopHooks.h"
#include "shell/MainLoop.h"
#include "shell/QuitSequence.h"
#include "object/types/TypeRegistry.h"

#include <cstdio>
#include <cstring>

namespace {

// An optional function of a library already in the process that is called
// before anything else (a profiler's or a debugging aid's start hook).
constexpr const char* kOptionalStartFunction = "GannetPlayerEarlyStart";
// The runtime folder's name; a process-wide value so that a later module can
// point the player at another runtime.
const char* s_ScriptRuntimeFolder = kDefaultScriptRuntimeFolder;
bool s_GraphicsAndManagersDone = false;
bool s_PausePromptShown = false;

void AppendScriptRuntimeFatalText(const char* text)
{
    AppendFatalErrorText("%s", text);
}

// Once per process, when the environment asks for it: time to attach a debugger.
void ShowStartupPausePrompt()
{
    if (s_PausePromptShown)
        return;
    const char* value = GetEnvironmentText(kStartupPauseVariable);
    if (!value || !*value)
        return;
    s_PausePromptShown = true;
    GetDialogPresenter().ShowPausePrompt(kFatalErrorCaption, "The player is paused; close this to go on.");
}

// Where the abort line goes: the log stream once it exists, else the standard
// error stream (the log file itself once output is redirected).
int ScriptRuntimeLogDescriptor()
{
    FILE* stream = GetLogStream();
    return stream ? fileno(stream) : 2;
}

void ClearScriptLogForwarding()
{
    SetLogEntryHook(nullptr);
    SetScriptStackTraceProvider(nullptr);
}

// A scene switch leaves much of the old scene's managed side unreachable:
// every generation is collected, not only the young ones.
void CollectAllScriptGarbage()
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    api.CollectGarbage(api.GetMaxGeneration());
}

const ScriptRuntimeHostHooks kScriptRuntimeHostHooks = {&AppendScriptRuntimeFatalText, &RegisterAllScriptBindings,
                                                        &ShowStartupPausePrompt,       &ScriptRuntimeLogDescriptor,
                                                        &ClearScriptLogForwarding,     &InstallScriptRuntimeServices};

} // namespace

void InstallScriptRuntimeServices(bool installed)
{
    GetSceneSwitchServices().collectScriptGarbage = installed ? &CollectAllScriptGarbage : nullptr;
    // Errors, asserts and exceptions logged from native code under a script
    // call carry that script's stack.
    SetScriptStackTraceProvider(installed ? &CollectScriptStackTrace : nullptr);
}

bool RefuseSecondInstance()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    if (!settings || !settings->singleInstanceOnly)
        return false;
    SingleInstanceGuard& guard = GetSingleInstanceGuard();
    if (!guard.FindOtherInstance())
        return false;
    ShowErrorMessage(kAlreadyRunningMessage);
    // Raising the other window is a request to the display.
    if (!GetShellState().windowless && GetStartupHooks().openWindowDisplay)
        GetStartupHooks().openWindowDisplay();
    guard.BringOtherToFront();
    return true;
}

bool TakeGraphicsAndManagersDone()
{
    const bool done = s_GraphicsAndManagersDone;
    s_GraphicsAndManagersDone = false;
    return done;
}

void StartCoreServices()
{
    ShellState& shell = GetShellState();
    if (shell.coreServicesStarted)
        return;
    shell.mainThreadId = CurrentThreadId();
    SetMainThreadId(shell.mainThreadId);
    shell.coreServicesStarted = true;
    InitMemoryManager();
    InstallLogOutput();
    CreateFileSystem();
    CreateFileReadService();
    CreateStaticStringTable();
    CreateLoggedOnceSet();
    EnsureEventQueue();
    RunStartupCallbacks();
}

bool InitCoreModules()
{
    ShellState& shell = GetShellState();
    shell.mainThreadId = CurrentThreadId();
    SetMainThreadId(shell.mainThreadId);
    StartDeferredReleaseThread();
    CreateScriptHelperService();
    // Classes must all be registered before numbering; the init hooks may rely
    // on class indices.
    RegisterAllTypes();
    TypeRegistry* registry = GetTypeRegistry();
    if (registry)
        registry->BuildIdTables();
    // Message ids before the init hooks, which register handlers.
    GetMessageRegistry().Init(registry, SceneObject::GetClassTypeInfo());
    InitManagerSlotTypes();
    InstallComponentCreation();
    // Packages that the older download fetches go into the disk cache as they arrive.
    InstallDownloadPackageStreams();
    ModuleCallbacks* modules = GetModuleCallbacks();
    modules->InitOnce();
    modules->createInterfaces.Invoke();
    if (GetStartupHooks().createScreenManager)
        GetStartupHooks().createScreenManager();
    // The init hooks register the former names of renamed stored fields.
    CreateFormerFieldNameRegistry();
    if (registry)
        registry->CallInitHooks();
    InstallCoreLoopHooks();
    return true;
}

void RegisterResourcePaths(const String& dataFolder)
{
    ObjectStore* store = GetObjectStore();
    if (!store)
        return;
    store->SetPathRemap(kBuiltinResourcesFileName, JoinPath(dataFolder, String(kBuiltinResourcesDataFileName)).c_str());
    String lower(kBuiltinExtraResourcesDataFileName);
    for (char& c : lower)
    {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    store->SetPathRemap(lower.c_str(), kBuiltinExtraResourcesDataFileName);
}

bool StartEngine(const String& dataFolder)
{
    ShowStartupPausePrompt();
    // Relative names (the first scene's file among them) are the data folder's.
    if (FileSystem* fileSystem = GetFileSystem())
    {
        fileSystem->SetDataFolder(dataFolder.c_str());
        fileSystem->SetCurrentDirectory(dataFolder.c_str());
    }
    if (!GetObjectStore())
        CreateObjectStore();
    RegisterResourcePaths(dataFolder);
    if (!InitCoreModules())
    {
        LogMessage("The core modules could not be started.", 0, "", kCoreModulesFailedLine, 1);
        return false;
    }
    const String archive = JoinPath(dataFolder, String(kDataSubfolderName));
    if (FileSystem* fileSystem = GetFileSystem())
        fileSystem->Mount(dataFolder.c_str(), archive.c_str());
    const String path = JoinPath(dataFolder, String(kGlobalSettingsFileName));
    if (!FileExists(path.c_str()))
    {
        LogMessage(FormatString("The global settings file %s does not exist.", path.c_str()).c_str(), 0, "",
                   kMissingGlobalSettingsLine, 1);
        return false;
    }
    const String error = LoadGlobalSettingsFile(path.c_str());
    if (!error.empty())
    {
        // A file that cannot be read whole names no manager at all: it is
        // said once, as the damaged file it is, with what was read.
        ObjectStore* store = GetObjectStore();
        const String damage = store ? store->FileErrorText(path.c_str()) : String();
        if (!damage.empty())
        {
            LogMessage(FormatString("%s: %llu bytes were read.", damage.c_str(),
                                    static_cast<unsigned long long>(GetFileSize(path.c_str())))
                           .c_str(),
                       0, "", kDamagedGlobalSettingsLine, 1);
            return false;
        }
        AppendFatalErrorText("%s", error.c_str());
        return false;
    }
    GetEventCallbackLists().lists[kGlobalSettingsLoadedList].Invoke();
    return true;
}

bool InitGraphicsAndManagers(int32_t flags)
{
    if (s_GraphicsAndManagersDone)
        return true;
    LogFormat("Initialize engine version: %s\n", "gannet");
    if (GetStartupHooks().createGraphicsDevice && !GetStartupHooks().createGraphicsDevice(flags))
        return false;
    if (GetStartupHooks().createShaderGlobalState)
        GetStartupHooks().createShaderGlobalState();
    StartDefaultJobQueue();
    // The job system's own workers; Start answers false when a first use already started them.
    GetJobSystem()->Start();
    if (TypeRegistry* registry = GetTypeRegistry())
        registry->CallPostInitHooks();
    // The built-in table first: the default shader, the built-in meshes and
    // the defaults of text, UI and rendering are found through it.
    BuildBuiltinResources();
    if (GetStartupHooks().loadDefaultShader)
        GetStartupHooks().loadDefaultShader();
    // The listed variant sets draw once, now that the device and the default shader exist.
    if (const ShaderSettings* settings = GetShaderSettings())
        settings->PrebuildVariantSets();
    // The formats that code declared statically, now that a device exists.
    ResolveStaticVertexFormats();
    GetMessageRegistry().BuildHandlerBits();
    s_GraphicsAndManagersDone = true;
    GetEventCallbackLists().lists[kCoreInitialisedList].Invoke();
    return true;
}

bool InitEngineAfterWindow(int32_t flags)
{
    if (!InitGraphicsAndManagers(flags))
    {
        AppendFatalErrorText("The graphics device could not be created.");
        return false;
    }
    if (GetStartupHooks().checkGraphicsCaps)
    {
        const String error = GetStartupHooks().checkGraphicsCaps();
        if (!error.empty())
        {
            AppendFatalErrorText("%s", error.c_str());
            return false;
        }
    }
    const String dataFolder = GetDataFolder();
    const String globals = JoinPath(dataFolder, String(kGlobalSettingsFileName));
    const String list = JoinPath(dataFolder, String(kPreloadListFileName));
    const String error = LoadGlobalManagers(globals.c_str(), list.c_str(), 0xFFFFFFFFu);
    if (!error.empty())
    {
        LogFormat("%s\n", error.c_str());
        return false;
    }
    // Without the engine's own assembly no script can run, and every scene's
    // scripts would only fail frame after frame.
    if (const String missing = MissingEngineScriptAssembly(); !missing.empty())
    {
        AppendFatalErrorText("The engine's script assembly %s could not be loaded: no script can run.",
                             missing.c_str());
        return false;
    }
    GetEventCallbackLists().lists[kGlobalManagersReadyList].Invoke();
    return true;
}

void* BeginFirstScene(bool withSplash)
{
    GetEventCallbackLists().lists[kBeforeFirstSceneList].Invoke();
    // A headset that shows its own splash loads the scene behind it.
    if (VrModuleInterface* vr = GetVrModule(); vr && vr->WantsSplash())
    {
        vr->ShowSplash();
        return nullptr;
    }
    return LoadFirstScene(withSplash);
}

void StartFirstScene()
{
    // The first scene's scripts hear whether the application starts paused,
    // then the focus the screen has now.
    if (void (*broadcast)(bool) = GetApplicationStateServices().broadcastFocus)
        broadcast(GetApplicationState() == kApplicationPaused);
    const DisplayManager* screen = GetDisplayManager();
    SetApplicationFocus(screen ? screen->HasFocus() : true);
}

void BeginFirstSceneOfRun()
{
    ShellState& shell = GetShellState();
    const ApplicationSettings* settings = GetApplicationSettings();
    if (!shell.windowless && settings && settings->splash.IsShown())
    {
        auto* load = static_cast<SceneLoadTask*>(BeginFirstScene(true));
        shell.firstSceneLoad = load;
        shell.splashActive = load != nullptr;
        if (load)
        {
            // The scene waits for the logos; the frame tick lets it finish.
            load->SetCompletionAllowed(false);
            BeginSplashScreen();
            LogFormat("The splash screen is shown.\n");
        }
        else if (VrModuleInterface* vr = GetVrModule(); vr && vr->WantsSplash())
            StartFirstScene(); // the headset's splash loads the scene
        return;
    }
    shell.splashActive = false;
    shell.firstSceneLoad = BeginFirstScene(false);
    StartFirstScene();
}

String GetLowIntegrityDataFolder()
{
    String folder;
    if (FileSystem* fileSystem = GetFileSystem())
        fileSystem->GetNativeHandler()->GetUserDataFolder(folder);
    return folder.empty() ? folder : JoinPath(folder, String("LowIntegrity"));
}

String ResolveLogFilePath(const String& dataFolder)
{
    String path;
    if (HasCommandLineOption(kOptionNoLog))
        return String();
    path = GetCommandLineOptionValue(kOptionLogFile);
    // Said like the other switches whose value is missing, with what is used instead.
    const bool valueMissing = path.empty() && HasCommandLineOption(kOptionLogFile);
    if (path.empty() && IsLowIntegrityProcess())
    {
        String text;
        const String nameFile = JoinPath(dataFolder, String(kLowIntegrityNameFile));
        String name;
        if (ReadFileToString(text, nameFile.c_str()))
        {
            const size_t end = text.find('\n');
            // A NUL ends the name as well.
            const size_t length = std::strlen(text.c_str());
            String line(text.c_str(), end == String::npos || end > length ? length : end);
            if (!line.empty() && line[line.size() - 1] == '\r')
                line.resize(line.size() - 1);
            name = ToSinglePathComponent(line);
        }
        if (name.empty())
        {
            AppendFatalErrorText("The file %s could not be read.", nameFile.c_str());
            ShowFatalErrorAndExit("The log folder could not be found.");
        }
        const String folder =
            JoinPath(GetLowIntegrityDataFolder(), JoinPath(name, String(kLowIntegrityLogFolderText)));
        CreateDirectoryRecursive(folder.c_str());
        path = JoinPath(folder, String(kLogFileName));
    }
    else if (path.empty() && !dataFolder.empty())
    {
        path = JoinPath(dataFolder, String(kLogFileName));
    }
    String used = SetLogFilePath(path.c_str());
    if (valueMissing)
        TellUser(FormatString("-%s has no value: the log goes to %s.", kOptionLogFile,
                              used.empty() || used.compare(kStandardOutputMarker) == 0 ? "the standard output" : used.c_str())
                     .c_str());
    // Only the previous run's log goes, a regular file: a path that names a
    // device or a pipe (-logfile /dev/null) is written to, and a folder or a
    // link is never touched.
    NativePathInfo info;
    if (used.empty() || used.compare(kStandardOutputMarker) == 0 || !NativeGetPathInfo(used.c_str(), info))
        return used;
    if (info.isDirectory)
    {
        std::fprintf(stderr,
                     "The log path %s is a folder: it is left as it is, and the log goes to the standard output "
                     "instead.\n",
                     used.c_str());
        used = SetLogFilePath(kStandardOutputMarker);
        return used;
    }
    if (!info.isSpecial && !info.isLink)
        NativeRemovePath(used.c_str(), false);
    return used;
}

namespace {

// A window-less run draws only when the command line asks for an OpenGL
// device and EGL can start (off screen, surfaceless), or for the Vulkan or
// Direct3D 12 device and it can start (its frames go to off-screen images);
// otherwise it runs on the null device and says why in one line.
bool KeepWindowlessDeviceRequest()
{
    const int32_t requested = GetRequestedGraphicsDeviceType();
    // No switch: a batch run draws nothing, as it always has.
    if (requested < 0 || requested == kNullDeviceType)
        return false;
    String why;
    if (requested == kDeviceTypeOpenGL2 || requested == kDeviceTypeOpenGLES || requested == kDeviceTypeOpenGLCore)
    {
        const char* reason = nullptr;
        if (IsEglAvailable(&reason))
            return true;
        why = FormatString("EGL cannot start here (%s)", reason ? reason : "unknown reason");
    }
    else if (CanDeviceBackendStart(requested, why))
    {
        if (requested == kDeviceTypeVulkan || requested == kDeviceTypeDirect3D12)
            return true;
        why = FormatString("the %s device draws only into a window", GetGraphicsDeviceTypeName(requested));
    }
    // Said where the user looks, not only in the log: the switch asked for
    // pictures that this run will not draw.
    TellUser(FormatString("%s: running on the null device.", why.c_str()).c_str());
    return false;
}

// The software-adapter switch only chooses Direct3D 12's adapter; alone it
// asks for no device, and a run that ends up on another one says so.
void TellWhenTheWarpSwitchPicksNothing()
{
    if (!HasCommandLineOption(kOptionD3D12Warp))
        return;
    const int32_t requested = GetRequestedGraphicsDeviceType();
    if (requested == kDeviceTypeDirect3D12)
        return;
    const String device =
        requested < 0 || requested > kLastDeviceType
            ? String("the first device of the project's list that starts")
            : FormatString("the %s device%s", GetGraphicsDeviceTypeName(requested),
                           requested == kNullDeviceType ? " (nothing is drawn)" : "");
    TellUser(FormatString("-%s only picks the software adapter of Direct3D 12, which -%s asks for: this run uses %s.",
                          kOptionD3D12Warp, kOptionDirect3D12, device.c_str())
                 .c_str());
}

// Everything between the core services' start and their shutdown; its local
// strings are gone before the memory manager goes.
int RunPlayer()
{
    ShellState& shell = GetShellState();

    if (!GetProcessorFeatures().sse2)
    {
        AppendFatalErrorText("This processor does not support the SSE2 instruction set, which the player needs.");
        ShowFatalErrorAndExit(kFatalErrorCaption);
    }
    if (!ParseCommandLineOptions())
        return 0;
    // From here on a message box or a dialog is a window of the desktop when
    // the run has one (the fatal errors of the start-up among them).
    InstallDesktopDialogs(shell.windowless);
    const String dataFolder = GetDataFolder();
    const String logPath = ResolveLogFilePath(dataFolder);
    if (IsLowIntegrityProcess())
        LogFormat("The player runs at low integrity.\n");
    if (dataFolder.empty())
    {
        const String name = PathWithoutExtension(PathLastComponent(GetExecutablePath()));
        AppendFatalErrorText("There should be a '%s%s', '%s' or '%s' folder next to the executable, holding the "
                             "player's data (%s or %s).",
                             name.c_str(), kDataFolderSuffix, kFirstDataFolderName, kSecondDataFolderName,
                             kGlobalSettingsFileName, kDataSubfolderName);
        ShowFatalErrorAndExit(kFatalErrorCaption);
    }
    CreateCrashReporter(logPath, AreDialogsSuppressed());
    shell.crashReporter = GetCrashReporter();

    StringArray searchFolders;
    searchFolders.push_back(JoinPath(dataFolder, String(kScriptAssemblyFolderName)));
    searchFolders.push_back(JoinPath(dataFolder, String(s_ScriptRuntimeFolder)));
    const String runtimeFolder(s_ScriptRuntimeFolder);
    const String configFolder = JoinPath(dataFolder, runtimeFolder + kScriptRuntimeConfigSuffix);
    const String libraryPath = JoinPath(JoinPath(dataFolder, runtimeFolder + kScriptRuntimeLibrarySuffix),
                                        String(kScriptRuntimeLibraryName));
    SetScriptRuntimeHostHooks(&kScriptRuntimeHostHooks);
    // Every class, the modules' among them, before the script runtime starts:
    // its binding registration runs the modules' initialisers, once, and a
    // module left out then would never register its classes.
    RegisterAllTypes();
    if (!LoadScriptRuntime(searchFolders, configFolder, libraryPath))
        ShowFatalErrorAndExit("The script runtime could not be loaded.");
    if (!StartEngine(dataFolder))
        ShowFatalErrorAndExit("The engine could not be started.");
    if (RefuseSecondInstance())
        return 1;

    ApplyFullScreenModeOption();
    if (!shell.windowless && !GetStartupHooks().createMainWindow)
    {
        LogFormat("No window system: running without a window.\n");
        shell.windowless = true;
    }
    if (shell.windowless)
    {
        if (!KeepWindowlessDeviceRequest())
            SetRequestedGraphicsDeviceType(kNullDeviceType);
    }
    else
    {
        // Unless the command line asks for a device, the project's allowed
        // list chooses one; a project that allows none of the back ends this
        // player has (a project made for Direct3D only), or whose back end
        // cannot start here (no EGL driver), runs its window's frames on the
        // null device rather than not at all. The back ends are probed once
        // the window's display is open: that is the display they would use.
        const StartupHooks& startup = GetStartupHooks();
        startup.createMainWindow();
        if (startup.fallBackToStartableDevice)
            startup.fallBackToStartableDevice();
        else if (GetRequestedGraphicsDeviceType() < 0)
        {
            LogFormat("The project allows no graphics device that this player has: using the null device.\n");
            SetRequestedGraphicsDeviceType(kNullDeviceType);
        }
    }
    TellWhenTheWarpSwitchPicksNothing();
    if (!InitEngineAfterWindow(0))
        ShowFatalErrorAndExit("The engine could not be started.");

    const StartupHooks& hooks = GetStartupHooks();
    const bool cancelled = !shell.windowless && hooks.prepareWindowedRun && !hooks.prepareWindowedRun();
    if (!cancelled)
    {
        BeginFirstSceneOfRun();
        shell.running = true;
        SetWorldRunning(true);
        SetRepeatedErrorFolding(true);
        if (GetStartupHooks().runMainLoop)
            GetStartupHooks().runMainLoop();
        SetRepeatedErrorFolding(false);
        shell.running = false;
        SetWorldRunning(false);
    }

    // The quit request, the teardown and the device; each runs once however
    // the main loop ended.
    ShutdownEngine();
    UnloadScriptRuntime();
    CloseLog();
    DeleteSingleInstanceGuard();
    DeleteCrashReporter();
    shell.crashReporter = nullptr;
    return 0;
}

} // namespace

int PlayerMain(int argc, const char* const* argv)
{
    ScopedNumericLocale locale;
    if (ParameterlessFunction early = FindLoadedFunction(kOptionalStartFunction))
        early();
    StoreProgramArguments(argc, argv);
    StartCoreServices();
    const int code = RunPlayer();
    locale.Restore();
    ShutdownCoreServices();
    return code;
}
