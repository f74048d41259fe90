/*
 * Feeds touches to a tracker, turns them into mouse state and queued mouse events, and compares
 * the result frame by frame. The fixture installs a display of fixed height and its own tracker,
 * and its frame helper runs the steps in order: merge quick taps, emulate the mouse, copy and
 * clear the queue, end the frame, advance the tracker. The last test also drives the events from
 * key states alone, with no tracker installed.
 */
#include "input/InputDisplay.h"
#include "input/InputTestSupport.h"
#include "input/TouchTracker.h"

#include <vector>

namespace
{

constexpr int32_t kHeight = 600;
const InputDisplayQueries kDisplay = {[] { return kHeight; }, [] { return 96.0f; }};

struct Seen
{
    int32_t type;
    int32_t button;
    float x, y;
};

class MouseEventSynthesisTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        SetInputDisplayQueries(&kDisplay);
        SetInputTouchTracker(&tracker);
    }
    // The tracker is a member of the fixture, so the pointer to it is withdrawn before the fixture
    // is destroyed.
    void TearDown() override
    {
        SetInputTouchTracker(nullptr);
        SetInputDisplayQueries(nullptr);
        InputTest::TearDown();
    }
    void Touch(int32_t key, float x, float y, int32_t phase)
    {
        // 20000 ticks at 1000000 per second put each touch event 0.02 s after the one before.
        time += 20000;
        tracker.AddPointerEvent(key, x, y, phase, time, 1000000);
    }
    // One frame of the back end: emulate, collect and clear the queue, end the frame.
    std::vector<Seen> Frame()
    {
        tracker.MergeQuickTaps();
        EmulateMouseFromTouches(0);
        std::vector<Seen> seen;
        for (uint32_t i = 0; i < Queue().Count(); ++i)
            seen.push_back(
                {Queue().At(i).type, Queue().At(i).button, Queue().At(i).mouseX, Queue().At(i).mouseY});
        // The events are copied before the queue is emptied. The two calls after it close the
        // frame for the manager and the tracker alike; without AdvanceFrame a begun touch would
        // not move on to its next phase.
        Queue().Clear();
        input->EndFrame();
        tracker.AdvanceFrame();
        return seen;
    }
    static std::vector<int32_t> Types(const std::vector<Seen>& seen)
    {
        std::vector<int32_t> types;
        for (const Seen& s : seen)
            types.push_back(s.type);
        return types;
    }

    TouchTracker tracker{96.0f, false};
    uint64_t time = 1000000;
};

TEST_F(MouseEventSynthesisTest, OneFingerIsTheLeftButton)
{
    Touch(1, 100, 200, kTouchBegan);
    std::vector<Seen> seen = Frame();
    EXPECT_EQ(Types(seen), (std::vector<int32_t>{kInputMouseMove, kInputMouseDown}));
    EXPECT_TRUE(input->IsKeyHeld(kFirstMouseButtonKeyCode));
    EXPECT_EQ(seen[1].x, 100.0f);
    // Events count y from the opposite edge, 600 - 200 = 400. The manager's own mouse y is not
    // flipped: the next test expects the plain midpoint 150.
    EXPECT_EQ(seen[1].y, float(kHeight - 200));

    Touch(1, 110, 200, kTouchMoved);
    seen = Frame();
    ASSERT_EQ(Types(seen), (std::vector<int32_t>{kInputMouseDrag}));
    EXPECT_EQ(seen[0].button, 0);
    EXPECT_EQ(input->GetMouseX(), 110.0f);
    // A frame without motion queues nothing.
    EXPECT_TRUE(Frame().empty());

    Touch(1, 110, 200, kTouchEnded);
    seen = Frame();
    // The first release is at the last touch position, and the second moves the pointer off screen
    // so that it rests over nothing.
    ASSERT_EQ(Types(seen), (std::vector<int32_t>{kInputMouseUp, kInputMouseUp}));
    EXPECT_EQ(seen[0].x, 110.0f);
    EXPECT_EQ(seen[1].x, kOffScreenPosition);
    EXPECT_EQ(seen[1].y, kOffScreenPosition);
    EXPECT_FALSE(input->IsKeyHeld(kFirstMouseButtonKeyCode));
}

