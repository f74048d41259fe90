/*
 * Carries resolution, full-screen and cursor requests from the display manager to the window and
 * the active graphics back end. SetResolution is the central path: it picks a procedure by device
 * type, lets the WindowsScreen member change the mode, then passes the result to input, cameras,
 * frame statistics and the stored preferences. Window resizes and pending requests lead into the
 * same path or a shorter form of it, and the changingResolution flag keeps the two from
 * overlapping. InstallWindowsScreenManager must run before the start-up hook creates the manager,
 * because it supplies the factory and the callbacks that connect this code to start-up, input and
 * quitting.
 */
#include "shell/screen/WindowsScreenManager.h"

#include "app/FatalError.h"
#include "app/ModuleInterfaces.h"
#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/RegistryPreferences.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/view/CameraManager.h"
#include "input/InputDisplay.h"
#include "input/backend/PlatformInput.h"
#include "platform/dialogs/DesktopDialogs.h"
#include "platform/window/DisplayConnection.h"
#include "platform/window/WindowSystem.h"
#include "platform/windows/MonitorTable.h"
#include "shell/ProgramEntry.h"
#include "shell/QuitSequence.h"
#include "shell/screen/Monitors.h"
#include "shell/screen/ScreenWindowBinding.h"
#include "shell/screen/WindowedStartup.h"

ScreenManagerHooks& GetScreenManagerHooks()
{
    // Built on first use, so the order in which other static objects are initialised does not
    // matter to callers.
    static ScreenManagerHooks hooks;
    return hooks;
}

namespace {

// A missing device counts as the null type, so callers can switch on the result without a separate
// pointer check. SetResolution then still gives the window its new size.
int32_t DeviceType(const GraphicsDevice* device)
{
    return device ? device->GetDeviceType() : kDeviceTypeNull;
}

// Takes the device for the back-end work of a mode change, whichever thread
// renders.
class OwnedDevice
{
public:
    // The device must not be null. The users below construct this only after the device type has
    // matched a real back end, which a null pointer cannot do.
    explicit OwnedDevice(GraphicsDevice* device) : m_Device(device) { m_Device->AcquireThreadOwnership(); }
    ~OwnedDevice() { m_Device->ReleaseThreadOwnership(); }
    // A copy would release the same ownership a second time when it is destroyed, so copying is
    // disabled.
    OwnedDevice(const OwnedDevice&) = delete;
    OwnedDevice& operator=(const OwnedDevice&) = delete;

private:
    GraphicsDevice* m_Device;
};

} // namespace

WindowsScreenManager::WindowsScreenManager() = default;

WindowsScreenManager::~WindowsScreenManager()
{
    // OpenGL objects can only be deleted with a context current, so the main context is selected
    // before the core-profile device gives up its intermediate target. Display modes are restored
    // last, with or without a device.
    GraphicsDevice* device = HasGraphicsDevice() ? GetGraphicsDeviceOrMain() : nullptr;
    if (device && IsOpenGLDeviceType(device->GetDeviceType()))
    {
        if (GetScreenBackendServices().makeMainContextCurrent)
            GetScreenBackendServices().makeMainContextCurrent();
        if (device->GetDeviceType() == kDeviceTypeOpenGLCore)
            screen.ReleaseIntermediate(true);
    }
    RestoreDisplayModes();
}

// The result can be dropped because SetResolution handles a failed change itself, as a fatal
// error, and its only return value is true.
void WindowsScreenManager::ApplyResolutionNow(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate)
{
    SetResolution(width, height, fullScreen, refreshRate);
}

