#include "shell/QuitSequence.h"

#include "multiplayer/NetworkManager.h"
#include "network/WebRequestHandle.h"

#include "app/FrameHooks.h"
#include "app/JobSystem.h"
#include "app/ModuleInterfaces.h"
#include "app/SingleInstanceGuard.h"
#include "resources/objects/ObjectUnloading.h"
#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "core/threads/StartupCallbackTable.h"
#include "input/InputManager.h"
#include "object/EntityTestSupport.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "platform/window/WindowSystem.h"
#include "resources/AsyncLoader.h"
#include "resources/SceneManager.h"
#include "shell/MainLoop.h"
#include "shell/MainWindow.h"
#include "shell/ProgramEntry.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::vector<std::string>& Journal()
{
    static std::vector<std::string> journal;
    return journal;
}

bool g_ScriptCancels = false;

// The threads of this process that carry the job system's worker name (cut to
// the fifteen characters a thread name keeps).
int CountJobSystemWorkers()
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream file(task.path() / "comm");
        std::string name;
        std::getline(file, name);
        if (name.rfind("Job system work", 0) == 0)
            ++count;
    }
    return count;
}

// Worker threads name themselves once they run, and a joined thread may stay
// listed for a moment after its join: the count is waited for.
bool JobSystemWorkersBecome(bool present)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((CountJobSystemWorkers() > 0) != present)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A script's quit handler: notes who was asked and, when told to, takes the
// quit back by clearing both bytes.
void OnQuit(SceneObject* component, int32_t, MessageData*)
{
    Journal().push_back(std::string("asked ") + static_cast<Component*>(component)->GetEntity()->GetName());
    if (g_ScriptCancels)
        GetInputManager()->SetQuitRequested(false);
}

class RecordingAudio : public AudioModuleInterface
{
public:
    void StopStreamedTextures() override { Journal().push_back("audio stop"); }
};

class RecordingNetwork : public NetworkModuleInterface
{
public:
    void DisconnectManager(Manager& manager) override
    {
        Journal().push_back(std::string("disconnect ") + (&manager == GetManager(13) ? "13" : "14"));
    }
};

class QuitManager : public GlobalManager
{
    GANNET_CLASS(QuitManager, GlobalManager)
public:
    using GlobalManager::GlobalManager;
};

// The network managers of slots 13 and 14, noting their quit notification.
class QuitNetworkManager : public NetworkManager
{
    GANNET_CLASS(QuitNetworkManager, NetworkManager)
public:
    using NetworkManager::NetworkManager;
    void OnQuit() override { Journal().push_back("quit 13"); }
};

class QuitRegistryManager : public SecondaryNetworkManager
{
    GANNET_CLASS(QuitRegistryManager, SecondaryNetworkManager)
public:
    using SecondaryNetworkManager::SecondaryNetworkManager;
    void OnQuit() override { Journal().push_back("quit 14"); }
};

