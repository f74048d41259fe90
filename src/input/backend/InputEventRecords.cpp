/*
 * Turns one window message into one input event record and pushes it on the event queue. A switch
 * on the message picks the type and marks the event as positioned (mouse), keyed (keyboard) or
 * neither; the later steps fill the fields that mark calls for and clear the others. A step that
 * finds nothing to report sets the type back to ignored, so callers need no separate failure
 * result. Mouse deltas are measured from the position stored by the last move or button event, so
 * messages must be built in the order they arrive.
 */
#include "input/backend/InputEventRecords.h"

#include "input/InputDisplay.h"
#include "input/InputEventQueue.h"
#include "input/InputManager.h"
#include "platform/windows/KeyCodeTable.h"
#include "platform/windows/WindowMessages.h"

namespace
{

// Where the previous mouse event was, for the next one's delta.
float s_PreviousX = 0;
float s_PreviousY = 0;

bool IsDown(int32_t virtualKey)
{
    return (uint16_t(GetSystemKeyState(virtualKey)) & 0x8000u) != 0;
}

int32_t SignedHighWord(uintptr_t value)
{
    // The cast through int16_t keeps the sign: a high word of 0xFF88 gives -120, not 65416.
    return int16_t(uint16_t(value >> 16));
}

bool IsFunctionKey(int32_t virtualKey)
{
    // 0x25 (Left arrow) and 0x70 (F1) pass, 0x41 (A) is below both ranges, and 0xBA is cut out
    // again by the second test.
    const bool inRange = virtualKey >= 0x70 || (virtualKey >= 0x21 && virtualKey <= 0x2F);
    return inRange && !(virtualKey >= 0xBA && virtualKey <= 0xDF);
}

// Type, button and click count of a button message, by message.
struct ButtonMessage
{
    uint32_t message;
    int32_t type;
    int32_t button;
    int32_t clickCount;
};

constexpr ButtonMessage kButtonMessages[] = {
    {WM_LBUTTONDOWN, kInputMouseDown, 0, 1},   {WM_LBUTTONUP, kInputMouseUp, 0, 1},
    {WM_LBUTTONDBLCLK, kInputMouseDown, 0, 2}, {WM_RBUTTONDOWN, kInputMouseDown, 1, 1},
    {WM_RBUTTONUP, kInputMouseUp, 1, 1},       {WM_RBUTTONDBLCLK, kInputMouseDown, 1, 2},
    {WM_MBUTTONDOWN, kInputMouseDown, 2, 1},   {WM_MBUTTONUP, kInputMouseUp, 2, 1},
    {WM_MBUTTONDBLCLK, kInputMouseDown, 2, 2},
};

} // namespace

