/*
 * Keeps a fixed pool of 32 touch records and moves them through their phases as pointer events and
 * frames arrive. AddPointerEvent filters and converts an event, ProcessEvent finds or allocates
 * its record, AdvanceFrame opens the next frame and applies ends that were held back, and
 * MergeQuickTaps joins taps made within one frame. A record is visible only while its lastFrame
 * equals m_Frame, so an ended touch drops out of sight at a later AdvanceFrame but keeps its slot
 * for a while, which lets a following tap raise the tap count. The bits of m_FingerIdMask mirror
 * the finger ids in use.
 */
#include "input/TouchTracker.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"

#include <cstring>

namespace
{

// The tap radius is this many millimetres of the screen.
constexpr float kMillimetresPerInchInverse = 1.0f / 25.4f;
constexpr float kTapRadiusMillimetres = 7.5f;
// A stationary touch becomes a moving one beyond this many pixels.
constexpr float kMoveThresholdPixels = 2.0f;
// A record still at the origin has had no position yet: no delta from it.
constexpr float kOriginEpsilon = 0.0001f;
// Delta times are in seconds.
constexpr double kMicrosecondsPerTimeUnit = 1000000.0;
constexpr MemoryCategory kTouchCategory = MemoryCategory::Default;

TouchTracker* s_InputTouchTracker = nullptr;

bool IsEndPhase(int32_t phase)
{
    return phase == kTouchEnded || phase == kTouchCanceled;
}

bool InUse(const TouchRecord& r)
{
    return r.fingerId != -1;
}

// Ended, or ending at the next frame.
bool IsEnded(const TouchRecord& r)
{
    return InUse(r) && (IsEndPhase(r.phase) || IsEndPhase(r.pendingEndPhase));
}

// Zero alone would read as finger 0 in the began phase, so the values that mean free are set after
// the clearing: finger id -1 and a canceled phase.
void ResetRecord(TouchRecord& r)
{
    std::memset(static_cast<void*>(&r), 0, sizeof(TouchRecord));
    r.fingerId = -1;
    r.pointerKey = -1;
    r.phase = kTouchCanceled;
    r.pressure = 1;
    r.maximumPressure = 1;
}

uint64_t ToMicroseconds(uint64_t ticks, int32_t frequency)
{
    // A counter without a rate cannot be converted: its ticks count as microseconds.
    if (frequency <= 0)
        return ticks;
    // Both branches scale by a whole number: a rate of 10,000,000 divides the ticks by 10, a rate
    // of 1,000 multiplies them by 1,000.
    if (frequency > 1000000)
        return ticks / uint64_t(frequency / 1000000);
    return ticks * uint64_t(1000000 / frequency);
}

} // namespace

float GetTapRadius(float dotsPerInch)
{
    // At 96 dots per inch this is 96 / 25.4 * 7.5, about 28.3 pixels.
    static const float radius = dotsPerInch * kMillimetresPerInchInverse * kTapRadiusMillimetres;
    return radius;
}

TouchTracker* GetInputTouchTracker()
{
    return s_InputTouchTracker;
}

void SetInputTouchTracker(TouchTracker* tracker)
{
    s_InputTouchTracker = tracker;
}

TouchTracker::TouchTracker(float dotsPerInch, bool locked)
    : m_Records(static_cast<TouchRecord*>(AllocateTagged(uint32_t(sizeof(TouchRecord) * kMaximumTouchCount),
                                                         kTouchCategory, 16, __FILE__, __LINE__))),
      m_FingerIdMask(0), m_Frame(1), m_DotsPerInch(dotsPerInch), m_MultiTouchEnabled(!locked),
      m_MultiTouchLocked(locked)
{
    // The records are raw memory until this call.
    ResetAll();
}

TouchTracker::~TouchTracker()
{
    // Keeps GetInputTouchTracker from returning a destroyed tracker; a pointer to another tracker
    // is left alone.
    if (s_InputTouchTracker == this)
        s_InputTouchTracker = nullptr;
    FreeTagged(m_Records, kTouchCategory);
}

void TouchTracker::ResetAll()
{
    for (int32_t i = 0; i < kMaximumTouchCount; ++i)
        ResetRecord(m_Records[i]);
    m_FingerIdMask = 0;
    // Frames count from 1, so the zero lastFrame of a cleared record is not the current frame.
    m_Frame = 1;
}

void TouchTracker::Release(TouchRecord& record)
{
    if (!InUse(record))
    {
        LogMessage("Releasing a touch that is not in use", 0, "", kReleaseFreeTouchLine, 1);
        return;
    }
    // Ids outside 0 to 31 have no bit, and shifting by them would be undefined; taken as unsigned,
    // negative ids fail the test too.
    if (uint32_t(record.fingerId) < 32)
        m_FingerIdMask &= ~(1u << record.fingerId);
    ResetRecord(record);
}

