#pragma once

#include "app/screen/ScreenWindowOps.h"
#include "core/containers/StringArray.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/textures/DisplayManager.h"
#include "math/Rect.h"
#include "platform/display/DisplayConfig.h"

#include <cstdint>
#include <vector>

class GraphicsDevice;
struct RenderSurface;

// The integer preferences the screen code keeps between runs.
constexpr const char* kMonitorPreference = "Screenmanager Monitor";
constexpr const char* kScreenWidthPreference = "Screenmanager Resolution Width";
constexpr const char* kScreenHeightPreference = "Screenmanager Resolution Height";
constexpr const char* kFullScreenPreference = "Screenmanager Is Fullscreen mode";
constexpr const char* kStereoPreference = "Screenmanager Stereo 3D";

// Display modes below this size are not offered by the older paths.
constexpr int32_t kMinimumModeWidth = 512;
constexpr int32_t kMinimumModeHeight = 384;
constexpr int32_t kMinimumModeBits = 15;
// What a windowed mode that does not fit inside the desktop costs.
constexpr int32_t kWindowedDesktopPenalty = 0x100000;
// Source line of the error for a device type the screen cannot change.
constexpr int kUnknownDeviceTypeLine = 2390;

struct DisplayRefresh
{
    int32_t refreshRate = 0;
    int32_t bitsPerPixel = 0;
};

struct DisplayMode
{
    int32_t width = 0;
    int32_t height = 0;
    DisplayList<DisplayRefresh> refreshes;
};

// Landscape (height not above width) first, then by width, then height.
bool CompareDisplayModes(const DisplayMode& a, const DisplayMode& b);

// The current quality level's anti-aliasing and vertical-sync count; 0
// without quality levels.
int32_t GetQualityAntiAliasing();
int32_t GetQualityVSyncCount();

// 0xCF0000 when the application settings allow resizing, else 0xCA0000.
uint32_t GetWindowedStyle();

// What a back end is asked for a mode change; the four outputs start as
// 4, 4, 4, 0 and come back as the back buffer's description.
struct ScreenModeChange
{
    GraphicsDevice* device = nullptr;
    void* window = nullptr;
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
    bool exclusive = false;
    bool stereo = false;
    int32_t vsyncCount = 0;
    int32_t samples = 0;
    int32_t* outputs = nullptr;
};

// The graphics back ends' mode services. A back end that exists fills its
// entries when it starts; an empty entry is a service that is not available
// here, which fails the change (and so leads to the fall-backs).
struct ScreenBackendServices
{
    bool (*changeMode[kLastDeviceType + 1])(const ScreenModeChange& change) = {};
    void (*resizeSwapChain[kLastDeviceType + 1])(void* window, int32_t width, int32_t height) = {};
    void (*restoreExclusiveFullScreen)() = nullptr;
    // OpenGL: the contexts, the window's pixel format and the framebuffers of
    // the intermediate target.
    void (*makeMainContextCurrent)() = nullptr;
    void (*makeWindowContextCurrent)() = nullptr;
    bool (*setupWindow)(void* window, int32_t width, int32_t height, int32_t samples, int32_t& fourthOutput,
                        bool& stereo) = nullptr;
    void (*bindFramebuffer)(int32_t target, uint32_t framebuffer) = nullptr;
    void (*blitFramebuffer)(RenderSurface* source, const WindowRect& from, const WindowRect& to) = nullptr;
    void (*clearFramebuffer)(uint32_t mask) = nullptr;
};
ScreenBackendServices& GetScreenBackendServices();

// What the screen manager tells the layers above it; the start-up fills them all.
struct ScreenManagerHooks
{
    // Every camera whose aspect follows the screen recomputes its viewport.
    void (*screenSizeChanged)() = nullptr;
    // The VR module's stereo-output query (false without a VR module).
    bool (*stereoOutputAvailable)() = nullptr;
    // The input back end: the window changed between full screen and a window.
    void (*fullScreenChanged)(void* window, bool fullScreen) = nullptr;
    // The platform input takes its input again.
    void (*acquireInput)() = nullptr;
};
ScreenManagerHooks& GetScreenManagerHooks();

// Set by the shell: the popup-window option and "a size message is being handled".
extern bool PopupWindowStyle;
extern bool WindowResizeInProgress;

// The state of the main window and of the displays of the preferred monitor.
class WindowsScreen
{
public:
    WindowsScreen();
    ~WindowsScreen();

    void RefreshDesktopMetrics();
    void EnumerateModes();
    int32_t FindOrAddMode(int32_t width, int32_t height);
    int32_t FindClosestMode(int32_t width, int32_t height, bool fullScreen) const;
    int32_t FindClosestRefreshRate(int32_t modeIndex, int32_t wantedRate) const;
    bool TestDisplayMode(int32_t modeIndex, int32_t wantedRate) const;
    void ListModes(DisplayList<Resolution>& out);
    void GetPreferredMonitorRect(WindowRect& out) const;
    int32_t FindWindowMonitor() const;

