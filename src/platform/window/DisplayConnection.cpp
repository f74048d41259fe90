/*
 * Connects the process to an X server and turns what the server sends into the Windows-style
 * messages that the program's windows receive. PumpDisplayEvents empties the queue; each event is
 * offered to the selection and input-extension handlers first, then matched to a window by its
 * display id and posted as a message. In the other direction, the window, cursor and pointer
 * functions send requests over the same connection, which OpenDisplayConnection has to open first.
 * Requests that may name a foreign window share the flag s_BadWindowSeen: it is cleared before the
 * request, set by the error handler and read after an XSync.
 */
#include "platform/window/DisplayConnection.h"

#include "platform/window/DesktopSettings.h"

#include "platform/windows/InstanceChannel.h"
#include "platform/windows/RawInputSource.h"
#include "platform/windows/SystemServices.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace
{

Display* s_Display = nullptr;
// Set at the first attempt, so a process without a display fails once and does not try again.
bool s_OpenTried = false;
Atom s_DeleteWindow = 0;
Atom s_Protocols = 0;
// Set by the error handler while a request that may name a foreign window
// is checked.
bool s_BadWindowSeen = false;
// The key whose release was dropped because the press that follows it at the
// same time is an auto-repeat.
unsigned int s_RepeatKeyCode = 0;
// The last button press, for double clicks.
unsigned int s_LastButton = 0;
Time s_LastButtonTime = 0;
int s_LastButtonX = 0;
int s_LastButtonY = 0;
constexpr Time kDoubleClickMilliseconds = 500;
constexpr int kDoubleClickDistance = 4;
// One wheel notch in the units of WM_MOUSEWHEEL; each press of a wheel button counts as one notch.
constexpr int kWheelDelta = 120;

// The input extension: its major opcode (events carry it) and the minor
// version the server speaks, 0 when it has no XI 2.
int s_XiOpcode = 0;
int s_XiMinor = 0;
// The window that raw input goes to, by display id (0: none).
unsigned long s_RawTarget = 0;
// Carries the fractions of raw motion from one event to the next.
RawMotionCounts s_RawCounts;
// Whole counts summed over one pump of the queue. The sums are 64 bits wide so that they can pass
// the 32-bit range and be clamped once, when they are posted.
int64_t s_BatchMotionX = 0;
int64_t s_BatchMotionY = 0;
// Whether a device's x axis reports absolute positions, by device id:
// 0 unknown, 1 relative, 2 absolute. Forgotten when devices come and go.
uint8_t s_PointerModes[256] = {};

// The cursor shown over our windows (0: the server's default) and the
// invisible one that hides the pointer.
Cursor s_ShownCursor = 0;
// Tells a chosen cursor from none chosen yet; only a chosen one is defined on new windows.
bool s_CursorSet = false;
// Both are made at their first use and kept: DestroyDisplayCursor refuses to free them.
Cursor s_ArrowCursor = 0;
Cursor s_BlankCursor = 0;

// One key that lies outside the runs VirtualKeyFromKeySym computes. The extended flag tells apart
// keys that share a virtual key, such as the keypad's Enter and the main one, both VK_RETURN.
struct KeySymMapping
{
    KeySym keysym;
    int32_t virtualKey;
    bool extended;
};

const KeySymMapping kKeySymTable[] = {
    {XK_BackSpace, VK_BACK, false},     {XK_Tab, VK_TAB, false},          {XK_ISO_Left_Tab, VK_TAB, false},
    {XK_Return, VK_RETURN, false},      {XK_KP_Enter, VK_RETURN, true},   {XK_Escape, VK_ESCAPE, false},
    {XK_space, VK_SPACE, false},        {XK_Pause, VK_PAUSE, false},      {XK_Caps_Lock, VK_CAPITAL, false},
    {XK_Prior, VK_PRIOR, true},         {XK_Next, VK_NEXT, true},         {XK_End, VK_END, true},
    {XK_Home, VK_HOME, true},           {XK_Left, VK_LEFT, true},         {XK_Up, VK_UP, true},
    {XK_Right, VK_RIGHT, true},         {XK_Down, VK_DOWN, true},         {XK_Print, VK_SNAPSHOT, true},
    {XK_Insert, VK_INSERT, true},       {XK_Delete, VK_DELETE, true},     {XK_Super_L, VK_LWIN, true},
    {XK_Super_R, VK_RWIN, true},        {XK_Menu, VK_APPS, true},         {XK_KP_Multiply, VK_MULTIPLY, false},
    {XK_KP_Add, VK_ADD, false},         {XK_KP_Subtract, VK_SUBTRACT, false},
    {XK_KP_Decimal, VK_DECIMAL, false}, {XK_KP_Divide, VK_DIVIDE, true},  {XK_Num_Lock, VK_NUMLOCK, true},
    {XK_Scroll_Lock, VK_SCROLL, false}, {XK_Shift_L, VK_SHIFT, false},    {XK_Shift_R, VK_SHIFT, false},
    {XK_Control_L, VK_CONTROL, false},  {XK_Control_R, VK_CONTROL, true}, {XK_Alt_L, VK_MENU, false},
    {XK_Alt_R, VK_MENU, true},          {XK_ISO_Level3_Shift, VK_MENU, true},
    {XK_semicolon, VK_OEM_1, false},    {XK_equal, VK_OEM_PLUS, false},   {XK_comma, VK_OEM_COMMA, false},
    {XK_minus, VK_OEM_MINUS, false},    {XK_period, VK_OEM_PERIOD, false}, {XK_slash, VK_OEM_2, false},
    {XK_grave, VK_OEM_3, false},        {XK_bracketleft, VK_OEM_4, false}, {XK_backslash, VK_OEM_5, false},
    {XK_bracketright, VK_OEM_6, false}, {XK_apostrophe, VK_OEM_7, false}, {XK_less, VK_OEM_102, false},
};

// The CLIPBOARD selection: an unmapped window of ours owns it while text that
// this process placed is on offer, and receives what other owners send.
Window s_SelectionWindow = 0;
Atom s_Clipboard = 0;
Atom s_Utf8String = 0;
Atom s_Targets = 0;
Atom s_SelectionProperty = 0;
// Guards s_OfferedText, which an offer or a lost ownership writes and an answer to a request
// reads.
std::mutex s_SelectionLock;
std::string s_OfferedText;
constexpr int kSelectionWaitMilliseconds = 500;

// Hands the offered text, or the list of formats, to the client that asked. The data goes into a
// property on the requestor's window first and the notification follows, because the requestor may
// read the property as soon as it is told.
void AnswerSelectionRequest(const XSelectionRequestEvent& request)
{
    XSelectionEvent reply = {};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // Stays None for a target that is not served here, which tells the requestor that the
    // conversion was refused.
    reply.property = None;
    // Old clients may name no property; the target's atom then serves as its name, as the
    // selection conventions ask.
    const Atom property = request.property != None ? request.property : request.target;
    if (request.target == s_Targets)
    {
        // Xlib takes format 32 data as an array of longs, which is what Atom is, even where a long
        // has 64 bits.
        const Atom targets[] = {s_Targets, s_Utf8String, XA_STRING};
        XChangeProperty(s_Display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets), 3);
        reply.property = property;
    }
    else if (request.target == s_Utf8String || request.target == XA_STRING)
    {
        std::lock_guard<std::mutex> guard(s_SelectionLock);
        XChangeProperty(s_Display, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(s_OfferedText.data()), int(s_OfferedText.size()));
        reply.property = property;
    }
    // An event mask of 0 delivers to the client that created the requestor window, whatever events
    // it selected.
    XSendEvent(s_Display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(s_Display);
}

// Selection traffic of our own window; true when the event was one.
bool HandleSelectionEvent(const XEvent& event)
{
    // Without the test for 0, an event that names no window would match before the selection
    // window exists.
    if (event.xany.window != s_SelectionWindow || s_SelectionWindow == 0)
        return false;
    if (event.type == SelectionRequest)
        AnswerSelectionRequest(event.xselectionrequest);
    else if (event.type == SelectionClear)
    {
        // Another client has taken the clipboard, so the old text must not be offered any more.
        std::lock_guard<std::mutex> guard(s_SelectionLock);
        s_OfferedText.clear();
    }
    return true;
}

void OfferClipboardText(const String& utf8)
{
    {
        // The text is stored before ownership is claimed, so a request that follows the claim at
        // once finds the new text.
        std::lock_guard<std::mutex> guard(s_SelectionLock);
        s_OfferedText.assign(utf8.c_str(), utf8.size());
    }
    XSetSelectionOwner(s_Display, s_Clipboard, s_SelectionWindow, CurrentTime);
    XFlush(s_Display);
}

Bool IsSelectionTraffic(Display*, XEvent* event, XPointer)
{
    // Xlib calls this predicate while it holds the queue, so it may only look at the event and
    // must not call Xlib. SelectionClear is left in the queue for the pump.
    return event->xany.window == s_SelectionWindow &&
           (event->type == SelectionRequest || event->type == SelectionNotify);
}

bool ReadClipboardText(String& utf8)
{
    // Asks the owner to convert its text into a property of the selection window, then waits for
    // the notification. The caller is blocked meanwhile; on a timeout, a refusal or data of
    // another type the answer is false and utf8 keeps its old value.
    if (XGetSelectionOwner(s_Display, s_Clipboard) == None)
        return false;
    // What an earlier, late answer left in the property must not be taken for this one.
    XDeleteProperty(s_Display, s_SelectionWindow, s_SelectionProperty);
    XConvertSelection(s_Display, s_Clipboard, s_Utf8String, s_SelectionProperty, s_SelectionWindow, CurrentTime);
    XFlush(s_Display);
    // A fixed end point: each poll gets only the time that is left, so unrelated traffic that
    // wakes it does not start the wait afresh.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSelectionWaitMilliseconds);
    for (;;)
    {
        XEvent event;
        // One look for either kind: a look for one kind alone can read the
        // other from the connection into the queue, and the wait below would
        // then sleep on a connection that has nothing more to say.
        if (!XCheckIfEvent(s_Display, &event, IsSelectionTraffic, nullptr))
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{ConnectionNumber(s_Display), POLLIN, 0};
            poll(&fd, 1, int(left.count()));
            continue;
        }
        // Our own requests are answered here too, when this process owns it.
        if (event.type == SelectionRequest)
        {
            AnswerSelectionRequest(event.xselectionrequest);
            continue;
        }
        {
            // With None the owner says that it cannot give the text in this format.
            if (event.xselection.property == None)
                return false;
            Atom type = 0;
            int format = 0;
            unsigned long count = 0;
            unsigned long remaining = 0;
            unsigned char* data = nullptr;
            // The length counts 32-bit units, so 1 << 24 allows 64 MiB. True deletes the property
            // once it has been read to its end.
            const int status = XGetWindowProperty(s_Display, s_SelectionWindow, s_SelectionProperty, 0, 1 << 24, True,
                                                  AnyPropertyType, &type, &format, &count, &remaining, &data);
            // An incremental transfer announces itself with a type of its own, so it is answered
            // false here.
            const bool text = status == Success && format == 8 && (type == s_Utf8String || type == XA_STRING);
            if (text)
                utf8.assign(reinterpret_cast<const char*>(data), size_t(count));
            if (data)
                XFree(data);
            return text;
        }
    }
}

