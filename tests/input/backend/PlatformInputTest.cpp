/*
 * Drives the platform input back end through a fake window system: raw mouse records, key
 * messages, controller states and cursor positions go in, and the tests read what reaches the
 * InputManager. Raw motion, wheel steps and key changes pile up in the back end until a frame
 * begins, and only an active back end hands them over. Checks on the accumulators or the pending
 * keys themselves therefore come before the hand-off. Failures are checked through the line
 * numbers of captured log records.
 */
#include "input/backend/PlatformInput.h"

#include "core/memory/NewTagged.h"
#include "input/InputTestSupport.h"
#include "platform/windows/FakeInputWindowSystem.h"
#include "platform/windows/KeyCodeTable.h"
#include "platform/windows/RawInputSource.h"
#include "support/LogCapture.h"

#include <string>
#include <vector>

namespace
{

// A release is told by the transition bit set here and not by the message number, so Key() can
// send WM_KEYDOWN for presses and releases alike.
intptr_t KeyParam(bool released, bool extended = false, bool context = false)
{
    return intptr_t((released ? kKeyTransitionBit : 0) | (extended ? kKeyExtendedBit : 0) |
                    (context ? kKeyContextBit : 0));
}

RawInputMouseRecord MouseRecord(int32_t x, int32_t y, uint16_t buttonFlags = 0, int16_t wheel = 0,
                                uint16_t flags = MOUSE_MOVE_RELATIVE, uint32_t type = RIM_TYPEMOUSE)
{
    RawInputMouseRecord record;
    record.header.type = type;
    record.header.size = sizeof(record);
    record.mouse.flags = flags;
    record.mouse.buttonFlags = buttonFlags;
    record.mouse.buttonData = uint16_t(wheel);
    record.mouse.lastX = x;
    record.mouse.lastY = y;
    return record;
}

std::vector<int> LoggedLines()
{
    std::vector<int> lines;
    for (const LogCapture::Record& r : LogCapture::Records())
        lines.push_back(r.line);
    return lines;
}

// A back end created for the fake window and given the focus.
class PlatformInputTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        CreatePlatformInput(fake.window);
        ASSERT_TRUE(HasPlatformInput());
        backEnd = GetPlatformInput();
        // Without the focus the back end goes on collecting but BeginFrame delivers nothing, so
        // the fixture activates it.
        SetInputFocus(true);
    }
    void TearDown() override
    {
        // Shell queries installed by a test would otherwise stay in force for later ones, such as
        // the application state that discards each frame.
        SetInputShellQueries(nullptr);
        DestroyPlatformInput();
        InputTest::TearDown();
    }
    void Raw(const RawInputMouseRecord& record)
    {
        backEnd->HandleRawInput(fake.window, WM_INPUT, 0, fake.AddRawRecord(record));
    }
    void Key(int32_t virtualKey, intptr_t lParam)
    {
        backEnd->HandleKeyMessage(fake.window, WM_KEYDOWN, uintptr_t(virtualKey), lParam);
    }

    FakeInputWindowSystem fake;
    PlatformInput* backEnd = nullptr;
};

TEST_F(PlatformInputTest, RawMotionIsHalvedWithTheVerticalAxisTurned)
{
    Raw(MouseRecord(4, 4));
    PlatformInputBeginFrame();
    EXPECT_FLOAT_EQ(input->GetMouseDeltaX(), 2.0f);
    EXPECT_FLOAT_EQ(input->GetMouseDeltaY(), -2.0f);

    // Records add up before the halving: (5 - 3) / 2 = 1 across and -(0 + 6) / 2 = -3 upward.
    Raw(MouseRecord(5, 0));
    Raw(MouseRecord(-3, 6));
    PlatformInputBeginFrame();
    EXPECT_FLOAT_EQ(input->GetMouseDeltaX(), 1.0f);
    EXPECT_FLOAT_EQ(input->GetMouseDeltaY(), -3.0f);

    // The accumulators start again after each hand-off.
    PlatformInputBeginFrame();
    EXPECT_EQ(input->GetMouseDeltaX(), 0.0f);
    EXPECT_EQ(input->GetMouseDeltaY(), 0.0f);
}

