#include "web/analytics/DeviceReport.h"
#include "animation/binding/PropertyBindingRegistry.h"
#include "app/DeferredRelease.h"
#include "app/FatalError.h"
#include "app/FeatureSettingsManager.h"
#include "app/FrameHooks.h"
#include "app/JobSystem.h"
#include "app/ModuleInterfaces.h"
#include "audio/module/AudioModule.h"
#include "app/GlobalJobQueue.h"
#include "app/ModuleCallbacks.h"
#include "app/ShellServices.h"
#include "app/TimeManager.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/ScriptLoadMethodTable.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogRecord.h"
#include "core/sync/ThreadIdentity.h"
#include "culling/module/CullingModule.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "files/NativeFileHandler.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/runtimeshaders/ShaderWarmupSet.h"
#include "app/quality/QualityLevels.h"
#include "navigation/NavigationComponents.h"
#include "navigation/NavigationManager.h"
#include "object/MessageRegistry.h"
#include "physics/PhysicsContacts.h"
#include "scene/transform/Transform.h"
#include "platform/dialogs/DesktopDialogs.h"
#include "platform/gl/GLWindowSystem.h"
#include "input/InputManager.h"
#include "object/LayerTagManager.h"
#include "object/ManagerTable.h"
#include "platform/windows/DialogPresenter.h"
#include "registration/RegisterAllTypes.h"
#include "resources/BuiltinResources.h"
#include "resources/PreloadList.h"
#include "scene/effects/ShaderSettings.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"
#include "shell/ProgramEntry.h"
#include "support/VulkanTestEnvironment.h"
#include "core/containers/RefCounted.h"
#include "shell/QuitSequence.h"
#include "support/ChildProcessChecks.h"
#include "support/LogCapture.h"
#include "support/StoredObjectsFile.h"
#include "support/TempDir.h"
#include "text/fonts/FontSystem.h"
#include "text/layout/CachedTextMesh.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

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
        GetEventCallbackLists().lists[10].Register(&CountSettingsLoaded, nullptr);
        GetEventCallbackLists().lists[13].Register(&CountManagersReady, nullptr);
        OverrideDataFolderForTesting(Folder());
        // These runs make no graphics device. Whether the device selection's
        // start-up registration fills the hook depends on which of its objects
        // this program happens to link, so the hook is emptied for them.
        m_CreateGraphicsDevice = GetStartupHooks().createGraphicsDevice;
        GetStartupHooks().createGraphicsDevice = nullptr;
    }
    void TearDown() override
    {
        GetStartupHooks().createGraphicsDevice = m_CreateGraphicsDevice;
        GetEventCallbackLists().lists[10].Unregister(&CountSettingsLoaded);
        GetEventCallbackLists().lists[13].Unregister(&CountManagersReady);
        FreeFatalErrorText();
        OverrideDataFolderForTesting(String());
        // The device report's request, which the managers' start sent.
        DestroyDeviceReportHolder(nullptr);
        ShutdownDefaultJobQueue();
        // What a graphics start-up built.
        DestroyBuiltinResourceTable();
        ClearSlots();
        DestroyObjectStore();
        // What the settings file made.
        DynamicArray<SceneObject*> left(MemoryCategory::Default);
        CollectObjectsOfClass(SceneObject::GetClassTypeInfo(), left, false);
        for (SceneObject* object : left)
            DestroySceneObject(object);
        left.Free();
        // After the store, whose objects may go through the thread.
        StopDeferredReleaseThread();
        DestroyFileReadService();
        DestroyFileSystem();
        ShutdownObjectSystem();
    }
    bool (*m_CreateGraphicsDevice)(int32_t flags) = nullptr;
    static void ClearSlots()
    {
        for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
            SetManager(slot, nullptr);
    }
    void WriteSettings(int32_t classOfLocalId11) { WriteSettingsTo(dir.Path(), classOfLocalId11); }
    static void WriteSettingsTo(const std::filesystem::path& folder, int32_t classOfLocalId11,
                                const StoredObjectsFile::Fill& application = nullptr,
                                const StoredObjectsFile::Fill& features = nullptr)
    {
        StoredObjectsFile file;
        file.Add(1, kApplicationSettingsClassId, application);
        file.Add(2, kInputManagerClassId);
        file.Add(3, kLayerTagManagerClassId);
        file.Add(7, kShaderSettingsClassId);
        file.Add(8, kTimeManagerClassId);
        file.Add(11, classOfLocalId11, features);
        file.Add(12, kQualityLevelsClassId);
        file.Add(20, kScriptLoadMethodTableClassId);
        ASSERT_TRUE(file.Save((folder / kGlobalSettingsFileName).string()));
    }
    String Folder() const { return String(dir.Path().string().c_str()); }

    TempDir dir;
};