bool WindowsScreenManager::SetResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate)
{
    const ScreenManagerHooks& hooks = GetScreenManagerHooks();
    const ScreenBackendServices& backend = GetScreenBackendServices();
    // Stereo is requested only when the output is available. The preference defaults to 1, so a
    // user with no stored value gets stereo, and a stored 0 turns it off.
    bool stereo = false;
    if (IsStereoOutputAvailable())
        stereo = RegistryPreferences::GetInt(kStereoPreference, 1) != 0;

    // Resizing the window during the change can cause size messages. While this flag is set
    // OnWindowResized ignores them, so they cannot start a second change inside this one.
    changingResolution = true;
    // Read before ChangeMode, which can alter the screen's full-screen state. The comparison
    // further down needs the old value to detect a switch.
    const bool wasFullScreen = IsFullScreen();
    // The request carries a pointer to this array, so the back end's answers arrive here and later
    // go to the frame statistics. The array must outlive the ChangeMode call.
    int32_t outputs[4] = {4, 4, 4, 0};
    GraphicsDevice* device = HasGraphicsDevice() ? GetGraphicsDeviceOrMain() : nullptr;
    const int32_t type = DeviceType(device);
    const ApplicationSettings* settings = GetApplicationSettings();
    WindowsScreen::ChangeRequest request = {type, width, height, fullScreen, false, stereo, refreshRate, outputs};
    bool ok = true;
    bool pixelFormatFailed = false;

    switch (type)
    {
    case kDeviceTypeDirect3D9:
    case kDeviceTypeDirect3D11:
    case kDeviceTypeDirect3D12:
    case kDeviceTypeVulkan:
    {
        // The device is restored before ownership is taken, and reset while owned, before the back
        // end changes the mode. Ownership lasts until the break leaves this block.
        device->RestoreAfterDeviceEvent(1);
        OwnedDevice owned(device);
        device->ResetDevice();
        // The two Direct3D settings read differently: for Direct3D 9 every value except 1 means
        // exclusive, while for Direct3D 11 and 12 only 0 does. Without settings both fall back to
        // 1, which is not exclusive. Vulkan takes exclusive mode for every full-screen request. A
        // windowed request is not exclusive on any of them.
        if (type == kDeviceTypeDirect3D9)
            request.exclusive = fullScreen && (settings ? settings->fullScreenStyleD3D9 : 1) != 1;
        else if (type == kDeviceTypeVulkan)
            request.exclusive = fullScreen;
        else
            request.exclusive = fullScreen && (settings ? settings->fullScreenStyleD3D11 : 1) == 0;
        ok = screen.ChangeMode(request);
        break;
    }
    case kDeviceTypeOpenGL2:
    case kDeviceTypeOpenGLES:
    case kDeviceTypeOpenGLCore:
    {
        {
            // The inner braces end the ownership before the contexts are made current below.
            // Moving the later steps inside would run them while the device is still held.
            OwnedDevice owned(device);
            ok = screen.ChangeMode(request);
        }
        if (!ok)
            break;
        device->RestoreAfterDeviceEvent(1);
        if (backend.makeMainContextCurrent)
            backend.makeMainContextCurrent();
        if (backend.makeWindowContextCurrent)
            backend.makeWindowContextCurrent();
        // Below the display size the intermediate target carries the anti-aliasing.
        const int32_t samples = screen.RendersBelowDisplaySize() ? 1 : GetQualityAntiAliasing();
        bool gotStereo = false;
        // A back end without setupWindow counts as a failure here, unlike the optional context
        // calls above. The call also fills the fourth output and reports whether stereo was
        // obtained.
        if (!backend.setupWindow || !backend.setupWindow(screen.window, width, height, samples, outputs[3], gotStereo))
        {
            pixelFormatFailed = true;
            ok = false;
            break;
        }
        // Records what the window actually received, which may be less than the stereo that was
        // requested.
        screen.stereo = gotStereo;
        screen.UpdateIntermediate();
        break;
    }
    case kDeviceTypeNull:
        // No back end to reset, but the window still takes the mode's size
        // and the screen reports it (else the stored size became 0 x 0).
        ok = screen.ChangeMode(request);
        break;
    // An unknown type is only logged. The value of ok stays true, so the steps below still run and
    // report the size the screen already had.
    default: LogMessage("The screen cannot change the mode of this graphics device", 0, __FILE__, kUnknownDeviceTypeLine, 1);
    }

    // The flag separates a window that could not be set up from a mode that was refused, so the
    // fatal text names the step that failed.
    if (!ok)
    {
        if (pixelFormatFailed)
            AppendFatalErrorText("Could not set up the window %p for %d x %d, full screen %d, refresh %d", screen.window,
                                 width, height, int(fullScreen), refreshRate);
        else
            AppendFatalErrorText("Could not set the screen to %d x %d, full screen %d, refresh %d", width, height,
                                 int(fullScreen), refreshRate);
        ShowFatalErrorAndExit(GetFatalErrorText());
    }

    if (device)
        device->Clear(kClearColor | kClearDepth | kClearStencil, Color(0, 0, 0, 0), 1.0f, 0);

    // Runs only when the mode really switched between full screen and windowed; a plain size
    // change leaves input alone. A window that is already active takes input back directly, and
    // otherwise it is activated.
    if (IsFullScreen() != wasFullScreen)
    {
        if (hooks.fullScreenChanged)
            hooks.fullScreenChanged(screen.window, IsFullScreen());
        const ScreenWindowOps& ops = GetScreenWindowOps();
        if (ops.isActiveWindow && ops.isActiveWindow(screen.window))
        {
            if (hooks.acquireInput)
                hooks.acquireInput();
        }
        else if (ops.activate)
            ops.activate(screen.window);
    }

    // Reports the size the screen ended up with, not the requested one. The cursor is then
    // evaluated again with the last requested visibility, because the rule depends on full screen.
    // The flag is cleared last, so size messages stay ignored until all of this is done.
    NotifyResolutionChanged(GetWidth(), GetHeight(), IsFullScreen(), outputs);
    SetCursorVisible(m_StateFlagA);
    changingResolution = false;
    return true;
}

