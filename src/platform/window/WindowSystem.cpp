/*
 * Keeps a process-wide table of window classes and windows, and gives each thread that uses it a
 * message queue with timers. A window handle is an address that is looked up in the table before
 * use. When a thread peeks or waits, signals, device changes and display events are first turned
 * into posted messages; the thread then takes one and dispatches it to a window procedure. A
 * window with display id 0 lives in the table alone, and its size messages are posted here. Window
 * procedures run with no table or queue lock held, since they call back into these functions.
 */
#include "platform/window/WindowSystem.h"

#include "platform/window/DisplayConnection.h"
#include "core/memory/NewTagged.h"
#include "platform/hid/HidDeviceChanges.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

struct WindowClass
{
    std::string name;
    WindowProcedure procedure = nullptr;
    uint32_t style = 0;
    int32_t extraBytes = 0;
    void* instance = nullptr;
    uint16_t atom = 0;
    // Raised by CreateNativeWindow and lowered by DestroyNativeWindow. UnregisterWindowClass
    // refuses while it is above zero, because windows keep a pointer to their class.
    int32_t windowCount = 0;
};

// A timer is identified by its window and id together; the window is null for a timer that belongs
// to the thread alone.
struct ThreadTimer
{
    NativeWindow* window = nullptr;
    uintptr_t id = 0;
    uint32_t period = 0;
    // When set, it travels in the lParam of WM_TIMER and is called at dispatch instead of the
    // window procedure.
    WindowTimerProcedure procedure = nullptr;
    std::chrono::steady_clock::time_point due;
};

// One per thread that made a window or asked for a message.
struct MessageQueue
{
    // Guards the posted messages, the timers and the quit fields, which threads other than the
    // owner may change.
    std::mutex lock;
    std::deque<WindowMessage> posted;
    std::vector<ThreadTimer> timers;
    bool quitPosted = false;
    int32_t quitCode = 0;
    // Wakes a waiting owner when another thread posts.
    int wakeFd = -1;
};

