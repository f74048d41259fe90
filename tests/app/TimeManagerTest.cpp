/*
 * Steps TimeManager through frames on a scripted clock, so that every delta is known in advance.
 * The fixture installs the clock at 100 s and resets the manager; a test then sets the time, calls
 * Update for a frame and, where fixed steps matter, calls StepFixed until it returns false. Other
 * tests cover the stored settings, the setters' bounds, frame pacing and the packed frame state.
 * The last two check SafeInverse and the wall clock without the fixture.
 */
#include "app/TimeManager.h"
#include "app/TimeTestSupport.h"
#include "object/serialize/BinaryTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <cstring>
#include <limits>
#include <optional>

namespace
{

class TimeManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ScriptedClock::Install(100.0);
        // Held in an optional so that the manager is built after the scripted clock is installed
        // and, in TearDown, destroyed before it is removed.
        time.emplace(MemoryCategory::Default, 0);
        time->ResetTime(true);
    }
    void TearDown() override
    {
        time.reset();
        ScriptedClock::Uninstall();
    }
    // One frame at now = t; the first two frames after a reset are the
    // non-advancing one and the nominal one.
    void FrameAt(double t)
    {
        ScriptedClock::now = t;
        time->Update();
    }
    // Uses up both special frames without moving real time. Dynamic time is then
    // kNominalFrameDelta, and the next frame is measured from 100.0.
    void SkipStartFrames()
    {
        FrameAt(100.0);
        FrameAt(100.0);
    }
    std::optional<TimeManager> time;
};

TEST_F(TimeManagerTest, SettingsAreFourFloatsInOrderAndReadBackValidated)
{
    time->SetFixedTimestep(0.05f);
    time->SetMaximumAllowedTimestep(0.25f);
    time->SetTimeScale(2.0f);
    time->SetMaximumParticleTimestep(0.125f);
    // The four values differ from one another, so a swapped pair in the stored order would show
    // up.
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { time->Transfer(pass); });
    ASSERT_EQ(bytes.size(), 16u);
    float values[4];
    std::memcpy(values, bytes.data(), 16);
    EXPECT_EQ(values[0], 0.05f);
    EXPECT_EQ(values[1], 0.25f);
    EXPECT_EQ(values[2], 2.0f);
    EXPECT_EQ(values[3], 0.125f);

    // Stored maxima below the fixed timestep are raised after the read.
    const float stored[4] = {0.5f, 0.1f, 1.0f, 0.0f};
    std::vector<uint8_t> data(16);
    std::memcpy(data.data(), stored, 16);
    TimeManager other(MemoryCategory::Default, 0);
    ReadWith(data, [&](auto& pass) { other.Transfer(pass); });
    // With a fixed timestep of 0.5, the stored maxima 0.1 and 0.0 both become 0.5.
    other.AfterRead();
    EXPECT_EQ(other.GetFixedDeltaTime(), 0.5f);
    EXPECT_EQ(other.GetMaximumAllowedTimestep(), 0.5f);
    EXPECT_EQ(other.GetMaximumParticleTimestep(), 0.5f);
    other.WakeAfterLoad(3);
    // The inverse is derived from the loaded timestep: 1 / 0.5 = 2.
    EXPECT_EQ(other.GetFixedClock().inverseDelta, 2.0f);

    other.Reset();
    EXPECT_EQ(other.GetFixedDeltaTime(), 0.02f);
    EXPECT_EQ(other.GetTimeScale(), 1.0f);
}

TEST_F(TimeManagerTest, SettersKeepTheInvariants)
{
    time->SetMaximumAllowedTimestep(0.001f);
    EXPECT_EQ(time->GetMaximumAllowedTimestep(), 0.02f);
    time->SetMaximumParticleTimestep(0.0f);
    EXPECT_EQ(time->GetMaximumParticleTimestep(), 0.02f);
    // Raising the fixed timestep pulls the maximum up with it, from 0.02 to 1.0, so the maximum
    // never falls below one step.
    time->SetFixedTimestep(1.0f);
    EXPECT_EQ(time->GetMaximumAllowedTimestep(), 1.0f);
    EXPECT_EQ(time->GetFixedClock().smoothedDelta, 1.0f);
    time->SetFixedTimestep(1000.0f);
    EXPECT_EQ(time->GetFixedDeltaTime(), kMaximumFixedTimestep);
    time->SetFixedTimestep(0.0f);
    EXPECT_EQ(time->GetFixedDeltaTime(), kMinimumFixedTimestep);

    LogCapture log;
    time->SetTimeScale(-1.0f);
    EXPECT_EQ(time->GetTimeScale(), 1.0f);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, 392);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    // Zero is a valid scale, unlike a negative one: it is taken over and adds no second log
    // record.
    time->SetTimeScale(0.0f);
    EXPECT_EQ(time->GetTimeScale(), 0.0f);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
}

