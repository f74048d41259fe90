/*
 * Keeps the game's time in three clocks: a dynamic one that Update advances once a frame, a fixed
 * one that StepFixed moves in equal steps until it has caught up, and an active one that is a copy
 * of whichever is in use. Update comes first in a frame, then StepFixed is called until it returns
 * false, which hands the active clock back to the dynamic one. m_ZeroOffset ties real time to game
 * time, and m_FrameMark paces WaitForFrame. The frame state can be written to a cache and read
 * back, with its values checked on the way in.
 */
#include "app/TimeManager.h"

#include "platform/common/CommandLine.h"
#include "core/log/LogMessage.h"
#include "core/threads/Thread.h"
#include "files/BlockCache.h"
#include "platform/windows/SystemServices.h"

#include <cmath>
#include <ctime>
#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(TimeManager)

namespace
{

// The dynamic clock's inverse delta after a reset of a running world: that of
// the default fixed timestep.
constexpr float kResetInverseDelta = 1.0f / kDefaultFixedTimestep;
// Smoothing: the weight total decays and gains kSmoothingWeight per frame, so
// the newest delta's weight settles at 1 - kSmoothingDecay.
constexpr float kSmoothingWeight = 0.1f;
constexpr float kSmoothingDecay = 0.9f;
// Smallest advance of a frame, so that time always moves.
constexpr double kMinimumFrameDelta = 0.00001;
// At or below this SafeInverse answers 1, so a tiny delta does not give a huge rate.
constexpr float kInverseThreshold = 0.00001f;
constexpr float kTimeEpsilon = 0.000001f;
// Wakes the waiting frame a little early; the poll loop covers the rest.
constexpr double kFramePeriodMargin = 0.0001;
// Polls between two checks that the clock still moves.
constexpr int kPollsPerProgressCheck = 1000;
// About 30 years: far beyond any run, and small enough for the smallest fixed
// step to move a clock.
constexpr double kMaximumClockTime = 1.0e9;

// Replacements for the system clock and sleep; null means the system's own.
TimeReadFunction s_Now = nullptr;
SleepFunction s_Sleep = nullptr;

double Now()
{
    return s_Now ? s_Now() : GetTimeSinceStartup();
}

void Sleep(double seconds)
{
    if (s_Sleep)
        s_Sleep(seconds);
    else
        SleepSeconds(seconds);
}

// NaN fails both comparisons and is refused.
bool IsAcceptedTimeScale(float value)
{
    return value >= 0.0f && value <= kMaximumTimeScale;
}

float ClampFixedTimestep(float value)
{
    // Written as a negated test so that NaN ends up at the minimum as well.
    if (!(value >= kMinimumFixedTimestep))
        return kMinimumFixedTimestep;
    return value > kMaximumFixedTimestep ? kMaximumFixedTimestep : value;
}

// NaN counts as below the floor.
float AtLeast(float value, float floor)
{
    return value >= floor ? value : floor;
}

// Copies the raw bytes with no tag or type, so Get must be called with the same types in the same
// order. Clocks are written field by field, which keeps padding out of the data.
template <class T> void Put(BlockCacheWriter& writer, const T& value)
{
    writer.Write(&value, uint32_t(sizeof(T)));
}

template <class T> void Get(BlockCacheReader& reader, T& value)
{
    reader.Read(&value, uint32_t(sizeof(T)));
}

void PutClock(BlockCacheWriter& writer, const FrameClock& clock)
{
    Put(writer, clock.time);
    Put(writer, clock.previousTime);
    Put(writer, clock.delta);
    Put(writer, clock.smoothedDelta);
    Put(writer, clock.weightTotal);
    Put(writer, clock.inverseDelta);
}

// Must mirror PutClock field for field.
void GetClock(BlockCacheReader& reader, FrameClock& clock)
{
    Get(reader, clock.time);
    Get(reader, clock.previousTime);
    Get(reader, clock.delta);
    Get(reader, clock.smoothedDelta);
    Get(reader, clock.weightTotal);
    Get(reader, clock.inverseDelta);
}

} // namespace

