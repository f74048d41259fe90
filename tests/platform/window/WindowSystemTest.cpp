/*
 * Exercises window classes, the message queue, timers, signals, placement, capture, key
 * translation and the X display path. WindowSystemTest registers a window class for each test and
 * logs what its procedure receives in file-level variables, which the tests read back. Posted
 * messages wait in the queue until a test takes them out, and reach the procedure when the test
 * dispatches them. DisplayWindowTest works against a virtual X server that its suite setup starts
 * and names in DISPLAY; its tests skip when no display can be opened.
 */
#include "platform/window/DisplayConnection.h"
#include "platform/window/WindowSystem.h"
#include "platform/windows/InstanceChannel.h"
#include "platform/windows/SystemServices.h"
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

// These live at file level because the window procedure is a plain function with no fixture to
// write to. SetUp resets the log and the create answer, but not the parameter.
std::vector<uint32_t> s_Seen;
intptr_t s_CreateAnswer = 0;
void* s_CreateParameter = nullptr;

// Logs the message first, then answers WM_CREATE with the value the test chose and leaves the rest
// to the default procedure. An answer of 0 lets the creation go on.
intptr_t RecordingProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    s_Seen.push_back(message);
    if (message == WM_CREATE)
    {
        // For WM_CREATE, lParam carries the address of the WindowCreation, so the caller's
        // parameter is read from there.
        s_CreateParameter = reinterpret_cast<const WindowCreation*>(uintptr_t(lParam))->parameter;
        return s_CreateAnswer;
    }
    return DefaultWindowProcedure(window, message, wParam, lParam);
}

class WindowSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Seen.clear();
        s_CreateAnswer = 0;
        WindowClassDescription description;
        description.name = "TestWindowClass";
        description.procedure = RecordingProcedure;
        // Four bytes make offset 0 usable and put offset 8 out of range, which the extra-word
        // checks depend on.
        description.extraBytes = 4;
        ASSERT_NE(RegisterWindowClass(description), 0);
        // The queue outlives a fixture, so messages left by an earlier test are removed before
        // this one counts its own.
        WindowMessage drained;
        while (PeekWindowMessage(drained, true))
        {
        }
    }
    void TearDown() override
    {
        // Windows go before their class, because unregistering is refused while the class still
        // has any.
        for (void* window : windows)
            DestroyNativeWindow(window);
        UnregisterWindowClass("TestWindowClass", nullptr);
    }
    // Creates a 200 by 100 window and notes it for TearDown. A refused creation returns null and
    // is not noted.
    void* Make(void* parameter = nullptr)
    {
        WindowCreation creation;
        creation.className = "TestWindowClass";
        creation.parameter = parameter;
        creation.width = 200;
        creation.height = 100;
        void* window = CreateNativeWindow(creation);
        if (window)
            windows.push_back(window);
        return window;
    }
    // Windows TearDown will destroy. A test that destroys one itself has to take it out of this
    // list.
    std::vector<void*> windows;
};

TEST_F(WindowSystemTest, ClassesCountTheirWindowsAndGuardTheirExtraWords)
{
    WindowClassDescription duplicate;
    duplicate.name = "TestWindowClass";
    duplicate.procedure = RecordingProcedure;
    EXPECT_EQ(RegisterWindowClass(duplicate), 0);
    EXPECT_EQ(GetLastWindowError(), kWindowErrorClassExists);

    int marker = 0;
    void* window = Make(&marker);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(s_CreateParameter, &marker);
    EXPECT_FALSE(UnregisterWindowClass("TestWindowClass", nullptr));
    EXPECT_EQ(GetLastWindowError(), kWindowErrorClassHasWindows);

    EXPECT_TRUE(SetWindowExtraWord(window, 0, 77));
    // The refused unregister above left an error code behind; a successful write resets it to 0.
    EXPECT_EQ(GetLastWindowError(), 0u);
    EXPECT_EQ(GetWindowExtraWord(window, 0), 77u);
    EXPECT_FALSE(SetWindowExtraWord(window, 8, 1));
    EXPECT_EQ(GetLastWindowError(), kWindowErrorInvalidIndex);
    // The address of an ordinary int stands for a handle that points at readable memory but
    // belongs to no window.
    int notAWindow = 0;
    EXPECT_FALSE(SetWindowExtraWord(&notAWindow, 0, 1));
    EXPECT_EQ(GetLastWindowError(), kWindowErrorInvalidHandle);

    // A create answer of -1 destroys the window again.
    s_CreateAnswer = -1;
    // Drops the messages of the first window, so the log compared below holds only the refused
    // creation.
    s_Seen.clear();
    EXPECT_EQ(Make(), nullptr);
    EXPECT_EQ(s_Seen, (std::vector<uint32_t>{WM_CREATE, WM_DESTROY}));
}