namespace
{

constexpr MemoryCategory kWindowCategory = MemoryCategory(8);
constexpr uint32_t kClassStyleDoubleClicks = 0x8;
// The extra bytes of a class must fit into the fixed word array of the window: 64 bytes where a
// word has 8.
constexpr size_t kMaximumExtraBytes = sizeof(NativeWindow::extraWords);

// Guards the class, window and foreign window lists. It is not recursive: code that holds it must
// use the Locked finders, as FindWindow or PostWindowMessage would deadlock.
std::mutex s_TableLock;
std::vector<WindowClass*> s_Classes;
// In creation order, oldest first. FindFirstDisplayWindowId and GetWindowAtScreenPoint depend on
// that order.
std::vector<NativeWindow*> s_Windows;
uint16_t s_NextAtom = 0xC000;
uintptr_t s_NextTimerId = 1;
int32_t s_ScreenWidth = 1920;
int32_t s_ScreenHeight = 1080;
int32_t s_CursorX = 0;
int32_t s_CursorY = 0;
std::atomic<int32_t> s_TimerPeriodDepth{0};
// Stands for the whole screen and is not in s_Windows, so a function that accepts it has to
// compare the address before the table lookup.
NativeWindow s_Desktop;

thread_local uint32_t t_LastError = 0;
// The outcome of this thread's latest window creation that got past the class and parent checks.
thread_local bool t_ForeignParentRejected = false;

struct ForeignWindow
{
    uintptr_t id;
    int32_t width;
    int32_t height;
};
std::vector<ForeignWindow> s_ForeignWindows;
thread_local MessageQueue* t_Queue = nullptr;

// SIGTERM and SIGINT: the handler writes the eventfd, the queue posts 16.
int s_SignalFd = -1;
std::atomic<NativeWindow*> s_SignalWindow{nullptr};
// The handlers that were in place before ours, put back by RemoveTerminationSignals.
struct sigaction s_PreviousTerm = {};
struct sigaction s_PreviousInt = {};

// Device arrivals and removals for a window; the queue of the thread that
// asked for the watch waits on it and collects its changes.
struct DeviceWatch
{
    HidHotplugMonitor monitor;
    NativeWindow* window = nullptr;
    // Copied from the window when the watch starts, so matching a watch to a queue needs neither
    // the window nor the table lock.
    MessageQueue* queue = nullptr;
};
std::mutex s_WatchLock;
std::vector<DeviceWatch*> s_DeviceWatches;

// Cut to 32 bits, so the value wraps after about 49.7 days. Unsigned differences between two times
// stay right across one wrap.
uint32_t NowMilliseconds()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

MessageQueue& GetThreadQueue()
{
    if (!t_Queue)
    {
        // Queues live as long as the process: windows and posters may still
        // name a queue after its thread ended.
        t_Queue = NewTagged<MessageQueue>(kWindowCategory);
        // Nonblocking, because DrainFd reads until the descriptor is empty and would otherwise
        // hang on its last read.
        t_Queue->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    return *t_Queue;
}

// The caller holds s_TableLock. A null name finds nothing.
WindowClass* FindClassLocked(const char* name)
{
    for (WindowClass* c : s_Classes)
    {
        if (name && c->name == name)
            return c;
    }
    return nullptr;
}

// The caller holds s_TableLock. The handle is only compared, not dereferenced, so a stale or
// foreign pointer simply finds nothing.
NativeWindow* FindWindowLocked(void* handle)
{
    auto it = std::find(s_Windows.begin(), s_Windows.end(), static_cast<NativeWindow*>(handle));
    return it == s_Windows.end() ? nullptr : *it;
}

// A miss sets the thread's last error, except for the desktop, which is a valid handle without a
// table entry. The lock ends with the call, so the pointer is good only until the window is
// destroyed.
NativeWindow* FindWindow(void* handle)
{
    std::lock_guard<std::mutex> guard(s_TableLock);
    NativeWindow* window = FindWindowLocked(handle);
    if (!window && handle != &s_Desktop)
        t_LastError = kWindowErrorInvalidHandle;
    return window;
}

// The eventfd adds up its writes, so several posts before the owner looks cost it a single
// wake-up.
void Wake(MessageQueue& queue)
{
    if (queue.wakeFd >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(queue.wakeFd, &one, sizeof(one));
    }
}

// The first read returns the whole count and resets it to 0; the next one fails and ends the loop.
// A descriptor of -1 is skipped.
void DrainFd(int fd)
{
    uint64_t value = 0;
    while (fd >= 0 && read(fd, &value, sizeof(value)) > 0)
    {
    }
}

// Runs in signal context, where write is permitted but the locks and the allocation behind
// PostWindowMessage are not. The real work is left to CollectSignals.
void OnTerminationSignal(int)
{
    if (s_SignalFd >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(s_SignalFd, &one, sizeof(one));
    }
}

// Turns a raised signal into the close message of its window.
void CollectSignals()
{
    if (s_SignalFd < 0)
        return;
    uint64_t count = 0;
    // One read takes the whole count, so three signals raised before it give one WM_CLOSE. With no
    // window set, the signal is consumed and nothing is posted.
    if (read(s_SignalFd, &count, sizeof(count)) > 0 && count > 0)
    {
        if (NativeWindow* window = s_SignalWindow.load())
            PostWindowMessage(window, WM_CLOSE, 0, 0);
    }
}

void PostDeviceChange(uintptr_t wParam, intptr_t lParam, void* context)
{
    PostWindowMessage(context, WM_DEVICECHANGE, wParam, lParam);
}

void CollectDeviceChanges(MessageQueue& queue)
{
    // PostDeviceChange takes s_TableLock while this lock is held, so code that holds s_TableLock
    // must not ask for s_WatchLock.
    std::lock_guard<std::mutex> guard(s_WatchLock);
    for (DeviceWatch* watch : s_DeviceWatches)
    {
        if (watch->queue == &queue)
            watch->monitor.Dispatch(PostDeviceChange, watch->window);
    }
}

// Runs ahead of TakeMessage, so what has just arrived is already queued when that looks. Any
// thread may collect: PostWindowMessage sends each message to the queue of its window.
void CollectExternalInput(MessageQueue& queue)
{
    CollectSignals();
    CollectDeviceChanges(queue);
    if (IsDisplayConnectionOpen())
        PumpDisplayEvents();
}

// The next message of the queue: posted ones first, then the quit message,
// then a due timer.
bool TakeMessage(MessageQueue& queue, WindowMessage& out, bool remove)
{
    std::lock_guard<std::mutex> guard(queue.lock);
    if (!queue.posted.empty())
    {
        // Without remove the message stays in front, and the next peek returns the same one.
        out = queue.posted.front();
        if (remove)
            queue.posted.pop_front();
        return true;
    }
    // Reached only with no posted messages left, so everything posted is delivered before WM_QUIT,
    // even what was posted after the quit request.
    if (queue.quitPosted)
    {
        out = WindowMessage{};
        out.message = WM_QUIT;
        // Widened as a signed value first, so an exit code of -1 reads back as -1 from the
        // pointer-sized wParam.
        out.wParam = uintptr_t(intptr_t(queue.quitCode));
        out.time = NowMilliseconds();
        if (remove)
            queue.quitPosted = false;
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    // Takes the first due timer in the order they were set, even if a later entry is more overdue.
    for (ThreadTimer& timer : queue.timers)
    {
        if (timer.due <= now)
        {
            out = WindowMessage{};
            out.window = timer.window;
            out.message = WM_TIMER;
            out.wParam = timer.id;
            out.lParam = intptr_t(reinterpret_cast<uintptr_t>(timer.procedure));
            out.time = NowMilliseconds();
            // Counted from now, not from the old due time, so missed periods merge: a 10 ms timer
            // left alone for 35 ms gives one message, and the next is due 10 ms later.
            if (remove)
                timer.due = now + std::chrono::milliseconds(timer.period);
            return true;
        }
    }
    return false;
}

// The timeout for poll: -1, which waits without limit, when the queue has no timers.
int MillisecondsToNextTimer(MessageQueue& queue)
{
    std::lock_guard<std::mutex> guard(queue.lock);
    if (queue.timers.empty())
        return -1;
    auto next = queue.timers.front().due;
    for (const ThreadTimer& timer : queue.timers)
        next = std::min(next, timer.due);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
    // The cast cuts fractions off, so 1 is added: with 2.7 ms left the wait is 3 ms, not 2, and
    // poll does not return just before the timer is due. A timer 5 ms overdue gives 0.
    return int(std::max<int64_t>(0, wait.count() + 1));
}

// Posted messages go along with the timers, because both hold the address of a window that is
// about to be freed.
void ForgetTimersOf(NativeWindow* window)
{
    MessageQueue* queue = window->queue;
    if (!queue)
        return;
    std::lock_guard<std::mutex> guard(queue->lock);
    auto& timers = queue->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const ThreadTimer& t) { return t.window == window; }),
                 timers.end());
    auto& posted = queue->posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(),
                                [&](const WindowMessage& m) { return m.window == window; }),
                 posted.end());
}

