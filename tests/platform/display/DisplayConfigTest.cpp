/*
 * Exercises display configurations at two levels: an in-memory one filled by hand, and one that
 * talks RandR to a virtual X server started for the test. Both get the same kind of sequence:
 * refuse a mode that is not offered, switch, read the result back, restore the first mode. The
 * RandR tests compare what the configuration says with the server's size or with answers fetched
 * over a second connection. The installed configuration and the DISPLAY variable belong to the
 * whole process, so each test that changes them puts them back.
 */
#include "platform/display/DisplayConfig.h"
#include "support/VirtualDisplay.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(StaticDisplayConfig, EmptyByDefaultAndTestsOnlyOfferedModes)
{
    // Nothing has been installed yet, so this is the built-in empty configuration. It must answer
    // every query with false or 0, even for the default display (nullptr).
    const DisplayConfig& empty = GetDisplayConfig();
    DisplayAdapterInfo adapter;
    EXPECT_FALSE(empty.GetAdapter(0, adapter));
    EXPECT_EQ(empty.GetMonitorCount(), 0);
    DisplaySettings settings;
    EXPECT_FALSE(empty.GetSettings(nullptr, kCurrentDisplaySettings, settings));

    StaticDisplayConfig config;
    StaticDisplayConfig::Adapter& a = config.AddMonitor("DP-1", 0, 0, 1920, 1080, 60);
    // Each entry is the field mask, colour depth, width, height and frequency. Only values whose
    // bit is in the mask take part in a comparison.
    a.settings = {{kDisplayFieldWidth | kDisplayFieldHeight | kDisplayFieldFrequency, 32, 1280, 720, 60},
                  {kDisplayFieldWidth | kDisplayFieldHeight | kDisplayFieldFrequency, 32, 1024, 768, 75}};
    // This is an index into settings: entry 1, the 1024x768 mode, is listed but fails its test.
    a.refusedTests = {1};
    // The second monitor sits left of the first, which makes the desktop's origin negative.
    config.AddMonitor("HDMI-1", -1280, 0, 1280, 1024);

    SetDisplayConfig(&config);
    EXPECT_EQ(&GetDisplayConfig(), &config);
    // The configuration is a local of this test, so the global pointer must be cleared before it
    // goes out of scope.
    SetDisplayConfig(nullptr);

    DisplaySettings wanted;
    // Without the frequency bit, any rate of a 1280x720 mode will do.
    wanted.fields = kDisplayFieldWidth | kDisplayFieldHeight;
    wanted.width = 1280;
    wanted.height = 720;
    EXPECT_TRUE(config.TestSettings(nullptr, wanted)) << "the default display is the first attached adapter";
    // The same size now has to match at 50 Hz too, and the only 1280x720 entry runs at 60.
    wanted.fields |= kDisplayFieldFrequency;
    wanted.frequency = 50;
    EXPECT_FALSE(config.TestSettings("DP-1", wanted));
    wanted = {kDisplayFieldWidth | kDisplayFieldHeight, 32, 1024, 768, 0};
    EXPECT_FALSE(config.TestSettings("DP-1", wanted)) << "refused";
    EXPECT_FALSE(config.TestSettings("nowhere", wanted));

    int32_t x = 0, y = 0, w = 0, h = 0;
    // The virtual screen encloses both monitors: from -1280 to 1920 is 3200 wide, and the taller
    // one gives the height, 1080 against 1024.
    config.GetVirtualScreen(x, y, w, h);
    EXPECT_EQ(x, -1280);
    EXPECT_EQ(w, 3200);
    EXPECT_EQ(h, 1080);
    // The width capability is that of the first monitor, not of the 3200 wide virtual screen. An
    // unknown capability yields 0.
    EXPECT_EQ(config.GetCapability(kDisplayCapWidth), 1920);
    EXPECT_EQ(config.GetCapability(99), 0);
    OutputInfo output;
    // Output 1 is the monitor added second, and with two monitors index 2 is already past the end.
    ASSERT_TRUE(config.GetOutput(0, 1, output));
    EXPECT_EQ(output.left, -1280);
    EXPECT_FALSE(config.GetOutput(0, 2, output));
}

// A request for a size at any depth and rate, because only the width and height bits are set.
DisplaySettings SizeOnly(int32_t width, int32_t height)
{
    DisplaySettings settings;
    settings.fields = kDisplayFieldWidth | kDisplayFieldHeight;
    settings.width = width;
    settings.height = height;
    return settings;
}