// A delta of 0.02 gives 50. Zero, negative and NaN values give 1.
float SafeInverse(float x)
{
    return x > kInverseThreshold ? 1.0f / x : 1.0f;
}

// Offsets already taken from the old clock are not converted; ResetTime is what ties them to the
// new one.
void SetTimeManagerClock(TimeReadFunction now, SleepFunction sleep)
{
    s_Now = now;
    s_Sleep = sleep;
}

TimeManager* GetTimeManager()
{
    return static_cast<TimeManager*>(GetManager(kTimeManagerSlot));
}

TimeManager::TimeManager(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode), m_FixedClock(), m_DynamicClock(), m_ActiveClock(), m_FirstFrame(0),
      m_NominalDeltaNextFrame(0), m_FirstFixedStep(0), m_FrameCount(0), m_RenderedFrameCount(0), m_Reserved(0),
      m_CaptureFrameRate(0), m_ZeroOffset(0), m_StartTime(0), m_SceneLoadOffset(0), m_UnscaledTime(0),
      m_UnscaledDelta(0), m_Frozen(0), m_InFixedStep(0), m_TimeScale(1.0f), m_MaximumAllowedTimestep(0),
      m_MaximumParticleTimestep(0), m_FrameMark(0)
{
    // This order matters: ResetTime divides by the fixed delta, which Reset sets.
    Reset();
    ResetTime(IsWorldRunning());
}

// Restores the settings only; the times and frame counts of the clocks are left to ResetTime.
void TimeManager::Reset()
{
    SetFixedTimestep(kDefaultFixedTimestep);
    m_MaximumAllowedTimestep = kDefaultMaximumAllowedTimestep;
    m_TimeScale = 1.0f;
    m_MaximumParticleTimestep = kDefaultMaximumParticleTimestep;
}

// Starts game time again at 0 while keeping the fixed timestep and the time scale. The flags set
// here make the first frame stand at 0, the second use a nominal delta and the first fixed step
// run without advancing.
void TimeManager::ResetTime(bool worldRunning)
{
    // One reading serves both offsets, so game time and unscaled time start from the same instant.
    const double now = Now();
    m_DynamicClock.time = 0;
    m_DynamicClock.previousTime = 0;
    m_DynamicClock.delta = worldRunning ? kDefaultFixedTimestep : 0.0f;
    m_DynamicClock.inverseDelta = worldRunning ? kResetInverseDelta : 0.0f;
    m_DynamicClock.smoothedDelta = 0;
    m_DynamicClock.weightTotal = 0;
    m_FixedClock.time = 0;
    m_FixedClock.previousTime = 0;
    m_FixedClock.inverseDelta = 1.0f / m_FixedClock.delta;
    m_ActiveClock = m_DynamicClock;
    m_FirstFrame = 1;
    m_NominalDeltaNextFrame = 1;
    m_FirstFixedStep = 1;
    m_FrameCount = 0;
    m_RenderedFrameCount = 0;
    m_CaptureFrameRate = 0;
    m_SceneLoadOffset = 0;
    m_UnscaledTime = 0;
    m_UnscaledDelta = 0;
    m_ZeroOffset = now;
    m_StartTime = now;
}

