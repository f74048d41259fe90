#include "input/InputTestSupport.h"
#include "platform/hid/HidDeviceChanges.h"
#include "input/backend/PlatformInput.h"
#include "platform/windows/FakeInputWindowSystem.h"
#include "platform/windows/KeyCodeTable.h"

#include <string>

namespace
{

intptr_t Point(int16_t x, int16_t y)
{
    return intptr_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16));
}

} // namespace

// The window procedure's input step over the fake window, with a back end.
class WindowMessageInputTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        CreatePlatformInput(fake.window);
        ASSERT_TRUE(HasPlatformInput());
        SetInputFocus(true);
        // Every test starts without a capture.
        Send(WM_CAPTURECHANGED);
        fake.captures.clear();
        fake.captureReleases = 0;
    }
    void TearDown() override
    {
        DestroyPlatformInput();
        InputTest::TearDown();
    }
    intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        consumed = false;
        return HandleInputMessage(fake.window, message, wParam, lParam, consumed);
    }

    FakeInputWindowSystem fake;
    bool consumed = false;
};

TEST_F(WindowMessageInputTest, EveryPressHoldsTheCaptureUntilItsRelease)
{
    Send(WM_LBUTTONDOWN);
    Send(WM_LBUTTONDOWN);
    EXPECT_TRUE(input->IsKeyHeld(323));
    EXPECT_EQ(fake.captures.size(), 1u);
    Send(WM_LBUTTONUP);
    EXPECT_FALSE(input->IsKeyHeld(323));
    EXPECT_EQ(fake.captured, fake.window);
    Send(WM_LBUTTONUP);
    EXPECT_EQ(fake.captured, nullptr);

    // A double-click counts as one more press.
    Send(WM_RBUTTONDOWN);
    Send(WM_RBUTTONDBLCLK);
    EXPECT_TRUE(input->IsKeyHeld(324));
    EXPECT_EQ(fake.captures.size(), 2u);
    // The system took the capture away: the next release releases nothing,
    // and the press after it captures again.
    fake.captured = nullptr;
    Send(WM_CAPTURECHANGED);
    const int releases = fake.captureReleases;
    Send(WM_RBUTTONUP);
    EXPECT_FALSE(input->IsKeyHeld(324));
    EXPECT_EQ(fake.captureReleases, releases);
    Send(WM_MBUTTONDOWN);
    EXPECT_TRUE(input->IsKeyHeld(325));
    EXPECT_EQ(fake.captures.size(), 3u);
    EXPECT_EQ(fake.captured, fake.window);
    Send(WM_MBUTTONUP);
    EXPECT_EQ(fake.captured, nullptr);

    // Capturing another window moves the capture there.
    void* other = reinterpret_cast<void*>(uintptr_t(0x2000));
    CaptureMouse(fake.window);
    CaptureMouse(other);
    EXPECT_EQ(fake.captured, other);
    ReleaseMouseCapture();
    EXPECT_EQ(fake.captured, nullptr);
}

TEST_F(WindowMessageInputTest, ExtraButtonsByTheHighWord)
{
    struct Case
    {
        uint32_t message;
        uint16_t button;
        int32_t key;
    };
    const Case cases[] = {{WM_XBUTTONDOWN, 1, 326}, {WM_XBUTTONDBLCLK, 2, 327}, {WM_XBUTTONDOWN, 3, 0}};
    for (const Case& c : cases)
    {
        fake.captures.clear();
        Send(c.message, uintptr_t(c.button) << 16);
        EXPECT_EQ(fake.captures.size(), c.key ? 1u : 0u) << c.button;
        if (!c.key)
        {
            EXPECT_FALSE(input->IsKeyHeld(326) || input->IsKeyHeld(327));
            continue;
        }
        EXPECT_TRUE(input->IsKeyHeld(c.key));
        Send(WM_XBUTTONUP, uintptr_t(c.button) << 16);
        EXPECT_FALSE(input->IsKeyHeld(c.key));
    }
}

TEST_F(WindowMessageInputTest, MessagesThatReturnAtOnceAndMessagesThatGoOn)
{
    // The wheel comes from raw input; its message is only consumed.
    EXPECT_EQ(Send(WM_MOUSEWHEEL, 120u << 16), 0);
    EXPECT_TRUE(consumed);
    EXPECT_EQ(input->GetScrollDeltaY(), 0.0f);

    // Keys become pending changes of the back end.
    EXPECT_EQ(Send(WM_KEYDOWN, uintptr_t('A'), 0), 0);
    EXPECT_FALSE(consumed);
    ASSERT_EQ(GetPlatformInput()->GetPendingKeys().size(), 1u);
    EXPECT_EQ(GetPlatformInput()->GetPendingKeys()[0].code, KeyCodeFromVirtualKey('A'));

    // Tab is no typed text; a letter is.
    Send(WM_CHAR, 9);
    Send(WM_CHAR, 'q');
    Send(WM_DEADCHAR, 'x');
    EXPECT_EQ(std::string(input->GetTypedText().c_str()), "q");

    // A device change of another interface class is not a controller's.
    DeviceInterfaceBroadcast broadcast;
    MakeHidDeviceBroadcast("/dev/hidraw0", broadcast);
    broadcast.classId.data1 ^= 1;
    EXPECT_EQ(Send(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<intptr_t>(&broadcast)), 0);
    broadcast.classId = GetHidInterfaceClass();
    EXPECT_EQ(Send(WM_DEVICECHANGE, 0x0007, reinterpret_cast<intptr_t>(&broadcast)), 0);
    // A HID arrival goes to the back end, which answers 1.
    EXPECT_EQ(Send(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<intptr_t>(&broadcast)), 1);
    EXPECT_FALSE(consumed);
}

TEST_F(WindowMessageInputTest, PointerMovesSetTheViewPosition)
{
    Send(WM_MOUSEMOVE, 0, Point(10, 20));
    EXPECT_FLOAT_EQ(input->GetMouseX(), 10.0f);
    EXPECT_FLOAT_EQ(input->GetMouseY(), 459.0f);
    // Coordinates are signed: left of the window is negative.
    Send(WM_MOUSEMOVE, 0, Point(-1, 0));
    EXPECT_FLOAT_EQ(input->GetMouseX(), -1.0f);
    // A point that cannot be converted leaves the position alone.
    fake.clientToScreenError = kErrorInvalidHandle;
    Send(WM_MOUSEMOVE, 0, Point(30, 30));
    EXPECT_FLOAT_EQ(input->GetMouseX(), -1.0f);
}

TEST_F(WindowMessageInputTest, WithoutABackEndButtonsStillCount)
{
    DestroyPlatformInput();
    Send(WM_KEYDOWN, uintptr_t('A'), 0);
    Send(WM_LBUTTONDOWN);
    EXPECT_TRUE(input->IsKeyHeld(323));
    Send(WM_LBUTTONUP);
    DeviceInterfaceBroadcast broadcast;
    MakeHidDeviceBroadcast("/dev/hidraw0", broadcast);
    EXPECT_EQ(Send(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<intptr_t>(&broadcast)), 0);
}
