/*
 * Drives the engine's start-up calls inside the test process, then runs a copied player executable
 * through the shell to check exit codes, output and logs. The in-process tests rebuild the type
 * registry, manager slots and file system around each test, store small object files in a
 * temporary folder, and read the outcome from managers, log records, the fatal text and two
 * callback counters. InitEngineAfterWindow is called only once StartEngine has succeeded, because
 * it goes on from the loaded settings to the global managers and the preload list. The player
 * tests extend the same fixture for its folder and settings writer.
 */
#include "app/FatalError.h"
#include "app/FeatureSettingsManager.h"
#include "app/DeferredRelease.h"
#include "app/GlobalJobQueue.h"
#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/ProgramEntry.h"
#include "app/QuitSequence.h"
#include "platform/windows/DialogPresenter.h"
#include "core/threads/ThreadIdentity.h"
#include "app/TimeManager.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/ScriptLoadMethodTable.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogRecord.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "files/NativeFileHandler.h"
#include "gfx/quality/QualityLevels.h"
#include "input/InputManager.h"
#include "object/LayerTagManager.h"
#include "object/ManagerTable.h"
#include "object/RegisterAllTypes.h"
#include "resources/PreloadList.h"
#include "serialize/ObjectStore.h"
#include "scene/effects/ShaderSettings.h"
#include "support/LogCapture.h"
#include "support/StoredObjectsFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{

// The event lists take plain function pointers, so these counts live outside the fixture and SetUp
// has to zero them for each test.
int g_SettingsLoaded = 0;
int g_ManagersReady = 0;
void CountSettingsLoaded()
{
    ++g_SettingsLoaded;
}
void CountManagersReady()
{
    ++g_ManagersReady;
}

class StartEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Slots and object system are process-wide, so they are cleared before they are set up
        // again; otherwise managers from an earlier test could satisfy this one's checks.
        ClearSlots();
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        CreateFileSystem();
        CreateFileReadService();
        FreeFatalErrorText();
        g_SettingsLoaded = g_ManagersReady = 0;
        // The counts show how far start-up came: list 10 has fired once when StartEngine succeeds,
        // list 13 once when InitEngineAfterWindow succeeds. A run that fails on the way leaves the
        // later count at 0.
        GetEventCallbackLists().lists[10].Register(&CountSettingsLoaded, nullptr);
        GetEventCallbackLists().lists[13].Register(&CountManagersReady, nullptr);
        OverrideDataFolderForTesting(Folder());
    }
    void TearDown() override
    {
        // The lists outlive the fixture; a callback left registered could be counted again beside
        // the one the next SetUp adds.
        GetEventCallbackLists().lists[10].Unregister(&CountSettingsLoaded);
        GetEventCallbackLists().lists[13].Unregister(&CountManagersReady);
        FreeFatalErrorText();
        OverrideDataFolderForTesting(String());
        ShutdownDefaultJobQueue();
        ClearSlots();
        DestroyObjectStore();
        // What the settings file made.
        DynamicArray<SceneObject*> left(MemoryCategory::Default);
        CollectObjectsOfClass(SceneObject::GetClassTypeInfo(), left, false);
        // Destruction works from the finished list, so the search for objects is over before the
        // first of them goes away.
        for (SceneObject* object : left)
            DestroySceneObject(object);
        left.Free();
        // After the store, whose objects may go through the thread.
        StopDeferredReleaseThread();
        DestroyFileReadService();
        DestroyFileSystem();
        ShutdownObjectSystem();
    }
    // Nulls every slot from 0 to kManagerSlotCount - 1. Checks such as GetTimeManager() being null
    // after StartEngine depend on starting from empty slots.
    static void ClearSlots()
    {
        for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
            SetManager(slot, nullptr);
    }
    void WriteSettings(int32_t classOfLocalId11) { WriteSettingsTo(dir.Path(), classOfLocalId11); }
    // Only the class stored under local id 11 varies. The feature settings class makes the file
    // complete; another class there leaves a file that loads but lacks the feature settings. The
    // folder is a parameter because the player tests write into the player's own data folder.
    static void WriteSettingsTo(const std::filesystem::path& folder, int32_t classOfLocalId11)
    {
        StoredObjectsFile file;
        file.Add(1, kApplicationSettingsClassId);
        file.Add(2, kInputManagerClassId);
        file.Add(3, kLayerTagManagerClassId);
        file.Add(7, kShaderSettingsClassId);
        file.Add(8, kTimeManagerClassId);
        file.Add(11, classOfLocalId11);
        file.Add(12, kQualityLevelsClassId);
        file.Add(20, kScriptLoadMethodTableClassId);
        // ASSERT_TRUE returns from this helper only: after a failed save the calling test is
        // marked failed but still goes on.
        ASSERT_TRUE(file.Save((folder / kGlobalSettingsFileName).string()));
    }
    String Folder() const { return String(dir.Path().string().c_str()); }

    // Built anew with the fixture for each test and destroyed after TearDown, when the file system
    // has already been shut down.
    TempDir dir;
};