void BuildInputEvent(InputEvent& event, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    event = InputEvent(0);
    bool positioned = false;
    bool keyed = false;
    event.type = kInputIgnore;

    switch (message)
    {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        event.type = kInputKeyDown;
        keyed = true;
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        event.type = kInputKeyUp;
        keyed = true;
        break;
    case WM_CHAR:
        // A character message that carries the release bit leaves the type at ignored.
        if (!(uint32_t(lParam) & kKeyTransitionBit))
        {
            event.type = kInputKeyDown;
            keyed = true;
        }
        break;
    case WM_MOUSEMOVE:
        event.type = kInputMouseMove;
        // The held buttons combine into one number: left alone gives 0, right 1, middle 2, and
        // right with middle 3.
        event.button = 0;
        if (wParam & MK_RBUTTON)
            event.button = 1;
        if (wParam & MK_MBUTTON)
            event.button |= 2;
        if (wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))
            event.type = kInputMouseDrag;
        event.clickCount = 0;
        positioned = true;
        break;
    case WM_MOUSEWHEEL:
        event.type = kInputScrollWheel;
        // The vertical amount changes sign: a wheel value of 120 gives -3. The horizontal wheel
        // below keeps its sign, so 120 gives +3 there.
        event.deltaY = float(-double(SignedHighWord(wParam)) / kWheelUnitsPerNotch * kScrollPerNotch);
        positioned = true;
        break;
    case WM_MOUSEHWHEEL:
        event.type = kInputScrollWheel;
        event.deltaX = float(double(SignedHighWord(wParam)) / kWheelUnitsPerNotch * kScrollPerNotch);
        positioned = true;
        break;
    default:
        for (const ButtonMessage& row : kButtonMessages)
        {
            if (row.message == message)
            {
                event.type = row.type;
                event.button = row.button;
                event.clickCount = row.clickCount;
                positioned = true;
            }
        }
        break;
    }

    event.modifiers = 0;
    if (event.type != kInputIgnore)
    {
        if (IsDown(VK_SHIFT))
            event.modifiers |= kModifierShift;
        if (IsDown(VK_CONTROL))
            event.modifiers |= kModifierControl;
        if (IsDown(VK_MENU))
            event.modifiers |= kModifierAlt;
        if (IsDown(VK_LWIN) || IsDown(VK_RWIN))
            event.modifiers |= kModifierCommand;
        if (IsDown(VK_CAPITAL))
            event.modifiers |= kModifierCapsLock;
    }

    // The input manager's position has its origin at the bottom left.
    const InputManager* input = GetInputManager();
    event.mouseX = input ? input->GetMouseX() : 0.0f;
    // Flips to a top-left origin: with a height of 600, a manager position of 100 becomes 500.
    event.mouseY = float(GetInputDisplayHeight()) - (input ? input->GetMouseY() : 0.0f);

    if (positioned)
    {
        event.pressure = 1;
        // A wheel event's deltas already hold the scroll amount, so they must not be overwritten
        // here. It also leaves the stored position alone, so the next move still reports the whole
        // distance.
        if (event.type != kInputScrollWheel)
        {
            event.deltaX = event.mouseX - s_PreviousX;
            event.deltaY = event.mouseY - s_PreviousY;
            s_PreviousX = event.mouseX;
            s_PreviousY = event.mouseY;
            if ((event.type == kInputMouseMove || event.type == kInputMouseDrag) && event.deltaX == 0 &&
                event.deltaY == 0)
                event.type = kInputIgnore;
        }
    }
    else
    {
        event.button = 0;
        event.pressure = 0;
        event.deltaX = event.deltaY = 0;
        event.clickCount = 0;
    }

    event.character = 0;
    event.keyCode = 0;
    event.repeat = 0;
    if (!keyed)
        return;
    if (message == WM_CHAR)
    {
        event.character = uint16_t(wParam & 0xFFFF);
        const uint16_t c = event.character;
        // Tab, line feed and carriage return are the control characters that stay; Backspace (8)
        // and the others count as ignored here.
        if (c == 127 || (c < 32 && c != 9 && c != 10 && c != 13))
            event.type = kInputIgnore;
    }
    else
    {
        int32_t virtualKey = int32_t(wParam & 0xFFFF);
        const bool extended = (uint32_t(lParam) & kKeyExtendedBit) != 0;
        // The message names Control and Alt without a side; the extended bit marks the right-hand
        // key. This has to come before the key code lookup, which gets the side-specific key.
        if (virtualKey == VK_CONTROL)
            virtualKey = extended ? VK_RCONTROL : VK_LCONTROL;
        else if (virtualKey == VK_MENU)
            virtualKey = extended ? VK_RMENU : VK_LMENU;
        event.keyCode = uint16_t(KeyCodeFromVirtualKey(virtualKey));
        if (event.keyCode == 0)
            event.type = kInputIgnore;
        if (IsFunctionKey(virtualKey))
            event.modifiers |= kModifierFunctionKey;
    }
    // Key code 8 needs its own test because IsFunctionKey goes by virtual key ranges. For a
    // character message the key code is still 0, so this has no effect there.
    if (event.keyCode == 8)
        event.modifiers |= kModifierFunctionKey;
    if (event.character == 13)
        event.character = 10;
    event.repeat = (uint32_t(lParam) & kKeyPreviousStateBit) ? 1 : 0;
}

void QueueWindowInputEvent(void*, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    InputEvent event;
    // The record is built before the queue is looked up, so the stored mouse position moves on
    // even when there is no queue to take the event.
    BuildInputEvent(event, message, wParam, lParam);
    if (InputEventQueue* queue = GetInputEventQueue())
        queue->Push(event);
}
