#pragma once

#include "core/containers/String.h"
#include "script/bridge/ScriptRuntimeTypes.h"

#include <cstdint>

// Mode bits of the log entry of a managed exception.
constexpr uint32_t kScriptExceptionLogMode = 0x20104;
constexpr int kScriptExceptionLogLine = 0x1a5;

// Writes a managed exception to the log as one entry, with the log context
// (an instance id, 0 for none) and an optional text naming the caller.
void LogScriptException(ScriptObject* exception, int32_t logContext, const char* callerText);

// A managed stack trace as the log shows it. So far the runtime's text as it
// stands; the invocation layer shortens it to the project's own frames.
String FormatScriptStackTrace(const char* stackTrace);