TEST_F(StartEngineTest, MissingGlobalSettingsFileStopsStartUp)
{
    LogCapture log;
    EXPECT_FALSE(StartEngine(Folder()));
    // ASSERT rather than EXPECT, because back() on an empty list of records would be undefined.
    ASSERT_FALSE(LogCapture::Records().empty());
    EXPECT_EQ(LogCapture::Records().back().mode, 1u);
    EXPECT_EQ(g_SettingsLoaded, 0);
    EXPECT_EQ(GetApplicationSettings(), nullptr);
}

// The folder holds no settings, so StartEngine fails; what it did before that point stays in place
// and can be inspected.
TEST_F(StartEngineTest, DataFolderResourcesAndCoreModulesComeBeforeTheSettings)
{
    LogCapture log;
    EXPECT_FALSE(StartEngine(Folder()));
    // The file system answers the data folder it was given.
    String dataFolder;
    GetFileSystem()->GetNativeHandler()->GetDataFolder(dataFolder);
    EXPECT_STREQ(dataFolder.c_str(), Folder().c_str());
    // Both resource names are mapped; the extra one from its lower-case name.
    ASSERT_NE(GetObjectStore(), nullptr);
    // The built-in name resolves to a full path inside the data folder, whereas the extra resource
    // below resolves to its bare file name.
    EXPECT_EQ(std::string(GetObjectStore()->ResolvePath(kBuiltinResourceName).c_str()),
              (dir.Path() / kBuiltinResourceFileName).string());
    EXPECT_STREQ(GetObjectStore()->ResolvePath("resources/gannet_extra.res").c_str(), kExtraResourceFileName);
    // The core modules ran although the settings are missing.
    EXPECT_TRUE(IsDeferredReleaseThreadRunning());
    EXPECT_EQ(GetShellState().mainThreadId, CurrentThreadId());
    ASSERT_FALSE(LogCapture::Records().empty());
    EXPECT_EQ(LogCapture::Records().back().line, kMissingGlobalSettingsLine);
}

TEST_F(StartEngineTest, ThePausePromptIsShownOnceWhenTheEnvironmentAsks)
{
    // Answers both kinds of dialog with OK at once, so no call can block the test, and counts just
    // the pause prompts.
    struct PromptCounter : DialogPresenter
    {
        int ShowMessageBox(const char*, const char*, uint32_t) override { return kDialogResultOk; }
        int RunModalDialog(int, DialogProcedure) override { return kDialogResultOk; }
        void ShowPausePrompt(const char*, const char*) override { ++prompts; }
        int prompts = 0;
    } counter;
    SetDialogPresenter(&counter);
    EXPECT_FALSE(StartEngine(Folder()));
    EXPECT_EQ(counter.prompts, 0);
    setenv(kStartupPauseVariable, "1", 1);
    // Two starts with the variable set give one prompt in total. The earlier start without it
    // showed none and did not use up the one prompt.
    EXPECT_FALSE(StartEngine(Folder()));
    EXPECT_FALSE(StartEngine(Folder()));
    unsetenv(kStartupPauseVariable);
    // The presenter is a local object, so its pointer is withdrawn before the scope ends. The
    // checks above are EXPECTs, which lets a failure still reach this clean-up.
    SetDialogPresenter(nullptr);
    EXPECT_EQ(counter.prompts, 1);
}

TEST_F(StartEngineTest, CoreModulesStartInTheirOrder)
{
    // Static, so that the lambda can use it without a capture; only a lambda without captures
    // converts to the function pointer that Register takes.
    static std::vector<std::string> trace;
    trace.clear();
    auto record = [] {
        trace.push_back(std::string("interfaces") + (IsDeferredReleaseThreadRunning() ? "+release" : "") +
                        (SceneObject::GetClassTypeInfo()->classIndex == 0 ? "+numbered" : "") +
                        (GetFrameHook(1) ? "+hooks" : ""));
    };
    // Emptied first, so that a "+hooks" in the trace could only mean that InitCoreModules set the
    // hook before it made the interfaces.
    SetFrameHook(1, nullptr);
    ModuleCallbacks& callbacks = *GetModuleCallbacks();
    callbacks.createInterfaces.Register(+record, nullptr);
    ASSERT_TRUE(InitCoreModules());
    callbacks.createInterfaces.Unregister(+record, nullptr);
    // The release thread and the class numbers exist when the module
    // interfaces are made; the frame loop's hooks come last.
    EXPECT_EQ(trace, std::vector<std::string>{"interfaces+release+numbered"});
    EXPECT_NE(GetFrameHook(1), nullptr);
    ShutdownCoreModules();
    EXPECT_FALSE(IsDeferredReleaseThreadRunning());
}

