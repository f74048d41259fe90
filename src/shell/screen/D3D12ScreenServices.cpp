/*
 * Puts the Direct3D 12 swap chain's mode change and resize into the screen manager's table of
 * back-end functions. A start-up callback stores both entries at the Direct3D 12 device type's
 * index, and each entry forwards its arguments to the swap chain code.
 */
#include "shell/screen/D3D12ScreenServices.h"

#include "core/threads/StartupCallbackTable.h"
#include "gfx/d3d12/D3D12SwapChain.h"
#include "gfx/device/DeviceTypes.h"
#include "shell/screen/WindowsScreenManager.h"

namespace
{

bool ChangeD3D12Mode(const ScreenModeChange& change)
{
    return D3D12SetScreenParameters(change.window, change.displayWidth, change.displayHeight, change.width,
                                    change.height, change.refreshRate, change.exclusive, change.stereo,
                                    change.vsyncCount, change.samples, change.outputs);
}

// The unnamed first argument only fits the table's signature and is ignored.
void ResizeD3D12SwapChain(void*, int32_t width, int32_t height)
{
    D3D12ResizeSwapChain(width, height);
}

void InstallAtStartup(void*)
{
    InstallD3D12ScreenServices();
}

const StartupCallbackRegistrar s_Registration(&InstallAtStartup, nullptr, 0, nullptr);

} // namespace

void InstallD3D12ScreenServices()
{
    ScreenBackendServices& services = GetScreenBackendServices();
    services.changeMode[kDeviceTypeDirect3D12] = &ChangeD3D12Mode;
    services.resizeSwapChain[kDeviceTypeDirect3D12] = &ResizeD3D12SwapChain;
}