// Shared end of each size change. Cached device state is dropped before the size hook runs, so
// code reached from the hook does not build on state from the old size. The preferences are
// written even without a device.
void WindowsScreenManager::NotifyResolutionChanged(int32_t width, int32_t height, bool fullScreen,
                                                   const int32_t outputs[4])
{
    GraphicsDevice* device = HasGraphicsDevice() ? GetGraphicsDeviceOrMain() : nullptr;
    if (device)
        device->ForgetCachedState();
    if (GetScreenManagerHooks().screenSizeChanged)
        GetScreenManagerHooks().screenSizeChanged();
    if (device)
    {
        device->GetCurrentFrameStats().SetScreenSize(width, height, outputs[0], outputs[1], outputs[2], outputs[3]);
        device->SetInvertProjectionMatrix(false);
    }
    RegistryPreferences::SetInt(kScreenWidthPreference, width);
    RegistryPreferences::SetInt(kScreenHeightPreference, height);
    RegistryPreferences::SetInt(kFullScreenPreference, fullScreen ? 1 : 0);
}

// In full screen this is the render size, and in a window it is the desktop's size rather than the
// window's. Both report the desktop refresh rate.
void WindowsScreenManager::QueryCurrentResolution(Resolution& out) const
{
    if (screen.fullScreen)
        out = {screen.renderWidth, screen.renderHeight, screen.desktopRefresh};
    else
        out = {screen.desktopWidth, screen.desktopHeight, screen.desktopRefresh};
}

void WindowsScreenManager::GetResolutions(DisplayList<Resolution>& out, int32_t refreshHint, int32_t)
{
    // The mode list is brought up to date first, since the indices passed to
    // FindClosestRefreshRate refer to it. Each mode yields one entry, with the rate nearest the
    // hint.
    screen.EnumerateModes();
    out.clear();
    for (size_t i = 0; i < screen.modes.size(); ++i)
        out.push_back({screen.modes[i].width, screen.modes[i].height,
                       screen.FindClosestRefreshRate(int32_t(i), refreshHint)});
}

void WindowsScreenManager::ListResolutions(DynamicArray<Resolution>& out)
{
    DisplayList<Resolution> modes;
    GetResolutions(modes, 0, 0);
    out.ResizeUninitialized(0);
    for (const Resolution& mode : modes)
        out.PushBack(mode);
}

void WindowsScreenManager::SetCursorVisible(bool visible)
{
    m_StateFlagA = visible;
    // A request to hide takes effect only if m_StateFlagC is set and either the screen is full
    // screen or m_StateFlagB is set. With visible false, C true and B false, the cursor stays
    // shown in a window and disappears in full screen.
    const bool shown = visible || !m_StateFlagC || (!IsFullScreen() && !m_StateFlagB);
    // The platform is called only when the outcome changes, so its show and hide calls strictly
    // alternate.
    if (shown == cursorShown)
        return;
    if (GetScreenWindowOps().showCursor)
        GetScreenWindowOps().showCursor(shown);
    cursorShown = shown;
}

