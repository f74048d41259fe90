/*
 * Feeds window messages to BuildInputEvent and checks the type, position, button, key code,
 * character and modifiers of the event that comes out. The builder works from the mouse position
 * in the InputManager, the installed display height and the system key states, so the fixture sets
 * these up before a test and takes them down after it. One test goes on to the event queue, which
 * ignored events must not enter. A last test checks the key code table alone.
 */
#include "input/InputDisplay.h"
#include "input/InputEventQueue.h"
#include "input/InputManager.h"
#include "input/backend/InputEventRecords.h"
#include "platform/windows/KeyCodeTable.h"
#include "platform/windows/WindowMessages.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{

constexpr int32_t kHeight = 480;
const InputDisplayQueries kDisplay = {[] { return kHeight; }, nullptr};

uintptr_t HighWord(int16_t value)
{
    // The inner cast to uint16_t keeps a negative value from filling the bits above the word: -120
    // becomes 0xFF88 and then 0xFF880000, as a wheel message carries it.
    return uintptr_t(uint16_t(value)) << 16;
}

class InputEventRecordsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InputManager::InitType();
        input.emplace(MemoryCategory::Default, 0);
        SetManager(kInputManagerSlot, &*input);
        SetInputDisplayQueries(&kDisplay);
        CreateInputEventQueue();
        GetInputEventQueue()->Clear();
    }
    void TearDown() override
    {
        GetInputEventQueue()->Clear();
        // Key states live outside the fixture, so a key left down here would show up in the
        // modifiers of the next test.
        for (int32_t vk : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN, VK_CAPITAL})
            SetSystemKeyState(vk, false);
        SetInputDisplayQueries(nullptr);
        // The slot points into the optional, so it is emptied before reset() destroys the manager.
        SetManager(kInputManagerSlot, nullptr);
        input.reset();
    }
    InputEvent Build(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        InputEvent e(5);
        BuildInputEvent(e, message, wParam, lParam);
        return e;
    }
    // A mouse message at a new position, so that it is not a repeat of the last one.
    InputEvent MouseAt(float x, float y, uint32_t message, uintptr_t wParam = 0)
    {
        input->SetMousePosition(x, y);
        return Build(message, wParam);
    }
    std::optional<InputManager> input;
};

TEST_F(InputEventRecordsTest, MouseMessages)
{
    InputEvent e = MouseAt(30, 100, WM_MOUSEMOVE);
    EXPECT_EQ(e.type, kInputMouseMove);
    // The vertical position is flipped against the display height.
    EXPECT_EQ(e.mouseX, 30.0f);
    EXPECT_EQ(e.mouseY, float(kHeight - 100));
    EXPECT_EQ(e.pressure, 1.0f);
    EXPECT_EQ(e.displayIndex, 0);
    // The same position again is no motion.
    EXPECT_EQ(Build(WM_MOUSEMOVE).type, kInputIgnore);
    e = MouseAt(35, 90, WM_MOUSEMOVE);
    // Going up from y 100 to y 90 raises the flipped position from 380 to 390, hence a positive
    // vertical delta of 10.
    EXPECT_EQ(e.deltaX, 5.0f);
    EXPECT_EQ(e.deltaY, 10.0f);

    struct Case
    {
        uintptr_t held;
        int32_t button;
    };
    float x = 40;
    // The middle button adds 2 to the number of the left or right one: left with middle gives 0 +
    // 2 = 2, the same as middle alone, and right with middle gives 1 + 2 = 3.
    for (const Case& c : {Case{MK_LBUTTON, 0}, Case{MK_RBUTTON, 1}, Case{MK_MBUTTON, 2},
                          Case{MK_LBUTTON | MK_MBUTTON, 2}, Case{MK_RBUTTON | MK_MBUTTON, 3}})
    {
        // x grows by one in each round, since an unchanged position would be ignored as no motion.
        // The last round leaves 44 as the previous x.
        e = MouseAt(x++, 0, WM_MOUSEMOVE, c.held);
        EXPECT_EQ(e.type, kInputMouseDrag) << c.held;
        EXPECT_EQ(e.button, c.button) << c.held;
        EXPECT_EQ(e.clickCount, 0) << c.held;
    }

    struct Button
    {
        uint32_t message;
        int32_t type, button, clicks;
    };
    for (const Button& b :
         {Button{WM_LBUTTONDOWN, kInputMouseDown, 0, 1}, Button{WM_LBUTTONUP, kInputMouseUp, 0, 1},
          Button{WM_LBUTTONDBLCLK, kInputMouseDown, 0, 2}, Button{WM_RBUTTONUP, kInputMouseUp, 1, 1},
          Button{WM_MBUTTONDBLCLK, kInputMouseDown, 2, 2}})
    {
        // Unlike a move, a click at an unchanged position is still an event. A double click comes
        // out as a press with a click count of 2.
        e = Build(b.message);
        EXPECT_EQ(e.type, b.type) << b.message;
        EXPECT_EQ(e.button, b.button) << b.message;
        EXPECT_EQ(e.clickCount, b.clicks) << b.message;
    }
    // The extra buttons are key states only.
    EXPECT_EQ(Build(WM_XBUTTONDOWN).type, kInputIgnore);
    EXPECT_EQ(Build(WM_XBUTTONUP).type, kInputIgnore);

    // The wheels: three per notch, the vertical one negated; the previous position stays.
    e = MouseAt(200, 200, WM_MOUSEWHEEL, HighWord(240));
    EXPECT_EQ(e.type, kInputScrollWheel);
    // 240 is two notches of 120, so 2 * 3 = 6 with the sign turned; the horizontal -120 below
    // keeps its sign and gives -3.
    EXPECT_EQ(e.deltaY, -6.0f);
    EXPECT_EQ(e.deltaX, 0.0f);
    e = Build(WM_MOUSEHWHEEL, HighWord(-120));
    EXPECT_EQ(e.deltaX, -3.0f);
    e = Build(WM_LBUTTONDOWN);
    // Had the wheel messages stored their position, this delta would be 0. It is measured from the
    // last drag, so 200 - 44 = 156.
    EXPECT_EQ(e.deltaX, 200.0f - 44.0f);
}