TEST_F(PlatformInputTest, RawRecordKindsAndWheelSteps)
{
    struct Case
    {
        const char* name;
        std::vector<RawInputMouseRecord> records;
        float motionX, scrollX, scrollY;
    };
    // Each wheel record counts as one step by its sign, whatever its size: 120 gives 1, 360 gives
    // 1, and three records of 40 give 3. An absolute record adds its wheel step but no motion,
    // since its 300 is a position and not a distance. Records of other device types add nothing.
    const Case cases[] = {
        {"notch up", {MouseRecord(0, 0, RI_MOUSE_WHEEL, 120)}, 0, 0, 1},
        {"notch down", {MouseRecord(0, 0, RI_MOUSE_WHEEL, -120)}, 0, 0, -1},
        {"three small steps", {MouseRecord(0, 0, RI_MOUSE_WHEEL, 40), MouseRecord(0, 0, RI_MOUSE_WHEEL, 40),
                               MouseRecord(0, 0, RI_MOUSE_WHEEL, 40)}, 0, 0, 3},
        {"horizontal", {MouseRecord(0, 0, RI_MOUSE_HWHEEL, 360)}, 0, 1, 0},
        {"absolute", {MouseRecord(300, 300, RI_MOUSE_WHEEL, 120, MOUSE_MOVE_ABSOLUTE)}, 0, 0, 1},
        {"keyboard", {MouseRecord(7, 7, RI_MOUSE_WHEEL, 120, 0, RIM_TYPEKEYBOARD)}, 0, 0, 0},
        {"hid", {MouseRecord(7, 7, RI_MOUSE_WHEEL, 120, 0, RIM_TYPEHID)}, 0, 0, 0},
        {"relative", {MouseRecord(8, 0)}, 8, 0, 0},
    };
    for (const Case& c : cases)
    {
        for (const RawInputMouseRecord& record : c.records)
            Raw(record);
        // The accumulators hold the raw sum, so 8 is read here as 8; the halving comes with the
        // hand-off. BeginFrame below also empties them for the next case.
        EXPECT_EQ(backEnd->GetMotionX(), c.motionX) << c.name;
        EXPECT_EQ(backEnd->GetMotionY(), 0.0f) << c.name;
        EXPECT_EQ(backEnd->GetScrollX(), c.scrollX) << c.name;
        EXPECT_EQ(backEnd->GetScrollY(), c.scrollY) << c.name;
        PlatformInputBeginFrame();
        EXPECT_EQ(input->GetScrollDeltaY(), c.scrollY) << c.name;
    }
}

TEST_F(PlatformInputTest, RawRecordsLargerThanTheStackBufferAndReadErrors)
{
    {
        // The system asks for a larger buffer once; the record is read from the heap.
        fake.rawErrors = {kErrorInsufficientBuffer};
        fake.reportedSize = 4096;
        Raw(MouseRecord(3, 0));
        // One read fails and the second succeeds. No frame begins in this test, so the 3 stays in
        // the accumulator and shows further down that failed reads add nothing.
        EXPECT_EQ(fake.rawReads, 2);
        EXPECT_EQ(backEnd->GetMotionX(), 3.0f);
    }
    {
        LogCapture log;
        fake.rawReads = 0;
        // More errors are queued than will be used: the retry gives up after 1000 reads, so a
        // system that keeps asking for a larger buffer cannot hang the caller. Giving up is
        // silent.
        fake.rawErrors.assign(2000, kErrorInsufficientBuffer);
        Raw(MouseRecord(3, 0));
        EXPECT_EQ(fake.rawReads, 1000);
        EXPECT_EQ(backEnd->GetMotionX(), 3.0f);
        EXPECT_TRUE(LogCapture::Records().empty());

        // An error other than the buffer size is logged, and the record is dropped.
        fake.rawErrors = {6};
        Raw(MouseRecord(3, 0));
        EXPECT_EQ(LoggedLines(), std::vector<int>{kRawInputDataErrorLine});
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
        EXPECT_EQ(backEnd->GetMotionX(), 3.0f);
    }
}