class QuitSequenceTest : public EntityFixture
{
protected:
    bool BuildBitsAtSetUp() const override { return false; }
    void RegisterMoreClasses() override
    {
        RegisterClass<Manager>({9, "Manager", "", true});
        RegisterClass<GlobalManager>({6, "GlobalManager", "", true});
        RegisterClass<QuitManager>({321, "QuitManager"});
        RegisterClass<NetworkManager>({149, "NetworkManager"});
        RegisterClass<SecondaryNetworkManager>({155, "SecondaryNetworkManager"});
        RegisterClass<QuitNetworkManager>({322, "QuitNetworkManager"});
        RegisterClass<QuitRegistryManager>({323, "QuitRegistryManager"});
    }
    void SetUp() override
    {
        EntityFixture::SetUp();
        GetMessageRegistry().RegisterHandler(ProbeComponent::GetClassTypeInfo(), kApplicationQuitMessage, OnQuit,
                                             nullptr);
        BuildBits();
        Journal().clear();
        g_ScriptCancels = false;
        DeleteSingleInstanceGuard();
        GetShellState() = ShellState();
        settings.emplace(MemoryCategory::Default, 0);
        input.emplace(MemoryCategory::Default, 0);
        SetManager(kApplicationSettingsSlot, &*settings);
        SetManager(1, &*input);
        SetAudioModule(&audio);
        SetNetworkModule(&network);
        // The start-up records of the layers this program links install their own shutdown
        // steps; they run first, so that the journal's steps below stand in for them.
        RunStartupCallbacks();
        ShutdownHooks& hooks = GetShutdownHooks();
        hooks.setApplicationStateQuietly = [](int32_t state) {
            Journal().push_back("state " + std::to_string(state));
        };
        hooks.releaseScreenForQuit = [] { Journal().push_back("screen released"); };
        hooks.finishGraphicsDevice = [] { Journal().push_back("device finished"); };
        hooks.destroyGraphicsDevice = [] { Journal().push_back("device destroyed"); };
        hooks.releaseRenderData = [] { Journal().push_back("render data"); };
        hooks.destroyScreenManager = [] { Journal().push_back("screen manager"); };
        GetEventCallbackLists().lists[kScenesUnloadedEventList].Register(&MarkScenesUnloaded, nullptr);
        GetEventCallbackLists().lists[kQuittingEventList].Register(&MarkQuitting, nullptr);
    }
    void TearDown() override
    {
        GetEventCallbackLists().lists[kScenesUnloadedEventList].Unregister(&MarkScenesUnloaded, nullptr);
        GetEventCallbackLists().lists[kQuittingEventList].Unregister(&MarkQuitting, nullptr);
        GetShutdownHooks() = ShutdownHooks();
        SetAudioModule(nullptr);
        SetNetworkModule(nullptr);
        for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
            SetManager(slot, nullptr);
        for (InstanceId id : owned)
        {
            if (SceneObject* object = FindLiveObject(id))
                DestroyObjectWithChecks(object, false);
        }
        input.reset();
        settings.reset();
        DeleteSingleInstanceGuard();
        GetShellState() = ShellState();
        EntityFixture::TearDown();
    }
    static void MarkScenesUnloaded() { Journal().push_back("scenes unloaded"); }
    static void MarkQuitting() { Journal().push_back("quitting"); }

    // An active entity with a quit handler, owned by the test unless the quit
    // takes it.
    Entity* Scripted(const char* name, Entity* parent = nullptr, bool active = true)
    {
        Entity* entity = Make<Entity>();
        entity->SetName(name);
        entity->AddComponent(Make<Transform>());
        entity->AddComponent(Make<ProbeComponent>());
        if (parent)
            Parent(parent, entity);
        if (active)
            entity->SetActive(true);
        owned.push_back(entity->GetInstanceId());
        return entity;
    }
    bool Alive(InstanceId id) const { return FindLiveObject(id) != nullptr; }

    std::optional<ApplicationSettings> settings;
    std::optional<InputManager> input;
    RecordingAudio audio;
    RecordingNetwork network;
    std::vector<InstanceId> owned;
};

using Lines = std::vector<std::string>;

TEST_F(QuitSequenceTest, EveryActiveEntityIsAskedAndOnlyAForcedQuitOverridesACancel)
{
    Entity* root = Scripted("root");
    Scripted("child", root);
    Scripted("asleep", nullptr, false);
    GetSceneManager()->CreateEmptyScene();

    g_ScriptCancels = true;
    EXPECT_FALSE(PrepareQuit(false));
    EXPECT_EQ(Journal(), (Lines{"asked root", "asked child"}));
    EXPECT_TRUE(Alive(owned[0]) && Alive(owned[1]));

    // Refused through the request: the paused state is undone.
    Journal().clear();
    EXPECT_FALSE(RequestQuit(false));
    EXPECT_EQ(Journal(), (Lines{"state 2", "asked root", "asked child", "state 0"}));

    // The hidden window going away forces the quit: it proceeds in its order.
    Journal().clear();
    EXPECT_TRUE(PrepareQuit(true));
    EXPECT_EQ(Journal(), (Lines{"asked root", "asked child", "audio stop", "screen released", "scenes unloaded"}));
    EXPECT_FALSE(Alive(owned[0]) || Alive(owned[1]) || Alive(owned[2]));
}