TEST_F(WindowSystemTest, QueueHandsOutPostedMessagesThenQuitThenTimers)
{
    void* window = Make();
    ASSERT_NE(window, nullptr);
    // With an interval of 0 the timer competes with the posted messages from the start, yet it has
    // to come out last. The returned id is the one asked for.
    ASSERT_EQ(SetThreadTimer(window, 5, 0, nullptr), 5u);
    // Quit is posted before the two messages and must still be handed out after them.
    PostQuitMessageCode(3);
    PostWindowMessage(window, 1000, 1, 2);
    PostWindowMessage(window, 1001, 0, 0);

    WindowMessage m;
    // Passing false leaves the message in the queue, so the next peek returns 1000 again and takes
    // it out.
    ASSERT_TRUE(PeekWindowMessage(m, false));
    EXPECT_EQ(m.message, 1000u);
    ASSERT_TRUE(PeekWindowMessage(m, true));
    EXPECT_EQ(m.message, 1000u);
    EXPECT_EQ(m.window, window);
    EXPECT_EQ(m.wParam, 1u);
    ASSERT_TRUE(PeekWindowMessage(m, true));
    EXPECT_EQ(m.message, 1001u);
    // The wait returns false for WM_QUIT, which is what ends a message loop; the exit code 3
    // travels in wParam.
    EXPECT_FALSE(WaitWindowMessage(m));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    // Quit is handed out once. The queue keeps working after it and now reaches the timer.
    ASSERT_TRUE(PeekWindowMessage(m, true));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_TRUE(KillThreadTimer(window, 5));
    // The first call already removed the timer, so the second finds nothing to kill and the queue
    // stays empty.
    EXPECT_FALSE(KillThreadTimer(window, 5));
    EXPECT_FALSE(PeekWindowMessage(m, true));
}

TEST_F(WindowSystemTest, TimerProceduresRunOnDispatchAndOtherThreadsWakeTheWait)
{
    // Static, so the timer lambda can use it without a capture and still convert to a plain
    // function pointer. The assignment below resets it when the test is repeated in one process.
    static int s_Ticks = 0;
    s_Ticks = 0;
    void* window = Make();
    const uintptr_t id =
        SetThreadTimer(window, 9, 10, [](void*, uint32_t message, uintptr_t, uint32_t) { s_Ticks += message == WM_TIMER; });
    WindowMessage m;
    // Nothing has been posted, so the wait lasts until the 10 ms timer falls due.
    ASSERT_TRUE(WaitWindowMessage(m));
    EXPECT_EQ(m.message, WM_TIMER);
    // Taking WM_TIMER from the queue does not run the timer procedure; this dispatch does, exactly
    // once.
    DispatchWindowMessageToProcedure(m);
    EXPECT_EQ(s_Ticks, 1);
    // The timer has to go before the next wait, or a further WM_TIMER could end that wait instead
    // of message 1234.
    KillThreadTimer(window, id);

    // The message may be posted before or after the main thread starts waiting, and the wait has
    // to return it in both cases.
    std::thread poster([window] { PostWindowMessage(window, 1234, 0, 0); });
    ASSERT_TRUE(WaitWindowMessage(m));
    poster.join();
    EXPECT_EQ(m.message, 1234u);
    s_Seen.clear();
    DispatchWindowMessageToProcedure(m);
    EXPECT_EQ(s_Seen, std::vector<uint32_t>{1234u});
}

TEST_F(WindowSystemTest, TerminationSignalsBecomeTheWindowsCloseMessage)
{
    void* window = Make();
    // Must come before the signals are raised: the default action of SIGTERM and SIGINT ends the
    // process.
    ASSERT_TRUE(InstallTerminationSignals(window));
    for (int signal : {SIGTERM, SIGINT})
    {
        std::raise(signal);
        WindowMessage m;
        ASSERT_TRUE(WaitWindowMessage(m));
        EXPECT_EQ(m.window, window);
        EXPECT_EQ(m.message, WM_CLOSE);
    }
    // TearDown destroys the window the signals are directed at, so the handlers are taken down
    // first.
    RemoveTerminationSignals();
}

