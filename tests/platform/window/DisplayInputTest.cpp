/*
 * Sends touches, device nodes, raw mouse input, cursors and caret settings through the window
 * layer and checks what comes out. KeepingProcedure records each message dispatched to the test
 * class in s_Messages; TakeMessageOfKind empties the queue and then searches that record, so old
 * entries are found again until the list is cleared. Some tests call the translation functions
 * directly and others use in-process windows. Those on VirtualDisplayInputTest need a virtual X
 * server, where the second connection s_Peer acts as another client.
 */
#include "XSettingsBlock.h"

#include "platform/window/DisplayConnection.h"
#include "platform/window/InputWindowServices.h"
#include "platform/window/WindowSystem.h"
#include "platform/hid/HidDeviceChanges.h"
#include "platform/windows/RawInputSource.h"
#include "platform/windows/SystemServices.h"
#include "support/TempDir.h"
#include "support/VirtualDisplay.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
// After the test framework: the display headers define None and Bool.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

std::vector<WindowMessage> s_Messages;

// Keeps the parameters as plain values: anything lParam points to is not copied, so a test that
// follows it relies on the sender keeping it alive.
intptr_t KeepingProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    WindowMessage seen;
    seen.window = window;
    seen.message = message;
    seen.wParam = wParam;
    seen.lParam = lParam;
    s_Messages.push_back(seen);
    return DefaultWindowProcedure(window, message, wParam, lParam);
}

// Takes every waiting message to the procedure; the first of the kind, if any.
bool TakeMessageOfKind(uint32_t kind, WindowMessage& out)
{
    WindowMessage message;
    // The queue is drained completely before the search, so messages of other kinds are recorded
    // too and stay available to later calls.
    while (PeekWindowMessage(message, true))
        DispatchWindowMessageToProcedure(message);
    for (const WindowMessage& seen : s_Messages)
    {
        if (seen.message == kind)
        {
            out = seen;
            return true;
        }
    }
    return false;
}

// The registration the back end makes for the raw mouse.
RawInputDevice RawMouseOf(void* window)
{
    RawInputDevice device;
    // Page 1 with usage 2 is the mouse in the HID usage tables. RIDEV_INPUTSINK asks for input
    // even when the target is not in the foreground, which is why a target window is named.
    device.usagePage = 1;
    device.usage = 2;
    device.flags = RIDEV_INPUTSINK;
    device.target = window;
    return device;
}

// Registers a window class whose procedure records messages, and cleans up after each test. The
// window stays null until a test creates one and stores it here; TearDown then destroys it.
class DisplayInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The message list and both input sources outlive a test, so what an earlier one left
        // behind is dropped first.
        s_Messages.clear();
        ResetRawInputSource();
        ResetTouchInputSource();
        WindowClassDescription description;
        description.name = "DisplayInputClass";
        description.procedure = KeepingProcedure;
        ASSERT_NE(RegisterWindowClass(description), 0);
        creation.className = "DisplayInputClass";
        creation.width = 64;
        creation.height = 64;
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp skipped the test, and then there is no window. The window
        // goes before the class it was made from.
        if (window)
            DestroyNativeWindow(window);
        UnregisterWindowClass("DisplayInputClass", nullptr);
        // Takes back what InstallInputWindowServices put in place, for the tests that called it.
        SetInputWindowSystem(nullptr);
    }
    WindowCreation creation;
    void* window = nullptr;
};

