#pragma once

#include "core/containers/String.h"

// Fills the text with a listing of the calling thread's native call stack, one
// line per frame (address, module, source file and line when known, function),
// skipping the given number of innermost frames below the caller.
void CaptureNativeStackTrace(String& text, int framesToSkip);
