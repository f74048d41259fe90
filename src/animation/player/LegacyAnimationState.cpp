/*
 * Plays one clip for the legacy player. Advance moves the unwrapped time by play speed times
 * elapsed time, derives the position inside the clip's range, fires the events passed on the way
 * and then lets UpdateFade move the weight, which may stop the state. Event handlers can call back
 * into the state in the middle of an advance, so FireEvents and Advance compare flags, speed and a
 * write counter to find out what a handler did. Changes that make the event cursor stale only mark
 * it, and the next FireEvents searches for it again. Clips reach their states through a linked
 * list of user nodes.
 */
#include "animation/player/LegacyAnimationState.h"

#include "animation/clips/ClipAsset.h"
#include "animation/player/AnimationEvents.h"
#include "app/TimeManager.h"
#include "core/log/LogMessage.h"
#include "object/managed/ScriptHandles.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace
{
// Shared by every state and never null, because the setter turns null into the default; FireEvents
// therefore calls it unchecked.
LegacyEventDispatch s_EventDispatch = &DispatchEventToEntity;

// Gives -1, 0 or 1. Zero is a sign of its own, so going from playing to paused counts as a change
// of sign.
int SignOf(float x)
{
    return (x > 0.0f) - (x < 0.0f);
}

// A fade has reached its target when it got there or beyond in its direction.
bool FadeReached(float weight, float target, float rate)
{
    // A rate of 0 is judged like a falling one. With rate -2 and target 0, a weight of -0.1 has
    // gone beyond the target and counts as reached.
    return rate > 0.0f ? weight >= target : weight <= target;
}
} // namespace

void SetLegacyEventDispatch(LegacyEventDispatch dispatch)
{
    s_EventDispatch = dispatch ? dispatch : &DispatchEventToEntity;
}

LegacyAnimationState::LegacyAnimationState()
{
    m_ClipUserNode.owner = this;
}

LegacyAnimationState::~LegacyAnimationState()
{
    m_MixingTransforms.clear();
    // The node is a member of this state, so it must leave the clip's list before the memory goes;
    // OnClipChanged would otherwise walk into a dead state.
    m_ClipUserNode.Unlink();
    FreeTransformWeights();
    if (m_ScriptHandle != kNullScriptHandle)
    {
        // The wrapper may outlive the state: it must not reach a freed one.
        if (ScriptObject* wrapper = GetScriptHandleTarget(m_ScriptHandle))
            ClearScriptWrapperTarget(wrapper);
        // Freed only after the wrapper was looked up through it.
        FreeScriptHandle(m_ScriptHandle);
        m_ScriptHandle = kNullScriptHandle;
    }
}

// Prepares the state for a play from time 0, disabled and with weight 0. A null clip leaves the
// name and the clip range as they were. The transform weights, their ownership flag and the mixing
// transforms are not touched.
void LegacyAnimationState::Init(const String& name, ClipAsset* clip, double timeStamp, int32_t wrapMode,
                                bool componentFlag)
{
    SetFlag(kStateQueuedClone, componentFlag);
    SetFlag(kStateClipHasEvents, false);
    m_Clip = clip;
    if (clip)
    {
        const ClipRange range = clip->GetRange();
        m_ClipStart = range.start;
        m_ClipStop = range.stop;
        ListNode::InsertBefore(&clip->GetUsers(), &m_ClipUserNode);
        m_Name = name;
        SetFlag(kStateClipHasEvents, !clip->events.empty());
    }
    else
    {
        // No clip to be told about: out of any former clip's list.
        m_ClipUserNode.Unlink();
    }
    m_Time = 0.0;
    m_LastTimeStamp = timeStamp;
    m_Weight = 0.0f;
    m_AutoFadeLength = 0.0f;
    m_EventCursor = -1;
    m_Speed = m_PlaySpeed = kLegacyUnitSpeed;
    m_Flags &= ~(kStateFading | kStateEnabled | kStateStopWhenFaded | kStateDestroyWhenStopped |
                 kStateEndFadeStarted | kStateMarkedForDestruction | kEventCursorModeMask);
    m_Flags |= kEventCursorMustSeek;
    m_WrapMode = wrapMode;
    m_Layer = 0;
    m_BlendMode = 0;
    // WrapTime reads the wrap mode and the clip range, and ComputeEndTime reads the speed as well,
    // so both run after those fields are set.
    m_WrappedTime = WrapTime(0.0);
    TouchWrappedTime();
    ComputeEndTime();
    // Assigned rather than added: earlier change bits are dropped and the player finds both kinds
    // of change pending.
    m_ChangeFlags = kStateChangedClipOrMask | kStateChangedLayer;
}

