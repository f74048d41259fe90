/*
 * Sends touch messages to HandleTouchMessage and checks what the touch tracker of the back end
 * holds afterwards: position, phase and which points were accepted. Points arrive in hundredths of
 * a screen pixel counted downward and leave as whole view pixels counted upward. The tracker keeps
 * a finger from frame to frame, so tests advance the frame between its first contact and its next
 * message. The last test covers DispatchWindowMessage, which holds back mouse messages made from
 * touch or pen.
 */
#include "input/backend/PlatformInput.h"
#include "platform/windows/TouchInputSource.h"

#include "input/InputTestSupport.h"
#include "platform/windows/FakeInputWindowSystem.h"
#include "support/LogCapture.h"

#include <vector>

namespace
{

TouchInput Point(uint32_t id, int32_t x, int32_t y, uint32_t flags, uint32_t time = 10)
{
    TouchInput point;
    point.id = id;
    point.x = x;
    point.y = y;
    point.flags = flags;
    point.time = time;
    return point;
}

class TouchInputTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        // The window's client area starts at the screen's origin.
        fake.windowX = fake.windowY = 0;
        CreatePlatformInput(fake.window);
        ASSERT_TRUE(HasPlatformInput());
        // This points into the back end, so it is valid only until DestroyPlatformInput().
        tracker = &GetPlatformInput()->GetTouchTracker();
    }
    void TearDown() override
    {
        DestroyPlatformInput();
        InputTest::TearDown();
    }
    void Touch(std::vector<TouchInput> points, uint32_t count = 0)
    {
        // The size has to be read before the next line moves the vector away.
        const uint32_t n = count ? count : uint32_t(points.size());
        const intptr_t handle = fake.AddTouchMessage(std::move(points));
        HandleTouchMessage(fake.window, WM_TOUCH, n, handle);
    }
    ::Touch TouchAt(int32_t n)
    {
        ::Touch touch{};
        EXPECT_TRUE(GetTouch(n, touch));
        return touch;
    }

    FakeInputWindowSystem fake;
    TouchTracker* tracker = nullptr;
};

TEST_F(TouchInputTest, PointsReachTheTrackerInViewPixels)
{
    Touch({Point(7, 12345, 4000, TOUCHEVENTF_DOWN | TOUCHEVENTF_PRIMARY)});
    ASSERT_EQ(GetTouchCount(), 1);
    const ::Touch touch = TouchAt(0);
    // 12345 hundredths are cut to 123, and 4000 are row 40, which turns into 480 - 40 - 1 = 439.
    EXPECT_EQ(touch.x, 123.0f);
    EXPECT_EQ(touch.y, 480.0f - 40 - 1);
    EXPECT_EQ(touch.phase, kTouchBegan);
    // The message handle is closed exactly once. The fake gives out 0 as its first handle, so 0
    // must not be taken for a missing one.
    EXPECT_EQ(fake.closedTouchHandles, std::vector<intptr_t>{0});
}

TEST_F(TouchInputTest, PhasesByFlag)
{
    struct Case
    {
        uint32_t flags;
        int32_t phase; // -1: dropped
    };
    // With several flags set, down wins over up and up wins over move; a point with none of them
    // is dropped.
    const Case cases[] = {
        {TOUCHEVENTF_DOWN | TOUCHEVENTF_UP, kTouchBegan},
        {TOUCHEVENTF_UP | TOUCHEVENTF_MOVE, kTouchEnded},
        {TOUCHEVENTF_MOVE, kTouchMoved},
        {0, -1},
    };
    uint32_t id = 1;
    for (const Case& c : cases)
    {
        tracker->ResetAll();
        // A point that is not yet down can only begin; feed the ones after a down.
        if (c.phase != kTouchBegan && c.phase != -1)
            Touch({Point(id, 1000, 1000, TOUCHEVENTF_DOWN | TOUCHEVENTF_PRIMARY, 1)});
        // The new frame separates the first contact from the flag under test, so that the phase
        // seen is that of the second message.
        tracker->AdvanceFrame();
        Touch({Point(id, 2000, 1000, c.flags | TOUCHEVENTF_PRIMARY, 2)});
        if (c.phase < 0)
        {
            EXPECT_EQ(GetTouchCount(), 0) << c.flags;
        }
        else
        {
            ASSERT_EQ(GetTouchCount(), 1) << c.flags;
            EXPECT_EQ(TouchAt(0).phase, c.phase) << c.flags;
        }
        ++id;
    }
}

