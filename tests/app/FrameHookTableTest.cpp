/*
 * Drives the frame hook table and the shell steps installed in it, and compares what ran with the
 * expected order or count. Hooks, services and devices are replaced by functions and classes that
 * record their calls; a test sets the global state a step looks at, runs the step and reads the
 * record. The later tests call the pacing and sync interval computations directly with tables of
 * inputs. Hooks, graphics device, screen window and services are all process-wide, so each test
 * puts back or clears what it changed before its local objects are destroyed.
 */
#include "app/CommandLineOptions.h"
#include "app/FrameHooks.h"
#include "app/ModuleInterfaces.h"
#include "app/SharedOperations.h"
#include "app/TimeManager.h"
#include "app/TimeTestSupport.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/textures/DisplayManager.h"
#include "object/ManagerTable.h"
#include "platform/window/WindowSystem.h"
#include "shell/CoreLoopHooks.h"
#include "shell/MainWindow.h"
#include "shell/ProgramEntry.h"
#include "shell/ShellFrameSteps.h"
#include "support/FixedDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Both records live at namespace scope because hooks and service functions have no argument
// through which a test could pass its own; they have to be cleared before each measured run.
std::vector<int> s_Order;
std::vector<std::string> s_Calls;

// One function per hook number: a hook is called without arguments and cannot tell which entry it
// was called from, so the number is built into its type.
template <int N> void RecordHook()
{
    s_Order.push_back(N);
}

// Hooks are numbered from 1 and the index sequence from 0, hence the + 1 on both the entry and the
// recorder.
template <size_t... I> void InstallRecorders(std::index_sequence<I...>)
{
    (SetFrameHook(int(I) + 1, &RecordHook<int(I) + 1>), ...);
}

// Keeps the whole table for the length of a scope and writes it back at the end, also when an
// ASSERT leaves the test early. Hook n is held in saved[n - 1]. It has to be declared before the
// first hook is replaced.
class SavedFrameHooks
{
public:
    SavedFrameHooks()
    {
        for (int hook = 1; hook <= kFrameHookCount; ++hook)
            saved[hook - 1] = GetFrameHook(hook);
    }
    ~SavedFrameHooks()
    {
        for (int hook = 1; hook <= kFrameHookCount; ++hook)
            SetFrameHook(hook, saved[hook - 1]);
    }
    FrameHook saved[kFrameHookCount];
};

// Both ends are included: Range(5, 19) has 15 numbers. With last below first the result is empty.
std::vector<int> Range(int first, int last)
{
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers.push_back(n);
    return numbers;
}

TEST(FrameHookTable, HooksRunInOrderWithTheFixedBlockOncePerGrantedStep)
{
    SavedFrameHooks saved;
    InstallRecorders(std::make_index_sequence<kFrameHookCount>());
    // An empty entry has to be skipped without disturbing its neighbours; this is why the expected
    // order below jumps from 19 to 21.
    SetFrameHook(20, nullptr);
    ScriptedClock::Install(100.0);
    TimeManager time(MemoryCategory::Default, 0);
    SetManager(kTimeManagerSlot, &time);

    // The first frame after a reset grants one step, the next advances by the
    // nominal 0.02 s; then the clock decides, in steps of 0.02 s.
    struct Frame
    {
        double clock;
        int steps;
    };
    // The clock value is the time at the frame's update. From 100.0 to 100.1 are 0.1 s, which
    // makes 5 steps of 0.02 s; a clock that stands still grants none.
    const Frame frames[] = {{100.0, 1}, {100.0, 1}, {100.0, 0}, {100.1, 5}};
    // This update belongs to the first frame of the table; the loop updates only for the later
    // ones.
    time.Update();
    for (const Frame& frame : frames)
    {
        // True for every element but the first, since the array name gives the address of element
        // 0. A second update here would use up the first frame's step.
        if (&frame != frames)
        {
            ScriptedClock::now = frame.clock;
            time.Update();
        }
        s_Order.clear();
        RunFrameHooks();
        // Hook 4 runs before hook 3.
        std::vector<int> expected = {1, 2, 4, 3};
        const std::vector<int> head = Range(5, 19);
        expected.insert(expected.end(), head.begin(), head.end());
        const std::vector<int> rest = Range(21, 32);
        expected.insert(expected.end(), rest.begin(), rest.end());
        // The block is repeated as a whole: with 5 steps all its hooks run five times in sequence,
        // not each hook five times in a row. With 0 steps the order goes straight on to the tail.
        for (int step = 0; step < frame.steps; ++step)
        {
            const std::vector<int> block = Range(kFirstFixedStepHook, kLastFixedStepHook);
            expected.insert(expected.end(), block.begin(), block.end());
        }
        const std::vector<int> tail = Range(kLastFixedStepHook + 1, kFrameHookCount);
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(s_Order, expected) << frame.clock << " passes " << std::count(s_Order.begin(), s_Order.end(), 33);
    }
    // Without a time manager no fixed step is granted.
    UnregisterManager(&time);
    s_Order.clear();
    RunFrameHooks();
    // Every hook runs once, less the emptied hook 20 and less the whole fixed step block.
    EXPECT_EQ(s_Order.size(), size_t(kFrameHookCount - 1 - (kLastFixedStepHook - kFirstFixedStepHook + 1)));
    ScriptedClock::Uninstall();
}

