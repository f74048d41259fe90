/*
 * Exercises the screen manager, the monitor table and the script display services, for the most
 * part without a real window or graphics device. The fixture supplies a static display
 * configuration, records window calls in a log and back-end mode requests in a list; a test then
 * calls SetResolution or a cursor method and reads what was left behind. Monitors must be added
 * before EnumerateMonitors fills the table that modes and displays are looked up in. One test
 * switches a real mode on a virtual X server instead.
 */
#include "app/CommandLineOptions.h"
#include "app/FrameHooks.h"
#include "app/FatalError.h"
#include "app/ModuleInterfaces.h"
#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/RegistryPreferences.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/vulkan/VulkanSwapChain.h"
#include "input/InputDisplay.h"
#include "object/ManagerTable.h"
#include "object/ObjectTestSupport.h"
#include "platform/windows/RegistryStore.h"
#include "bindings/CursorLogDisplayBindings.h"
#include "shell/MainWindow.h"
#include "shell/QuitSequence.h"
#include "shell/screen/Monitors.h"
#include "shell/screen/ScreenWindowBinding.h"
#include "shell/screen/WindowsScreenManager.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/VirtualDisplay.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the screen asked of the window system, in order.
struct WindowLog
{
    // Holds foreground, clip, unclip and cursor-move calls; placements, styles, clip rectangles
    // and cursor shows go to their own lists.
    std::vector<std::string> calls;
    std::vector<ScreenPlacement> placements;
    std::vector<uint32_t> styles;
    std::vector<WindowRect> clips;
    std::vector<bool> cursorShows;
    // Also what getStyle answers, so a style the screen sets is the one it reads back next.
    uint32_t style = kWindowedStyleFixed;
    // The screen rectangle getWindowRect reports: 800 x 600 with its centre at (500, 350). The
    // cursor tests work out their clip rectangles from these numbers.
    WindowRect windowRect = {100, 50, 900, 650};
    // BindWindow takes the manager's first size from here, as the null device test shows with 320
    // x 200.
    int32_t clientWidth = 640, clientHeight = 480;
    bool active = true;
};
// The recording lambdas capture nothing, so they find the running test's log through this pointer.
// SetUp aims it at the fixture's member before it installs them, and TearDown empties the
// operations table because that member ends with the fixture.
WindowLog* s_Log = nullptr;

void InstallRecordingWindowOps()
{
    ScreenWindowOps& ops = GetScreenWindowOps();
    // Starts from an empty table, so an operation not set below stays unset rather than carried
    // over from an earlier test.
    ops = {};
    ops.getClientSize = [](void*, int32_t& w, int32_t& h) {
        w = s_Log->clientWidth;
        h = s_Log->clientHeight;
        return true;
    };
    ops.getWindowRect = [](void*, WindowRect& out) {
        out = s_Log->windowRect;
        return true;
    };
    ops.getStyle = [](void*) { return s_Log->style; };
    ops.setStyle = [](void*, uint32_t style) {
        s_Log->style = style;
        s_Log->styles.push_back(style);
    };
    // A frame of 8 pixels around and a 30-pixel caption for a windowed style.
    ops.adjustWindowRect = [](WindowRect& rect, uint32_t style) {
        if (style & kWindowStylePopup)
            return;
        // An 800 x 600 client area grows to 816 x 638 here, the size that the centring test counts
        // on. A popup returns above with its rectangle unchanged.
        rect.left -= 8;
        rect.right += 8;
        rect.top -= 30;
        rect.bottom += 8;
    };
    // The placement is recorded but not carried out: windowRect and the client size stay as they
    // were, so code that reads the window after a move still gets the old rectangle.
    ops.placeWindow = [](void*, const ScreenPlacement& placement) {
        s_Log->placements.push_back(placement);
        return true;
    };
    ops.setForeground = [](void*) { s_Log->calls.push_back("foreground"); };
    ops.isActiveWindow = [](void*) { return s_Log->active; };
    // Windows keeps a counter that every ShowCursor call raises or lowers, so a repeated call
    // would matter. Each call is kept here so that a test can count them.
    ops.showCursor = [](bool show) { s_Log->cursorShows.push_back(show); };
    ops.clipCursor = [](const WindowRect* rect) {
        // A null rectangle frees the cursor, as ClipCursor does on Windows, so it is logged as an
        // unclip and adds no entry to clips.
        s_Log->calls.push_back(rect ? "clip" : "unclip");
        if (rect)
            s_Log->clips.push_back(*rect);
    };
    ops.setCursorPosition = [](int32_t x, int32_t y) {
        s_Log->calls.push_back("cursor " + std::to_string(x) + "," + std::to_string(y));
    };
}

// A device of any type that records what the screen does with it.
class ScreenTestDevice : public NullGraphicsDevice
{
public:
    explicit ScreenTestDevice(int32_t type) { SetDeviceType(type); }
    // A depth rather than a flag: an unmatched acquire or release leaves it off zero, and
    // RecordingChangeMode can copy the depth at the time of a request.
    void AcquireThreadOwnership() override { ++owned; }
    void ReleaseThreadOwnership() override { --owned; }
    void Clear(uint32_t flags, const Color& color, float depth, int32_t stencil) override
    {
        clears.push_back(flags);
        lastClearColor = color;
        lastDepth = depth;
        lastStencil = stencil;
    }
    void ForgetCachedState() override { ++forgets; }
    // Lets the script test tell that activating display 0 opens no output while display 1 opens
    // one.
    bool OpenDisplay(int32_t index) override
    {
        opened.push_back(index);
        return true;
    }
    std::vector<int32_t> opened;

    int owned = 0;
    std::vector<uint32_t> clears;
    // This and the two fields below start with values a mode change does not clear to (alpha 0,
    // depth 1, stencil 0), so an absent clear cannot pass for a correct one.
    Color lastClearColor = Color(1, 1, 1, 1);
    float lastDepth = 0;
    int32_t lastStencil = -1;
    int forgets = 0;
};

// One request as the back end saw it. RecordingChangeMode fills it by position, so a new or moved
// member has to be matched there.
struct ModeCall
{
    int32_t width, height, refresh, displayWidth, displayHeight;
    bool exclusive, stereo;
    // The device's ownership depth during the call; 1 means the screen held the device while it
    // asked for the mode.
    int owned;
};
std::vector<ModeCall>* s_ModeCalls = nullptr;
// Sizes the back end accepts; empty accepts everything.
std::vector<std::pair<int32_t, int32_t>>* s_Accepted = nullptr;
// RecordingChangeMode reads this without a null check. That holds because UseDevice sets it before
// it puts the function into the table.
ScreenTestDevice* s_Device = nullptr;
bool s_RejectExclusive = false;

// Records the request before it decides, so refused attempts are in the list too and the fallback
// order can be read from it. An exclusive request can be refused whatever its size; otherwise the
// size has to be in the accepted list. With accepted set to {{1, 1}} a 1024 x 768 request is
// refused in a window as well, which is how a test reaches the fatal error.
bool RecordingChangeMode(const ScreenModeChange& change)
{
    s_ModeCalls->push_back({change.width, change.height, change.refreshRate, change.displayWidth,
                            change.displayHeight, change.exclusive, change.stereo, s_Device->owned});
    if (change.exclusive && s_RejectExclusive)
        return false;
    if (s_Accepted->empty())
        return true;
    for (const auto& [w, h] : *s_Accepted)
        if (w == change.width && h == change.height)
            return true;
    return false;
}

// The order of the list matters, because refusedTests names settings by index: {3} refuses the
// fourth entry.
void SetSettings(StaticDisplayConfig::Adapter& adapter, std::initializer_list<DisplaySettings> list)
{
    adapter.settings.assign(list.begin(), list.end());
}

// The initialiser goes by position, so depth comes before width and height, unlike in this
// function's own parameters.
DisplaySettings Mode(int32_t w, int32_t h, int32_t bits = 32, int32_t rate = 60)
{
    return {kDisplayFieldBitsPerPixel | kDisplayFieldWidth | kDisplayFieldHeight | kDisplayFieldFrequency, bits, w, h,
            rate};
}

