#include "app/CommandLineOptions.h"
#include "app/FatalError.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/RegistryPreferences.h"
#include "core/log/LogMessage.h"
#include "gfx/device/GraphicsDevice.h"
#include "app/quality/QualityLevels.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "shell/screen/Monitors.h"
#include "shell/screen/WindowsScreenManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

bool PopupWindowStyle = false;
bool WindowResizeInProgress = false;

ScreenWindowOps& GetScreenWindowOps()
{
    static ScreenWindowOps ops;
    return ops;
}

ScreenBackendServices& GetScreenBackendServices()
{
    static ScreenBackendServices services;
    return services;
}

namespace {

int32_t RefreshOfSettings(const DisplaySettings& settings)
{
    if (!(settings.fields & kDisplayFieldFrequency))
        return 0;
    return settings.frequency == 1 ? 0 : settings.frequency;
}

int32_t GetMonitorPreference()
{
    return RegistryPreferences::GetInt(kMonitorPreference, -1);
}

// The name of record m's adapter, or null (the default display) without one.
const char* MonitorDeviceName(int32_t m)
{
    const MonitorRecord* record = m >= 0 ? GetMonitorInfo(m) : nullptr;
    return record ? record->deviceName : nullptr;
}

bool IsLandscape(const DisplayMode& mode)
{
    return mode.height <= mode.width;
}

} // namespace

int32_t GetQualityAntiAliasing()
{
    const QualityLevels* levels = GetQualityLevels();
    return levels && !levels->GetLevels().empty() ? levels->GetCurrentLevel().backBufferSamples : 0;
}

int32_t GetQualityVSyncCount()
{
    const QualityLevels* levels = GetQualityLevels();
    return levels && !levels->GetLevels().empty() ? levels->GetCurrentLevel().vsyncCount : 0;
}

bool CompareDisplayModes(const DisplayMode& a, const DisplayMode& b)
{
    if (IsLandscape(a) != IsLandscape(b))
        return IsLandscape(a);
    if (a.width != b.width)
        return a.width < b.width;
    return a.height < b.height;
}

uint32_t GetWindowedStyle()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    return settings && settings->windowResizable ? kWindowedStyleResizable : kWindowedStyleFixed;
}

WindowsScreen::WindowsScreen()
{
    RefreshDesktopMetrics();
}

WindowsScreen::~WindowsScreen() = default;

void WindowsScreen::RefreshDesktopMetrics()
{
    const DisplayConfig& config = GetDisplayConfig();
    config.GetVirtualScreen(virtualX, virtualY, virtualWidth, virtualHeight);
    DisplaySettings settings;
    if (!config.GetSettings(nullptr, kCurrentDisplaySettings, settings))
        settings = {};
    desktopWidth = settings.width;
    desktopHeight = settings.height;
    desktopRefresh = RefreshOfSettings(settings);
}

void WindowsScreen::ReadCurrentSettings(const char* deviceName)
{
    if (!GetDisplayConfig().GetSettings(deviceName, kCurrentDisplaySettings, currentSettings))
        currentSettings = {};
    desktopWidth = currentSettings.width;
    desktopHeight = currentSettings.height;
    desktopRefresh = RefreshOfSettings(currentSettings);
}

void WindowsScreen::AddDesktopModeFromScreen()
{
    const DisplayConfig& config = GetDisplayConfig();
    DisplayMode mode;
    mode.width = config.GetCapability(kDisplayCapWidth);
    mode.height = config.GetCapability(kDisplayCapHeight);
    mode.refreshes.push_back(
        {0, config.GetCapability(kDisplayCapBitsPerPixel) * config.GetCapability(kDisplayCapPlanes)});
    modes.push_back(mode);
}

