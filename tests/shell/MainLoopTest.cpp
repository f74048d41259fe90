#include "app/CommandLineOptions.h"
#include "app/FeatureSettingsManager.h"
#include "app/FrameHooks.h"
#include "app/ModuleInterfaces.h"
#include "app/SharedOperations.h"
#include "app/SingleInstanceGuard.h"
#include "app/SplashScreen.h"
#include "app/TimeManager.h"
#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/DisplayManager.h"
#include "input/InputManager.h"
#include "object/ObjectTestSupport.h"
#include "platform/window/InputWindowServices.h"
#include "platform/window/WindowSystem.h"
#include "platform/windows/InputWindowSystem.h"
#include "platform/windows/MonitorTable.h"
#include "shell/MainLoop.h"
#include "shell/MainWindow.h"
#include "shell/ProgramEntry.h"
#include "support/LogCapture.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

// One list for all recorders, so a test can compare the order of calls across audio, callbacks,
// services and device. Most of the callbacks are plain functions and need it to be global.
std::vector<std::string> s_Calls;

void Record(const std::string& call)
{
    s_Calls.push_back(call);
}

class RecordingAudio : public AudioModuleInterface
{
public:
    bool SetSystemPause(bool muted) override
    {
        Record(muted ? "mute" : "unmute");
        return muted;
    }
};

// The two flags let a test change the module's answers while it is installed.
class RecordingVr : public VrModuleInterface
{
public:
    bool KeepsRunning() override { return keepsRunning; }
    bool AllowsStateChange(int32_t) override { return allows; }
    void OnPaused(bool paused) override { Record(paused ? "vr paused" : "vr resumed"); }
    bool keepsRunning = false;
    bool allows = true;
};

// The type given here chooses the branch the window procedure takes, for example closing under
// OpenGL or a display change under Direct3D. No real device is made.
class RecordingDevice : public GraphicsDevice
{
public:
    explicit RecordingDevice(int32_t type) { SetDeviceType(type); }
    void BeginFrame() override { Record("begin frame"); }
    void EndFrame() override { Record("end frame"); }
    void Present(uint32_t) override { Record("present"); }
};

// Reports a fixed size of 640x480 unless a test changes the fields. SetResolution records the
// request but leaves width and height alone, so the screen's size stays the same afterwards.
class TestScreen : public DisplayManager
{
public:
    void ApplyResolutionNow(int32_t, int32_t, bool, int32_t) override {}
    bool SetResolution(int32_t width, int32_t height, bool, int32_t) override
    {
        Record("set resolution " + std::to_string(width) + "x" + std::to_string(height));
        return true;
    }
    void QueryCurrentResolution(Resolution& out) const override { out = Resolution{width, height, 60}; }
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    bool IsFullScreen() const override { return fullScreen; }
    int32_t width = 640;
    int32_t height = 480;
    bool fullScreen = false;
};

// Number of frames that reached hook 50. A tick that is paused, refused or drawn by the splash
// leaves it unchanged.
int s_Ticks = 0;

void OnScreenOrFocusChanged(bool paused)
{
    Record(paused ? "list 24 paused" : "list 24 resumed");
}

void OnPausedFrame()
{
    Record("list 25");
}

class MainLoopTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        s_Calls.clear();
        s_Ticks = 0;
        ShellState& shell = GetShellState();
        // The shell state is global and quit tests change it, so the flags are set one by one to a
        // running, unfocused program with a window.
        shell.running = true;
        shell.quitAccepted = shell.engineShutDown = shell.splashActive = false;
        shell.appActive = shell.minimised = shell.childWindow = shell.windowless = false;
        shell.modalMoveTimer = 0;
        SetApplicationStateValue(kApplicationRunning);
        // Heap objects like the engine's own: an accepted quit in a child
        // process destroys them as it destroys every object.
        features = NewTagged<FeatureSettingsManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        settings = NewTagged<ApplicationSettings>(MemoryCategory::Default, MemoryCategory::Default, 0);
        time = NewTagged<TimeManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        SetManager(kFeatureSettingsSlot, features);
        SetManager(kApplicationSettingsSlot, settings);
        SetManager(kTimeManagerSlot, time);
        SetAudioModule(&audio);
        ApplicationStateServices& services = GetApplicationStateServices();
        // Replaced as a whole first, so that callbacks from an earlier test are gone and the
        // optional ones are null.
        services = ApplicationStateServices();
        services.broadcastPause = [](bool paused) { Record(paused ? "broadcast paused" : "broadcast resumed"); };
        services.broadcastFocus = [](bool focused) { Record(focused ? "focus" : "no focus"); };
        GetEventCallbackLists().lists[kScreenOrFocusChangedList].Register(&OnScreenOrFocusChanged, nullptr);
        GetEventCallbackLists().lists[kPausedFrameList].Register(&OnPausedFrame, nullptr);
        // Hook numbers start at 1 and the array at 0, so hook 50 is kept in saved[49]. Clearing
        // them lets a test see just the hooks it sets itself.
        for (int hook = 1; hook <= kFrameHookCount; ++hook)
        {
            saved[hook - 1] = GetFrameHook(hook);
            SetFrameHook(hook, nullptr);
        }
        // Set after the clearing loop, which would otherwise remove it again.
        SetFrameHook(50, [] { ++s_Ticks; });
        InstallInputWindowServices();
        ASSERT_NE(RegisterMainWindowClass(kMainWindowClassName, MainWindowProc, kMainWindowClassStyle), 0);
        WindowCreation creation;
        creation.className = kMainWindowClassName;
        creation.width = 200;
        creation.height = 100;
        window = CreateNativeWindow(creation);
        shell.mainWindow = window;
        BindScreenToWindow(window);
        // Creating the window can leave messages in the queue. They are removed so that a test
        // sees just what it posts.
        Drain();
    }
    // The window goes before its class, since Windows does not unregister a class that still has
    // windows. The managers leave their slots before they are deleted, so no slot points to freed
    // memory.
    void TearDown() override
    {
        ShellState& shell = GetShellState();
        // The window may already be gone, so the handle is checked before it is destroyed.
        if (IsNativeWindow(window))
            DestroyNativeWindow(window);
        shell.mainWindow = nullptr;
        UnregisterMainWindowClass(kMainWindowClassName);
        Drain();
        for (int hook = 1; hook <= kFrameHookCount; ++hook)
            SetFrameHook(hook, saved[hook - 1]);
        GetEventCallbackLists().lists[kScreenOrFocusChangedList].Unregister(&OnScreenOrFocusChanged);
        GetEventCallbackLists().lists[kPausedFrameList].Unregister(&OnPausedFrame);
        GetApplicationStateServices() = ApplicationStateServices();
        GetMainWindowServices() = MainWindowServices();
        SetInputWindowSystem(nullptr);
        SetAudioModule(nullptr);
        SetVrModule(nullptr);
        SetGraphicsDevice(nullptr);
        SetDisplayManager(nullptr);
        SetManager(kInputManagerSlot, nullptr);
        // Some tests have already unregistered the settings or the features. The objects still
        // belong to the fixture and are deleted below in either case.
        UnregisterManager(time);
        UnregisterManager(settings);
        UnregisterManager(features);
        DeleteTagged(time, MemoryCategory::Default);
        DeleteTagged(settings, MemoryCategory::Default);
        DeleteTagged(features, MemoryCategory::Default);
        shell.running = shell.quitAccepted = shell.engineShutDown = false;
        SetApplicationStateValue(kApplicationRunning);
        SetBatchMode(false);
        ObjectSystemTest::TearDown();
    }
    // Throws the queued messages away without dispatching them, so no window procedure sees them.
    static void Drain()
    {
        WindowMessage m;
        while (PeekWindowMessage(m, true))
        {
        }
    }
    // Looks for a quit message and removes whatever stands before it in the queue. The code is
    // written just when one is found, so callers start it at -1 to tell the cases apart.
    static bool QuitPosted(int32_t& code)
    {
        WindowMessage m;
        while (PeekWindowMessage(m, true))
        {
            if (m.message == WM_QUIT)
            {
                code = int32_t(m.wParam);
                return true;
            }
        }
        return false;
    }
    // Calls the window procedure directly instead of posting, so the answer comes back at once and
    // the queue is left alone.
    intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        return MainWindowProc(window, message, wParam, lParam);
    }

    // The three managers are created in SetUp and owned by the fixture, also while a test has one
    // unregistered.
    FeatureSettingsManager* features = nullptr;
    ApplicationSettings* settings = nullptr;
    TimeManager* time = nullptr;
    RecordingAudio audio;
    FrameHook saved[kFrameHookCount] = {};
    void* window = nullptr;
};

using Calls = std::vector<std::string>;