// Writes a space after each size, the last one included, so the expected strings end in a space.
// Sizes that differ only in depth or rate share one mode and appear once.
std::string ModeList(const WindowsScreen& screen)
{
    std::string text;
    for (const DisplayMode& mode : screen.modes)
        text += std::to_string(mode.width) + "x" + std::to_string(mode.height) + " ";
    return text;
}

// Owns what the global tables and services point to during a test. SetUp installs or empties them
// and TearDown clears them again, so tests do not see each other's monitors, devices or
// preferences.
class ScreenTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        // The base is set up first and taken down last, so the managers and devices below live
        // entirely within the object system's lifetime.
        ObjectSystemTest::SetUp();
        // A mode change stores its size and full-screen state as preferences. They go into this
        // test's temporary directory, so the next test starts without them.
        SetRegistryStoreRoot(dir.Path().c_str());
        settings.publisherName = "Maker";
        settings.titleName = "Game";
        SetManager(kApplicationSettingsSlot, &settings);
        SetDisplayConfig(&config);
        GetMonitorTable() = MonitorTable();
        GetCommandLineStartupOptions() = CommandLineStartupOptions();
        s_Log = &log;
        InstallRecordingWindowOps();
        GetScreenBackendServices() = ScreenBackendServices();
        s_ModeCalls = &modeCalls;
        s_Accepted = &accepted;
        PopupWindowStyle = false;
        WindowResizeInProgress = false;
        s_RejectExclusive = false;
    }
    void TearDown() override
    {
        // Null when the test made no device. Otherwise it is withdrawn as the main device before
        // it is freed, so no global pointer leads to freed memory, and it is deleted under the
        // category it was allocated with.
        if (device)
        {
            SetMainGraphicsDevice(nullptr);
            DeleteTagged(device, kGraphicsDeviceCategory);
        }
        GetScreenWindowOps() = {};
        GetScreenBackendServices() = ScreenBackendServices();
        GetMonitorTable() = MonitorTable();
        SetDisplayConfig(nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        SetRegistryStoreRoot("");
        ObjectSystemTest::TearDown();
    }

    // Creates the main device and gives its type the recording back end. The range check keeps a
    // type outside the table from writing past its ends; such a device gets no mode entry. The
    // device belongs to the fixture, so call this at most once in a test: a second call would lose
    // the first device.
    void UseDevice(int32_t type)
    {
        device = NewTagged<ScreenTestDevice>(kGraphicsDeviceCategory, type);
        s_Device = device;
        SetMainGraphicsDevice(device);
        if (type >= 0 && type <= kLastDeviceType)
            GetScreenBackendServices().changeMode[type] = RecordingChangeMode;
    }

    // One 1920 x 1080 monitor at the origin with the usual modes.
    StaticDisplayConfig::Adapter& OneMonitor(int32_t width = 1920, int32_t height = 1080)
    {
        StaticDisplayConfig::Adapter& adapter = config.AddMonitor("DP-1", 0, 0, width, height);
        SetSettings(adapter, {Mode(800, 600), Mode(1024, 768), Mode(1280, 720), Mode(width, height)});
        // The same sizes are offered as output modes at 60/1, because a Direct3D 11 device takes
        // its list from the output while the null device takes it from the settings.
        for (const DisplaySettings& mode : adapter.settings)
            adapter.outputModes.push_back({mode.width, mode.height, uint32_t(mode.frequency), 1});
        EnumerateMonitors();
        return adapter;
    }

    // Removed with its contents when the fixture ends, which is after TearDown has turned the
    // registry store away from it.
    TempDir dir;
    ApplicationSettings settings;
    StaticDisplayConfig config;
    WindowLog log;
    std::vector<ModeCall> modeCalls;
    std::vector<std::pair<int32_t, int32_t>> accepted;
    ScreenTestDevice* device = nullptr;
};

// Monitor table

TEST_F(ScreenTest, MonitorAtTheOriginBecomesRecordZeroAndPrimary)
{
    // Added from left to right, but the monitor at (0, 0) moves to the front and the others follow
    // in order: main, left, right. The desktop origin is still the left monitor's edge at -1920.
    config.AddMonitor("left", -1920, 0, 1920, 1080);
    config.AddMonitor("main", 0, 0, 2560, 1440);
    config.AddMonitor("right", 2560, 0, 1280, 1024);
    EnumerateMonitors();

    const MonitorTable& table = GetMonitorTable();
    ASSERT_EQ(table.count, 3);
    EXPECT_STREQ(table.records[0].deviceName, "main");
    EXPECT_STREQ(table.records[1].deviceName, "left");
    EXPECT_STREQ(table.records[2].deviceName, "right");
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(table.records[i].index, i);
        EXPECT_EQ(table.records[i].deviceIndex, i);
        EXPECT_EQ(table.records[i].primary, i == 0);
    }
    EXPECT_TRUE(table.records[0].active);
    EXPECT_EQ(table.desktopOriginX, -1920);
    EXPECT_EQ(table.desktopOriginY, 0);
    EXPECT_EQ(table.records[1].nativeWidth, 1920);
    EXPECT_EQ(table.records[1].renderHeight, 1080);
    EXPECT_EQ(table.records[1].windowLeft, -1920);
}

// With no corner at (0, 0) nothing moves to the front, so the first sorted monitor, at x = -500,
// becomes record 0 and primary. The origin's y is 0 although that record lies at 20.
TEST_F(ScreenTest, WithoutAMonitorAtTheOriginTheFirstInSortOrderStaysPrimary)
{
    config.AddMonitor("b", 100, 0, 800, 600);
    config.AddMonitor("a", -500, 20, 800, 600);
    EnumerateMonitors();
    const MonitorTable& table = GetMonitorTable();
    EXPECT_STREQ(table.records[0].deviceName, "a");
    EXPECT_TRUE(table.records[0].primary);
    EXPECT_EQ(table.desktopOriginY, 0);
}

// Three entries drop out for different reasons: no state flags, stored settings that cannot be
// read, and a monitor without an adapter. The good monitor and nine extras leave ten candidates,
// and the table stops at kMaxMonitors.
TEST_F(ScreenTest, UnusableAdaptersAndUnknownMonitorsAreSkipped)
{
    config.AddMonitor("detached", 0, 0, 800, 600).info.stateFlags = 0;
    config.AddMonitor("unreadable", 800, 0, 800, 600).storedSettingsReadable = false;
    config.AddMonitor("good", 1600, 0, 800, 600);
    DisplayMonitorInfo stranger;
    stranger.right = 640;
    stranger.bottom = 480;
    stranger.left = -3000;
    std::snprintf(stranger.deviceName, sizeof stranger.deviceName, "stranger");
    // Goes into the monitor list alone, so no adapter matches its name.
    config.monitors.push_back(stranger);
    for (int i = 0; i < 9; ++i)
        config.AddMonitor(("extra" + std::to_string(i)).c_str(), 3000 + 100 * i, 0, 100, 100);
    EnumerateMonitors();

    const MonitorTable& table = GetMonitorTable();
    EXPECT_EQ(table.count, kMaxMonitors);
    EXPECT_STREQ(table.records[0].deviceName, "good");
    // Stays 0: the skipped monitor at -3000 must not pull the origin to the left.
    EXPECT_EQ(table.desktopOriginX, 0);
    for (int i = 0; i < table.count; ++i)
        EXPECT_STRNE(table.records[i].deviceName, "stranger");
}

// Display modes

TEST_F(ScreenTest, ModesSortLandscapeFirstThenByWidthAndHeight)
{
    UseDevice(kDeviceTypeNull);
    StaticDisplayConfig::Adapter& adapter = config.AddMonitor("DP-1", 0, 0, 1920, 1080);
    // The two 1024 x 768 entries, at 32 and 16 bits, become one mode with two refresh entries. The
    // portrait 768 x 1024 comes last although its width is the smallest.
    SetSettings(adapter, {Mode(1920, 1080), Mode(768, 1024), Mode(1024, 768), Mode(800, 600), Mode(1024, 768, 16)});
    EnumerateMonitors();
    WindowsScreen screen;
    screen.EnumerateModes();
    EXPECT_EQ(ModeList(screen), "800x600 1024x768 1920x1080 768x1024 ");
    EXPECT_EQ(screen.modes[1].refreshes.size(), 2u);
    EXPECT_TRUE(screen.modesValid);
    EXPECT_EQ(screen.desktopWidth, 1920);
    EXPECT_EQ(screen.desktopRefresh, 60);
}

