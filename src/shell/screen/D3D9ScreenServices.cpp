/*
 * Connects the Direct3D 9 back end with the screen manager in both directions. A start-up callback
 * stores the mode change at the device type's index, and gives the back end the functions it asks
 * for its window and output rectangle.
 */
#include "shell/screen/D3D9ScreenServices.h"

#include "core/threads/StartupCallbackTable.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/device/DeviceTypes.h"
#include "shell/MainWindow.h"
#include "shell/screen/WindowsScreenManager.h"

namespace
{

bool ChangeD3D9Mode(const ScreenModeChange& change)
{
    // The change may come through the threaded wrapper; the back end's own
    // object is the one that holds the swap chain's records.
    D3D9GraphicsDevice* device = GetD3D9GraphicsDeviceObject();
    if (!device)
        return false;
    int32_t colourBytes = 4, displayBytes = 4, depthBytes = 4, samples = 0;
    const bool changed = D3D9SetScreenParameters(
        *device, change.window, change.displayWidth, change.displayHeight, change.width, change.height,
        change.refreshRate, change.exclusive, change.vsyncCount, change.samples, colourBytes, displayBytes,
        depthBytes, samples);
    // The caller may pass no outputs; otherwise the array needs room for four values in this
    // order. They are written even when the change failed, but stay untouched when there was no
    // device.
    if (change.outputs)
    {
        change.outputs[0] = colourBytes;
        change.outputs[1] = displayBytes;
        change.outputs[2] = depthBytes;
        change.outputs[3] = samples;
    }
    return changed;
}

void InstallAtStartup(void*)
{
    InstallD3D9ScreenServices();
}

const StartupCallbackRegistrar s_Registration(&InstallAtStartup, nullptr, 0, nullptr);

} // namespace

void InstallD3D9ScreenServices()
{
    GetScreenBackendServices().changeMode[kDeviceTypeDirect3D9] = &ChangeD3D9Mode;
    SetD3D9DeviceWindowSource(&GetScreenWindow);
    SetD3D9OutputRectSource(&GetScreenLetterbox);
}