TEST_F(StartEngineTest, MissingGlobalSettingsFileStopsStartUp)
{
    LogCapture log;
    EXPECT_FALSE(StartEngine(Folder()));
    ASSERT_FALSE(LogCapture::Records().empty());
    EXPECT_EQ(LogCapture::Records().back().mode, 1u);
    EXPECT_EQ(g_SettingsLoaded, 0);
    EXPECT_EQ(GetApplicationSettings(), nullptr);
}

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
    EXPECT_EQ(std::string(GetObjectStore()->ResolvePath(kBuiltinResourcesFileName).c_str()),
              (dir.Path() / kBuiltinResourcesDataFileName).string());
    EXPECT_STREQ(GetObjectStore()->ResolvePath(kBuiltinExtraResourcesFileName).c_str(), kBuiltinExtraResourcesDataFileName);
    // The built-in resource table reads its objects from the file that name maps to.
    CreateBuiltinResourceTable();
    BuildBuiltinResources();
    EXPECT_EQ(std::string(GetObjectStore()->ResolvePath(GetBuiltinResourceTable()->GetFilePath().c_str()).c_str()),
              (dir.Path() / kBuiltinResourcesDataFileName).string());
    DestroyBuiltinResourceTable();
    // The core modules ran although the settings are missing.
    EXPECT_TRUE(IsDeferredReleaseThreadRunning());
    EXPECT_EQ(GetShellState().mainThreadId, CurrentThreadId());
    ASSERT_FALSE(LogCapture::Records().empty());
    EXPECT_EQ(LogCapture::Records().back().line, kMissingGlobalSettingsLine);
}

TEST_F(StartEngineTest, ThePausePromptIsShownOnceWhenTheEnvironmentAsks)
{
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
    EXPECT_FALSE(StartEngine(Folder()));
    EXPECT_FALSE(StartEngine(Folder()));
    unsetenv(kStartupPauseVariable);
    SetDialogPresenter(nullptr);
    EXPECT_EQ(counter.prompts, 1);
}

// The module initialisers register their classes into the first registry of
// the process only, and other cases leave modules shut down: the first start
// of the core modules is watched in a process of its own.
void ExpectCoreModulesToStartInTheirOrder()
{
    static std::vector<std::string> trace;
    trace.clear();
    auto record = [] {
        trace.push_back(std::string("interfaces") + (IsDeferredReleaseThreadRunning() ? "+release" : "") +
                        (SceneObject::GetClassTypeInfo()->classIndex == 0 ? "+numbered" : "") +
                        (GetFrameHook(1) ? "+hooks" : ""));
    };
    SetFrameHook(1, nullptr);
    ModuleCallbacks& callbacks = *GetModuleCallbacks();
    callbacks.createInterfaces.Register(+record, nullptr);
    ASSERT_TRUE(InitCoreModules());
    callbacks.createInterfaces.Unregister(+record, nullptr);
    // The release thread and the class numbers exist when the module
    // interfaces are made; the frame loop's hooks come last.
    EXPECT_EQ(trace, std::vector<std::string>{"interfaces+release+numbered"});
    EXPECT_NE(GetFrameHook(1), nullptr);
    // The audio module's interface and its three frame hooks.
    ASSERT_NE(GetAudioModule(), nullptr);
    EXPECT_EQ(GetFrameHook(kAudioFixedUpdateHookSlot), &AudioFixedUpdateHook);
    EXPECT_EQ(GetFrameHook(kAudioUpdateHookSlot), &AudioUpdateHook);
    EXPECT_EQ(GetFrameHook(kStreamedTextureUpdateHookSlot), &StreamedTextureUpdateHook);
    // The navigation scene data's class hook made the navigation manager,
    // which filled its two frame hooks.
    EXPECT_NE(GetNavigationManager(), nullptr);
    EXPECT_EQ(GetFrameHook(kNavigationFrameHookSlot), &NavigationFrameHook);
    EXPECT_EQ(GetFrameHook(kObstacleFrameHookSlot), &ObstacleFrameHook);
    // The agent and obstacle classes' init hooks gave them their message
    // handlers (the bits are built later in the start, once).
    GetMessageRegistry().BuildHandlerBits();
    EXPECT_TRUE(GetMessageRegistry().HasHandler(NavigationAgent::GetClassTypeInfo()->classIndex,
                                                kTransformChangedMessage.id));
    EXPECT_TRUE(GetMessageRegistry().HasHandler(NavigationObstacle::GetClassTypeInfo()->classIndex,
                                                kBodyVelocityMessage.id));
    // The classes' init hooks found the former-name table: stored data under a
    // renamed field's old name still reads.
    ASSERT_NE(GetFormerFieldNameRegistry(), nullptr);
    EXPECT_TRUE(GetFormerFieldNameRegistry()->IsFormerName("MeshHolder", "m_Mesh", "m_SharedMesh"));
    // The text module: the font class's init hook started the rasteriser, the
    // interface exists and the text cache is swept after the render textures.
    EXPECT_NE(FindTypeById(128), nullptr) << "the font class (X11 names its own Font here)";
    EXPECT_NE(GetFreeTypeLibrary(), nullptr);
    EXPECT_TRUE(GetFormerFieldNameRegistry()->IsFormerName("GlyphRecord", "advance", kFormerGlyphAdvanceName));
    ASSERT_NE(GetTextModule(), nullptr);
    EXPECT_EQ(GetFrameHookTable().subHooks.afterRenderTexturePurge, &SweepCachedTextMeshes);
    // The animation module's interface leads the handlers that the classes'
    // init hooks register (the renderer's material slots, the light's, the
    // script component's enabled state) into the property binding registry.
    ASSERT_NE(GetAnimationModule(), nullptr);
    // The visibility-culling module's object, made by its create callback.
    EXPECT_NE(dynamic_cast<CullingModule*>(GetCullingModule()), nullptr);
    ASSERT_NE(GetPropertyBindingRegistry(), nullptr);
    for (int32_t slot : {21, 22, 24, 25, 26})
        EXPECT_NE(GetPropertyBindingRegistry()->GetHandler(slot), nullptr) << "slot " << slot;
    ShutdownCoreModules();
    EXPECT_EQ(GetAnimationModule(), nullptr);
    EXPECT_EQ(GetPropertyBindingRegistry(), nullptr);
    EXPECT_EQ(GetTextModule(), nullptr);
    EXPECT_EQ(GetCullingModule(), nullptr);
    EXPECT_FALSE(IsDeferredReleaseThreadRunning());
    EXPECT_EQ(GetAudioModule(), nullptr);
    EXPECT_EQ(GetFrameHook(kAudioUpdateHookSlot), nullptr);
    EXPECT_EQ(GetNavigationManager(), nullptr) << "the scene data's cleanup hook";
}