TEST_F(ScreenTest, ModeFilters)
{
    UseDevice(kDeviceTypeNull);
    StaticDisplayConfig::Adapter& adapter = config.AddMonitor("DP-1", 0, 0, 1920, 1080);
    // Too small, too few bits, refused by the test, an odd ratio: only 1280x720 stays.
    SetSettings(adapter, {Mode(511, 480), Mode(1024, 383), Mode(1024, 768, 8), Mode(1600, 1200), Mode(1280, 720),
                          Mode(1000, 700)});
    // Index 3 is 1600 x 1200, the entry that would otherwise pass on size and depth.
    adapter.refusedTests = {3};
    // With this entry off, 1000 x 700, a 10:7 picture, is dropped.
    settings.aspectRatioFilter[0] = false;
    EnumerateMonitors();
    WindowsScreen screen;
    screen.EnumerateModes();
    EXPECT_EQ(ModeList(screen), "1280x720 ");

    // When every mode is refused the list still gets the desktop mode.
    adapter.refusedTests = {0, 1, 2, 3, 4, 5};
    config.screenBitsPerPixel = 24;
    // Changes the stored monitor so that the next call rebuilds the list; without this write the
    // list from above would be kept and the refusals would go unseen.
    RegistryPreferences::SetInt(kMonitorPreference, 0);
    screen.EnumerateModes();
    ASSERT_EQ(ModeList(screen), "1920x1080 ");
    // The entry made from the desktop has rate 0 and takes its depth from the screen, 24 bits
    // here.
    EXPECT_EQ(screen.modes[0].refreshes[0].refreshRate, 0);
    EXPECT_EQ(screen.modes[0].refreshes[0].bitsPerPixel, 24);
}

// The list needs a main device and is then kept until the preference changes. Removing an adapter
// setting alone leaves the 4 modes in place; storing monitor 0, where nothing was stored before,
// brings the count down to 3.
TEST_F(ScreenTest, ModeListIsRebuiltOnlyWhenTheMonitorPreferenceChanges)
{
    WindowsScreen screen;
    StaticDisplayConfig::Adapter& adapter = OneMonitor();
    screen.EnumerateModes();
    EXPECT_TRUE(screen.modes.empty()) << "no device";
    EXPECT_FALSE(screen.modesValid);

    UseDevice(kDeviceTypeNull);
    screen.EnumerateModes();
    EXPECT_EQ(screen.modes.size(), 4u);
    adapter.settings.pop_back();
    screen.EnumerateModes();
    EXPECT_EQ(screen.modes.size(), 4u) << "kept";
    RegistryPreferences::SetInt(kMonitorPreference, 0);
    screen.EnumerateModes();
    EXPECT_EQ(screen.modes.size(), 3u) << "rebuilt";
    EXPECT_EQ(screen.modesMonitor, 0);
}

// A Direct3D 9 device reads adapterModes instead of the display settings, which this adapter
// leaves unset. 320 x 240 is dropped as too small, and the two formats at 1024 x 768 fall under
// one mode.
TEST_F(ScreenTest, AdapterFormatPathAddsSixteenBitEntriesAndWritesTheMonitor)
{
    UseDevice(kDeviceTypeDirect3D9);
    StaticDisplayConfig::Adapter& adapter = config.AddMonitor("DP-1", 0, 0, 1920, 1080);
    adapter.adapterModes = {{1024, 768, 60, kAdapterFormatX8R8G8B8},
                            {1024, 768, 60, kAdapterFormatR5G6B5},
                            {320, 240, 60, kAdapterFormatX8R8G8B8},
                            {1920, 1080, 75, kAdapterFormatA2R10G10B10}};
    EnumerateMonitors();
    // A monitor chosen on the command line is also written to the preference, which the test reads
    // back below as 0.
    GetCommandLineStartupOptions().monitor = 0;
    WindowsScreen screen;
    screen.EnumerateModes();
    ASSERT_EQ(ModeList(screen), "1024x768 1920x1080 ");
    EXPECT_EQ(screen.modes[0].refreshes[1].bitsPerPixel, 16);
    EXPECT_EQ(RegistryPreferences::GetInt(kMonitorPreference, -1), 0);
    EXPECT_EQ(screen.modesMonitor, 0);
}

// The list comes from the output of record 0, which is main, so left's 800 x 600 does not appear.
// Rates are fractions cut down to whole numbers: 119880 / 1000 is 119.88 and gives 119. A
// denominator of 0 gives rate 0 instead of a division.
TEST_F(ScreenTest, OutputPathTakesTheMonitorsOutputAndDividesTheRate)
{
    UseDevice(kDeviceTypeDirect3D11);
    config.AddMonitor("left", -1920, 0, 1920, 1080).outputModes = {{800, 600, 60000, 1000}};
    config.AddMonitor("main", 0, 0, 1920, 1080).outputModes = {{1280, 720, 119880, 1000}, {1920, 1080, 60, 0}};
    EnumerateMonitors();
    WindowsScreen screen;
    screen.EnumerateModes();
    ASSERT_EQ(ModeList(screen), "1280x720 1920x1080 ");
    EXPECT_EQ(screen.modes[0].refreshes[0].refreshRate, 119);
    EXPECT_EQ(screen.modes[1].refreshes[0].refreshRate, 0) << "denominator 0";

    config.outputApi = false;
    config.screenWidth = 1600;
    config.screenHeight = 900;
    // Storing another monitor forces the rebuild; otherwise the list read from the output would
    // still be there.
    RegistryPreferences::SetInt(kMonitorPreference, 1);
    screen.EnumerateModes();
    EXPECT_EQ(ModeList(screen), "1600x900 ") << "no output library: the desktop mode";
}

TEST_F(ScreenTest, FindClosestMode)
{
    WindowsScreen screen;
    screen.desktopWidth = 1920;
    screen.desktopHeight = 1080;
    // The expected values below are positions in this list, from 0 for 1280 x 720 to 5 for the
    // portrait 1080 x 1920.
    for (auto [w, h] : {std::pair{1280, 720}, {1280, 768}, {1600, 900}, {1920, 1080}, {2560, 1440}, {1080, 1920}})
    {
        DisplayMode mode;
        mode.width = w;
        mode.height = h;
        screen.modes.push_back(mode);
    }
    struct Case
    {
        int32_t w, h;
        bool fullScreen;
        int32_t expected;
    } cases[] = {
        {1920, 1080, false, 2}, // the desktop size is penalised in a window
        {1280, 720, true, 0},   {1280, 740, true, 0}, // ties go to the lower index
        {1920, 1080, true, 3},  {2400, 1400, true, 3}, // larger than the desktop costs 8 times
        {1080, 1900, true, 1},  // portrait costs 16 times: a landscape mode wins
    };
    // Taking the sum of the width and height differences, a 2400 x 1400 request is 200 from 2560 x
    // 1440 and 800 from 1920 x 1080; eightfold, the larger mode costs 1600 and loses. For 1080 x
    // 1900 the portrait mode is 20 away but also taller than the desktop: 20 x 8 x 16 = 2560,
    // against 1332 for 1280 x 768.
    for (const Case& c : cases)
        EXPECT_EQ(screen.FindClosestMode(c.w, c.h, c.fullScreen), c.expected) << c.w << "x" << c.h;
    // With no modes there is no index to give, so callers have to expect -1.
    screen.modes.clear();
    EXPECT_EQ(screen.FindClosestMode(800, 600, true), -1);
}

TEST_F(ScreenTest, FindClosestRefreshRateTakesRatesOfferedAtEveryDepth)
{
    WindowsScreen screen;
    screen.desktopRefresh = 60;
    DisplayMode mode;
    mode.width = 1024;
    mode.height = 768;
    // 75 Hz is listed at 32 bits alone, so it does not count: a request for 75 gets 60. A request
    // for 55 is 5 away from both 50 and 60.
    mode.refreshes = {{60, 32}, {60, 16}, {75, 32}, {50, 32}, {50, 16}};
    screen.modes.push_back(mode);
    EXPECT_EQ(screen.FindClosestRefreshRate(0, 75), 60);
    EXPECT_EQ(screen.FindClosestRefreshRate(0, 0), 60) << "the desktop rate";
    EXPECT_EQ(screen.FindClosestRefreshRate(0, 55), 50) << "ties go to the lower rate";
    // The list has one mode, so indices 1 and -1 lie outside it; both get 0 rather than a rate.
    EXPECT_EQ(screen.FindClosestRefreshRate(1, 60), 0);
    EXPECT_EQ(screen.FindClosestRefreshRate(-1, 60), 0);
}