// Computes the new time t in one of several ways, then updates the clock from it in one place.
void TimeManager::Update()
{
    ++m_FrameCount;
    ++m_RenderedFrameCount;
    // Only the frame counters move while frozen.
    if (m_Frozen)
        return;

    const double now = Now();
    // Real time expressed on the game's scale: m_ZeroOffset was set so that this equalled the
    // clock at the last update, hence elapsed - current is the real time since then.
    const double elapsed = now - m_ZeroOffset;
    const double real = now - m_StartTime;
    m_UnscaledDelta = real - m_UnscaledTime;
    m_UnscaledTime = real;

    const double current = m_DynamicClock.time;
    double t;
    // Capturing ignores real time: at 25 frames a second and scale 1 each frame advances by 0.04
    // s, however long it took.
    if (m_CaptureFrameRate > 0)
        t = current + (1.0 / double(m_CaptureFrameRate)) * double(m_TimeScale);
    else if (m_FirstFrame)
    {
        // Time stands still on this frame, and the nominal flag stays set for the next one. The
        // real time spent on loading before them therefore never enters game time.
        m_FirstFrame = 0;
        return;
    }
    else if (m_NominalDeltaNextFrame)
        t = current + double(m_TimeScale) * double(kNominalFrameDelta);
    else
    {
        const double d = elapsed - current;
        // The limit applies to real time, before scaling: with a limit of 0.1 s, a frame of 0.5 s
        // at scale 2 advances by 0.2 s.
        if (d > double(m_MaximumAllowedTimestep))
            t = current + double(m_TimeScale) * double(m_MaximumAllowedTimestep);
        else if (d < kMinimumFrameDelta)
            t = current + double(m_TimeScale) * kMinimumFrameDelta;
        else if (std::fabs(m_TimeScale - 1.0f) <= kTimeEpsilon)
            t = elapsed;
        else
            t = current + double(float(d)) * double(m_TimeScale);
    }

    FrameClock& clock = m_DynamicClock;
    // Must come before the new time is stored, as the delta is the difference of the two.
    clock.previousTime = clock.time;
    clock.time = t;
    clock.delta = float(t - clock.previousTime);
    clock.inverseDelta = SafeInverse(clock.delta);
    // The total starts at 0, so the first delta gets weight 0.1 / 0.1 = 1 and is taken whole; the
    // second gets 0.1 / 0.19 = 0.53, and later ones approach 0.1.
    clock.weightTotal = float(clock.weightTotal * kSmoothingDecay + kSmoothingWeight);
    const float w = kSmoothingWeight / clock.weightTotal;
    clock.smoothedDelta = (1.0f - w) * clock.smoothedDelta + w * clock.delta;
    m_ActiveClock = clock;
    // Whatever was clamped, the next frame measures only the time from now on.
    m_ZeroOffset = now - t;

    // With the weight back at 0 the next delta counts fully, so the made-up nominal one leaves no
    // trace in the smoothed value.
    if (m_NominalDeltaNextFrame)
    {
        m_NominalDeltaNextFrame = 0;
        clock.weightTotal = 0;
    }
}

// With a step of 0.02, a fixed clock at 0.04 has nothing pending while the dynamic clock is at
// 0.05, since 0.06 lies beyond it.
bool TimeManager::HasPendingFixedStep() const
{
    return m_FirstFixedStep || m_FixedClock.time + double(m_FixedClock.delta) <= m_DynamicClock.time;
}

// Meant to be called in a loop. After a reset, with the dynamic clock at 0.05 and a step of 0.02,
// it yields steps at 0, 0.02 and 0.04 and then returns false.
bool TimeManager::StepFixed()
{
    if (!HasPendingFixedStep())
    {
        m_ActiveClock = m_DynamicClock;
        m_InFixedStep = 0;
        return false;
    }
    m_FixedClock.previousTime = m_FixedClock.time;
    if (!m_FirstFixedStep)
        m_FixedClock.time += double(m_FixedClock.delta);
    // Whoever reads the active clock during the step sees the fixed time and delta.
    m_ActiveClock = m_FixedClock;
    m_FirstFixedStep = 0;
    m_InFixedStep = 1;
    return true;
}

