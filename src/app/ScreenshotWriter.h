#pragma once

#include "core/containers/String.h"

#include <cstdint>

// Asks the screenshot writer thread to quit and waits until it has ended;
// nothing while none runs. Shutdown calls it before objects are destroyed.
void StopScreenshotThread();
// The shell owns the writer thread (it sits above the image encoder) and
// installs how it is waited for; null while there is none.
using ScreenshotWriterStop = void (*)();
void SetScreenshotWriterStop(ScreenshotWriterStop stop);

// The largest super-size factor of a screenshot.
constexpr int32_t kMaximumScreenshotFactor = 16;

// Keeps the path, resolved through the virtual file system, and the factor
// (negative as 0, above the maximum as the maximum) for the screenshot frame
// hook; a later request replaces the pending one.
void RequestScreenshot(const char* path, int32_t superSize);
// Hands the pending request over and forgets it; false when none is pending.
bool TakeScreenshotRequest(String& path, int32_t& superSize);
bool IsScreenshotPending();