TEST(RawMotionTranslation, AxesAreReadFromThePackedValuesAndFractionsCarryOver)
{
    // Bit 0 of the mask stands for x and bit 1 for y, and values holds entries only for the bits
    // that are set. Mask 0x05 sets bits 0 and 2, so 2.0 is x, 9.0 belongs to the scroll axis and y
    // stays 0.
    struct Case
    {
        unsigned char mask;
        std::vector<double> values;
        bool moved;
        double x;
        double y;
    };
    const Case cases[] = {
        {0x03, {5.0, -3.0}, true, 5.0, -3.0},
        // Only y moved: its value comes first.
        {0x02, {6.0}, true, 0.0, 6.0},
        // A scroll axis alone is no motion; after x it does not shift y.
        {0x04, {1.0}, false, 0.0, 0.0},
        {0x05, {2.0, 9.0}, true, 2.0, 0.0},
    };
    for (const Case& c : cases)
    {
        // Starting at -1 shows that both results are written even when nothing moved: the
        // scroll-only case expects 0 and 0.
        double x = -1.0;
        double y = -1.0;
        EXPECT_EQ(ReadRawMotionAxes(&c.mask, 1, c.values.data(), x, y), c.moved) << int(c.mask);
        EXPECT_EQ(x, c.x) << int(c.mask);
        EXPECT_EQ(y, c.y) << int(c.mask);
    }
    double x = 0.0;
    double y = 0.0;
    EXPECT_FALSE(ReadRawMotionAxes(nullptr, 0, nullptr, x, y));

    RawMotionCounts counts;
    int32_t dx = 0;
    int32_t dy = 0;
    // The x sums run 0.4, 0.8 and 1.2, so one whole count is out by the third call and 0.2 is left
    // over. The first -0.4 must give 0, where rounding down would already give -1.
    counts.Add(0.4, -0.4, dx, dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    counts.Add(0.4, -0.4, dx, dy);
    counts.Add(0.4, -0.4, dx, dy);
    EXPECT_EQ(dx, 1);
    EXPECT_EQ(dy, -1);
}

TEST(CursorPixels, RowsTurnTopDownAndColoursArePremultiplied)
{
    // Bottom row opaque blue, top row half-transparent red (BGRA words).
    const uint32_t bottomUp[2] = {0xFF0000FFu, 0x80FF0000u};
    uint32_t topDown[2] = {};
    ConvertCursorPixels(bottomUp, 1, 2, topDown);
    // The rows have swapped places. Red 0xFF scaled by alpha 0x80 becomes 0x80, while the opaque
    // blue pixel keeps its value.
    EXPECT_EQ(topDown[0], 0x80800000u);
    EXPECT_EQ(topDown[1], 0xFF0000FFu);
}

TEST_F(DisplayInputTest, TouchEventsBecomeTouchMessagesOfOnePoint)
{
    window = CreateNativeWindow(creation);
    ASSERT_NE(window, nullptr);
    // The window is in-process, so the touch is handed straight to the translation and no X server
    // is needed.
    PostDisplayTouch(*static_cast<NativeWindow*>(window), TouchEventKind::Begin, 7, 123.45, -0.5, 99);
    WindowMessage touch;
    ASSERT_TRUE(TakeMessageOfKind(WM_TOUCH, touch));
    EXPECT_EQ(touch.window, window);
    // The low word of wParam carries the number of touch points.
    EXPECT_EQ(touch.wParam & 0xFFFF, 1u);
    TouchInput point;
    ASSERT_EQ(ReadTouchInputInfo(touch.lParam, 1, &point, sizeof(TouchInput)), 0);
    // Touch positions are in hundredths of a pixel: 123.45 becomes 12345, and -0.5, just outside
    // the window, stays negative as -50.
    EXPECT_EQ(point.x, 12345);
    EXPECT_EQ(point.y, -50);
    EXPECT_EQ(point.id, 7u);
    EXPECT_EQ(point.flags, TOUCHEVENTF_DOWN | TOUCHEVENTF_PRIMARY);
}

TEST_F(DisplayInputTest, DeviceNodesComingAndGoingBecomeDeviceChangeMessages)
{
    window = CreateNativeWindow(creation);
    ASSERT_NE(window, nullptr);
    TempDir folder;
    // No watch is made for a folder that does not exist, nor, in the next call, for a pointer that
    // is not a window.
    EXPECT_EQ(WatchDeviceChanges(window, (folder / "missing").c_str()), nullptr);
    EXPECT_EQ(WatchDeviceChanges(&folder, folder.Path().c_str()), nullptr);
    void* watch = WatchDeviceChanges(window, folder.Path().c_str());
    ASSERT_NE(watch, nullptr);

    const std::string node = folder / "hidraw3";
    std::FILE* file = std::fopen(node.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // Other nodes are no HID devices.
    std::fclose(std::fopen((folder / "ttyS0").c_str(), "w"));
    WindowMessage change;
    ASSERT_TRUE(WaitUntil([&] { return TakeMessageOfKind(WM_DEVICECHANGE, change); }, [] {}));
    EXPECT_EQ(change.wParam, DBT_DEVICEARRIVAL);
    // Read after the message was dispatched, so the broadcast block has to outlive the dispatch.
    const auto* broadcast = reinterpret_cast<const DeviceInterfaceBroadcast*>(change.lParam);
    // The whole zero-filled array is compared, so the unused tail of the broadcast name must be
    // zero as well.
    uint16_t expected[kDeviceBroadcastNameCapacity] = {};
    Utf8ToUtf16(node.c_str(), expected, kDeviceBroadcastNameCapacity);
    EXPECT_EQ(std::memcmp(broadcast->name, expected, sizeof(expected)), 0);
    EXPECT_TRUE(broadcast->classId == GetHidInterfaceClass());

    // TakeMessageOfKind returns the earliest match. With the arrival still in the list, the wait
    // below would keep finding it and never see the removal.
    s_Messages.clear();
    std::remove(node.c_str());
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            return TakeMessageOfKind(WM_DEVICECHANGE, change) && change.wParam == DBT_DEVICEREMOVECOMPLETE;
        },
        [] {}));
    for (const WindowMessage& seen : s_Messages)
        EXPECT_NE(seen.wParam, DBT_DEVICEARRIVAL) << "ttyS0 is no HID device";

    // The watch ends before TearDown destroys the window it reports to, and a node created
    // afterwards must bring no message.
    StopDeviceChangeWatch(watch);
    s_Messages.clear();
    std::fclose(std::fopen((folder / "hidraw4").c_str(), "w"));
    EXPECT_FALSE(TakeMessageOfKind(WM_DEVICECHANGE, change));
}