// An accepted quit tears the engine down, the test's own managers with it: its
// checks run in a child process, which reports through its exit code.
#define EXPECT_IN_CHILD_PROCESS(body)                                                                        \
    do                                                                                                       \
    {                                                                                                        \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                      \
        EXPECT_EXIT(                                                                                         \
            {                                                                                                \
                body;                                                                                        \
                std::fflush(nullptr);                                                                        \
                std::_Exit(::testing::Test::HasFailure() ? 1 : 0);                                           \
            },                                                                                               \
            ::testing::ExitedWithCode(0), "");                                                               \
    } while (0)

TEST_F(MainLoopTest, StateChangesFollowTheirRules)
{
    struct Case
    {
        int32_t from;
        int32_t to;
        bool notify;
        bool video;
        int32_t expected;
        Calls calls;
    };
    // State 0 is running, 1 inactive and 2 paused. Inactive mutes the sound but sends no messages;
    // these come with a pause or a resume, and just when notify is set. In the last row a paused
    // application asked to become inactive stays at 2.
    const Case cases[] = {
        {0, 1, true, false, 1, {"mute"}},
        {1, 2, true, false, 2, {"mute", "list 24 paused", "broadcast paused"}},
        {2, 0, true, false, 0, {"unmute", "list 24 resumed", "broadcast resumed"}},
        {2, 0, false, false, 0, {"unmute"}},
        // The video module may keep the sound muted after a resume.
        {2, 0, true, true, 0, {"mute", "list 24 resumed", "broadcast resumed"}},
        {1, 0, true, false, 0, {"unmute", "list 24 resumed", "broadcast resumed"}},
        // No change: the same state, and 2 back to 1.
        {1, 1, true, false, 1, {}},
        {2, 1, true, false, 2, {}},
    };
    for (const Case& c : cases)
    {
        SetApplicationStateValue(c.from);
        GetApplicationStateServices().videoKeepsMuted = nullptr;
        if (c.video)
            GetApplicationStateServices().videoKeepsMuted = [] { return true; };
        s_Calls.clear();
        SetApplicationState(c.to, c.notify);
        EXPECT_EQ(GetApplicationState(), c.expected) << c.from << " -> " << c.to;
        EXPECT_EQ(s_Calls, c.calls) << c.from << " -> " << c.to;
        // SetApplicationStateValue stores the number without touching the time manager, so its
        // pause flag means something just after a real change.
        if (c.expected != c.from)
        {
            EXPECT_EQ(time->IsPaused(), c.expected == kApplicationPaused);
        }
    }

    // Without feature settings nothing changes.
    UnregisterManager(features);
    SetApplicationStateValue(0);
    s_Calls.clear();
    SetApplicationState(2, true);
    EXPECT_EQ(GetApplicationState(), 0);
    EXPECT_TRUE(s_Calls.empty());
}

namespace
{
// Seconds reported by the test's clock. It is global because the clock function cannot capture
// anything.
double s_FakeClock = 0.0;
}

TEST_F(MainLoopTest, TheFrameAfterAResumeAdvancesByTheNominalDeltaAndNotByThePause)
{
    SetTimeManagerClock([] { return s_FakeClock; }, [](double) {});
    s_FakeClock = 0.0;
    // Three updates bring the manager past its special first frames and up to 0.05 seconds, so
    // that the later step shows the effect of the resume alone.
    time->ResetTime(true);
    time->Update();
    time->Update();
    s_FakeClock = 0.05;
    time->Update();
    SetApplicationStateValue(kApplicationRunning);
    SetApplicationState(kApplicationPaused, false);
    // The pause lasts from 0.05 to 10 seconds. Without the resume rule the next update would see a
    // gap of 9.95 seconds.
    s_FakeClock = 10.0;
    SetApplicationState(kApplicationRunning, false);
    const double before = time->GetDynamicTimeAsDouble();
    time->Update();
    // Not the pause clamped to the maximum allowed timestep.
    EXPECT_NEAR(time->GetDynamicTimeAsDouble() - before, double(kNominalFrameDelta), 1e-6);
    // Running in the background after a pause resumes the same way.
    SetApplicationState(kApplicationPaused, false);
    s_FakeClock = 20.0;
    // Turned off first, so that switching it on below is a change made while the application is
    // paused.
    settings->runWhenInactive = false;
    SetRunInBackground(true);
    const double later = time->GetDynamicTimeAsDouble();
    time->Update();
    EXPECT_NEAR(time->GetDynamicTimeAsDouble() - later, double(kNominalFrameDelta), 1e-6);
    // Gives the time manager its normal clock back, since the fake one would stand still for later
    // tests.
    SetTimeManagerClock(nullptr, nullptr);
}