TEST_F(TimeManagerTest, FirstFrameAndFirstFixedStepAfterAReset)
{
    // Half a second has passed since the reset. The unscaled delta reports it, but game time stays
    // at 0 on this first frame.
    FrameAt(100.5);
    EXPECT_EQ(time->GetTime(), 0.0f);
    EXPECT_EQ(time->GetFrameCount(), 1);
    EXPECT_EQ(time->GetUnscaledDeltaTime(), 0.5);
    EXPECT_TRUE(time->HasPendingFixedStep());
    // The first step runs at fixed time 0 without advancing it. While it is current, GetDeltaTime
    // gives the fixed delta; the StepFixed call that returns false switches it back to the dynamic
    // one.
    EXPECT_TRUE(time->StepFixed());
    EXPECT_EQ(time->GetFixedTime(), 0.0f);
    EXPECT_TRUE(time->IsInFixedStep());
    EXPECT_EQ(time->GetDeltaTime(), 0.02f);
    EXPECT_FALSE(time->StepFixed());
    EXPECT_FALSE(time->IsInFixedStep());
    EXPECT_EQ(time->GetDeltaTime(), time->GetDynamicClock().delta);

    // The nominal frame, then steps that fit below the dynamic time.
    FrameAt(100.5);
    EXPECT_DOUBLE_EQ(time->GetDynamicTimeAsDouble(), double(kNominalFrameDelta));
    FrameAt(100.5 + 0.05);
    int steps = 0;
    while (time->StepFixed())
        ++steps;
    EXPECT_EQ(steps, 3); // 0.02, 0.04, 0.06 <= 0.07
    // The expected value starts from the float 0.02f, because the step is kept in single precision
    // and the double 0.02 is a slightly different number.
    EXPECT_DOUBLE_EQ(time->GetFixedTimeAsDouble(), 3.0 * double(0.02f));
}

TEST_F(TimeManagerTest, UnscaledTimeIsElapsedRealTimeExactly)
{
    SkipStartFrames();
    const double start = time->GetDynamicTimeAsDouble();
    double real = 100.0;
    for (int i = 0; i < 1000; ++i)
    {
        real += 0.016666666666;
        FrameAt(real);
    }
    // Rounding each delta to single precision would be off by about 1e-6 by now.
    EXPECT_NEAR(time->GetDynamicTimeAsDouble(), start + (real - 100.0), 1e-10);
}

TEST_F(TimeManagerTest, StallAdvancesByTheMaximumScaledAndTheNextFrameMeasuresOnlyAfterIt)
{
    time->SetMaximumAllowedTimestep(0.25f);
    time->SetTimeScale(0.5f);
    SkipStartFrames();
    const double before = time->GetDynamicTimeAsDouble();
    // The stall of 10 s is cut to the maximum of 0.25 s and then scaled: 0.25 * 0.5 = 0.125.
    FrameAt(110.0);
    EXPECT_NEAR(time->GetDynamicTimeAsDouble() - before, 0.125, 1e-9);
    // Measured from 110.0, so the cut-off 9.75 s never return: 0.1 * 0.5 = 0.05.
    FrameAt(110.1);
    EXPECT_NEAR(time->GetDynamicTimeAsDouble() - before, 0.125 + 0.05, 1e-6);
}

TEST_F(TimeManagerTest, CaptureFrameRateAdvancesByScaleOverRate)
{
    time->SetTimeScale(2.0f);
    time->SetCaptureFrameRate(30);
    double before = time->GetDynamicTimeAsDouble();
    // Real gaps of 0 s, 1 ms and about 5 s all advance time by 2 / 30. The start frames are not
    // skipped here, so a capture rate overrides their special deltas too.
    for (double real : {100.0, 100.001, 105.0})
    {
        FrameAt(real);
        EXPECT_NEAR(time->GetDynamicTimeAsDouble() - before, 2.0 / 30.0, 1e-12);
        before = time->GetDynamicTimeAsDouble();
    }
}