const DisplayClipboard kDisplayClipboard = {OfferClipboardText, ReadClipboardText};

// The caret blink of the desktop's settings manager, when one runs: its
// settings block on the owner of the screen's settings selection.
bool QueryCaretBlink(uint32_t& milliseconds)
{
    if (!s_Display)
        return false;
    char name[32];
    std::snprintf(name, sizeof(name), "_XSETTINGS_S%d", DefaultScreen(s_Display));
    // True looks up existing atoms only: where no settings manager has ever run, None comes back
    // and no new name is left on the server.
    const Atom selection = XInternAtom(s_Display, name, True);
    const Atom settings = XInternAtom(s_Display, "_XSETTINGS_SETTINGS", True);
    const Window owner = selection != None ? XGetSelectionOwner(s_Display, selection) : None;
    if (owner == None || settings == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // An owner that goes meanwhile raises BadWindow, which the handler notes.
    s_BadWindowSeen = false;
    // Reads at most 0x40000 units of 32 bits, 1 MiB. False leaves the property in place, since it
    // belongs to the settings manager.
    const int status = XGetWindowProperty(s_Display, owner, settings, 0, 0x40000, False, settings, &type, &format,
                                          &items, &after, &data);
    XSync(s_Display, False);
    const bool found = status == Success && !s_BadWindowSeen && data != nullptr && format == 8 &&
                       ReadCaretBlinkFromXSettings(data, size_t(items), milliseconds);
    if (data)
        XFree(data);
    return found;
}

// Another instance's window, by its display id: a window that is gone raises
// BadWindow, which the handler turns into a false answer.
bool CheckedRequest(void (*request)(Window id), uint64_t id)
{
    if (!s_Display || id == 0)
        return false;
    s_BadWindowSeen = false;
    request(Window(id));
    // Requests are buffered and their errors come back later. The round trip makes the flag final;
    // without it the answer could be true before the server had even seen the request.
    XSync(s_Display, False);
    return !s_BadWindowSeen;
}

bool IsOtherWindowMinimised(uint64_t id)
{
    XWindowAttributes attributes;
    s_BadWindowSeen = false;
    const Status status = XGetWindowAttributes(s_Display, Window(id), &attributes);
    XSync(s_Display, False);
    // Any map state but viewable counts as minimised, so a hidden window or one under an unmapped
    // parent does too. A window that is gone answers false.
    return status != 0 && !s_BadWindowSeen && attributes.map_state != IsViewable;
}

bool ShowOtherWindow(uint64_t id, int showMode)
{
    if (showMode == kShowMinimized)
        return CheckedRequest([](Window w) { XIconifyWindow(s_Display, w, DefaultScreen(s_Display)); }, id);
    if (showMode == kShowHide)
        return CheckedRequest([](Window w) { XUnmapWindow(s_Display, w); }, id);
    // Every other show mode maps the window and raises it.
    return CheckedRequest([](Window w) { XMapRaised(s_Display, w); }, id);
}

// Raised, and asked of the window manager as the active window.
bool RaiseOtherWindow(uint64_t id)
{
    return CheckedRequest(
        [](Window w)
        {
            // The raise works without help from a window manager; the message below asks one that
            // knows it for the focus as well.
            XRaiseWindow(s_Display, w);
            XEvent event = {};
            event.xclient.type = ClientMessage;
            event.xclient.window = w;
            event.xclient.message_type = XInternAtom(s_Display, "_NET_ACTIVE_WINDOW", False);
            event.xclient.format = 32;
            // In this message a 1 names a normal application as the source of the request.
            event.xclient.data.l[0] = 1;
            event.xclient.data.l[1] = CurrentTime;
            // The message goes to the root window under the substructure masks, because that is
            // where a window manager listens for it.
            XSendEvent(s_Display, DefaultRootWindow(s_Display), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &event);
        },
        id);
}

// The first window of this process on the display is its main window.
uint64_t CurrentDisplayWindow()
{
    return FindFirstDisplayWindowId();
}

// The default handler ends the process; a window id from the command line that
// names no window must not.
int OnDisplayError(Display*, XErrorEvent* error)
{
    // Errors of other kinds are passed over without a trace; returning is what lets the process go
    // on.
    if (error->error_code == BadWindow)
        s_BadWindowSeen = true;
    return 0;
}

// Packs as WM_SIZE wants it, width in the low word and height in the high one: 640 by 480 gives
// 0x01E00280.
intptr_t PackSize(int width, int height)
{
    return intptr_t((uint32_t(height & 0xFFFF) << 16) | uint32_t(width & 0xFFFF));
}

void SetMinimumSize(Window id)
{
    XSizeHints* hints = XAllocSizeHints();
    if (!hints)
        return;
    // Only the minimum is flagged, so the window manager ignores the other fields of the hints.
    hints->flags = PMinSize;
    hints->min_width = 128;
    hints->min_height = 128;
    XSetWMNormalHints(s_Display, id, hints);
    XFree(hints);
}

// Coordinates can be negative, as when a grab reports the pointer left of the window. Each is kept
// as a signed 16-bit word: (-1, 2) gives 0x0002FFFF.
intptr_t PackPoint(int x, int y)
{
    return intptr_t((uint32_t(uint16_t(int16_t(y))) << 16) | uint32_t(uint16_t(int16_t(x))));
}

// The buttons and modifier keys held, with a button that just went down or up.
uintptr_t MouseKeyFlags(unsigned int state, unsigned int changedMask)
{
    // X reports the state from just before the event, so the changed button has to be flipped. On
    // a left press Button1Mask is still clear and the flip sets it; on the release it is still set
    // and the flip clears it. Callers pass 0 when no button changed.
    state ^= changedMask;
    uintptr_t flags = 0;
    if (state & Button1Mask)
        flags |= MK_LBUTTON;
    if (state & Button2Mask)
        flags |= MK_MBUTTON;
    if (state & Button3Mask)
        flags |= MK_RBUTTON;
    if (state & ShiftMask)
        flags |= MK_SHIFT;
    if (state & ControlMask)
        flags |= MK_CONTROL;
    return flags;
}

void RecordKeyState(int32_t virtualKey, bool extended, bool down)
{
    // Shift, Control and Alt are recorded twice: here under their common code and below under the
    // code of one side.
    SetSystemKeyState(virtualKey, down);
    if (virtualKey == VK_SHIFT)
        SetSystemKeyState(extended ? VK_RSHIFT : VK_LSHIFT, down);
    else if (virtualKey == VK_CONTROL)
        SetSystemKeyState(extended ? VK_RCONTROL : VK_LCONTROL, down);
    else if (virtualKey == VK_MENU)
        SetSystemKeyState(extended ? VK_RMENU : VK_LMENU, down);
}

void TranslateKey(NativeWindow& window, XEvent& event)
{
    XKeyEvent& key = event.xkey;
    const bool up = event.type == KeyRelease;
    // X reports a held key as pairs of release and press with equal times. A release is dropped
    // when its press is next in the queue, so the window sees repeated downs and one final up. The
    // count is asked first because XPeekEvent would block on an empty queue.
    if (up && XEventsQueued(s_Display, QueuedAfterReading) > 0)
    {
        XEvent next;
        XPeekEvent(s_Display, &next);
        if (next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time)
        {
            s_RepeatKeyCode = key.keycode;
            return;
        }
    }
    // Must be read before the mark is cleared: the press after a dropped release goes out as a
    // repeat, any other press as a first one.
    const bool repeat = !up && s_RepeatKeyCode == key.keycode;
    if (!up)
        s_RepeatKeyCode = 0;
    bool extended = false;
    // Index 0 takes the symbol without modifiers, so a key keeps its virtual key while Shift is
    // held: Shift+1 on a US layout still looks up the digit.
    const int32_t virtualKey = VirtualKeyFromKeySym(XLookupKeysym(&key, 0), extended);
    // A key without a virtual key posts nothing at all, not even its character.
    if (virtualKey == 0)
        return;
    // On its own press Alt is not in the state yet, so the key itself is tested too.
    const bool alt = (key.state & Mod1Mask) != 0 || virtualKey == VK_MENU;
    // X key codes begin at 8, and taking that off gives the scan code: key code 38 becomes 30.
    const uint32_t scanCode = key.keycode >= 8 ? key.keycode - 8 : 0;
    // Recorded before the message is posted, so a handler that asks for the key's state finds it
    // up to date.
    RecordKeyState(virtualKey, extended, !up);
    PostWindowMessage(&window, KeyMessageFor(virtualKey, up, alt), uintptr_t(virtualKey),
                      BuildKeyMessageLParam(scanCode, extended, repeat, up, alt));
    if (up)
        return;
    // The character of the key with its modifiers, as one or two UTF-16 units.
    KeySym symbol = 0;
    char latin[8];
    const int length = XLookupString(&key, latin, sizeof(latin), &symbol, nullptr);
    // Control combinations give their control character (Ctrl+C is 3).
    const bool control = length == 1 && static_cast<unsigned char>(latin[0]) < 0x20;
    // The latin buffer serves only to spot control characters; other characters come from the
    // symbol, which can also name ones outside Latin-1.
    const uint32_t character = control ? uint32_t(static_cast<unsigned char>(latin[0])) : CharacterFromKeySym(symbol);
    if (character == 0)
        return;
    const uint32_t charMessage = alt ? WM_SYSCHAR : WM_CHAR;
    const intptr_t lParam = BuildKeyMessageLParam(scanCode, extended, repeat, false, alt);
    if (character >= 0x10000)
    {
        // Splits the character into a surrogate pair: U+1F600 leaves v = 0xF600, which gives
        // 0xD83D and then 0xDE00. The high half must be posted first.
        const uint32_t v = character - 0x10000;
        PostWindowMessage(&window, charMessage, 0xD800 + (v >> 10), lParam);
        PostWindowMessage(&window, charMessage, 0xDC00 + (v & 0x3FF), lParam);
    }
    else
    {
        PostWindowMessage(&window, charMessage, character, lParam);
    }
}

void TranslateButton(NativeWindow& window, const XButtonEvent& button)
{
    const bool down = button.type == ButtonPress;
    const intptr_t point = PackPoint(button.x, button.y);
    // Buttons 4 to 7 are the wheels, down only; 8 and 9 the extra buttons.
    if (button.button >= 4 && button.button <= 7)
    {
        // X sends a press and a release for each notch; counting both would scroll twice as far.
        if (!down)
            return;
        // Buttons 4 (up) and 7 (right) are the positive directions of the two wheel messages, 5
        // and 6 the negative ones.
        const int delta = (button.button == 4 || button.button == 7) ? kWheelDelta : -kWheelDelta;
        const uint32_t message = button.button <= 5 ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL;
        // The delta sits in the high word as a signed 16-bit number: -120 becomes 0xFF88.
        const uintptr_t wParam = (uintptr_t(uint16_t(int16_t(delta))) << 16) | MouseKeyFlags(button.state, 0);
        // Wheel messages carry screen coordinates, unlike the button messages below, which carry
        // the window's own.
        PostWindowMessage(&window, message, wParam, PackPoint(button.x_root, button.y_root));
        return;
    }
    uint32_t message = 0;
    unsigned int mask = 0;
    uintptr_t extra = 0;
    switch (button.button)
    {
    case Button1:
        message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        mask = Button1Mask;
        break;
    case Button2:
        message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        mask = Button2Mask;
        break;
    case Button3:
        message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        mask = Button3Mask;
        break;
    case 8:
    case 9:
        message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
        // Button 8 gives 1 and button 9 gives 2 in the high word, the numbers of the first and
        // second extra button. The mask stays 0 because the X state has no bits for them.
        extra = uintptr_t(button.button - 7) << 16;
        break;
    default:
        return;
    }
    // A second press of the same button counts up to and including 500 ms and 4 pixels on each
    // axis. Windows without doubleClicks get two plain down messages instead.
    if (down && window.doubleClicks && button.button == s_LastButton &&
        button.time - s_LastButtonTime <= kDoubleClickMilliseconds &&
        std::abs(button.x - s_LastButtonX) <= kDoubleClickDistance &&
        std::abs(button.y - s_LastButtonY) <= kDoubleClickDistance)
    {
        // The down message's double-click form follows it in the numbering.
        message += 2;
        // Forgetting the button makes a third quick press a plain one, which starts a new pair.
        s_LastButton = 0;
    }
    else if (down)
    {
        s_LastButton = button.button;
        s_LastButtonTime = button.time;
        s_LastButtonX = button.x;
        s_LastButtonY = button.y;
    }
    PostWindowMessage(&window, message, MouseKeyFlags(button.state, mask) | extra, point);
}

bool IsAbsolutePointer(int device)
{
    // Ids outside the table are taken as relative and never looked up.
    if (device < 0 || device >= int(sizeof(s_PointerModes)))
        return false;
    if (s_PointerModes[device] == 0)
    {
        // Marked relative before the query, so a device that gives no answer is not asked about
        // again at every motion.
        s_PointerModes[device] = 1;
        int count = 0;
        XIDeviceInfo* info = XIQueryDevice(s_Display, device, &count);
        for (int i = 0; info && i < count; ++i)
        {
            for (int c = 0; c < info[i].num_classes; ++c)
            {
                const XIAnyClassInfo* any = info[i].classes[c];
                if (any->type != XIValuatorClass)
                    continue;
                const auto* valuator = reinterpret_cast<const XIValuatorClassInfo*>(any);
                if (valuator->number == 0 && valuator->mode == XIModeAbsolute)
                    s_PointerModes[device] = 2;
            }
        }
        if (info)
            XIFreeDeviceInfo(info);
    }
    return s_PointerModes[device] == 2;
}

void TranslateRawEvent(const XIRawEvent& raw)
{
    // The target may have been destroyed since it was chosen; its id then finds no window and the
    // event is dropped.
    NativeWindow* target = FindWindowByDisplayId(s_RawTarget);
    if (!target)
        return;
    intptr_t record = 0;
    if (raw.evtype == XI_RawMotion)
    {
        // Tablets and virtual machines' pointers report positions, not motion.
        double x = 0.0;
        double y = 0.0;
        // The source id names the physical device, where the device id may be a master pointer
        // that several devices share. The raw values are those from before the server's pointer
        // acceleration.
        if (IsAbsolutePointer(raw.sourceid) ||
            !ReadRawMotionAxes(raw.valuators.mask, raw.valuators.mask_len, raw.raw_values, x, y))
            return;
        int32_t deltaX = 0;
        int32_t deltaY = 0;
        s_RawCounts.Add(x, y, deltaX, deltaY);
        // Motion waits for the end of the batch: a fast mouse sends far more
        // events than the record store keeps between two frames.
        s_BatchMotionX += deltaX;
        s_BatchMotionY += deltaY;
        return;
    }
    else if (raw.evtype == XI_RawButtonPress)
    {
        // Button presses are posted at once, so they come ahead of the motion gathered in the same
        // batch.
        record = PostRawMouseButton(raw.detail);
    }
    if (record != 0)
        PostWindowMessage(target, WM_INPUT, 0, record);
}

void PostBatchedRawMotion()
{
    // Both sums are read and cleared before the target is looked up, so motion meant for a
    // vanished window does not pile up for a later one.
    const int32_t deltaX = int32_t(std::clamp<int64_t>(s_BatchMotionX, INT32_MIN, INT32_MAX));
    const int32_t deltaY = int32_t(std::clamp<int64_t>(s_BatchMotionY, INT32_MIN, INT32_MAX));
    s_BatchMotionX = 0;
    s_BatchMotionY = 0;
    NativeWindow* target = FindWindowByDisplayId(s_RawTarget);
    if (!target)
        return;
    // Runs after every pump, with or without motion; a message goes out only when a record comes
    // back.
    if (const intptr_t record = PostRawMouseMotion(deltaX, deltaY))
        PostWindowMessage(target, WM_INPUT, 0, record);
}

void TranslateTouchEvent(const XIDeviceEvent& touch)
{
    NativeWindow* window = FindWindowByDisplayId(touch.event);
    if (!window)
        return;
    const TouchEventKind kind = touch.evtype == XI_TouchBegin ? TouchEventKind::Begin
                                : touch.evtype == XI_TouchEnd ? TouchEventKind::End
                                                              : TouchEventKind::Update;
    // The detail field is the touch's id, the same from its begin to its end. The position is the
    // one on the root window, with its fractions kept.
    PostDisplayTouch(*window, kind, uint32_t(touch.detail), touch.root_x, touch.root_y, uint32_t(touch.time));
}

// Events of the input extension; true when the event was one.
bool HandleInputExtensionEvent(XEvent& event)
{
    // Other extensions may use the generic event type as well; the major opcode tells whose event
    // it is.
    if (event.type != GenericEvent || s_XiOpcode == 0 || event.xcookie.extension != s_XiOpcode)
        return false;
    // The body of such an event is fetched separately, and every successful fetch must be paired
    // with XFreeEventData. An event whose body cannot be fetched still counts as handled.
    if (!XGetEventData(s_Display, &event.xcookie))
        return true;
    switch (event.xcookie.evtype)
    {
    case XI_RawMotion:
    case XI_RawButtonPress:
        TranslateRawEvent(*static_cast<const XIRawEvent*>(event.xcookie.data));
        break;
    case XI_TouchBegin:
    case XI_TouchUpdate:
    case XI_TouchEnd:
        TranslateTouchEvent(*static_cast<const XIDeviceEvent*>(event.xcookie.data));
        break;
    case XI_HierarchyChanged:
        // A new device can get the id of one that left, so the remembered modes no longer hold.
        std::fill(std::begin(s_PointerModes), std::end(s_PointerModes), uint8_t(0));
        break;
    default:
        break;
    }
    XFreeEventData(s_Display, &event.xcookie);
    return true;
}

void DefineShownCursor(unsigned long id)
{
    XDefineCursor(s_Display, Window(id), s_ShownCursor);
}

void TranslateEvent(XEvent& event)
{
    if (HandleSelectionEvent(event) || HandleInputExtensionEvent(event))
        return;
    NativeWindow* window = FindWindowByDisplayId(event.xany.window);
    // Events for a window that has already been destroyed can still be in the queue; they end
    // here.
    if (!window)
        return;
    switch (event.type)
    {
    case ClientMessage:
        // The window manager only asks for the close. Nothing is destroyed here; what follows is
        // up to the handling of WM_CLOSE.
        if (Atom(event.xclient.data.l[0]) == s_DeleteWindow)
            PostWindowMessage(window, WM_CLOSE, 0, 0);
        break;
    case ConfigureNotify:
    {
        const XConfigureEvent& c = event.xconfigure;
        // The old size must be taken before rect is replaced, since only a changed size is posted.
        // A mere move posts nothing, and neither does a size that rect already holds, as after
        // PlaceDisplayWindow.
        const int32_t width = window->rect.right - window->rect.left;
        const int32_t height = window->rect.bottom - window->rect.top;
        window->rect = WindowRect{c.x, c.y, c.x + c.width, c.y + c.height};
        if (c.width != width || c.height != height)
        {
            PostWindowMessage(window, WM_SIZE, 0, PackSize(c.width, c.height));
            // X does not say when a drag of the border ends, so each new size is reported as a
            // finished one.
            PostWindowMessage(window, WM_EXITSIZEMOVE, 0, 0);
        }
        break;
    }
    case DestroyNotify:
        // Gone with a foreign parent: the window's own destruction follows.
        if (!window->destroying)
        {
            // With an id of 0 DestroyDisplayWindow does nothing, so no request names a window that
            // the server has already destroyed.
            window->displayId = 0;
            DestroyNativeWindow(window);
        }
        break;
    case UnmapNotify:
        // An unmap that the show mode does not explain is taken as the window manager minimising
        // the window.
        if (window->showMode != kShowHide)
            PostWindowMessage(window, WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    case FocusIn:
        PostWindowMessage(window, WM_ACTIVATE, 1, 0);
        break;
    case FocusOut:
        PostWindowMessage(window, WM_ACTIVATE, 0, 0);
        break;
    case Expose:
        // The count says how many Expose events of the same run are still to come, so one run asks
        // for one paint.
        if (event.xexpose.count == 0)
        {
            window->paintPending = true;
            PostWindowMessage(window, WM_PAINT, 0, 0);
        }
        break;
    case KeyPress:
    case KeyRelease:
        TranslateKey(*window, event);
        break;
    case ButtonPress:
    case ButtonRelease:
        TranslateButton(*window, event.xbutton);
        break;
    case MotionNotify:
        PostWindowMessage(window, WM_MOUSEMOVE, MouseKeyFlags(event.xmotion.state, 0),
                          PackPoint(event.xmotion.x, event.xmotion.y));
        break;
    default:
        break;
    }
}

} // namespace

// Finds the virtual key by offset where both sides number their keys in a row, and in the table
// otherwise. Small and capital letters give the same key, and XK_F5 gives VK_F1 + 4. The result is
// 0 for an unknown symbol, and extended is always written.
int32_t VirtualKeyFromKeySym(unsigned long keysym, bool& extended)
{
    extended = false;
    if (keysym >= XK_a && keysym <= XK_z)
        return int32_t('A' + (keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z)
        return int32_t('A' + (keysym - XK_A));
    if (keysym >= XK_0 && keysym <= XK_9)
        return int32_t('0' + (keysym - XK_0));
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return VK_NUMPAD0 + int32_t(keysym - XK_KP_0);
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return VK_F1 + int32_t(keysym - XK_F1);
    for (const KeySymMapping& mapping : kKeySymTable)
    {
        if (mapping.keysym == keysym)
        {
            extended = mapping.extended;
            return mapping.virtualKey;
        }
    }
    return 0;
}

uint32_t CharacterFromKeySym(unsigned long keysym)
{
    // Latin-1 symbols are their own code points, Unicode symbols carry theirs.
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        return uint32_t(keysym);
    // A top byte of 1 marks a symbol that holds a Unicode code point: 0x010020AC gives 0x20AC, the
    // euro sign.
    if ((keysym & 0xFF000000) == 0x01000000)
        return uint32_t(keysym & 0x00FFFFFF);
    switch (keysym)
    {
    case XK_BackSpace:
        return 0x08;
    case XK_Tab:
        return 0x09;
    case XK_Return:
    case XK_KP_Enter:
        return 0x0D;
    case XK_Escape:
        return 0x1B;
    default:
        // TranslateKey takes 0 to mean that the key has no character and posts only the key
        // message.
        return 0;
    }
}

intptr_t BuildKeyMessageLParam(uint32_t scanCode, bool extended, bool previouslyDown, bool up, bool altHeld)
{
    // A repeat count of 1 in the low word, the scan code in bits 16 to 23 and the flags above:
    // scan code 30 going down for the first time gives 0x001E0001.
    uint32_t bits = 1u | ((scanCode & 0xFF) << 16);
    if (extended)
        bits |= kKeyExtendedBit;
    if (altHeld)
        bits |= kKeyContextBit;
    // A key that goes up was down before, so the bit is set on every release.
    if (previouslyDown || up)
        bits |= kKeyPreviousStateBit;
    if (up)
        bits |= kKeyTransitionBit;
    return intptr_t(bits);
}

uint32_t KeyMessageFor(int32_t virtualKey, bool up, bool altHeld)
{
    // Windows sends F10 as a system key even without Alt.
    if (altHeld || virtualKey == VK_F10)
        return up ? WM_SYSKEYUP : WM_SYSKEYDOWN;
    return up ? WM_KEYUP : WM_KEYDOWN;
}

bool OpenDisplayConnection()
{
    // Later calls repeat the first outcome, success or failure, without trying again.
    if (s_Display || s_OpenTried)
        return s_Display != nullptr;
    s_OpenTried = true;
    // Has to come before the other Xlib calls for its locks to cover them.
    XInitThreads();
    s_Display = XOpenDisplay(nullptr);
    if (!s_Display)
        return false;
    XSetErrorHandler(OnDisplayError);
    s_DeleteWindow = XInternAtom(s_Display, "WM_DELETE_WINDOW", False);
    s_Protocols = XInternAtom(s_Display, "WM_PROTOCOLS", False);
    s_Clipboard = XInternAtom(s_Display, "CLIPBOARD", False);
    s_Utf8String = XInternAtom(s_Display, "UTF8_STRING", False);
    s_Targets = XInternAtom(s_Display, "TARGETS", False);
    s_SelectionProperty = XInternAtom(s_Display, "GANNET_SELECTION", False);
    s_SelectionWindow = XCreateSimpleWindow(s_Display, DefaultRootWindow(s_Display), 0, 0, 1, 1, 0, 0, 0);
    // Registered only now that the atoms and the selection window they work with exist.
    SetDisplayClipboard(&kDisplayClipboard);
    SetDisplayCaretBlinkQuery(&QueryCaretBlink);
    int event = 0;
    int error = 0;
    // These go in as the version asked for and come back as the one the server grants. A higher
    // major version is kept as minor 2; a server without version 2 leaves the opcode 0, which
    // turns off every path of the extension.
    int major = 2;
    int minor = 2;
    if (XQueryExtension(s_Display, "XInputExtension", &s_XiOpcode, &event, &error) &&
        XIQueryVersion(s_Display, &major, &minor) == Success && major >= 2)
        s_XiMinor = major > 2 ? 2 : minor;
    else
        s_XiOpcode = 0;
    InstanceWindowOperations& instance = GetInstanceWindowOperations();
    instance.isMinimised = IsOtherWindowMinimised;
    instance.showWindow = ShowOtherWindow;
    instance.setForegroundWindow = RaiseOtherWindow;
    instance.currentWindow = CurrentDisplayWindow;
    return true;
}

void* GetDisplayServerHandle()
{
    return s_Display;
}

bool IsDisplayConnectionOpen()
{
    return s_Display != nullptr;
}

int GetDisplayConnectionFd()
{
    // Lets a caller wait for display input. Events that Xlib has already read into its queue do
    // not show on the descriptor, so the queue must be emptied before such a wait.
    return s_Display ? ConnectionNumber(s_Display) : -1;
}

bool CreateDisplayWindow(NativeWindow& window, uintptr_t parentId, bool& parentRejected)
{
    // A parent that cannot be found does not fail the call: the window is made under the root
    // instead, and parentRejected tells the caller.
    parentRejected = false;
    if (!s_Display)
        return false;
    const Window root = DefaultRootWindow(s_Display);
    Window parent = root;
    if (parentId != 0)
    {
        XWindowAttributes attributes;
        s_BadWindowSeen = false;
        const Status status = XGetWindowAttributes(s_Display, Window(parentId), &attributes);
        XSync(s_Display, False);
        if (status == 0 || s_BadWindowSeen)
            parentRejected = true;
        else
            parent = Window(parentId);
    }
    // The server refuses a window with a side of 0, so an empty rectangle becomes 1 by 1.
    const int width = std::max(1, window.rect.right - window.rect.left);
    const int height = std::max(1, window.rect.bottom - window.rect.top);
    const Window id = XCreateSimpleWindow(s_Display, parent, window.rect.left, window.rect.top, unsigned(width),
                                          unsigned(height), 0, 0, BlackPixel(s_Display, DefaultScreen(s_Display)));
    if (!id)
        return false;
    // Selected before the window is mapped, or the first Expose and ConfigureNotify could be
    // missed.
    XSelectInput(s_Display, id,
                 StructureNotifyMask | FocusChangeMask | ExposureMask | KeyPressMask | KeyReleaseMask |
                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    // Without this protocol a window manager closes the window by cutting the client's connection,
    // and no WM_CLOSE could be posted.
    XSetWMProtocols(s_Display, id, &s_DeleteWindow, 1);
    SetMinimumSize(id);
    XStoreName(s_Display, id, window.title);
    // TranslateEvent matches events by this id, so it has to be in place before the queue is
    // pumped again.
    window.displayId = id;
    if (s_CursorSet)
        XDefineCursor(s_Display, id, s_ShownCursor);
    if (window.style & kWindowStyleVisible)
        XMapWindow(s_Display, id);
    XFlush(s_Display);
    return true;
}

void DestroyDisplayWindow(NativeWindow& window)
{
    // A window whose id is already 0 is left alone, so a second call changes nothing.
    if (!s_Display || !window.displayId)
        return;
    XDestroyWindow(s_Display, Window(window.displayId));
    XFlush(s_Display);
    window.displayId = 0;
}

void ShowDisplayWindow(NativeWindow& window, int32_t showMode)
{
    // The caller must have an open connection and a window with a display id, as for
    // PlaceDisplayWindow and SetDisplayWindowTitle.
    const Window id = Window(window.displayId);
    // The unmap comes back as UnmapNotify, where TranslateEvent reads window.showMode: it must be
    // kShowHide by then, or the hiding is reported as minimising.
    if (showMode == kShowHide)
        XUnmapWindow(s_Display, id);
    else if (showMode == kShowMinimized)
        XIconifyWindow(s_Display, id, DefaultScreen(s_Display));
    else
        XMapWindow(s_Display, id);
    XFlush(s_Display);
}

void PlaceDisplayWindow(NativeWindow& window)
{
    // The wanted place is read from rect, so the caller stores it there first. The floor of 1 is
    // the same as at creation.
    const int width = std::max(1, window.rect.right - window.rect.left);
    const int height = std::max(1, window.rect.bottom - window.rect.top);
    XMoveResizeWindow(s_Display, Window(window.displayId), window.rect.left, window.rect.top, unsigned(width),
                      unsigned(height));
    XFlush(s_Display);
}

void SetDisplayWindowTitle(NativeWindow& window)
{
    XStoreName(s_Display, Window(window.displayId), window.title);
    XFlush(s_Display);
}

bool SendDisplayKey(NativeWindow& window, unsigned long keysym, bool down, bool altHeld)
{
    if (!s_Display)
        return false;
    // The event travels through the server and comes back from the pump, so it takes the same way
    // through TranslateKey as a key that was really pressed.
    XKeyEvent key = {};
    key.type = down ? KeyPress : KeyRelease;
    key.display = s_Display;
    key.window = Window(window.displayId);
    key.root = DefaultRootWindow(s_Display);
    key.time = CurrentTime;
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(s_Display, KeySym(keysym));
    key.state = altHeld ? Mod1Mask : 0;
    // No key of the current layout carries this symbol, so there is nothing to send.
    if (key.keycode == 0)
        return false;
    const Status sent =
        XSendEvent(s_Display, key.window, True, down ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
    XFlush(s_Display);
    // True says that the event was sent, not that a window has handled it.
    return sent != 0;
}

void PumpDisplayEvents()
{
    if (!s_Display)
        return;
    // Runs until nothing is pending, so events that arrive during the loop are taken too.
    while (XPending(s_Display) > 0)
    {
        XEvent event;
        XNextEvent(s_Display, &event);
        TranslateEvent(event);
    }
    // Only here is the batch whole: all raw motion of this pump becomes one record.
    PostBatchedRawMotion();
}

bool GetDisplayWindowClientSize(uintptr_t id, int32_t& width, int32_t& height)
{
    // Works for foreign windows too. On failure width and height keep their old values.
    if (!s_Display || id == 0)
        return false;
    XWindowAttributes attributes;
    s_BadWindowSeen = false;
    const Status status = XGetWindowAttributes(s_Display, Window(id), &attributes);
    XSync(s_Display, False);
    if (status == 0 || s_BadWindowSeen)
        return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool GetDisplayCursorPosition(int32_t& x, int32_t& y)
{
    if (!s_Display)
        return false;
    Window rootReturn = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned int mask = 0;
    // The server answers false when the pointer is on another screen than this root window's.
    if (!XQueryPointer(s_Display, DefaultRootWindow(s_Display), &rootReturn, &child, &rootX, &rootY, &winX, &winY,
                       &mask))
        return false;
    x = rootX;
    y = rootY;
    return true;
}

bool GrabDisplayPointer(const NativeWindow& window)
{
    if (!s_Display || !window.displayId)
        return false;
    const unsigned int events = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    // False reports all pointer events relative to this window, even when the pointer is outside
    // it. The grab fails when the window is not viewable or another client holds the pointer.
    const int result = XGrabPointer(s_Display, window.displayId, False, events, GrabModeAsync, GrabModeAsync, None,
                                    None, CurrentTime);
    XFlush(s_Display);
    return result == GrabSuccess;
}

void UngrabDisplayPointer()
{
    if (!s_Display)
        return;
    XUngrabPointer(s_Display, CurrentTime);
    XFlush(s_Display);
}

bool GetDisplayScreenSize(int32_t& width, int32_t& height)
{
    if (!s_Display)
        return false;
    // Both numbers come from what Xlib holds about the screen, so no request is sent.
    width = DisplayWidth(s_Display, DefaultScreen(s_Display));
    height = DisplayHeight(s_Display, DefaultScreen(s_Display));
    return true;
}

bool ReadRawMotionAxes(const unsigned char* mask, int maskBytes, const double* values, double& x, double& y)
{
    x = 0.0;
    y = 0.0;
    if (!mask || !values || maskBytes <= 0)
        return false;
    bool moved = false;
    // The values are packed: only axes whose mask bit is set have an entry. With bit 1 alone set,
    // the first value belongs to y and x stays 0. Axes past the first two, such as wheels, are
    // ignored, and an event with only those answers false.
    const double* value = values;
    for (int bit = 0; bit < maskBytes * 8 && bit < 2; ++bit)
    {
        if (!(mask[bit >> 3] & (1 << (bit & 7))))
            continue;
        (bit == 0 ? x : y) = *value++;
        moved = true;
    }
    return moved;
}

void RawMotionCounts::Add(double x, double y, int32_t& deltaX, int32_t& deltaY)
{
    // Gives out whole counts and keeps the fractions: two motions of 0.6 give 0 and then 1, with
    // 0.2 left over. Cutting toward zero treats both directions alike, so -0.6 twice gives 0 and
    // then -1.
    restX += x;
    restY += y;
    const double wholeX = std::trunc(restX);
    const double wholeY = std::trunc(restY);
    restX -= wholeX;
    restY -= wholeY;
    deltaX = int32_t(wholeX);
    deltaY = int32_t(wholeY);
}

bool SelectDisplayRawInput(const NativeWindow* target)
{
    if (!s_Display || s_XiOpcode == 0)
        return false;
    if (target && target->displayId == 0)
        return false;
    // With no target the masks stay empty, and selecting them replaces the earlier selection,
    // which turns raw input off.
    unsigned char rawBits[XIMaskLen(XI_LASTEVENT)] = {};
    unsigned char deviceBits[XIMaskLen(XI_LASTEVENT)] = {};
    if (target)
    {
        XISetMask(rawBits, XI_RawMotion);
        XISetMask(rawBits, XI_RawButtonPress);
        // The server takes device changes only for all devices together.
        XISetMask(deviceBits, XI_HierarchyChanged);
    }
    XIEventMask masks[2] = {{XIAllMasterDevices, int(sizeof(rawBits)), rawBits},
                            {XIAllDevices, int(sizeof(deviceBits)), deviceBits}};
    // Raw events are only ever delivered to the root window.
    XISelectEvents(s_Display, DefaultRootWindow(s_Display), masks, 2);
    // Waited for, not only sent: input from other clients that the server handles after
    // this call returns must already find the selection.
    XSync(s_Display, False);
    // Counts gathered for the former target are thrown away, so the new one starts from zero.
    s_RawTarget = target ? target->displayId : 0;
    s_RawCounts = RawMotionCounts();
    s_BatchMotionX = 0;
    s_BatchMotionY = 0;
    return true;
}

bool SelectDisplayTouch(const NativeWindow& window)
{
    // Touch events came with version 2.2 of the extension, so an older server answers false.
    if (!s_Display || s_XiOpcode == 0 || s_XiMinor < 2 || window.displayId == 0)
        return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    // The server takes the three touch events only together; a mask that lacks one of them is an
    // error.
    XISetMask(bits, XI_TouchBegin);
    XISetMask(bits, XI_TouchUpdate);
    XISetMask(bits, XI_TouchEnd);
    XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
    const Status status = XISelectEvents(s_Display, Window(window.displayId), &mask, 1);
    XSync(s_Display, False);
    return status == Success;
}

bool HasDisplayTouchScreen()
{
    if (!s_Display || s_XiOpcode == 0 || s_XiMinor < 2)
        return false;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(s_Display, XIAllDevices, &count);
    bool found = false;
    for (int i = 0; info && i < count && !found; ++i)
    {
        for (int c = 0; c < info[i].num_classes && !found; ++c)
        {
            const XIAnyClassInfo* any = info[i].classes[c];
            // Direct touch means a touch screen. Touchpads report a dependent mode and do not
            // count.
            found = any->type == XITouchClass &&
                    reinterpret_cast<const XITouchClassInfo*>(any)->mode == XIDirectTouch;
        }
    }
    if (info)
        XIFreeDeviceInfo(info);
    return found;
}

void PostDisplayTouch(NativeWindow& window, TouchEventKind kind, uint32_t touchId, double screenX, double screenY,
                      uint32_t timeMs)
{
    const intptr_t handle = PostTouchPoint(touchId, kind, screenX, screenY, timeMs);
    // The 1 is the number of touch points in the message. Without a handle there is nothing to
    // read, so no message is posted.
    if (handle != 0)
        PostWindowMessage(&window, WM_TOUCH, 1, handle);
}

void ConvertCursorPixels(const uint32_t* bottomUpBgra, int32_t width, int32_t height, uint32_t* topDownArgb)
{
    for (int32_t row = 0; row < height; ++row)
    {
        // Rows are turned over: with a height of 32, output row 0 comes from input row 31. The two
        // buffers must therefore not be the same.
        const uint32_t* in = bottomUpBgra + size_t(height - 1 - row) * size_t(width);
        uint32_t* out = topDownArgb + size_t(row) * size_t(width);
        for (int32_t column = 0; column < width; ++column)
        {
            // BGRA bytes read as one little-endian word are ARGB already.
            const uint32_t pixel = in[column];
            const uint32_t alpha = pixel >> 24;
            // Xcursor wants colours multiplied by their alpha. The 127 rounds to the nearest
            // value: 255 at alpha 128 gives 32767 / 255 = 128. Alpha 255 leaves a channel as it
            // is, and alpha 0 clears it.
            auto scale = [alpha](uint32_t channel) { return (channel * alpha + 127) / 255; };
            out[column] = (alpha << 24) | (scale((pixel >> 16) & 0xFF) << 16) | (scale((pixel >> 8) & 0xFF) << 8) |
                          scale(pixel & 0xFF);
        }
    }
}

void* CreateDisplayCursor(const uint32_t* pixels, int32_t width, int32_t height, int32_t hotspotX, int32_t hotspotY)
{
    if (!s_Display || !pixels || width <= 0 || height <= 0)
        return nullptr;
    XcursorImage* image = XcursorImageCreate(width, height);
    if (!image)
        return nullptr;
    // The server refuses a hotspot outside the image, so it is pulled to the nearest edge.
    image->xhot = XcursorDim(std::clamp(hotspotX, 0, width - 1));
    image->yhot = XcursorDim(std::clamp(hotspotY, 0, height - 1));
    ConvertCursorPixels(pixels, width, height, image->pixels);
    const Cursor cursor = XcursorImageLoadCursor(s_Display, image);
    XcursorImageDestroy(image);
    XFlush(s_Display);
    // The cursor's id travels as a pointer value, with null for failure. It stays alive until it
    // is given to DestroyDisplayCursor.
    return reinterpret_cast<void*>(uintptr_t(cursor));
}

void DestroyDisplayCursor(void* cursor)
{
    const Cursor id = Cursor(reinterpret_cast<uintptr_t>(cursor));
    if (!s_Display || id == 0 || id == s_ArrowCursor || id == s_BlankCursor)
        return;
    // Windows made later must not be handed a freed cursor.
    if (id == s_ShownCursor)
    {
        s_ShownCursor = 0;
        s_CursorSet = false;
    }
    // Windows that still show the cursor keep it: the server drops it only when nothing refers to
    // it.
    XFreeCursor(s_Display, id);
    XFlush(s_Display);
}

void* GetDisplayArrowCursor()
{
    if (!s_Display)
        return nullptr;
    // Made once and shared, so every caller gets the same cursor.
    if (s_ArrowCursor == 0)
        s_ArrowCursor = XCreateFontCursor(s_Display, XC_left_ptr);
    return reinterpret_cast<void*>(uintptr_t(s_ArrowCursor));
}

void SetDisplayCursor(void* cursor)
{
    if (!s_Display)
        return;
    Cursor shown = Cursor(reinterpret_cast<uintptr_t>(cursor));
    // Null hides the pointer. To X an id of 0 would mean the parent's cursor instead, so an
    // invisible cursor has to be made.
    if (shown == 0)
    {
        if (s_BlankCursor == 0)
        {
            const char empty[1] = {};
            const Pixmap pixmap = XCreateBitmapFromData(s_Display, DefaultRootWindow(s_Display), empty, 1, 1);
            XColor black = {};
            // The same cleared bitmap is both shape and mask, and a cleared mask bit draws
            // nothing. The pixmap can go at once, as the cursor does not depend on it.
            s_BlankCursor = XCreatePixmapCursor(s_Display, pixmap, pixmap, &black, &black, 0, 0);
            XFreePixmap(s_Display, pixmap);
        }
        shown = s_BlankCursor;
    }
    // Kept for windows made later, which CreateDisplayWindow gives the same cursor; those that
    // exist already are changed below.
    s_ShownCursor = shown;
    s_CursorSet = true;
    ForEachDisplayWindowId(DefineShownCursor);
    XFlush(s_Display);
}