TEST_F(MainLoopTest, TheVrModuleMayVetoAndHearsAboutPauses)
{
    RecordingVr vr;
    SetVrModule(&vr);
    SetApplicationState(2, true);
    EXPECT_EQ(s_Calls, (Calls{"mute", "list 24 paused", "broadcast paused", "vr paused"}));
    vr.allows = false;
    // The module refuses the change, so the state remains paused although a resume was asked for.
    SetApplicationState(0, true);
    EXPECT_EQ(GetApplicationState(), 2);

    // Either the module or the setting is enough to keep the program running in the background.
    // Once the settings manager is gone, the answer falls back to false.
    vr.keepsRunning = true;
    EXPECT_TRUE(IsRunningInBackground());
    vr.keepsRunning = false;
    EXPECT_FALSE(IsRunningInBackground());
    settings->runWhenInactive = true;
    EXPECT_TRUE(IsRunningInBackground());
    UnregisterManager(settings);
    EXPECT_FALSE(IsRunningInBackground());
    EXPECT_FALSE(GetRunInBackground());
}

TEST_F(MainLoopTest, RunningInTheBackgroundResumesAPausedApplication)
{
    SetApplicationStateValue(kApplicationPaused);
    // Storing the state value does not pause the time manager, so it is paused by hand to match.
    time->SetPaused(true);
    // Switching the option off, or leaving it off, must not resume anything.
    SetRunInBackground(false);
    EXPECT_TRUE(s_Calls.empty());
    SetRunInBackground(true);
    EXPECT_TRUE(GetRunInBackground());
    EXPECT_EQ(GetApplicationState(), kApplicationRunning);
    EXPECT_FALSE(time->IsPaused());
    EXPECT_EQ(s_Calls, (Calls{"unmute", "list 24 resumed", "broadcast resumed"}));
    // Turning it off again only stores the choice.
    s_Calls.clear();
    SetRunInBackground(false);
    EXPECT_FALSE(GetRunInBackground());
    EXPECT_TRUE(s_Calls.empty());
}

TEST_F(MainLoopTest, FrameTickRunsTheHooksBetweenTheInputBracket)
{
    // Set to the opposite of what the window calls for, so the check after the tick shows that the
    // frame wrote the flag anew.
    SetBatchMode(true);
    GetFrameTickFlag() = 0;
    FrameTick();
    EXPECT_EQ(s_Ticks, 1);
    // The batch flag follows the window-less state each frame.
    EXPECT_FALSE(IsBatchMode());
    EXPECT_EQ(GetFrameTickFlag(), 1);

    // Inactive: the tick pauses and still runs this frame; paused: only list 25.
    SetApplicationStateValue(kApplicationInactive);
    FrameTick();
    EXPECT_EQ(GetApplicationState(), kApplicationPaused);
    EXPECT_EQ(s_Ticks, 2);
    s_Calls.clear();
    FrameTick();
    EXPECT_EQ(s_Ticks, 2);
    EXPECT_EQ(s_Calls, Calls{"list 25"});

    // An accepted quit stops the tick before the hooks and before the paused-frame callbacks, even
    // though the state is running.
    GetShellState().quitAccepted = true;
    SetApplicationStateValue(kApplicationRunning);
    s_Calls.clear();
    FrameTick();
    EXPECT_EQ(s_Ticks, 2);
    EXPECT_TRUE(s_Calls.empty());
}

TEST_F(MainLoopTest, AScriptQuitIsAcceptedAndPostsTheQuitMessage)
{
    // The child runs the test again from its start, with its own SetUp, so the window and the
    // managers exist there too. The count of 0 at the end shows that the quit is handled before
    // the hooks.
    EXPECT_IN_CHILD_PROCESS({
        InputManager* input = NewTagged<InputManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        SetManager(kInputManagerSlot, input);
        input->SetQuitRequested(true);
        FrameTick();
        int32_t code = -1;
        EXPECT_TRUE(GetShellState().quitAccepted);
        EXPECT_TRUE(QuitPosted(code));
        EXPECT_EQ(code, 0);
        EXPECT_EQ(s_Ticks, 0);
    });
}