TEST_F(PlatformInputTest, RecordsPostedByTheWindowLayer)
{
    ResetRawInputSource();
    fake.table.getRawInputData = ReadRawInputData;
    auto read = [&](intptr_t handle) { backEnd->HandleRawInput(fake.window, WM_INPUT, 0, handle); };
    read(PostRawMouseMotion(4, 4));
    // Two steps of button 4 against one of button 5 leave a vertical scroll of 1; button 7 here
    // and button 6 below leave the horizontal one at 0.
    for (int32_t button : {4, 4, 5, 7})
        read(PostRawMouseButton(button));
    // Button 1 and a motion of zero are not posted, which the handle 0 tells.
    EXPECT_EQ(PostRawMouseButton(1), 0);
    EXPECT_EQ(PostRawMouseMotion(0, 0), 0);
    // A forced size error is answered from a larger buffer.
    ForceRawInputError(kErrorInsufficientBuffer);
    read(PostRawMouseButton(6));
    PlatformInputBeginFrame();
    EXPECT_FLOAT_EQ(input->GetMouseDeltaX(), 2.0f);
    EXPECT_FLOAT_EQ(input->GetMouseDeltaY(), -2.0f);
    EXPECT_EQ(input->GetScrollDeltaY(), 1.0f);
    EXPECT_EQ(input->GetScrollDeltaX(), 0.0f);

    LogCapture log;
    // Posting as many further records as there are slots overwrites this one, so its handle goes
    // stale. The stale read and the one with the forced error 31 are both logged and add no
    // motion.
    const intptr_t old = PostRawMouseMotion(1, 0);
    for (uint32_t i = 0; i < kRawInputRecordSlots; ++i)
        PostRawMouseMotion(1, 0);
    read(old);
    ForceRawInputError(31);
    read(PostRawMouseMotion(1, 0));
    EXPECT_EQ(LoggedLines(), (std::vector<int>{kRawInputDataErrorLine, kRawInputDataErrorLine}));
    EXPECT_EQ(backEnd->GetMotionX(), 0.0f);
    uint32_t size = 64;
    RawInputMouseRecord record;
    EXPECT_EQ(ReadRawInputData(old + 1, 0x10000005, &record, size, sizeof(RawInputHeader)), kErrorInvalidParameter);
}

TEST_F(PlatformInputTest, RawMouseRegistration)
{
    ASSERT_EQ(fake.registrations.size(), 1u);
    EXPECT_EQ(fake.registrations[0].usagePage, 1);
    EXPECT_EQ(fake.registrations[0].usage, 2);
    EXPECT_EQ(fake.registrations[0].flags, 0x100u);
    EXPECT_EQ(fake.registrations[0].target, fake.window);

    void* other = reinterpret_cast<void*>(uintptr_t(0x2000));
    // A new window needs the mouse registered again: the single entry must now name it, or raw
    // input would keep going to the old window.
    SetInputWindow(other, false);
    EXPECT_EQ(fake.registrations[0].target, other);
    EXPECT_EQ(backEnd->GetWindow(), other);

    // A refused registration on rebinding is reported; the back end stays.
    LogCapture log;
    fake.registrationError = 5;
    EXPECT_FALSE(backEnd->SetWindow(false, fake.window));
    EXPECT_EQ(LoggedLines(), std::vector<int>{kSetWindowRawInputErrorLine});
    EXPECT_TRUE(HasPlatformInput());
}

TEST_F(PlatformInputTest, ARefusedRegistrationLeavesNoBackEnd)
{
    DestroyPlatformInput();
    LogCapture log;
    fake.registrationError = 5;
    CreatePlatformInput(fake.window);
    EXPECT_FALSE(HasPlatformInput());
    EXPECT_EQ(GetInputTouchTracker(), nullptr);
    // The inner failure is logged before the outer one: first the refused registration, then the
    // creation that failed because of it.
    EXPECT_EQ(LoggedLines(), (std::vector<int>{kInitRawInputErrorLine, kCreatePlatformInputErrorLine}));
    // Every module operation now does nothing.
    PlatformInputBeginFrame();
    PlatformInputEndFrame();
    SetInputFocus(false);
    DiscardPendingInput();
    EXPECT_FALSE(IsTouchSupported());
}