TEST_F(StartEngineTest, CoreModulesStartInTheirOrder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool passed = PassesWritingFailuresToErrorOutput(&ExpectCoreModulesToStartInTheirOrder);
            TearDown();
            std::exit(passed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(StartEngineTest, SettingsFileWithoutItsFeatureSettingsIsFatal)
{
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
    EXPECT_EQ(GetTimeManager(), nullptr);

    // No preload-list file yet.
    EXPECT_FALSE(InitEngineAfterWindow(0));
    EXPECT_EQ(g_ManagersReady, 0);

    StoredObjectsFile list;
    list.Add(1, kPreloadListClassId);
    ASSERT_TRUE(list.Save(dir / kPreloadListFileName));
    EXPECT_TRUE(InitEngineAfterWindow(0));
    EXPECT_EQ(g_ManagersReady, 1);
    EXPECT_NE(GetDeferredReleaseScheduler(), nullptr) << "the job queue takes deferred releases";
    EXPECT_NE(GetTimeManager(), nullptr);
    EXPECT_NE(GetLayerTagManager(), nullptr);
}

// Once the device and the default shader exist, the shader settings' listed
// variant sets are drawn (here: no device, so each is only marked done).
TEST_F(StartEngineTest, BuildingTheGraphicsPrebuildsTheListedVariantSets)
{
    WriteSettings(kFeatureSettingsManagerClassId);
    ASSERT_TRUE(StartEngine(Folder()));
    ShaderSettings* settings = GetShaderSettings();
    ASSERT_NE(settings, nullptr);
    auto* set = static_cast<ShaderWarmupSet*>(
        CreateObjectOfType(ShaderWarmupSet::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    settings->prebuiltVariantSets = {0, set->GetInstanceId()};
    TakeGraphicsAndManagersDone();
    ASSERT_TRUE(InitGraphicsAndManagers(0));
    EXPECT_TRUE(set->IsWarmedUp());
    TakeGraphicsAndManagersDone();
}

// The job system and its workers run once graphics and managers are up, not
// only from the first job posted to them.
TEST_F(StartEngineTest, BuildingTheGraphicsStartsTheJobSystem)
{
    WriteSettings(kFeatureSettingsManagerClassId);
    ASSERT_TRUE(StartEngine(Folder()));
    TakeGraphicsAndManagersDone();
    DestroyJobSystem();
    ASSERT_EQ(FindJobSystem(), nullptr);
    ASSERT_TRUE(InitGraphicsAndManagers(0));
    JobSystem* jobs = FindJobSystem();
    ASSERT_NE(jobs, nullptr);
    EXPECT_TRUE(jobs->IsStarted());
    // One stopped by a quit is started again by the next start-up.
    jobs->Stop();
    TakeGraphicsAndManagersDone();
    ASSERT_TRUE(InitGraphicsAndManagers(0));
    EXPECT_TRUE(jobs->IsStarted());
    EXPECT_NE(jobs->GetQueue(), nullptr);
    TakeGraphicsAndManagersDone();
    DestroyJobSystem();
}

// The graphics start-up builds the built-in resource table before the default
// shader is made: its rows name the built-in file's objects, found by class
// and name, without reading them.
TEST_F(StartEngineTest, BuildingTheGraphicsBuildsTheBuiltinResourceTable)
{
    WriteSettings(kFeatureSettingsManagerClassId);
    ASSERT_TRUE(StartEngine(Folder()));
    TakeGraphicsAndManagersDone();
    ASSERT_TRUE(InitGraphicsAndManagers(0));
    EXPECT_TRUE(AreBuiltinResourcesBuilt());
    const BuiltinResourceTable* table = GetBuiltinResourceTable();
    ASSERT_NE(table, nullptr);
    struct Row
    {
        int32_t classId;
        const char* name;
        int64_t localId;
    };
    for (const Row& row : {Row{28, "Gray.png", 10001}, Row{43, "Cube.mesh", 10200},
                           Row{48, "Internal-ErrorShader.shader", 17}, Row{128, "Sans.ttf", 10102}})
    {
        SCOPED_TRACE(row.name);
        const InstanceId id = table->FindId(FindTypeById(row.classId), row.name);
        EXPECT_NE(id, 0);
        EXPECT_EQ(id, GetObjectStore()->GetInstanceId(kBuiltinResourcesFileName, row.localId));
    }
    TakeGraphicsAndManagersDone();
}

std::vector<std::string> g_PrintedLines;
bool KeepPrintedLine(int, const char* format, va_list args)
{
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    g_PrintedLines.push_back(line);
    return true;
}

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
        // The player ships with our generator library beside it.
        fs::copy_file(GANNET_GENERATOR_LIBRARY, player.parent_path() / "libgannet_generator.so");
        dataFolder = dir.Path() / "player_Data";
    }
    void AddRuntime(const char* library = GANNET_SCRIPT_RUNTIME_LIBRARY)
    {
        const fs::path folder = dataFolder / (std::string(kDefaultScriptRuntimeFolder) + kScriptRuntimeLibrarySuffix);
        fs::create_directories(folder);
        fs::copy_file(library, folder / "libgannet_script_runtime.so", fs::copy_options::overwrite_existing);
    }
    void AddSettings(const StoredObjectsFile::Fill& application = nullptr,
                     const StoredObjectsFile::Fill& features = nullptr)
    {
        fs::create_directories(dataFolder);
        WriteSettingsTo(dataFolder, kFeatureSettingsManagerClassId, application, features);
        StoredObjectsFile list;
        list.Add(1, kPreloadListClassId);
        ASSERT_TRUE(list.Save((dataFolder / kPreloadListFileName).string()));
    }
    int Run(const std::string& options)
    {
        const std::string command = "'" + player.string() + "' " + options + " >'" + (dir / "out.txt") + "' 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A window-less run goes on until it is stopped: once the log says that it
    // runs, SIGTERM closes its hidden window.
    int RunAndStop(const std::string& options, const std::string& log)
    {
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

TEST_F(PlayerRunTest, WithoutADataFolderTheFatalLineLeavesNoLogFileBehind)
{
    // No data folder beside the player: nowhere to put the default log, so
    // no player.log appears in the working folder, and the cause is said.
    const fs::path working = dir.Path() / "working";
    fs::create_directories(working);
    const std::string command = "cd '" + working.string() + "' && '" + player.string() + "' -no-window >'" +
                                (dir / "out.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(Output().find("There should be a 'player_Data', 'GannetData' or 'Data' folder next to the executable"),
              std::string::npos)
        << Output();
    EXPECT_TRUE(fs::is_empty(working)) << "the run left a file in the working folder";
}

TEST_F(PlayerRunTest, WindowlessRunStartsAndEndsCleanly)
{
    AddSettings();
    AddRuntime();
    const std::string log = dir / "run.log";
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
    // The script runtime starts before the settings choose the log file, with
    // the assemblies' folder, then the runtime's; its lines wait for the
    // choice and go to the log file like every other line.
    const std::string data = dataFolder.string();
    EXPECT_NE(text.find("Script search folder 0: " + data + "/Scripts\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Script search folder 1: " + data + "/Runtime\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Script configuration folder: " + data + "/Runtime/etc\n"), std::string::npos) << text;
    EXPECT_NE(text.find("The script runtime started in"), std::string::npos) << text;
    EXPECT_LT(text.find("Script search folder 0"), text.find("level0")) << "in their order";
    const std::string terminal = Output();
    EXPECT_EQ(terminal.find("Script search folder"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("The script runtime started"), std::string::npos) << terminal;
    // A refused priority, where it is refused, is one plain line.
    EXPECT_EQ(text.find("(file: , line: -1)"), std::string::npos) << text;
}


// A window-less run that asks for Vulkan renders through it, off screen, where
// it can start; where it cannot, it says why and runs on the null device.
TEST_F(PlayerRunTest, AWindowlessRunAskingForVulkanRendersOffScreenOnIt)
{
    if (!PinLavapipe())
        GTEST_SKIP() << "Mesa's lavapipe is not installed";
    AddSettings(nullptr, [](SceneObject& object)
                { static_cast<FeatureSettingsManager&>(object).AddAllowedGraphicsInterface(kDeviceTypeVulkan); });
    AddRuntime();
    const std::string log = dir / "vulkan.log";
    EXPECT_EQ(RunAndStop("-no-window -force-vulkan -logfile '" + log + "'", log), 0) << Output();
    std::string text = ReadFileText(log);
    EXPECT_NE(text.find("Vulkan renderer: "), std::string::npos) << text;
    EXPECT_EQ(text.find("Renderer: Null Device"), std::string::npos) << text;

    const std::string missing = dir / "no-loader.log";
    setenv("VK_ICD_FILENAMES", (dir.Path() / "no-driver.json").c_str(), 1);
    setenv("VK_DRIVER_FILES", (dir.Path() / "no-driver.json").c_str(), 1);
    EXPECT_EQ(RunAndStop("-no-window -force-vulkan -logfile '" + missing + "'", missing), 0) << Output();
    setenv("VK_ICD_FILENAMES", kLavapipeIcdPath, 1);
    setenv("VK_DRIVER_FILES", kLavapipeIcdPath, 1);
    text = ReadFileText(missing);
    EXPECT_NE(text.find("Vulkan cannot start here"), std::string::npos) << text;
    EXPECT_NE(text.find(": running on the null device."), std::string::npos) << text;
    EXPECT_NE(text.find("Renderer: Null Device"), std::string::npos) << text;
}
TEST_F(PlayerRunTest, FatalStartUpErrorsExitWithOne)
{
    // No data folder: the message names the executable's and the two other names.
    EXPECT_EQ(Run("-no-window -nolog"), 1);
    EXPECT_NE(Output().find("player_Data"), std::string::npos) << Output();
    EXPECT_NE(Output().find("'GannetData' or 'Data'"), std::string::npos) << Output();

    // A data folder without the script runtime: the loader's reason is shown.
    AddSettings();
    EXPECT_EQ(Run("-no-window -nolog"), 1);
    EXPECT_NE(Output().find("libgannet_script_runtime.so"), std::string::npos) << Output();

    // Dialogs suppressed: nothing is shown, the exit code stays.
    EXPECT_EQ(Run("-no-window -nolog -no-dialogs"), 1);
    EXPECT_EQ(Output().find("The script runtime could not be loaded."), std::string::npos) << Output();

    // A runtime that lacks entries: each is named.
    AddRuntime(GANNET_LACKING_SCRIPT_RUNTIME_LIBRARY);
    EXPECT_EQ(Run("-no-window -nolog -no-dialogs"), 1);
    for (const char* entry : {"gannet_script_FindField", "gannet_script_NewObject", "gannet_script_FreeHandle"})
        EXPECT_NE(Output().find(entry), std::string::npos) << entry << Output();

    // The settings file is missing.
    AddRuntime();
    fs::remove(dataFolder / kGlobalSettingsFileName);
    std::ofstream(dataFolder / kDataSubfolderName) << "x";
    EXPECT_EQ(Run("-no-window -nolog"), 1) << Output();
}

TEST_F(PlayerRunTest, AWindowedStartWithoutADisplaySaysWhyOnTheTerminal)
{
    AddSettings();
    AddRuntime();
    const std::string log = dir / "run.log";
    for (const char* display : {"", ":97"})
    {
        const std::string command = std::string(*display ? "DISPLAY=" : "env -u DISPLAY ") + display + " '" +
                                    player.string() + "' -logfile '" + log + "' >'" + (dir / "out.txt") + "' 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << display;
        EXPECT_EQ(WEXITSTATUS(status), 1) << display << Output();
        // The log went to its file; the report of the failed start still
        // reaches the terminal, with the cause first.
        const std::string terminal = Output();
        EXPECT_NE(terminal.find(*display ? "DISPLAY=:97 names no X server" : "DISPLAY is not set"),
                  std::string::npos)
            << terminal;
        EXPECT_NE(terminal.find("-no-window"), std::string::npos) << terminal;
        EXPECT_NE(ReadFileText(log).find("-no-window"), std::string::npos) << ReadFileText(log);
    }
}

// A virtual X server of the test's own, on a display number it picks itself.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_Pid = fork();
        if (m_Pid == 0)
        {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                  "1280x1024x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char text[16] = {};
        ssize_t got = 0;
        while (got < ssize_t(sizeof(text) - 1))
        {
            const ssize_t n = read(fds[0], text + got, sizeof(text) - 1 - size_t(got));
            if (n <= 0 || std::memchr(text, '\n', size_t(got + n)))
            {
                got += n > 0 ? n : 0;
                break;
            }
            got += n;
        }
        close(fds[0]);
        if (got > 0)
            m_Name = ":" + std::string(text, std::strcspn(text, "\n"));
        if (!m_Name.empty())
            m_Display = XOpenDisplay(m_Name.c_str());
    }
    ~VirtualDisplay()
    {
        if (m_Display)
            XCloseDisplay(m_Display);
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
        }
    }
    bool IsOpen() const { return m_Display != nullptr; }
    const std::string& Name() const { return m_Name; }

    // The top-level window with that title (0 when none).
    Window FindWindow(const std::string& title)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(m_Display, DefaultRootWindow(m_Display), &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !found; ++i)
        {
            char* name = nullptr;
            if (XFetchName(m_Display, children[i], &name) && name)
            {
                if (title == name)
                    found = children[i];
                XFree(name);
            }
        }
        if (children)
            XFree(children);
        return found;
    }
    bool Geometry(Window window, int& x, int& y, unsigned& width, unsigned& height, bool& mapped)
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_Display, window, &attributes))
            return false;
        x = attributes.x;
        y = attributes.y;
        width = unsigned(attributes.width);
        height = unsigned(attributes.height);
        mapped = attributes.map_state == IsViewable;
        return true;
    }
    void SendAltReturn(Window window)
    {
        for (bool down : {true, false})
        {
            XKeyEvent key = {};
            key.type = down ? KeyPress : KeyRelease;
            key.display = m_Display;
            key.window = window;
            key.root = DefaultRootWindow(m_Display);
            key.same_screen = True;
            key.keycode = XKeysymToKeycode(m_Display, XK_Return);
            key.state = Mod1Mask;
            XSendEvent(m_Display, window, True, down ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
        }
        XFlush(m_Display);
    }
    // A plain window over the others; 0 when it could not be made.
    Window Cover()
    {
        const Window window = XCreateSimpleWindow(m_Display, DefaultRootWindow(m_Display), 0, 0, 1280, 1024, 0, 0, 0);
        XMapRaised(m_Display, window);
        XSync(m_Display, False);
        return window;
    }
    // Whether the window is the top one among the root's children.
    bool IsTopmost(Window window)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_Display, DefaultRootWindow(m_Display), &root, &parent, &children, &count))
            return false;
        const bool top = count > 0 && children[count - 1] == window;
        if (children)
            XFree(children);
        return top;
    }
    // The server offers its screen's mode only: a 60 Hz mode is added to its
    // output as "xrandr --newmode / --addmode" would.
    bool OfferMode(unsigned width, unsigned height)
    {
        const Window root = DefaultRootWindow(m_Display);
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_Display, root);
        if (!resources || resources->noutput < 1)
            return false;
        char name[32];
        std::snprintf(name, sizeof name, "%ux%u_run", width, height);
        XRRModeInfo* info = XRRAllocModeInfo(name, int(std::strlen(name)));
        info->width = width;
        info->height = height;
        info->hTotal = width + 256;
        info->vTotal = height + 28;
        info->dotClock = (unsigned long)info->hTotal * info->vTotal * 60;
        const RRMode mode = XRRCreateMode(m_Display, root, info);
        XRRAddOutputMode(m_Display, resources->outputs[0], mode);
        XRRFreeModeInfo(info);
        XRRFreeScreenResources(resources);
        XSync(m_Display, False);
        return mode != 0;
    }
    // The size of the first output's mode.
    std::pair<int, int> OutputModeSize()
    {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_Display, DefaultRootWindow(m_Display));
        if (!resources || resources->noutput < 1)
            return {0, 0};
        XRROutputInfo* output = XRRGetOutputInfo(m_Display, resources, resources->outputs[0]);
        XRRCrtcInfo* crtc = output && output->crtc ? XRRGetCrtcInfo(m_Display, resources, output->crtc) : nullptr;
        const std::pair<int, int> size = crtc ? std::pair<int, int>(int(crtc->width), int(crtc->height))
                                              : std::pair<int, int>(0, 0);
        if (crtc)
            XRRFreeCrtcInfo(crtc);
        if (output)
            XRRFreeOutputInfo(output);
        XRRFreeScreenResources(resources);
        return size;
    }
    // What a window manager sends when the user closes the window.
    void SendClose(Window window)
    {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_Display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(m_Display, "WM_DELETE_WINDOW", False));
        XSendEvent(m_Display, window, False, NoEventMask, &event);
        XFlush(m_Display);
    }