TEST_F(TimeManagerTest, SceneLoadSkipsOneFrameThenTakesTheNominalDelta)
{
    SkipStartFrames();
    FrameAt(101.0);
    const double loadedAt = time->GetDynamicTimeAsDouble();
    time->OnSceneLoaded();
    EXPECT_EQ(time->GetTimeSinceSceneLoad(), 0.0f);
    FrameAt(102.0);
    EXPECT_EQ(time->GetDynamicTimeAsDouble(), loadedAt);
    // A whole second passes on the real clock, yet this second frame after the load adds only the
    // nominal delta.
    FrameAt(103.0);
    EXPECT_NEAR(time->GetDynamicTimeAsDouble() - loadedAt, kNominalFrameDelta, 1e-9);
    EXPECT_NEAR(time->GetTimeSinceSceneLoad(), kNominalFrameDelta, 1e-6);
    // Smoothing restarted: the next frame's smoothed delta is its delta.
    FrameAt(103.1);
    EXPECT_FLOAT_EQ(time->GetSmoothDeltaTime(), time->GetDeltaTime());
}

TEST_F(TimeManagerTest, TimeScaleZeroStopsTheDynamicClockAndTheFixedSteps)
{
    SkipStartFrames();
    time->SetTimeScale(0.0f);
    FrameAt(101.0);
    // Runs the steps still due from the start frames, so that the last check sees only what the
    // stopped clock would add.
    while (time->StepFixed())
    {
    }
    const double stopped = time->GetDynamicTimeAsDouble();
    FrameAt(102.0);
    EXPECT_EQ(time->GetDynamicTimeAsDouble(), stopped);
    EXPECT_FALSE(time->StepFixed());
}

TEST_F(TimeManagerTest, WaitForFrameKeepsTheCadenceAndDropsLateness)
{
    // Each reading moves the clock by 1 ms: the poll loop ends.
    ScriptedClock::now = 200.0;
    ScriptedClock::step = 0.001;
    // A rate of 0 waits for nothing and sets the mark that the next call measures from.
    time->WaitForFrame(0.0f); // restart the measure
    const double mark = time->GetFrameMark();
    time->WaitForFrame(10.0f);
    ASSERT_EQ(ScriptedClock::sleeps.size(), 1u);
    // At 10 frames a second the mark moves by the period of 0.1 s less 0.0001 s. It is counted
    // from the old mark, not from the moment the wait ended, so polling overshoot does not add up.
    EXPECT_NEAR(time->GetFrameMark(), mark + 0.1 - 0.0001, 1e-9);

    // A late frame: no sleep, and the next frame is measured from now.
    ScriptedClock::sleeps.clear();
    // Half a second past the mark is well beyond the 0.1 s period, so there is nothing left to
    // wait for.
    ScriptedClock::now = time->GetFrameMark() + 0.5;
    time->WaitForFrame(10.0f);
    EXPECT_TRUE(ScriptedClock::sleeps.empty());
    const double lateMark = time->GetFrameMark();
    EXPECT_GT(lateMark, mark + 0.5);
    time->WaitForFrame(10.0f);
    EXPECT_NEAR(time->GetFrameMark(), lateMark + 0.1 - 0.0001, 1e-9);
}

TEST_F(TimeManagerTest, WaitForFrameGivesUpOnAStuckClock)
{
    ScriptedClock::now = 200.0;
    time->WaitForFrame(0.0f);
    // Only 10 ms of the 100 ms period have gone, so a wait is due, but with a step of 0 no reading
    // ever moves on. After one sleep the wait ends and the mark takes the clock's value.
    ScriptedClock::now = 200.01;
    ScriptedClock::step = 0;
    time->WaitForFrame(10.0f); // would wait for ever without the progress check
    EXPECT_EQ(ScriptedClock::sleeps.size(), 1u);
    EXPECT_EQ(time->GetFrameMark(), 200.01);
}

