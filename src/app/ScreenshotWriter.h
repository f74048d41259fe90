#pragma once

#include "core/containers/String.h"

#include <cstdint>

// Asks the screenshot writer thread to quit and joins it; nothing while none runs.
void StopScreenshotThread();

// The largest super-size factor of a screenshot.
constexpr int32_t kMaximumScreenshotFactor = 16;

// Keeps a copy of the path and the factor (negative as 0, above the maximum as
// the maximum) for the screenshot frame hook; a later request replaces it.
void RequestScreenshot(const char* path, int32_t superSize);
// Hands the pending request over and forgets it; false when none is pending.
bool TakeScreenshotRequest(String& path, int32_t& superSize);