void PostSizeMessage(NativeWindow* window)
{
    const int32_t width = window->rect.right - window->rect.left;
    const int32_t height = window->rect.bottom - window->rect.top;
    const uintptr_t kind = window->showMode == kShowMinimized ? SIZE_MINIMIZED : 0;
    // Width in the low 16 bits, height in the high 16: 640 by 480 gives 0x01E00280. The masks keep
    // a large width from spilling into the height.
    PostWindowMessage(window, WM_SIZE, kind, intptr_t((uint32_t(height & 0xFFFF) << 16) | uint32_t(width & 0xFFFF)));
}

} // namespace

NativeWindow* FindWindowByDisplayId(unsigned long id)
{
    std::lock_guard<std::mutex> guard(s_TableLock);
    for (NativeWindow* window : s_Windows)
    {
        // Every in-process window has display id 0, so an id of 0 must match none of them.
        if (id != 0 && window->displayId == id)
            return window;
    }
    return nullptr;
}

bool WasForeignParentRejected()
{
    return t_ForeignParentRejected;
}

bool GetForeignWindowClientSize(uintptr_t id, int32_t& width, int32_t& height)
{
    // With a connection open, the display's answer is final; declared windows count only without
    // one.
    if (IsDisplayConnectionOpen())
        return GetDisplayWindowClientSize(id, width, height);
    std::lock_guard<std::mutex> guard(s_TableLock);
    for (const ForeignWindow& w : s_ForeignWindows)
    {
        if (w.id == id)
        {
            width = w.width;
            height = w.height;
            return true;
        }
    }
    return false;
}

// The lookup stops at the first match, so declaring an id a second time does not change its size.
void DeclareHeadlessForeignWindow(uintptr_t id, int32_t width, int32_t height)
{
    std::lock_guard<std::mutex> guard(s_TableLock);
    s_ForeignWindows.push_back(ForeignWindow{id, width, height});
}

bool OpenWindowDisplay()
{
    return OpenDisplayConnection();
}

const char* DescribeMissingWindowDisplay()
{
    // Shared by all calls, so the next call may overwrite the returned text. The display name is
    // limited to 160 characters so that the whole sentence fits.
    static char text[256];
    if (IsDisplayConnectionOpen())
        return "";
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        std::snprintf(text, sizeof text, "DISPLAY is not set, so there is no X server to open a window on");
    else
        std::snprintf(text, sizeof text, "DISPLAY=%.160s names no X server that accepts a connection", name);
    return text;
}

unsigned long FindFirstDisplayWindowId()
{
    std::lock_guard<std::mutex> guard(s_TableLock);
    for (NativeWindow* window : s_Windows)
    {
        if (window->displayId != 0)
            return window->displayId;
    }
    return 0;
}

// The visitor runs with s_TableLock held, so it must not call anything that looks up a window or
// posts a message.
void ForEachDisplayWindowId(void (*visit)(unsigned long id))
{
    std::lock_guard<std::mutex> guard(s_TableLock);
    for (NativeWindow* window : s_Windows)
    {
        if (window->displayId != 0)
            visit(window->displayId);
    }
}

uint32_t GetLastWindowError()
{
    return t_LastError;
}

void SetLastWindowError(uint32_t error)
{
    t_LastError = error;
}

uint16_t RegisterWindowClass(const WindowClassDescription& description)
{
    // A null procedure is refused here, which is why CallWindowProcedure can call the stored one
    // without a check.
    if (!description.name || !*description.name || !description.procedure || description.extraBytes < 0 ||
        size_t(description.extraBytes) > kMaximumExtraBytes)
    {
        t_LastError = 87;
        return 0;
    }
    std::lock_guard<std::mutex> guard(s_TableLock);
    if (FindClassLocked(description.name))
    {
        t_LastError = kWindowErrorClassExists;
        return 0;
    }
    WindowClass* c = NewTagged<WindowClass>(kWindowCategory);
    c->name = description.name;
    c->procedure = description.procedure;
    c->style = description.style;
    c->extraBytes = description.extraBytes;
    c->instance = description.instance;
    c->atom = s_NextAtom++;
    s_Classes.push_back(c);
    return c->atom;
}