void WindowsScreenManager::SetCursorLockMode(int32_t mode)
{
    // Without focus any request becomes 0, and that 0 is what gets stored. The requested mode is
    // not remembered for when focus returns.
    if (!m_HasFocus)
        mode = 0;
    cursorLockMode = mode;
    const ScreenWindowOps& ops = GetScreenWindowOps();
    WindowRect rect;
    if (mode != 0 && (!ops.getWindowRect || !ops.getWindowRect(screen.window, rect)))
        rect = {};
    switch (mode)
    {
    case 0:
        if (ops.clipCursor)
            ops.clipCursor(nullptr);
        break;
    case 1:
    {
        // Mode 1 pins the cursor to the window's centre by clipping it to a rectangle of no size.
        // A window from (100, 50) to (900, 650) gives the point (500, 350).
        const int32_t x = (rect.left + rect.right) / 2, y = (rect.top + rect.bottom) / 2;
        if (ops.setCursorPosition)
            ops.setCursorPosition(x, y);
        const WindowRect point = {x, y, x, y};
        if (ops.clipCursor)
            ops.clipCursor(&point);
        break;
    }
    case 2:
        // Mode 2 confines the cursor to the window, or in full screen to the picture without its
        // bars. With the window at (0, 0) and a 1440 x 1080 viewport at x 240, the clip runs from
        // (240, 0) to (1680, 1080).
        if (IsFullScreen())
        {
            const int32_t left = rect.left + screen.viewportX, top = rect.top + screen.viewportY;
            rect = {left, top, left + screen.viewportWidth, top + screen.viewportHeight};
        }
        if (ops.clipCursor)
            ops.clipCursor(&rect);
        break;
    default: break;
    }
}

void WindowsScreenManager::OnFocusLost(bool)
{
    SetCursorLockMode(0);
}

void WindowsScreenManager::RestoreExclusiveFullScreen()
{
    GraphicsDevice* device = HasGraphicsDevice() ? GetGraphicsDeviceOrMain() : nullptr;
    if (DeviceType(device) == kDeviceTypeDirect3D11 && GetScreenBackendServices().restoreExclusiveFullScreen)
        GetScreenBackendServices().restoreExclusiveFullScreen();
}

float WindowsScreenManager::GetDpi() const
{
    // Without a monitor (a run without a display) the density is not known.
    const DisplayConfig& config = GetDisplayConfig();
    return config.GetMonitorCount() > 0 ? float(config.GetCapability(kDisplayCapDotsPerInch)) : 0.0f;
}

bool WindowsScreenManager::ApplyPendingRequest()
{
    // A value of -1 means nothing is pending. A size needs both dimensions; otherwise only a
    // pending full-screen switch is considered. When a size is applied, any full-screen value
    // other than 1 gives a window.
    if (GetPendingWidth() != -1 && GetPendingHeight() != -1)
    {
        // The values are copied before ClearPendingRequest discards them. Clearing ahead of the
        // change also keeps a request made during it from being wiped afterwards.
        const int32_t width = GetPendingWidth(), height = GetPendingHeight();
        const bool fullScreen = GetPendingFullScreen() == 1;
        const int32_t refresh = GetPendingRefreshRate();
        ClearPendingRequest();
        SetResolution(width, height, fullScreen, refresh);
        return true;
    }
    if (GetPendingFullScreen() != -1)
    {
        const bool fullScreen = GetPendingFullScreen() == 1;
        ClearPendingRequest();
        SetFullScreen(fullScreen);
        return true;
    }
    return false;
}

bool WindowsScreenManager::BindWindow(void* window)
{
    GraphicsDevice* device = HasGraphicsDevice() ? GetGraphicsDeviceOrMain() : nullptr;
    if (device && IsOpenGLDeviceType(device->GetDeviceType()) && GetScreenBackendServices().makeMainContextCurrent)
        GetScreenBackendServices().makeMainContextCurrent();
    // A null window leaves the current one in place, and the call still reports success.
    if (window)
        screen.SetWindow(window);
    return true;
}