private:
    pid_t m_Pid = -1;
    std::string m_Name;
    Display* m_Display = nullptr;
};

// Waits, at most a generous while, until the condition holds.
bool WaitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class WindowedPlayerRunTest : public PlayerRunTest
{
protected:
    void SetUp() override
    {
        PlayerRunTest::SetUp();
        if (!display.IsOpen())
            GTEST_SKIP() << "Xvfb is not installed or did not start";
        fs::create_directories(dir.Path() / "config");
        fs::create_directories(dir.Path() / "runtime");
        fs::permissions(dir.Path() / "runtime", fs::perms::owner_all);
    }
    void TearDown() override
    {
        for (pid_t pid : started)
        {
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0)
            {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        PlayerRunTest::TearDown();
    }
    // The player on the virtual display, with preferences and the instance
    // lock in the test's folder.
    // hideEgl: the EGL loader finds no driver, as on a machine without one.
    pid_t Start(const std::vector<std::string>& options, const std::string& output, bool hideEgl = false)
    {
        const pid_t pid = fork();
        if (pid == 0)
        {
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            if (hideEgl)
                setenv("__EGL_VENDOR_LIBRARY_FILENAMES", (dir.Path() / "no-egl-vendor.json").c_str(), 1);
            setenv("DISPLAY", display.Name().c_str(), 1);
            setenv("XDG_CONFIG_HOME", (dir.Path() / "config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (dir.Path() / "runtime").c_str(), 1);
            std::vector<const char*> argv = {player.c_str()};
            for (const std::string& option : options)
                argv.push_back(option.c_str());
            argv.push_back(nullptr);
            execv(player.c_str(), const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        started.push_back(pid);
        return pid;
    }
    // The exit code, or -1 when the process did not end in time.
    static int WaitForExit(pid_t pid)
    {
        int status = 0;
        const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool LogHas(const std::string& log, const std::string& text)
    {
        return ReadFileText(log).find(text) != std::string::npos;
    }

    VirtualDisplay display;
    std::vector<pid_t> started;
};

constexpr const char* kWindowTitle = "Windowed Gannet";

void WindowedSettings(SceneObject& object)
{
    auto& settings = static_cast<ApplicationSettings&>(object);
    settings.publisherName = "Gannet Tests";
    settings.titleName = kWindowTitle;
    settings.configDialogMode = 0;
    settings.startWidth = 640;
    settings.startHeight = 480;
    settings.startFullScreen = false;
    settings.fullScreenToggleAllowed = true;
    settings.singleInstanceOnly = true;
}

// The first run takes the command line's size over the stored one, and the
// next one comes up at the size that run stored; there, Alt+Return takes the
// window to full screen, a second instance gives way, and closing the window
// ends the run through the quit sequence.
TEST_F(WindowedPlayerRunTest, WindowedRunsOnAVirtualDisplay)
{
    AddSettings(WindowedSettings);
    AddRuntime();
    const std::string log = dir / "run.log";
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    bool mapped = false;
    Window window = 0;
    const auto startAndFindWindow = [&](const std::vector<std::string>& options) -> pid_t
    {
        const pid_t pid = Start(options, dir / "first.txt");
        EXPECT_TRUE(WaitFor([&] { return LogHas(log, "The first frame ran."); }))
            << ReadFileText(log) << ReadFileText(dir / "first.txt");
        EXPECT_TRUE(LogHas(log, "The main window is shown.")) << ReadFileText(log);
        EXPECT_TRUE(WaitFor([&] { return (window = display.FindWindow(kWindowTitle)) != 0; }));
        EXPECT_TRUE(WaitFor([&] { return display.Geometry(window, x, y, width, height, mapped) && mapped; }));
        return pid;
    };

    pid_t run = startAndFindWindow(
        {"-logfile", log, "-screen-width", "800", "-screen-height", "600", "-screen-fullscreen", "0"});
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(height, 600u);
    display.SendClose(window);
    ASSERT_EQ(WaitForExit(run), 0) << ReadFileText(log) << ReadFileText(dir / "first.txt");

    run = startAndFindWindow({"-logfile", log});
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(height, 600u);
    // On the stored monitor (the only one), centred by the screen.
    EXPECT_EQ(x, (1280 - 800) / 2);
    EXPECT_EQ(y, (1024 - 600) / 2);

    display.SendAltReturn(window);
    EXPECT_TRUE(WaitFor([&] { return display.Geometry(window, x, y, width, height, mapped) && width == 1280u; }))
        << width << " x " << height;
    EXPECT_EQ(height, 1024u);

    // The second instance finds the first, brings it forward and gives way.
    const Window cover = display.Cover();
    ASSERT_NE(cover, 0u);
    EXPECT_FALSE(display.IsTopmost(window));
    const pid_t second = Start({"-nolog"}, dir / "second.txt");
    // It says so in a message box on the display (with GTK in the build),
    // which waits to be closed.
    if (HasDesktopDialogs())
    {
        Window box = 0;
        EXPECT_TRUE(WaitFor([&] { return (box = display.FindWindow(kFatalErrorCaption)) != 0; }))
            << ReadFileText(dir / "second.txt");
        if (box)
            display.SendClose(box);
    }
    EXPECT_EQ(WaitForExit(second), 1) << ReadFileText(dir / "second.txt");
    EXPECT_NE(ReadFileText(dir / "second.txt").find(kAlreadyRunningMessage), std::string::npos)
        << ReadFileText(dir / "second.txt");
    EXPECT_TRUE(display.IsTopmost(window));

    display.SendClose(window);
    EXPECT_EQ(WaitForExit(run), 0) << ReadFileText(log) << ReadFileText(dir / "first.txt");
    EXPECT_EQ(display.FindWindow(kWindowTitle), 0u);
}

// A project that allows OpenGL gets its window drawn through it: the window
// takes a context of its own at the start-up size, frames go on, and closing
// the window still ends the run cleanly.
TEST_F(WindowedPlayerRunTest, AWindowedRunDrawsThroughOpenGLWhenTheProjectAllowsIt)
{
    const char* reason = nullptr;
    if (!IsEglAvailable(&reason))
        GTEST_SKIP() << "no EGL driver can be reached here: " << (reason ? reason : "unknown");
    AddSettings(WindowedSettings,
                [](SceneObject& object)
                {
                    static_cast<FeatureSettingsManager&>(object).AddAllowedGraphicsInterface(kDeviceTypeOpenGLCore);
                });
    AddRuntime();
    const std::string log = dir / "run.log";
    const pid_t run = Start({"-logfile", log, "-screen-fullscreen", "0"}, dir / "out.txt");
    ASSERT_TRUE(WaitFor([&] { return LogHas(log, "The first frame ran."); }))
        << ReadFileText(log) << ReadFileText(dir / "out.txt");
    Window window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = display.FindWindow(kWindowTitle)) != 0; }));
    const std::string text = ReadFileText(log);
    EXPECT_NE(text.find("OpenGL device: OpenGL "), std::string::npos) << text;
    EXPECT_EQ(text.find("Could not set up the window"), std::string::npos) << text;
    EXPECT_EQ(text.find("null device"), std::string::npos) << text;

    display.SendClose(window);
    EXPECT_EQ(WaitForExit(run), 0) << ReadFileText(log) << ReadFileText(dir / "out.txt");
}

// A project that allows Vulkan and a command line that asks for it get the
// Vulkan device: its frames go on in the window, and closing the window ends
// the run cleanly.
TEST_F(WindowedPlayerRunTest, AWindowedRunAskingForVulkanRunsOnTheVulkanDevice)
{
    if (!PinLavapipe())
        GTEST_SKIP() << "Mesa's lavapipe is not installed";
    AddSettings(WindowedSettings,
                [](SceneObject& object)
                { static_cast<FeatureSettingsManager&>(object).AddAllowedGraphicsInterface(kDeviceTypeVulkan); });
    AddRuntime();
    const std::string log = dir / "vulkan.log";
    const pid_t run = Start({"-logfile", log, "-screen-fullscreen", "0", "-force-vulkan"}, dir / "out.txt");
    ASSERT_TRUE(WaitFor([&] { return LogHas(log, "The first frame ran."); }))
        << ReadFileText(log) << ReadFileText(dir / "out.txt");
    const std::string text = ReadFileText(log);
    EXPECT_NE(text.find("Vulkan renderer: "), std::string::npos) << text;
    EXPECT_EQ(text.find("null device"), std::string::npos) << text;
    EXPECT_EQ(text.find("Renderer: Null Device"), std::string::npos) << text;
    Window window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = display.FindWindow(kWindowTitle)) != 0; }));
    display.SendClose(window);
    EXPECT_EQ(WaitForExit(run), 0) << ReadFileText(log) << ReadFileText(dir / "out.txt");
}