TEST_F(PlatformInputTest, PendingKeysAreAppliedInOrderUnlessKeyboardIsCaptured)
{
    Key('A', KeyParam(false));
    Key('A', KeyParam(true));
    Key('B', KeyParam(false));
    PlatformInputBeginFrame();
    // A press and a release within one frame must both be seen, although the key ends up not held;
    // applying only the last state would lose the tap.
    EXPECT_TRUE(input->WasKeyPressed(97));
    EXPECT_TRUE(input->WasKeyReleased(97));
    EXPECT_FALSE(input->IsKeyHeld(97));
    EXPECT_TRUE(input->IsKeyHeld(98));

    // With capture flag and switch set, keys are dropped; controllers still arrive.
    input->EndFrame();
    input->SetKeyboardCapture(true);
    input->SetKeyboardCaptureSwitch(true);
    // The test releases its reference after handing the state over but goes on reading it, so the
    // back end has to hold one of its own.
    auto* state = NewTagged<JoystickState>(kPlatformInputCategory, 0);
    state->axes[3] = 0.5f;
    state->pendingButtons.push_back({2, 1});
    backEnd->SetJoystickState(0, state);
    state->Release();
    Key('C', KeyParam(false));
    PlatformInputBeginFrame();
    EXPECT_FALSE(input->IsKeyHeld(99));
    // Slot 0 of the back end is controller 1 in the manager, where number 0 stands for any
    // controller. One press of button 2 therefore sets two key codes.
    EXPECT_FLOAT_EQ(input->GetJoystickAxis(1, 3), 0.5f);
    EXPECT_TRUE(input->IsKeyHeld(GetJoystickButtonKeyCode(1, 2)));
    EXPECT_TRUE(input->IsKeyHeld(GetJoystickButtonKeyCode(0, 2)));
    EXPECT_TRUE(state->pendingButtons.empty());

    // Only one of the two switches: keys arrive again.
    input->SetKeyboardCaptureSwitch(false);
    // The earlier C was dropped and not held back, so it has to be pressed again.
    Key('C', KeyParam(false));
    PlatformInputBeginFrame();
    EXPECT_TRUE(input->IsKeyHeld(99));
}

TEST_F(PlatformInputTest, DiscardingThrowsThePendingInputAway)
{
    Key('A', KeyParam(false));
    Raw(MouseRecord(10, 10));
    DiscardPendingInput();
    PlatformInputBeginFrame();
    EXPECT_FALSE(input->IsKeyHeld(97));
    EXPECT_EQ(input->GetMouseDeltaX(), 0.0f);

    // Application state 2 discards every frame.
    static int32_t state = 2;
    static const InputShellQueries shell{.getApplicationState = [] { return state; }};
    SetInputShellQueries(&shell);
    Key('A', KeyParam(false));
    PlatformInputBeginFrame();
    EXPECT_FALSE(input->IsKeyHeld(97));
    state = 0;
    // Back in state 0 the key is still up: the discarded press is gone and not postponed.
    PlatformInputBeginFrame();
    EXPECT_FALSE(input->IsKeyHeld(97));
}

// A back end whose controller poll fails on request.
class FailingPollInput : public PlatformInput
{
public:
    bool Poll() override { return !failPoll && PlatformInput::Poll(); }
    bool failPoll = true;
};