TEST(FrameHookTable, TheShellLeavesTheUnusedHooksEmpty)
{
    // The installers write to the live table, so its former entries are saved first.
    SavedFrameHooks saved;
    InstallCoreLoopHooks();
    InstallShellFrameSteps();
    // The two lists name hooks by number and between them do not cover the whole table; a hook
    // that gains or loses a step has to be moved here as well.
    for (int hook : {6, 7, 14, 22, 25, 28, 29, 35, 47, 69, 77, 78, 94, 95, 97})
        EXPECT_EQ(GetFrameHook(hook), nullptr) << hook;
    for (int hook : {1, 2, 12, 13, 16, 17, 18, 19, 64, 68, 76, 81, 82, 83, 86, 88, 89, 96, 98})
        EXPECT_NE(GetFrameHook(hook), nullptr) << hook;
}

// Writes down the frame calls in order and does nothing else with them. The device type can be
// chosen because the sync interval test below uses the same class to pose as different devices.
class RecordingDevice : public GraphicsDevice
{
public:
    explicit RecordingDevice(int32_t type = kDeviceTypeNull) { SetDeviceType(type); }
    void BeginFrame() override { s_Calls.push_back("begin frame"); }
    void EndFrame() override { s_Calls.push_back("end frame"); }
    void Present(uint32_t) override { s_Calls.push_back("present"); }
};

TEST(FrameHookTable, BatchRunsSkipTheWindowHooksAndRunTheBatchCameraPass)
{
    SavedFrameHooks saved;
    InstallShellFrameSteps();
    WindowClassDescription description;
    description.name = "FrameHookTestWindow";
    description.procedure = DefaultWindowProcedure;
    ASSERT_NE(RegisterWindowClass(description), 0);
    WindowCreation creation;
    creation.className = "FrameHookTestWindow";
    void* window = CreateNativeWindow(creation);
    BindScreenToWindow(window);
    RecordingDevice device;
    SetGraphicsDevice(&device);
    ShellFrameServices& services = GetShellFrameServices();
    // The renderers and the cursor function only record their calls, so the test needs no scene.
    services.batchCameraPass = [] { s_Calls.push_back("batch cameras"); };
    services.renderCameras = [](int32_t display) { s_Calls.push_back("cameras " + std::to_string(display)); };
    services.setCursorInsideWindow = [](bool) { s_Calls.push_back("cursor"); };
    // A non-zero flag lets the render steps run; the end of the test sets it to 0 and expects no
    // call at all.
    GetFrameTickFlag() = 1;

    for (bool batch : {true, false})
    {
        SetBatchMode(batch);
        s_Calls.clear();
        // The entries are called directly instead of through RunFrameHooks, so the other installed
        // steps do not run and cannot add to the record.
        for (int hook : {13, 16, 82, 83, 86})
            GetFrameHook(hook)();
        // In batch mode the cursor step, the frame and the present all stay silent and the batch
        // camera pass is the one call left. Otherwise the pass does not run and the cameras are
        // rendered for display 0 between the begin and end of the frame.
        const std::vector<std::string> expected =
            batch ? std::vector<std::string>{"batch cameras"}
                  : std::vector<std::string>{"cursor", "begin frame", "cameras 0", "end frame", "present"};
        EXPECT_EQ(s_Calls, expected) << batch;
    }
    // Not playing: neither renders.
    GetFrameTickFlag() = 0;
    s_Calls.clear();
    for (int hook : {82, 83, 86})
        GetFrameHook(hook)();
    EXPECT_TRUE(s_Calls.empty());

    SetBatchMode(false);
    // Drops the lambdas set above. The device and the window binding are cleared while both
    // objects still exist, and the window goes before its class.
    services = ShellFrameServices();
    SetGraphicsDevice(nullptr);
    BindScreenToWindow(nullptr);
    DestroyNativeWindow(window);
    UnregisterWindowClass("FrameHookTestWindow", nullptr);
}