void LegacyAnimationState::SetEnabled(bool on)
{
    // A state that is already on keeps its time stamp; renewing it would lose the time since the
    // last advance.
    if (on && !IsEnabled())
        if (TimeManager* time = GetTimeManager())
            m_LastTimeStamp = time->GetTimeAsDouble();
    SetFlag(kStateEnabled, on);
}

// The time is unwrapped and may lie outside the clip's range. Counting the write tells an advance
// in progress to keep this position, and the cursor must seek because it still points at the
// events around the old one.
void LegacyAnimationState::SetTime(double t)
{
    m_Time = t;
    m_WrappedTime = WrapTime(t);
    TouchWrappedTime();
    SetCursorMode(kEventCursorMustSeek);
}

void LegacyAnimationState::SetWeight(float weight, bool stopWhenFaded)
{
    m_Weight = weight;
    // Cancels a running fade. With the end-fade bit cleared as well, UpdateFade can start the
    // closing fade again if the time is already near the end.
    m_Flags &= ~(kStateFading | kStateEndFadeStarted | kStateStopWhenFaded);
    SetFlag(kStateStopWhenFaded, stopWhenFaded);
}

// Keeps the unwrapped time and derives the position and the end time from it afresh under the new
// mode.
bool LegacyAnimationState::SetWrapMode(int32_t mode)
{
    m_WrapMode = mode;
    m_WrappedTime = WrapTime(m_Time);
    TouchWrappedTime();
    ComputeEndTime();
    return m_Speed >= 0.0f;
}

// For a clip from 0 to 2, a once-playing state ends at 2 forwards and at 0 backwards; a speed of 0
// counts as forwards. It depends on the wrap mode, the set speed and the clip range, so a change
// to one of these has to be followed by a call.
void LegacyAnimationState::ComputeEndTime()
{
    if (m_WrapMode == kClipWrapDefault || m_WrapMode == kClipWrapOnce)
        m_EndTime = m_Speed >= 0.0f ? m_ClipStop : m_ClipStart;
    else
        m_EndTime = m_Speed < 0.0f ? -kLegacyFarEndTime : kLegacyFarEndTime;
}

void LegacyAnimationState::SetSpeed(float speed)
{
    if (GetEventCursorMode() == kEventCursorParked && speed != 0.0f)
    {
        // Resumes at the event after the one it was parked on, in the new direction.
        int32_t step = speed > 0.0f ? 1 : -1;
        // Odd ping-pong passes run through the clip against the sign of the speed. Parked on event
        // 3 at time 1.4 of a clip from 0 to 1, a speed of 1 goes on with event 2.
        if (m_WrapMode == kClipWrapPingPong && IsOddWrapPass(WrapPassNumber(m_Time, m_ClipStart, m_ClipStop)))
            step = -step;
        // The index may become -1 or the event count; the loop in FireEvents then has nothing to
        // fire.
        SetCursor(m_EventCursor + step);
    }
    else if (SignOf(speed) != SignOf(m_Speed))
    {
        // The cursor holds the next event for one direction only. A new speed of the same sign
        // leaves that event unchanged, so no search is needed.
        SetCursorMode(kEventCursorMustSeek);
    }
    m_Speed = m_PlaySpeed = speed;
    ComputeEndTime();
}

