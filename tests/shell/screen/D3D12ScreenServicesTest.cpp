#include "gfx/device/DeviceTypes.h"
#include "shell/screen/D3D12ScreenServices.h"
#include "shell/screen/WindowsScreenManager.h"

#include <gtest/gtest.h>

namespace
{

// The screen manager reaches the Direct3D 12 swap chain through the entries
// this installs; without the back end's device a mode change fails (so the
// manager falls back) and a resize does nothing. The swap chain itself is
// tested with the back end.
TEST(D3D12ScreenServicesTest, TheEntriesReachTheSwapChainAndFailWithoutTheDevice)
{
    ScreenBackendServices& backend = GetScreenBackendServices();
    const ScreenBackendServices saved = backend;
    InstallD3D12ScreenServices();
    ASSERT_NE(backend.changeMode[kDeviceTypeDirect3D12], nullptr);
    ASSERT_NE(backend.resizeSwapChain[kDeviceTypeDirect3D12], nullptr);
    int window = 0;
    int32_t outputs[4] = {};
    ScreenModeChange change;
    change.window = &window;
    change.displayWidth = change.width = 640;
    change.displayHeight = change.height = 480;
    change.samples = 1;
    change.outputs = outputs;
    EXPECT_FALSE(backend.changeMode[kDeviceTypeDirect3D12](change));
    EXPECT_EQ(outputs[0], 4);
    EXPECT_EQ(outputs[3], 0);
    backend.resizeSwapChain[kDeviceTypeDirect3D12](&window, 320, 240);
    backend = saved;
}

} // namespace