// Exclusive full screen takes the display: the monitor runs at the mode
// while the player does, and has its own mode back once it has closed.
TEST_F(WindowedPlayerRunTest, AnExclusiveFullScreenRunSwitchesTheDisplayModeUntilItCloses)
{
    if (!PinLavapipe())
        GTEST_SKIP() << "Mesa's lavapipe is not installed";
    AddSettings(WindowedSettings,
                [](SceneObject& object)
                { static_cast<FeatureSettingsManager&>(object).AddAllowedGraphicsInterface(kDeviceTypeVulkan); });
    AddRuntime();
    ASSERT_TRUE(display.OfferMode(800, 600));
    const std::string log = dir / "exclusive.log";
    const pid_t run = Start({"-logfile", log, "-screen-fullscreen", "1", "-screen-width", "800", "-screen-height",
                             "600", "-force-vulkan"},
                            dir / "out.txt");
    ASSERT_TRUE(WaitFor([&] { return LogHas(log, "The first frame ran."); }))
        << ReadFileText(log) << ReadFileText(dir / "out.txt");
    EXPECT_EQ(display.OutputModeSize(), (std::pair<int, int>(800, 600))) << ReadFileText(log);
    Window window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = display.FindWindow(kWindowTitle)) != 0; }));
    display.SendClose(window);
    EXPECT_EQ(WaitForExit(run), 0) << ReadFileText(log) << ReadFileText(dir / "out.txt");
    EXPECT_EQ(display.OutputModeSize(), (std::pair<int, int>(1280, 1024)));
}

