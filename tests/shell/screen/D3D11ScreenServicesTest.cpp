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

} // namespace