void WindowsScreen::AddModesOfAdapterFormats(int32_t adapter)
{
    static const uint32_t kFormats[] = {kAdapterFormatX8R8G8B8, kAdapterFormatX1R5G5B5, kAdapterFormatR5G6B5,
                                        kAdapterFormatA2R10G10B10};
    const DisplayConfig& config = GetDisplayConfig();
    DisplayList<AdapterMode> found;
    for (uint32_t format : kFormats)
    {
        config.GetAdapterModes(adapter, format, found);
        const int32_t bits = format == kAdapterFormatX8R8G8B8 || format == kAdapterFormatA2R10G10B10 ? 32 : 16;
        for (const AdapterMode& mode : found)
        {
            if (mode.width < kMinimumModeWidth || mode.height < kMinimumModeHeight)
                continue;
            const int32_t index = FindOrAddMode(mode.width, mode.height);
            if (index >= 0)
                modes[size_t(index)].refreshes.push_back({mode.refreshRate, bits});
        }
    }
    AdapterMode current;
    if (config.GetAdapterCurrentMode(adapter, current))
    {
        desktopWidth = current.width;
        desktopHeight = current.height;
        desktopRefresh = current.refreshRate;
    }
    if (modes.empty())
    {
        DisplayMode mode;
        mode.width = current.width;
        mode.height = current.height;
        mode.refreshes.push_back({current.refreshRate, 32});
        modes.push_back(mode);
    }
}

void WindowsScreen::AddModesOfOutputs(int32_t monitor)
{
    const DisplayConfig& config = GetDisplayConfig();
    int32_t wantedLeft = 0, wantedTop = 0;
    if (const MonitorRecord* record = monitor >= 0 ? GetMonitorInfo(monitor) : nullptr)
    {
        wantedLeft = record->left;
        wantedTop = record->top;
    }
    if (config.HasOutputApi())
    {
        DisplayList<OutputMode> found;
        for (int32_t adapter = 0; adapter < config.GetOutputAdapterCount(); ++adapter)
            for (int32_t output = 0; output < config.GetOutputCount(adapter); ++output)
            {
                OutputInfo info;
                if (!config.GetOutput(adapter, output, info) || info.left != wantedLeft || info.top != wantedTop)
                    continue;
                if (!config.GetOutputModes(adapter, output, kOutputFormatR8G8B8A8, found))
                    continue;
                for (const OutputMode& mode : found)
                {
                    const int32_t index = FindOrAddMode(mode.width, mode.height);
                    if (index < 0)
                        continue;
                    const int32_t rate =
                        mode.refreshDenominator ? int32_t(mode.refreshNumerator / mode.refreshDenominator) : 0;
                    modes[size_t(index)].refreshes.push_back({rate, 32});
                }
            }
    }
    if (modes.empty())
        AddDesktopModeFromScreen();
    ReadCurrentSettings(MonitorDeviceName(monitor));
}

void WindowsScreen::AddModesOfSettings(const char* deviceName)
{
    const DisplayConfig& config = GetDisplayConfig();
    DisplaySettings settings;
    for (int32_t i = 0; config.GetSettings(deviceName, i, settings); ++i)
    {
        if (settings.width < kMinimumModeWidth || settings.height < kMinimumModeHeight ||
            settings.bitsPerPixel < kMinimumModeBits || !config.TestSettings(deviceName, settings))
            continue;
        const int32_t index = FindOrAddMode(settings.width, settings.height);
        if (index >= 0)
            modes[size_t(index)].refreshes.push_back({RefreshOfSettings(settings), settings.bitsPerPixel});
    }
    if (modes.empty())
        AddDesktopModeFromScreen();
    ReadCurrentSettings(deviceName);
}

