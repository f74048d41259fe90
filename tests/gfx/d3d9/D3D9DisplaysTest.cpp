/*
 * Checks how a device opens further monitors as additional swap chains, presents to them and
 * brings them through a device reset, all against a fake Direct3D 9 runtime that logs its calls as
 * strings. The set-up fills the process-wide monitor table, which OpenDisplay reads and writes
 * window handles back into. Tests mark a place in the log, drive the device and compare the calls
 * made since. The tear-down destroys the device first and then checks that no swap chain or window
 * handle outlived it.
 */
#include "D3D9DeviceFixture.h"

#include "platform/window/WindowSystem.h"
#include "platform/windows/MonitorTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

constexpr const char* kTestWindowClass = "TestD3D9DisplayWindow";

// Three monitors: the main window's (0), and two further active ones of
// 320 x 200 and 640 x 480; the device is made after the table is filled.
class D3D9DisplaysTest : public D3D9DeviceTest
{
protected:
    void SetUp() override
    {
        D3D9DeviceTest::SetUp();
        WindowClassDescription description;
        description.name = kTestWindowClass;
        description.procedure = &DefaultWindowProcedure;
        RegisterWindowClass(description);
        SetD3D9DisplayWindowClass(kTestWindowClass);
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
            // Steps of 1024 keep the monitors apart at 0, 1024 and 2048, since none is wider than
            // that.
            record.left = 1024 * i;
            record.present = record.active = 1;
            record.primary = i == 0 ? 1 : 0;
        }
        AcquireWithSamples(0);
    }
    void TearDown() override
    {
        // The base tear-down has to run before these checks, as it is what ends the device. The
        // table is cleared only after them, or the window check would pass whatever the device
        // left behind.
        D3D9DeviceTest::TearDown();
        EXPECT_EQ(FakeD3D9LiveSwapChains(), 0);
        EXPECT_EQ(GetMonitorTable().records[1].window, nullptr);
        GetMonitorTable() = MonitorTable();
        SetD3D9DisplayWindowClass("GannetPlayerWindow");
        UnregisterWindowClass(kTestWindowClass, nullptr);
    }
};

TEST_F(D3D9DisplaysTest, OnlyFurtherActiveMonitorsOpenAndOnlyOnce)
{
    // Each refusal has its own cause: 0 is the main window's monitor, 2 has just been made
    // inactive, and 5 lies beyond the three records.
    EXPECT_FALSE(m_Device->OpenDisplay(0));
    GetMonitorTable().records[2].active = 0;
    EXPECT_FALSE(m_Device->OpenDisplay(2));
    EXPECT_FALSE(m_Device->OpenDisplay(5));
    Mark();
    // The swap chain and its depth surface both take the monitor's native size, 320 x 200 here; 75
    // is D3DFMT_D24S8.
    ASSERT_TRUE(m_Device->OpenDisplay(1));
    EXPECT_EQ(Matching(Since(), "device.CreateAdditionalSwapChain"),
              (std::vector<std::string>{"device.CreateAdditionalSwapChain(320x200,window,1)"}));
    EXPECT_TRUE(Contains(Since(), "device.CreateDepthStencilSurface(320,200,75,0,0,1)"));
    const D3D9DisplayRecord& record = m_Device->GetDisplays()[1];
    EXPECT_EQ(record.index, 1);
    EXPECT_EQ(GetMonitorTable().records[1].window, record.window);
    EXPECT_TRUE(IsNativeWindow(record.window));
    EXPECT_FALSE(m_Device->OpenDisplay(1));
    EXPECT_EQ(FakeD3D9LiveSwapChains(), 1);
}

TEST_F(D3D9DisplaysTest, AFailedSwapChainLeavesNoWindowBehind)
{
    FakeD3D9GetDeviceScript().failSwapChainCreation = true;
    EXPECT_FALSE(m_Device->OpenDisplay(1));
    // The swap chain needs a window to present to, so a failure at that step has a window to undo,
    // both in the display record and in the monitor table.
    EXPECT_EQ(m_Device->GetDisplays()[1].window, nullptr);
    EXPECT_EQ(GetMonitorTable().records[1].window, nullptr);
    // It can be opened once the runtime allows it.
    FakeD3D9GetDeviceScript().failSwapChainCreation = false;
    EXPECT_TRUE(m_Device->OpenDisplay(1));
}