// The class is found by name alone; the second argument is ignored.
bool UnregisterWindowClass(const char* name, void*)
{
    std::lock_guard<std::mutex> guard(s_TableLock);
    WindowClass* c = FindClassLocked(name);
    if (!c)
    {
        t_LastError = kWindowErrorClassNotFound;
        return false;
    }
    if (c->windowCount > 0)
    {
        t_LastError = kWindowErrorClassHasWindows;
        return false;
    }
    s_Classes.erase(std::find(s_Classes.begin(), s_Classes.end(), c));
    DeleteTagged(c, kWindowCategory);
    return true;
}

bool IsWindowClassRegistered(const char* name)
{
    std::lock_guard<std::mutex> guard(s_TableLock);
    return FindClassLocked(name) != nullptr;
}

// Fills in the window before adding it to the table, so no other thread can find it half made. The
// class and parent are checked first, and WM_CREATE comes last because the procedure may refuse
// the window.
void* CreateNativeWindow(const WindowCreation& creation)
{
    NativeWindow* window = NewTagged<NativeWindow>(kWindowCategory);
    {
        std::lock_guard<std::mutex> guard(s_TableLock);
        WindowClass* c = FindClassLocked(creation.className);
        NativeWindow* parent = creation.parent ? FindWindowLocked(creation.parent) : nullptr;
        // The desktop is accepted as a parent but is not in the table, so its child gets a null
        // parent and counts as top-level.
        if (!c || (creation.parent && !parent && creation.parent != &s_Desktop))
        {
            t_LastError = c ? kWindowErrorInvalidHandle : kWindowErrorClassNotFound;
            DeleteTagged(window, kWindowCategory);
            return nullptr;
        }
        window->windowClass = c;
        window->procedure = c->procedure;
        window->doubleClicks = (c->style & kClassStyleDoubleClicks) != 0;
        window->parent = parent;
        // Raised under the same lock as the lookup, so the class cannot be unregistered in
        // between.
        ++c->windowCount;
    }
    // The creating thread owns the window: messages posted to it from any thread land in this
    // queue.
    window->queue = &GetThreadQueue();
    window->style = creation.style;
    window->extendedStyle = creation.extendedStyle;
    // Each of the four values falls back separately: a default width with a height of 300 gives
    // 640 by 300.
    const int32_t x = creation.x == kDefaultWindowPosition ? 0 : creation.x;
    const int32_t y = creation.y == kDefaultWindowPosition ? 0 : creation.y;
    const int32_t width = creation.width == kDefaultWindowPosition ? 640 : creation.width;
    const int32_t height = creation.height == kDefaultWindowPosition ? 480 : creation.height;
    window->rect = WindowRect{x, y, x + width, y + height};
    window->showMode = (creation.style & kWindowStyleVisible) ? kShowNormal : kShowHide;
    std::snprintf(window->title, sizeof(window->title), "%s", creation.title ? creation.title : "");
    t_ForeignParentRejected = false;
    // A display that cannot be opened does not fail the creation; the window goes on as an
    // in-process one.
    if (creation.onDisplay && OpenDisplayConnection())
    {
        bool parentRejected = false;
        // A refusal by the display also leaves an in-process window, marked by the id 0.
        if (!CreateDisplayWindow(*window, creation.foreignParent, parentRejected))
            window->displayId = 0;
        t_ForeignParentRejected = parentRejected;
    }
    else if (creation.foreignParent != 0)
    {
        // The size is thrown away; only whether the foreign id is known matters here.
        int32_t width = 0;
        int32_t height = 0;
        t_ForeignParentRejected = !GetForeignWindowClientSize(creation.foreignParent, width, height);
    }
    {
        std::lock_guard<std::mutex> guard(s_TableLock);
        s_Windows.push_back(window);
    }
    // The procedure gets the address of this local copy, so the pointer in lParam is valid only
    // while WM_CREATE is handled, and changes to it do not reach the caller's structure.
    WindowCreation passed = creation;
    // The window must already be in the table: CallWindowProcedure returns 0 for an unknown
    // handle, so WM_CREATE would be skipped without notice.
    if (CallWindowProcedure(window, WM_CREATE, 0, intptr_t(reinterpret_cast<uintptr_t>(&passed))) == -1)
    {
        // This sends WM_DESTROY as well, so a procedure that answers -1 must expect it for the
        // refused window.
        DestroyNativeWindow(window);
        return nullptr;
    }
    return window;
}

namespace
{
// The window holding the mouse capture; a destroyed window lets it go.
std::atomic<NativeWindow*> s_CaptureWindow{nullptr};
} // namespace