// Displays

TEST_F(ScreenTest, DisplayFromScreenPointUsesBottomUpCoordinates)
{
    config.AddMonitor("main", 0, 0, 1920, 1080);
    config.AddMonitor("right", 1920, 180, 1280, 900);
    EnumerateMonitors();
    // Points are matched against active displays, so the second one is switched on by hand instead
    // of through ActivateDisplay.
    GetMonitorTable().records[1].active = 1;

    int32_t x = -7, y = -7;
    EXPECT_EQ(DisplayFromScreenPoint(10, 1079, x, y), 0);
    EXPECT_EQ(y, 1079);
    // Display 1 spans y from 1080 - 180 - 900 = 0 up to 900.
    EXPECT_EQ(DisplayFromScreenPoint(1930, 5, x, y), 1);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 5);
    // Above display 1, whose top is at 900. The answer 0 can mean display 0 or no display at all;
    // the untouched outputs tell the two apart.
    x = y = -7;
    EXPECT_EQ(DisplayFromScreenPoint(1930, 950, x, y), 0);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, -7);

    int32_t w = -1, h = -1;
    // Two monitors are in the table, so 2 and -1 are just outside it on either side and both calls
    // leave the sizes alone.
    GetDisplayRenderSize(2, w, h);
    GetDisplayNativeSize(-1, w, h);
    EXPECT_EQ(w, -1);
    GetDisplayNativeSize(1, w, h);
    EXPECT_EQ(w, 1280);
    EXPECT_TRUE(IsDisplayActive(0));
    EXPECT_FALSE(IsDisplayActive(5));
}

TEST_F(ScreenTest, PreferredMonitorRect)
{
    WindowsScreen screen;
    WindowRect rect = {1, 2, 3, 4};
    // With no monitors the rectangle is set to zero, not left with the caller's old values.
    screen.GetPreferredMonitorRect(rect);
    EXPECT_EQ(rect.right, 0) << "empty table";
    EXPECT_EQ(rect.left, 0);

    config.AddMonitor("main", 0, 0, 1920, 1080);
    config.AddMonitor("right", 1920, 0, 1280, 1024);
    EnumerateMonitors();
    struct Case
    {
        int32_t option, preference, left, width;
    } cases[] = {{-1, -1, 0, 1920}, {-1, 1, 1920, 1280}, {0, 1, 0, 1920}, {7, -1, 1920, 1280}};
    for (const Case& c : cases)
    {
        GetCommandLineStartupOptions().displayIndex = c.option;
        RegistryPreferences::SetInt(kMonitorPreference, c.preference);
        screen.GetPreferredMonitorRect(rect);
        EXPECT_EQ(rect.left, c.left) << c.option << " " << c.preference;
        EXPECT_EQ(rect.right - rect.left, c.width);
    }
}

TEST_F(ScreenTest, ActivateDisplayChecksItsIndexAndThePresentFlag)
{
    LogCapture capture;
    UseDevice(kDeviceTypeNull);
    WindowsScreenManager manager;
    SetDisplayManager(&manager);
    config.AddMonitor("main", 0, 0, 1920, 1080);
    config.AddMonitor("right", 1920, 0, 1280, 1024);
    EnumerateMonitors();
    // The index is now valid but the display is marked as missing, so activation still fails and
    // the manager stays in single-display mode.
    GetMonitorTable().records[1].present = 0;

    EXPECT_FALSE(ActivateDisplay(-1, 0, 0, 0));
    EXPECT_FALSE(ActivateDisplay(2, 0, 0, 0));
    EXPECT_FALSE(ActivateDisplay(1, 0, 0, 0));
    EXPECT_FALSE(manager.IsMultiDisplay());
    GetMonitorTable().records[1].present = 1;
    // The width of 4000 is cut to the monitor's 1280, while 800 fits and is kept. The refused
    // calls before it count for nothing, so activatedDisplayCount ends at 1.
    EXPECT_TRUE(ActivateDisplay(1, 4000, 800, 50));
    EXPECT_TRUE(manager.IsMultiDisplay());
    const MonitorRecord& record = GetMonitorTable().records[1];
    EXPECT_EQ(record.renderWidth, 1280);
    EXPECT_EQ(record.renderHeight, 800);
    EXPECT_EQ(record.refreshRate, 50);
    EXPECT_EQ(GetMonitorTable().activatedDisplayCount, 1);

    // Moving display 1: sizes below 1 keep the render size, larger ones stop at the monitor.
    SetDisplayRenderingParams(1, 0, 5000, 10, 20);
    ASSERT_FALSE(log.placements.empty());
    // The position is relative to the display: its left edge at 1920 plus 10.
    EXPECT_EQ(log.placements.back().x, 1930);
    EXPECT_EQ(record.renderWidth, 1280);
    EXPECT_EQ(record.renderHeight, 1024);
    EXPECT_EQ(record.windowTop, 20);
    // From here on the window refuses to move, so the record must keep its 1280 x 1024 instead of
    // describing a size the window does not have.
    GetScreenWindowOps().placeWindow = [](void*, const ScreenPlacement&) { return false; };
    SetDisplayRenderingParams(1, 640, 480, 0, 0);
    EXPECT_EQ(record.renderWidth, 1280) << "a failed move changes nothing";

    EXPECT_FALSE(OpenDisplayWindowStub(1));
    EXPECT_FALSE(PresentDisplayWindowStub(1));
    ASSERT_FALSE(capture.Records().empty());
    EXPECT_EQ(capture.Records().back().line, kOpenDisplayWindowStubLine);
    EXPECT_EQ(capture.Records().back().mode & 1u, 1u);
    SetDisplayManager(nullptr);
}

TEST_F(ScreenTest, ScriptsReachTheDisplaysThroughTheInstalledServices)
{
    UseDevice(kDeviceTypeNull);
    WindowsScreenManager manager;
    SetDisplayManager(&manager);
    config.AddMonitor("main", 0, 0, 1920, 1080);
    config.AddMonitor("right", 1920, 0, 1280, 1024);
    EnumerateMonitors();
    // The Impl functions used below reach the displays through the services installed here.
    InstallScriptDisplayServices();

    // Display 0 only takes the main window; it never opens an output.
    EXPECT_TRUE(DisplayActivateImpl(0, 640, 480, 60));
    EXPECT_TRUE(device->opened.empty());
    EXPECT_FALSE(DisplayActivateImpl(2, 640, 480, 60));
    EXPECT_TRUE(DisplayActivateImpl(1, 4000, 800, 50));
    EXPECT_EQ(device->opened.size(), 1u);

    // Sizes below 1 keep the current size, larger ones stop at the monitor, the
    // position is offset from the display's corner.
    EXPECT_TRUE(DisplaySetParamsImpl(1, 0, 5000, 10, 20));
    EXPECT_FALSE(DisplaySetParamsImpl(-1, 10, 10, 0, 0));
    ASSERT_FALSE(log.placements.empty());
    EXPECT_EQ(log.placements.back().x, 1930);
    int32_t w = -1, h = -1;
    DisplayGetRenderingExtImpl(1, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 1024);
    // Reset so that a write by the call below cannot hide behind the size left from the one above.
    w = h = -1;
    DisplayGetSystemExtImpl(7, &w, &h);
    EXPECT_EQ(w, -1) << "an index past the table writes nothing";

    // A point on no active display answers 0 and leaves the outputs.
    int32_t x = -7, y = -7;
    EXPECT_EQ(DisplayRelativeMouseAtImpl(99999, 99999, &x, &y), 0);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, -7);
    // Without services even display 0, which activated at the start of this test, is refused.
    // Clearing them also keeps them from later tests.
    SetScriptDisplayServices(nullptr);
    EXPECT_FALSE(DisplayActivateImpl(0, 0, 0, 0));
    SetDisplayManager(nullptr);
}