TEST_F(TouchInputTest, PointsLeftOfThePrimaryMonitorRoundDown)
{
    // The view is a window on a monitor left of the primary one, at screen x -1000.
    fake.windowX = -1000;
    struct Case
    {
        int32_t hundredths;
        float x;
    };
    // -99950 hundredths are -999.5, which must become -1000 and so x 0. Cutting toward zero would
    // give -999 and put the point one pixel too far right.
    for (const Case& c : {Case{-99950, 0}, Case{-99850, 1}, Case{-99800, 2}})
    {
        tracker->ResetAll();
        Touch({Point(1, c.hundredths, 0, TOUCHEVENTF_DOWN | TOUCHEVENTF_PRIMARY)});
        ASSERT_EQ(GetTouchCount(), 1);
        EXPECT_EQ(TouchAt(0).x, c.x) << c.hundredths;
    }
}

TEST_F(TouchInputTest, MultiTouchDecidesWhichPointsApply)
{
    // The primary point stands second on purpose: simply taking the first point would give x 100
    // and not 200.
    const std::vector<TouchInput> points = {Point(1, 10000, 10000, TOUCHEVENTF_DOWN),
                                            Point(2, 20000, 10000, TOUCHEVENTF_DOWN | TOUCHEVENTF_PRIMARY),
                                            Point(3, 30000, 10000, TOUCHEVENTF_DOWN)};
    SetMultiTouchEnabled(false);
    ASSERT_FALSE(IsMultiTouchEnabled());
    Touch(points);
    ASSERT_EQ(GetTouchCount(), 1);
    EXPECT_EQ(TouchAt(0).x, 200.0f);

    tracker->ResetAll();
    SetMultiTouchEnabled(true);
    Touch(points);
    EXPECT_EQ(GetTouchCount(), 3);
}

TEST_F(TouchInputTest, AtMost32PointsAreRead)
{
    SetMultiTouchEnabled(true);
    std::vector<TouchInput> points;
    for (uint32_t i = 0; i < 40; ++i)
        points.push_back(Point(i + 1, int32_t(i) * 1000, 0, TOUCHEVENTF_DOWN));
    // The message announces 40 points, but reading stops at 32 and the remaining 8 never reach the
    // tracker.
    Touch(points);
    EXPECT_EQ(fake.touchPointsRead, 32u);
    EXPECT_EQ(GetActiveTouchCount(), 32);
}

TEST_F(TouchInputTest, WithoutTheEntryPointsOrABackEndTouchIsIgnored)
{
    fake.table.getTouchInputInfo = nullptr;
    Touch({Point(1, 100, 100, TOUCHEVENTF_DOWN | TOUCHEVENTF_PRIMARY)});
    EXPECT_EQ(GetTouchCount(), 0);
    // Without the read function the message is left alone, so its handle is not closed either.
    EXPECT_TRUE(fake.closedTouchHandles.empty());

    // TearDown destroys the back end once more, so the call must do nothing when there is none.
    DestroyPlatformInput();
    EXPECT_FALSE(IsTouchSupported());
    EXPECT_EQ(GetTouchCount(), 0);
    EXPECT_FALSE(IsMultiTouchEnabled());
}

TEST_F(TouchInputTest, RegistrationAndDigitizer)
{
    LogCapture log;
    RegisterTouchWindow(fake.window);
    EXPECT_TRUE(LogCapture::Records().empty());
    fake.touchRegistrationError = 5;
    RegisterTouchWindow(fake.window);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kRegisterTouchWindowErrorLine);

    // Asked once and kept.
    fake.metrics[SM_DIGITIZER] = 0xC1;
    EXPECT_TRUE(IsTouchInputSupported());
    fake.metrics[SM_DIGITIZER] = 0;
    EXPECT_TRUE(IsTouchInputSupported());
}