TEST_F(D3D9DisplaysTest, OpenDisplaysPresentBeforeTheMainSwapChainThenTheBackBufferIsBound)
{
    ASSERT_TRUE(m_Device->OpenDisplay(1));
    ASSERT_TRUE(m_Device->OpenDisplay(2));
    ASSERT_TRUE(m_Device->SetActiveDisplay(2));
    EXPECT_EQ(FakeD3D9BoundTarget(0), m_Device->GetDisplays()[2].colour->surface);
    Mark();
    m_Device->PresentFrame();
    const std::vector<std::string> calls = Since();
    // Only presents and target changes are kept, so other state calls cannot disturb the
    // comparison; rfind from position 0 is a starts-with test.
    std::vector<std::string> order;
    for (const std::string& call : calls)
        if (call.find("Present") != std::string::npos || call.rfind("device.SetRenderTarget", 0) == 0)
            order.push_back(call);
    EXPECT_EQ(order, (std::vector<std::string>{"swapChain1.Present", "swapChain2.Present",
                                               "device.SetRenderTarget(0,surface)", "device.Present()"}));
    EXPECT_EQ(FakeD3D9BoundTarget(0), m_Device->GetBackBufferColor()->surface);

    // A lost device presents nothing more.
    FakeD3D9GetDeviceScript().swapChainPresentResult = D3DERR_DEVICELOST;
    // The first swap chain's failure ends the frame at once: the device is marked lost, and
    // neither the second display nor the main window is presented.
    Mark();
    m_Device->PresentFrame();
    EXPECT_TRUE(m_Device->IsLost());
    EXPECT_FALSE(Contains(Since(), "device.Present()"));
    EXPECT_FALSE(Contains(Since(), "swapChain2.Present"));
    m_Device->SetLost(false);
}

TEST_F(D3D9DisplaysTest, ABoundDisplayFlipsViewportsWithinItsMonitor)
{
    ASSERT_TRUE(m_Device->OpenDisplay(1));
    // Monitor 2 is active but has not been opened as a display, so it cannot be bound.
    EXPECT_FALSE(m_Device->SetActiveDisplay(2));
    Mark();
    ASSERT_TRUE(m_Device->SetActiveDisplay(1));
    m_Device->SetViewport({0, 10, 100, 50});
    // Binding sets a viewport over the whole monitor first. The requested one is then measured
    // from the top: 200 - (10 + 50) = 140.
    EXPECT_EQ(Matching(Since(), "device.SetViewport"),
              (std::vector<std::string>{"device.SetViewport(0,0,320,200,0,1)", "device.SetViewport(0,140,100,50,0,1)"}));
    m_Device->SetDisplayOverride(0);
}

TEST_F(D3D9DisplaysTest, ARecoveryWithoutAResetStillBringsBackSwapChainsAFailedResetReleased)
{
    ASSERT_TRUE(m_Device->OpenDisplay(1));
    FakeD3D9GetDeviceScript().resetResults = {D3DERR_DEVICELOST};
    // The swap chain is released before the reset is tried, so when the reset fails there is none
    // left and the device stays lost.
    EXPECT_FALSE(ResetD3D9Device(*m_Device));
    ASSERT_EQ(FakeD3D9LiveSwapChains(), 0);
    ASSERT_TRUE(m_Device->IsLost());
    // The runtime then finds the device usable without another reset.
    EXPECT_TRUE(m_Device->TestDeviceReady());
    EXPECT_FALSE(m_Device->IsLost());
    EXPECT_EQ(FakeD3D9LiveSwapChains(), 1);
    EXPECT_NE(m_Device->GetDisplays()[1].swapChain, nullptr);
}

TEST_F(D3D9DisplaysTest, SwapChainsAreReleasedBeforeAResetAndRecreatedAfterIt)
{
    ASSERT_TRUE(m_Device->OpenDisplay(1));
    void* window = m_Device->GetDisplays()[1].window;
    Mark();
    ASSERT_TRUE(ResetD3D9Device(*m_Device));
    const std::vector<std::string> calls = Since();
    // Gives a call's position in the log, or the log's size when it is absent.
    const auto at = [&calls](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    // Direct3D 9 refuses a reset while additional swap chains are still held, so the release has
    // to come first.
    EXPECT_LT(at("swapChain1.Release"), at("device.Reset(8,4,0)"));
    EXPECT_LT(at("device.Reset(8,4,0)"), at("device.CreateAdditionalSwapChain(320x200,window,1)"));
    // An absent creation call would sit at the log's size and still pass the check above, so this
    // one proves that it was made.
    EXPECT_LT(at("device.CreateAdditionalSwapChain(320x200,window,1)"), std::ptrdiff_t(calls.size()));
    // Only the swap chain is rebuilt; the window is kept across the reset.
    EXPECT_EQ(m_Device->GetDisplays()[1].window, window);
    EXPECT_EQ(FakeD3D9LiveSwapChains(), 1);
}

} // namespace