void LegacyAnimationState::CrossFade(float target, float length, bool stopWhenFaded)
{
    // Weight change per second: from 0.25 to 1 in half a second gives 1.5. A length of 0 cannot be
    // divided by, so the difference is multiplied by a large factor instead.
    float rate = length > kMinimumFadeLength ? (target - m_Weight) / length : (target - m_Weight) * kInstantFadeFactor;
    // A faster fade already running toward the same weight is not slowed down.
    if ((m_Flags & kStateFading) && std::fabs(m_TargetWeight - target) <= kFadeEpsilon &&
        std::fabs(m_FadeRate) > std::fabs(rate))
        rate = m_FadeRate;
    // Catches a weight already at its target, and also extremely slow fades: 0 to 0.0001 over 100
    // seconds is a rate of 0.000001, which is replaced as well.
    if (std::fabs(rate - kDegenerateFadeRate) <= kFadeEpsilon)
        rate = kReplacementFadeRate;
    m_FadeRate = rate;
    m_TargetWeight = target;
    m_Flags |= kStateFading;
    m_Flags &= ~kStateEndFadeStarted;
    SetFlag(kStateStopWhenFaded, stopWhenFaded);
}

// Rewinds to time 0 and leaves the weight alone. The position is lost here, so UpdateFade copies
// it to m_StoppedTime before calling.
void LegacyAnimationState::Stop()
{
    // Tested before the enabled bit is cleared: only a state that was on is marked for
    // destruction.
    if ((m_Flags & kStateEnabled) && (m_Flags & kStateDestroyWhenStopped))
        m_Flags |= kStateMarkedForDestruction;
    m_Flags &= ~kStateEnabled;
    m_Time = 0.0;
    m_WrappedTime = WrapTime(0.0);
    TouchWrappedTime();
    m_Flags &= ~(kStateFading | kStateStopWhenFaded);
    SetCursorMode(kEventCursorMustSeek);
}

// Puts the state for a moment at the position where it last faded out, enabled and at full weight.
// EndSampleStopped must follow before another call, since there is one saved weight and the second
// swap undoes the first.
void LegacyAnimationState::BeginSampleStopped()
{
    std::swap(m_WrappedTime, m_StoppedTime);
    m_Flags |= kStateEnabled;
    m_SavedWeight = m_Weight;
    m_Weight = kLegacyFullWeight;
}

void LegacyAnimationState::EndSampleStopped()
{
    std::swap(m_WrappedTime, m_StoppedTime);
    // Clears the bit directly instead of calling Stop, which would rewind the time and could mark
    // the state for destruction.
    m_Flags &= ~kStateEnabled;
    m_Weight = m_SavedWeight;
}

// ---- advance and events ------------------------------------------------------------------------------