// Gives the lowest free finger id to the first free slot; id and slot index need not match. Null
// when all 32 are taken.
TouchRecord* TouchTracker::Allocate()
{
    int32_t id = -1;
    for (int32_t i = 0; i < kMaximumTouchCount; ++i)
    {
        if (!(m_FingerIdMask & (1u << i)))
        {
            id = i;
            break;
        }
    }
    if (id < 0)
        return nullptr;
    for (int32_t i = 0; i < kMaximumTouchCount; ++i)
    {
        if (!InUse(m_Records[i]))
        {
            m_FingerIdMask |= 1u << id;
            m_Records[i].fingerId = id;
            return &m_Records[i];
        }
    }
    return nullptr;
}

// Moves a record down to the lowest free finger id: with ids 0 and 2 in use, the record holding 2
// becomes 1. Only the first free id is looked at, and a record already below it keeps its own.
void TouchTracker::Renumber(TouchRecord& record)
{
    for (int32_t i = 0; i < kMaximumTouchCount; ++i)
    {
        if (m_FingerIdMask & (1u << i))
            continue;
        if (record.fingerId >= i)
        {
            m_FingerIdMask |= 1u << i;
            if (uint32_t(record.fingerId) < 32)
                m_FingerIdMask &= ~(1u << record.fingerId);
            record.fingerId = i;
        }
        return;
    }
}

// The time limit is exclusive: 399,999 microseconds apart is near, 400,000 is not. Checking the
// order first keeps the unsigned difference from wrapping.
bool TouchTracker::IsNear(const TouchRecord& record, uint64_t time, float x, float y) const
{
    // An event earlier than the record counts as near in time.
    if (time >= record.timestamp && time - record.timestamp >= kTapTimeWindowMicroseconds)
        return false;
    const float radius = GetTapRadius(m_DotsPerInch);
    const float dx = x - record.x;
    const float dy = y - record.y;
    return dx * dx + dy * dy < radius * radius;
}

void TouchTracker::AddPointerEvent(int32_t key, float x, float y, int32_t phase, uint64_t timestamp,
                                   int32_t tickFrequency)
{
    // With multi-touch off, a visible touch shuts out other pointers. Pointers that already hold a
    // record still pass, so the touch can move and end.
    if (!IsMultiTouchEnabled() && GetTouchCount() > 0)
    {
        bool known = false;
        for (int32_t i = 0; i < kMaximumTouchCount && !known; ++i)
            known = InUse(m_Records[i]) && m_Records[i].pointerKey == key;
        if (!known)
            return;
    }
    ProcessEvent(Event{key, x, y, phase, ToMicroseconds(timestamp, tickFrequency), m_Frame});
}

void TouchTracker::ProcessEvent(const Event& event)
{
    // Ends seen in an earlier frame retire once a later event is past the tap window.
    for (int32_t i = 0; i < kMaximumTouchCount; ++i)
    {
        TouchRecord& r = m_Records[i];
        if (InUse(r) && r.lastFrame < m_Frame && IsEndPhase(r.phase) && event.time > r.timestamp &&
            event.time - r.timestamp > kTapTimeWindowMicroseconds)
            Release(r);
    }

    TouchRecord* candidate = nullptr;
    int32_t tapBase = 0;
    for (int32_t i = 0; i < kMaximumTouchCount; ++i)
    {
        TouchRecord& r = m_Records[i];
        if (!InUse(r) || r.pointerKey != event.key)
            continue;
        const bool ended = IsEnded(r);
        // A new press looks only at ended records of its pointer. One last updated in an earlier
        // frame is reused; one that ended this frame stays in place, and the press gets a record
        // of its own. Either can pass on its tap count when near: after a first tap with count 1,
        // the next press has count 2.
        if (event.phase == kTouchBegan)
        {
            if (ended)
            {
                if (r.lastFrame < m_Frame)
                    candidate = &r;
                if (IsNear(r, event.time, event.x, event.y))
                    tapBase = r.tapCount;
            }
        }
        else if (!ended)
        {
            // Only the last live record of a pointer survives.
            if (candidate)
                Release(*candidate);
            candidate = &r;
        }
    }

    if (!candidate)
    {
        // A move or end without a live record is dropped; further down, so is a press when no
        // record is free.
        if (event.phase != kTouchBegan)
            return;
        candidate = Allocate();
        if (!candidate)
            return;
    }
    TouchRecord& r = *candidate;

    if (event.phase == kTouchBegan)
    {
        r.pointerKey = event.key;
        r.x = r.startX = event.x;
        r.y = r.startY = event.y;
        r.deltaX = r.deltaY = 0;
        r.deltaTime = 0;
        r.pressure = r.maximumPressure = 1;
        r.phase = kTouchBegan;
        r.pendingEndPhase = 0;
        r.beganFrame = r.lastFrame = m_Frame;
        r.timestamp = event.time;
        r.type = 0;
        for (float& value : r.extra)
            value = 0;
        r.tapCount = tapBase + 1;
        // A reused record may hold a higher id than needed, since lower ones can have been freed
        // in the meantime.
        Renumber(r);
        return;
    }

    if (event.phase == kTouchMoved)
    {
        const float dx = event.x - r.x;
        const float dy = event.y - r.y;
        // A touch stays in the began phase for its whole first frame, whatever its movement. Later
        // the distance is taken from the last event's position, not from the start; steps too
        // short to change the phase still update position and delta below.
        if (r.phase == kTouchStationary && dx * dx + dy * dy >= kMoveThresholdPixels * kMoveThresholdPixels)
            r.phase = kTouchMoved;
    }
    else if (IsEndPhase(event.phase))
    {
        // A touch that begins and ends in one frame keeps its began phase so that readers see it;
        // AdvanceFrame turns the held end into the phase.
        if (r.beganFrame == m_Frame)
            r.pendingEndPhase = event.phase;
        else
            r.phase = event.phase;
        if (event.phase == kTouchCanceled)
        {
            // One cancel ends the other live touches as well, but as a pending end that shows
            // after the next AdvanceFrame.
            for (int32_t i = 0; i < kMaximumTouchCount; ++i)
            {
                TouchRecord& other = m_Records[i];
                if (&other != &r && InUse(other) && !IsEnded(other))
                    other.pendingEndPhase = kTouchCanceled;
            }
        }
    }

    const bool atOrigin =
        r.x > -kOriginEpsilon && r.x < kOriginEpsilon && r.y > -kOriginEpsilon && r.y < kOriginEpsilon;
    if (!atOrigin)
    {
        r.deltaX = event.x - r.x;
        r.deltaY = event.y - r.y;
    }
    r.x = event.x;
    r.y = event.y;
    // The signed cast gives an event older than the last one a small negative time instead of a
    // huge positive one.
    if (r.timestamp != 0)
        r.deltaTime = float(double(int64_t(event.time - r.timestamp)) / kMicrosecondsPerTimeUnit);
    r.timestamp = event.time;
    r.lastFrame = m_Frame;
}