// A script that takes the quit back keeps every window and the run going.
TEST_F(QuitSequenceTest, RefusedQuitsKeepTheWindowsAndTheRun)
{
    Scripted("root");
    g_ScriptCancels = true;
    ShellState& shell = GetShellState();
    shell.running = true;

    EXPECT_FALSE(TryQuitFromWindow(true));
    EXPECT_TRUE(shell.running);
    EXPECT_FALSE(shell.quitAccepted);
    EXPECT_EQ(Journal(), (Lines{"state 2", "asked root", "state 0"}));

    // The script's own quit request, refused: the frame runs after all.
    FrameHook saved[kFrameHookCount];
    for (int hook = 1; hook <= kFrameHookCount; ++hook)
    {
        saved[hook - 1] = GetFrameHook(hook);
        SetFrameHook(hook, nullptr);
    }
    static int s_Frames = 0;
    s_Frames = 0;
    SetFrameHook(50, [] { ++s_Frames; });
    input->SetQuitRequested(true);
    FrameTick();
    EXPECT_EQ(s_Frames, 1);
    EXPECT_TRUE(shell.running);
    EXPECT_FALSE(shell.quitAccepted);
    for (int hook = 1; hook <= kFrameHookCount; ++hook)
        SetFrameHook(hook, saved[hook - 1]);

    // Closing the main window or the hidden window: both stay.
    ASSERT_NE(RegisterMainWindowClass(kMainWindowClassName, MainWindowProc, kMainWindowClassStyle), 0);
    WindowCreation creation;
    creation.className = kMainWindowClassName;
    void* window = CreateNativeWindow(creation);
    shell.mainWindow = window;
    EXPECT_EQ(MainWindowProc(window, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsNativeWindow(window));
    EXPECT_EQ(shell.mainWindow, window);
    HiddenWindow* hidden = CreateHiddenWindow("hidden");
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(HiddenWindowProc(hidden->window, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsNativeWindow(hidden->window));
    WindowMessage m;
    EXPECT_FALSE(PeekWindowMessage(m, true) && m.message == WM_QUIT);

    DestroyHiddenWindow(hidden);
    DestroyNativeWindow(window);
    UnregisterMainWindowClass(kMainWindowClassName);
    while (PeekWindowMessage(m, true))
    {
    }
}

TEST_F(QuitSequenceTest, AnUncancelledQuitStopsAudioNetworkScreenAndScenesInOrder)
{
    // Clearing one of the two bytes does not refuse the quit.
    Scripted("only");
    QuitNetworkManager* first = Make<QuitNetworkManager>();
    QuitRegistryManager* second = Make<QuitRegistryManager>();
    owned.push_back(first->GetInstanceId());
    owned.push_back(second->GetInstanceId());
    SetManager(13, first);
    SetManager(14, second);
    GetSceneManager()->CreateEmptyScene();

    EXPECT_TRUE(PrepareQuit(false));
    EXPECT_EQ(Journal(), (Lines{"asked only", "audio stop", "quit 13", "quit 14", "screen released",
                                "scenes unloaded"}));
    EXPECT_TRUE(input->IsQuitting() && input->IsQuitRequested());
    EXPECT_FALSE(Alive(owned[0]));
}

TEST_F(QuitSequenceTest, WithoutSettingsTheQuitIsAcceptedAtOnceAndTearsDownInOrder)
{
    Scripted("never asked");
    // Start-up ended before the settings file: no settings, no input manager.
    SetManager(kApplicationSettingsSlot, nullptr);
    SetManager(1, nullptr);
    EXPECT_TRUE(PrepareQuit(false));
    EXPECT_TRUE(Journal().empty());

    GetShellState().running = true;
    ShutdownEngine();
    EXPECT_EQ(Journal(), (Lines{"state 2", "quitting", "device finished", "render data", "screen manager",
                                "device destroyed"}));
    EXPECT_TRUE(GetShellState().quitAccepted);
    EXPECT_TRUE(GetShellState().engineShutDown);
    EXPECT_FALSE(GetShellState().running);
    // The teardown destroyed every object.
    EXPECT_FALSE(Alive(owned[0]));
}

TEST_F(QuitSequenceTest, TheShutdownEmptiesTheRingOfWebRequestsAndLeavesTheirUsersTheirHandles)
{
    Scripted("never asked");
    SetManager(kApplicationSettingsSlot, nullptr);
    SetManager(1, nullptr);
    // One only the ring holds any more, and one a user still holds.
    WebRequestHandle::Create(String("http://127.0.0.1/a"), 0, 0, 0, false);
    WebRequestHandle* held = WebRequestHandle::Create(String("http://127.0.0.1/b"), 0, 0, 0, false);
    held->AddReference();
    ASSERT_EQ(CountWebRequestsInList(), 2u);

    GetShellState().running = true;
    ShutdownEngine();
    EXPECT_EQ(CountWebRequestsInList(), 0u);
    EXPECT_FALSE(held->IsLinked());
    EXPECT_EQ(held->GetReferenceCount(), 1);
    held->Release();
}

TEST_F(QuitSequenceTest, APackageJobStillRunningAtTheQuitEndsBeforeTheLoaderGoes)
{
    Scripted("never asked");
    SetManager(kApplicationSettingsSlot, nullptr);
    SetManager(1, nullptr);
    // A package load's job finishing while the quit runs hands its load to the loader.
    static std::atomic<bool> started;
    static std::atomic<bool> quitting;
    static std::atomic<int> loaderStillThere;
    started = false;
    quitting = false;
    loaderStillThere = -1;
    auto markQuitting = [] { quitting = true; };
    GetEventCallbackLists().lists[kQuittingEventList].Register(+markQuitting, nullptr);
    // Start-up runs the job system; an earlier quit in this program may have
    // stopped it, and a stopped one drops the job.
    GetJobSystem()->Start();
    ASSERT_TRUE(JobSystemWorkersBecome(true));
    RunAsJob(
        [](void* loader)
        {
            started = true;
            while (!quitting)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            loaderStillThere = FindAsyncLoader() == loader ? 1 : 0;
        },
        GetAsyncLoader());
    // The job runs when the quit begins.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!started && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    if (!started)
        quitting = true;
    ASSERT_TRUE(started) << "the job system never ran the package job";
    GetShellState().running = true;
    ShutdownEngine();
    GetEventCallbackLists().lists[kQuittingEventList].Unregister(+markQuitting, nullptr);
    EXPECT_EQ(loaderStillThere.load(), 1) << "the loader was destroyed under a running package job";
    // The quit stopped the job system and joined its workers.
    EXPECT_FALSE(FindJobSystem()->IsStarted());
    EXPECT_TRUE(JobSystemWorkersBecome(false));
}

TEST_F(QuitSequenceTest, ShutdownRunsOnceAndDestroysTheDeviceAfterARefusal)
{
    Scripted("keeper");
    g_ScriptCancels = true;
    GetShellState().running = true;
    ShutdownEngine();
    EXPECT_EQ(Journal(), (Lines{"state 2", "asked keeper", "state 0", "device destroyed"}));
    EXPECT_FALSE(GetShellState().quitAccepted);
    EXPECT_FALSE(GetShellState().running);
    Journal().clear();
    ShutdownEngine();
    EXPECT_TRUE(Journal().empty());

    // A quit already accepted (a closed window, a script's quit) is not asked
    // for again: only the device goes.
    DeleteSingleInstanceGuard();
    GetShellState() = ShellState();
    GetShellState().quitAccepted = true;
    ShutdownEngine();
    ShutdownEngine();
    EXPECT_EQ(Journal(), (Lines{"device destroyed"}));
}

} // namespace