TEST_F(TouchInputTest, PointsPostedByTheWindowLayer)
{
    ResetTouchInputSource();
    fake.table.getTouchInputInfo = ReadTouchInputInfo;
    fake.table.closeTouchInputHandle = CloseTouchInput;
    // Sends one point through the posting source and the message handler, and gives the handle
    // back so that the test can try it again once it is closed.
    auto post = [&](uint32_t id, TouchEventKind kind, double x, uint32_t time) {
        const intptr_t handle = PostTouchPoint(id, kind, x, 10.0, time);
        HandleTouchMessage(fake.window, WM_TOUCH, 1, handle);
        return handle;
    };
    SetMultiTouchEnabled(false);
    const intptr_t first = post(1, TouchEventKind::Begin, 12.345, 5);
    post(2, TouchEventKind::Begin, 50.0, 6); // not the primary finger: skipped
    ASSERT_EQ(GetTouchCount(), 1);
    EXPECT_EQ(TouchAt(0).x, 12.0f);
    // Read once; the handle is closed afterwards.
    TouchInput point;
    EXPECT_EQ(ReadTouchInputInfo(first, 1, &point, sizeof(point)), kErrorInvalidHandle);

    tracker->AdvanceFrame();
    post(1, TouchEventKind::Update, 20.0, 7);
    ASSERT_EQ(GetTouchCount(), 1);
    EXPECT_EQ(TouchAt(0).phase, kTouchMoved);
    post(1, TouchEventKind::End, 20.0, 8);
    EXPECT_EQ(TouchAt(0).phase, kTouchEnded);

    // With the primary finger lifted and another still down, no finger is primary.
    const intptr_t third = PostTouchPoint(3, TouchEventKind::Begin, 1.0, 1.0, 9);
    ASSERT_EQ(ReadTouchInputInfo(third, 1, &point, sizeof(point)), 0);
    EXPECT_EQ(point.flags, TOUCHEVENTF_DOWN);
    EXPECT_EQ(point.x, 100);
}

uintptr_t Point16(int16_t x, int16_t y)
{
    // Each half goes through uint16_t, or the sign of a negative x would spill into y: -5 must
    // stay 0xFFFB.
    return uintptr_t(uint16_t(x)) | (uintptr_t(uint16_t(y)) << 16);
}

TEST(DispatchWindowMessageTest, TouchMadeMouseMessagesStayOutOfTheClientArea)
{
    FakeInputWindowSystem fake;
    void* other = reinterpret_cast<void*>(uintptr_t(0x5000));
    constexpr uintptr_t kPen = 0xFF515780;
    struct Case
    {
        const char* name;
        void* window;
        uint32_t style;
        uintptr_t extraInfo;
        uintptr_t point;
        bool dispatched;
    };
    // The client area is 640 wide, so x 640 is the first column outside it and the click goes
    // through. Without a caption the position no longer helps: the point at -5, -5 is held back
    // too. The extra info 0xFF515600 does not match, and a message for another window is passed on
    // even with the pen value.
    const Case cases[] = {
        {"pen click in the client area", fake.window, WS_CAPTION, kPen, Point16(10, 10), false},
        {"pen click on the title bar", fake.window, WS_CAPTION, kPen, Point16(10, -12), true},
        {"pen click left of the window", fake.window, WS_CAPTION, kPen, Point16(-5, 10), true},
        {"pen click right of the window", fake.window, WS_CAPTION, kPen, Point16(640, 10), true},
        {"pen click on a borderless window", fake.window, 0, kPen, Point16(-5, -5), false},
        {"mouse click", fake.window, WS_CAPTION, 0, Point16(10, 10), true},
        {"almost the signature", fake.window, 0, 0xFF515600, Point16(10, 10), true},
        {"pen click on another window", other, 0, kPen, Point16(10, 10), true},
    };
    for (const Case& c : cases)
    {
        fake.style = c.style;
        fake.dispatched.clear();
        WindowMessage message;
        message.window = c.window;
        message.message = WM_LBUTTONDOWN;
        message.lParam = intptr_t(c.point);
        message.extraInfo = c.extraInfo;
        EXPECT_EQ(DispatchWindowMessage(message), c.dispatched) << c.name;
        // The return value and the list kept by the fake must agree: a message reported as held
        // back must not have been passed on.
        EXPECT_EQ(fake.dispatched.size(), c.dispatched ? 1u : 0u) << c.name;
    }
}

} // namespace