bool LegacyAnimationState::FireEvents(float target, bool forward, float rangeStart, double passStart,
                                      double passSign, Component* eventTarget)
{
    ClipAsset* clip = m_Clip;
    if (!clip || !eventTarget)
        return true;
    // Searches from the position before this advance, which Advance has not overwritten yet, and
    // relies on events sorted by time. With events at 0.2, 0.5 and 0.9 and a position of 0.6,
    // forwards finds index 2 and backwards index 1. An event exactly at the position is included.
    if (GetEventCursorMode() == kEventCursorMustSeek)
    {
        const int32_t count = int32_t(clip->events.size());
        int32_t found = -1;
        if (forward)
        {
            for (int32_t i = 0; i < count && found < 0; ++i)
                if (clip->events[uint32_t(i)].time >= m_WrappedTime)
                    found = i;
        }
        else
        {
            for (int32_t i = count; i-- > 0 && found < 0;)
                if (clip->events[uint32_t(i)].time <= m_WrappedTime)
                    found = i;
        }
        if (found >= 0)
            SetCursor(found);
        else
            SetCursorMode(kEventCursorNoEventLeft);
    }
    // Nothing is left in this direction, or the cursor waits for a speed.
    if (GetEventCursorMode() != 0)
        return true;
    // The count is read again after every call: a handler may change the events.
    while (m_EventCursor >= 0 && m_EventCursor < int32_t(clip->events.size()))
    {
        ClipEvent& event = clip->events[uint32_t(m_EventCursor)];
        // Copied because the handler may change the event list, after which the reference must not
        // be read.
        const float eventTime = event.time;
        // An event exactly at the target still fires. The cursor stays on the first event not
        // reached, ready for the next advance.
        if (forward ? eventTime > target : eventTime < target)
            return true;
        const float speedBefore = m_PlaySpeed;
        const uint32_t writesBefore = m_WrappedTimeWrites;
        s_EventDispatch(event, *eventTarget, this, nullptr, nullptr);
        // Removed from its player, or its clip went away: nothing more fires.
        if ((m_Flags & kStateMarkedForDestruction) || m_Clip != clip)
            return false;
        // The handler set the time, stopped the state or changed the sign of its speed. An
        // unchanged sign or a counted write means that a new time was given, and that one is kept.
        if (GetEventCursorMode() == kEventCursorMustSeek)
        {
            if (SignOf(m_PlaySpeed) == SignOf(speedBefore) || m_WrappedTimeWrites != writesBefore)
                return false;
            // Reversed or paused without a new time: play goes on from this event.
            m_Time = passStart + passSign * (double(eventTime) - double(rangeStart));
            // Time and position must agree: in a loop pass that began at 3 over a clip from 0 to
            // 1, an event at 0.7 puts the time at 3.7. The counted write keeps Advance from
            // replacing this position.
            m_WrappedTime = eventTime;
            TouchWrappedTime();
            // A parked cursor stays on this event until SetSpeed steps off it. After a reversal
            // the neighbour on the way back is next, so this event does not fire twice: from event
            // 2 forwards to event 1.
            if (m_PlaySpeed == 0.0f)
                SetCursorMode(kEventCursorParked);
            else
                SetCursor(m_EventCursor + (forward ? -1 : 1));
            return false;
        }
        m_EventCursor += forward ? 1 : -1;
    }
    return true;
}

