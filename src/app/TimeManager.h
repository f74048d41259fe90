#pragma once

#include <cstdint>

// The clocks of the frame (manager slot 7). Only the values that other
// modules read exist so far; the frame-pacing hook that advances them comes
// with the rest of the manager.
class TimeManager
{
public:
    // The current delta: the fixed delta while the fixed-step loop runs.
    float GetDeltaTime() const { return m_DeltaTime; }
    float GetFixedDeltaTime() const { return m_FixedDeltaTime; }
    // Real seconds between the last two frames, unaffected by the time scale.
    double GetUnscaledDeltaTime() const { return m_UnscaledDeltaTime; }
    int32_t GetFrameCount() const { return m_FrameCount; }

    void SetDeltaTime(float delta) { m_DeltaTime = delta; }
    void SetFixedDeltaTime(float delta) { m_FixedDeltaTime = delta; }
    void SetUnscaledDeltaTime(double delta) { m_UnscaledDeltaTime = delta; }
    void SetFrameCount(int32_t count) { m_FrameCount = count; }

private:
    float m_DeltaTime = 0.0f;
    float m_FixedDeltaTime = 0.02f;
    double m_UnscaledDeltaTime = 0.0;
    int32_t m_FrameCount = 0;
};

// Until the manager table holds slot 7, one process-wide instance stands in.
TimeManager* GetTimeManager();
