#include "shell/screen/ScreenWindowBinding.h"

#include "app/FrameHooks.h"
#include "app/settings/RegistryPreferences.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/vulkan/VulkanSwapChain.h"
#include "platform/window/WindowSystem.h"
#include "shell/MainWindow.h"
#include "shell/screen/WindowsScreenManager.h"

namespace
{

bool ClientSize(void* window, int32_t& width, int32_t& height)
{
    WindowRect rect;
    if (!GetWindowClientRect(window, rect))
        return false;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    return true;
}

void SetStyle(void* window, uint32_t style)
{
    SetWindowStyle(window, style);
}

bool HasParent(void* window)
{
    return GetWindowParent(window) != nullptr;
}

// Our windows carry no frame of their own: the display server's window
// manager adds its decoration outside the client area, so the outer rectangle
// of a placement is the client rectangle.
bool Place(void* window, const ScreenPlacement& placement)
{
    return PlaceWindow(window, placement.x, placement.y, placement.width, placement.height,
                       placement.keepSize ? kPlaceNoSize : 0);
}

int32_t ShowState(void* window)
{
    return GetWindowShowMode(window);
}

void ShowNormal(void* window)
{
    ShowNativeWindow(window, kShowNormal);
}

bool BindScreen(void* window)
{
    WindowsScreenManager* manager = GetWindowsScreenManager();
    return !manager || manager->BindWindow(window);
}

void SetPreferenceInt(const char* name, int32_t value)
{
    RegistryPreferences::SetInt(name, value);
}

void WindowResized(int32_t width, int32_t height)
{
    if (WindowsScreenManager* manager = GetWindowsScreenManager())
        manager->OnWindowResized(width, height);
}

int32_t SleepTimeout()
{
    const WindowsScreenManager* manager = GetWindowsScreenManager();
    return manager ? manager->GetSleepTimeout() : kNeverSleep;
}

// A scripted or Alt+Return request waiting for the frame.
bool ApplyPendingScreenRequest()
{
    WindowsScreenManager* manager = GetWindowsScreenManager();
    return manager && manager->ApplyPendingRequest();
}

// The null device has no swap chain: any mode it is asked for is its mode.
bool AcceptNullDeviceMode(const ScreenModeChange&)
{
    return true;
}

bool ChangeVulkanMode(const ScreenModeChange& change)
{
    return VulkanSetScreenMode(change.window, change.displayWidth, change.displayHeight, change.width, change.height,
                               change.refreshRate, change.exclusive, change.stereo, change.vsyncCount, change.samples);
}

void ResizeVulkanWindow(void*, int32_t width, int32_t height)
{
    VulkanResizeWindow(width, height);
}

// A window-less run on Vulkan or Direct3D 12: the device's off-screen images
// (it has no surface for the hidden window) are made again at the size by
// the screen's resize.
bool SetUpDeviceOffscreenScreen(void*, int32_t width, int32_t height)
{
    return TakeOffscreenScreenSize(width, height);
}

} // namespace

bool TakeOffscreenScreenSize(int32_t width, int32_t height)
{
    WindowsScreenManager* manager = GetWindowsScreenManager();
    if (!manager || !manager->OnWindowResized(width, height))
        return false;
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->SetViewport(RectInt{0, 0, width, height});
    return true;
}

void InstallScreenWindowBinding()
{
    ScreenWindowOps& ops = GetScreenWindowOps();
    ops.getClientSize = ClientSize;
    ops.getWindowRect = GetWindowScreenRect;
    ops.getStyle = GetWindowStyle;
    ops.setStyle = SetStyle;
    ops.hasParent = HasParent;
    ops.placeWindow = Place;
    ops.getShowState = ShowState;
    ops.showNormal = ShowNormal;

    MainWindowServices& services = GetMainWindowServices();
    services.bindScreen = BindScreen;
    services.windowedStyle = GetWindowedStyle;
    services.setPreferenceInt = SetPreferenceInt;
    services.windowResized = WindowResized;
    services.sleepTimeout = SleepTimeout;
    services.setUpDeviceOffscreenScreen = SetUpDeviceOffscreenScreen;

    SetResolutionChangeQuery(ApplyPendingScreenRequest);
    GetScreenBackendServices().changeMode[kDeviceTypeNull] = AcceptNullDeviceMode;
    GetScreenBackendServices().changeMode[kDeviceTypeVulkan] = ChangeVulkanMode;
    GetScreenBackendServices().resizeSwapChain[kDeviceTypeVulkan] = ResizeVulkanWindow;
}