void WindowsScreen::EnumerateModes()
{
    int32_t m = GetMonitorPreference();
    if (modesValid && m == modesMonitor)
        return;
    modes.clear();
    modesValid = false;
    modesMonitor = m;
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (!HasGraphicsDevice() || !device)
        return;

    switch (device->GetDeviceType())
    {
    case kDeviceTypeDirect3D9:
        if (m < 0)
        {
            const int32_t option = GetCommandLineStartupOptions().monitor;
            m = option == kOptionNotGiven ? 0 : option;
            RegistryPreferences::SetInt(kMonitorPreference, m);
            modesMonitor = m;
        }
        AddModesOfAdapterFormats(m);
        break;
    case kDeviceTypeDirect3D11:
    case kDeviceTypeDirect3D12:
    case kDeviceTypeVulkan: AddModesOfOutputs(m); break;
    default: AddModesOfSettings(MonitorDeviceName(m)); break;
    }

    std::sort(modes.begin(), modes.end(), CompareDisplayModes);
    LogFormat("Desktop is %d x %d @ %d Hz, virtual screen %d x %d at %d, %d\n", desktopWidth, desktopHeight,
              desktopRefresh, virtualWidth, virtualHeight, virtualX, virtualY);
    modesValid = true;
}

int32_t WindowsScreen::FindOrAddMode(int32_t width, int32_t height)
{
    for (size_t i = 0; i < modes.size(); ++i)
        if (modes[i].width == width && modes[i].height == height)
            return int32_t(i);
    const ApplicationSettings* settings = GetApplicationSettings();
    if (settings && !settings->IsAspectRatioAllowed(width, height))
        return -1;
    DisplayMode mode;
    mode.width = width;
    mode.height = height;
    modes.push_back(mode);
    return int32_t(modes.size() - 1);
}

int32_t WindowsScreen::FindClosestMode(int32_t width, int32_t height, bool wantFullScreen) const
{
    int32_t best = -1;
    int64_t bestDistance = 0;
    for (size_t i = 0; i < modes.size(); ++i)
    {
        const DisplayMode& mode = modes[i];
        int64_t d = std::llabs(int64_t(width) - mode.width) + std::llabs(int64_t(height) - mode.height);
        if (!wantFullScreen)
        {
            if (!(mode.width < desktopWidth && mode.height < desktopHeight))
                d += kWindowedDesktopPenalty;
        }
        else if (mode.width > desktopWidth || mode.height > desktopHeight)
            d *= 8;
        if (mode.height > mode.width)
            d *= 16;
        if (best < 0 || d < bestDistance)
        {
            best = int32_t(i);
            bestDistance = d;
        }
    }
    return best;
}

int32_t WindowsScreen::FindClosestRefreshRate(int32_t modeIndex, int32_t wantedRate) const
{
    if (modeIndex < 0 || size_t(modeIndex) >= modes.size())
        return 0;
    std::map<int32_t, std::set<int32_t>> depthsOfRate;
    std::set<int32_t> allDepths;
    for (const DisplayRefresh& refresh : modes[size_t(modeIndex)].refreshes)
    {
        depthsOfRate[refresh.refreshRate].insert(refresh.bitsPerPixel);
        allDepths.insert(refresh.bitsPerPixel);
    }
    if (wantedRate == 0)
        wantedRate = desktopRefresh;
    int32_t best = 0;
    int64_t bestDistance = -1;
    for (const auto& [rate, depths] : depthsOfRate)
    {
        if (depths.size() < allDepths.size())
            continue;
        const int64_t distance = std::llabs(int64_t(wantedRate) - rate);
        if (bestDistance < 0 || distance < bestDistance)
        {
            best = rate;
            bestDistance = distance;
        }
    }
    return best;
}

bool WindowsScreen::TestDisplayMode(int32_t modeIndex, int32_t wantedRate) const
{
    if (modeIndex < 0 || size_t(modeIndex) >= modes.size())
        return false;
    const int32_t rate = FindClosestRefreshRate(modeIndex, wantedRate);
    DisplaySettings settings;
    settings.fields = kDisplayFieldBitsPerPixel | kDisplayFieldWidth | kDisplayFieldHeight;
    settings.bitsPerPixel = 32;
    settings.width = modes[size_t(modeIndex)].width;
    settings.height = modes[size_t(modeIndex)].height;
    if (rate != 0)
    {
        settings.fields |= kDisplayFieldFrequency;
        settings.frequency = rate;
    }
    return GetDisplayConfig().TestSettings(nullptr, settings);
}