TEST_F(MainLoopTest, ANestedFrameIsRefusedAndTheOuterFrameGoesOn)
{
    // Hook 40 comes before hook 50. The count of 1 therefore shows that the outer frame went on
    // after the refused inner one, and that the inner one did not reach hook 50.
    SetFrameHook(40, [] { FrameTick(); });
    LogCapture log;
    FrameTick();
    EXPECT_EQ(s_Ticks, 1);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kFrameHookReentryLine);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
}

TEST_F(MainLoopTest, TheLoopPeeksOnlyWhileFramesMustGoOn)
{
    struct Case
    {
        bool active;
        bool background;
        int32_t state;
        bool peeks;
    };
    // Frames must go on while the program has the focus, may run in the background, or is inactive
    // and still has to reach the pause. The last two rows wait for a message instead.
    const Case cases[] = {
        {true, false, 0, true},  {false, true, 0, true},  {false, false, 1, true},
        {false, false, 0, false}, {false, false, 2, false},
    };
    for (const Case& c : cases)
    {
        GetShellState().appActive = c.active;
        settings->runWhenInactive = c.background;
        SetApplicationStateValue(c.state);
        s_Ticks = 0;
        // Queued before the loop starts, so the loop ends by itself and returns this code.
        PostQuitMessageCode(7);
        EXPECT_EQ(RunMainLoop(), 7);
        // A peek takes the quit message at once; a wait returns it, and the
        // loop ticks once more before it ends.
        EXPECT_EQ(s_Ticks, c.peeks || c.state == 2 ? 0 : 1) << c.active << c.background << c.state;
    }
}

TEST_F(MainLoopTest, TheLoopTicksWhenIdleKillsTheMoveTimerAndKeepsThePeriodBracket)
{
    ShellState& shell = GetShellState();
    shell.appActive = true;
    // The interval of 100000 ms is far longer than the test, so the timer does not fire. It is
    // there for the loop to kill.
    shell.modalMoveTimer = uint32_t(SetThreadTimer(window, 3, 100000, ModalMoveTimerProc));
    // Static because the hook below has no captures and so cannot reach a plain local.
    static int s_Depth = 0;
    // Runs after hook 50 in the same frame, so the count already includes the current frame. The
    // quit is posted in the third one.
    SetFrameHook(51,
                 []
                 {
                     s_Depth = GetTimerPeriodDepth();
                     if (s_Ticks == 3)
                         PostQuitMessageCode(5);
                 });
    // Gives the loop an ordinary message to handle before it becomes idle.
    PostWindowMessage(window, WM_NULL, 0, 0);
    EXPECT_EQ(RunMainLoop(), 5);
    EXPECT_EQ(s_Ticks, 3);
    // Inside the loop the timer period was requested once, and after the loop the request is given
    // back.
    EXPECT_EQ(s_Depth, 1);
    EXPECT_EQ(GetTimerPeriodDepth(), 0);
    EXPECT_EQ(shell.modalMoveTimer, 0u);
    // Killing the timer fails here because the loop has already done it.
    EXPECT_FALSE(KillThreadTimer(window, 3));
}

TEST_F(MainLoopTest, WindowMessagesWithFixedAnswers)
{
    EXPECT_EQ(Send(WM_ERASEBKGND), 1);
    EXPECT_EQ(Send(WM_WINDOWPOSCHANGING), 0);
    // Windows uses the low four bits of this parameter itself. The added 5 checks that they are
    // masked off before the command is compared.
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_KEYMENU | 5), 0);
    // The single-instance guard answers its own message before anything else.
    const uint32_t probe = GetSingleInstanceGuard().GetMessage();
    ASSERT_NE(probe, 0u);
    EXPECT_EQ(Send(probe), intptr_t(probe));
    // Starts with zeros, so the limits read below must come from the window procedure.
    MinMaxInfo info = {};
    Send(WM_GETMINMAXINFO, 0, intptr_t(reinterpret_cast<uintptr_t>(&info)));
    EXPECT_EQ(info.minTrackSize[0], kMinimumTrackingSize);
    EXPECT_EQ(info.minTrackSize[1], kMinimumTrackingSize);

    // Pressing the title bar starts the 10 ms frame timer once.
    Send(WM_NCLBUTTONDOWN);
    const uint32_t timer = GetShellState().modalMoveTimer;
    EXPECT_NE(timer, 0u);
    // A second press must keep the running timer rather than start another one, whose predecessor
    // could no longer be killed.
    Send(WM_NCLBUTTONDOWN);
    EXPECT_EQ(GetShellState().modalMoveTimer, timer);
    // While the system's move loop holds the thread, the timer ticks frames.
    for (int tick = 1; tick <= 2; ++tick)
    {
        WindowMessage m;
        ASSERT_TRUE(WaitWindowMessage(m));
        ASSERT_EQ(m.message, WM_TIMER);
        DispatchWindowMessageToProcedure(m);
        EXPECT_EQ(s_Ticks, tick);
    }
    // Succeeds just when the timer is still alive, and keeps it from posting further ticks.
    EXPECT_TRUE(KillThreadTimer(window, timer));
}