bool WindowsScreenManager::OnWindowResized(int32_t width, int32_t height)
{
    // Returns false for sizes that are not the user's resizing of a window: those caused by a
    // running mode change and those that arrive in full screen.
    if (changingResolution || IsFullScreen())
        return false;
    GraphicsDevice* device = HasGraphicsDevice() ? GetGraphicsDeviceOrMain() : nullptr;
    const int32_t type = DeviceType(device);
    static const int32_t kUnchanged[4] = {-1, -1, -1, -1};
    // These back ends can resize their swap chain in place, so the full mode change is skipped.
    // OpenGL has no swap chain to resize here and only records the new size. The remaining types,
    // Direct3D 9 and the null device among them, go through SetResolution.
    if (type == kDeviceTypeDirect3D11 || type == kDeviceTypeDirect3D12 || type == kDeviceTypeVulkan)
    {
        if (auto resize = GetScreenBackendServices().resizeSwapChain[type])
        {
            OwnedDevice owned(device);
            resize(screen.window, width, height);
        }
        screen.SetRenderSize(width, height);
        NotifyResolutionChanged(width, height, false, kUnchanged);
    }
    else if (IsOpenGLDeviceType(type))
    {
        screen.SetRenderSize(width, height);
        NotifyResolutionChanged(width, height, false, kUnchanged);
    }
    else
        SetResolution(width, height, false, GetCurrentResolution().refreshRate);
    return true;
}

bool WindowsScreenManager::EnsureMultiDisplay()
{
    if (!screen.multiDisplay)
    {
        // The flag is already up while the resolution changes and is then replaced by the outcome.
        // After a failure it is down again, so the next call tries once more; after a success
        // later calls return at once.
        screen.multiDisplay = true;
        const MonitorTable& table = GetMonitorTable();
        DisplayManager* manager = GetDisplayManager();
        screen.multiDisplay =
            manager && manager->SetResolution(table.records[0].renderWidth, table.records[0].renderHeight, false, 0);
    }
    return screen.multiDisplay;
}

void WindowsScreenManager::ReleaseForQuit()
{
    if (IsFullScreen())
        SetFullScreen(false);
    RestoreDisplayModes();
    SetCursorLockMode(0);
    // Passing true shows the cursor whatever the other two state flags say.
    SetCursorVisible(true);
    SetHasFocus(false);
}

bool IsStereoOutputAvailable()
{
    const ScreenManagerHooks& hooks = GetScreenManagerHooks();
    return GetGraphicsCaps().stereoMode1Support != 0 && hooks.stereoOutputAvailable && hooks.stereoOutputAvailable();
}

WindowsScreenManager* GetWindowsScreenManager()
{
    return dynamic_cast<WindowsScreenManager*>(GetDisplayManager());
}

bool GetScreenLetterbox(RectInt& output)
{
    const WindowsScreenManager* manager = GetWindowsScreenManager();
    if (!manager)
        return false;
    const WindowsScreen& screen = manager->screen;
    // An empty viewport leaves the output untouched, so callers must check the result before using
    // the rectangle.
    if (screen.viewportWidth <= 0 || screen.viewportHeight <= 0)
        return false;
    output = {screen.viewportX, screen.viewportY, screen.viewportWidth, screen.viewportHeight};
    return true;
}