TEST_F(PlatformInputTest, AFailedPollHoldsTheHandOffBackOneFrame)
{
    // This back end is separate from the one the module holds, so it needs its own Init and
    // activation before it hands anything over.
    FailingPollInput other;
    ASSERT_TRUE(other.Init(fake.window));
    other.SetActive(true);
    other.HandleKeyMessage(fake.window, WM_KEYDOWN, 'A', KeyParam(false));
    other.HandleRawInput(fake.window, WM_INPUT, 0, fake.AddRawRecord(MouseRecord(4, 0)));
    // The failed frame must keep the key and the motion, which both come out of the next update,
    // the motion as 4 / 2 = 2. Clearing the pending input before the poll would lose them.
    EXPECT_FALSE(other.Update(false));
    EXPECT_FALSE(input->IsKeyHeld(97));
    other.failPoll = false;
    EXPECT_TRUE(other.Update(false));
    EXPECT_TRUE(input->IsKeyHeld(97));
    EXPECT_FLOAT_EQ(input->GetMouseDeltaX(), 2.0f);
}

TEST_F(PlatformInputTest, FocusLossReleasesKeysButtonsAndControllers)
{
    auto* state = NewTagged<JoystickState>(kPlatformInputCategory, 0);
    state->axes[1] = -1.0f;
    backEnd->SetJoystickState(0, state);
    state->Release();
    // Only slot 0 has a controller state, so the focus loss releases the buttons of controller 1
    // and the codes shared by any controller, while controller 2 keeps its button.
    const int32_t ownButton = state->buttonKeyCodes[1];
    const int32_t anyButton = GetJoystickButtonKeyCode(0, 1);
    const int32_t otherController = GetJoystickButtonKeyCode(2, 1);
    for (int32_t code : {97, 0, 322, 323, 329, ownButton, anyButton, otherController, 569})
        input->SetKeyState(code, true);
    input->SetJoystickAxis(1, 1, -1.0f);
    Key('B', KeyParam(false));
    Raw(MouseRecord(10, 10));

    SetInputFocus(false);
    for (int32_t code : {97, 0, 322, 323, 329, ownButton, anyButton})
        EXPECT_FALSE(input->IsKeyHeld(code)) << code;
    for (int32_t code : {otherController, 569})
        EXPECT_TRUE(input->IsKeyHeld(code)) << code;
    EXPECT_EQ(input->GetJoystickAxis(1, 1), 0.0f);
    EXPECT_EQ(state->axes[1], 0.0f);
    EXPECT_TRUE(backEnd->GetPendingKeys().empty());

    // Nothing is handed over while inactive, and the next frame has no motion.
    Raw(MouseRecord(10, 10));
    PlatformInputBeginFrame();
    // The sum is 10 and not 20: the motion from before the focus loss was thrown away, while
    // records arriving without the focus still add up. They must not reach the first active frame
    // either, or the mouse would jump there.
    EXPECT_EQ(backEnd->GetMotionX(), 10.0f);
    SetInputFocus(true);
    PlatformInputBeginFrame();
    EXPECT_EQ(input->GetMouseDeltaX(), 0.0f);
    EXPECT_FALSE(input->IsKeyHeld(98));
}

TEST_F(PlatformInputTest, ScreenPointsBecomeViewPositions)
{
    struct Case
    {
        int32_t clientX, clientY;
        int32_t offsetX;
        float scale;
        bool clamp;
        float x, y;
    };
    // A window of 640 x 480 at screen (100, 50).
    const Case cases[] = {
        {9, 0, 10, 1.0f, false, -1, 479},     // one pixel left of the view, top row
        {9, 0, 10, 1.0f, true, 0, 479},       // the same clamped
        {700, -20, 0, 1.0f, true, 640, 480},  // clamped to both upper bounds (inclusive)
        {3, 0, 0, 0.5f, false, 2, 479},       // 1.5 + 0.5 rounds to 2
        {7, 479, 10, 1.0f / 6.0f, false, 0, 0}, // a sum just below 0 still gives 0
        {-1, 480, 0, 1.0f, false, -1, -1},    // below the view
    };
    // The vertical result is 480 - clientY - 1, so the top row is 479 and row 480 gives -1. The
    // horizontal one is (clientX - offsetX) * scale, rounded to a whole pixel: (9 - 10) * 1 = -1.
    // The clamp allows the full size, so row -20 first gives 499 and is then cut to 480.
    for (const Case& c : cases)
    {
        fake.offsetX = c.offsetX;
        fake.scaleX = c.scale;
        float out[2] = {};
        ASSERT_TRUE(ScreenToViewPosition(fake.window, c.clientX + 100, c.clientY + 50, c.clamp, out));
        EXPECT_EQ(out[0], c.x) << c.clientX << "," << c.clientY;
        EXPECT_EQ(out[1], c.y) << c.clientX << "," << c.clientY;
    }

    float out[2];
    EXPECT_FALSE(ScreenToViewPosition(reinterpret_cast<void*>(uintptr_t(0x99)), 0, 0, false, out));
    LogCapture log;
    fake.screenToClientError = 1400;
    EXPECT_FALSE(ScreenToViewPosition(fake.window, 0, 0, false, out));
    EXPECT_EQ(LoggedLines(), std::vector<int>{kScreenToClientErrorLine});
}