TEST_F(StartEngineTest, SettingsFileWithoutItsFeatureSettingsIsFatal)
{
    // Puts a second time manager under id 11 in place of the feature settings. The other objects
    // still load, so the application settings exist, but start-up ends before the settings
    // callbacks run.
    WriteSettings(kTimeManagerClassId);
    EXPECT_FALSE(StartEngine(Folder()));
    const std::string fatal = GetFatalErrorText();
    EXPECT_NE(fatal.find("FeatureSettingsManager"), std::string::npos) << fatal;
    EXPECT_EQ(g_SettingsLoaded, 0);
    EXPECT_NE(GetApplicationSettings(), nullptr);
    EXPECT_EQ(GetFeatureSettingsManager(), nullptr);
}

TEST_F(StartEngineTest, SettingsThenGlobalManagersAndThePreloadList)
{
    WriteSettings(kFeatureSettingsManagerClassId);
    ASSERT_TRUE(StartEngine(Folder()));
    EXPECT_EQ(g_SettingsLoaded, 1);
    EXPECT_STREQ(GetFatalErrorText(), "");
    EXPECT_NE(GetQualityLevels(), nullptr);
    // The settings file does hold a time manager object, yet its slot stays empty until
    // InitEngineAfterWindow succeeds.
    EXPECT_EQ(GetTimeManager(), nullptr);

    // No preload-list file yet.
    EXPECT_FALSE(InitEngineAfterWindow(0));
    EXPECT_EQ(g_ManagersReady, 0);

    StoredObjectsFile list;
    list.Add(1, kPreloadListClassId);
    ASSERT_TRUE(list.Save(dir / kPreloadListFileName));
    // The same call that failed above may be repeated: it succeeds once the list file exists, and
    // the callbacks run for this attempt alone.
    EXPECT_TRUE(InitEngineAfterWindow(0));
    EXPECT_EQ(g_ManagersReady, 1);
    EXPECT_NE(GetTimeManager(), nullptr);
    EXPECT_NE(GetLayerTagManager(), nullptr);
}

std::vector<std::string> g_PrintedLines;
// Expands the format as a real log sink would, so the tests see the final text. Lines longer than
// 1023 characters are cut.
bool KeepPrintedLine(int, const char* format, va_list args)
{
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    g_PrintedLines.push_back(line);
    return true;
}

// The text carries a "%s" on purpose: used as a format instead of as an argument, it would be
// expanded and no longer match.
String RefuseTheDevice()
{
    return String("Graphics device 'GPU 100%s' is not supported.");
}

TEST_F(StartEngineTest, RefusedDeviceIsCollectedLoggedAndFatal)
{
    WriteSettings(kFeatureSettingsManagerClassId);
    ASSERT_TRUE(StartEngine(Folder()));
    g_PrintedLines.clear();
    GetStartupHooks().checkGraphicsCaps = &RefuseTheDevice;
    SetLogHook(&KeepPrintedLine);
    // The result is kept so that the log hook and the device check, both process-wide, are removed
    // before anything is judged.
    const bool started = InitEngineAfterWindow(0);
    SetLogHook(nullptr);
    GetStartupHooks().checkGraphicsCaps = nullptr;

    EXPECT_FALSE(started);
    EXPECT_EQ(g_ManagersReady, 0) << "nothing after the check runs";
    const std::string refusal = "Graphics device 'GPU 100%s' is not supported.";
    EXPECT_NE(std::string(GetFatalErrorText()).find(refusal), std::string::npos) << GetFatalErrorText();
    int logged = 0;
    for (const std::string& line : g_PrintedLines)
        logged += line == refusal + "\n";
    EXPECT_EQ(logged, 1) << "the text is logged once, as it is";
}

} // namespace