TEST_F(MainLoopTest, DestroyAndCloseEndTheRun)
{
    // Sent directly, so the window itself remains and can be used in the second half of the test.
    Send(WM_DESTROY);
    int32_t code = -1;
    EXPECT_TRUE(GetShellState().quitAccepted);
    EXPECT_FALSE(GetShellState().running);
    EXPECT_TRUE(QuitPosted(code));

    // Close after an accepted quit: the window goes, and the class with it.
    GetShellState().quitAccepted = false;
    GetShellState().running = true;
    // The close shuts down the engine, so it cannot run beside the other tests. The device type is
    // what brings the early shutdown that the checks look for.
    EXPECT_IN_CHILD_PROCESS({
        RecordingDevice device(kDeviceTypeOpenGLCore);
        SetGraphicsDevice(&device);
        EXPECT_EQ(Send(WM_CLOSE), 0);
        EXPECT_TRUE(GetShellState().quitAccepted);
        // An OpenGL context goes before its window.
        EXPECT_TRUE(GetShellState().engineShutDown);
        EXPECT_FALSE(IsNativeWindow(window));
        EXPECT_EQ(GetShellState().mainWindow, nullptr);
        EXPECT_FALSE(IsWindowClassRegistered(kMainWindowClassName));
        EXPECT_TRUE(QuitPosted(code));
    });
}

TEST_F(MainLoopTest, TryQuitFromWindowAnswersOnceAQuitIsUnderWay)
{
    // The argument decides whether a quit message is posted: with false the quit is accepted but
    // the queue stays empty. Each variant needs a child of its own, since an accepted quit can be
    // tried just once per process.
    EXPECT_IN_CHILD_PROCESS({
        EXPECT_TRUE(TryQuitFromWindow(false));
        int32_t code = -1;
        EXPECT_FALSE(QuitPosted(code));
        EXPECT_TRUE(GetShellState().quitAccepted);
    });
    EXPECT_IN_CHILD_PROCESS({
        int32_t code = -1;
        EXPECT_TRUE(TryQuitFromWindow(true));
        EXPECT_TRUE(QuitPosted(code));
    });
    // Once a quit was accepted, or the engine is down, the answer is yes as
    // it stands, without asking again.
    GetShellState().quitAccepted = true;
    EXPECT_TRUE(TryQuitFromWindow(true));
    GetShellState().quitAccepted = false;
    // Tried with the accepted flag off, to show that the engine being down is enough on its own.
    // The flag must stay off and no message may be posted.
    GetShellState().engineShutDown = true;
    EXPECT_TRUE(TryQuitFromWindow(true));
    EXPECT_FALSE(GetShellState().quitAccepted);
    int32_t code = -1;
    EXPECT_FALSE(QuitPosted(code));
}

