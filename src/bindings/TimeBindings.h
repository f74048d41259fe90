#pragma once

#include "bindings/ScriptBindingSupport.h"

// The clocks, deltas, scale and frame counters of the time manager to scripts.
extern const ScriptBindingTable kTimeBindings;
void RegisterTimeBindings();

// The operations behind the table.
float TimeGetTime();
float TimeGetTimeSinceLevelLoad();
float TimeGetDeltaTime();
float TimeGetFixedTime();
float TimeGetUnscaledTime();
float TimeGetUnscaledDeltaTime();
float TimeGetFixedDeltaTime();
void TimeSetFixedDeltaTime(float value);
float TimeGetMaximumDeltaTime();
void TimeSetMaximumDeltaTime(float value);
float TimeGetSmoothDeltaTime();
float TimeGetMaximumParticleDeltaTime();
void TimeSetMaximumParticleDeltaTime(float value);
float TimeGetTimeScale();
void TimeSetTimeScale(float value);
int32_t TimeGetFrameCount();
int32_t TimeGetRenderedFrameCount();
float TimeGetRealtimeSinceStartup();
int32_t TimeGetCaptureFrameRate();
void TimeSetCaptureFrameRate(int32_t rate);