bool DestroyNativeWindow(void* handle)
{
    NativeWindow* window = FindWindow(handle);
    // A procedure may call this again while it handles WM_DESTROY; the flag makes that inner call
    // return false.
    if (!window || window->destroying)
        return false;
    window->destroying = true;
    // Sent while the window is still in the table, so the procedure can go on using its handle.
    CallWindowProcedure(window, WM_DESTROY, 0, 0);
    if (window->displayId)
        DestroyDisplayWindow(*window);
    // Comes after WM_DESTROY, so timers set and messages posted by the procedure during it are
    // removed too.
    ForgetTimersOf(window);
    if (s_SignalWindow.load() == window)
        s_SignalWindow.store(nullptr);
    // Clears the capture only if this window holds it. The expected value sits in a local because
    // a failed exchange overwrites it.
    NativeWindow* captured = window;
    s_CaptureWindow.compare_exchange_strong(captured, nullptr);
    {
        std::lock_guard<std::mutex> guard(s_TableLock);
        s_Windows.erase(std::find(s_Windows.begin(), s_Windows.end(), window));
        // Children are not destroyed: they become top-level, and their unchanged rectangles now
        // count as screen positions.
        for (NativeWindow* other : s_Windows)
        {
            if (other->parent == window)
                other->parent = nullptr;
        }
        --window->windowClass->windowCount;
    }
    DeleteTagged(window, kWindowCategory);
    return true;
}

// Unlike FindWindow, this leaves the thread's last error alone when the handle is unknown.
bool IsNativeWindow(void* handle)
{
    std::lock_guard<std::mutex> guard(s_TableLock);
    return FindWindowLocked(handle) != nullptr;
}

bool IsDisplayWindow(void* handle)
{
    NativeWindow* window = FindWindow(handle);
    return window && window->displayId != 0;
}

uintptr_t GetDisplayWindowId(void* handle)
{
    NativeWindow* window = FindWindow(handle);
    return window ? uintptr_t(window->displayId) : 0;
}

bool SetWindowExtraWord(void* handle, int32_t offset, uintptr_t value)
{
    t_LastError = 0;
    NativeWindow* window = FindWindow(handle);
    if (!window)
        return false;
    // The whole word must fit and be aligned. With 16 extra bytes and 8-byte words, offsets 0 and
    // 8 pass, 4 is unaligned and 16 lies past the end.
    if (offset < 0 || size_t(offset) + sizeof(uintptr_t) > size_t(std::max<int32_t>(window->windowClass->extraBytes, 0)) ||
        offset % int32_t(sizeof(uintptr_t)) != 0)
    {
        // The class may reserve fewer bytes than a word: the first word still
        // fits when the class asked for any extra memory at all.
        if (!(offset == 0 && window->windowClass->extraBytes > 0))
        {
            t_LastError = kWindowErrorInvalidIndex;
            return false;
        }
    }
    window->extraWords[size_t(offset) / sizeof(uintptr_t)] = value;
    return true;
}

uintptr_t GetWindowExtraWord(void* handle, int32_t offset)
{
    // A stored 0 and a failure both return 0, and success does not clear the last error. To tell
    // them apart, set the error to 0 before the call.
    NativeWindow* window = FindWindow(handle);
    if (!window)
        return 0;
    // The same exception for the first word as in SetWindowExtraWord, so whatever that stored can
    // be read back.
    const bool firstWord = offset == 0 && window->windowClass->extraBytes > 0;
    if (!firstWord && (offset < 0 || offset % int32_t(sizeof(uintptr_t)) != 0 ||
                       size_t(offset) + sizeof(uintptr_t) > size_t(window->windowClass->extraBytes)))
    {
        t_LastError = kWindowErrorInvalidIndex;
        return 0;
    }
    return window->extraWords[size_t(offset) / sizeof(uintptr_t)];
}

// Runs the procedure on the calling thread, whichever thread owns the window. FindWindow has
// released the table lock by then, so the procedure may create, destroy and post.
intptr_t CallWindowProcedure(void* handle, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    NativeWindow* window = FindWindow(handle);
    if (!window)
        return 0;
    return window->procedure(window, message, wParam, lParam);
}

// WM_CLOSE destroys the window, so a procedure that wants to stay open must handle that message
// itself and not pass it on.
intptr_t DefaultWindowProcedure(void* window, uint32_t message, uintptr_t, intptr_t)
{
    if (message == WM_CLOSE)
        DestroyNativeWindow(window);
    else if (message == WM_PAINT)
        ValidateWindow(window);
    return 0;
}

bool PostWindowMessage(void* handle, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    MessageQueue* queue = nullptr;
    if (handle)
    {
        std::lock_guard<std::mutex> guard(s_TableLock);
        NativeWindow* window = FindWindowLocked(handle);
        if (!window)
        {
            t_LastError = kWindowErrorInvalidHandle;
            return false;
        }
        // The queue is used after the table lock is released; this works because queues are not
        // freed, even if the window goes away meanwhile.
        queue = window->queue;
    }
    else
    {
        // Without a window the message goes to the caller's own queue, and dispatching it later
        // calls no procedure.
        queue = &GetThreadQueue();
    }
    {
        std::lock_guard<std::mutex> guard(queue->lock);
        WindowMessage m;
        m.window = handle;
        m.message = message;
        m.wParam = wParam;
        m.lParam = lParam;
        m.time = NowMilliseconds();
        queue->posted.push_back(m);
    }
    // Signalled after the lock is released, so the woken owner does not run straight into a held
    // lock.
    Wake(*queue);
    return true;
}

void PostQuitMessageCode(int32_t code)
{
    MessageQueue& queue = GetThreadQueue();
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        // A flag rather than a queued message: a second call before WM_QUIT is taken only replaces
        // the code.
        queue.quitPosted = true;
        queue.quitCode = code;
    }
    Wake(queue);
}

