#pragma once

#include "core/containers/String.h"
#include "core/script/ScriptRuntimeTypes.h"

#include <cstdint>

// Mode bits of the log entry of a managed exception.
constexpr uint32_t kScriptExceptionLogMode = 0x20104;
constexpr int kScriptExceptionLogLine = 0x1a5;

// Writes a managed exception to the log as one entry, with the log context
// (an instance id, 0 for none) and an optional text naming the caller.
void LogScriptException(ScriptObject* exception, int32_t logContext, const char* callerText);

// A managed stack trace as the log shows it, through the engine assembly's
// formatting method (raw text, 1); without the script manager or the method,
// or when the method fails, formatted stays as it was.
void FormatScriptStackTrace(const char* stackTrace, String& formatted);
