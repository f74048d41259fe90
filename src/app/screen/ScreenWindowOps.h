#pragma once

#include "platform/window/WindowSystem.h"
#include "platform/windows/InputWindowSystem.h"

#include <cstdint>

// What the screen manager needs of the window system: styles, frame extents,
// placement, the z-order, the cursor's clip and visibility and the taskbar's
// full-screen mark. The window layer fills the table; a missing entry is an
// operation with nothing to do (a window-less run, or a system without it),
// and a query without an entry answers "nothing" (no parent, not active, a
// zero rectangle).

// Window styles.
constexpr uint32_t kWindowStylePopup = 0x80000000u;
constexpr uint32_t kWindowStyleSizingBorder = 0x40000u;
constexpr uint32_t kWindowStyleMaximizeBox = 0x10000u;
constexpr uint32_t kWindowedStyleResizable = 0xCF0000u;
constexpr uint32_t kWindowedStyleFixed = 0xCA0000u;

// Z-order of a placement.
enum class ScreenZOrder : int32_t
{
    NotTopmost,
    Topmost,
    Top,
};

// One placement: position, size and z-order in one call.
struct ScreenPlacement
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    ScreenZOrder zOrder = ScreenZOrder::Top;
    bool show = true;
    bool keepSize = false;
    bool noCopyBits = true;
    bool noActivate = true;
};

// The show state a window's placement reports.
constexpr int32_t kWindowShowNormal = 1;

struct ScreenWindowOps
{
    bool (*getClientSize)(void* window, int32_t& width, int32_t& height) = nullptr;
    bool (*getWindowRect)(void* window, WindowRect& out) = nullptr;
    uint32_t (*getStyle)(void* window) = nullptr;
    void (*setStyle)(void* window, uint32_t style) = nullptr;
    bool (*hasParent)(void* window) = nullptr;
    // Grows a client rectangle to the outer rectangle of a window of the style.
    void (*adjustWindowRect)(WindowRect& rect, uint32_t style) = nullptr;
    bool (*placeWindow)(void* window, const ScreenPlacement& placement) = nullptr;
    int32_t (*getShowState)(void* window) = nullptr;
    void (*showNormal)(void* window) = nullptr;
    void (*setForeground)(void* window) = nullptr;
    bool (*isActiveWindow)(void* window) = nullptr;
    void (*activate)(void* window) = nullptr;
    // The show-cursor counter's two directions.
    void (*showCursor)(bool show) = nullptr;
    // Null releases the clip.
    void (*clipCursor)(const WindowRect* rect) = nullptr;
    void (*setCursorPosition)(int32_t x, int32_t y) = nullptr;
    // Tells the taskbar to treat the window as a full-screen one.
    void (*markFullScreen)(void* window) = nullptr;
    // The window manager's attribute functions; both must exist to be used.
    bool (*getWindowAttribute)(void* window, int32_t attribute, int32_t& value) = nullptr;
    bool (*setWindowAttribute)(void* window, int32_t attribute, int32_t value) = nullptr;
};

ScreenWindowOps& GetScreenWindowOps();