TEST(StaticDisplayConfig, ChangesOnlyToOfferedModesAndRestoresTheFirstMode)
{
    StaticDisplayConfig config;
    StaticDisplayConfig::Adapter& adapter = config.AddMonitor("DP-1", 0, 0, 1920, 1080);
    adapter.settings = {SizeOnly(1280, 720), SizeOnly(800, 600), SizeOnly(1920, 1080)};
    EXPECT_FALSE(config.ChangeSettings("DP-1", SizeOnly(1024, 768))) << "not offered";
    EXPECT_FALSE(config.ChangeSettings("HDMI-1", SizeOnly(800, 600))) << "no such device";
    // Refused changes must not count as changes, or a later restore would act on a display that
    // was never switched.
    EXPECT_FALSE(config.HasChangedSettings());

    ASSERT_TRUE(config.ChangeSettings("DP-1", SizeOnly(1280, 720)));
    // nullptr means the default display, which is DP-1 here, so this is a second change of the
    // same adapter.
    ASSERT_TRUE(config.ChangeSettings(nullptr, SizeOnly(800, 600)));
    DisplaySettings current;
    ASSERT_TRUE(config.GetSettings("DP-1", kCurrentDisplaySettings, current));
    EXPECT_EQ(current.width, 800);
    int32_t x = 0, y = 0, w = 0, h = 0;
    // The virtual screen has to follow the mode of its only monitor.
    config.GetVirtualScreen(x, y, w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);

    // RestoreDisplayModes works on whichever configuration is installed, so this one is installed
    // just for the call.
    SetDisplayConfig(&config);
    EXPECT_TRUE(RestoreDisplayModes());
    SetDisplayConfig(nullptr);
    EXPECT_FALSE(config.HasChangedSettings());
    ASSERT_TRUE(config.GetSettings("DP-1", kCurrentDisplaySettings, current));
    EXPECT_EQ(current.width, 1920) << "the mode before the first change, not the one before the last";
    config.GetVirtualScreen(x, y, w, h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    EXPECT_TRUE(RestoreDisplayModes()) << "the empty configuration has nothing to restore";
}

// A virtual X server's configuration, read while DISPLAY names it.
DisplayConfig* OpenRandrConfig(const std::string& display)
{
    // CreateRandrDisplayConfig takes no display name, so the variable is swapped around the call.
    // The old value is copied because setenv may invalidate the pointer that getenv returned;
    // afterwards that pointer only tells whether the variable was set.
    const char* previous = std::getenv("DISPLAY");
    const std::string saved = previous ? previous : "";
    setenv("DISPLAY", display.c_str(), 1);
    DisplayConfig* config = nullptr;
    // A server that has just started may not accept connections yet. 50 tries, 100 ms apart, wait
    // about five seconds.
    for (int attempt = 0; attempt < 50 && !config; ++attempt)
    {
        config = CreateRandrDisplayConfig();
        if (!config)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (previous)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
    // Null when every try failed. Otherwise the caller owns the result and ends it with
    // DestroyRandrDisplayConfig.
    return config;
}

// What the server itself reports for its first output: its CRTC's mode size
// and the screen size.
std::array<int, 4> ServerModeAndScreen(Display* display)
{
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[0]);
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc);
    Window unusedRoot = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    // The size is asked from the server. DisplayWidth would return the value Xlib stored when the
    // connection was opened, which a mode switch made by another client leaves stale.
    XGetGeometry(display, root, &unusedRoot, &x, &y, &w, &h, &border, &depth);
    // Mode width and height, then screen width and height, copied out before the replies are
    // freed.
    const std::array<int, 4> answer = {int(crtc->width), int(crtc->height), int(w), int(h)};
    XRRFreeCrtcInfo(crtc);
    XRRFreeOutputInfo(output);
    XRRFreeScreenResources(resources);
    return answer;
}

// The virtual server offers only its screen's mode; a smaller one is added
// to its output the way a user's "xrandr --newmode / --addmode" does.
bool OfferMode(Display* display, unsigned width, unsigned height)
{
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources || resources->noutput < 1)
        return false;
    char name[32];
    // The size is part of the name, since RandR refuses a second mode with a name already in use.
    std::snprintf(name, sizeof name, "%ux%u_test", width, height);
    XRRModeInfo* info = XRRAllocModeInfo(name, int(std::strlen(name)));
    info->width = width;
    info->height = height;
    // The refresh rate is the dot clock divided by both totals, so any padding works. For 800x600
    // the totals are 1056 and 628, and 1056 * 628 * 60 gives a clock of 39790080, exactly 60 Hz.
    info->hTotal = width + 256;
    info->vTotal = height + 28;
    info->dotClock = (unsigned long)info->hTotal * info->vTotal * 60;
    const RRMode mode = XRRCreateMode(display, root, info);
    XRRAddOutputMode(display, resources->outputs[0], mode);
    XRRFreeModeInfo(info);
    XRRFreeScreenResources(resources);
    // Adding a mode to an output has no reply, so the request could still wait in this
    // connection's buffer. The sync makes sure the server has handled it before another connection
    // looks for the mode.
    XSync(display, False);
    return mode != 0;
}