// A project that allows only a back end that cannot start here, whether its
// list or the command line asks for it, still runs its window, on the null
// device, with one line saying why: Direct3D 11 (Linux has no runtime for it)
// and an OpenGL device without an EGL driver.
TEST_F(WindowedPlayerRunTest, AWindowedRunWhoseBackEndCannotStartUsesTheNullDevice)
{
    struct Case
    {
        int32_t deviceType;
        const char* option;
        bool withoutEgl;
        const char* reason;
    };
    const Case cases[] = {
        {kDeviceTypeDirect3D11, "-force-d3d11", false, "Direct3D 11 is not available here (d3d11.so"},
        {kDeviceTypeOpenGLCore, "-force-glcore", true, "EGL cannot start here ("},
    };
    for (const Case& c : cases)
        for (const bool requested : {false, true})
        {
            SCOPED_TRACE(std::string(c.option) + (requested ? " on the command line" : " by the project's list"));
            AddSettings(WindowedSettings,
                        [&c](SceneObject& object)
                        {
                            static_cast<FeatureSettingsManager&>(object).AddAllowedGraphicsInterface(c.deviceType);
                        });
            AddRuntime();
            const std::string log = dir / (std::string(c.option + 1) + (requested ? "-forced.log" : "-listed.log"));
            std::vector<std::string> options = {"-logfile", log, "-screen-fullscreen", "0"};
            if (requested)
                options.push_back(c.option);
            const pid_t run = Start(options, dir / "out.txt", c.withoutEgl);
            ASSERT_TRUE(WaitFor([&] { return LogHas(log, "The first frame ran."); }))
                << ReadFileText(log) << ReadFileText(dir / "out.txt");
            const std::string text = ReadFileText(log);
            const size_t reason = text.find(c.reason);
            EXPECT_NE(reason, std::string::npos) << text;
            EXPECT_NE(text.find("): running on the null device.", reason), std::string::npos) << text;
            EXPECT_EQ(text.find("No graphics device could be created."), std::string::npos) << text;
            EXPECT_TRUE(LogHas(log, "Renderer: Null Device")) << text;
            Window window = 0;
            ASSERT_TRUE(WaitFor([&] { return (window = display.FindWindow(kWindowTitle)) != 0; }));
            display.SendClose(window);
            EXPECT_EQ(WaitForExit(run), 0) << ReadFileText(log) << ReadFileText(dir / "out.txt");
        }
}

