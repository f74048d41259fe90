/*
 * Gives scripts the clocks, step lengths, time scale and frame counters kept by the time manager.
 * Each getter or setter makes one call on GetTimeManager() and keeps no state here, so ranges and
 * limits are up to the manager. The two arrays near the end pair script names with these functions
 * by position, and RegisterTimeBindings passes the pair on as one table.
 */
#include "bindings/TimeBindings.h"

#include "app/TimeManager.h"

// The clocks are doubles in the manager; scripts get floats, converted last.

float TimeGetTime()
{
    // A float has 24 significant bits, so from 131072 seconds on its steps are 1/64 second or
    // more. The length of a frame is therefore better read from the delta getters than found by
    // subtracting two results of this function.
    return float(GetTimeManager()->GetTimeAsDouble());
}

float TimeGetTimeSinceLevelLoad()
{
    return GetTimeManager()->GetTimeSinceSceneLoad();
}

float TimeGetDeltaTime()
{
    return GetTimeManager()->GetDeltaTime();
}

float TimeGetFixedTime()
{
    return float(GetTimeManager()->GetFixedTimeAsDouble());
}

float TimeGetUnscaledTime()
{
    return GetTimeManager()->GetUnscaledTime();
}

float TimeGetUnscaledDeltaTime()
{
    return float(GetTimeManager()->GetUnscaledDeltaTime());
}

float TimeGetFixedDeltaTime()
{
    return GetTimeManager()->GetFixedDeltaTime();
}

void TimeSetFixedDeltaTime(float value)
{
    GetTimeManager()->SetFixedTimestep(value);
}

float TimeGetMaximumDeltaTime()
{
    return GetTimeManager()->GetMaximumAllowedTimestep();
}

void TimeSetMaximumDeltaTime(float value)
{
    GetTimeManager()->SetMaximumAllowedTimestep(value);
}

float TimeGetSmoothDeltaTime()
{
    return GetTimeManager()->GetSmoothDeltaTime();
}

float TimeGetMaximumParticleDeltaTime()
{
    return GetTimeManager()->GetMaximumParticleTimestep();
}

void TimeSetMaximumParticleDeltaTime(float value)
{
    GetTimeManager()->SetMaximumParticleTimestep(value);
}

float TimeGetTimeScale()
{
    return GetTimeManager()->GetTimeScale();
}

void TimeSetTimeScale(float value)
{
    GetTimeManager()->SetTimeScale(value);
}

int32_t TimeGetFrameCount()
{
    return GetTimeManager()->GetFrameCount();
}

int32_t TimeGetRenderedFrameCount()
{
    return GetTimeManager()->GetRenderedFrameCount();
}

float TimeGetRealtimeSinceStartup()
{
    // Narrowed only at the return, so the rounding stays out of the manager's own clock.
    return float(GetTimeManager()->GetRealtimeSinceStart());
}

int32_t TimeGetCaptureFrameRate()
{
    return GetTimeManager()->GetCaptureFrameRate();
}

void TimeSetCaptureFrameRate(int32_t rate)
{
    GetTimeManager()->SetCaptureFrameRate(rate);
}

namespace
{

// Entry n here belongs to entry n of kFunctions: the eighth name, set_fixedDeltaTime, meets
// TimeSetFixedDeltaTime. An entry added or moved in one array alone would tie names to the wrong
// functions.
const char* const kNames[] = {
    "GannetCore.Time::get_time",
    "GannetCore.Time::get_timeSinceLevelLoad",
    "GannetCore.Time::get_deltaTime",
    "GannetCore.Time::get_fixedTime",
    "GannetCore.Time::get_unscaledTime",
    "GannetCore.Time::get_unscaledDeltaTime",
    "GannetCore.Time::get_fixedDeltaTime",
    "GannetCore.Time::set_fixedDeltaTime",
    "GannetCore.Time::get_maximumDeltaTime",
    "GannetCore.Time::set_maximumDeltaTime",
    "GannetCore.Time::get_smoothDeltaTime",
    "GannetCore.Time::get_maximumParticleDeltaTime",
    "GannetCore.Time::set_maximumParticleDeltaTime",
    "GannetCore.Time::get_timeScale",
    "GannetCore.Time::set_timeScale",
    "GannetCore.Time::get_frameCount",
    "GannetCore.Time::get_renderedFrameCount",
    "GannetCore.Time::get_realtimeSinceStartup",
    "GannetCore.Time::get_captureFramerate",
    "GannetCore.Time::set_captureFramerate",
    nullptr,
};
// The null entry closes this list as it does the names, because the table carries two pointers and
// no count.
const void* const kFunctions[] = {
    ScriptNativeMethod<&TimeGetTime>(),
    ScriptNativeMethod<&TimeGetTimeSinceLevelLoad>(),
    ScriptNativeMethod<&TimeGetDeltaTime>(),
    ScriptNativeMethod<&TimeGetFixedTime>(),
    ScriptNativeMethod<&TimeGetUnscaledTime>(),
    ScriptNativeMethod<&TimeGetUnscaledDeltaTime>(),
    ScriptNativeMethod<&TimeGetFixedDeltaTime>(),
    ScriptNativeMethod<&TimeSetFixedDeltaTime>(),
    ScriptNativeMethod<&TimeGetMaximumDeltaTime>(),
    ScriptNativeMethod<&TimeSetMaximumDeltaTime>(),
    ScriptNativeMethod<&TimeGetSmoothDeltaTime>(),
    ScriptNativeMethod<&TimeGetMaximumParticleDeltaTime>(),
    ScriptNativeMethod<&TimeSetMaximumParticleDeltaTime>(),
    ScriptNativeMethod<&TimeGetTimeScale>(),
    ScriptNativeMethod<&TimeSetTimeScale>(),
    ScriptNativeMethod<&TimeGetFrameCount>(),
    ScriptNativeMethod<&TimeGetRenderedFrameCount>(),
    ScriptNativeMethod<&TimeGetRealtimeSinceStartup>(),
    ScriptNativeMethod<&TimeGetCaptureFrameRate>(),
    ScriptNativeMethod<&TimeSetCaptureFrameRate>(),
    nullptr,
};

} // namespace

// Defined outside the unnamed namespace because the header declares it extern, while both arrays
// stay private to this file.
const ScriptBindingTable kTimeBindings = {kNames, kFunctions};

void RegisterTimeBindings()
{
    RegisterScriptBindingTable(kTimeBindings);
}