TEST_F(DisplayInputTest, WindowsOffTheDisplayGetNoRawInputOrTouch)
{
    InstallInputWindowServices();
    window = CreateNativeWindow(creation);
    ASSERT_NE(window, nullptr);
    const InputWindowSystem& system = GetInputWindowSystem();
    RawInputDevice device = RawMouseOf(window);
    // The window itself is valid but not on the display, and that alone makes the registration
    // fail.
    EXPECT_EQ(system.registerRawInputDevices(&device, 1), kErrorInvalidHandle);
    // Usage 6 is the keyboard. The same window now gives the parameter error, so an unsupported
    // usage takes precedence over an unsuitable window.
    device.usage = 6;
    EXPECT_EQ(system.registerRawInputDevices(&device, 1), kErrorInvalidParameter);
    EXPECT_EQ(system.registerTouchWindow(window, 0), kErrorInvalidHandle);
}

// A virtual X server for the whole process: the display opens only once and
// stays open, so the server ends with the process.
VirtualDisplay s_Server;

// Adds a real window on the virtual server to the base fixture. Server, display and peer
// connection are set up once for the suite; if any of them fails, each test skips itself.
class VirtualDisplayInputTest : public DisplayInputTest
{
protected:
    static void SetUpTestSuite()
    {
        if (!s_Server.Start())
            return;
        // Set before the display is opened, so that the connection goes to the virtual server and
        // not to the user's desktop.
        setenv("DISPLAY", s_Server.GetName().c_str(), 1);
        s_Opened = OpenWindowDisplay();
        if (s_Opened)
            s_Peer = XOpenDisplay(s_Server.GetName().c_str());
    }
    static void TearDownTestSuite()
    {
        // Only the peer connection is closed here; the window layer's own display stays open.
        if (s_Peer)
            XCloseDisplay(s_Peer);
        s_Peer = nullptr;
    }
    void SetUp() override
    {
        if (!s_Opened || !s_Peer)
            GTEST_SKIP() << "no virtual X server";
        DisplayInputTest::SetUp();
        InstallInputWindowServices();
        // These fields must be set before the window is created. Placed at the origin with 64 by
        // 64 pixels, it contains the point (10, 10) to which the cursor test moves the pointer.
        creation.onDisplay = true;
        creation.style = kWindowStyleVisible;
        creation.x = 0;
        creation.y = 0;
        window = CreateNativeWindow(creation);
        ASSERT_TRUE(IsDisplayWindow(window));
        // Mapped and exposed before input is sent to it.
        WindowMessage paint;
        ASSERT_TRUE(WaitUntil([&] { return TakeMessageOfKind(WM_PAINT, paint); }, [] {}));
    }
    static bool s_Opened;
    static Display* s_Peer;
};
bool VirtualDisplayInputTest::s_Opened = false;
Display* VirtualDisplayInputTest::s_Peer = nullptr;

