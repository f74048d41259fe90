/*
 * Turns touches, or plain button flags, into mouse key states, a pointer position and queued mouse
 * events. EmulateMouseFromTouches writes keys and position into the input manager, then passes the
 * buttons to QueueMouseEventsFromState, which reads position and deltas back from the manager; the
 * state must therefore be written before the events are queued. s_State remembers the buttons,
 * touch count and position of the previous call, and presses, releases, drags and touch deltas
 * come from comparing with it. Events are dropped while there is no event queue.
 */
#include "input/MouseEventSynthesis.h"

#include "input/InputDisplay.h"
#include "input/InputEventQueue.h"
#include "input/InputManager.h"
#include "input/TouchTracker.h"

namespace
{

// Squared motion below which a frame queues no move.
constexpr float kMotionThreshold = 0.000001f;
constexpr int32_t kEmulatedButtonCount = 3;

struct SynthesisState
{
    // Buttons as last given to QueueMouseEventsFromState; each changes only after
    // QueueMouseButtonEvent has run for it.
    bool buttons[2] = {false, false};
    uint32_t activeTouchCount = 0;
    float x = 0, y = 0;
};
SynthesisState s_State;

void Push(const InputEvent& event)
{
    if (InputEventQueue* queue = GetInputEventQueue())
        queue->Push(event);
}

} // namespace

void ResetMouseSynthesisState()
{
    s_State = SynthesisState();
}

// Overwrites the whole event, so callers set type and button afterwards. The click count is the
// largest tap count among the touches read, and at least 1.
void FillMouseEventFromState(int32_t display, InputEvent& event)
{
    event = InputEvent(display);
    const InputManager* input = GetInputManager();
    if (input)
    {
        event.mouseX = input->GetMouseX();
        // The event's y runs the other way from the manager's: with a display height of 1080, a
        // mouse y of 200 becomes 880.
        event.mouseY = float(GetInputDisplayHeight()) - input->GetMouseY();
        event.deltaX = input->GetMouseDeltaX();
        event.deltaY = input->GetMouseDeltaY();
    }
    event.pressure = 1;
    event.clickCount = 1;
    if (const TouchTracker* tracker = GetInputTouchTracker())
    {
        const int32_t active = tracker->GetActiveTouchCount();
        Touch touch;
        for (int32_t i = 0; i < active; ++i)
        {
            if (tracker->GetTouch(i, touch) && touch.tapCount > event.clickCount)
                event.clickCount = touch.tapCount;
        }
    }
}

void QueueMouseButtonEvent(int32_t display, int32_t button, bool down)
{
    InputEvent event;
    FillMouseEventFromState(display, event);
    event.button = button;
    event.type = down ? kInputMouseDown : kInputMouseUp;
    Push(event);
    if (!down)
    {
        InputEvent away(display);
        away.type = kInputMouseUp;
        away.mouseX = away.mouseY = kOffScreenPosition;
        Push(away);
    }
}

void QueueMouseEventsFromState(int32_t display, bool button0Down, bool button1Down)
{
    if (const InputManager* input = GetInputManager())
    {
        const float dx = input->GetMouseDeltaX(), dy = input->GetMouseDeltaY();
        const float sx = input->GetScrollDeltaX(), sy = input->GetScrollDeltaY();
        // Scrolling counts as motion too, so a wheel turn with a still pointer also queues a move.
        if (dx * dx + dy * dy + sx * sx + sy * sy > kMotionThreshold)
        {
            InputEvent event;
            FillMouseEventFromState(display, event);
            event.type = kInputMouseMove;
            event.button = 0;
            // A drag needs the button down both now and at the previous call: the frame of a press
            // queues a move and then the down, the frame of a release a move and then the up. This
            // relies on s_State being updated only further below. With both buttons held, button 1
            // wins.
            if (button0Down && s_State.buttons[0])
                event.type = kInputMouseDrag;
            if (button1Down && s_State.buttons[1])
            {
                event.type = kInputMouseDrag;
                event.button = 1;
            }
            Push(event);
        }
    }
    const bool now[2] = {button0Down, button1Down};
    for (int32_t b = 0; b < 2; ++b)
    {
        if (now[b] != s_State.buttons[b])
        {
            QueueMouseButtonEvent(display, b, now[b]);
            s_State.buttons[b] = now[b];
        }
    }
}

void QueueMouseEventsFromKeys(int32_t display)
{
    const InputManager* input = GetInputManager();
    if (!input)
        return;
    auto down = [input](int32_t key) { return input->IsKeyHeld(key) || input->WasKeyPressed(key); };
    QueueMouseEventsFromState(display, down(kFirstMouseButtonKeyCode), down(kFirstMouseButtonKeyCode + 1));
}

void EmulateMouseFromTouches(int32_t display)
{
    InputManager* input = GetInputManager();
    const TouchTracker* tracker = GetInputTouchTracker();
    if (!input || !tracker)
        return;

    const uint32_t active = uint32_t(tracker->GetActiveTouchCount());
    bool down[kEmulatedButtonCount];
    for (int32_t b = 0; b < kEmulatedButtonCount; ++b)
    {
        down[b] = uint32_t(b) < active;
        // Without touch-to-mouse the keys stay untouched, yet down is still filled and the events
        // at the end are still queued.
        if (!input->GetTouchToMouse())
            continue;
        // A key is released only if the previous touch count covered it: going from 2 touches to 1
        // keeps key 323 down and releases 324, while 325 stays as other sources set it.
        if (down[b])
            input->SetKeyState(kFirstMouseButtonKeyCode + b, true);
        else if (uint32_t(b) < s_State.activeTouchCount)
            input->SetKeyState(kFirstMouseButtonKeyCode + b, false);
    }
    s_State.activeTouchCount = active;

    // The centre of the visible touches, those of type 1 left out of both the
    // sum and the count.
    const int32_t visible = tracker->GetTouchCount();
    double sumX = 0, sumY = 0;
    int32_t summed = 0;
    Touch touch;
    for (int32_t i = 0; i < visible; ++i)
    {
        if (!tracker->GetTouch(i, touch) || touch.type == 1)
            continue;
        sumX += touch.x;
        sumY += touch.y;
        ++summed;
    }
    // With no touch to average, position and delta are not written, and the remembered position
    // stays the base of the next delta.
    if (summed > 0)
    {
        const float x = float(sumX / summed);
        const float y = float(sumY / summed);
        input->SetMousePosition(x, y);
        input->SetMouseDelta(x - s_State.x, y - s_State.y);
        input->SetScrollDelta(0, 0);
        s_State.x = x;
        s_State.y = y;
    }
    // Only two buttons are passed on: the third has a key state but no events.
    QueueMouseEventsFromState(display, down[0], down[1]);
}