TEST_F(PlatformInputTest, TheFrameReadsTheMouseFromTheCursor)
{
    fake.cursorX = 100 + 20;
    fake.cursorY = 50 + 30;
    PlatformInputBeginFrame();
    EXPECT_EQ(input->GetMouseX(), 20.0f);
    // The cursor is at row 80 - 50 = 30 of the client area, and 480 - 30 - 1 = 449.
    EXPECT_EQ(input->GetMouseY(), 480.0f - 30 - 1);

    // Access denied (another desktop is shown) is not worth a log line.
    LogCapture log;
    fake.cursorError = kErrorAccessDenied;
    EXPECT_FALSE(UpdateMousePositionFromCursor());
    EXPECT_TRUE(LogCapture::Records().empty());
    fake.cursorError = 6;
    EXPECT_FALSE(UpdateMousePositionFromCursor());
    EXPECT_EQ(LoggedLines(), std::vector<int>{kCursorPositionErrorLine});
}

TEST_F(PlatformInputTest, KeyMessagesBecomeKeyChanges)
{
    struct Case
    {
        const char* name;
        int32_t virtualKey;
        intptr_t lParam;
        bool leftShift, rightShift;
        std::vector<std::pair<int32_t, int>> changes;
    };
    // A Shift message does not tell the side, so the states of both keys are read and both are
    // reported: in the release case 304 goes up while 303, still down, is sent as pressed. The
    // context bit on left Control, or the extended bit on Alt, adds 313 ahead of the key itself.
    // Keys without a code leave the list empty.
    const Case cases[] = {
        {"main enter", VK_RETURN, KeyParam(false), false, false, {{13, 1}}},
        {"keypad enter", VK_RETURN, KeyParam(false, true), false, false, {{271, 1}}},
        {"shift", VK_SHIFT, KeyParam(true), false, true, {{304, 0}, {303, 1}}},
        {"both shifts", VK_SHIFT, KeyParam(false), true, true, {{304, 1}, {303, 1}}},
        {"right control", VK_CONTROL, KeyParam(false, true), false, false, {{305, 1}}},
        {"left control", VK_CONTROL, KeyParam(true), false, false, {{306, 0}}},
        {"altgr control", VK_CONTROL, KeyParam(false, false, true), false, false, {{313, 1}, {306, 1}}},
        {"right alt", VK_MENU, KeyParam(false, true), false, false, {{313, 1}, {307, 1}}},
        {"left alt", VK_MENU, KeyParam(true), false, false, {{308, 0}}},
        {"oem 3", VK_OEM_3, KeyParam(false), false, false, {{96, 1}}},
        {"oem 8", VK_OEM_8, KeyParam(false), false, false, {{96, 1}}},
        {"oem 5", VK_OEM_5, KeyParam(false), false, false, {{92, 1}}},
        {"oem 102", VK_OEM_102, KeyParam(false), false, false, {{92, 1}}},
        {"no entry", 0x07, KeyParam(false), false, false, {}},
        {"beyond the table", 0x141, KeyParam(false), false, false, {}},
    };
    for (const Case& c : cases)
    {
        SetSystemKeyState(VK_LSHIFT, c.leftShift);
        SetSystemKeyState(VK_RSHIFT, c.rightShift);
        Key(c.virtualKey, c.lParam);
        std::vector<std::pair<int32_t, int>> changes;
        for (const KeyChange& k : backEnd->GetPendingKeys())
            changes.emplace_back(k.code, k.pressed);
        EXPECT_EQ(changes, c.changes) << c.name;
        // This empties the pending list; otherwise the changes of one case would be counted among
        // those of the next.
        backEnd->Update(true);
    }
    SetSystemKeyState(VK_LSHIFT, false);
    SetSystemKeyState(VK_RSHIFT, false);

    // The message number is not looked at: a system key message of F10 counts alike.
    backEnd->HandleKeyMessage(fake.window, WM_SYSKEYDOWN, VK_F10, KeyParam(false));
    ASSERT_EQ(backEnd->GetPendingKeys().size(), 1u);
    EXPECT_EQ(backEnd->GetPendingKeys()[0].code, 291);
    EXPECT_EQ(backEnd->GetPendingKeys()[0].pressed, 1);
}