// The null device counts what reaches it; the rest of it stays the null
// device's own, so the frame steps run as in a batch run.
class CountingNullDevice : public NullGraphicsDevice
{
public:
    void BeginFrame() override
    {
        ++begins;
        NullGraphicsDevice::BeginFrame();
    }
    void EndFrame() override
    {
        ++ends;
        NullGraphicsDevice::EndFrame();
    }
    // Counted but not passed on, unlike the begin and end of a frame.
    void Present(uint32_t) override { ++presents; }
    int begins = 0;
    int ends = 0;
    int presents = 0;
};

TEST(FrameHookTable, FramesAndOwedPresentsOnTheNullDevice)
{
    WindowClassDescription description;
    description.name = "NullPresentWindow";
    description.procedure = DefaultWindowProcedure;
    ASSERT_NE(RegisterWindowClass(description), 0);
    WindowCreation creation;
    creation.className = "NullPresentWindow";
    void* window = CreateNativeWindow(creation);
    BindScreenToWindow(window);
    CountingNullDevice device;
    SetGraphicsDevice(&device);

    // A whole frame begins, renders every display, ends and presents once.
    GetPresentPending() = true;
    // A whole frame also settles the pending present. The call with false leaves the present count
    // at 1.
    ASSERT_TRUE(RenderFrame(true));
    EXPECT_EQ(device.begins, 1);
    EXPECT_EQ(device.ends, 1);
    EXPECT_EQ(device.presents, 1);
    EXPECT_FALSE(GetPresentPending());
    ASSERT_TRUE(RenderFrame(false));
    EXPECT_EQ(device.presents, 1);

    // State 1 always presents; state 0 only when a resolution change owes one;
    // either way nothing is owed afterwards.
    struct Case
    {
        int32_t state;
        bool owed;
        int presents;
    };
    // State 2 shows the difference between presenting and settling: nothing is presented although
    // a present is owed, yet the debt is gone afterwards.
    for (const Case c : {Case{1, false, 1}, Case{1, true, 1}, Case{0, true, 1}, Case{0, false, 0}, Case{2, true, 0}})
    {
        // Set to zero for each case, so the expected numbers are per call and not running totals.
        device.presents = 0;
        GetResolutionPresentPending() = c.owed;
        PresentIfDue(c.state);
        EXPECT_EQ(device.presents, c.presents) << c.state << " " << c.owed;
        EXPECT_FALSE(GetResolutionPresentPending());
    }
    // Without the screen's window nothing is presented.
    BindScreenToWindow(nullptr);
    device.presents = 0;
    PresentIfDue(1);
    EXPECT_EQ(device.presents, 0);

    SetGraphicsDevice(nullptr);
    DestroyNativeWindow(window);
    UnregisterWindowClass("NullPresentWindow", nullptr);
}

class PacingVr : public VrModuleInterface
{
public:
    bool DrivesFrameRate() override { return true; }
};

// The service lambdas capture nothing and read these instead, so the table can change the inputs
// without installing the services again.
int32_t s_Vsync = 0;
int32_t s_Interval = 0;
int32_t s_Refresh = 0;
bool s_NetworkAllows = true;

