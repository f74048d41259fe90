#pragma once

#include "core/containers/String.h"

// Fills the text with a listing of the calling thread's native call stack,
// skipping the given number of innermost frames. The listing stays empty until
// the call-stack reporter exists.
void CaptureNativeStackTrace(String& text, int framesToSkip);
