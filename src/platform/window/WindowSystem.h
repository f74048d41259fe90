#pragma once

#include "platform/windows/InputWindowSystem.h"
#include "platform/windows/WindowMessages.h"

#include <cstdint>

// The window system of the engine: window classes, windows with their extra
// words, a message queue per thread with posted messages and timers, and the
// few placement and style services the shell uses. Windows are in-process
// (headless) unless their creation asks for a window on the display and a
// display can be opened; every window speaks the same message vocabulary and
// goes through the same queue either way.

constexpr uint32_t WM_NULL = 0;
constexpr uint32_t WM_CREATE = 1;
constexpr uint32_t WM_DESTROY = 2;
constexpr uint32_t WM_SIZE = 5;
constexpr uint32_t WM_ACTIVATE = 6;
constexpr uint32_t WM_PAINT = 15;
constexpr uint32_t WM_CLOSE = 16;
constexpr uint32_t WM_QUIT = 18;
constexpr uint32_t WM_ERASEBKGND = 20;
constexpr uint32_t WM_GETMINMAXINFO = 36;
constexpr uint32_t WM_WINDOWPOSCHANGING = 70;
constexpr uint32_t WM_DISPLAYCHANGE = 126;
constexpr uint32_t WM_NCLBUTTONDOWN = 161;
constexpr uint32_t WM_SYSCOMMAND = 274;
constexpr uint32_t WM_TIMER = 275;
constexpr uint32_t WM_EXITSIZEMOVE = 562;

constexpr uint32_t SIZE_MINIMIZED = 1;
constexpr uint32_t SC_KEYMENU = 0xF100;
constexpr uint32_t SC_SCREENSAVE = 0xF140;
constexpr uint32_t SC_MONITORPOWER = 0xF170;

constexpr uint32_t kWindowStyleVisible = 0x10000000;
constexpr uint32_t kWindowStyleChild = 0x40000000;
constexpr uint32_t kWindowExStyleNoActivate = 0x08000000;
// Position or size chosen by the window system.
constexpr int32_t kDefaultWindowPosition = int32_t(0x80000000);

// Show modes.
constexpr int32_t kShowHide = 0;
constexpr int32_t kShowNormal = 1;
constexpr int32_t kShowMinimized = 6;

// Placement flags: keep the size, keep the position.
constexpr uint32_t kPlaceNoSize = 0x0001;
constexpr uint32_t kPlaceNoMove = 0x0002;

// Errors the window system reports through GetLastWindowError.
constexpr uint32_t kWindowErrorInvalidHandle = 1400;
constexpr uint32_t kWindowErrorClassExists = 1410;
constexpr uint32_t kWindowErrorClassNotFound = 1411;
constexpr uint32_t kWindowErrorClassHasWindows = 1412;
constexpr uint32_t kWindowErrorInvalidIndex = 1413;

using WindowProcedure = intptr_t (*)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
using WindowTimerProcedure = void (*)(void* window, uint32_t message, uintptr_t id, uint32_t time);


struct WindowClassDescription
{
    const char* name = nullptr;
    WindowProcedure procedure = nullptr;
    uint32_t style = 0;
    // Bytes of extra window memory, read and written in pointer-sized words.
    int32_t extraBytes = 0;
    void* instance = nullptr;
    int32_t iconResource = 0;
};

struct WindowCreation
{
    uint32_t extendedStyle = 0;
    const char* className = nullptr;
    const char* title = nullptr;
    uint32_t style = 0;
    int32_t x = kDefaultWindowPosition;
    int32_t y = kDefaultWindowPosition;
    int32_t width = kDefaultWindowPosition;
    int32_t height = kDefaultWindowPosition;
    void* parent = nullptr;
    void* instance = nullptr;
    // Handed to the procedure's create message as lParam (a WindowCreation*).
    void* parameter = nullptr;
    // A real window on the display when one can be opened; in-process otherwise.
    bool onDisplay = false;
    // A window of another program to embed into, by its display id.
    uintptr_t foreignParent = 0;
};

// The last error of the calling thread's window-system calls (0: none).
uint32_t GetLastWindowError();
void SetLastWindowError(uint32_t error);

// Opens the display for windows on it (once); false when none can be opened,
// and windows then stay in-process.
bool OpenWindowDisplay();
// Why OpenWindowDisplay found no display, in words for the user: which display
// server was named and that none answered. Empty while a display is open.
const char* DescribeMissingWindowDisplay();

// 0 with the last error set when the name is taken or the description is
// incomplete; the atom otherwise.
uint16_t RegisterWindowClass(const WindowClassDescription& description);
// False while windows of the class exist or when the class is unknown.
bool UnregisterWindowClass(const char* name, void* instance);
bool IsWindowClassRegistered(const char* name);

// Sends the create message before it returns; a create answer of -1 destroys
// the window again and gives null.
void* CreateNativeWindow(const WindowCreation& creation);
// Sends the destroy message, then forgets the window and its timers.
bool DestroyNativeWindow(void* window);
bool IsNativeWindow(void* window);
// Whether the window lives on the display (false for in-process windows).
bool IsDisplayWindow(void* window);