// Window geometry

TEST_F(ScreenTest, WindowedStyleFollowsTheResizableSetting)
{
    // Allowing the window to be resized adds the bits 0x50000. With no application settings at all
    // the fixed style is the answer.
    EXPECT_EQ(GetWindowedStyle(), 0xCA0000u);
    settings.windowResizable = true;
    EXPECT_EQ(GetWindowedStyle(), 0xCF0000u);
    SetManager(kApplicationSettingsSlot, nullptr);
    EXPECT_EQ(GetWindowedStyle(), 0xCA0000u);
}

TEST_F(ScreenTest, Letterbox)
{
    struct Case
    {
        int32_t W, H, w, h, x, y, vw, vh;
        float sx;
    } cases[] = {
        {1920, 1200, 1280, 720, 0, 60, 1920, 1080, 1280.0f / 1920.0f},
        {1920, 1080, 1024, 768, 240, 0, 1440, 1080, 1024.0f / 1440.0f},
        {1920, 1080, 1280, 720, 0, 0, 1920, 1080, 1280.0f / 1920.0f},
        // Any size 0 has no aspect: the picture fills the display.
        {0, 0, 1280, 720, 0, 0, 0, 0, 1.0f},
        {1920, 1080, 0, 720, 0, 0, 1920, 1080, 1.0f},
        {1920, 1080, 1280, 0, 0, 0, 1920, 1080, 1.0f},
    };
    // 1280 x 720 on 1920 x 1200 is enlarged 1.5 times to 1920 x 1080, and the 120 rows left over
    // are split into bars of 60. 1024 x 768 on 1920 x 1080 is limited by the height instead: 1440
    // wide, with 240 on each side. scaleX goes the other way, from the enlarged picture back to
    // the rendered width.
    for (const Case& c : cases)
    {
        WindowsScreen screen;
        screen.displayWidth = c.W;
        screen.displayHeight = c.H;
        screen.ComputeLetterbox(c.w, c.h);
        EXPECT_EQ(screen.viewportX, c.x) << c.W << "x" << c.H << " " << c.w << "x" << c.h;
        EXPECT_EQ(screen.viewportY, c.y);
        EXPECT_EQ(screen.viewportWidth, c.vw);
        EXPECT_EQ(screen.viewportHeight, c.vh);
        EXPECT_FLOAT_EQ(screen.scaleX, c.sx);
    }
}

TEST_F(ScreenTest, FullScreenWindowIsLetterboxedOnTheMonitorAndTopmost)
{
    UseDevice(kDeviceTypeDirect3D11);
    OneMonitor(1920, 1200);
    WindowsScreenManager manager;
    manager.BindWindow(&log);
    // The rendered size is 1280 x 720 but the monitor keeps its 1920 x 1200 mode, so the picture
    // is scaled up and gets bars of 60 rows above and below.
    ASSERT_TRUE(manager.SetResolution(1280, 720, true, 0));

    ASSERT_EQ(modeCalls.size(), 1u);
    EXPECT_FALSE(modeCalls[0].exclusive) << "full-screen window style by default";
    EXPECT_EQ(modeCalls[0].displayWidth, 1920);
    EXPECT_EQ(modeCalls[0].displayHeight, 1200);
    EXPECT_EQ(manager.GetWidth(), 1280);
    EXPECT_TRUE(manager.IsFullScreen());
    EXPECT_EQ(manager.screen.viewportY, 60);
    EXPECT_EQ(manager.screen.viewportHeight, 1080);
    ASSERT_FALSE(log.placements.empty());
    EXPECT_EQ(log.placements.back().zOrder, ScreenZOrder::Topmost);
    EXPECT_EQ(log.placements.back().width, 1920) << "a popup has no frame";
    EXPECT_TRUE(log.style & kWindowStylePopup);

    // Confined to the picture, not the bars.
    manager.SetCursorLockMode(2);
    ASSERT_FALSE(log.clips.empty());
    // The clip starts from the window's corner as the log reports it, (100, 50): the top is 50 +
    // 60 = 110 and the bottom 110 + 1080 = 1190.
    EXPECT_EQ(log.clips.back().top, log.windowRect.top + 60);
    EXPECT_EQ(log.clips.back().bottom, log.windowRect.top + 60 + 1080);
    EXPECT_EQ(log.clips.back().right, log.windowRect.left + 1920);

    Resolution current;
    manager.QueryCurrentResolution(current);
    // The resolution reported is the one rendered, not the display's 1920.
    EXPECT_EQ(current.width, 1280);
}

TEST_F(ScreenTest, WindowedRequestIsClampedToTheVirtualScreenAndCentred)
{
    UseDevice(kDeviceTypeDirect3D11);
    OneMonitor(1920, 1080);
    WindowsScreenManager manager;
    manager.BindWindow(&log);
    ASSERT_TRUE(manager.SetResolution(4000, 3000, false, 0));
    EXPECT_EQ(manager.GetWidth(), 1920);
    EXPECT_EQ(manager.GetHeight(), 1080);
    EXPECT_EQ(manager.screen.windowedWidth, 1920);
    ASSERT_FALSE(log.placements.empty());
    const ScreenPlacement& placement = log.placements.back();
    // The frame adds 8 pixels on each side, so the window is 1936 wide on a 1920 monitor. Centring
    // it would give -8; the position stops at 0 so that the left edge stays on the screen.
    EXPECT_EQ(placement.width, 1920 + 16);
    EXPECT_EQ(placement.x, 0) << "wider than the monitor";
    EXPECT_EQ(placement.zOrder, ScreenZOrder::NotTopmost);

    manager.SetResolution(800, 600, false, 0);
    // The whole window is centred, frame included: (1920 - 816) / 2 = 552 and (1080 - 638) / 2 =
    // 221.
    EXPECT_EQ(log.placements.back().x, (1920 - 816) / 2);
    EXPECT_EQ(log.placements.back().y, (1080 - 638) / 2);
    // Compares the upper half of the style alone, so bits in the lower half do not affect the
    // check.
    EXPECT_EQ(log.style & 0xFFFF0000u, kWindowedStyleFixed);
    EXPECT_EQ(RegistryPreferences::GetInt(kScreenWidthPreference, 0), 800);
    EXPECT_EQ(RegistryPreferences::GetInt(kFullScreenPreference, -1), 0);
}

TEST_F(ScreenTest, ExclusiveFailureFallsBackThroughSmallerModesThenAWindow)
{
    UseDevice(kDeviceTypeDirect3D11);
    // Style 0 makes full screen exclusive; the default is a window that covers the monitor.
    settings.fullScreenStyleD3D11 = 0;
    OneMonitor(1920, 1080);
    WindowsScreenManager manager;
    manager.BindWindow(&log);
    s_RejectExclusive = true;
    ASSERT_TRUE(manager.SetResolution(1920, 1080, true, 60));

    std::string tried;
    for (const ModeCall& call : modeCalls)
        tried += std::to_string(call.width) + "x" + std::to_string(call.height) + (call.exclusive ? "e " : "w ");
    // Full-screen attempts go down the mode list from the requested size, and the last resort is a
    // window at the size first asked for, not at the smallest one tried.
    EXPECT_EQ(tried, "1920x1080e 1280x720e 1024x768e 800x600e 1920x1080w ");
    EXPECT_FALSE(manager.IsFullScreen());
    EXPECT_EQ(modeCalls[0].refresh, 60);
    // The device is held during each attempt, failed ones included, and the check after the loop
    // shows that every acquire was matched by a release.
    for (const ModeCall& call : modeCalls)
        EXPECT_EQ(call.owned, 1) << "back-end calls hold the device";
    EXPECT_EQ(device->owned, 0);
}