void WindowsScreen::ListModes(DisplayList<Resolution>& out)
{
    EnumerateModes();
    out.clear();
    for (const DisplayMode& mode : modes)
        out.push_back({mode.width, mode.height, 0});
}

namespace {

// The record of the monitor a full-screen window goes to; null without one.
const MonitorRecord* PreferredMonitor()
{
    const int32_t count = GetMonitorCount();
    if (count <= 0)
        return nullptr;
    int32_t n = GetCommandLineStartupOptions().displayIndex;
    if (n < 0)
        n = GetMonitorPreference();
    if (n < 0)
        n = GetPrimaryMonitorIndex();
    return GetMonitorInfo(std::clamp(n, 0, count - 1));
}

} // namespace

void WindowsScreen::GetPreferredMonitorRect(WindowRect& out) const
{
    out = {};
    const MonitorRecord* preferred = PreferredMonitor();
    if (!preferred)
        return;
    const MonitorRecord& record = *preferred;
    out = {record.left, record.top, record.left + record.renderWidth, record.top + record.renderHeight};
}

int32_t WindowsScreen::FindWindowMonitor() const
{
    const ScreenWindowOps& ops = GetScreenWindowOps();
    WindowRect rect;
    if (!ops.getWindowRect || !ops.getWindowRect(window, rect))
        return 0;
    int32_t result = 0;
    int64_t best = 0;
    for (int32_t i = 0; i < GetMonitorCount(); ++i)
    {
        const MonitorRecord& m = *GetMonitorInfo(i);
        const int32_t right = m.left + m.nativeWidth, bottom = m.top + m.nativeHeight;
        if (rect.right < m.left || rect.left > right || rect.bottom < m.top || rect.top > bottom)
            continue;
        const int64_t score = int64_t(std::min(rect.right, right)) - std::max(rect.left, m.left) +
                              std::min(rect.bottom, bottom) - std::max(rect.top, m.top);
        if (score > best)
        {
            best = score;
            result = i;
        }
    }
    return result;
}

void WindowsScreen::SetWindow(void* newWindow)
{
    window = newWindow;
    int32_t width = 0, height = 0;
    const ScreenWindowOps& ops = GetScreenWindowOps();
    if (ops.getClientSize && ops.getClientSize(window, width, height))
    {
        renderWidth = windowedWidth = width;
        renderHeight = windowedHeight = height;
    }
}

void WindowsScreen::SetRenderSize(int32_t width, int32_t height)
{
    renderWidth = windowedWidth = width;
    renderHeight = windowedHeight = height;
    if (!fullScreen)
    {
        viewportX = viewportY = 0;
        viewportWidth = width;
        viewportHeight = height;
    }
}

void WindowsScreen::ComputeLetterbox(int32_t width, int32_t height)
{
    const int32_t W = displayWidth, H = displayHeight;
    viewportX = viewportY = 0;
    viewportWidth = W;
    viewportHeight = H;
    scaleX = scaleY = 1.0f;
    // A size of 0 (no monitor known, or a request of 0) has no aspect ratio:
    // the picture then simply fills the display.
    if (W <= 0 || H <= 0 || width <= 0 || height <= 0)
        return;
    const float v = (float(W) / float(H)) / (float(width) / float(height));
    if (v < 1.0f)
    {
        const int32_t content = int32_t(std::floor(float(H) * v + 0.5f));
        const int32_t a = (H - content) / 2;
        viewportY = a;
        viewportHeight = H - 2 * a;
    }
    else if (v > 1.0f)
    {
        const int32_t content = int32_t(std::floor(float(W) / v + 0.5f));
        const int32_t a = (W - content) / 2;
        viewportX = a;
        viewportWidth = W - 2 * a;
    }
    scaleX = float(width) / float(viewportWidth);
    scaleY = float(height) / float(viewportHeight);
}

bool WindowsScreen::RendersBelowDisplaySize() const
{
    return renderWidth < displayWidth || renderHeight < displayHeight;
}