bool LegacyAnimationState::Advance(double now, Component* eventTarget)
{
    const float elapsed = float(now - m_LastTimeStamp);
    m_LastTimeStamp = now;
    const float delta = m_PlaySpeed * elapsed;
    // Paused, or no time has passed: no event can be due, but a fade runs on real elapsed time and
    // still moves.
    if (delta == 0.0f)
        return UpdateFade(elapsed);

    // Taken before anything moves, since the start of the current pass is worked out from the old
    // time and position.
    const double timeBefore = m_Time;
    const float wrappedBefore = m_WrappedTime;
    m_Time += double(delta);
    const float candidate = m_WrappedTime + delta;
    const bool forward = m_PlaySpeed >= 0.0f;
    const bool fire = (m_Flags & kStateClipHasEvents) != 0 && m_Clip && eventTarget;
    const bool hasLength = m_ClipStop - m_ClipStart > 0.0f;
    const uint32_t writesBefore = m_WrappedTimeWrites;
    // The unwrapped time of clipStart in the pass the state was in.
    const double passStart = timeBefore - (double(wrappedBefore) - double(m_ClipStart));
    float wrapped = candidate;

    switch (m_WrapMode)
    {
    case kClipWrapLoop:
        if (candidate >= m_ClipStop || candidate < m_ClipStart)
        {
            const bool up = candidate >= m_ClipStop;
            wrapped = WrapTime(m_Time);
            // With a clip from 0 to 2 and a step from time 3.5 to 4.5, the old pass began at 2 and
            // the new one begins at 4. Events fire up to 2 first, then from 0 to 0.5. Whole passes
            // skipped by a longer step fire nothing.
            const double newPassStart = m_Time - (double(wrapped) - double(m_ClipStart));
            if (fire && FireEvents(up ? m_ClipStop : m_ClipStart, up, m_ClipStart, passStart, 1.0, eventTarget) &&
                hasLength)
            {
                // An empty range has one pass only: its events fire once.
                const int32_t count = int32_t(m_Clip->events.size());
                if (count > 0)
                {
                    // Starts at the first event in the new pass's direction and also clears the
                    // no-event-left mode that the finished pass may have set.
                    SetCursor(up ? 0 : count - 1);
                    FireEvents(wrapped, up, m_ClipStart, newPassStart, 1.0, eventTarget);
                }
            }
            break;
        }
        [[fallthrough]];
    // The position is not held at the clip's end here; UpdateFade ends the play by the end time.
    case kClipWrapDefault:
        wrapped = candidate;
        if (fire)
            FireEvents(candidate, forward, m_ClipStart, passStart, 1.0, eventTarget);
        break;
    case kClipWrapOnce:
    case kClipWrapClampForever:
        // Only the position is clamped; events are compared with the unclamped time. A step from
        // 1.9 to 2.2 in a clip ending at 2 stays at 2 and still fires an event at 2. Time and clip
        // position share one scale here, so the pass starts at the clip's start.
        wrapped = float(std::clamp(m_Time, double(m_ClipStart), double(m_ClipStop)));
        if (fire)
            FireEvents(float(m_Time), forward, m_ClipStart, double(m_ClipStart), 1.0, eventTarget);
        break;
    case kClipWrapPingPong:
    {
        wrapped = WrapTime(m_Time);
        if (!fire)
            break;
        const double length = double(m_ClipStop) - double(m_ClipStart);
        const double passBefore = WrapPassNumber(timeBefore, m_ClipStart, m_ClipStop);
        const double passAfter = WrapPassNumber(m_Time, m_ClipStart, m_ClipStop);
        // Odd passes run against the sign of the speed; a backward pass starts at its far end.
        auto clipForward = [&](double pass) { return forward != IsOddWrapPass(pass); };
        auto startOf = [&](double pass)
        { return double(m_ClipStart) + (clipForward(pass) ? pass : pass + 1.0) * length; };
        auto signOf = [&](double pass) { return clipForward(pass) ? 1.0 : -1.0; };
        const bool before = clipForward(passBefore);
        if (passBefore == passAfter)
        {
            FireEvents(wrapped, before, m_ClipStart, startOf(passBefore), signOf(passBefore), eventTarget);
            break;
        }
        if (!FireEvents(before ? m_ClipStop : m_ClipStart, before, m_ClipStart, startOf(passBefore),
                        signOf(passBefore), eventTarget))
            break;
        // Only the last turn of the step is followed; an event on the turning
        // point fired on the way in.
        const bool after = clipForward(passAfter);
        const int32_t count = int32_t(m_Clip->events.size());
        if (count == 0)
            break;
        // With events at 0, 0.5 and 1 in a clip from 0 to 1, turning at 1 continues with index 1.
        // A lone event on the turning point gives -1 or 1, both outside the list, so nothing
        // fires.
        if (after)
            SetCursor(m_Clip->events[0].time == m_ClipStart ? 1 : 0);
        else
            SetCursor(m_Clip->events[uint32_t(count - 1)].time == m_ClipStop ? count - 2 : count - 1);
        FireEvents(wrapped, after, m_ClipStart, startOf(passAfter), signOf(passAfter), eventTarget);
        break;
    }
    // The position still moves by the step, unwrapped, and no events fire.
    default:
    {
        char message[128];
        std::snprintf(message, sizeof message, "Legacy animation state '%s' has the unknown wrap mode %d",
                      m_Name.c_str(), int(m_WrapMode));
        LogMessage(message, 0, __FILE__, kUnknownWrapModeLine, 1);
        break;
    }
    }

    // A position written during event firing, by a handler's SetTime or Stop or by FireEvents
    // itself, wins over the one computed here.
    if (m_WrappedTimeWrites == writesBefore)
        m_WrappedTime = wrapped;
    return UpdateFade(elapsed);
}

