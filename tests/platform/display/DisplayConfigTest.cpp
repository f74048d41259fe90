#include "platform/display/DisplayConfig.h"
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(StaticDisplayConfig, EmptyByDefaultAndTestsOnlyOfferedModes)
{
    const DisplayConfig& empty = GetDisplayConfig();
    DisplayAdapterInfo adapter;
    EXPECT_FALSE(empty.GetAdapter(0, adapter));
    EXPECT_EQ(empty.GetMonitorCount(), 0);
    DisplaySettings settings;
    EXPECT_FALSE(empty.GetSettings(nullptr, kCurrentDisplaySettings, settings));

    StaticDisplayConfig config;
    StaticDisplayConfig::Adapter& a = config.AddMonitor("DP-1", 0, 0, 1920, 1080, 60);
    a.settings = {{kDisplayFieldWidth | kDisplayFieldHeight | kDisplayFieldFrequency, 32, 1280, 720, 60},
                  {kDisplayFieldWidth | kDisplayFieldHeight | kDisplayFieldFrequency, 32, 1024, 768, 75}};
    a.refusedTests = {1};
    config.AddMonitor("HDMI-1", -1280, 0, 1280, 1024);

    SetDisplayConfig(&config);
    EXPECT_EQ(&GetDisplayConfig(), &config);
    SetDisplayConfig(nullptr);

    DisplaySettings wanted;
    wanted.fields = kDisplayFieldWidth | kDisplayFieldHeight;
    wanted.width = 1280;
    wanted.height = 720;
    EXPECT_TRUE(config.TestSettings(nullptr, wanted)) << "the default display is the first attached adapter";
    wanted.fields |= kDisplayFieldFrequency;
    wanted.frequency = 50;
    EXPECT_FALSE(config.TestSettings("DP-1", wanted));
    wanted = {kDisplayFieldWidth | kDisplayFieldHeight, 32, 1024, 768, 0};
    EXPECT_FALSE(config.TestSettings("DP-1", wanted)) << "refused";
    EXPECT_FALSE(config.TestSettings("nowhere", wanted));

    int32_t x = 0, y = 0, w = 0, h = 0;
    config.GetVirtualScreen(x, y, w, h);
    EXPECT_EQ(x, -1280);
    EXPECT_EQ(w, 3200);
    EXPECT_EQ(h, 1080);
    EXPECT_EQ(config.GetCapability(kDisplayCapWidth), 1920);
    EXPECT_EQ(config.GetCapability(99), 0);
    OutputInfo output;
    ASSERT_TRUE(config.GetOutput(0, 1, output));
    EXPECT_EQ(output.left, -1280);
    EXPECT_FALSE(config.GetOutput(0, 2, output));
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
    EXPECT_STREQ(monitor.deviceName, adapter.deviceName);
    EXPECT_EQ(monitor.right - monitor.left, 1280);
    DisplaySettings current;
    ASSERT_TRUE(config->GetSettings(adapter.deviceName, kCurrentDisplaySettings, current));
    EXPECT_EQ(current.width, 1280);
    EXPECT_TRUE(config->TestSettings(adapter.deviceName, current)) << "the current mode is offered";

    DestroyRandrDisplayConfig(config);
}

} // namespace
