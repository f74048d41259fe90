#pragma once

#include "object/ManagerTable.h"

#include <cstdint>

class BlockCacheReader;
class BlockCacheWriter;

// One clock of the frame.
struct FrameClock
{
    double time;
    double previousTime;
    // time - previousTime in single precision.
    float delta;
    float smoothedDelta;
    // Sets the weight of the newest delta in the smoothed one.
    float weightTotal;
    // 1 / delta, or 1 for a delta too small to invert.
    float inverseDelta;
};

// Settings defaults and bounds.
constexpr float kDefaultFixedTimestep = 0.02f;
constexpr float kDefaultMaximumAllowedTimestep = 1.0f / 3.0f;
constexpr float kDefaultMaximumParticleTimestep = 0.03f;
constexpr float kMinimumFixedTimestep = 0.0001f;
constexpr float kMaximumFixedTimestep = 10.0f;
constexpr float kMaximumTimeScale = 100.0f;
// What a frame advances by right after a pause or a scene load.
constexpr float kNominalFrameDelta = 0.02f;
// Source line of the refused time scale.
constexpr int kTimeScaleOutOfRangeLine = 392;
// Bytes of the frame-state snapshot.
constexpr uint32_t kTimeFrameStateSize = 177;

// 1 / x when x is large enough to invert, else 1.
float SafeInverse(float x);

// Every notion of time of the frame (manager slot 7): the scaled dynamic
// clock, the fixed-step clock, the clock that readers see, the unscaled real
// time, frame counts, the time scale and the capture frame rate, and the wait
// that holds the frame rate down. Main thread only.
class TimeManager : public GlobalManager
{
    GANNET_CLASS(TimeManager, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    TimeManager(MemoryCategory category, int32_t creationMode);

    // The per-frame advance, at the end of the frame-pacing hook.
    virtual void Update();
    // Grants one fixed step (the fixed clock becomes the active one) or ends
    // the fixed-step loop (the dynamic clock is active again).
    bool StepFixed();
    // StepFixed's test without its effects.
    bool HasPendingFixedStep() const;
    // Holds the thread until the next frame at this rate is due; rate <= 0
    // only restarts the measure.
    void WaitForFrame(float targetFrameRate);
    // Frame pacing's rate for this frame. A rate derived from the display's
    // refresh (vsync) is held the same way: the device does not wait itself.
    void SetTargetFrameRate(int32_t rate, bool vsync)
    {
        (void)vsync;
        WaitForFrame(float(rate));
    }
    void ResetTime(bool worldRunning);
    void OnSceneLoaded();
    void UseNominalDeltaNextFrame() { m_NominalDeltaNextFrame = 1; }
    // A paused application's clocks stand still.
    void SetPaused(bool paused) { m_Frozen = paused ? 1 : 0; }
    bool IsPaused() const { return m_Frozen != 0; }

    void SetFixedTimestep(float value);
    void SetMaximumAllowedTimestep(float value);
    void SetMaximumParticleTimestep(float value);
    // Refused with a logged error outside [0, kMaximumTimeScale].
    void SetTimeScale(float value);
    void SetCaptureFrameRate(int32_t rate) { m_CaptureFrameRate = rate; }

    double GetRealtimeSinceStart() const;

    // ---- readers ----
    float GetTime() const { return float(m_ActiveClock.time); }
    double GetTimeAsDouble() const { return m_ActiveClock.time; }
    float GetTimeSinceSceneLoad() const { return float(m_SceneLoadOffset + m_ActiveClock.time); }
    // The current delta: the fixed timestep while a fixed step runs.
    float GetDeltaTime() const { return m_ActiveClock.delta; }
    float GetSmoothDeltaTime() const { return m_ActiveClock.smoothedDelta; }
    float GetFixedTime() const { return float(m_FixedClock.time); }
    double GetFixedTimeAsDouble() const { return m_FixedClock.time; }
    double GetDynamicTimeAsDouble() const { return m_DynamicClock.time; }
    float GetFixedDeltaTime() const { return m_FixedClock.delta; }
    float GetUnscaledTime() const { return float(m_UnscaledTime); }
    // Real seconds between the last two frames, unaffected by the time scale.
    double GetUnscaledDeltaTime() const { return m_UnscaledDelta; }
    float GetMaximumAllowedTimestep() const { return m_MaximumAllowedTimestep; }
    float GetMaximumParticleTimestep() const { return m_MaximumParticleTimestep; }
    float GetTimeScale() const { return m_TimeScale; }
    int32_t GetFrameCount() const { return m_FrameCount; }
    int32_t GetRenderedFrameCount() const { return m_RenderedFrameCount; }
    int32_t GetCaptureFrameRate() const { return m_CaptureFrameRate; }
    bool IsInFixedStep() const { return m_InFixedStep != 0; }
    const FrameClock& GetDynamicClock() const { return m_DynamicClock; }
    const FrameClock& GetFixedClock() const { return m_FixedClock; }
    const FrameClock& GetActiveClock() const { return m_ActiveClock; }
    double GetFrameMark() const { return m_FrameMark; }

    // ---- object steps ----
    // The four settings' defaults.
    void Reset() override;
    // Clamps the read settings; the fixed clock's derived values stay.
    void ValidateSettings();
    void AfterRead() override { ValidateSettings(); }
    void WakeAfterLoad(int32_t mode) override;

    // The 177-byte snapshot: every field packed, little-endian. Reading it
    // keeps the setters' bounds, so a damaged snapshot cannot unsettle the clocks.
    void WriteFrameState(BlockCacheWriter& writer) const;
    void ReadFrameState(BlockCacheReader& reader);

    template <class Pass> void Transfer(Pass& pass);

private:
    FrameClock m_FixedClock;
    FrameClock m_DynamicClock;
    FrameClock m_ActiveClock;
    uint8_t m_FirstFrame;
    uint8_t m_NominalDeltaNextFrame;
    uint8_t m_FirstFixedStep;
    int32_t m_FrameCount;
    int32_t m_RenderedFrameCount;
    int32_t m_Reserved;
    int32_t m_CaptureFrameRate;
    double m_ZeroOffset;
    double m_StartTime;
    double m_SceneLoadOffset;
    double m_UnscaledTime;
    double m_UnscaledDelta;
    uint8_t m_Frozen;
    uint8_t m_InFixedStep;
    float m_TimeScale;
    float m_MaximumAllowedTimestep;
    float m_MaximumParticleTimestep;
    double m_FrameMark;
};

template <class Pass> void TimeManager::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    TransferField(pass, m_FixedClock.delta, "m_FixedTimestep");
    TransferField(pass, m_MaximumAllowedTimestep, "m_MaximumAllowedTimestep");
    TransferField(pass, m_TimeScale, "m_TimeScale");
    TransferField(pass, m_MaximumParticleTimestep, "m_MaximumParticleTimestep");
}

constexpr int32_t kTimeManagerClassId = 5;

// The manager of slot 7; null while the slot is empty.
TimeManager* GetTimeManager();

// The clock and the sleep the manager uses: GetTimeSinceStartup and
// SleepSeconds unless another pair is installed (tests script them). Null
// restores the default.
using TimeReadFunction = double (*)();
using SleepFunction = void (*)(double seconds);
void SetTimeManagerClock(TimeReadFunction now, SleepFunction sleep);

// The calendar time now, in whole seconds since 1970.
int64_t GetWallClockSeconds();