TEST(FrameHookTable, PacingFollowsTheVsyncCountOrTheTargetRate)
{
    FramePacingServices& services = GetFramePacingServices();
    // The services are copied first because the reference refers to the live set; the last line of
    // the test writes the copy back.
    const FramePacingServices before = services;
    services.vsyncCount = [] { return s_Vsync; };
    services.effectiveSyncInterval = [] { return s_Interval; };
    services.refreshRate = [] { return s_Refresh; };
    services.networkAllowsPacing = [] { return s_NetworkAllows; };
    struct Case
    {
        int32_t vsync;
        int32_t interval;
        int32_t refresh;
        int32_t target;
        bool paced;
        int32_t rate;
    };
    // With a vsync count of 0 the target rate decides: 0 and -5 fall back to the default and 5000
    // is cut to the maximum. With a count above 0 the refresh rate is divided by it, so 100 Hz at
    // 4 gives 25; a refresh rate of 0 or -1 cannot be used and the target counts again. Pacing
    // ends once the sync interval reaches the count: 1 against 2 is still paced, 3 against 2 is
    // not.
    const Case cases[] = {
        {0, 0, 60, 30, true, 30},
        {0, 0, 60, 0, true, kDefaultTargetFrameRate},
        {0, 0, 60, -5, true, kDefaultTargetFrameRate},
        {0, 0, 60, 5000, true, kMaximumTargetFrameRate},
        {1, 0, 144, 30, true, 144},
        {2, 0, 0, 30, true, 30},
        {2, 1, -1, 30, true, 30},
        {4, 0, 100, 30, true, 25},
        // The device already waits for the display.
        {1, 1, 60, 30, false, 0},
        {2, 3, 60, 30, false, 0},
    };
    for (const Case& c : cases)
    {
        s_Vsync = c.vsync;
        s_Interval = c.interval;
        s_Refresh = c.refresh;
        SetTargetFrameRate(c.target);
        const FramePacing pacing = ComputeFramePacing();
        EXPECT_EQ(pacing.paced, c.paced) << c.vsync << " " << c.interval << " " << c.target;
        EXPECT_EQ(pacing.rate, c.rate) << c.vsync << " " << c.interval << " " << c.target;
        // The vsync mark follows the count and not where the rate came from: {2, 0, 0, 30} takes
        // its rate from the target and is still marked.
        EXPECT_EQ(pacing.vsync, c.paced && c.vsync > 0);
    }
    // From here on the inputs would allow pacing, so each refusal comes from the one condition
    // just set. Each is withdrawn before the next is tried.
    s_Vsync = 0;
    s_NetworkAllows = false;
    EXPECT_FALSE(ComputeFramePacing().paced);
    s_NetworkAllows = true;
    PacingVr vr;
    SetVrModule(&vr);
    EXPECT_FALSE(ComputeFramePacing().paced);
    SetVrModule(nullptr);
    // A follower still in its frame-synchronised group is paced by its leader;
    // a leader, and a follower that runs detached, pace themselves.
    struct GroupNode : NetworkModuleInterface
    {
        bool leader = false;
        bool detached = false;
        bool IsLeader() const override { return leader; }
        bool IsDetached() const override { return detached; }
    } node;
    // Neither leader nor detached: the plain follower. The two flags are then raised one at a
    // time, so each is shown to be enough by itself.
    SetNetworkModule(&node);
    EXPECT_FALSE(ComputeFramePacing().paced);
    node.detached = true;
    EXPECT_TRUE(ComputeFramePacing().paced);
    node.detached = false;
    node.leader = true;
    EXPECT_TRUE(ComputeFramePacing().paced);
    SetNetworkModule(nullptr);
    SetTargetFrameRate(kDefaultTargetFrameRate);
    services = before;
}

TEST(FrameHookTable, TheEffectiveSyncIntervalFollowsTheDeviceAndTheWindow)
{
    FixedDisplay screen;
    SetDisplayManager(&screen);
    // The caps ask for an interval of 2; any other result in the table comes from a rule for the
    // device or the window.
    GetShellFrameServices().capsSyncInterval = [] { return int32_t(2); };
    struct Case
    {
        int32_t type;
        bool fullScreen;
        bool minimised;
        int32_t interval;
    };
    // A Direct3D 9 device in a window gets 1 and takes the 2 only in full screen. A minimised
    // Direct3D 11 window gets 0, while the null device keeps 2 even when minimised, so that rule
    // belongs to the device type.
    const Case cases[] = {
        {kDeviceTypeDirect3D9, false, false, 1},  {kDeviceTypeDirect3D9, true, false, 2},
        {kDeviceTypeDirect3D11, false, true, 0},  {kDeviceTypeDirect3D11, false, false, 2},
        {kDeviceTypeNull, false, true, 2},
    };
    for (const Case& c : cases)
    {
        // A new device for each case, since the type is given to the constructor.
        RecordingDevice device(c.type);
        SetGraphicsDevice(&device);
        screen.fullScreen = c.fullScreen;
        GetShellState().minimised = c.minimised;
        EXPECT_EQ(GetEffectiveSyncInterval(), c.interval) << c.type;
    }
    GetShellState().minimised = false;
    SetGraphicsDevice(nullptr);
    SetDisplayManager(nullptr);
    GetShellFrameServices() = ShellFrameServices();
}

} // namespace
