/*
 * Drives the touch tracker with pointer events at chosen times and checks the touches it shows:
 * tap counts, phases, finger ids, cancellation and the limit on touches. Events change touches
 * within a frame, and AdvanceFrame then settles phases, clears deltas and drops ended touches from
 * view, so most tests alternate the two. Separate tests cover the tap radius, which is shared by
 * the whole process, and the conversion of timestamps.
 */
#include "input/TouchTracker.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Timestamps in microseconds.
constexpr int32_t kMicroseconds = 1000000;
constexpr float kDotsPerInch = 96.0f;

class TouchTrackerTest : public ::testing::Test
{
protected:
    TouchTracker tracker{kDotsPerInch, false};

    // Takes seconds for readability and hands the tracker whole microseconds, matching the
    // frequency passed along.
    void Event(int32_t key, float x, float y, int32_t phase, double seconds)
    {
        tracker.AddPointerEvent(key, x, y, phase, uint64_t(seconds * 1e6), kMicroseconds);
    }
    // Also checks the upper bound: the index equal to the count must be refused.
    std::vector<Touch> Visible()
    {
        std::vector<Touch> touches(size_t(tracker.GetTouchCount()));
        for (size_t i = 0; i < touches.size(); ++i)
            EXPECT_TRUE(tracker.GetTouch(int32_t(i), touches[i]));
        Touch extra;
        EXPECT_FALSE(tracker.GetTouch(int32_t(touches.size()), extra));
        return touches;
    }
    // One tap of a pointer: down in one frame, up in the next.
    int32_t Tap(int32_t key, float x, double seconds)
    {
        // The tap count is read in the frame in which the touch begins. The end follows 0.05 s
        // later, so a tap at 1.0 ends at 1.05, and the gap to the next tap counts from there.
        Event(key, x, 100, kTouchBegan, seconds);
        tracker.MergeQuickTaps();
        const int32_t taps = Visible().at(0).tapCount;
        tracker.AdvanceFrame();
        Event(key, x, 100, kTouchEnded, seconds + 0.05);
        tracker.AdvanceFrame();
        return taps;
    }
};

// The second tap starts 0.15 s after the first ended at 1.05, and the third 0.15 s after 1.25. The
// tap at 1.95 comes 0.5 s after the end at 1.45 and starts again at 1. The last is only 0.05 s
// after an end but 300 units away.
TEST_F(TouchTrackerTest, TapsCountWithinTheWindowAndRestartOutsideIt)
{
    EXPECT_EQ(Tap(7, 100, 1.0), 1);
    EXPECT_EQ(Tap(7, 103, 1.2), 2);
    EXPECT_EQ(Tap(7, 103, 1.4), 3);
    // Half a second after the last end: a new first tap.
    EXPECT_EQ(Tap(7, 100, 1.95), 1);
    EXPECT_EQ(Tap(7, 100, 2.5), 1);
    // Far away is no multiple tap, however quick.
    EXPECT_EQ(Tap(7, 400, 2.6), 1);
}

TEST_F(TouchTrackerTest, PhasesAcrossFramesAndAnEndInTheFirstFrameShowsOneFrameLater)
{
    Event(1, 10, 10, kTouchBegan, 1.0);
    // The end arrives before the beginning has been shown for a frame, so it is held back: the
    // touch still reads as begun and active, turns to ended at the next frame and is gone after
    // that.
    Event(1, 10, 10, kTouchEnded, 1.01);
    ASSERT_EQ(Visible().size(), 1u);
    EXPECT_EQ(Visible()[0].phase, kTouchBegan);
    EXPECT_EQ(tracker.GetActiveTouchCount(), 1);
    tracker.AdvanceFrame();
    ASSERT_EQ(Visible().size(), 1u);
    EXPECT_EQ(Visible()[0].phase, kTouchEnded);
    EXPECT_EQ(tracker.GetActiveTouchCount(), 0);
    tracker.AdvanceFrame();
    EXPECT_TRUE(Visible().empty());

    // Stationary, a small move that stays stationary but moves the touch, a real move.
    Event(2, 50, 50, kTouchBegan, 2.0);
    tracker.AdvanceFrame();
    EXPECT_EQ(Visible()[0].phase, kTouchStationary);
    // One unit is too small a move to change the phase, but position and delta follow it, and the
    // delta time is 2.1 - 2.0 = 0.1.
    Event(2, 51, 50, kTouchMoved, 2.1);
    Touch t = Visible()[0];
    EXPECT_EQ(t.phase, kTouchStationary);
    EXPECT_EQ(t.x, 51.0f);
    EXPECT_EQ(t.deltaX, 1.0f);
    EXPECT_FLOAT_EQ(t.deltaTime, 0.1f);
    // The delta counts from the last position, 60 - 51 = 9, while the start stays at 50.
    Event(2, 60, 55, kTouchMoved, 2.2);
    t = Visible()[0];
    EXPECT_EQ(t.phase, kTouchMoved);
    EXPECT_EQ(t.deltaX, 9.0f);
    EXPECT_EQ(t.startX, 50.0f);
    tracker.AdvanceFrame();
    EXPECT_EQ(Visible()[0].phase, kTouchStationary);
    EXPECT_EQ(Visible()[0].deltaX, 0.0f);

    // Events of pointers that are not tracked are dropped.
    Event(99, 1, 1, kTouchMoved, 2.3);
    EXPECT_EQ(Visible().size(), 1u);
}