// Holds the frame until one period after m_FrameMark, sleeping first and then polling. A rate of 0
// or less means no limit and just sets the mark.
void TimeManager::WaitForFrame(float targetFrameRate)
{
    double now = Now();
    if (targetFrameRate <= 0.0f)
    {
        m_FrameMark = Now();
        return;
    }
    // At 50 frames a second this is 0.02 - 0.0001 = 0.0199 s.
    const double period = 1.0 / double(targetFrameRate) - kFramePeriodMargin;
    if (std::fabs(float(now) - float(m_FrameMark)) <= kTimeEpsilon && IsInteractiveRun())
    {
        m_FrameMark = Now();
        return;
    }
    // A late frame restarts the cadence instead of shortening the next one.
    if (period <= now - m_FrameMark)
    {
        m_FrameMark = Now();
        return;
    }
    Sleep(period - (now - m_FrameMark));
    double lastCheck = Now();
    now = lastCheck;
    // The sleep may end early, so the clock decides when the period is over.
    for (int polls = 1; now - m_FrameMark < period; ++polls)
    {
        now = Now();
        if (polls % kPollsPerProgressCheck == 0)
        {
            // A clock that stands still would hold the frame for ever.
            if (now == lastCheck)
            {
                m_FrameMark = Now();
                return;
            }
            lastCheck = now;
        }
    }
    // Moves by the period and not to now, so an overshoot shortens the next wait and the average
    // rate holds. With the mark at 10.0 and a wake-up at 10.021 the new mark is 10.0199.
    m_FrameMark += period;
}

// Game time runs on; adding this offset to it gives the time since the load. The flags keep the
// duration of the load out of the next frames, as after a reset.
void TimeManager::OnSceneLoaded()
{
    m_SceneLoadOffset = -m_DynamicClock.time;
    m_FirstFrame = 1;
    m_NominalDeltaNextFrame = 1;
}

void TimeManager::SetFixedTimestep(float value)
{
    value = ClampFixedTimestep(value);
    m_FixedClock.delta = value;
    m_FixedClock.smoothedDelta = value;
    m_FixedClock.inverseDelta = 1.0f / value;
    // Keeps the limit at or above one fixed step; the negated test replaces NaN too.
    if (!(m_MaximumAllowedTimestep >= value))
        m_MaximumAllowedTimestep = value;
}

void TimeManager::SetMaximumAllowedTimestep(float value)
{
    m_MaximumAllowedTimestep = AtLeast(value, m_FixedClock.delta);
}

void TimeManager::SetMaximumParticleTimestep(float value)
{
    m_MaximumParticleTimestep = AtLeast(value, m_FixedClock.delta);
}

// A refused value is logged and the old scale stays.
void TimeManager::SetTimeScale(float value)
{
    if (!IsAcceptedTimeScale(value))
    {
        LogMessage("Time scale is out of range. It must be between 0 and 100.", 0, "", kTimeScaleOutOfRangeLine,
                   1);
        return;
    }
    m_TimeScale = value;
}

// Reads the clock on each call, so it moves within a frame and while frozen, unlike the unscaled
// time that Update stores.
double TimeManager::GetRealtimeSinceStart() const
{
    return Now() - m_StartTime;
}

// The fixed delta is clamped first because it is the floor for the other two.
void TimeManager::ValidateSettings()
{
    m_FixedClock.delta = ClampFixedTimestep(m_FixedClock.delta);
    m_MaximumAllowedTimestep = AtLeast(m_MaximumAllowedTimestep, m_FixedClock.delta);
    m_MaximumParticleTimestep = AtLeast(m_MaximumParticleTimestep, m_FixedClock.delta);
}

// Rebuilds the values derived from the fixed delta, which must not be 0 by then.
void TimeManager::WakeAfterLoad(int32_t)
{
    m_FixedClock.smoothedDelta = m_FixedClock.delta;
    m_FixedClock.inverseDelta = 1.0f / m_FixedClock.delta;
}