// Another client runs as the desktop's settings manager: its blink interval
// reaches the caret query, its blink switch too, and once it gives up the
// selection the default interval is back.
TEST_F(VirtualDisplayInputTest, TheCaretBlinkFollowsTheDesktopsSettingsManager)
{
    // The selection is the one for screen 0. Its owner is the settings manager, and the settings
    // themselves are a property on the owner's window.
    const Atom selection = XInternAtom(s_Peer, "_XSETTINGS_S0", False);
    const Atom settings = XInternAtom(s_Peer, "_XSETTINGS_SETTINGS", False);
    const Window manager = XCreateSimpleWindow(s_Peer, DefaultRootWindow(s_Peer), 0, 0, 1, 1, 0, 0, 0);
    const auto publish = [&](const XSettingsBlock& block)
    {
        const std::vector<uint8_t> bytes = block.Bytes();
        // The property is written before the selection is claimed, so whoever finds the owner also
        // finds its settings. XSync waits until the server has handled both, so the query that
        // follows cannot run ahead of them.
        XChangeProperty(s_Peer, manager, settings, settings, 8, PropModeReplace, bytes.data(), int(bytes.size()));
        XSetSelectionOwner(s_Peer, selection, manager, CurrentTime);
        XSync(s_Peer, False);
    };
    XSettingsBlock blinking;
    blinking.Text("Net/ThemeName", "Adwaita").Integer("Net/CursorBlinkTime", 700);
    publish(blinking);
    EXPECT_EQ(GetCaretBlinkTime(), 700u);
    XSettingsBlock steady;
    // This block has no blink time at all: the switch set to 0 is enough to stop the blinking.
    steady.Integer("Net/CursorBlink", 0);
    publish(steady);
    EXPECT_EQ(GetCaretBlinkTime(), kCaretDoesNotBlink);
    XSetSelectionOwner(s_Peer, selection, None, CurrentTime);
    XDestroyWindow(s_Peer, manager);
    XSync(s_Peer, False);
    EXPECT_EQ(GetCaretBlinkTime(), kDefaultCaretBlinkTime);
}

