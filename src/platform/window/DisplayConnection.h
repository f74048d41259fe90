#pragma once

#include "platform/window/WindowSystem.h"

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