TEST_F(WindowSystemTest, PlacementAndMinimisingAreAnsweredWithSizeMessages)
{
    void* window = Make();
    WindowRect client;
    // The client area equals the size asked for, with nothing taken off for a frame.
    ASSERT_TRUE(GetWindowClientRect(window, client));
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 100);

    // Three calls leave two messages: the resize to 300 by 150 posts one, the pure move posts none
    // because kPlaceNoSize makes its 0 by 0 irrelevant, and minimising posts the other.
    PlaceWindow(window, 10, 20, 300, 150, 0);
    PlaceWindow(window, 40, 50, 0, 0, kPlaceNoSize);
    ShowNativeWindow(window, kShowMinimized);
    WindowMessage m;
    ASSERT_TRUE(PeekWindowMessage(m, true));
    EXPECT_EQ(m.message, WM_SIZE);
    EXPECT_EQ(m.wParam, 0u);
    // Height sits in the high 16 bits and width in the low ones: 150 is 0x96 and 300 is 0x12C,
    // giving 0x0096012C.
    EXPECT_EQ(m.lParam, intptr_t((150 << 16) | 300));
    ASSERT_TRUE(PeekWindowMessage(m, true));
    EXPECT_EQ(m.message, WM_SIZE);
    EXPECT_EQ(m.wParam, SIZE_MINIMIZED);
    EXPECT_FALSE(PeekWindowMessage(m, true));
    WindowRect rect;
    GetWindowScreenRect(window, rect);
    // The second placement moved the window to 40 and kept the width of 300, so the right edge is
    // 340. Minimising leaves this rectangle alone.
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.right, 340);
    EXPECT_EQ(GetWindowShowMode(window), kShowMinimized);
}

// Client points map to the screen through every parent's offset and back; the
// capture follows one window and lets go when that window is destroyed.
TEST_F(WindowSystemTest, ClientPointsAndTheMouseCaptureFollowTheWindow)
{
    void* window = Make();
    PlaceWindow(window, 30, 40, 0, 0, kPlaceNoSize);
    int32_t x = 5;
    int32_t y = 6;
    // The point is converted in place: 5 + 30 gives 35 and 6 + 40 gives 46. The call below takes
    // the same offsets off again.
    ASSERT_TRUE(ClientToScreenPoint(window, x, y));
    EXPECT_EQ(x, 35);
    EXPECT_EQ(y, 46);
    ASSERT_TRUE(ScreenToClientPoint(window, x, y));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    EXPECT_FALSE(ClientToScreenPoint(nullptr, x, y));

    EXPECT_EQ(GetWindowCapture(), nullptr);
    ASSERT_TRUE(SetWindowCapture(window));
    EXPECT_EQ(GetWindowCapture(), window);
    ReleaseWindowCapture();
    EXPECT_EQ(GetWindowCapture(), nullptr);

    void* second = Make();
    ASSERT_TRUE(SetWindowCapture(second));
    DestroyNativeWindow(second);
    // The second window was added last and is already destroyed, so its entry is removed before
    // TearDown would destroy it again.
    windows.pop_back();
    EXPECT_EQ(GetWindowCapture(), nullptr);
}