TEST_F(VirtualDisplayInputTest, RawWheelAndMotionOfThePointerArriveAsRawInputRecords)
{
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(s_Peer, &event, &error, &major, &minor))
        GTEST_SKIP() << "the server has no XTest";
    const InputWindowSystem& system = GetInputWindowSystem();
    const RawInputDevice device = RawMouseOf(window);
    ASSERT_EQ(system.registerRawInputDevices(&device, 1), 0);

    // X reports one wheel step up as a press and release of button 4.
    XTestFakeButtonEvent(s_Peer, 4, True, CurrentTime);
    XTestFakeButtonEvent(s_Peer, 4, False, CurrentTime);
    // More motion than the record store keeps: it still adds up.
    constexpr int kMotions = 3 * int(kRawInputRecordSlots);
    for (int i = 0; i < kMotions; ++i)
        XTestFakeRelativeMotionEvent(s_Peer, 1, -1, CurrentTime);
    // Sends the requests without waiting for the server; the polling below picks up the results as
    // they arrive.
    XFlush(s_Peer);

    std::vector<RawInputMouseRecord> records;
    int32_t x = 0;
    int32_t y = 0;
    // Takes messages off the queue without dispatching them and reads each record at once through
    // its lParam. Movement is summed instead of counting records, so the test does not depend on
    // how many records carry the motions.
    auto collect = [&]
    {
        WindowMessage message;
        while (PeekWindowMessage(message, true))
        {
            if (message.message != WM_INPUT)
                continue;
            EXPECT_EQ(message.window, window);
            RawInputMouseRecord record;
            uint32_t size = sizeof(record);
            // A failed ASSERT leaves only this lambda, not the test; the wait then goes on with
            // the next poll.
            ASSERT_EQ(system.getRawInputData(message.lParam, RID_INPUT, &record, size, sizeof(RawInputHeader)), 0);
            EXPECT_EQ(record.mouse.flags, MOUSE_MOVE_RELATIVE);
            x += record.mouse.lastX;
            y += record.mouse.lastY;
            records.push_back(record);
        }
    };
    // Each motion changes x and y together, so waiting for x covers y. The exact comparisons below
    // catch any excess.
    ASSERT_TRUE(WaitUntil([&] { return x >= kMotions; }, collect, 30.0));
    EXPECT_EQ(x, kMotions);
    EXPECT_EQ(y, -kMotions);
    // The wheel step was sent before any motion, so it must be in the first record.
    EXPECT_EQ(records[0].mouse.buttonFlags, RI_MOUSE_WHEEL);
    // The data is read as a signed 16-bit value: 120 is one step up.
    EXPECT_EQ(int16_t(records[0].mouse.buttonData), 120);
}

TEST_F(VirtualDisplayInputTest, CursorImagesShowOverTheWindowAndTheArrowIsShared)
{
    int event = 0;
    int error = 0;
    if (!XFixesQueryExtension(s_Peer, &event, &error))
        GTEST_SKIP() << "the server has no XFixes";
    const InputWindowSystem& system = GetInputWindowSystem();
    // 2×2, bottom-up: the top row is red, the bottom row opaque white.
    const uint32_t pixels[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF0000u, 0xFFFF0000u};
    // The hotspot (1, 5) lies below the two-row image on purpose; the checks below expect y to be
    // limited to 1.
    void* cursor = system.createCursor(pixels, 2, 2, 1, 5);
    ASSERT_NE(cursor, nullptr);
    system.setCursor(cursor);
    // A window's cursor is displayed only while the pointer is over it, so the pointer is moved
    // inside first.
    XWarpPointer(s_Peer, None, DefaultRootWindow(s_Peer), 0, 0, 0, 0, 10, 10);
    XSync(s_Peer, False);

    XFixesCursorImage* image = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            if (image)
                XFree(image);
            // Each call allocates a new image, so the one from the previous poll is freed above.
            // The last one is kept for the checks and freed after them.
            image = XFixesGetCursorImage(s_Peer);
            return image && image->width == 2 && image->height == 2;
        },
        [] {}, 30.0));
    // The hotspot is kept inside the image.
    EXPECT_EQ(image->xhot, 1);
    EXPECT_EQ(image->yhot, 1);
    // XFixes stores each pixel in an unsigned long, hence the casts. Index 0 is top left and index
    // 3 bottom right, so red on top shows that the rows were turned over.
    EXPECT_EQ(uint32_t(image->pixels[0]), 0xFFFF0000u);
    EXPECT_EQ(uint32_t(image->pixels[3]), 0xFFFFFFFFu);
    XFree(image);

    void* arrow = system.loadArrowCursor();
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(system.loadArrowCursor(), arrow);
    system.setCursor(arrow);
    // The custom cursor is destroyed only once the arrow has replaced it.
    system.destroyCursor(cursor);
    // The shared arrow survives a destroy.
    system.destroyCursor(arrow);
    system.setCursor(arrow);
    XSync(s_Peer, False);
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            XFixesCursorImage* shown = XFixesGetCursorImage(s_Peer);
            // The arrow's size is not fixed here, so any displayed image other than 2 by 2 counts
            // as the arrow.
            const bool arrowShown = shown && !(shown->width == 2 && shown->height == 2);
            if (shown)
                XFree(shown);
            return arrowShown;
        },
        [] {}, 30.0));
}

} // namespace
