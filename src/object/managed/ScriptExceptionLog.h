#pragma once

#include "core/containers/String.h"
#include "core/script/ScriptRuntimeTypes.h"

#include <cstdint>

class SceneObject;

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

// Fills both stack texts of a log record with the managed stack of the script
// call that runs now, and takes the record's file and line from its first
// frame with a location. Only on the main thread (the one that runs scripts)
// while the core table stands (not during a domain reload); otherwise, and
// when no script runs, the texts stay empty. Serves as the log's script
// stack-trace provider.
void CollectScriptStackTrace(const char* message, String& stackTrace, String& printedStackTrace, int errorNumber,
                             String& sourceFile, int* sourceLine, uint32_t mode, const SceneObject* context);