bool LegacyAnimationState::UpdateFade(float elapsed)
{
    if ((m_WrapMode == kClipWrapDefault || m_WrapMode == kClipWrapOnce) && !(m_Flags & kStateEndFadeStarted))
    {
        // How far the time is past the point where the closing fade has to begin. With end 2, fade
        // length 0.5 and time 1.7 it is 0.2; at weight 1 the rate is -2 and the weight becomes
        // 0.6.
        const double overshoot = m_Speed >= 0.0f ? m_Time - (double(m_EndTime) - double(m_AutoFadeLength))
                                                 : double(m_EndTime) + double(m_AutoFadeLength) - m_Time;
        if (overshoot > 0.0)
        {
            CrossFade(0.0f, m_AutoFadeLength, true);
            // Set after CrossFade, which clears this bit. It keeps the next updates from starting
            // the closing fade again.
            m_Flags |= kStateEndFadeStarted;
            m_Weight += m_FadeRate * float(overshoot);
            // A zero fade length stops at once whatever the weight: an overshoot of 0.000001 at a
            // rate of -100000 would only take off 0.1.
            if (m_AutoFadeLength == 0.0f || FadeReached(m_Weight, m_TargetWeight, m_FadeRate))
            {
                m_Weight = m_TargetWeight;
                m_Flags &= ~(kStateFading | kStateEndFadeStarted);
                m_StoppedTime = m_WrappedTime;
                Stop();
                return true;
            }
            // The overshoot is the whole time the fade has run: this update's
            // elapsed time must not be counted a second time.
            return false;
        }
    }
    if (m_Flags & kStateFading)
    {
        m_Weight += m_FadeRate * elapsed;
        if (FadeReached(m_Weight, m_TargetWeight, m_FadeRate))
        {
            // Removes what the last step went beyond the target.
            m_Weight = m_TargetWeight;
            m_Flags &= ~(kStateFading | kStateEndFadeStarted);
            if (m_Flags & kStateStopWhenFaded)
            {
                m_StoppedTime = m_WrappedTime;
                Stop();
                return true;
            }
        }
    }
    return false;
}

// ---- transform weights and mixing transforms ---------------------------------------------------------

bool LegacyAnimationState::AllocateTransformWeights(uint32_t count)
{
    return AllocateTable(count, uint32_t(sizeof(float)));
}

bool LegacyAnimationState::AllocateCurveTable(uint32_t count)
{
    return AllocateTable(count, uint32_t(sizeof(void*)));
}

bool LegacyAnimationState::AllocateTable(uint32_t count, uint32_t entryBytes)
{
    // The old table goes first, so a failure below leaves the state without one.
    FreeTransformWeights();
    // The limit shrinks with the entry size: with 8-byte pointers it is 0x20000000, half that of
    // floats. The 32-bit product of count and entry size below therefore cannot overflow.
    if (count >= kMaxTransformWeightCount / (entryBytes / uint32_t(sizeof(float))))
    {
        char message[128];
        std::snprintf(message, sizeof message, "Legacy animation state '%s' cannot hold %u transform weights",
                      m_Name.c_str(), count);
        LogMessage(message, 0, __FILE__, kTooManyTransformWeightsLine, 1);
        m_Flags &= ~kStateOwnsTransformWeights;
        return false;
    }
    void* block = AllocateTagged(count * entryBytes, kLegacyStateCategory, 16, __FILE__, __LINE__);
    // A null block is a failure only if entries were asked for; a count of 0 succeeds.
    if (!block && count != 0)
    {
        m_Flags &= ~kStateOwnsTransformWeights;
        return false;
    }
    // Weights start at 0 and curve pointers at null.
    if (block)
        std::memset(block, 0, size_t(count) * entryBytes);
    m_TransformWeights = block;
    m_Flags |= kStateOwnsTransformWeights;
    return true;
}