TEST_F(MouseEventSynthesisTest, TwoFingersHoldBothButtonsAtTheirMidpoint)
{
    Touch(1, 100, 100, kTouchBegan);
    Touch(2, 300, 200, kTouchBegan);
    Frame();
    EXPECT_TRUE(input->IsKeyHeld(kFirstMouseButtonKeyCode));
    EXPECT_TRUE(input->IsKeyHeld(kFirstMouseButtonKeyCode + 1));
    EXPECT_FALSE(input->IsKeyHeld(kFirstMouseButtonKeyCode + 2));
    EXPECT_EQ(input->GetMouseX(), 200.0f);
    EXPECT_EQ(input->GetMouseY(), 150.0f);

    // A touch of type 1 is left out of the centre: the pointer is not pulled toward the origin.
    for (int32_t slot = 0; slot < kMaximumTouchCount; ++slot)
    {
        if (tracker.GetRecord(slot).pointerKey == 2)
            tracker.GetRecord(slot).type = 1;
    }
    Frame();
    EXPECT_EQ(input->GetMouseX(), 100.0f);
    EXPECT_EQ(input->GetMouseY(), 100.0f);
}

TEST_F(MouseEventSynthesisTest, WithTheSwitchOffOnlyKeyStatesStayUntouched)
{
    // Switching this off keeps the mouse button keys up, but the events are still queued and the
    // mouse position still follows the finger.
    input->SetTouchToMouse(false);
    Touch(1, 100, 200, kTouchBegan);
    EXPECT_EQ(Types(Frame()), (std::vector<int32_t>{kInputMouseMove, kInputMouseDown}));
    EXPECT_FALSE(input->AnyKey());
    EXPECT_EQ(input->GetMouseX(), 100.0f);
}

TEST_F(MouseEventSynthesisTest, HostKeyStatesMakeEventsAndClickCountFollowsTaps)
{
    SetInputTouchTracker(nullptr);
    input->SetMousePosition(10, 20);
    input->SetKeyState(kFirstMouseButtonKeyCode + 1, true);
    QueueMouseEventsFromKeys(0);
    ASSERT_EQ(Queue().Count(), 1u);
    EXPECT_EQ(Queue().At(0).type, kInputMouseDown);
    EXPECT_EQ(Queue().At(0).button, 1);
    EXPECT_EQ(Queue().At(0).clickCount, 1);
    EXPECT_EQ(Queue().At(0).pressure, 1.0f);
    Queue().Clear();
    // Right button held from before: a drag with button 1.
    input->SetMouseDelta(3, 0);
    // The frame was not ended in between, yet no second down event appears: a button already
    // reported as down yields only the drag.
    QueueMouseEventsFromKeys(0);
    ASSERT_EQ(Queue().Count(), 1u);
    EXPECT_EQ(Queue().At(0).type, kInputMouseDrag);
    EXPECT_EQ(Queue().At(0).button, 1);
    EXPECT_EQ(Queue().At(0).deltaX, 3.0f);

    // A double tap gives click count 2.
    SetInputTouchTracker(&tracker);
    Touch(1, 50, 50, kTouchBegan);
    tracker.AdvanceFrame();
    Touch(1, 50, 50, kTouchEnded);
    tracker.AdvanceFrame();
    // The second tap begins 0.02 s after the first ended and 2 units away, near enough in time and
    // place to count as a double tap.
    Touch(1, 52, 50, kTouchBegan);
    InputEvent event;
    FillMouseEventFromState(3, event);
    EXPECT_EQ(event.clickCount, 2);
    EXPECT_EQ(event.displayIndex, 3);
}

} // namespace
