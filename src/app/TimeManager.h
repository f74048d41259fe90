#pragma once

#include "object/ManagerTable.h"

#include <cstdint>

// The clocks of the frame (manager slot 7). Only the values that other
// modules read exist so far; the frame-pacing hook that advances them comes
// with the rest of the manager.
class TimeManager : public GlobalManager
{
    GANNET_CLASS(TimeManager, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    TimeManager(MemoryCategory category, int32_t creationMode) : GlobalManager(category, creationMode) {}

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

constexpr int32_t kTimeManagerClassId = 5;

// The manager of slot 7; null while the slot is empty.
TimeManager* GetTimeManager();
