#include "object/managed/ScriptExceptionLog.h"

#include "core/log/LogRecord.h"
#include "core/sync/ThreadIdentity.h"
#include "core/text/TextUtilities.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "object/managed/ScriptStrings.h"

void LogScriptException(ScriptObject* exception, int32_t logContext, const char* callerText)
{
    ScriptExceptionDetails details;
    GetScriptExceptionDetails(exception, details);
    if (details.message.empty() && exception)
    {
        // Without the splitting method the entry still says what was thrown.
        ScriptClass* klass = GetScriptObjectClass(exception);
        const char* nameSpace = GetScriptClassNamespace(klass);
        details.message = FormatString("%s%s%s", nameSpace ? nameSpace : "", nameSpace && *nameSpace ? "." : "",
                                       klass ? GetScriptClassName(klass) : "A managed exception");
    }
    if (callerText)
        details.message = String(callerText) + details.message;
    LogRecordMessage({details.message.c_str(), details.stackTrace.c_str(), details.rawStackTrace.c_str(),
                      details.reserved, details.file.c_str(), details.line, kScriptExceptionLogMode, nullptr,
                      logContext, 0});
}

void FormatScriptStackTrace(const char* stackTrace, String& formatted)
{
    if (!ScriptManagerExists())
        return;
    const ScriptMethodRef method = CoreScriptClasses().FormatStackTraceMethod;
    if (!method.method)
        return;
    ScriptCallContext call(method);
    call.SetLogExceptions(false);
    call.PushString(stackTrace ? stackTrace : "");
    call.PushValue(1);
    ScriptObject* exception = nullptr;
    ScriptObject* result = call.Invoke(&exception);
    if (result && !exception)
        formatted = ScriptStringToStdString(result);
}

void CollectScriptStackTrace(const char*, String& stackTrace, String& printedStackTrace, int, String& sourceFile,
                             int* sourceLine, uint32_t, const SceneObject*)
{
    // Any thread may log, but scripts run on the main thread, and a walk of
    // another thread's stack would need that thread attached to the runtime.
    if (!IsMainThread() || !IsScriptRuntimeLoaded() || !ScriptManagerExists())
        return;
    // The table is freed while the domain reloads; building it again from
    // here would reach into a domain that is going away.
    const CoreScriptClassTable* table = PeekCoreScriptClasses();
    if (!table || !table->CurrentStackTraceMethod.method)
        return;
    ScriptCallContext call(table->CurrentStackTraceMethod);
    call.SetLogExceptions(false);
    ScriptObject* exception = nullptr;
    ScriptObject* result = call.Invoke(&exception);
    if (!result || exception)
        return;
    const String trace = ScriptStringToStdString(result);
    if (trace.empty())
        return;
    stackTrace = trace;
    printedStackTrace = trace;
    int32_t line = -1;
    String file;
    // A frame without debug information names its module in angle brackets
    // instead of a file: no place to point the record at.
    if (FindScriptSourceLocation(trace.c_str(), line, file) && !file.empty() && file[0] != '<')
    {
        sourceFile = file;
        if (sourceLine)
            *sourceLine = line;
    }
}