// Exclusive full screen switches the monitor itself: the window covers the
// switched desktop from its corner, a display that refuses the mode counts
// as a failed mode, and a window or the quit gives the desktop mode back.
TEST_F(ScreenTest, ExclusiveFullScreenSwitchesTheDisplayModeAndAWindowRestoresIt)
{
    UseDevice(kDeviceTypeDirect3D11);
    settings.fullScreenStyleD3D11 = 0;
    StaticDisplayConfig::Adapter& adapter = OneMonitor(1920, 1080);
    // Index 3 is 1920 x 1080, so the display refuses a switch to the mode it started in; this is
    // used further down.
    adapter.refusedTests = {3};
    WindowsScreenManager manager;
    manager.BindWindow(&log);
    ASSERT_TRUE(manager.SetResolution(1280, 720, true, 60));

    DisplaySettings current;
    ASSERT_TRUE(config.GetSettings("DP-1", kCurrentDisplaySettings, current));
    EXPECT_EQ(current.width, 1280);
    EXPECT_EQ(current.height, 720);
    ASSERT_EQ(modeCalls.size(), 1u);
    EXPECT_TRUE(modeCalls[0].exclusive);
    ASSERT_FALSE(log.placements.empty());
    EXPECT_EQ(log.placements.back().x, 0);
    EXPECT_EQ(log.placements.back().y, 0);
    EXPECT_EQ(log.placements.back().width, 1280);
    // The desktop size follows the switched mode and goes back to 1920 with the window below.
    EXPECT_EQ(manager.screen.desktopWidth, 1280);

    ASSERT_TRUE(manager.SetResolution(800, 600, false, 0));
    EXPECT_FALSE(config.HasChangedSettings());
    ASSERT_TRUE(config.GetSettings("DP-1", kCurrentDisplaySettings, current));
    EXPECT_EQ(current.width, 1920);
    EXPECT_EQ(manager.screen.desktopWidth, 1920);

    // 1920 x 1080 is listed but the display refuses it: the next smaller
    // mode is tried without asking the back end for the refused one.
    modeCalls.clear();
    ASSERT_TRUE(manager.SetResolution(1920, 1080, true, 60));
    // One call, not two: the display refused 1920 x 1080 before the back end was asked, and 1280 x
    // 720 was the next to be tried.
    ASSERT_EQ(modeCalls.size(), 1u);
    EXPECT_EQ(modeCalls[0].width, 1280);
    EXPECT_TRUE(config.HasChangedSettings());

    // The monitor is still in the switched mode here, so this shows that the quit restores it
    // without a window being asked for first.
    manager.ReleaseForQuit();
    EXPECT_FALSE(config.HasChangedSettings());
}

// The first output's CRTC size, as the server reports it.
std::array<int, 2> ServerMode(Display* display)
{
    // Asks the server itself over the test's own connection, so the answer does not depend on what
    // the screen manager believes it has set. The first output must be driven by a CRTC.
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[0]);
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc);
    const std::array<int, 2> size = {int(crtc->width), int(crtc->height)};
    XRRFreeCrtcInfo(crtc);
    XRRFreeOutputInfo(output);
    XRRFreeScreenResources(resources);
    return size;
}

// The virtual server offers its screen's mode only: a 60 Hz mode is added to
// its output as "xrandr --newmode / --addmode" would.
bool OfferServerMode(Display* display, unsigned width, unsigned height)
{
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources || resources->noutput < 1)
        return false;
    char name[32];
    std::snprintf(name, sizeof name, "%ux%u_screen", width, height);
    XRRModeInfo* info = XRRAllocModeInfo(name, int(std::strlen(name)));
    info->width = width;
    info->height = height;
    info->hTotal = width + 256;
    info->vTotal = height + 28;
    // The refresh rate of a mode is its clock divided by the totals, so multiplying them by 60
    // gives 60 Hz. For 800 x 600 the totals are 1056 x 628 and the clock is 39,790,080.
    info->dotClock = (unsigned long)info->hTotal * info->vTotal * 60;
    const RRMode mode = XRRCreateMode(display, root, info);
    XRRAddOutputMode(display, resources->outputs[0], mode);
    XRRFreeModeInfo(info);
    XRRFreeScreenResources(resources);
    // Waits until the server has handled the requests, so that the connection opened next already
    // finds the new mode.
    XSync(display, False);
    return mode != 0;
}

// The RandR configuration of the server, opened while DISPLAY names it.
DisplayConfig* OpenServerConfig(const std::string& name)
{
    const char* previous = std::getenv("DISPLAY");
    // Copied, because the setenv call below may change or free the text that getenv pointed to.
    const std::string saved = previous ? previous : "";
    setenv("DISPLAY", name.c_str(), 1);
    DisplayConfig* config = CreateRandrDisplayConfig();
    // An unset variable is removed again rather than left empty, so the environment ends as it was
    // found.
    if (previous)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
    return config;
}

// On a real X server: exclusive full screen switches the monitor to the mode
// and the quit gives the desktop its mode back; so does a fatal error, which
// ends the process without the quit.
TEST_F(ScreenTest, OnAVirtualServerExclusiveFullScreenSwitchesTheModeAndTheQuitAndAFatalErrorRestoreIt)
{
    VirtualDisplay server;
    if (!server.Start("1280x1024x24"))
        GTEST_SKIP() << "the virtual X server did not start";
    Display* x = nullptr;
    // The server may not take connections at once, so this retries for about 5 seconds, 50 times
    // 100 ms.
    for (int attempt = 0; attempt < 50 && !x; ++attempt)
        if (!(x = XOpenDisplay(server.GetName().c_str())))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(OfferServerMode(x, 800, 600));
    DisplayConfig* randr = OpenServerConfig(server.GetName());
    ASSERT_NE(randr, nullptr);
    // Takes the place of the fixture's static configuration, so the monitors enumerated below come
    // from the server.
    SetDisplayConfig(randr);
    UseDevice(kDeviceTypeDirect3D11);
    settings.fullScreenStyleD3D11 = 0;
    EnumerateMonitors();
    {
        // Lives in a block of its own so that it is destroyed before the configuration it switches
        // modes through.
        WindowsScreenManager manager;
        manager.BindWindow(&log);
        ASSERT_TRUE(manager.SetResolution(800, 600, true, 0));
        EXPECT_EQ(ServerMode(x), (std::array<int, 2>{800, 600}));
        ASSERT_FALSE(modeCalls.empty());
        EXPECT_TRUE(modeCalls.back().exclusive);
        manager.ReleaseForQuit();
        EXPECT_EQ(ServerMode(x), (std::array<int, 2>{1280, 1024}));

        // The child has a connection of its own, as another run would.
        const std::string name = server.GetName();
        // Two processes must not talk over one X connection, so the child opens its own. Exit
        // codes 3 and 4 mark a failed preparation, apart from the 1 that the fatal error gives.
        // The check before the error makes sure that a mode was really switched, since otherwise
        // there would be nothing to restore.
        EXPECT_EXIT(
            {
                DisplayConfig* own = OpenServerConfig(name);
                if (!own)
                    std::_Exit(3);
                SetDisplayConfig(own);
                if (!manager.SetResolution(800, 600, true, 0) || !own->HasChangedSettings())
                    std::_Exit(4);
                ShowFatalErrorAndExit("The device was lost.");
            },
            ::testing::ExitedWithCode(1), "");
        EXPECT_EQ(ServerMode(x), (std::array<int, 2>{1280, 1024})) << "the fatal error gave the mode back";
    }
    // The global pointer is cleared before the configuration is destroyed, and the server's
    // connection is closed last.
    SetDisplayConfig(nullptr);
    DestroyRandrDisplayConfig(randr);
    XCloseDisplay(x);
}

TEST_F(ScreenTest, FailingEveryModeIsFatal)
{
    UseDevice(kDeviceTypeDirect3D11);
    OneMonitor();
    // No mode in the list has this size, so each attempt fails, the final window included. The
    // message has to name the size, the full-screen state and the rate that were asked for.
    accepted = {{1, 1}};
    WindowsScreenManager manager;
    EXPECT_EXIT(manager.SetResolution(1024, 768, true, 75), ::testing::ExitedWithCode(1), "1024 x 768, full screen 1, refresh 75");
}