// Borrows the table without owning it: the other state must keep its table for as long as this one
// uses it. The own table is freed while the ownership bit still tells that it is ours.
void LegacyAnimationState::ShareTransformWeights(const LegacyAnimationState& other)
{
    FreeTransformWeights();
    m_Flags &= ~kStateOwnsTransformWeights;
    m_TransformWeights = other.m_TransformWeights;
}

void LegacyAnimationState::FreeTransformWeights()
{
    // A borrowed table is only forgotten. Since the pointer becomes null, a repeated call frees
    // nothing twice.
    if ((m_Flags & kStateOwnsTransformWeights) && m_TransformWeights)
        FreeTagged(m_TransformWeights, kLegacyStateCategory);
    m_TransformWeights = nullptr;
}

void LegacyAnimationState::AddMaskTransform(const Transform& transform, bool recursive)
{
    // Adding a transform again keeps its first recursive setting; it has to be removed before that
    // can change.
    m_MixingTransforms.emplace(transform.GetInstanceId(), recursive);
    m_ChangeFlags |= kStateChangedClipOrMask;
}

void LegacyAnimationState::RemoveMaskTransform(const Transform& transform)
{
    if (m_MixingTransforms.erase(transform.GetInstanceId()) == 0)
    {
        char message[256];
        std::snprintf(message, sizeof message,
                      "Transform '%s' is not a mixing transform of the animation state '%s' and cannot be removed",
                      transform.GetName() ? transform.GetName() : "", m_Name.c_str());
        LogMessage(message, 0, __FILE__, kMaskTransformNotFoundLine, 1, &transform);
    }
    m_ChangeFlags |= kStateChangedClipOrMask;
}

// An empty set means no limit. Otherwise one matching entry is enough: the transform itself for a
// plain entry, or a place below the entry's transform for a recursive one.
bool LegacyAnimationState::ShouldAnimate(const Transform& transform) const
{
    if (m_MixingTransforms.empty())
        return true;
    for (const auto& [id, recursive] : m_MixingTransforms)
    {
        if (!recursive)
        {
            if (id == transform.GetInstanceId())
                return true;
            continue;
        }
        // Entries hold ids, not pointers, so the transform may be gone by now; such an entry
        // matches nothing. The type is checked before the cast.
        SceneObject* root = FindLiveObject(id);
        if (root && root->IsDerivedFrom(Transform::GetClassTypeInfo()) &&
            transform.IsChildOf(static_cast<const Transform*>(root)))
            return true;
    }
    return false;
}

void LegacyAnimationState::OnClipChanged(ClipAsset* clip, ListNode* users)
{
    if (!users)
        return;
    for (ListNode* node = users->next; node && node != users; node = node->next)
    {
        // The cast requires every node in this list to be a LegacyStateUserNode.
        LegacyAnimationState& state = *static_cast<LegacyStateUserNode*>(node)->owner;
        if (clip)
        {
            const ClipRange range = clip->GetRange();
            state.m_ClipStart = range.start;
            state.m_ClipStop = range.stop;
            // A once-playing state ends at the clip's new end.
            state.ComputeEndTime();
            state.SetFlag(kStateClipHasEvents, !clip->events.empty());
        }
        else
        {
            state.SetFlag(kStateClipHasEvents, false);
            // The clip range keeps its last values, so times can still be wrapped. A FireEvents in
            // progress sees the changed pointer and stops.
            state.m_Clip = nullptr;
        }
        state.m_ChangeFlags |= kStateChangedClipOrMask;
    }
    // Unlinked only after the walk, which follows the nodes' next pointers.
    if (!clip)
        while (users->next && !users->IsEmptyList())
            users->next->Unlink();
}
