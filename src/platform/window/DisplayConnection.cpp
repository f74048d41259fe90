#include "platform/window/DisplayConnection.h"

#include "platform/windows/SystemServices.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace
{

Display* s_Display = nullptr;
bool s_OpenTried = false;
Atom s_DeleteWindow = 0;
Atom s_Protocols = 0;
// Set by the error handler while a request that may name a foreign window
// is checked.
bool s_BadWindowSeen = false;
unsigned int s_LastKeyCode = 0;
Time s_LastKeyRelease = 0;
unsigned int s_LastReleasedKeyCode = 0;

// The CLIPBOARD selection: an unmapped window of ours owns it while text that
// this process placed is on offer, and receives what other owners send.
Window s_SelectionWindow = 0;
Atom s_Clipboard = 0;
Atom s_Utf8String = 0;
Atom s_Targets = 0;
Atom s_SelectionProperty = 0;
std::mutex s_SelectionLock;
std::string s_OfferedText;
constexpr int kSelectionWaitMilliseconds = 500;

void AnswerSelectionRequest(const XSelectionRequestEvent& request)
{
    XSelectionEvent reply = {};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    const Atom property = request.property != None ? request.property : request.target;
    if (request.target == s_Targets)
    {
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
    XSendEvent(s_Display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(s_Display);
}

// Selection traffic of our own window; true when the event was one.
bool HandleSelectionEvent(const XEvent& event)
{
    if (event.xany.window != s_SelectionWindow || s_SelectionWindow == 0)
        return false;
    if (event.type == SelectionRequest)
        AnswerSelectionRequest(event.xselectionrequest);
    else if (event.type == SelectionClear)
    {
        std::lock_guard<std::mutex> guard(s_SelectionLock);
        s_OfferedText.clear();
    }
    return true;
}

void OfferClipboardText(const String& utf8)
{
    {
        std::lock_guard<std::mutex> guard(s_SelectionLock);
        s_OfferedText.assign(utf8.c_str(), utf8.size());
    }
    XSetSelectionOwner(s_Display, s_Clipboard, s_SelectionWindow, CurrentTime);
    XFlush(s_Display);
}

bool ReadClipboardText(String& utf8)
{
    if (XGetSelectionOwner(s_Display, s_Clipboard) == None)
        return false;
    XDeleteProperty(s_Display, s_SelectionWindow, s_SelectionProperty);
    XConvertSelection(s_Display, s_Clipboard, s_Utf8String, s_SelectionProperty, s_SelectionWindow, CurrentTime);
    XFlush(s_Display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSelectionWaitMilliseconds);
    for (;;)
    {
        XEvent event;
        // Our own requests are answered here too, when this process owns it.
        if (XCheckTypedWindowEvent(s_Display, s_SelectionWindow, SelectionRequest, &event))
        {
            AnswerSelectionRequest(event.xselectionrequest);
            continue;
        }
        if (XCheckTypedWindowEvent(s_Display, s_SelectionWindow, SelectionNotify, &event))
        {
            if (event.xselection.property == None)
                return false;
            Atom type = 0;
            int format = 0;
            unsigned long count = 0;
            unsigned long remaining = 0;
            unsigned char* data = nullptr;
            const int status = XGetWindowProperty(s_Display, s_SelectionWindow, s_SelectionProperty, 0, 1 << 24, True,
                                                  AnyPropertyType, &type, &format, &count, &remaining, &data);
            const bool text = status == Success && format == 8 && (type == s_Utf8String || type == XA_STRING);
            if (text)
                utf8.assign(reinterpret_cast<const char*>(data), size_t(count));
            if (data)
                XFree(data);
            return text;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{ConnectionNumber(s_Display), POLLIN, 0};
        poll(&fd, 1, int(left.count()));
    }
}

const DisplayClipboard kDisplayClipboard = {OfferClipboardText, ReadClipboardText};

// The default handler ends the process; a window id from the command line that
// names no window must not.
int OnDisplayError(Display*, XErrorEvent* error)
{
    if (error->error_code == BadWindow)
        s_BadWindowSeen = true;
    return 0;
}

intptr_t PackSize(int width, int height)
{
    return intptr_t((uint32_t(height & 0xFFFF) << 16) | uint32_t(width & 0xFFFF));
}

void SetMinimumSize(Window id)
{
    XSizeHints* hints = XAllocSizeHints();
    if (!hints)
        return;
    hints->flags = PMinSize;
    hints->min_width = 128;
    hints->min_height = 128;
    XSetWMNormalHints(s_Display, id, hints);
    XFree(hints);
}

void TranslateEvent(XEvent& event)
{
    if (HandleSelectionEvent(event))
        return;
    NativeWindow* window = FindWindowByDisplayId(event.xany.window);
    if (!window)
        return;
    switch (event.type)
    {
    case ClientMessage:
        if (Atom(event.xclient.data.l[0]) == s_DeleteWindow)
            PostWindowMessage(window, WM_CLOSE, 0, 0);
        break;
    case ConfigureNotify:
    {
        const XConfigureEvent& c = event.xconfigure;
        const int32_t width = window->rect.right - window->rect.left;
        const int32_t height = window->rect.bottom - window->rect.top;
        window->rect = WindowRect{c.x, c.y, c.x + c.width, c.y + c.height};
        if (c.width != width || c.height != height)
        {
            PostWindowMessage(window, WM_SIZE, 0, PackSize(c.width, c.height));
            PostWindowMessage(window, WM_EXITSIZEMOVE, 0, 0);
        }
        break;
    }
    case DestroyNotify:
        // Gone with a foreign parent: the window's own destruction follows.
        if (!window->destroying)
        {
            window->displayId = 0;
            DestroyNativeWindow(window);
        }
        break;
    case UnmapNotify:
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
        if (event.xexpose.count == 0)
        {
            window->paintPending = true;
            PostWindowMessage(window, WM_PAINT, 0, 0);
        }
        break;
    case KeyRelease:
        s_LastKeyRelease = event.xkey.time;
        s_LastReleasedKeyCode = event.xkey.keycode;
        break;
    case KeyPress:
    {
        const KeySym sym = XLookupKeysym(&event.xkey, 0);
        // An auto-repeated key arrives as a release and a press at one time.
        const bool repeat = s_LastReleasedKeyCode == event.xkey.keycode && s_LastKeyRelease == event.xkey.time;
        s_LastKeyCode = event.xkey.keycode;
        if ((sym == XK_Return || sym == XK_KP_Enter) && (event.xkey.state & Mod1Mask))
        {
            intptr_t lParam = intptr_t(kKeyContextBit);
            if (repeat)
                lParam |= intptr_t(kKeyPreviousStateBit);
            PostWindowMessage(window, WM_SYSKEYDOWN, uintptr_t(VK_RETURN), lParam);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

bool OpenDisplayConnection()
{
    if (s_Display || s_OpenTried)
        return s_Display != nullptr;
    s_OpenTried = true;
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
    SetDisplayClipboard(&kDisplayClipboard);
    return true;
}

bool IsDisplayConnectionOpen()
{
    return s_Display != nullptr;
}

int GetDisplayConnectionFd()
{
    return s_Display ? ConnectionNumber(s_Display) : -1;
}

bool CreateDisplayWindow(NativeWindow& window, uintptr_t parentId, bool& parentRejected)
{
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
    const int width = std::max(1, window.rect.right - window.rect.left);
    const int height = std::max(1, window.rect.bottom - window.rect.top);
    const Window id = XCreateSimpleWindow(s_Display, parent, window.rect.left, window.rect.top, unsigned(width),
                                          unsigned(height), 0, 0, BlackPixel(s_Display, DefaultScreen(s_Display)));
    if (!id)
        return false;
    XSelectInput(s_Display, id,
                 StructureNotifyMask | FocusChangeMask | ExposureMask | KeyPressMask | KeyReleaseMask);
    XSetWMProtocols(s_Display, id, &s_DeleteWindow, 1);
    SetMinimumSize(id);
    XStoreName(s_Display, id, window.title);
    window.displayId = id;
    if (window.style & kWindowStyleVisible)
        XMapWindow(s_Display, id);
    XFlush(s_Display);
    return true;
}

void DestroyDisplayWindow(NativeWindow& window)
{
    if (!s_Display || !window.displayId)
        return;
    XDestroyWindow(s_Display, Window(window.displayId));
    XFlush(s_Display);
    window.displayId = 0;
}

void ShowDisplayWindow(NativeWindow& window, int32_t showMode)
{
    const Window id = Window(window.displayId);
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

void PumpDisplayEvents()
{
    if (!s_Display)
        return;
    while (XPending(s_Display) > 0)
    {
        XEvent event;
        XNextEvent(s_Display, &event);
        TranslateEvent(event);
    }
}

bool GetDisplayWindowClientSize(uintptr_t id, int32_t& width, int32_t& height)
{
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
    if (!XQueryPointer(s_Display, DefaultRootWindow(s_Display), &rootReturn, &child, &rootX, &rootY, &winX, &winY,
                       &mask))
        return false;
    x = rootX;
    y = rootY;
    return true;
}

bool GetDisplayScreenSize(int32_t& width, int32_t& height)
{
    if (!s_Display)
        return false;
    width = DisplayWidth(s_Display, DefaultScreen(s_Display));
    height = DisplayHeight(s_Display, DefaultScreen(s_Display));
    return true;
}
