#pragma once

#include <cstdint>

// Touch phases.
constexpr int32_t kTouchBegan = 0;
constexpr int32_t kTouchMoved = 1;
constexpr int32_t kTouchStationary = 2;
constexpr int32_t kTouchEnded = 3;
constexpr int32_t kTouchCanceled = 4;

constexpr int32_t kMaximumTouchCount = 32;
// Two touches of one pointer this close in time can make a multiple tap.
constexpr uint64_t kTapTimeWindowMicroseconds = 400000;
// Source line of the error for releasing a free record.
constexpr int kReleaseFreeTouchLine = 504;

// What readers receive of one touch.
struct Touch
{
    // -1: the slot is free.
    int32_t fingerId;
    float x, y;
    float startX, startY;
    // Movement caused by the last event.
    float deltaX, deltaY;
    // Seconds between the last two events of the touch.
    float deltaTime;
    int32_t tapCount;
    int32_t phase;
    int32_t type;
    float pressure, maximumPressure;
    float extra[4];
};

struct TouchRecord : Touch
{
    // Microseconds; 0: no event yet.
    uint64_t timestamp;
    // -1: none.
    int32_t pointerKey;
    int32_t lastFrame;
    int32_t beganFrame;
    // An end (3 or 4) that arrived in the frame the touch began, shown one frame later; else 0.
    int32_t pendingEndPhase;
};

// Turns the platform's pointer events into at most 32 tracked touches with
// small stable finger ids, per-frame phases, deltas and tap counts. Main thread only.
class TouchTracker
{
public:
    // A locked tracker never allows multi-touch.
    TouchTracker(float dotsPerInch, bool locked);
    ~TouchTracker();
    TouchTracker(const TouchTracker&) = delete;
    TouchTracker& operator=(const TouchTracker&) = delete;

    void ResetAll();
    // One touch point: timestamp in ticks of the given frequency (per second).
    void AddPointerEvent(int32_t key, float x, float y, int32_t phase, uint64_t timestamp,
                         int32_t tickFrequency);
    void AdvanceFrame();
    void MergeQuickTaps();

    // Touches visible this frame, the ones that ended in it included.
    int32_t GetTouchCount() const;
    // The n-th visible touch in slot order.
    bool GetTouch(int32_t n, Touch& out) const;
    // Touches neither ended nor canceled.
    int32_t GetActiveTouchCount() const;
    bool IsMultiTouchEnabled() const { return !m_MultiTouchLocked && m_MultiTouchEnabled; }
    void SetMultiTouchEnabled(bool enabled)
    {
        if (!m_MultiTouchLocked)
            m_MultiTouchEnabled = enabled;
    }
    void Release(TouchRecord& record);

    // The records themselves, for the back end that fills the further values.
    TouchRecord& GetRecord(int32_t slot) { return m_Records[slot]; }
    int32_t GetFrame() const { return m_Frame; }
    uint32_t GetFingerIdMask() const { return m_FingerIdMask; }
    float GetDotsPerInch() const { return m_DotsPerInch; }

private:
    struct Event
    {
        int32_t key;
        float x, y;
        int32_t phase;
        uint64_t time;
        int32_t frame;
    };
    void ProcessEvent(const Event& event);
    TouchRecord* Allocate();
    void Renumber(TouchRecord& record);
    bool IsNear(const TouchRecord& record, uint64_t time, float x, float y) const;
    bool IsVisible(const TouchRecord& record) const
    {
        return record.fingerId != -1 && record.lastFrame == m_Frame;
    }

    TouchRecord* m_Records;
    uint32_t m_FingerIdMask;
    int32_t m_Frame;
    float m_DotsPerInch;
    uint8_t m_MultiTouchEnabled;
    uint8_t m_MultiTouchLocked;
};

// The tap radius: dots per inch times two fixed factors, fixed at its first
// use for the life of the process (later trackers reuse it whatever their dots per inch).
float GetTapRadius(float dotsPerInch);

// The input back end's tracker, which the mouse emulation reads; null while there is none.
TouchTracker* GetInputTouchTracker();
void SetInputTouchTracker(TouchTracker* tracker);