namespace {

DisplayManager* MakeWindowsScreenManager()
{
    return NewTagged<WindowsScreenManager>(MemoryCategory::Default);
}

// This and the queries below look the manager up on each call and give a neutral answer when there
// is none, so input code can ask at any time.
int32_t QueryHeight()
{
    WindowsScreenManager* manager = GetWindowsScreenManager();
    return manager ? manager->GetHeight() : 0;
}

int32_t QueryWidth()
{
    WindowsScreenManager* manager = GetWindowsScreenManager();
    return manager ? manager->GetWidth() : 0;
}

float QueryDpi()
{
    WindowsScreenManager* manager = GetWindowsScreenManager();
    return manager ? manager->GetDpi() : 0.0f;
}

// Input positions are window pixels; in a letterboxed full-screen window the
// picture starts at the viewport and is scaled by render / viewport size.
void QueryViewOffset(int32_t& x, int32_t& y)
{
    WindowsScreenManager* manager = GetWindowsScreenManager();
    x = manager && manager->IsFullScreen() ? manager->screen.viewportX : 0;
    y = manager && manager->IsFullScreen() ? manager->screen.viewportY : 0;
}

void QueryViewScale(float& x, float& y)
{
    WindowsScreenManager* manager = GetWindowsScreenManager();
    x = manager ? manager->screen.scaleX : 1.0f;
    y = manager ? manager->screen.scaleY : 1.0f;
}

void* QueryWindow()
{
    WindowsScreenManager* manager = GetWindowsScreenManager();
    return manager ? manager->screen.window : nullptr;
}

// The entries are matched by position, and height comes before width. Both have the same
// signature, so swapping them would still compile.
const InputDisplayQueries kInputQueries = {QueryHeight, QueryDpi, QueryWidth, QueryViewOffset, QueryViewScale,
                                           nullptr, QueryWindow};

void CreateScreenManagerAtStartup()
{
    // Uses the factory that InstallWindowsScreenManager registered, so the installation has to
    // come first.
    CreateDisplayManager();
    InitMonitorTable();
    InstallScriptDisplayServices();
    // The manager was made before the monitor table chose the display
    // configuration: its desktop and virtual-screen sizes are read again.
    if (WindowsScreenManager* manager = GetWindowsScreenManager())
        manager->RefreshDesktopMetrics();
}

void DestroyScreenManagerAtShutdown()
{
    // The manager goes first because its destructor still restores display modes; the display
    // configuration is released after that.
    DestroyDisplayManager();
    ReleaseSystemDisplayConfig();
}

void InstallAtStartup(void*)
{
    InstallWindowsScreenManager();
}

// The constructor runs during static initialisation and only registers the callback. The
// installation itself waits until the start-up callbacks are run.
struct StartupRegistration
{
    StartupRegistration() { RegisterStartupCallback(InstallAtStartup, nullptr, 0, nullptr); }
} s_StartupRegistration;

void ReleaseScreenForQuit()
{
    if (WindowsScreenManager* manager = GetWindowsScreenManager())
        manager->ReleaseForQuit();
}

} // namespace

// Only stores pointers and creates no manager. The lambdas capture nothing, which is what lets
// them convert to the plain function pointers the hooks hold.
void InstallWindowsScreenManager()
{
    SetDisplayManagerFactory(MakeWindowsScreenManager);
    SetInputDisplayQueries(&kInputQueries);
    ShutdownHooks& hooks = GetShutdownHooks();
    hooks.releaseScreenForQuit = ReleaseScreenForQuit;
    hooks.destroyScreenManager = DestroyScreenManagerAtShutdown;
    GetStartupHooks().createScreenManager = CreateScreenManagerAtStartup;
    InstallScreenWindowBinding();
    GetStartupHooks().openWindowDisplay = OpenWindowDisplay;
    GetStartupHooks().createMainWindow = CreatePlayerMainWindow;
    GetStartupHooks().prepareWindowedRun = PrepareWindowedRun;
    ScreenManagerHooks& screen = GetScreenManagerHooks();
    screen.stereoOutputAvailable = []
    {
        VrModuleInterface* vr = GetVrModule();
        return vr && vr->IsStereoOutput();
    };
    screen.screenSizeChanged = [] {
        // The screen size can change while no camera manager exists, so this is checked before one
        // is fetched.
        if (HasCameraManager())
            GetCameraManager().RefreshScreenCameraAspects();
    };
    screen.fullScreenChanged = &SetInputWindow;
    screen.acquireInput = [] { SetInputFocus(true); };
    // The configuration dialog's key capture reads the platform input, to
    // which a desktop prompt hands its keys and buttons.
    DesktopDialogInputHooks& dialogInput = GetDesktopDialogInputHooks();
    dialogInput.virtualKeyFromKeySym = VirtualKeyFromKeySym;
    dialogInput.keyMessageLParam = BuildKeyMessageLParam;
    dialogInput.deliverInputMessage = [](uint32_t message, uintptr_t wParam, intptr_t lParam) {
        // HandleInputMessage needs somewhere to report whether it consumed the message; the dialog
        // has no use for the answer, so it is dropped.
        bool consumed = false;
        HandleInputMessage(nullptr, message, wParam, lParam, consumed);
    };
}