void WindowsScreen::SetWindowStyle(bool wantFullScreen)
{
    const ScreenWindowOps& ops = GetScreenWindowOps();
    if (ops.hasParent && ops.hasParent(window))
        return;
    uint32_t style = (ops.getStyle ? ops.getStyle(window) : 0) & ~(kWindowStyleSizingBorder | kWindowStyleMaximizeBox);
    if (!wantFullScreen && !PopupWindowStyle)
        style = (style & ~kWindowStylePopup) | GetWindowedStyle();
    else
        style = (style & ~kWindowedStyleResizable) | kWindowStylePopup;
    if (multiDisplay)
        style = kWindowStylePopup | kWindowStyleVisible;
    if (ops.setStyle)
        ops.setStyle(window, style);
}

void WindowsScreen::PlaceWindow(int32_t width, int32_t height, bool wantFullScreen, bool exclusive)
{
    const ScreenWindowOps& ops = GetScreenWindowOps();
    WindowRect monitor;
    if (exclusive)
        monitor = {0, 0, desktopWidth, desktopHeight};
    else
        GetPreferredMonitorRect(monitor);
    const int32_t monitorWidth = monitor.right - monitor.left, monitorHeight = monitor.bottom - monitor.top;

    WindowRect rect = {0, 0, width, height};
    if (wantFullScreen && !exclusive)
        rect = {0, 0, monitorWidth, monitorHeight};
    if (ops.adjustWindowRect)
        ops.adjustWindowRect(rect, ops.getStyle ? ops.getStyle(window) : 0);
    const int32_t W = rect.right - rect.left, H = rect.bottom - rect.top;

    ScreenPlacement placement;
    placement.x = monitor.left + (monitorWidth - W) / 2;
    placement.y = monitor.top + (monitorHeight - H) / 2;
    if (!wantFullScreen)
    {
        if (W > monitorWidth)
            placement.x = 0;
        if (H > monitorHeight)
            placement.y = 0;
    }
    placement.width = W;
    placement.height = H;
    const ApplicationSettings* settings = GetApplicationSettings();
    placement.zOrder = !wantFullScreen ? ScreenZOrder::NotTopmost
                       : settings && settings->runWhenInactive ? ScreenZOrder::Top
                                                               : ScreenZOrder::Topmost;
    placement.show = !(HasCommandLineOption(kOptionInvisible) || HasCommandLineOption(kOptionHideWindow) ||
                       GetCommandLineOptionValue(kOptionParentWindow) == kParentWindowHidden);
    if (wantFullScreen && ops.getShowState && ops.getShowState(window) != kWindowShowNormal && ops.showNormal)
        ops.showNormal(window);
    if (ops.placeWindow)
        ops.placeWindow(window, placement);
}

void WindowsScreen::ApplyWindowMode(bool wasFullScreen, bool wantFullScreen, bool exclusive, int32_t width,
                                    int32_t height, uint32_t flags)
{
    if (wantFullScreen == wasFullScreen && width == renderWidth && height == renderHeight && !(flags & 8))
        return;
    if (!wantFullScreen)
    {
        width = std::min(width, virtualWidth);
        height = std::min(height, virtualHeight);
    }
    if (flags & 4)
        SetWindowStyle(wantFullScreen);
    const ScreenWindowOps& ops = GetScreenWindowOps();
    if ((flags & 1) && ((wantFullScreen && (flags & 2)) || (!wantFullScreen && !WindowResizeInProgress)))
    {
        PlaceWindow(width, height, wantFullScreen, exclusive);
        // Some window managers turn non-client rendering off for a restyled
        // window; a window needs its frame back.
        int32_t rendering = 0;
        if (!wantFullScreen && ops.getWindowAttribute && ops.setWindowAttribute &&
            ops.getWindowAttribute(window, 1, rendering) && rendering == 0)
            ops.setWindowAttribute(window, 2, 2);
    }
    if (!(HasCommandLineOption(kOptionInvisible) && !HasCommandLineOption(kOptionHideWindow)) && ops.setForeground)
        ops.setForeground(window);
}