TEST(DisplayKeyTranslation, KeySymbolsBecomeVirtualKeysCharactersAndKeyMessages)
{
    struct KeyCase
    {
        unsigned long keysym;
        int32_t virtualKey;
        bool extended;
        uint32_t character;
    };
    // Both letter cases share virtual key 'A' and differ only in the character. The two Return
    // symbols share VK_RETURN and are told apart by the extended flag. 0x10020AC is 0x1000000 plus
    // the code point, hence 0x20AC. A symbol can also have a character without a virtual key, as
    // 0xE9 does, or neither, as 0x100.
    const KeyCase keys[] = {
        {0x61, 'A', false, 'a'},           {0x41, 'A', false, 'A'},          {0x37, '7', false, '7'},
        {0xFF0D, VK_RETURN, false, 0x0D},  {0xFF8D, VK_RETURN, true, 0x0D},  {0xFF51, VK_LEFT, true, 0},
        {0xFFBE, VK_F1, false, 0},         {0xFFB5, VK_NUMPAD0 + 5, false, 0}, {0xFFE9, VK_MENU, false, 0},
        {0xFFEA, VK_MENU, true, 0},        {0x3B, VK_OEM_1, false, ';'},     {0xE9, 0, false, 0xE9},
        {0x10020AC, 0, false, 0x20AC},     {0x100, 0, false, 0},
    };
    for (const KeyCase& k : keys)
    {
        // Starts as the opposite of the expected value, so a translation that forgets to write the
        // flag fails.
        bool extended = !k.extended;
        EXPECT_EQ(VirtualKeyFromKeySym(k.keysym, extended), k.virtualKey) << std::hex << k.keysym;
        // Without a virtual key the flag has no meaning and is left unchecked.
        if (k.virtualKey != 0)
        {
            EXPECT_EQ(extended, k.extended) << std::hex << k.keysym;
        }
        EXPECT_EQ(CharacterFromKeySym(k.keysym), k.character) << std::hex << k.keysym;
    }
    // Repeat count 1, scan code in bits 16 to 23, then extended, context,
    // previous state and transition.
    EXPECT_EQ(BuildKeyMessageLParam(0x1C, false, false, false, false), intptr_t(0x001C0001));
    // The top byte 0xC1 is bits 31, 30 and 24. Two arguments set three bits, because a release
    // carries both the transition and the previous-state bit.
    EXPECT_EQ(BuildKeyMessageLParam(0x1C, true, false, true, false), intptr_t(0xC11C0001u));
    // The top byte 0x60 is bits 30 and 29: previous state and context without a transition, as for
    // a key repeating while Alt is held.
    EXPECT_EQ(BuildKeyMessageLParam(0x1C, false, true, false, true), intptr_t(0x601C0001));
    EXPECT_EQ(KeyMessageFor('A', false, false), WM_KEYDOWN);
    EXPECT_EQ(KeyMessageFor('A', true, true), WM_SYSKEYUP);
    // F10 counts as a system key even without Alt.
    EXPECT_EQ(KeyMessageFor(VK_F10, false, false), WM_SYSKEYDOWN);
}

