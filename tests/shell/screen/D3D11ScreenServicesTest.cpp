#include "app/SharedOperations.h"
#include "gfx/d3d11/D3D11Present.h"
#include "gfx/device/DeviceTypes.h"
#include "shell/screen/D3D11ScreenServices.h"
#include "shell/screen/WindowsScreenManager.h"

#include <gtest/gtest.h>

namespace
{

// The screen manager reaches the Direct3D 11 swap chain through the entries
// this installs; without the back end's device (Linux has no Direct3D 11)
// a mode change fails, so the manager falls back, and the others do nothing.
TEST(D3D11ScreenServicesTest, TheEntriesReachTheSwapChainAndFailWithoutTheDevice)
{
    ScreenBackendServices& backend = GetScreenBackendServices();
    const ScreenBackendServices saved = backend;
    InstallD3D11ScreenServices();
    ASSERT_NE(backend.changeMode[kDeviceTypeDirect3D11], nullptr);
    ASSERT_NE(backend.resizeSwapChain[kDeviceTypeDirect3D11], nullptr);
    ASSERT_NE(backend.restoreExclusiveFullScreen, nullptr);
    int window = 0;
    int32_t outputs[4] = {};
    ScreenModeChange change;
    change.window = &window;
    change.displayWidth = change.width = 640;
    change.displayHeight = change.height = 480;
    change.samples = 1;
    change.outputs = outputs;
    EXPECT_FALSE(backend.changeMode[kDeviceTypeDirect3D11](change));
    backend.resizeSwapChain[kDeviceTypeDirect3D11](&window, 320, 240);
    backend.restoreExclusiveFullScreen();
    backend = saved;
}

// The present copies into the screen's letterbox; with no screen manager or
// no letterbox yet the whole presentation surface is the window.
TEST(D3D11ScreenServicesTest, ThePresentsWindowIsTheScreensLetterbox)
{
    InstallD3D11ScreenServices();
    EXPECT_EQ(GetD3D11WindowRect(800, 600), (RectInt{0, 0, 800, 600})) << "no screen manager";
    WindowsScreenManager manager;
    SetDisplayManager(&manager);
    EXPECT_EQ(GetD3D11WindowRect(800, 600), (RectInt{0, 0, 800, 600})) << "no letterbox yet";
    manager.screen.viewportX = 100;
    manager.screen.viewportY = 20;
    manager.screen.viewportWidth = 600;
    manager.screen.viewportHeight = 560;
    EXPECT_EQ(GetD3D11WindowRect(800, 600), (RectInt{100, 20, 600, 560}));
    SetDisplayManager(nullptr);
    SetD3D11WindowRectQuery(nullptr);
}

} // namespace