void WindowsScreen::RestoreDesktopMode()
{
    if (!GetDisplayConfig().HasChangedSettings())
        return;
    RestoreDisplayModes();
    RefreshDesktopMetrics();
}

bool WindowsScreen::SwitchDisplayMode(int32_t width, int32_t height, int32_t rate)
{
    // A run without monitors (window-less) has no display to switch.
    const MonitorRecord* monitor = PreferredMonitor();
    if (!monitor)
        return true;
    DisplaySettings settings;
    settings.fields = kDisplayFieldWidth | kDisplayFieldHeight;
    settings.width = width;
    settings.height = height;
    if (rate != 0)
    {
        settings.fields |= kDisplayFieldFrequency;
        settings.frequency = rate;
    }
    if (!GetDisplayConfig().ChangeSettings(monitor->deviceName, settings))
        return false;
    // The desktop is now the mode: the window is placed on it whole.
    RefreshDesktopMetrics();
    return true;
}

bool WindowsScreen::ChangeMode(ChangeRequest request)
{
    if (!fullScreen && request.fullScreen)
        RegistryPreferences::SetInt(kMonitorPreference, FindWindowMonitor());
    EnumerateModes();
    WindowRect monitor;
    GetPreferredMonitorRect(monitor);
    const int32_t monitorWidth = monitor.right - monitor.left, monitorHeight = monitor.bottom - monitor.top;

    const bool openGL = IsOpenGLDeviceType(request.type);
    const int32_t start =
        request.exclusive || openGL ? FindClosestMode(request.width, request.height, request.fullScreen) : 0;
    int32_t i = start;
    const int32_t samples =
        ClampAntiAliasingToVideoMemory(request.width, request.height, 4, 4, 1, GetQualityAntiAliasing());
    const int32_t vsyncCount = GetQualityVSyncCount();
    const bool wasFullScreen = fullScreen;
    const ScreenBackendServices& backend = GetScreenBackendServices();

    for (;;)
    {
        // Exclusive full screen takes the display itself, switched to the
        // mode before the back end makes its swap chain for it; every other
        // mode runs on the desktop's own display mode, and is sized by it.
        if (!request.exclusive)
            RestoreDesktopMode();
        int32_t w = request.width, h = request.height, rate = 0;
        if (request.exclusive && i >= 0 && size_t(i) < modes.size())
        {
            w = modes[size_t(i)].width;
            h = modes[size_t(i)].height;
            rate = FindClosestRefreshRate(i, request.refreshRate);
        }
        else if (!request.exclusive)
        {
            w = std::min(w, request.fullScreen ? monitorWidth : virtualWidth);
            h = std::min(h, request.fullScreen ? monitorHeight : virtualHeight);
        }
        if (!request.exclusive || SwitchDisplayMode(w, h, rate))
        {
            displayWidth = w;
            displayHeight = h;
            viewportX = viewportY = 0;
            viewportWidth = w;
            viewportHeight = h;
            scaleX = scaleY = 1.0f;
            if (request.fullScreen && !request.exclusive)
            {
                displayWidth = monitorWidth;
                displayHeight = monitorHeight;
                ComputeLetterbox(w, h);
            }
            ApplyWindowMode(wasFullScreen, request.fullScreen, request.exclusive, displayWidth, displayHeight,
                            multiDisplay ? 15 : 7);
            renderWidth = w;
            renderHeight = h;
            if (!request.fullScreen)
            {
                windowedWidth = w;
                windowedHeight = h;
            }
            fullScreen = request.fullScreen;
            stereo = request.stereo;

            ScreenModeChange change;
            change.device = GetGraphicsDeviceOrMain();
            change.window = window;
            change.displayWidth = displayWidth;
            change.displayHeight = displayHeight;
            change.width = w;
            change.height = h;
            change.refreshRate = rate;
            change.exclusive = request.exclusive;
            change.stereo = request.stereo;
            change.vsyncCount = vsyncCount;
            change.samples = samples;
            change.outputs = request.outputs;
            bool ok = false;
            if (openGL)
                ok = TestDisplayMode(i, request.refreshRate);
            else if (request.type >= 0 && request.type <= kLastDeviceType && backend.changeMode[request.type])
                ok = backend.changeMode[request.type](change);
            if (ok)
                return true;
        }

        AppendFatalErrorText("Could not switch to a %d x %d display mode", w, h);
        --i;
        if (i >= 0 && request.fullScreen)
            continue;
        if (request.stereo)
            request.stereo = false;
        else if (request.fullScreen)
        {
            // A window is never exclusive.
            request.fullScreen = false;
            request.exclusive = false;
        }
        else
        {
            AppendFatalErrorText("No display mode could be set for %d x %d", request.width, request.height);
            return false;
        }
        i = start;
    }
}