TEST_F(PlatformInputTest, TypedCharacters)
{
    struct Case
    {
        const char* name;
        std::vector<uint16_t> units;
        std::string text;
    };
    // The pair 0xD83D, 0xDE00 is U+1F600, four bytes in UTF-8. A high half followed by a letter is
    // dropped and must not linger: the next case sends a low half alone and expects no text.
    const Case cases[] = {
        {"tab", {9}, ""},
        {"backspace", {8}, "\x08"},
        {"carriage return", {13}, "\r"},
        {"euro", {0x20AC}, "\xE2\x82\xAC"},
        {"surrogate pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {"unpaired high", {0xD83D, 'a'}, "a"},
        {"unpaired low", {0xDE00}, ""},
        // Control characters between the halves are skipped without breaking the pair.
        {"pair around a control", {0xD83D, 1, 0xDE00}, "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases)
    {
        // Ending the frame empties the typed text, so each case sees only its own.
        input->EndFrame();
        for (uint16_t unit : c.units)
            AddTypedCharacter(unit);
        EXPECT_EQ(std::string(input->GetTypedText().c_str()), c.text) << c.name;
    }
}

TEST_F(PlatformInputTest, RebindingDiscardsAndEndsTheFrame)
{
    Key('A', KeyParam(false));
    input->AppendTypedText("x");
    void* other = reinterpret_cast<void*>(uintptr_t(0x3000));
    RebindInputWindow(other);
    EXPECT_EQ(backEnd->GetWindow(), other);
    EXPECT_TRUE(backEnd->GetPendingKeys().empty());
    EXPECT_TRUE(input->GetTypedText().empty());
}

TEST_F(PlatformInputTest, MouseTrailsAreOffWhileFullScreen)
{
    static int32_t trails = 4;
    static std::vector<int32_t> set;
    set.clear();
    fake.table.getMouseTrails = [](int32_t& count) {
        count = trails;
        return true;
    };
    fake.table.setMouseTrails = [](int32_t count) { set.push_back(count); };
    static const InputShellQueries shell{.getWindowsVersionNumber = [] { return 51; }};
    SetInputShellQueries(&shell);
    // Going full screen reads the 4 and sets 0, and leaving restores the 4. The third call finds
    // nothing to restore, so the list stays at two entries.
    SetInputWindow(fake.window, true);
    SetInputWindow(fake.window, false);
    SetInputWindow(fake.window, false);
    EXPECT_EQ(set, (std::vector<int32_t>{0, 4}));

    // A single trail is no trail; older systems have no setting.
    trails = 1;
    SetInputWindow(fake.window, true);
    SetInputWindow(fake.window, false);
    static const InputShellQueries older{.getWindowsVersionNumber = [] { return 50; }};
    SetInputShellQueries(&older);
    // The count is put back to 4 so that only the version number, 50 against 51, can keep the
    // setting untouched.
    trails = 4;
    SetInputWindow(fake.window, true);
    EXPECT_EQ(set, (std::vector<int32_t>{0, 4}));
}

} // namespace