// The project's show-splash switch decides whether a windowed run's first
// scene waits behind the splash phase; the first frame runs after it.
TEST_F(WindowedPlayerRunTest, TheSplashPhaseRunsBeforeTheFirstFrameOnlyWhenTheSettingsAskForIt)
{
    for (const bool shown : {true, false})
    {
        AddSettings(
            [shown](SceneObject& object)
            {
                WindowedSettings(object);
                static_cast<ApplicationSettings&>(object).splash.enabled = shown;
            });
        AddRuntime();
        const std::string log = dir / (shown ? "splash.log" : "plain.log");
        const pid_t run = Start({"-logfile", log, "-screen-fullscreen", "0"}, dir / "out.txt");
        ASSERT_TRUE(WaitFor([&] { return LogHas(log, "The first frame ran."); }))
            << ReadFileText(log) << ReadFileText(dir / "out.txt");
        const std::string text = ReadFileText(log);
        const size_t begun = text.find("The splash screen is shown.");
        const size_t over = text.find("The splash screen is over.");
        const size_t first = text.find("The first frame ran.");
        if (shown)
        {
            ASSERT_NE(begun, std::string::npos) << text;
            ASSERT_NE(over, std::string::npos) << text;
            EXPECT_LT(begun, over);
            EXPECT_LT(over, first);
        }
        else
        {
            EXPECT_EQ(begun, std::string::npos) << text;
            EXPECT_EQ(over, std::string::npos) << text;
        }
        Window window = 0;
        ASSERT_TRUE(WaitFor([&] { return (window = display.FindWindow(kWindowTitle)) != 0; }));
        display.SendClose(window);
        EXPECT_EQ(WaitForExit(run), 0) << ReadFileText(log) << ReadFileText(dir / "out.txt");
    }
}

// Closing the window while the first scene still waits behind the splash
// ends the run as usual.
TEST_F(WindowedPlayerRunTest, ClosingTheWindowDuringTheSplashEndsTheRun)
{
    AddSettings(
        [](SceneObject& object)
        {
            WindowedSettings(object);
            // A logo whose sprite does not exist still takes its (long) turn.
            static_cast<ApplicationSettings&>(object).splash.imageSequence.PushBack(SplashImageEntry{4242, 60.0f});
        });
    AddRuntime();
    const std::string log = dir / "run.log";
    const pid_t run = Start({"-logfile", log, "-screen-fullscreen", "0"}, dir / "out.txt");
    ASSERT_TRUE(WaitFor([&] { return LogHas(log, "The splash screen is shown."); }))
        << ReadFileText(log) << ReadFileText(dir / "out.txt");
    Window window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = display.FindWindow(kWindowTitle)) != 0; }));
    display.SendClose(window);
    EXPECT_EQ(WaitForExit(run), 0) << ReadFileText(log) << ReadFileText(dir / "out.txt");
    EXPECT_FALSE(LogHas(log, "The first frame ran."));
}

} // namespace