void WindowsScreen::UpdateIntermediate()
{
    if (fullScreen && RendersBelowDisplaySize())
    {
        if (!stereo)
        {
            CreateIntermediate(renderWidth, renderHeight);
            return;
        }
        AppendFatalErrorText("Stereo output cannot render below the display size");
        ReleaseIntermediate(false);
        return;
    }
    if (intermediateActive)
    {
        const ScreenBackendServices& backend = GetScreenBackendServices();
        if (backend.bindFramebuffer)
        {
            backend.bindFramebuffer(0, 0);
            backend.bindFramebuffer(1, 0);
        }
        intermediateActive = false;
    }
}

void WindowsScreen::CreateIntermediate(int32_t width, int32_t height)
{
    ReleaseIntermediate(false);
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (!device)
        return;
    const int32_t samples =
        std::max(1, ClampAntiAliasingToVideoMemory(width, height, 4, 4, 1, GetQualityAntiAliasing()));
    intermediateMultisampled = samples > 1;
    const bool linear = GetColorSpace() == 1;
    device->MakeColorSurface(intermediateColor, -1, width, height, samples, 1, 2, 0, linear ? 0x804 : 0x800);
    device->MakeDepthSurface(intermediateDepth, -1, width, height, samples, 2, 2, 0x800);
    // The back buffer's records take the intermediate's contents; copies of
    // their own contents are kept to put back.
    RenderSurface* color = nullptr;
    RenderSurface* depth = nullptr;
    device->GetBackBufferColorSurface(color);
    device->GetBackBufferDepthSurface(depth);
    savedColorSurface = device->CloneRenderSurface(color);
    savedDepthSurface = device->CloneRenderSurface(depth);
    device->SetBackBufferSurfaces(intermediateColor, intermediateDepth);
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 16);
    intermediateActive = true;
}

void WindowsScreen::ReleaseIntermediate(bool keepTarget)
{
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (!device || (!intermediateColor && !intermediateDepth))
        return;
    GraphicsDeviceThreadGuard guard;
    device->SetBackBufferSurfaces(savedColorSurface, savedDepthSurface);
    device->DeleteRenderSurface(savedColorSurface);
    device->DeleteRenderSurface(savedDepthSurface);
    savedColorSurface = savedDepthSurface = nullptr;
    if (!keepTarget)
        RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 16);
    device->DestroyRenderSurface(intermediateColor);
    device->DestroyRenderSurface(intermediateDepth);
    intermediateColor = intermediateDepth = nullptr;
    intermediateActive = false;
}

void WindowsScreen::BlitIntermediate()
{
    const ScreenBackendServices& backend = GetScreenBackendServices();
    if (!intermediateColor || !backend.blitFramebuffer)
        return;
    GraphicsDeviceThreadGuard guard;
    backend.blitFramebuffer(intermediateColor, {0, 0, renderWidth, renderHeight},
                            {viewportX, viewportY, viewportX + viewportWidth, viewportY + viewportHeight});
    if (backend.clearFramebuffer)
        backend.clearFramebuffer(0x4500);
    if (backend.bindFramebuffer)
    {
        backend.bindFramebuffer(0, 0);
        backend.bindFramebuffer(1, 0);
    }
}