    void SetWindow(void* window);
    void SetRenderSize(int32_t width, int32_t height);
    // What the manager's SetResolution asks of the window and the back end.
    struct ChangeRequest
    {
        int32_t type = 0;
        int32_t width = 0;
        int32_t height = 0;
        bool fullScreen = false;
        bool exclusive = false;
        bool stereo = false;
        int32_t refreshRate = 0;
        int32_t* outputs = nullptr;
    };
    bool ChangeMode(ChangeRequest request);
    void ApplyWindowMode(bool wasFullScreen, bool fullScreen, bool exclusive, int32_t width, int32_t height,
                         uint32_t flags);
    void SetWindowStyle(bool fullScreen);
    void PlaceWindow(int32_t width, int32_t height, bool fullScreen, bool exclusive);
    // The letterbox of a request inside a full-screen window of the display size.
    void ComputeLetterbox(int32_t width, int32_t height);
    bool RendersBelowDisplaySize() const;
    void UpdateIntermediate();
    void CreateIntermediate(int32_t width, int32_t height);
    void ReleaseIntermediate(bool keepTarget);
    void BlitIntermediate();

    // Display-mode half.
    std::vector<DisplayMode, StandardAllocator<DisplayMode, MemoryCategory::Default>> modes;
    void* window = nullptr;
    bool modesValid = false;
    int32_t modesMonitor = -1;
    DisplaySettings currentSettings;
    int32_t desktopWidth = 0;
    int32_t desktopHeight = 0;
    int32_t virtualX = 0;
    int32_t virtualY = 0;
    int32_t virtualWidth = 0;
    int32_t virtualHeight = 0;
    int32_t desktopRefresh = 0;

    // Window half.
    int32_t renderWidth = 0;
    int32_t displayWidth = 0;
    int32_t windowedWidth = 0;
    int32_t renderHeight = 0;
    int32_t displayHeight = 0;
    int32_t windowedHeight = 0;
    bool fullScreen = false;
    bool stereo = false;
    bool multiDisplay = false;
    int32_t viewportX = 0;
    int32_t viewportY = 0;
    int32_t viewportWidth = 0;
    int32_t viewportHeight = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    bool intermediateActive = false;
    bool intermediateMultisampled = false;
    RenderSurface* intermediateColor = nullptr;
    RenderSurface* intermediateDepth = nullptr;
    RenderSurface* savedColorSurface = nullptr;
    RenderSurface* savedDepthSurface = nullptr;

private:
    // Exclusive full screen switches the preferred monitor to the mode
    // (false when the display refuses it); anything else runs on the
    // desktop's own modes, which are given back first.
    bool SwitchDisplayMode(int32_t width, int32_t height, int32_t rate);
    void RestoreDesktopMode();
    void AddModesOfAdapterFormats(int32_t adapter);
    void AddModesOfOutputs(int32_t monitor);
    void AddModesOfSettings(const char* deviceName);
    void AddDesktopModeFromScreen();
    void ReadCurrentSettings(const char* deviceName);
};

class WindowsScreenManager : public DisplayManager
{
public:
    WindowsScreenManager();
    ~WindowsScreenManager() override;

    // The display manager's operations.
    void ApplyResolutionNow(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate) override;
    bool SetResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate) override;
    void QueryCurrentResolution(Resolution& out) const override;
    void SetCursorVisible(bool visible) override;
    int32_t GetCursorLockMode() const override { return cursorLockMode; }
    void SetCursorLockMode(int32_t mode) override;
    void OnFocusLost(bool focused) override;
    int32_t GetWidth() const override { return screen.renderWidth; }
    int32_t GetHeight() const override { return screen.renderHeight; }
    bool IsFullScreen() const override { return screen.fullScreen; }

    void GetResolutions(DisplayList<Resolution>& out, int32_t refreshHint, int32_t ignored);
    // The modes with the refresh rates closest to the desktop's.
    void ListResolutions(DynamicArray<Resolution>& out) override;
    int32_t GetSleepTimeout() const override { return sleepTimeout; }
    bool IsStereoscopic() const { return screen.stereo; }
    bool IsStereoDisplay() const override { return IsStereoscopic(); }
    void RestoreExclusiveFullScreen();
    void SetSleepTimeout(int32_t value) override
    {
        sleepTimeout = value == kSleepTimeoutNever ? kSleepTimeoutNever : kSleepTimeoutSystem;
    }
    bool IsMultiDisplay() const { return screen.multiDisplay; }
    float GetDpi() const override;
    bool ApplyPendingRequest();

    bool BindWindow(void* window);
    bool OnWindowResized(int32_t width, int32_t height);
    bool EnsureMultiDisplay();
    void PresentIntermediate() { screen.BlitIntermediate(); }
    void NotifyResolutionChanged(int32_t width, int32_t height, bool fullScreen, const int32_t outputs[4]);
    // After a display change: the desktop metrics are read again.
    void RefreshDesktopMetrics() { screen.RefreshDesktopMetrics(); }
    // The quit sequence's screen step: leave full screen, give the displays
    // their desktop modes back, release the cursor lock, show the cursor and
    // take the screen as inactive.
    void ReleaseForQuit();

    WindowsScreen screen;
    bool changingResolution = false;
    bool cursorShown = true;
    int32_t cursorLockMode = 0;
    int32_t sleepTimeout = -1;
};

// Whether stereo output can be had: the device supports it and the VR module
// answers that it renders in stereo.
bool IsStereoOutputAvailable();

// The process's manager, or null when there is none (or it is another kind).
WindowsScreenManager* GetWindowsScreenManager();
// Where the picture goes in the window: the screen's letterbox. False
// without the manager or while the letterbox is empty (no mode set yet).
bool GetScreenLetterbox(RectInt& output);
// Makes the screen manager the display manager's factory and gives the quit
// sequence and the input back end its steps and queries.
void InstallWindowsScreenManager();