TEST_F(TimeManagerTest, FrameStateIs177PackedBytesAndRoundTrips)
{
    SkipStartFrames();
    FrameAt(100.3);
    // Capture rate and fixed step are set to something other than their initial state, so that a
    // field lost in the round trip is noticed.
    time->SetCaptureFrameRate(24);
    time->StepFixed();
    const std::vector<uint8_t> state = WriteTimeState(*time);
    ASSERT_EQ(state.size(), size_t(kTimeFrameStateSize));
    int32_t frames;
    std::memcpy(&frames, state.data() + kStateFrameCount, 4);
    EXPECT_EQ(frames, 3);
    // The fields are packed and may be misaligned for their type, hence the copies with memcpy
    // instead of a cast.
    double dynamicTime;
    std::memcpy(&dynamicTime, state.data() + kStateDynamicClock, 8);
    EXPECT_EQ(dynamicTime, time->GetDynamicTimeAsDouble());
    float fixedDelta;
    std::memcpy(&fixedDelta, state.data() + kStateFixedClock + 16, 4);
    EXPECT_EQ(fixedDelta, 0.02f);

    TimeManager copy(MemoryCategory::Default, 0);
    ReadTimeState(copy, state);
    // Comparing the rewritten bytes covers every stored field at once, including those without a
    // getter.
    EXPECT_EQ(WriteTimeState(copy), state);
    EXPECT_TRUE(copy.IsInFixedStep());
    EXPECT_EQ(copy.GetCaptureFrameRate(), 24);
}

TEST_F(TimeManagerTest, ReadingADamagedFrameStateKeepsTheSettersBounds)
{
    std::vector<uint8_t> state = WriteTimeState(*time);
    PatchState(state, kStateTimeScale, std::numeric_limits<float>::quiet_NaN());
    PatchState(state, 7 + 4 + 4, int32_t(-5));                       // capture frame rate
    PatchState(state, kStateFixedClock + 16, 0.0f);                  // fixed timestep
    PatchState(state, kStateTimeScale + 4, -3.0f);                   // maximum allowed timestep
    // Infinity times zero gives NaN, here for the maximum particle timestep.
    PatchState(state, kStateTimeScale + 8, std::numeric_limits<float>::infinity() * 0.0f);
    TimeManager copy(MemoryCategory::Default, 0);
    // Differs from the default of 1, which proves that a NaN scale leaves the current value alone
    // instead of resetting it.
    copy.SetTimeScale(3.0f);
    ReadTimeState(copy, state);
    EXPECT_EQ(copy.GetTimeScale(), 3.0f);
    EXPECT_EQ(copy.GetCaptureFrameRate(), 0);
    EXPECT_EQ(copy.GetFixedDeltaTime(), kMinimumFixedTimestep);
    EXPECT_EQ(copy.GetFixedClock().inverseDelta, 1.0f / kMinimumFixedTimestep);
    // The stored -3 is raised to the fixed timestep, which itself was raised from 0 to its
    // minimum.
    EXPECT_EQ(copy.GetMaximumAllowedTimestep(), kMinimumFixedTimestep);
    EXPECT_EQ(copy.GetMaximumParticleTimestep(), kMinimumFixedTimestep);

    // Clocks that would keep the fixed-step loop going for ever.
    for (double dynamic : {std::numeric_limits<double>::infinity(), 1e300})
    {
        std::vector<uint8_t> runaway = WriteTimeState(*time);
        PatchState(runaway, kStateDynamicClock, dynamic);
        ReadTimeState(copy, runaway);
        int steps = 0;
        // The limit of 10 keeps the test finite if the loop does run away. Near 1e300 a small step
        // no longer changes a double, so stepping could never catch up.
        while (copy.StepFixed() && steps < 10)
            ++steps;
        EXPECT_LE(steps, 1) << dynamic;
    }
}

TEST(SafeInverse, SmallValuesInvertToOne)
{
    EXPECT_EQ(SafeInverse(0.5f), 2.0f);
    EXPECT_EQ(SafeInverse(0.0f), 1.0f);
    // A negative value gives 1 as well, not -0.5.
    EXPECT_EQ(SafeInverse(-2.0f), 1.0f);
    EXPECT_EQ(SafeInverse(std::nanf("")), 1.0f);
}

} // namespace

TEST(WallClockTest, GetWallClockSecondsIsTheCalendarTimeInSeconds)
{
    // Reading the calendar time on both sides brackets the result; the bounds are inclusive
    // because all three readings may fall in the same second.
    const int64_t before = int64_t(std::time(nullptr));
    const int64_t now = GetWallClockSeconds();
    const int64_t after = int64_t(std::time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}