// For window surfaces of the graphics layer: the display connection (the
// server's own connection object, null while no display is open) and the
// id of a window on it (0 for an in-process window).
void* GetDisplayServerHandle();
uintptr_t GetDisplayWindowId(void* window);

// True when the calling thread's last creation named a foreign parent that is
// no window of the display; the window became a top-level one instead.
bool WasForeignParentRejected();
// The client size of a foreign window by its display id; false when it names
// no window. Without a display the foreign windows are the ones tests declare.
bool GetForeignWindowClientSize(uintptr_t id, int32_t& width, int32_t& height);
void DeclareHeadlessForeignWindow(uintptr_t id, int32_t width, int32_t height);

// Extra words by byte offset; false (last error set) outside the class's extra
// memory or for an unknown window. Writing clears the last error first.
bool SetWindowExtraWord(void* window, int32_t offset, uintptr_t value);
uintptr_t GetWindowExtraWord(void* window, int32_t offset);

intptr_t CallWindowProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Closing destroys the window; everything else answers 0.
intptr_t DefaultWindowProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Posts to the queue of the thread that made the window (to the calling
// thread's queue for a null window). False for an unknown window.
bool PostWindowMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The quit message (18) with the code as wParam, taken after every message
// already posted.
void PostQuitMessageCode(int32_t code);
// Takes (or only looks at) the next message of the calling thread's queue;
// due timers come after posted messages. False when none waits.
bool PeekWindowMessage(WindowMessage& out, bool remove);
// Waits for the next message and takes it; false when it is the quit message.
bool WaitWindowMessage(WindowMessage& out);
// Hands a taken message to its window's procedure; a timer message with a
// timer procedure calls that procedure instead.
intptr_t DispatchWindowMessageToProcedure(const WindowMessage& message);

// A timer of the calling thread; 0 with the last error set for an unknown
// window. A new id is chosen when the window is null.
uintptr_t SetThreadTimer(void* window, uintptr_t id, uint32_t milliseconds, WindowTimerProcedure procedure);
bool KillThreadTimer(void* window, uintptr_t id);

// The system timer resolution bracket: Linux timers already have sub-
// millisecond slack, so both calls only keep the count.
void BeginTimerPeriod(uint32_t milliseconds);
void EndTimerPeriod(uint32_t milliseconds);
int32_t GetTimerPeriodDepth();

bool GetWindowClientRect(void* window, WindowRect& out);
bool GetWindowScreenRect(void* window, WindowRect& out);
// Moves and sizes the window (placement flags keep either); a resize of an
// in-process window is answered with a size message, as on the display.
bool PlaceWindow(void* window, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags);
bool ShowNativeWindow(void* window, int32_t showMode);
// The last show mode, -1 for an unknown window.
int32_t GetWindowShowMode(void* window);
bool ValidateWindow(void* window);
bool IsWindowPaintPending(void* window);
bool SetWindowTitle(void* window, const char* utf8Title);
const char* GetWindowTitle(void* window);
uint32_t GetWindowStyle(void* window);
// The style only: the window is not redrawn or placed by it.
bool SetWindowStyle(void* window, uint32_t style);
uint32_t GetWindowExtendedStyle(void* window);
void* GetWindowParent(void* window);
// The root of all windows: the screen's size, at 0, 0.
void* GetDesktopWindow();
// The desktop's size when no display is open.
void SetHeadlessScreenSize(int32_t width, int32_t height);

// The cursor in screen coordinates and the top window under a screen point
// (null when none).
bool GetCursorScreenPosition(int32_t& x, int32_t& y);
void SetHeadlessCursorPosition(int32_t x, int32_t y);
void* GetWindowAtScreenPoint(int32_t x, int32_t y);
bool ScreenToClientPoint(void* window, int32_t& x, int32_t& y);
bool ClientToScreenPoint(void* window, int32_t& x, int32_t& y);

// The mouse capture: one window at a time receives every pointer event (a
// pointer grab for a display window). Null when nothing holds it.
bool SetWindowCapture(void* window);
void ReleaseWindowCapture();
void* GetWindowCapture();

// Has the display server deliver a key press to a display window, as a
// keyboard would (tests drive the key translation through it); false for an
// in-process window.
bool SendDisplayKeyEvent(void* window, unsigned long keysym, bool down, bool altHeld);

// Arrivals and removals of HID devices in the folder (/dev on a running
// system) become device-change messages to the window, collected by its
// queue. Null when the window is unknown or the folder cannot be watched.
void* WatchDeviceChanges(void* window, const char* folder);
void StopDeviceChangeWatch(void* watch);

// SIGTERM and SIGINT become a close message (16) to the window: the usual way
// of stopping a process maps onto the window's own close path. The handler only
// writes an eventfd; the queue turns it into the message.
bool InstallTerminationSignals(void* window);
void RemoveTerminationSignals();