// The null device has no back end to reset, but its window still takes the
// size: a windowed run on it would otherwise store the window's first size
// over the stored one.
TEST_F(ScreenTest, NullDeviceWindowTakesTheModeAndTheScreenClearsNotifiesAndStores)
{
    UseDevice(kDeviceTypeNull);
    OneMonitor();
    log.clientWidth = 320;
    log.clientHeight = 200;
    WindowsScreenManager manager;
    manager.BindWindow(&log);
    // Binding alone already takes over the client width of the window; the mode change below then
    // replaces it.
    EXPECT_EQ(manager.GetWidth(), 320);
    ASSERT_TRUE(manager.SetResolution(1024, 768, true, 0));
    ASSERT_EQ(modeCalls.size(), 1u);
    EXPECT_FALSE(modeCalls[0].exclusive);
    EXPECT_FALSE(log.placements.empty());
    EXPECT_EQ(manager.GetWidth(), 1024);
    EXPECT_TRUE(manager.IsFullScreen());
    // One clear for the whole change, to a transparent colour with depth 1 and stencil 0.
    EXPECT_EQ(device->clears, std::vector<uint32_t>{7});
    EXPECT_EQ(device->lastClearColor.a, 0.0f);
    EXPECT_EQ(device->lastDepth, 1.0f);
    EXPECT_EQ(device->lastStencil, 0);
    EXPECT_EQ(device->forgets, 1);
    EXPECT_EQ(device->GetCurrentFrameStats().screenWidth, 1024);
    EXPECT_EQ(RegistryPreferences::GetInt(kScreenHeightPreference, 0), 768);
    // A flag left set here would make OnWindowResized refuse later resizes.
    EXPECT_FALSE(manager.changingResolution);
}

TEST_F(ScreenTest, UnknownDeviceTypeIsLoggedAndLeavesTheWindow)
{
    LogCapture capture;
    UseDevice(kDeviceTypeOpenGL2 + 1);
    WindowsScreenManager manager;
    // True although nothing was done: the unknown type is reported in the log, not through the
    // result.
    EXPECT_TRUE(manager.SetResolution(800, 600, false, 0));
    ASSERT_FALSE(capture.Records().empty());
    EXPECT_EQ(capture.Records().back().line, kUnknownDeviceTypeLine);
    EXPECT_TRUE(log.placements.empty());
}

TEST_F(ScreenTest, PendingRequests)
{
    UseDevice(kDeviceTypeDirect3D11);
    OneMonitor();
    WindowsScreenManager manager;
    manager.BindWindow(&log);
    // False means that nothing was waiting, not that a change failed.
    EXPECT_FALSE(manager.ApplyPendingRequest());
    manager.RequestResolution(1024, 768, false, 0);
    EXPECT_TRUE(manager.ApplyPendingRequest());
    EXPECT_EQ(manager.GetWidth(), 1024);
    // The value -1 stands for no request. Applying one resets it, so the same change is not made
    // again on the next call, as the last line of this test checks.
    EXPECT_EQ(manager.GetPendingWidth(), -1);
    EXPECT_EQ(manager.GetPendingFullScreen(), -1);

    manager.RequestFullScreen(true);
    EXPECT_TRUE(manager.ApplyPendingRequest());
    EXPECT_TRUE(manager.IsFullScreen());
    EXPECT_EQ(manager.GetPendingFullScreen(), -1);
    EXPECT_FALSE(manager.ApplyPendingRequest());
}

TEST_F(ScreenTest, WindowResizeFollowsTheBackEnd)
{
    UseDevice(kDeviceTypeDirect3D11);
    OneMonitor();
    WindowsScreenManager manager;
    manager.BindWindow(&log);
    static int resizes = 0;
    // Set again at run time because the static keeps its count when the test is repeated in one
    // process. It is static so that the lambda can reach it without a capture.
    resizes = 0;
    GetScreenBackendServices().resizeSwapChain[kDeviceTypeDirect3D11] = [](void*, int32_t, int32_t) { ++resizes; };
    EXPECT_TRUE(manager.OnWindowResized(1000, 700));
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(manager.GetWidth(), 1000);
    EXPECT_EQ(manager.screen.viewportWidth, 1000);
    // Placing the window during a mode change can bring resize messages of its own. With this flag
    // set they are turned away and the width stays at 1000.
    manager.changingResolution = true;
    EXPECT_FALSE(manager.OnWindowResized(500, 400));
    EXPECT_EQ(manager.GetWidth(), 1000);
}

TEST_F(ScreenTest, VulkanModeServicesForwardToTheDevicesReconfiguration)
{
    // The installation below also replaces the main window's services and the resolution query.
    // Both are saved first and put back at once, since TearDown does not reset them; the back-end
    // table that this test needs stays installed.
    const MainWindowServices services = GetMainWindowServices();
    const ResolutionChangeQuery query = GetResolutionChangeQuery();
    InstallScreenWindowBinding();
    GetMainWindowServices() = services;
    SetResolutionChangeQuery(query);
    const ScreenBackendServices& backend = GetScreenBackendServices();
    ASSERT_NE(backend.changeMode[kDeviceTypeVulkan], nullptr);
    ASSERT_NE(backend.resizeSwapChain[kDeviceTypeVulkan], nullptr);
    ScreenModeChange change;
    change.width = 1024;
    change.height = 768;
    change.samples = 2;
    change.vsyncCount = 1;
    EXPECT_FALSE(backend.changeMode[kDeviceTypeVulkan](change)) << "no Vulkan device to reconfigure";

    // Static so that both lambdas can use it without captures: the first stores what it is given,
    // the second hands it back as the current parameters.
    static VulkanWindowParameters s_Made;
    GetVulkanScreenReconfiguration() = {[](const VulkanWindowParameters& parameters)
                                        {
                                            s_Made = parameters;
                                            return true;
                                        },
                                        []() -> const VulkanWindowParameters* { return &s_Made; }};
    EXPECT_TRUE(backend.changeMode[kDeviceTypeVulkan](change));
    EXPECT_EQ(s_Made.width, 1024);
    EXPECT_EQ(s_Made.antiAliasing, 2);
    // A resize carries a size and nothing else, so it must start from the current parameters. If
    // it built new ones, the 2 samples and the vsync count of 1 checked below would be lost.
    backend.resizeSwapChain[kDeviceTypeVulkan](nullptr, 500, 400);
    EXPECT_EQ(s_Made.width, 500);
    EXPECT_EQ(s_Made.height, 400);
    EXPECT_EQ(s_Made.antiAliasing, 2);
    EXPECT_EQ(s_Made.vsyncCount, 1);
    GetVulkanScreenReconfiguration() = {};
}

TEST_F(ScreenTest, IntermediateTargetOnlyBelowTheDisplaySizeAndNeverWithStereo)
{
    UseDevice(kDeviceTypeOpenGLCore);
    WindowsScreen screen;
    screen.fullScreen = true;
    screen.renderWidth = 1280;
    screen.renderHeight = 720;
    screen.displayWidth = 1920;
    screen.displayHeight = 1080;
    // The device keeps one back buffer object, so this pointer stays good throughout and its width
    // shows which target stands behind it.
    RenderSurface* backBuffer = nullptr;
    device->GetBackBufferColorSurface(backBuffer);
    const int32_t windowWidth = backBuffer->width;

    screen.UpdateIntermediate();
    ASSERT_TRUE(screen.intermediateActive);
    ASSERT_NE(screen.intermediateColor, nullptr);
    EXPECT_EQ(backBuffer->width, 1280) << "the back buffer is the intermediate target";

    // The size would still call for an intermediate target, so it is stereo alone that turns it
    // off, frees the colour surface and gives the back buffer its own width again.
    screen.stereo = true;
    screen.UpdateIntermediate();
    EXPECT_FALSE(screen.intermediateActive);
    EXPECT_EQ(screen.intermediateColor, nullptr);
    EXPECT_EQ(backBuffer->width, windowWidth) << "put back";
    EXPECT_NE(std::string(GetFatalErrorText()).find("Stereo"), std::string::npos);
    // The error text is kept globally, so it is freed here before another test could read it.
    FreeFatalErrorText();
}

// Cursor