TEST_F(TouchTrackerTest, CancelOfOnePointerCancelsEveryOtherLiveTouchAtTheNextFrame)
{
    Event(1, 10, 10, kTouchBegan, 1.0);
    Event(2, 200, 10, kTouchBegan, 1.0);
    Event(3, 400, 10, kTouchBegan, 1.0);
    tracker.AdvanceFrame();
    Event(3, 400, 10, kTouchEnded, 1.1);
    // Only pointer 1 is canceled at once. Pointer 2 still reads stationary and turns canceled when
    // the frame advances, while pointer 3, already ended, just disappears along with pointer 1.
    Event(1, 10, 10, kTouchCanceled, 1.1);
    std::vector<Touch> touches = Visible();
    ASSERT_EQ(touches.size(), 3u);
    EXPECT_EQ(touches[0].phase, kTouchCanceled);
    EXPECT_EQ(touches[1].phase, kTouchStationary);
    EXPECT_EQ(touches[2].phase, kTouchEnded);
    tracker.AdvanceFrame();
    touches = Visible();
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_EQ(touches[0].fingerId, 1);
    EXPECT_EQ(touches[0].phase, kTouchCanceled);
}

TEST_F(TouchTrackerTest, FingerIdsTakeTheLowestFreeIdAndMultiTouchCanBeOff)
{
    Event(10, 10, 10, kTouchBegan, 1.0);
    Event(11, 300, 10, kTouchBegan, 1.0);
    tracker.AdvanceFrame();
    Event(10, 10, 10, kTouchEnded, 1.1);
    tracker.AdvanceFrame();
    // A later event past the tap window retires the ended touch; the new one takes id 0.
    Event(12, 500, 10, kTouchBegan, 2.0);
    std::vector<Touch> touches = Visible();
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_EQ(touches[0].fingerId, 0);
    EXPECT_EQ(touches[1].fingerId, 1);
    EXPECT_EQ(tracker.GetFingerIdMask(), 3u);

    TouchTracker single(kDotsPerInch, false);
    single.SetMultiTouchEnabled(false);
    EXPECT_FALSE(single.IsMultiTouchEnabled());
    single.AddPointerEvent(1, 10, 10, kTouchBegan, 1000, kMicroseconds);
    // The second pointer is not taken in while one is down, and the first can still move
    // afterwards.
    single.AddPointerEvent(2, 90, 10, kTouchBegan, 1000, kMicroseconds);
    EXPECT_EQ(single.GetTouchCount(), 1);
    single.AddPointerEvent(1, 20, 10, kTouchMoved, 2000, kMicroseconds);
    EXPECT_EQ(single.GetTouchCount(), 1);
    // A locked tracker stays single-touch.
    TouchTracker locked(kDotsPerInch, true);
    locked.SetMultiTouchEnabled(true);
    EXPECT_FALSE(locked.IsMultiTouchEnabled());
}

TEST_F(TouchTrackerTest, AtMostThirtyTwoTouchesAndReleasingAFreeRecordLogs)
{
    // The 33rd pointer finds no free record and is dropped. One mask bit per finger id makes all
    // 32 bits set.
    for (int32_t key = 0; key < 33; ++key)
        Event(key, float(key * 100), 0, kTouchBegan, 1.0);
    EXPECT_EQ(tracker.GetTouchCount(), kMaximumTouchCount);
    EXPECT_EQ(tracker.GetFingerIdMask(), 0xFFFFFFFFu);

    LogCapture log;
    TouchTracker other(kDotsPerInch, false);
    // No touch was ever added to this tracker, so record 0 is free. Releasing it logs one line and
    // leaves its finger id at -1.
    other.Release(other.GetRecord(0));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kReleaseFreeTouchLine);
    EXPECT_EQ(other.GetRecord(0).fingerId, -1);
}

TEST_F(TouchTrackerTest, QuickSecondTapInTheSameFrameReplacesTheFirst)
{
    Event(5, 10, 10, kTouchBegan, 1.0);
    Event(5, 10, 10, kTouchEnded, 1.02);
    Event(5, 11, 10, kTouchBegan, 1.05);
    // Until the merge runs, pointer 5 has two records, the ended tap and the new one. Afterwards
    // one touch is left, with tap count 2 and finger id 0, and the mask holds that single bit.
    EXPECT_EQ(tracker.GetTouchCount(), 2);
    tracker.MergeQuickTaps();
    std::vector<Touch> touches = Visible();
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_EQ(touches[0].tapCount, 2);
    EXPECT_EQ(touches[0].fingerId, 0);
    EXPECT_EQ(tracker.GetFingerIdMask(), 1u);
}

// The tap radius is fixed for the process at its first use, whatever the
// dots per inch of later trackers.
TEST(TouchTapRadiusTest, FirstUseFixesItForTheProcess)
{
    // The value itself is not compared, because another tracker in the same process may have fixed
    // the radius earlier. Only its staying the same at ten times the density matters.
    const float first = GetTapRadius(96.0f);
    EXPECT_GT(first, 0.0f);
    EXPECT_EQ(GetTapRadius(960.0f), first);
}

TEST(TouchTimestampTest, TicksOfAnyFrequencyBecomeMicroseconds)
{
    struct Case
    {
        int32_t frequency;
        uint64_t ticks;
    };
    // One second later, in ticks of each frequency: the delta time is one second.
    for (const Case& c :
         {Case{1000, 1000}, Case{10000000, 10000000}, Case{1000000, 1000000}, Case{0, 1000000}})
    {
        TouchTracker tracker(96, false);
        tracker.AddPointerEvent(1, 5, 5, kTouchBegan, c.ticks, c.frequency);
        tracker.AdvanceFrame();
        tracker.AddPointerEvent(1, 9, 5, kTouchMoved, 2 * c.ticks, c.frequency);
        Touch t;
        ASSERT_TRUE(tracker.GetTouch(0, t));
        EXPECT_FLOAT_EQ(t.deltaTime, 1.0f) << c.frequency;
    }
}

} // namespace
