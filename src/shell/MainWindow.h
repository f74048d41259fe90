#pragma once

#include "core/containers/String.h"

#include <cstdint>

// The main window, the hidden window of a window-less run and small window
// helpers.

constexpr const char* kMainWindowClassName = "GannetPlayerWindow";
constexpr const char* kHiddenWindowClassName = "GannetHiddenWindow";
constexpr const char* kInitialWindowTitle = "Gannet Player";
// Own device context, double clicks, redraw on horizontal and vertical size.
constexpr uint32_t kMainWindowClassStyle = 43;
constexpr int32_t kMainWindowIconResource = 103;
constexpr int32_t kInitialWindowWidth = 320;
constexpr int32_t kInitialWindowHeight = 240;
// The size of a window-less embedding (the parent option's special word).
constexpr int32_t kHiddenParentWindowSize = 300;
constexpr uint32_t kChildWindowStyle = 0x50000000;
// Source line of the refused parent window.
constexpr int kParentWindowInvalidLine = 592;

// One hidden window; the window's first extra word points back to it.
struct HiddenWindow
{
    void* window = nullptr;
};

struct HiddenWindowClass
{
    uint16_t atom = 0;
    int32_t count = 0;
};
const HiddenWindowClass& GetHiddenWindowClass();

// 0 (logged) on failure; start-up goes on.
uint16_t RegisterMainWindowClass(const char* name, intptr_t (*procedure)(void*, uint32_t, uintptr_t, intptr_t),
                                 uint32_t style);
void UnregisterMainWindowClass(const char* name);
// Fatal when the window cannot be made or the screen refuses it.
void CreateMainWindow();
// The show mode of the main window: hidden with either hidden-window option or
// the parent option's hidden word, else normal.
int32_t ChooseMainWindowShowMode();
// Null (with a fatal text collected) on failure.
HiddenWindow* CreateHiddenWindow(const char* title);
void DestroyHiddenWindow(HiddenWindow* hidden);
intptr_t HiddenWindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// There is no shell library to outgrow on Linux.
bool IsShellVersionSufficient();
void CenterWindowOverOwner(void* window);
void SetInstanceHandle(void* instance);
void* GetInstanceHandle();

// The parent option's value as a window id: decimal, 0x-hexadecimal or
// 0-octal; 0 when it is no number.
uintptr_t ParseParentWindowId(const char* text);

// Opens a web address with the desktop's opener: > 32 when it was started,
// else an error code (logged).
int32_t OpenUrlWithShell(const String& url);

// The window the screen draws into, and the services of the screen and the
// preferences that window creation uses (all optional).
void* GetScreenWindow();
// The screen takes the window; false when it refuses.
bool BindScreenToWindow(void* window);
struct MainWindowServices
{
    // The screen manager takes the window; false is fatal.
    bool (*bindScreen)(void* window) = nullptr;
    // The window style for the current screen mode.
    uint32_t (*windowedStyle)() = nullptr;
    void (*setPreferenceInt)(const char* name, int32_t value) = nullptr;
    // The window's client area changed size (at least 1 x 1).
    void (*windowResized)(int32_t width, int32_t height) = nullptr;
    // The screen's orientation setting is applied again after a move or size.
    void (*reapplyOrientation)() = nullptr;
    // The screen's sleep timeout; kNeverSleep keeps the screen saver away.
    int32_t (*sleepTimeout)() = nullptr;
    // A window-less run on OpenGL: the hidden window gets an off-screen
    // drawable of the size, current from then on, and the screen that size.
    bool (*setUpOffscreenScreen)(void* window, int32_t width, int32_t height) = nullptr;
    // The same on Vulkan and Direct3D 12: the device's own off-screen images
    // take the size, and the screen that size.
    bool (*setUpDeviceOffscreenScreen)(void* window, int32_t width, int32_t height) = nullptr;
};
MainWindowServices& GetMainWindowServices();
constexpr int32_t kNeverSleep = -1;
// Set while the window procedure hands a size change to the screen, so that
// the screen does not place the window again.
uint8_t& GetWindowResizeInProgress();
// The preference names the embedded window writes.
constexpr const char* kPreferenceScreenWidth = "Screenmanager Resolution Width";
constexpr const char* kPreferenceScreenHeight = "Screenmanager Resolution Height";
constexpr const char* kPreferenceFullScreen = "Screenmanager Is Fullscreen mode";
