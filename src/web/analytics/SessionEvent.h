#pragma once

#include <cstdint>

// The analytics session's announcement of every change of its state: list 23
// of the event callback lists, invoked with the state, the session id (low
// word, high word) and the play time in milliseconds (low word, high word).
constexpr int kSessionEventList = 23;

enum AnalyticsSessionState : int32_t
{
    kSessionEnded = 0,
    kSessionStarted = 1,
    kSessionPaused = 2,
    kSessionResumed = 3,
};

using SessionEventFunction = void (*)(int32_t state, uint32_t sessionIdLow, uint32_t sessionIdHigh,
                                      uint32_t playTimeLow, uint32_t playTimeHigh);
using SessionEventFunctionWithData = void (*)(void* userData, int32_t state, uint32_t sessionIdLow,
                                              uint32_t sessionIdHigh, uint32_t playTimeLow, uint32_t playTimeHigh);

// Raises the session event with a state and zero ids and times.
void InvokeSessionEvent(int32_t state, uint64_t sessionId = 0, uint64_t playTimeMilliseconds = 0);