namespace
{

namespace fs = std::filesystem;

// Runs a copy of the player from the test's folder, whose data folder the
// search then finds beside it.
class PlayerRunTest : public StartEngineTest
{
protected:
    void SetUp() override
    {
        StartEngineTest::SetUp();
        player = dir.Path() / "player";
        fs::copy_file(GANNET_PLAYER_EXECUTABLE, player);
        // Only the path is set here. The folder itself is missing until AddSettings or AddRuntime
        // creates it, which the first case of the fatal-error test needs.
        dataFolder = dir.Path() / "player_Data";
    }
    void AddRuntime()
    {
        const fs::path folder = dataFolder / (std::string(kDefaultScriptRuntimeFolder) + kScriptRuntimeLibrarySuffix);
        fs::create_directories(folder);
        // copy_file throws when the target exists, so this helper can run once per test.
        fs::copy_file(GANNET_SCRIPT_RUNTIME_LIBRARY, folder / "libgannet_script_runtime.so");
    }
    void AddSettings()
    {
        fs::create_directories(dataFolder);
        WriteSettingsTo(dataFolder, kFeatureSettingsManagerClassId);
        StoredObjectsFile list;
        list.Add(1, kPreloadListClassId);
        ASSERT_TRUE(list.Save((dataFolder / kPreloadListFileName).string()));
    }
    int Run(const std::string& options)
    {
        const std::string command = "'" + player.string() + "' " + options + " >'" + (dir / "out.txt") + "' 2>&1";
        const int status = std::system(command.c_str());
        // system() returns a wait status, not an exit code. The -1 marks a shell that did not exit
        // normally, which keeps it apart from the player's own exit code 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A window-less run goes on until it is stopped: once the log says that it
    // runs, SIGTERM closes its hidden window.
    int RunAndStop(const std::string& options, const std::string& log)
    {
        // The shell starts the player in the background and looks into the log up to 600 times,
        // 0.05 s apart, so about 30 s at most. It leaves the loop early when the marker appears or
        // the process is gone. The final wait makes the player's exit code the shell's. The log
        // path must be the one given in the options.
        const std::string command = "'" + player.string() + "' " + options + " >'" + (dir / "out.txt") +
                                    "' 2>&1 & pid=$!; for i in $(seq 600); do grep -q 'SIGTERM or SIGINT' '" + log +
                                    "' 2>/dev/null && break; kill -0 $pid 2>/dev/null || break; sleep 0.05; done; "
                                    "kill -TERM $pid 2>/dev/null; wait $pid";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Output() { return ReadFileText(dir / "out.txt"); }

    fs::path player;
    fs::path dataFolder;
};

TEST_F(PlayerRunTest, WindowlessRunStartsAndEndsCleanly)
{
    AddSettings();
    AddRuntime();
    const std::string log = dir / "run.log";
    // The temporary stream closes at the end of the statement, before the player starts. The old
    // text lacks the marker, so it cannot end the polling early.
    std::ofstream(log) << "an older run";
    EXPECT_EQ(RunAndStop("-no-window -logfile '" + log + "'", log), 0) << Output();
    const std::string text = ReadFileText(log);
    EXPECT_NE(text.find("SIGTERM or SIGINT"), std::string::npos) << text;
    EXPECT_EQ(text.find("an older run"), std::string::npos) << text;
    // The settings' default sends the log to the log file. The build lists no
    // scene, so the first scene's file cannot be read; the run still ends cleanly.
    EXPECT_NE(text.find("level0"), std::string::npos) << text << Output();
    // A run without a window renders on the null device.
    EXPECT_NE(text.find("Renderer: Null Device"), std::string::npos) << text;
}

// The cases build on one another in one folder: each adds or removes a piece, so their order
// matters.
TEST_F(PlayerRunTest, FatalStartUpErrorsExitWithOne)
{
    // No data folder: the message names the executable.
    EXPECT_EQ(Run("-no-window -nolog"), 1);
    EXPECT_NE(Output().find("player_Data"), std::string::npos) << Output();

    // A data folder without the script runtime: the loader's reason is shown.
    AddSettings();
    EXPECT_EQ(Run("-no-window -nolog"), 1);
    EXPECT_NE(Output().find("libgannet_script_runtime.so"), std::string::npos) << Output();

    // Dialogs suppressed: nothing is shown, the exit code stays.
    EXPECT_EQ(Run("-no-window -nolog -no-dialogs"), 1);
    // Same missing runtime as in the case before; the message must be absent while the exit code
    // is still 1.
    EXPECT_EQ(Output().find("The script runtime could not be loaded."), std::string::npos) << Output();

    // The settings file is missing.
    AddRuntime();
    fs::remove(dataFolder / kGlobalSettingsFileName);
    std::ofstream(dataFolder / kDataSubfolderName) << "x";
    EXPECT_EQ(Run("-no-window -nolog"), 1) << Output();
}

} // namespace