// Returns true for WM_QUIT as for other messages, unlike WaitWindowMessage, so the caller has to
// test for it.
bool PeekWindowMessage(WindowMessage& out, bool remove)
{
    MessageQueue& queue = GetThreadQueue();
    CollectExternalInput(queue);
    return TakeMessage(queue, out, remove);
}

// Blocks until there is a message. False means WM_QUIT, and out is filled then too, with the exit
// code in wParam.
bool WaitWindowMessage(WindowMessage& out)
{
    MessageQueue& queue = GetThreadQueue();
    for (;;)
    {
        CollectExternalInput(queue);
        if (TakeMessage(queue, out, true))
            return out.message != WM_QUIT;
        // The fixed sources take at most three slots, which leaves at least five for device
        // watches. Watches beyond that do not wake the wait, but each round still collects from
        // them.
        constexpr nfds_t kMaxWaits = 8;
        pollfd fds[kMaxWaits];
        nfds_t count = 0;
        fds[count++] = pollfd{queue.wakeFd, POLLIN, 0};
        if (s_SignalFd >= 0)
            fds[count++] = pollfd{s_SignalFd, POLLIN, 0};
        const int displayFd = GetDisplayConnectionFd();
        if (displayFd >= 0)
            fds[count++] = pollfd{displayFd, POLLIN, 0};
        {
            std::lock_guard<std::mutex> guard(s_WatchLock);
            for (DeviceWatch* watch : s_DeviceWatches)
            {
                if (watch->queue == &queue && count < kMaxWaits)
                    fds[count++] = pollfd{watch->monitor.GetDescriptor(), POLLIN, 0};
            }
        }
        // The result is not needed: readiness, a timeout and an interruption by a signal all lead
        // to another round, which looks at every source again.
        poll(fds, count, MillisecondsToNextTimer(queue));
        // Drained before the queue is looked at again. A post that came earlier is already in the
        // queue, since Wake follows the push; one that comes later sets the counter again and ends
        // the next poll.
        DrainFd(queue.wakeFd);
    }
}

intptr_t DispatchWindowMessageToProcedure(const WindowMessage& message)
{
    // A timer with its own procedure is called directly, also when it has no window. TakeMessage
    // put the pointer into lParam.
    if (message.message == WM_TIMER && message.lParam != 0)
    {
        auto procedure = reinterpret_cast<WindowTimerProcedure>(uintptr_t(message.lParam));
        procedure(message.window, WM_TIMER, message.wParam, message.time);
        return 0;
    }
    if (!message.window)
        return 0;
    return CallWindowProcedure(message.window, message.message, message.wParam, message.lParam);
}

uintptr_t SetThreadTimer(void* handle, uintptr_t id, uint32_t milliseconds, WindowTimerProcedure procedure)
{
    NativeWindow* window = nullptr;
    if (handle && !(window = FindWindow(handle)))
        return 0;
    // The timer goes to the window's queue, so it fires on the owner's thread even when another
    // thread sets it.
    MessageQueue& queue = window ? *window->queue : GetThreadQueue();
    std::lock_guard<std::mutex> guard(queue.lock);
    // Without a window the id passed in is ignored and a new one is issued, so the caller has to
    // keep the returned id for KillThreadTimer.
    if (!window)
        id = s_NextTimerId++;
    for (ThreadTimer& timer : queue.timers)
    {
        // Setting an existing timer again restarts it with the new period and procedure instead of
        // adding a second one.
        if (timer.window == window && timer.id == id)
        {
            timer.period = milliseconds;
            timer.procedure = procedure;
            timer.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            return id;
        }
    }
    ThreadTimer timer;
    timer.window = window;
    timer.id = id;
    timer.period = milliseconds;
    timer.procedure = procedure;
    timer.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    queue.timers.push_back(timer);
    return id;
}

// TakeMessage makes WM_TIMER only when asked, so a killed timer leaves no message waiting in the
// queue. Without a window, only the calling thread's own timers are searched.
bool KillThreadTimer(void* handle, uintptr_t id)
{
    NativeWindow* window = handle ? FindWindow(handle) : nullptr;
    if (handle && !window)
        return false;
    MessageQueue& queue = window ? *window->queue : GetThreadQueue();
    std::lock_guard<std::mutex> guard(queue.lock);
    auto& timers = queue.timers;
    const auto end = std::remove_if(timers.begin(), timers.end(),
                                    [&](const ThreadTimer& t) { return t.window == window && t.id == id; });
    const bool found = end != timers.end();
    timers.erase(end, timers.end());
    return found;
}

// The requested period is ignored; only the nesting depth is counted, which GetTimerPeriodDepth
// reports.
void BeginTimerPeriod(uint32_t)
{
    ++s_TimerPeriodDepth;
}

void EndTimerPeriod(uint32_t)
{
    --s_TimerPeriodDepth;
}

int32_t GetTimerPeriodDepth()
{
    return s_TimerPeriodDepth.load();
}