TEST_F(InputEventRecordsTest, KeyAndCharacterMessages)
{
    struct Case
    {
        uint32_t message;
        uintptr_t virtualKey;
        intptr_t lParam;
        int32_t type;
        uint16_t keyCode;
        bool functionKey;
    };
    // The extended bit of lParam tells right from left for Control and Alt: 305 and 307 with it,
    // 306 and 308 without. F5 is the fifth key of a run that starts at 282, so it gets 286.
    const Case cases[] = {
        {WM_KEYDOWN, VK_F5, 0, kInputKeyDown, 286, true},
        {WM_KEYDOWN, 'A', 0, kInputKeyDown, 97, false},
        {WM_KEYUP, VK_CONTROL, intptr_t(kKeyExtendedBit), kInputKeyUp, 305, true},
        {WM_KEYDOWN, VK_CONTROL, 0, kInputKeyDown, 306, true},
        {WM_SYSKEYDOWN, VK_MENU, intptr_t(kKeyExtendedBit), kInputKeyDown, 307, true},
        {WM_SYSKEYUP, VK_MENU, 0, kInputKeyUp, 308, true},
        {WM_KEYDOWN, VK_LEFT, 0, kInputKeyDown, 276, true},
        {WM_KEYDOWN, VK_BACK, 0, kInputKeyDown, 8, true},
        {WM_KEYDOWN, VK_OEM_1, 0, kInputKeyDown, 59, false},
        // Shift alone has no key code; its state shows only in the modifiers.
        {WM_KEYDOWN, VK_SHIFT, 0, kInputIgnore, 0, false},
    };
    for (const Case& c : cases)
    {
        const InputEvent e = Build(c.message, c.virtualKey, c.lParam);
        EXPECT_EQ(e.type, c.type) << c.virtualKey;
        EXPECT_EQ(e.keyCode, c.keyCode) << c.virtualKey;
        EXPECT_EQ((e.modifiers & kModifierFunctionKey) != 0, c.functionKey) << c.virtualKey;
        EXPECT_EQ(e.pressure, 0.0f);
        EXPECT_EQ(e.repeat, 0);
    }
    EXPECT_EQ(Build(WM_KEYDOWN, 'A', intptr_t(kKeyPreviousStateBit)).repeat, 1);

    struct Char
    {
        uint16_t unit;
        int32_t type;
        uint16_t character;
    };
    // Carriage return is turned into line feed, 13 to 10. Backspace, escape and 127 give an
    // ignored event whose character field is filled all the same, so a reader has to look at the
    // type first.
    for (const Char& c :
         {Char{13, kInputKeyDown, 10}, Char{8, kInputIgnore, 8}, Char{9, kInputKeyDown, 9},
          Char{10, kInputKeyDown, 10}, Char{27, kInputIgnore, 27}, Char{127, kInputIgnore, 127},
          Char{'x', kInputKeyDown, 'x'}, Char{0x20AC, kInputKeyDown, 0x20AC}})
    {
        const InputEvent e = Build(WM_CHAR, c.unit);
        EXPECT_EQ(e.type, c.type) << c.unit;
        EXPECT_EQ(e.character, c.character) << c.unit;
        EXPECT_EQ(e.keyCode, 0) << c.unit;
    }
    // A character message of a released key carries nothing.
    EXPECT_EQ(Build(WM_CHAR, 'x', intptr_t(kKeyTransitionBit)).type, kInputIgnore);
    EXPECT_EQ(Build(WM_DEADCHAR, '^').type, kInputIgnore);
}

