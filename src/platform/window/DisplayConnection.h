#pragma once

#include "platform/window/WindowSystem.h"
#include "platform/windows/TouchInputSource.h"

#include <cstdint>

// The link between the window table and the display server (X11). Inside the
// window layer only; no display header leaks out of it.

struct MessageQueue;
struct WindowClass;

// One window of the table; the handle the engine holds is its address.
struct NativeWindow
{
    WindowClass* windowClass = nullptr;
    WindowProcedure procedure = nullptr;
    MessageQueue* queue = nullptr;
    NativeWindow* parent = nullptr;
    uint32_t style = 0;
    uint32_t extendedStyle = 0;
    WindowRect rect;
    int32_t showMode = -1;
    bool paintPending = false;
    bool destroying = false;
    char title[256] = {};
    uintptr_t extraWords[8] = {};
    // The display's window id, 0 for an in-process window.
    unsigned long displayId = 0;
    // The class asks for double-click messages.
    bool doubleClicks = false;
};

// The window of a display id, null when none (main thread and queue owners).
NativeWindow* FindWindowByDisplayId(unsigned long id);
// The display id of the oldest window on the display, 0 for none.
unsigned long FindFirstDisplayWindowId();
void ForEachDisplayWindowId(void (*visit)(unsigned long id));

// Key translation of the display: the virtual key of a key symbol (0 for
// none; extended set for the keys that Windows marks so), the character of a
// symbol (0 for none) and the lParam of a key message.
int32_t VirtualKeyFromKeySym(unsigned long keysym, bool& extended);
uint32_t CharacterFromKeySym(unsigned long keysym);
intptr_t BuildKeyMessageLParam(uint32_t scanCode, bool extended, bool previouslyDown, bool up, bool altHeld);
// The window message of a key change: the system variants while Alt is held
// (and for Alt and F10 themselves).
uint32_t KeyMessageFor(int32_t virtualKey, bool up, bool altHeld);

// Opens the display on first use; false when none can be opened.
bool OpenDisplayConnection();
bool IsDisplayConnectionOpen();
// The connection's descriptor for the queue's wait, -1 when closed.
int GetDisplayConnectionFd();
// Makes the display side of a window: false when the display refuses it. A
// parent id that names no window is logged by the caller and the window
// becomes a top-level one.
bool CreateDisplayWindow(NativeWindow& window, uintptr_t parentId, bool& parentRejected);
void DestroyDisplayWindow(NativeWindow& window);
void ShowDisplayWindow(NativeWindow& window, int32_t showMode);
void PlaceDisplayWindow(NativeWindow& window);
void SetDisplayWindowTitle(NativeWindow& window);
bool SendDisplayKey(NativeWindow& window, unsigned long keysym, bool down, bool altHeld);
// Reads every pending display event and posts it as window messages.
void PumpDisplayEvents();
bool GetDisplayWindowClientSize(uintptr_t id, int32_t& width, int32_t& height);
bool GetDisplayCursorPosition(int32_t& x, int32_t& y);
// The pointer grab that stands in for the mouse capture: every pointer event
// goes to the window until the grab ends.
bool GrabDisplayPointer(const NativeWindow& window);
void UngrabDisplayPointer();
bool GetDisplayScreenSize(int32_t& width, int32_t& height);

// Raw pointer input of the input extension (XI 2). Raw motion and the wheel
// buttons of every pointer go to one window as WM_INPUT messages whose
// records the raw-input store keeps (the motion of each batch of display
// events as one record); false when the server lacks XI 2 or the window is
// not on the display. Null stops it.
bool SelectDisplayRawInput(const NativeWindow* target);
// Device counts of raw motion: the x and y axes (valuators 0 and 1) of a raw
// event, whose values come packed in the order of the mask's set bits. False
// when the event moves neither axis.
bool ReadRawMotionAxes(const unsigned char* mask, int maskBytes, const double* values, double& x, double& y);
// Whole counts of raw motion; the fractions that touchpads give carry over.
struct RawMotionCounts
{
    double restX = 0.0;
    double restY = 0.0;
    void Add(double x, double y, int32_t& deltaX, int32_t& deltaY);
};

// Touch events of a window (XI 2.2); false when the server has no touch.
bool SelectDisplayTouch(const NativeWindow& window);
// Whether a touch screen (a direct-touch device) is attached.
bool HasDisplayTouchScreen();
// One touch event as a WM_TOUCH message of one point (screen pixels).
void PostDisplayTouch(NativeWindow& window, TouchEventKind kind, uint32_t touchId, double screenX, double screenY,
                      uint32_t timeMs);

// Cursors from 32-bit BGRA pixels, rows bottom-up (null without a display or
// when the server refuses); the hotspot is clamped into the image.
void* CreateDisplayCursor(const uint32_t* pixels, int32_t width, int32_t height, int32_t hotspotX, int32_t hotspotY);
void DestroyDisplayCursor(void* cursor);
// The server's arrow, made once and never destroyed.
void* GetDisplayArrowCursor();
// Shows the cursor on every window of the display (and on the ones made
// later); null hides the pointer over them.
void SetDisplayCursor(void* cursor);
// The cursor image format of the server: premultiplied ARGB words, rows top-down.
void ConvertCursorPixels(const uint32_t* bottomUpBgra, int32_t width, int32_t height, uint32_t* topDownArgb);