TEST(WindowDisplay, WithoutADisplayTheReasonNamesTheServerThatWasAskedFor)
{
    // A null display removes the variable, while an empty one sets it to nothing; both have to
    // give the same reason.
    struct Case
    {
        const char* display;
        const char* said;
    } cases[] = {
        {nullptr, "DISPLAY is not set"},
        {"", "DISPLAY is not set"},
        {":9917", "DISPLAY=:9917 names no X server"},
    };
    // In this style the child starts the test binary afresh instead of going on from a fork, which
    // matters once the process has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only when opening failed and the reason contains the expected text.
    // _Exit ends it without running static destructors.
    for (const Case& c : cases)
    {
        // The display is opened once per process: each case runs in a child.
        EXPECT_EXIT(
            {
                if (c.display)
                    setenv("DISPLAY", c.display, 1);
                else
                    unsetenv("DISPLAY");
                const bool opened = OpenWindowDisplay();
                std::_Exit(!opened && std::strstr(DescribeMissingWindowDisplay(), c.said) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << (c.display ? c.display : "unset");
    }
}

// A virtual X server for the whole process, started by the first display test
// that runs: the display opens only once and stays open.
VirtualDisplay s_DisplayServer;

// Display windows of one class, made and destroyed with the test.
class DisplayWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A name means the server is already running, so later calls start no second one. DISPLAY
        // has to be set before the first attempt to open the display.
        if (s_DisplayServer.GetName().empty() && s_DisplayServer.Start())
            setenv("DISPLAY", s_DisplayServer.GetName().c_str(), 1);
    }
    void SetUp() override
    {
        // A skip leaves SetUp here, but TearDown still runs, which is one reason it checks for a
        // null window.
        if (!OpenWindowDisplay())
            GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
        EXPECT_STREQ(DescribeMissingWindowDisplay(), "");
        WindowClassDescription description;
        description.name = "DisplayTestClass";
        description.procedure = DefaultWindowProcedure;
        ASSERT_NE(RegisterWindowClass(description), 0);
        creation.className = "DisplayTestClass";
        creation.width = 64;
        creation.height = 64;
        // Asks for a window on the X display; WindowSystemTest leaves this unset and needs no
        // server.
        creation.onDisplay = true;
    }
    void TearDown() override
    {
        if (window)
            DestroyNativeWindow(window);
        UnregisterWindowClass("DisplayTestClass", nullptr);
    }
    WindowCreation creation;
    void* window = nullptr;
};

TEST_F(DisplayWindowTest, ForeignParentThatIsNoWindowGivesATopLevelWindow)
{
    // An id that names no window. Xlib's default handler ends the process on such an error, so the
    // query below has to catch it and return false.
    creation.foreignParent = 0x7FFFFFF0;
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_FALSE(GetForeignWindowClientSize(creation.foreignParent, width, height));
    // The unusable parent does not fail the creation: the window is made at top level and the
    // rejection can be asked for afterwards.
    window = CreateNativeWindow(creation);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(WasForeignParentRejected());
    EXPECT_TRUE(IsDisplayWindow(window));
}

TEST_F(DisplayWindowTest, KeyEventsFromTheServerArriveAsKeyMessages)
{
    creation.style = kWindowStyleVisible;
    window = CreateNativeWindow(creation);
    ASSERT_TRUE(IsDisplayWindow(window));
    // Sends a plain 'a', then Return with Alt held. Both are presses and no release follows.
    ASSERT_TRUE(SendDisplayKeyEvent(window, 0x61, true, false));
    ASSERT_TRUE(SendDisplayKeyEvent(window, 0xFF0D, true, true));
    std::vector<WindowMessage> keys;
    // The events pass through the server and arrive some time later, so the queue is polled up to
    // 100 times at 10 ms, about a second in all.
    for (int wait = 0; wait < 100 && keys.size() < 3; ++wait)
    {
        WindowMessage m;
        while (PeekWindowMessage(m, true))
        {
            // Other messages, such as those about size or painting, may arrive in between and are
            // dropped.
            if (m.message == WM_KEYDOWN || m.message == WM_CHAR || m.message == WM_SYSKEYDOWN)
                keys.push_back(m);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Fatal on failure, because the checks below index the first three entries.
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys[0].message, WM_KEYDOWN);
    EXPECT_EQ(keys[0].wParam, uintptr_t('A'));
    // The loop above only takes messages out, so the character message was queued without a
    // separate translation call. The key carries 'A', the character the lower-case 'a'.
    EXPECT_EQ(keys[1].message, WM_CHAR);
    EXPECT_EQ(keys[1].wParam, uintptr_t('a'));
    // Alt+Return, the full-screen toggle.
    EXPECT_EQ(keys[2].message, WM_SYSKEYDOWN);
    EXPECT_EQ(keys[2].wParam, uintptr_t(VK_RETURN));
    // A clear bit marks a first press, not a repeat.
    EXPECT_EQ(uintptr_t(keys[2].lParam) & kKeyPreviousStateBit, 0u);
    // The high bit means the key is down, which holds for 'A' because its release was never sent.
    EXPECT_NE(GetSystemKeyState('A') & 0x8000, 0);

    // Another instance restores and raises this window through its display id.
    const InstanceWindowOperations& instance = GetInstanceWindowOperations();
    ASSERT_NE(instance.currentWindow, nullptr);
    const uint64_t id = instance.currentWindow();
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(instance.showWindow(id, 9));
    EXPECT_TRUE(instance.setForegroundWindow(id));
    // A window that does not exist is answered, not fatal.
    EXPECT_FALSE(instance.setForegroundWindow(0x7FFFFFF0));
    EXPECT_FALSE(instance.isMinimised(0x7FFFFFF0));
}

TEST_F(DisplayWindowTest, ClipboardTextGoesThroughTheDisplaySelection)
{
    // The literal is split before the final e because that letter is a hex digit and would
    // otherwise become part of the \x9F escape. The two-byte characters check that UTF-8 survives
    // the round trip.
    SetClipboardText(String("gr\xC3\xBC\xC3\x9F" "e"));
    // The process's own copy is replaced; the selection still holds the text.
    ASSERT_TRUE(SetClipboardData(kClipboardBitmap, "x", 1));
    EXPECT_EQ(GetClipboardText(), String("gr\xC3\xBC\xC3\x9F" "e"));
}

} // namespace
