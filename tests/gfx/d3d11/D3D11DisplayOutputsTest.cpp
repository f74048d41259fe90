/*
 * Opens, presents, activates and closes the device's further displays on the fake runtime. SetUp
 * fills the global monitor table, makes the device, installs the settings and quality managers and
 * then sets the main window's screen. From there OpenDisplay reads the monitor table, settings and
 * quality level, makes a window, swap chain and surfaces, and records the window in the table as
 * well. TearDown destroys the device first and then checks that no window, swap chain reference or
 * extra release is left.
 */
#include "D3D11DeviceFixture.h"

#include "app/quality/QualityLevels.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/d3d11/D3D11DisplayOutputs.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11SwapChain.h"
#include "object/ManagerTable.h"
#include "platform/window/WindowSystem.h"
#include "platform/windows/MonitorTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{

// The device with a 640 x 480 main window, three monitors (the main one and
// two further activated ones of 320 x 200 and 640 x 480) and three outputs
// on the fake adapter; the monitor table is filled before the device is made.
class D3D11DisplayOutputsTest : public D3D11DeviceTest
{
protected:
    void SetUp() override
    {
        MonitorTable& table = GetMonitorTable();
        table = MonitorTable();
        table.count = 3;
        const int32_t sizes[3][2] = {{1024, 768}, {320, 200}, {640, 480}};
        for (int i = 0; i < 3; ++i)
        {
            MonitorRecord& record = table.records[i];
            record.index = i;
            record.nativeWidth = sizes[i][0];
            record.nativeHeight = sizes[i][1];
            // The monitors stand side by side, 1024 pixels apart: 0, 1024 and 2048.
            record.left = 1024 * i;
            record.present = record.active = 1;
            record.primary = i == 0 ? 1 : 0;
        }
        D3D11DeviceTest::SetUp();
        if (!device)
            return;
        FakeD3D11GetScript().adapters[0].outputCount = 3;
        // The manager table is given plain pointers to members of this fixture, so TearDown has to
        // clear both slots before the members are destroyed.
        SetManager(kApplicationSettingsSlot, &settings);
        quality.emplace(MemoryCategory::Default, 0);
        quality->Reset();
        SetManager(kQualityLevelsSlot, &*quality);
        CreateTextureIdMap();
        int32_t outputs[4] = {};
        ASSERT_TRUE(D3D11SetScreenParameters(device, &window, 640, 480, 640, 480, 60, false, false, 1, 1, outputs));
        // The result is dropped on purpose: reading the calls moves the mark past those of the
        // main window's setup.
        Sent();
    }
    void TearDown() override
    {
        // The base destroys the device, and with it the outputs. The checks below must follow,
        // since they look at what that closing left in the monitor table and in the fake's object
        // list.
        D3D11DeviceTest::TearDown();
        DestroyTextureIdMap();
        SetManager(kQualityLevelsSlot, nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        EXPECT_EQ(GetMonitorTable().records[1].window, nullptr);
        EXPECT_EQ(GetMonitorTable().records[2].window, nullptr);
        EXPECT_EQ(FakeD3D11OverReleases(), 0);
        for (const FakeObjectState& object : FakeD3D11Objects())
        {
            if (object.name.rfind("swapchain", 0) == 0)
            {
                EXPECT_EQ(object.refs, 0) << object.name;
            }
        }
        GetMonitorTable() = MonitorTable();
    }
    void SetSamples(int32_t samples)
    {
        // Changing all levels makes the test independent of which one is current.
        for (QualityLevel& level : quality->GetLevels())
            level.backBufferSamples = samples;
    }
    const D3D11DisplayOutput& Output(int32_t index) const { return device->GetDisplayOutputs()[uint32_t(index)]; }
    // The swap chain each output's creation asked for, as the fake records it.
    std::vector<std::string> SwapChainsMade() { return SentStarting("factory.CreateSwapChain("); }

    ApplicationSettings settings;
    std::optional<QualityLevels> quality;
    int window = 0;
};

TEST_F(D3D11DisplayOutputsTest, OnlyFurtherActivatedMonitorsOpenAndEachOnlyOnce)
{
    ASSERT_EQ(device->GetDisplayOutputs().size(), 3u);
    SetSamples(0);
    // Index 0 is the main monitor, which already has its window. The calls below add an inactive
    // monitor and two indices outside the table; none of the four gets as far as a swap chain.
    EXPECT_FALSE(device->OpenDisplay(0));
    GetMonitorTable().records[2].active = 0;
    EXPECT_FALSE(device->OpenDisplay(2));
    EXPECT_FALSE(device->OpenDisplay(5));
    EXPECT_FALSE(device->OpenDisplay(-1));
    EXPECT_TRUE(SwapChainsMade().empty());

    ASSERT_TRUE(device->OpenDisplay(1));
    // The size is the monitor's native one, and 0 samples in the quality level arrive as samples1,
    // because a swap chain needs at least one.
    EXPECT_EQ(SwapChainsMade(),
              (std::vector<std::string>{"factory.CreateSwapChain(320x200,format28,stereo0,samples1,usage20,buffers1,"
                                        "effect0,flags0,refresh0/0,windowed1)"}));
    const D3D11DisplayOutput& output = Output(1);
    EXPECT_EQ(output.monitorIndex, 1);
    EXPECT_EQ(output.width, 320);
    EXPECT_EQ(output.height, 200);
    EXPECT_TRUE(IsNativeWindow(output.window));
    // The window is kept in two places, the output and the monitor's record, and closing has to
    // clear both.
    EXPECT_EQ(GetMonitorTable().records[1].window, output.window);
    ASSERT_NE(output.colour, nullptr);
    ASSERT_NE(output.depth, nullptr);
    EXPECT_EQ(output.colour->flags & kD3D11SurfaceSRGB, 0u);
    EXPECT_EQ(output.colour->width, 320);
    EXPECT_EQ(output.depth->width, 320);
    EXPECT_EQ(output.depth->backBuffer, 1);
    FakeSwapChainState chain = {};
    ASSERT_TRUE(FakeD3D11GetSwapChain(output.swapChain, chain));
    EXPECT_EQ(chain.window, output.window);

    // Activating it again makes nothing more.
    EXPECT_FALSE(device->OpenDisplay(1));
    EXPECT_TRUE(SwapChainsMade().empty());
}

TEST_F(D3D11DisplayOutputsTest, LinearColourAndTheQualityLevelsSamplesChooseTheSwapChain)
{
    settings.colorSpace = 1;
    SetSamples(4);
    ASSERT_TRUE(device->OpenDisplay(2));
    // Format 29 is the sRGB form of the 28 used in gamma colour, and the colour surface carries
    // the matching flag. The colour and depth surfaces take the chain's sample count because
    // targets bound together must agree on it.
    EXPECT_EQ(SwapChainsMade(),
              (std::vector<std::string>{"factory.CreateSwapChain(640x480,format29,stereo0,samples4,usage20,buffers1,"
                                        "effect0,flags0,refresh0/0,windowed1)"}));
    EXPECT_NE(Output(2).colour->flags & kD3D11SurfaceSRGB, 0u);
    EXPECT_EQ(Output(2).colour->samples, 4);
    EXPECT_EQ(Output(2).depth->samples, 4);

    // No anti-aliasing in the level is one sample.
    settings.colorSpace = 0;
    SetSamples(0);
    ASSERT_TRUE(device->OpenDisplay(1));
    EXPECT_EQ(Output(1).colour->samples, 1);
}

TEST_F(D3D11DisplayOutputsTest, AFailedSwapChainOrBufferLeavesNothingBehindAndTheMonitorCanOpenLater)
{
    // The two calls fail at different depths: first there is no swap chain, then there is a chain
    // whose buffer cannot be had. The second round also needs the first to have left the monitor
    // free.
    for (const char* failing : {"CreateSwapChain", "GetBuffer"})
    {
        FakeD3D11GetScript().failingCalls = {failing};
        EXPECT_FALSE(device->OpenDisplay(1)) << failing;
        const D3D11DisplayOutput& output = Output(1);
        EXPECT_EQ(output.window, nullptr) << failing;
        EXPECT_EQ(output.swapChain, nullptr) << failing;
        EXPECT_EQ(output.colour, nullptr) << failing;
        EXPECT_EQ(output.depth, nullptr) << failing;
        // An index of -1 marks an output that is not open.
        EXPECT_EQ(output.monitorIndex, -1) << failing;
        EXPECT_EQ(GetMonitorTable().records[1].window, nullptr) << failing;
    }
    FakeD3D11GetScript().failingCalls.clear();
    EXPECT_TRUE(device->OpenDisplay(1));
}

TEST_F(D3D11DisplayOutputsTest, AnOutputMissingAmongTheAdaptersOutputsOpensNothing)
{
    // The monitor table still lists three monitors, but the adapter now offers only outputs 0 and
    // 1, so index 2 has no counterpart while index 1 opens as usual.
    FakeD3D11GetScript().adapters[0].outputCount = 2;
    EXPECT_FALSE(device->OpenDisplay(2));
    EXPECT_EQ(Output(2).window, nullptr);
    EXPECT_TRUE(device->OpenDisplay(1));
}

TEST_F(D3D11DisplayOutputsTest, OpenDisplaysPresentBeforeTheWindowWithoutWaitingAndTheBackBufferIsBoundAgain)
{
    ASSERT_TRUE(device->OpenDisplay(1));
    ASSERT_TRUE(device->OpenDisplay(2));
    Sent();
    device->PresentFrame();
    std::vector<std::string> presents;
    size_t bind = 0, first = 0;
    const std::vector<std::string> calls = Sent();
    for (size_t i = 0; i < calls.size(); ++i)
    {
        if (calls[i].find(".Present(") != std::string::npos)
        {
            presents.push_back(calls[i]);
            if (presents.size() == 3)
                first = i;
        }
        // The last match wins, so bind ends as the position of the frame's final target bind, to
        // be compared with the third present.
        if (calls[i].rfind("context.OMSetRenderTargets(", 0) == 0)
            bind = i;
    }
    ASSERT_EQ(presents.size(), 3u);
    // A sync interval of 0 presents without waiting for the vertical blank, so the further
    // displays do not add waits of their own to the frame.
    EXPECT_NE(presents[0].find(".Present(0,0)"), std::string::npos) << presents[0];
    EXPECT_NE(presents[1].find(".Present(0,0)"), std::string::npos) << presents[1];
    // The window's chain last, with its sync interval, after the back buffer is bound again.
    EXPECT_NE(presents[2].find(".Present(1,0)"), std::string::npos) << presents[2];
    EXPECT_LT(bind, first);
}

TEST_F(D3D11DisplayOutputsTest, AnActiveDisplayBindsItsSurfacesAndItsViewportAndFlipsWithinItsMonitor)
{
    ASSERT_TRUE(device->OpenDisplay(2));
    device->SetInvertProjectionMatrix(true);
    Sent();
    device->SetActiveDisplay(2);
    const std::vector<std::string> binds = SentStarting("context.OMSetRenderTargets(");
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(binds[0].find("context.OMSetRenderTargets(1,"), 0u);
    EXPECT_EQ(device->GetActiveDisplay(), 2);
    // The inversion was switched on before the display was made active, so activation itself must
    // have turned it off.
    EXPECT_FALSE(device->IsInvertProjectionMatrix());
    device->SetViewport({0, 10, 100, 50});
    // The viewport is given from the bottom edge and D3D11 counts from the top, so y becomes 480 -
    // 10 - 50 = 420, using the height of monitor 2 and not that of another target.
    EXPECT_EQ(SentStarting("context.RSSetViewports("),
              (std::vector<std::string>{"context.RSSetViewports(1,0 420 100 50 0 1)"}));

    // A display without an output binds nothing.
    device->SetActiveDisplay(1);
    EXPECT_TRUE(SentStarting("context.OMSetRenderTargets(").empty());
}

TEST_F(D3D11DisplayOutputsTest, TheDeviceClosesEveryOutputWhenItGoes)
{
    ASSERT_TRUE(device->OpenDisplay(1));
    ASSERT_TRUE(device->OpenDisplay(2));
    // The handle is copied because the output that holds it is destroyed with the device.
    void* first = Output(1).window;
    DeleteTagged(device, kGraphicsDeviceCategory);
    // TearDown deletes the device only when the pointer is set, so clearing it prevents a second
    // deletion.
    device = nullptr;
    EXPECT_FALSE(IsNativeWindow(first));
    // The swap chains' references and the monitors' windows are checked on tear-down.
}

} // namespace