TEST_F(ScreenTest, CursorVisibilityRule)
{
    struct Case
    {
        bool visible, mayHide, mayHideInWindow, fullScreen, shown;
    } cases[] = {
        {true, true, true, false, true},    {false, true, true, false, false}, {false, false, true, true, true},
        {false, true, false, false, true},  {false, true, false, true, false},
    };
    // The cursor is hidden when three things hold: the script asked for it, hiding is permitted,
    // and the screen is full or hiding in a window is permitted too. Rows four and five differ in
    // full screen alone, and so in the outcome.
    for (const Case& c : cases)
    {
        // A derived type, because the two permission flags cannot be set from outside the manager.
        struct Manager : WindowsScreenManager
        {
            void Permit(bool mayHide, bool inWindow)
            {
                m_StateFlagC = mayHide;
                m_StateFlagB = inWindow;
            }
        } manager;
        manager.Permit(c.mayHide, c.mayHideInWindow);
        manager.screen.fullScreen = c.fullScreen;
        log.cursorShows.clear();
        manager.SetCursorVisible(c.visible);
        EXPECT_EQ(manager.cursorShown, c.shown) << c.visible << c.mayHide << c.mayHideInWindow << c.fullScreen;
        EXPECT_EQ(log.cursorShows.size(), c.shown ? 0u : 1u) << "only changes reach the counter";
        // Scripts read back what they asked for, even where the cursor stays on the screen against
        // their wish.
        EXPECT_EQ(manager.GetCursorVisible(), c.visible);
    }
}

TEST_F(ScreenTest, CursorLockModes)
{
    WindowsScreenManager manager;
    manager.BindWindow(&log);
    manager.SetCursorLockMode(1);
    EXPECT_EQ(manager.GetCursorLockMode(), 1);
    ASSERT_EQ(log.calls.size(), 2u);
    // The middle of the window: (100 + 900) / 2 and (50 + 650) / 2. The clip rectangle shrinks to
    // that point, which holds the cursor still.
    EXPECT_EQ(log.calls[0], "cursor 500,350");
    EXPECT_EQ(log.clips.back().left, 500);
    EXPECT_EQ(log.clips.back().right, 500);

    manager.SetCursorLockMode(2);
    // No mode has been set, so there is no letterbox to narrow the clip and it reaches the
    // window's right edge.
    EXPECT_EQ(log.clips.back().right, 900) << "the window rectangle";

    // Losing the focus drops the lock itself, so the cursor is free for other windows; the request
    // that follows is answered with an unclip and not kept.
    manager.SetHasFocus(false);
    EXPECT_EQ(manager.GetCursorLockMode(), 0);
    log.calls.clear();
    manager.SetCursorLockMode(1);
    EXPECT_EQ(manager.GetCursorLockMode(), 0) << "no lock without focus";
    EXPECT_EQ(log.calls, std::vector<std::string>{"unclip"});
}

TEST_F(ScreenTest, SleepTimeoutIsNeverOrTheSystemSetting)
{
    WindowsScreenManager manager;
    EXPECT_EQ(manager.GetSleepTimeout(), -1);
    // A number of seconds is not stored: 30 turns into -2, the system setting, and -1 is kept as
    // it is.
    manager.SetSleepTimeout(30);
    EXPECT_EQ(manager.GetSleepTimeout(), -2);
    manager.SetSleepTimeout(-1);
    EXPECT_EQ(manager.GetSleepTimeout(), -1);
}

TEST_F(ScreenTest, ScriptsSeeTheScreensDensitySleepTimeoutAndALandscapeDesktop)
{
    config.dotsPerInch = 120;
    WindowsScreenManager windows;
    // Goes through the base type, so the calls are resolved the way they are for code that knows
    // just the common interface.
    DisplayManager& manager = windows;
    EXPECT_EQ(manager.GetDpi(), 0.0f) << "no monitor, no known density";
    OneMonitor();
    EXPECT_EQ(manager.GetDpi(), 120.0f);
    manager.SetSleepTimeout(30);
    EXPECT_EQ(windows.sleepTimeout, kSleepTimeoutSystem);
    EXPECT_EQ(manager.GetSleepTimeout(), kSleepTimeoutSystem);
    // Accepted without an error but without effect: the orientation stays landscape left.
    manager.SetOrientation(1);
    EXPECT_EQ(manager.GetOrientation(), kScreenOrientationLandscapeLeft) << "a desktop does not turn";
}

// A run without a window system: no operations, no monitors.

TEST_F(ScreenTest, WindowlessRunBindsTheHiddenWindowAndReleasesForQuit)
{
    // With no operations set, binding, mode change, cursor lock and release below must all get by
    // without calling the window system.
    GetScreenWindowOps() = {};
    UseDevice(kDeviceTypeNull);
    InstallWindowsScreenManager();
    ASSERT_TRUE(CreateDisplayManager());
    WindowsScreenManager* manager = GetWindowsScreenManager();
    ASSERT_NE(manager, nullptr);
    int hidden = 0;
    EXPECT_TRUE(manager->BindWindow(&hidden));
    EXPECT_EQ(manager->screen.window, &hidden);
    EXPECT_TRUE(manager->SetResolution(640, 480, true, 0));
    manager->SetCursorLockMode(2);
    // The input code asks the screen manager for its size and window through the installed
    // queries.
    EXPECT_EQ(GetInputDisplayWidth(), manager->GetWidth());
    EXPECT_EQ(GetInputDisplayWindow(), &hidden);

    ASSERT_NE(GetShutdownHooks().releaseScreenForQuit, nullptr);
    // Release comes before destruction: it unlocks and shows the cursor and drops the focus, which
    // the test can check while the manager still exists.
    GetShutdownHooks().releaseScreenForQuit();
    EXPECT_EQ(manager->GetCursorLockMode(), 0);
    EXPECT_TRUE(manager->cursorShown);
    EXPECT_FALSE(manager->HasFocus());
    GetShutdownHooks().destroyScreenManager();
    EXPECT_EQ(GetDisplayManager(), nullptr);
    // The queries and hooks were installed for a manager that no longer exists, so they are
    // removed before the next test.
    SetInputDisplayQueries(nullptr);
    GetShutdownHooks().releaseScreenForQuit = nullptr;
    GetShutdownHooks().destroyScreenManager = nullptr;
}

// Stereo output is asked for only while the device offers it and the VR
// module answers that frames go out in stereo (and the stereo preference,
// on by default, allows it); the cameras and the frame's overlays read the
// outcome from the screen.
class StereoVr : public VrModuleInterface
{
public:
    bool IsStereoOutput() override { return stereo; }
    bool stereo = true;
};

TEST_F(ScreenTest, StereoNeedsTheDeviceTheVrModulesAnswerAndThePreference)
{
    InstallWindowsScreenManager();
    UseDevice(kDeviceTypeNull);
    OneMonitor();
    // The capabilities are shared by the whole process, so the value is kept here and put back at
    // the end.
    const int32_t savedCaps = GetGraphicsCaps().stereoMode1Support;
    StereoVr vr;
    struct Case
    {
        bool caps, module, answers;
        int32_t preference;
        bool stereo;
    };
    // The first row has all the conditions and is the one that gives stereo; the others each take
    // away one: the preference, the module's answer, the module and the device's support.
    const Case cases[] = {
        {true, true, true, -1, true},  {true, true, true, 0, false},  {true, true, false, -1, false},
        {true, false, true, -1, false}, {false, true, true, -1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.caps << c.module << c.answers << " preference " << c.preference);
        GetGraphicsCaps().stereoMode1Support = c.caps ? 1 : 0;
        vr.stereo = c.answers;
        SetVrModule(c.module ? &vr : nullptr);
        // A row's -1 is written as 1, so the 0 stored by the second row does not carry over and
        // decide the rows after it.
        RegistryPreferences::SetInt(kStereoPreference, c.preference == -1 ? 1 : c.preference);
        WindowsScreenManager manager;
        manager.BindWindow(&log);
        modeCalls.clear();
        ASSERT_TRUE(manager.SetResolution(1024, 768, false, 0));
        ASSERT_FALSE(modeCalls.empty());
        EXPECT_EQ(modeCalls.back().stereo, c.stereo);
        // The request to the back end and the state that the cameras read must agree.
        EXPECT_EQ(manager.IsStereoDisplay(), c.stereo);
    }
    // The module is a local of this test, so the global pointer to it is cleared before it goes
    // out of scope.
    SetVrModule(nullptr);
    GetGraphicsCaps().stereoMode1Support = savedCaps;
    GetScreenManagerHooks() = ScreenManagerHooks();
    SetInputDisplayQueries(nullptr);
    GetShutdownHooks().releaseScreenForQuit = nullptr;
    GetShutdownHooks().destroyScreenManager = nullptr;
}

} // namespace