// The order of these lines is the format: a field added here must be read at the same place in
// ReadFrameState.
void TimeManager::WriteFrameState(BlockCacheWriter& writer) const
{
    Put(writer, m_FirstFrame);
    Put(writer, m_NominalDeltaNextFrame);
    Put(writer, m_FirstFixedStep);
    Put(writer, m_FrameCount);
    Put(writer, m_RenderedFrameCount);
    Put(writer, m_Reserved);
    Put(writer, m_CaptureFrameRate);
    Put(writer, m_ZeroOffset);
    Put(writer, m_StartTime);
    Put(writer, m_SceneLoadOffset);
    Put(writer, m_UnscaledTime);
    Put(writer, m_UnscaledDelta);
    Put(writer, m_Frozen);
    Put(writer, m_InFixedStep);
    Put(writer, m_TimeScale);
    Put(writer, m_MaximumAllowedTimestep);
    Put(writer, m_MaximumParticleTimestep);
    Put(writer, m_FrameMark);
    PutClock(writer, m_DynamicClock);
    PutClock(writer, m_FixedClock);
    PutClock(writer, m_ActiveClock);
}

// Reads everything in the order it was written, then corrects it. The fixed step comes before the
// two limits, which are held to it.
void TimeManager::ReadFrameState(BlockCacheReader& reader)
{
    const float previousScale = m_TimeScale;
    Get(reader, m_FirstFrame);
    Get(reader, m_NominalDeltaNextFrame);
    Get(reader, m_FirstFixedStep);
    Get(reader, m_FrameCount);
    Get(reader, m_RenderedFrameCount);
    Get(reader, m_Reserved);
    Get(reader, m_CaptureFrameRate);
    Get(reader, m_ZeroOffset);
    Get(reader, m_StartTime);
    Get(reader, m_SceneLoadOffset);
    Get(reader, m_UnscaledTime);
    Get(reader, m_UnscaledDelta);
    Get(reader, m_Frozen);
    Get(reader, m_InFixedStep);
    Get(reader, m_TimeScale);
    Get(reader, m_MaximumAllowedTimestep);
    Get(reader, m_MaximumParticleTimestep);
    Get(reader, m_FrameMark);
    GetClock(reader, m_DynamicClock);
    GetClock(reader, m_FixedClock);
    GetClock(reader, m_ActiveClock);

    // The snapshot comes from outside: hold it to the setters' bounds. A time
    // scale they would refuse keeps the one from before the read.
    m_Reserved = 0;
    if (!IsAcceptedTimeScale(m_TimeScale))
        m_TimeScale = previousScale;
    if (m_CaptureFrameRate < 0)
        m_CaptureFrameRate = 0;
    const float fixed = ClampFixedTimestep(m_FixedClock.delta);
    // Negated so that NaN counts as different and is replaced.
    if (!(fixed == m_FixedClock.delta))
    {
        SetFixedTimestep(fixed);
        // The active clock is a copy, so during a fixed step it has to be taken again.
        if (m_InFixedStep)
            m_ActiveClock = m_FixedClock;
    }
    SetMaximumAllowedTimestep(m_MaximumAllowedTimestep);
    SetMaximumParticleTimestep(m_MaximumParticleTimestep);

    // The fixed-step loop runs until the fixed clock catches up with the
    // dynamic one: an endless time, one too large for a fixed step to move it,
    // or a fixed clock further behind than any frame can leave it would hold
    // the frame for ever.
    for (FrameClock* clock : {&m_DynamicClock, &m_FixedClock, &m_ActiveClock})
    {
        // The negated tests catch NaN and infinity as well.
        if (!(std::fabs(clock->time) <= kMaximumClockTime) || !(std::fabs(clock->previousTime) <= kMaximumClockTime))
            clock->time = clock->previousTime = 0;
    }
    // The furthest one frame can move ahead, plus one step: a limit of 0.1 s, a maximum scale of
    // 100 and a step of 0.02 s allow 10.02 s.
    const double maximumLag = double(kMaximumTimeScale) * double(m_MaximumAllowedTimestep) + m_FixedClock.delta;
    if (m_DynamicClock.time - m_FixedClock.time > maximumLag)
    {
        m_FixedClock.time = m_DynamicClock.time;
        m_FixedClock.previousTime = m_DynamicClock.time;
    }
}

// Follows the system's calendar clock and not the replaceable one the manager uses.
int64_t GetWallClockSeconds()
{
    return int64_t(std::time(nullptr));
}