bool GetWindowClientRect(void* handle, WindowRect& out)
{
    if (handle == &s_Desktop)
    {
        // The headless size is the starting value, for when the display gives no answer.
        int32_t width = s_ScreenWidth;
        int32_t height = s_ScreenHeight;
        GetDisplayScreenSize(width, height);
        out = WindowRect{0, 0, width, height};
        return true;
    }
    NativeWindow* window = FindWindow(handle);
    if (!window)
        return false;
    out = WindowRect{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
    return true;
}

bool GetWindowScreenRect(void* handle, WindowRect& out)
{
    if (handle == &s_Desktop)
        return GetWindowClientRect(handle, out);
    NativeWindow* window = FindWindow(handle);
    if (!window)
        return false;
    out = window->rect;
    return true;
}

bool PlaceWindow(void* handle, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags)
{
    NativeWindow* window = FindWindow(handle);
    if (!window)
        return false;
    WindowRect rect = window->rect;
    if (!(flags & kPlaceNoMove))
    {
        // Right and bottom shift first because they need the old left and top: a span of 10 to 110
        // moved to 30 becomes 30 to 130.
        rect.right += x - rect.left;
        rect.bottom += y - rect.top;
        rect.left = x;
        rect.top = y;
    }
    if (!(flags & kPlaceNoSize))
    {
        // Follows the move, so the new size is measured from the new corner.
        rect.right = rect.left + width;
        rect.bottom = rect.top + height;
    }
    // Compared before the stored rectangle is overwritten; a plain move must not post WM_SIZE.
    const bool resized = rect.right - rect.left != window->rect.right - window->rect.left ||
                         rect.bottom - rect.top != window->rect.bottom - window->rect.top;
    window->rect = rect;
    if (window->displayId)
        PlaceDisplayWindow(*window);
    else if (resized)
        PostSizeMessage(window);
    return true;
}

bool ShowNativeWindow(void* handle, int32_t showMode)
{
    NativeWindow* window = FindWindow(handle);
    if (!window)
        return false;
    // The return value is the earlier visibility, not success: false means hidden before or an
    // unknown handle. A minimized window counts as visible.
    const bool wasVisible = window->showMode != kShowHide;
    window->showMode = showMode;
    if (showMode == kShowHide)
        window->style &= ~kWindowStyleVisible;
    else
        window->style |= kWindowStyleVisible;
    if (window->displayId)
        ShowDisplayWindow(*window, showMode);
    else if (showMode == kShowMinimized)
        PostSizeMessage(window);
    return wasVisible;
}

int32_t GetWindowShowMode(void* handle)
{
    NativeWindow* window = FindWindow(handle);
    return window ? window->showMode : -1;
}

bool ValidateWindow(void* handle)
{
    NativeWindow* window = FindWindow(handle);
    if (!window)
        return false;
    window->paintPending = false;
    return true;
}

bool IsWindowPaintPending(void* handle)
{
    NativeWindow* window = FindWindow(handle);
    return window && window->paintPending;
}

bool SetWindowTitle(void* handle, const char* utf8Title)
{
    NativeWindow* window = FindWindow(handle);
    if (!window)
        return false;
    // Null empties the title, and text beyond 255 bytes is cut off.
    std::snprintf(window->title, sizeof(window->title), "%s", utf8Title ? utf8Title : "");
    if (window->displayId)
        SetDisplayWindowTitle(*window);
    return true;
}

// Points into the window itself, so the text changes with the next SetWindowTitle and must not be
// used after the window is destroyed.
const char* GetWindowTitle(void* handle)
{
    NativeWindow* window = FindWindow(handle);
    return window ? window->title : "";
}

uint32_t GetWindowStyle(void* handle)
{
    NativeWindow* window = FindWindow(handle);
    return window ? window->style : 0;
}

// Only stores the bits: setting the visible style here neither shows the window nor changes its
// show mode.
bool SetWindowStyle(void* handle, uint32_t style)
{
    NativeWindow* window = FindWindow(handle);
    if (!window)
        return false;
    window->style = style;
    return true;
}

uint32_t GetWindowExtendedStyle(void* handle)
{
    NativeWindow* window = FindWindow(handle);
    return window ? window->extendedStyle : 0;
}

// Null has three meanings: a top-level window, a child of the desktop or an unknown handle.
void* GetWindowParent(void* handle)
{
    NativeWindow* window = FindWindow(handle);
    return window ? window->parent : nullptr;
}

void* GetDesktopWindow()
{
    return &s_Desktop;
}

void SetHeadlessScreenSize(int32_t width, int32_t height)
{
    s_ScreenWidth = width;
    s_ScreenHeight = height;
}

bool GetCursorScreenPosition(int32_t& x, int32_t& y)
{
    if (IsDisplayConnectionOpen() && GetDisplayCursorPosition(x, y))
        return true;
    x = s_CursorX;
    y = s_CursorY;
    return true;
}

void SetHeadlessCursorPosition(int32_t x, int32_t y)
{
    s_CursorX = x;
    s_CursorY = y;
}

void* GetWindowAtScreenPoint(int32_t x, int32_t y)
{
    std::lock_guard<std::mutex> guard(s_TableLock);
    // The newest visible top-level window is on top.
    for (auto it = s_Windows.rbegin(); it != s_Windows.rend(); ++it)
    {
        const NativeWindow* window = *it;
        // Children are passed over because their rectangles are relative to the parent, not to the
        // screen.
        if (window->parent || window->showMode == kShowHide || window->showMode == kShowMinimized)
            continue;
        // The right and bottom edges are outside: a window from 0 to 640 contains x 639 but not
        // 640, so two windows side by side never share a point.
        if (x >= window->rect.left && x < window->rect.right && y >= window->rect.top && y < window->rect.bottom)
            return *it;
    }
    return nullptr;
}

bool ScreenToClientPoint(void* handle, int32_t& x, int32_t& y)
{
    NativeWindow* window = FindWindow(handle);
    if (!window)
        return false;
    // Each rectangle is relative to its parent, so the whole chain is subtracted. With the parent
    // at 100 and the child at 20, screen x 150 becomes client x 30.
    for (const NativeWindow* w = window; w; w = w->parent)
    {
        x -= w->rect.left;
        y -= w->rect.top;
    }
    return true;
}

bool ClientToScreenPoint(void* handle, int32_t& x, int32_t& y)
{
    NativeWindow* window = FindWindow(handle);
    if (!window)
        return false;
    // The same walk in reverse; the order of the additions does not matter. Client x 30 in that
    // child gives 150 again.
    for (const NativeWindow* w = window; w; w = w->parent)
    {
        x += w->rect.left;
        y += w->rect.top;
    }
    return true;
}

bool SetWindowCapture(void* handle)
{
    NativeWindow* window = FindWindow(handle);
    if (!window)
        return false;
    NativeWindow* previous = s_CaptureWindow.exchange(window);
    // The old grab ends before the new one starts, because the release names no window and would
    // end the new grab if it came later.
    if (previous && previous->displayId && previous != window)
        UngrabDisplayPointer();
    if (window->displayId)
        GrabDisplayPointer(*window);
    // Reports that the table recorded the capture; a grab refused by the display does not change
    // the result.
    return true;
}

void ReleaseWindowCapture()
{
    NativeWindow* previous = s_CaptureWindow.exchange(nullptr);
    // An in-process window never grabbed the pointer, so there is nothing to release for it.
    if (previous && previous->displayId)
        UngrabDisplayPointer();
}

void* GetWindowCapture()
{
    return s_CaptureWindow.load();
}

bool SendDisplayKeyEvent(void* handle, unsigned long keysym, bool down, bool altHeld)
{
    NativeWindow* window = FindWindow(handle);
    return window && window->displayId && SendDisplayKey(*window, keysym, down, altHeld);
}

bool InstallTerminationSignals(void* handle)
{
    NativeWindow* window = FindWindow(handle);
    if (!window)
        return false;
    // The handlers are installed only once; later calls just change the window. Installing again
    // would save our own handler as the previous one, and it could not be removed.
    if (s_SignalFd < 0)
    {
        // Made before the handlers are set, so a signal that arrives at once finds a descriptor to
        // write to.
        s_SignalFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (s_SignalFd < 0)
            return false;
        struct sigaction action = {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls that can be restarted go on, so code elsewhere need not expect
        // failures from these signals.
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, &s_PreviousTerm);
        sigaction(SIGINT, &action, &s_PreviousInt);
    }
    s_SignalWindow.store(window);
    return true;
}

void RemoveTerminationSignals()
{
    s_SignalWindow.store(nullptr);
    if (s_SignalFd < 0)
        return;
    // The old handlers come back before the descriptor is closed; otherwise a signal in between
    // would write to a closed one.
    sigaction(SIGTERM, &s_PreviousTerm, nullptr);
    sigaction(SIGINT, &s_PreviousInt, nullptr);
    close(s_SignalFd);
    s_SignalFd = -1;
}

// Destroying the window does not end the watch; it goes on until StopDeviceChangeWatch gets the
// returned handle.
void* WatchDeviceChanges(void* handle, const char* folder)
{
    NativeWindow* window = FindWindow(handle);
    if (!window)
        return nullptr;
    DeviceWatch* watch = NewTagged<DeviceWatch>(kWindowCategory);
    if (!watch->monitor.Start(folder))
    {
        DeleteTagged(watch, kWindowCategory);
        return nullptr;
    }
    watch->window = window;
    watch->queue = window->queue;
    // Listed only once window and queue are set, because the owner's thread may collect from the
    // watch as soon as the lock is released.
    std::lock_guard<std::mutex> guard(s_WatchLock);
    s_DeviceWatches.push_back(watch);
    return watch;
}

void StopDeviceChangeWatch(void* handle)
{
    DeviceWatch* watch = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_WatchLock);
        auto it = std::find(s_DeviceWatches.begin(), s_DeviceWatches.end(), static_cast<DeviceWatch*>(handle));
        // A null, unknown or already stopped handle is ignored, since it is only compared with the
        // list.
        if (it == s_DeviceWatches.end())
            return;
        watch = *it;
        s_DeviceWatches.erase(it);
    }
    // Deleted after it has left the list. CollectDeviceChanges holds the lock for its whole pass,
    // so by now no thread is still using the watch.
    DeleteTagged(watch, kWindowCategory);
}
