#include "shell/screen/D3D11ScreenServices.h"

#include "core/threads/StartupCallbackTable.h"
#include "gfx/camera/Blit.h"
#include "gfx/d3d11/D3D11Present.h"
#include "gfx/d3d11/D3D11SwapChain.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/threaded/ThreadedGraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/shaders/ParameterSheet.h"
#include "shell/screen/WindowsScreenManager.h"

namespace
{

bool ChangeD3D11Mode(const ScreenModeChange& change)
{
    return D3D11SetScreenParameters(change.device, change.window, change.displayWidth, change.displayHeight,
                                    change.width, change.height, change.refreshRate, change.exclusive, change.stereo,
                                    change.vsyncCount, change.samples, change.outputs);
}

void ResizeD3D11SwapChain(void*, int32_t width, int32_t height)
{
    D3D11ResizeSwapChain(0, width, height);
}

// The present copies separate surfaces with the built-in blit material's
// first pass.
const uint32_t* PresentBlitPass()
{
    Material* material = GetDefaultBlitMaterial();
    ShaderGlobalState* global = GetShaderGlobalState();
    return material && global ? material->ApplyPass(0, *global, 0, true) : nullptr;
}

// A Direct3D 11 device on the render thread: its present's copy pass is
// applied here, on the main thread, through the recording device, just before
// the present is handed over.
void ApplyPresentPassBeforeHandOver(GraphicsDevice&, GraphicsDevice& real)
{
    if (real.GetDeviceType() == kDeviceTypeDirect3D11)
        CaptureD3D11PresentPass(PresentBlitPass());
}

void InstallAtStartup(void*)
{
    InstallD3D11ScreenServices();
}

const StartupCallbackRegistrar s_Registration(&InstallAtStartup, nullptr, 0, nullptr);

} // namespace

void InstallD3D11ScreenServices()
{
    ScreenBackendServices& services = GetScreenBackendServices();
    services.changeMode[kDeviceTypeDirect3D11] = &ChangeD3D11Mode;
    services.resizeSwapChain[kDeviceTypeDirect3D11] = &ResizeD3D11SwapChain;
    services.restoreExclusiveFullScreen = &D3D11RestoreFullScreen;
    SetD3D11WindowRectQuery(&GetScreenLetterbox);
    SetD3D11PresentPassSource(&PresentBlitPass);
    SetThreadedPresentHook(&ApplyPresentPassBeforeHandOver);
}