TEST_F(MainLoopTest, SizesReachTheScreenAtLeastOneByOne)
{
    // The screen is made on the heap and deleted by the test, after its slot has been cleared.
    TestScreen* screen = NewTagged<TestScreen>(MemoryCategory::Default);
    SetDisplayManager(screen);
    RecordingDevice device(kDeviceTypeNull);
    SetGraphicsDevice(&device);
    GetMainWindowServices().windowResized = [](int32_t w, int32_t h)
    {
        Record("resized " + std::to_string(w) + "x" + std::to_string(h) +
               (GetWindowResizeInProgress() ? " in progress" : ""));
    };
    // Minimising sets the flag but reports no size, so it leaves no entry in the list checked
    // below.
    Send(WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_TRUE(GetShellState().minimised);
    // Ends the minimised state with a size of 0 by 0, which is raised to 1 by 1.
    Send(WM_SIZE, 0, 0);
    EXPECT_FALSE(GetShellState().minimised);
    // The same size as the screen's, windowed: nothing to do.
    Send(WM_SIZE, 0, intptr_t((480 << 16) | 640));
    // The size and move loop ends: the client rectangle.
    Send(WM_EXITSIZEMOVE);
    EXPECT_EQ(s_Calls, (Calls{"resized 1x1 in progress", "resized 200x100 in progress"}));
    EXPECT_EQ(GetWindowResizeInProgress(), 0);
    SetGraphicsDevice(nullptr);
    SetDisplayManager(nullptr);
    DeleteTagged(screen, MemoryCategory::Default);
}

TEST_F(MainLoopTest, ActivationPausesAndMinimisesAFullScreenWindow)
{
    TestScreen* screen = NewTagged<TestScreen>(MemoryCategory::Default);
    SetDisplayManager(screen);
    screen->fullScreen = true;
    // Both values of the option run on the same window, so each round first shows the window
    // normally again.
    for (bool stayVisible : {false, true})
    {
        settings->stayVisibleWhenInactive = stayVisible;
        ShowNativeWindow(window, kShowNormal);
        Send(WM_ACTIVATE, 1);
        EXPECT_TRUE(GetShellState().appActive);
        EXPECT_TRUE(screen->HasFocus());
        Send(WM_ACTIVATE, 0);
        EXPECT_FALSE(GetShellState().appActive);
        EXPECT_FALSE(screen->HasFocus());
        EXPECT_EQ(GetApplicationState(), kApplicationInactive);
        EXPECT_EQ(GetWindowShowMode(window), stayVisible ? kShowNormal : kShowMinimized);
        Send(WM_ACTIVATE, 1);
        EXPECT_EQ(GetApplicationState(), kApplicationRunning);
        // Leaves the program unfocused, so that the next activation is a real change.
        Send(WM_ACTIVATE, 0);
    }
    // Running in the background: losing the focus does not pause.
    settings->runWhenInactive = true;
    Send(WM_ACTIVATE, 1);
    Send(WM_ACTIVATE, 0);
    EXPECT_EQ(GetApplicationState(), kApplicationRunning);
    SetDisplayManager(nullptr);
    DeleteTagged(screen, MemoryCategory::Default);
}

TEST_F(MainLoopTest, PaintRedrawsOnlyWhilePaused)
{
    RecordingDevice device(kDeviceTypeNull);
    SetGraphicsDevice(&device);
    GetApplicationStateServices().renderPausedFrame = [] { Record("paused frame"); };
    EXPECT_EQ(Send(WM_PAINT), 0);
    EXPECT_TRUE(s_Calls.empty());
    SetApplicationStateValue(kApplicationPaused);
    EXPECT_EQ(Send(WM_PAINT), 0);
    EXPECT_EQ(s_Calls, (Calls{"begin frame", "paused frame", "end frame", "present"}));
    // The message must mark the window as drawn, or Windows would keep asking for a repaint.
    EXPECT_FALSE(IsWindowPaintPending(window));
    SetGraphicsDevice(nullptr);
}

// While the splash runs, each tick draws a splash frame (clearing while the
// logos run) instead of running the frame hooks; once it is done, frames run.
// A paint while paused draws a splash frame too.
TEST_F(MainLoopTest, TheSplashPhaseDrawsSplashFramesUntilItIsDoneAndThenFramesRun)
{
    GetSplashScreenHooks().drawFrame = [](const SplashScreen&, double, bool clear) {
        Record(clear ? "splash frame, cleared" : "splash frame");
    };
    ShellState& shell = GetShellState();
    // Switches the tick from frames to the splash. The loop further down waits for the shell to
    // clear it.
    shell.splashActive = true;
    // No logos and no engine logo: the first frame ends the logos.
    BeginSplashScreen();
    FrameTick();
    EXPECT_EQ(s_Calls, Calls{"splash frame, cleared"});
    EXPECT_EQ(s_Ticks, 0);
    EXPECT_TRUE(shell.splashActive) << "the fade-out still runs";

    SetApplicationStateValue(kApplicationPaused);
    s_Calls.clear();
    EXPECT_EQ(Send(WM_PAINT), 0);
    // No device frame is opened or presented here; the splash frame is the whole answer to the
    // paint.
    EXPECT_EQ(s_Calls, Calls{"splash frame"});
    SetApplicationStateValue(kApplicationRunning);

    // The fade-out follows the real clock. The limit of five seconds turns a splash that does not
    // end into a failed check instead of a hang.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (shell.splashActive && std::chrono::steady_clock::now() < end)
    {
        s_Calls.clear();
        FrameTick();
        EXPECT_EQ(s_Calls, Calls{"splash frame"});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(shell.splashActive);
    // The tick that ended the splash still drew a splash frame, so hook 50 has not run yet.
    EXPECT_EQ(s_Ticks, 0);
    s_Calls.clear();
    FrameTick();
    EXPECT_EQ(s_Ticks, 1);
    EXPECT_TRUE(s_Calls.empty());
    SplashScreen::End();
    GetSplashScreenHooks() = {};
}

TEST_F(MainLoopTest, AltReturnTogglesFullScreenOnlyWhenAllowed)
{
    TestScreen* screen = NewTagged<TestScreen>(MemoryCategory::Default);
    SetDisplayManager(screen);
    struct Case
    {
        uintptr_t key;
        bool repeat;
        bool child;
        bool allowed;
        bool toggles;
    };
    const Case cases[] = {
        {uintptr_t(VK_RETURN), false, false, true, true}, {uintptr_t(VK_RETURN), true, false, true, false},
        {uintptr_t(VK_RETURN), false, true, true, false}, {uintptr_t(VK_RETURN), false, false, false, false},
        {uintptr_t(VK_SPACE), false, false, true, false},
    };
    for (const Case& c : cases)
    {
        // Clears the pending request left by the case before. The screen is windowed, so a pending
        // full-screen value of 1 can then just come from the toggle.
        screen->RequestResolution(-1, -1, false, -1);
        GetShellState().childWindow = c.child;
        settings->fullScreenToggleAllowed = c.allowed;
        // The previous-state bit marks a repeat of a key that is being held. Without that check,
        // holding the keys down would switch back and forth.
        Send(WM_SYSKEYDOWN, c.key, c.repeat ? intptr_t(kKeyPreviousStateBit) : 0);
        EXPECT_EQ(screen->GetPendingFullScreen() == 1, c.toggles) << c.key << c.repeat << c.child << c.allowed;
    }
    SetDisplayManager(nullptr);
    DeleteTagged(screen, MemoryCategory::Default);
}

TEST_F(MainLoopTest, DisplayChangesOnlyForTheFullScreenWindowStyles)
{
    TestScreen* screen = NewTagged<TestScreen>(MemoryCategory::Default);
    SetDisplayManager(screen);
    struct Case
    {
        int32_t type;
        int32_t styleD3D9;
        int32_t styleD3D11;
        bool applies;
    };
    // Direct3D 11 and 12 follow the D3D11 style and Direct3D 9 follows its own, which the rows
    // with unequal styles prove. Another device type ignores both.
    const Case cases[] = {
        {kDeviceTypeDirect3D11, 1, 1, true}, {kDeviceTypeDirect3D12, 1, 1, true}, {kDeviceTypeDirect3D11, 1, 0, false},
        {kDeviceTypeDirect3D9, 1, 0, true},  {kDeviceTypeDirect3D9, 0, 1, false}, {kDeviceTypeNull, 1, 1, false},
    };
    for (const Case& c : cases)
    {
        RecordingDevice device(c.type);
        SetGraphicsDevice(&device);
        settings->fullScreenStyleD3D9 = c.styleD3D9;
        settings->fullScreenStyleD3D11 = c.styleD3D11;
        s_Calls.clear();
        GetMonitorTable().count = 1;
        // A blank record in each round, so a nonzero size can come just from this round's message.
        GetMonitorTable().records[0] = MonitorRecord();
        // The new desktop is 1024 wide (low half) and 768 high (high half). The resolution that is
        // set again is the screen's own 640x480, while the monitor record takes the desktop size.
        Send(WM_DISPLAYCHANGE, 32, intptr_t((768 << 16) | 1024));
        EXPECT_EQ(s_Calls, c.applies ? Calls{"set resolution 640x480"} : Calls{}) << c.type;
        // The primary monitor takes the new desktop size.
        EXPECT_EQ(GetMonitorTable().records[0].nativeWidth, c.applies ? 1024 : 0);
        EXPECT_EQ(GetMonitorTable().records[0].renderHeight, c.applies ? 768 : 0);
    }
    // The monitor table is global and held made-up sizes, so it is emptied for the tests that
    // follow.
    GetMonitorTable() = MonitorTable();
    SetGraphicsDevice(nullptr);
    SetDisplayManager(nullptr);
    DeleteTagged(screen, MemoryCategory::Default);
}

} // namespace