// A full-screen mode change on a real server: the CRTC and the screen take
// the mode, and the restore (also the one of a configuration that is
// destroyed while changed) gives both their first size back.
TEST(RandrDisplayConfig, SwitchesAnOutputToAnOfferedModeAndRestoresIt)
{
    VirtualDisplay server;
    if (!server.Start("1280x1024x24"))
        GTEST_SKIP() << "the server did not start";
    Display* display = nullptr;
    for (int attempt = 0; attempt < 50 && !display; ++attempt)
        if (!(display = XOpenDisplay(server.GetName().c_str())))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(display, nullptr);
    // The modes are added before the configuration is opened, so they are there whenever it reads
    // the list.
    ASSERT_TRUE(OfferMode(display, 800, 600));
    ASSERT_TRUE(OfferMode(display, 1024, 768));

    DisplayConfig* config = OpenRandrConfig(server.GetName());
    ASSERT_NE(config, nullptr);
    DisplayAdapterInfo adapter;
    ASSERT_TRUE(config->GetAdapter(0, adapter));
    EXPECT_FALSE(config->ChangeSettings(adapter.deviceName, SizeOnly(1152, 864))) << "not offered";
    // The refused change must leave the server itself untouched, not just return false.
    EXPECT_EQ(ServerModeAndScreen(display), (std::array<int, 4>{1280, 1024, 1280, 1024}));
    EXPECT_TRUE(config->TestSettings(adapter.deviceName, SizeOnly(800, 600)));

    // OfferMode makes its modes at 60 Hz, so the size matches here and only the rate is wrong.
    DisplaySettings rate = SizeOnly(800, 600);
    rate.fields |= kDisplayFieldFrequency;
    rate.frequency = 75;
    EXPECT_FALSE(config->ChangeSettings(adapter.deviceName, rate)) << "offered at 60 Hz only";

    ASSERT_TRUE(config->ChangeSettings(adapter.deviceName, SizeOnly(800, 600)));
    EXPECT_EQ(ServerModeAndScreen(display), (std::array<int, 4>{800, 600, 800, 600}));
    DisplaySettings current;
    ASSERT_TRUE(config->GetSettings(adapter.deviceName, kCurrentDisplaySettings, current));
    EXPECT_EQ(current.width, 800);
    int32_t x = 0, y = 0, w = 0, h = 0;
    config->GetVirtualScreen(x, y, w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);

    // A larger mode than the switched screen: the screen grows first.
    ASSERT_TRUE(config->ChangeSettings(adapter.deviceName, SizeOnly(1024, 768)));
    // RandR rejects a CRTC that reaches outside the screen, so a 1024 wide mode cannot be set
    // while the screen is still 800 wide.
    EXPECT_EQ(ServerModeAndScreen(display), (std::array<int, 4>{1024, 768, 1024, 768}));

    // Two switches lie behind, yet one restore returns to the mode before the first of them.
    ASSERT_TRUE(config->RestoreSettings());
    EXPECT_EQ(ServerModeAndScreen(display), (std::array<int, 4>{1280, 1024, 1280, 1024}));
    EXPECT_FALSE(config->HasChangedSettings());

    // Switched once more and left that way, so that the destruction below has something to undo.
    ASSERT_TRUE(config->ChangeSettings(nullptr, SizeOnly(800, 600))) << "the default display";
    DestroyRandrDisplayConfig(config);
    EXPECT_EQ(ServerModeAndScreen(display), (std::array<int, 4>{1280, 1024, 1280, 1024}))
        << "a configuration that goes away leaves no display switched";
    XCloseDisplay(display);
}

// A real X server: the outputs and monitors that RandR reports. Skipped when
// the virtual framebuffer server is not installed or does not start.
TEST(RandrDisplayConfig, ReadsTheMonitorsOfAVirtualServer)
{
    VirtualDisplay server;
    if (!server.Start("1280x1024x24"))
        GTEST_SKIP() << "the server did not start";
    const std::string& display = server.GetName();
    const char* previous = std::getenv("DISPLAY");
    const std::string saved = previous ? previous : "";
    setenv("DISPLAY", display.c_str(), 1);
    DisplayConfig* config = nullptr;
    for (int attempt = 0; attempt < 50 && !config; ++attempt)
    {
        config = CreateRandrDisplayConfig();
        if (!config)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (previous)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
    // DISPLAY is already back to its old value here, so skipping leaves nothing behind.
    if (!config)
        GTEST_SKIP() << "the server did not start or lacks RandR 1.5";

    int32_t x = -1, y = -1, w = 0, h = 0;
    config->GetVirtualScreen(x, y, w, h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 1024);
    EXPECT_GT(config->GetCapability(kDisplayCapDotsPerInch), 0);
    DisplayAdapterInfo adapter;
    ASSERT_TRUE(config->GetAdapter(0, adapter));
    EXPECT_TRUE(adapter.stateFlags & kDisplayAdapterAttached);
    ASSERT_GE(config->GetMonitorCount(), 1);
    DisplayMonitorInfo monitor;
    ASSERT_TRUE(config->GetMonitor(0, monitor));
    // A monitor carries the device name of its adapter, which lets callers pass either to
    // GetSettings.
    EXPECT_STREQ(monitor.deviceName, adapter.deviceName);
    EXPECT_EQ(monitor.right - monitor.left, 1280);
    DisplaySettings current;
    ASSERT_TRUE(config->GetSettings(adapter.deviceName, kCurrentDisplaySettings, current));
    EXPECT_EQ(current.width, 1280);
    // Settings that were read must be accepted again unchanged, with whatever field bits
    // GetSettings filled in.
    EXPECT_TRUE(config->TestSettings(adapter.deviceName, current)) << "the current mode is offered";

    DestroyRandrDisplayConfig(config);
}

} // namespace