void TouchTracker::AdvanceFrame()
{
    ++m_Frame;
    for (int32_t i = 0; i < kMaximumTouchCount; ++i)
    {
        TouchRecord& r = m_Records[i];
        // Ended records are skipped and keep their old lastFrame, which hides them from this frame
        // on.
        if (!InUse(r) || IsEndPhase(r.phase))
            continue;
        r.deltaX = r.deltaY = 0;
        if (IsEndPhase(r.pendingEndPhase))
        {
            // The lastFrame update below still applies, so the held end is visible for this one
            // frame.
            r.phase = r.pendingEndPhase;
            r.pendingEndPhase = 0;
        }
        else
            r.phase = kTouchStationary;
        r.lastFrame = m_Frame;
    }
}

// Two quick taps of one pointer in a frame leave two records, say id 0 with tap count 1 and id 1
// with tap count 2. The first is released and the second takes over id 0, so readers see one touch
// tapped twice. Must run before the next AdvanceFrame, because only records that began in the
// current frame qualify.
void TouchTracker::MergeQuickTaps()
{
    auto freshThisFrame = [this](const TouchRecord& r)
    { return InUse(r) && r.beganFrame == m_Frame && r.lastFrame == m_Frame && !IsEndPhase(r.phase); };
    for (int32_t i = 0; i < kMaximumTouchCount; ++i)
    {
        TouchRecord& first = m_Records[i];
        if (!freshThisFrame(first) || !IsEndPhase(first.pendingEndPhase))
            continue;
        TouchRecord* second = nullptr;
        for (int32_t j = 0; j < kMaximumTouchCount && !second; ++j)
        {
            TouchRecord& r = m_Records[j];
            if (j != i && freshThisFrame(r) && r.pointerKey == first.pointerKey &&
                r.tapCount > first.tapCount && IsNear(first, r.timestamp, r.x, r.y))
                second = &r;
        }
        if (second)
        {
            first.pendingEndPhase = 0;
            Release(first);
            Renumber(*second);
        }
        else
            Renumber(first);
    }
}

int32_t TouchTracker::GetTouchCount() const
{
    int32_t count = 0;
    for (int32_t i = 0; i < kMaximumTouchCount; ++i)
        count += IsVisible(m_Records[i]);
    return count;
}

// n counts visible records, not slots, so the same n can mean another touch once one appears or
// goes. When false is returned, out is unchanged.
bool TouchTracker::GetTouch(int32_t n, Touch& out) const
{
    for (int32_t i = 0; i < kMaximumTouchCount; ++i)
    {
        if (!IsVisible(m_Records[i]))
            continue;
        if (n-- == 0)
        {
            out = m_Records[i];
            return true;
        }
    }
    return false;
}

// A pending end still counts as active. A tap within one frame is therefore active for that frame,
// and the mouse emulation sees the button go down first and up only after the next AdvanceFrame.
int32_t TouchTracker::GetActiveTouchCount() const
{
    int32_t count = 0;
    for (int32_t i = 0; i < kMaximumTouchCount; ++i)
        count += InUse(m_Records[i]) && !IsEndPhase(m_Records[i].phase);
    return count;
}