TEST_F(InputEventRecordsTest, ModifiersComeFromTheKeyboardStateUnlessTheEventIsIgnored)
{
    SetSystemKeyState(VK_SHIFT, true);
    SetSystemKeyState(VK_MENU, true);
    SetSystemKeyState(VK_RWIN, true);
    SetSystemKeyState(VK_CAPITAL, true);
    EXPECT_EQ(Build(WM_KEYDOWN, 'A').modifiers,
              kModifierShift | kModifierAlt | kModifierCommand | kModifierCapsLock);
    // The keys are still down here, but an ignored event leaves its modifiers at 0.
    EXPECT_EQ(Build(WM_DEADCHAR, 'A').modifiers, 0);
    SetSystemKeyState(VK_SHIFT, false);
    SetSystemKeyState(VK_CONTROL, true);
    EXPECT_EQ(Build(WM_KEYDOWN, 'A').modifiers,
              kModifierControl | kModifierAlt | kModifierCommand | kModifierCapsLock);
}

TEST_F(InputEventRecordsTest, QueueTakesOnlyEventsWithInput)
{
    input->SetMousePosition(1, 1);
    // Two of the four messages stay out: the second move repeats the position of the first, and
    // 0x0010 builds no input event. That puts the character at index 1.
    QueueWindowInputEvent(nullptr, WM_MOUSEMOVE, 0, 0);
    QueueWindowInputEvent(nullptr, WM_MOUSEMOVE, 0, 0);
    QueueWindowInputEvent(nullptr, WM_CHAR, 'q', 0);
    QueueWindowInputEvent(nullptr, 0x0010, 0, 0);
    ASSERT_EQ(GetInputEventQueue()->Count(), 2u);
    EXPECT_EQ(GetInputEventQueue()->At(0).type, kInputMouseMove);
    EXPECT_EQ(GetInputEventQueue()->At(1).character, 'q');
}

TEST(KeyCodeTableTest, RangesAndSharedEntries)
{
    InitKeyCodeTable();
    struct Case
    {
        int32_t virtualKey;
        int32_t keyCode;
    };
    // Digits, letters and keypad digits are runs checked at both ends, and F15 is 282 + 14 = 296.
    // Numbers outside the range of virtual keys, 256 and -1, must give 0 too. VK_MENU is 0 as
    // well, so the 307 and 308 of the event test cannot come from a plain lookup here.
    for (const Case& c : {Case{'0', 48},        Case{'9', 57},         Case{'A', 97},
                          Case{'Z', 122},       Case{VK_NUMPAD0, 256}, Case{VK_NUMPAD0 + 9, 265},
                          Case{VK_F1, 282},     Case{VK_F15, 296},     Case{VK_F10, 291},
                          Case{VK_OEM_3, 96},   Case{VK_OEM_8, 96},    Case{VK_OEM_5, 92},
                          Case{VK_OEM_102, 92}, Case{VK_CONTROL, 306}, Case{VK_LCONTROL, 306},
                          Case{VK_SHIFT, 0},    Case{VK_MENU, 0},      Case{VK_RETURN, 13},
                          Case{0xFF, 0},        Case{256, 0},          Case{-1, 0}})
        EXPECT_EQ(KeyCodeFromVirtualKey(c.virtualKey), c.keyCode) << c.virtualKey;
}

} // namespace
