/*
 * Runs the Direct3D 9 screen entries against the fake Direct3D 9 runtime. The fixture saves the
 * shared services table, installs the entries and prepares an 800 x 600 request for a 1024 x 768
 * display; the test sends it before, during and after the life of a device object.
 */
#include "gfx/d3d9/FakeD3D9Fixture.h"

#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/device/DeviceTypes.h"
#include "shell/screen/D3D9ScreenServices.h"
#include "shell/screen/WindowsScreenManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

class D3D9ScreenServicesTest : public FakeD3D9RuntimeTest
{
protected:
    void SetUp() override
    {
        FakeD3D9RuntimeTest::SetUp();
        m_Saved = GetScreenBackendServices();
        InstallD3D9ScreenServices();
        m_Change.window = &m_Window;
        m_Change.displayWidth = 1024;
        m_Change.displayHeight = 768;
        m_Change.width = 800;
        m_Change.height = 600;
        m_Change.vsyncCount = 1;
        m_Change.samples = 1;
        m_Change.outputs = m_Outputs;
    }
    void TearDown() override
    {
        // The table and the two sources are global, so they are put back before the base takes the
        // fake runtime down.
        GetScreenBackendServices() = m_Saved;
        SetD3D9DeviceWindowSource(nullptr);
        SetD3D9OutputRectSource(nullptr);
        FakeD3D9RuntimeTest::TearDown();
    }

    ScreenBackendServices m_Saved;
    int m_Window = 0;
    int32_t m_Outputs[4] = {4, 4, 4, 0};
    ScreenModeChange m_Change;
};

// The screen manager's mode change reaches the back end's own device object
// (whatever device the threads hold) and hands back the back buffer's bytes;
// without a Direct3D 9 device it fails, so the manager falls back.
TEST_F(D3D9ScreenServicesTest, AModeChangeReachesTheDeviceObjectAndFailsWithoutOne)
{
    const auto change = GetScreenBackendServices().changeMode[kDeviceTypeDirect3D9];
    ASSERT_NE(change, nullptr);
    EXPECT_FALSE(change(m_Change));

    GetD3D9Api().presentationWindowed = true;
    {
        // Constructing the device is enough to make it the object that the entry finds; its
        // destruction at the end of this block clears it again.
        auto device = std::make_unique<D3D9GraphicsDevice>();
        EXPECT_EQ(GetD3D9GraphicsDeviceObject(), device.get());
        Mark();
        ASSERT_TRUE(change(m_Change));
        // The presentation takes the display's width of 1024, while the back buffer below keeps
        // the requested 800.
        EXPECT_EQ(GetD3D9Api().presentParams.backBufferWidth, 1024u);
        EXPECT_EQ(GetD3D9Api().deviceWindow, &m_Window);
        EXPECT_EQ(device->GetBackBufferColor()->width, 800);
        EXPECT_NE(device->GetWindowBackBuffer()->surface, nullptr);
        EXPECT_EQ(m_Outputs[0], 4);
        EXPECT_EQ(m_Outputs[3], 0);
    }
    EXPECT_EQ(GetD3D9GraphicsDeviceObject(), nullptr);
    // Counts the surfaces left after the device is gone, so one it forgot to release shows here.
    EXPECT_EQ(FakeD3D9LiveSurfaces(), 0);
    EXPECT_FALSE(change(m_Change));
}

} // namespace
